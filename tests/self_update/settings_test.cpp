/*
 * Tests read_settings on the updater configuration object. The first test reads each known member,
 * ignores an unknown one and shows the defaults of an empty object: no endpoints, signed version
 * not required and passive install mode. The second gives members a wrong type or value and
 * expects invalid_settings for each.
 */
#include <gtest/gtest.h>

#include "framework/updater/settings.hpp"

namespace kelmor::framework::updater {
namespace {

TEST(Settings, ReadsTheConfigurationObject) {
    auto settings = read_settings(
        R"({"endpoints":["https://u.test/launcher/stable.json"],"pubkey":"cHVi",)"
        R"("requireSignedVersion":true,"windows":{"installMode":"quiet"},"other":1})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{"https://u.test/launcher/stable.json"});
    EXPECT_EQ(settings->pubkey, "cHVi");
    EXPECT_TRUE(settings->require_signed_version);
    EXPECT_EQ(settings->install_mode, InstallMode::quiet);

    auto defaults = read_settings("{}");
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->endpoints.empty());
    EXPECT_FALSE(defaults->require_signed_version);
    EXPECT_EQ(defaults->install_mode, InstallMode::passive);
}

TEST(Settings, RefusesWrongTypes) {
    // Empty text and a JSON array are refused too, not only bad members, and an unknown
    // installMode value such as silent counts as wrong.
    for (const char* config :
         {"", "[]", R"({"endpoints":"https://u.test"})", R"({"endpoints":[1]})", R"({"pubkey":1})",
          R"({"requireSignedVersion":"true"})", R"({"windows":{"installMode":"silent"}})",
          R"({"windows":[]})"}) {
        auto settings = read_settings(config);
        ASSERT_FALSE(settings) << config;
        EXPECT_EQ(settings.error().code, ErrorCode::invalid_settings);
    }
}

}  // namespace
}  // namespace kelmor::framework::updater
