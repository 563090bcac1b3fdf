#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/minisign.hpp"
#include "config/app_config.hpp"
#include "config/app_context.hpp"
#include "config/permissions.hpp"
#include "framework/access.hpp"
#include "framework/bridge_script.hpp"
#include "kelmor/build_config.hpp"
#include "minisign_fixture.hpp"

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
#ifdef _WIN32
    // WebView2's message channel has no address: the page may open no connection at all.
    const std::string connections = "connect-src 'none'";
#else
    const std::string connections = "connect-src kelmor-ipc: kelmor-ipc://localhost";
#endif
    const std::string expected = "default-src 'self'; " + connections +
                                 "; img-src 'self'; style-src 'self'; object-src 'none'; "
                                 "frame-src 'none'; base-uri 'none'; form-action 'none'";
    EXPECT_EQ(content_security_policy(), expected);
}

// What a minisign public-key file says: the key id of its comment line and its key line. minisign
// writes the id in hex without leading zeros; our settings always write all 16 digits.
struct PublicKeyFile {
    std::string key_id_digits;
    std::uint64_t key_id = 0;
    std::string key_line;
};

PublicKeyFile read_public_key_file(std::string_view file) {
    constexpr std::string_view comment = "untrusted comment: minisign public key ";
    PublicKeyFile read;
    const std::size_t comment_end = file.find('\n');
    EXPECT_TRUE(file.starts_with(comment) && comment_end != std::string_view::npos) << file;
    EXPECT_TRUE(file.ends_with('\n')) << file;
    if (!file.starts_with(comment) || comment_end == std::string_view::npos) {
        return read;
    }
    read.key_id_digits = file.substr(comment.size(), comment_end - comment.size());
    const char* end = read.key_id_digits.data() + read.key_id_digits.size();
    const auto [parsed_to, error] =
        std::from_chars(read.key_id_digits.data(), end, read.key_id, 16);
    EXPECT_TRUE(error == std::errc() && parsed_to == end) << read.key_id_digits;
    read.key_line = file.substr(comment_end + 1);
    if (read.key_line.ends_with('\n')) {
        read.key_line.pop_back();
    }
    return read;
}

// `pubkey` is the Base64 of the public-key file that minisign wrote: the same key line and the same
// key id, written with 16 digits so that the text has its fixed length.
void expect_pubkey_of(std::string_view pubkey, std::string_view minisign_file) {
    EXPECT_EQ(pubkey.size(), 152u);
    const PublicKeyFile ours = read_public_key_file(base64_decode(pubkey));
    const PublicKeyFile theirs = read_public_key_file(minisign_file);
    EXPECT_EQ(ours.key_line, theirs.key_line);
    EXPECT_EQ(ours.key_id, theirs.key_id) << ours.key_id_digits << " " << theirs.key_id_digits;
    EXPECT_EQ(ours.key_id_digits.size(), 16u) << ours.key_id_digits;
}

#ifdef KELMOR_DEV_DIR
// The dev build's key pair was made by the minisign tool; its public-key file is the oracle.
TEST(UpdaterSettings, PubkeyIsTheMinisignPublicKeyFileOfTheCatalogKey) {
    std::ifstream in(KELMOR_DEV_DIR "/minisign.pub", std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(file.empty());

    expect_pubkey_of(plugins().at("updater").at("pubkey").get<std::string>(), file);
}
#endif

// A key pair from the minisign program whose key id starts with a zero nibble, which minisign's
// comment leaves out; about one key in sixteen has one.
std::unique_ptr<testing::MinisignKeyPair> key_pair_whose_id_starts_with_zero() {
    for (int attempt = 0; attempt < 500; ++attempt) {
        auto key = std::make_unique<testing::MinisignKeyPair>();
        const auto parsed = base::minisign::parse_public_key_line(key->public_key_line());
        EXPECT_TRUE(parsed);
        // The id is little-endian: its last byte holds the leading digits.
        if (parsed && parsed->key_id.back() < 0x10) {
            return key;
        }
    }
    return nullptr;
}

TEST(UpdaterSettings, PubkeyOfAKeyWhoseIdStartsWithZero) {
    const auto key = key_pair_whose_id_starts_with_zero();
    ASSERT_TRUE(key) << "minisign made no key id with a leading zero in 500 key pairs";
    expect_pubkey_of(updater_pubkey(key->public_key_line()), key->public_key_file());
}

TEST(UpdaterSettings, UnparsableKeyLineGivesNoPubkey) {
    EXPECT_EQ(updater_pubkey("not a key"), "");
    EXPECT_EQ(updater_pubkey(""), "");
}

TEST(UpdaterSettings, PluginsObjectAsTheSelfUpdaterReadsIt) {
    const AppConfig config = app_config();
    const nlohmann::json& json = config.plugins;
    ASSERT_EQ(json.size(), 1u);
    const auto& updater = json.at("updater");
    EXPECT_EQ(updater.at("endpoints"),
              nlohmann::json::array(
                  {std::string(build_config::update_server_url) + "/launcher/stable.json"}));
    EXPECT_EQ(updater.at("pubkey"), updater_pubkey(build_config::catalog_public_key));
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
    // The framework's other commands: window control and the self-updater's page interface.
    for (std::string_view command :
         {"framework:window|close", "framework:window|minimize", "framework:window|maximize",
          "framework:window|set_title", "framework:updater|check",
          "framework:updater|download_and_install"}) {
        EXPECT_FALSE(framework::command_allowed(rules, command, main)) << command;
    }
    for (std::string_view window : {"Main", "main2", "mai", "", "other"}) {
        const framework::Caller other{.local_origin = true, .window = window, .webview = window};
        EXPECT_FALSE(framework::command_allowed(rules, EVENT_LISTEN_COMMAND, other)) << window;
    }
    const framework::Caller remote{.local_origin = false, .window = "main", .webview = "main"};
    EXPECT_FALSE(framework::command_allowed(rules, EVENT_LISTEN_COMMAND, remote));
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
