/*
 * Checks read_settings, which takes the configuration's plugins object, reads its updater member
 * into Settings and answers ErrorCode::invalid_settings for any shape or type it does not accept.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/updater/settings.hpp"

namespace kelmor::framework::updater {
namespace {

// The settings as the configuration's plugins object carries them.
std::expected<Settings, Error> read_updater(std::string_view updater_object) {
    // Wraps the parsed text as {"updater": ...}, which is the shape read_settings expects.
    return read_settings({{"updater", nlohmann::json::parse(updater_object)}});
}

TEST(Settings, ReadsTheUpdaterObjectOfThePlugins) {
    auto settings =
        read_updater(R"({"endpoints":["https://u.test/launcher/stable.json"],"pubkey":"cHVi",)"
                     R"("requireSignedVersion":true,"windows":{"installMode":"quiet"},"other":1})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{"https://u.test/launcher/stable.json"});
    EXPECT_EQ(settings->pubkey, "cHVi");
    EXPECT_TRUE(settings->require_signed_version);
    EXPECT_EQ(settings->install_mode, InstallMode::quiet);

    // An empty updater object reads as the defaults: no endpoints, no signed version required, and
    // passive install mode.
    auto defaults = read_updater("{}");
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->endpoints.empty());
    EXPECT_FALSE(defaults->require_signed_version);
    EXPECT_EQ(defaults->install_mode, InstallMode::passive);
}

TEST(Settings, RefusesWrongTypes) {
    // Each of these is refused: plugins that are not an object, plugins without an updater (here
    // {} fails while an empty updater passes), an updater that is not an object, members of the
    // wrong JSON type, and an unknown install mode.
    for (const char* plugins :
         {"null", "[]", "{}", R"({"updater":[]})", R"({"updater":"{}"})", R"({"other":{}})",
          R"({"updater":{"endpoints":"https://u.test"}})", R"({"updater":{"endpoints":[1]}})",
          R"({"updater":{"pubkey":1}})", R"({"updater":{"requireSignedVersion":"true"}})",
          R"({"updater":{"windows":{"installMode":"silent"}}})", R"({"updater":{"windows":[]}})"}) {
        auto settings = read_settings(nlohmann::json::parse(plugins));
        ASSERT_FALSE(settings) << plugins;
        EXPECT_EQ(settings.error().code, ErrorCode::invalid_settings);
    }
}

}  // namespace
}  // namespace kelmor::framework::updater
