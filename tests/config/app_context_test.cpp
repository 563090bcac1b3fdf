#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/app_context.hpp"
#include "config/permissions.hpp"
#include "framework/access.hpp"
#include "framework/bridge_script.hpp"
#include "kelmor/build_config.hpp"

namespace kelmor::config {
namespace {

std::string base64_decode(std::string_view text) {
    std::string out(text.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    EXPECT_GE(n, 0);
    std::size_t size = std::size_t(n);
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it)
        --size;
    out.resize(size);
    return out;
}

TEST(ContentSecurityPolicy, EightDirectivesAndTheBridgeAsTheOnlyConnection) {
    const std::string expected = "default-src 'self'; connect-src " +
                                 std::string(framework::IPC_SCHEME) + " " +
                                 std::string(framework::IPC_ORIGIN) +
                                 "; img-src 'self'; style-src 'self'; object-src 'none'; "
                                 "frame-src 'none'; base-uri 'none'; form-action 'none'";
    EXPECT_EQ(content_security_policy(), expected);
}

#ifdef KELMOR_DEV_DIR
// The dev build's key pair was made by the minisign tool; its public-key file is the oracle.
TEST(UpdaterSettings, PubkeyIsTheMinisignPublicKeyFileOfTheCatalogKey) {
    std::ifstream in(KELMOR_DEV_DIR "/minisign.pub", std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(file.empty());

    const UpdaterSettings updater = updater_settings();
    EXPECT_EQ(updater.pubkey.size(), 152u);
    EXPECT_EQ(base64_decode(updater.pubkey), file);
}
#endif

TEST(UpdaterSettings, UnparsableKeyLineGivesNoPubkey) {
    EXPECT_EQ(updater_pubkey("not a key"), "");
    EXPECT_EQ(updater_pubkey(""), "");
}

TEST(UpdaterSettings, PluginsObjectAsTheSelfUpdaterReadsIt) {
    const AppConfig config = app_config();
    const auto json = nlohmann::json::parse(plugins_json(config.plugins));
    ASSERT_EQ(json.size(), 1u);
    const auto& updater = json.at("updater");
    EXPECT_EQ(updater.at("endpoints"),
              nlohmann::json::array(
                  {std::string(build_config::update_server_url) + "/launcher/stable.json"}));
    EXPECT_EQ(updater.at("pubkey"), config.plugins.updater.pubkey);
    EXPECT_EQ(updater.at("requireSignedVersion"), true);
    EXPECT_EQ(updater.at("windows"), nlohmann::json({{"installMode", "passive"}}));
}

class Context : public ::testing::Test {
  protected:
    const AppContext context = generate_context(AssetTable::embedded());
};

TEST_F(Context, PageMayOnlySubscribeToEventsFromTheMainWindow) {
    const auto& rules = context.access.allowed;
    const framework::Caller main{.local_origin = true, .window = "main", .webview = "main"};
    EXPECT_TRUE(framework::command_allowed(rules, EVENT_LISTEN_COMMAND, main));
    EXPECT_TRUE(framework::command_allowed(rules, EVENT_UNLISTEN_COMMAND, main));
    for (const auto& permission : context.access.catalogue) {
        for (auto command : permission.commands) {
            if (command != EVENT_LISTEN_COMMAND && command != EVENT_UNLISTEN_COMMAND) {
                EXPECT_FALSE(framework::command_allowed(rules, command, main)) << command;
            }
        }
    }
    for (std::string_view window : {"Main", "main2", "mai", "", "other"}) {
        const framework::Caller other{.local_origin = true, .window = window, .webview = window};
        EXPECT_FALSE(framework::command_allowed(rules, EVENT_LISTEN_COMMAND, other)) << window;
    }
    const framework::Caller remote{.local_origin = false, .window = "main", .webview = "main"};
    EXPECT_FALSE(framework::command_allowed(rules, EVENT_LISTEN_COMMAND, remote));
    EXPECT_FALSE(context.access.app_commands_need_permission);
}

TEST_F(Context, InjectsTheBridgeThenTheSelfUpdaterScript) {
    ASSERT_EQ(context.global_scripts.size(), 2u);
    EXPECT_EQ(context.global_scripts[0], framework::bridge_script());
    EXPECT_NE(context.global_scripts[1].find("__KELMOR_HOST__"), std::string::npos);
}

TEST_F(Context, PackageVersionIsTheConfiguredVersion) {
    EXPECT_EQ(context.package_info.version.to_string(), context.config.version);
    EXPECT_EQ(context.config.version, "0.1.1");
    EXPECT_EQ(context.config.identifier, build_config::app_identifier);
    EXPECT_EQ(context.assets.entries().size(), AssetTable::embedded().entries().size());
}

TEST_F(Context, DefaultWindowIconIsTheStandardSize) {
    ASSERT_TRUE(context.default_window_icon.has_value());
    EXPECT_EQ(context.default_window_icon->width, 32u);
    EXPECT_EQ(context.default_window_icon->height, 32u);
    EXPECT_EQ(context.default_window_icon->pixels.size(), 32u * 32u * 4u);
}

}  // namespace
}  // namespace kelmor::config
