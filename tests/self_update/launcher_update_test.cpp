/*
 * Tests the launcher's update command in this process against a local update server. A check with
 * install false answers with the offered version text or null, and a failing install must return
 * an error, free the busy lock, record nothing and leave the temporary folder empty. One server,
 * one temporary folder and two environment variables serve the whole suite. Each test registers
 * the updater on its own app, clears the server's faults on both paths and counts requests only
 * from then on. Table cases cover status codes, versions compared with the running one (the
 * same-version case uses 0.1.1), platform keys, malformed JSON and the manifest size bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "framework/updater/updater.hpp"
#include "launcher/messages.hpp"
#include "release_fixture.hpp"
#include "self_update/launcher_update.hpp"
#include "self_update/messages.hpp"
#include "zip_fixture.hpp"

namespace kelmor::self_update {
namespace {

namespace fs = std::filesystem;
namespace msg = self_update::messages;
using testing::MinisignKeyPair;

// Every test publishes the installer ZIP at this path, and requested() looks for it to tell
// whether a download happened.
constexpr std::string_view INSTALLER_PATH = "/launcher/kelmor-launcher-setup.zip";

// The command against the local update server, run in this process. Every successful install ends
// the process, so those runs live in launcher_update_install_test.
class LauncherUpdate : public testing::WithKeyPairs {
  protected:
    // Sets up the base key pairs first, then the server, the folder and the two variables.
    // TearDownTestSuite releases them in reverse order, so each variable is restored before the
    // folder it names is removed.
    static void SetUpTestSuite() {
        WithKeyPairs::SetUpTestSuite();
        server_ = std::make_unique<testing::TestUpdateServer>();
        // The self-updater's temporary files land in a folder of this suite.
        temp_ = std::make_unique<testing::TempDir>();
        // The subfolder must exist before the variable points at it, because the install cases
        // call fs::is_empty on it.
        fs::create_directories(tmp());
        temp_folder_ =
            std::make_unique<testing::ScopedEnv>(testing::TEMP_FOLDER_VARIABLE, tmp().string());
        // Names the file where an installer records its arguments; these tests expect it never to
        // appear, since no install here succeeds.
        record_ =
            std::make_unique<testing::ScopedEnv>("KELMOR_TEST_INSTALLER_RECORD", record().string());
    }
    static void TearDownTestSuite() {
        record_.reset();
        temp_folder_.reset();
        temp_.reset();
        server_.reset();
        WithKeyPairs::TearDownTestSuite();
    }
    static fs::path tmp() { return temp_->path() / "tmp"; }
    static fs::path record() { return temp_->path() / "record"; }
    // Registers a fresh updater for each test and resets the faults on the manifest and installer
    // paths to an empty object, so a status set by an earlier test does not carry over. Removing
    // the record makes its absence mean that this test started nothing.
    void SetUp() override {
        framework::updater::register_updater(app_, testing::test_registration(*server_, *signer));
        server_->fault(testing::MANIFEST_PATH, nlohmann::json::object());
        server_->fault(INSTALLER_PATH, nlohmann::json::object());
        forget_requests();
        fs::remove(record());
    }

    // Runs the command to its end on the app's runtime; the value is the offered version text,
    // null when nothing is offered, or an error message.
    base::Result<std::optional<std::string>> launcher_update(bool install) {
        return testing::run_task(app_.runtime(), launcher_update_command(state_, app_, install));
    }

    std::string url(std::string_view path) const {
        return testing::server_address(*server_) + std::string(path);
    }

    // Requests from here on are the ones that requests() lists.
    void forget_requests() { seen_ = server_->request_paths().size(); }
    // seen_ was taken from the size of this same list, so it serves as an offset that drops the
    // requests made before forget_requests.
    std::vector<std::string> requests() const {
        auto paths = server_->request_paths();
        return {paths.begin() + static_cast<std::ptrdiff_t>(seen_), paths.end()};
    }

    // Publishes a ZIP with the recording stand-in installer, signed with `comment`.
    std::string publish(
        std::string_view comment, const MinisignKeyPair* key = nullptr,
        std::string installer = testing::make_zip({{"setup.exe", testing::stand_in_installer()}})) {
        // A null key signs with the suite's signer, the key the registration trusts; passing
        // another key gives a signature the updater must refuse.
        return testing::publish_installer(*server_, key != nullptr ? *key : *signer, INSTALLER_PATH,
                                          installer, comment);
    }

    // Matches only requests made since the last forget_requests call, so earlier tests and cases
    // cannot match.
    bool requested(std::string_view path) const {
        auto paths = requests();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }

    static inline std::unique_ptr<testing::TestUpdateServer> server_;
    static inline std::unique_ptr<testing::TempDir> temp_;
    static inline std::unique_ptr<testing::ScopedEnv> temp_folder_;
    static inline std::unique_ptr<testing::ScopedEnv> record_;
    testing::TestApp app_;
    // The command takes this state's busy_lock; the tests try_lock it afterwards to see that it
    // was released.
    launcher::Launcher state_{nullptr, std::nullopt, machine::system_machine(), ""};
    std::size_t seen_ = 0;
};

using Answer = std::variant<std::nullopt_t, std::string>;  // a version text, or null

// One manifest case: what the server holds and answers, and either the expected answer or, when
// message is set, the expected error.
struct CheckCase {
    const char* name;
    std::string manifest;  // "{url}" and "{signature}" are filled in; empty: no manifest
    int status;            // what the server answers for the manifest
    Answer answer;
    std::optional<std::string_view> message = std::nullopt;  // instead of an answer
    std::size_t padded_to = 0;  // the manifest's length with blanks added; 0: as it is
};

// entry() builds a platforms object with a single key so that platform matching can be varied.
// Example: with only linux-x86_64 listed, a newer 0.2.0 is an error, while an older 0.1.0 is
// simply null.
std::vector<CheckCase> check_cases() {
    auto entry = [](const char* platform) {
        return std::string(R"("platforms":{")") + platform +
               R"(":{"url":"{url}","signature":"{signature}"}})";
    };
    const std::string nsis = entry("windows-x86_64-nsis");
    return {
        {"no content", "", 204, std::nullopt},
        {"not found", "", 404, std::nullopt, msg::LAUNCHER_UPDATES_UNREACHABLE},
        {"server error", R"({"version":"0.2.0",)" + nsis + "}", 500, std::nullopt,
         msg::LAUNCHER_UPDATES_UNREACHABLE},
        {"leading v", R"({"version":"v0.2.0",)" + nsis + "}", 200, "0.2.0"},
        {"same version", R"({"version":"0.1.1",)" + nsis + "}", 200, std::nullopt},
        {"pre-release of the running version", R"({"version":"0.1.1-rc.1",)" + nsis + "}", 200,
         std::nullopt},
        {"pre-release of a newer version", R"({"version":"0.2.0-beta.1",)" + nsis + "}", 200,
         "0.2.0-beta.1"},
        {"platform without bundle type", R"({"version":"0.2.0",)" + entry("windows-x86_64") + "}",
         200, "0.2.0"},
        {"no entry for this platform, newer",
         R"({"version":"0.2.0",)" + entry("linux-x86_64") + "}", 200, std::nullopt,
         msg::LAUNCHER_UPDATES_UNREACHABLE},
        {"no entry for this platform, older",
         R"({"version":"0.1.0",)" + entry("linux-x86_64") + "}", 200, std::nullopt},
        {"installer without platforms",
         R"({"version":"0.2.0","url":"{url}","signature":"{signature}"})", 200, "0.2.0"},
        {"no signature without platforms", R"({"version":"0.2.0","url":"{url}"})", 200,
         std::nullopt, msg::LAUNCHER_UPDATES_UNREACHABLE},
        {"version twice", R"({"version":"0.2.0","version":"0.2.0",)" + nsis + "}", 200,
         std::nullopt, msg::LAUNCHER_UPDATES_UNREACHABLE},
        {"unknown member", R"({"version":"0.2.0","channel":"stable",)" + nsis + "}", 200, "0.2.0"},
        {"not JSON", "version=0.2.0", 200, std::nullopt, msg::LAUNCHER_UPDATES_UNREACHABLE},
        {"manifest at its size bound", R"({"version":"0.2.0",)" + nsis + "}", 200, "0.2.0",
         std::nullopt, framework::updater::MAX_MANIFEST_BYTES},
        {"manifest past its size bound", R"({"version":"0.2.0",)" + nsis + "}", 200, std::nullopt,
         msg::LAUNCHER_UPDATES_UNREACHABLE, framework::updater::MAX_MANIFEST_BYTES + 1},
    };
}

// Replaces each occurrence of the placeholder; the search resumes after the inserted value, so a
// value that contains the placeholder is not replaced again. Example: fill("{url}/{url}", "{url}",
// "a") gives "a/a".
std::string fill(std::string text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// Each case publishes the installer again, so the signature filled into the manifest is a valid
// one for the served bytes.
TEST_F(LauncherUpdate, CheckAnswersByTheManifest) {
    for (const CheckCase& c : check_cases()) {
        SCOPED_TRACE(c.name);
        std::string signature = publish("version:0.2.0");
        // With empty manifest text nothing is put, and those cases (204, 404) expect the status
        // alone to decide the outcome.
        if (!c.manifest.empty()) {
            std::string manifest =
                fill(fill(c.manifest, "{url}", url(INSTALLER_PATH)), "{signature}", signature);
            // Blanks keep the JSON valid while setting its exact length: exactly
            // MAX_MANIFEST_BYTES must still be read, and one byte more must fail.
            if (c.padded_to != 0) {
                manifest.resize(c.padded_to, ' ');
            }
            server_->put(testing::MANIFEST_PATH, manifest);
        }
        // The server answers the manifest path with this case's status; 200 serves the manifest as
        // it was put.
        server_->fault(testing::MANIFEST_PATH, {{"status", c.status}});
        forget_requests();

        auto result = launcher_update(false);
        if (c.message) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.message);
        } else {
            ASSERT_TRUE(result) << result.error();
            if (std::holds_alternative<std::string>(c.answer)) {
                EXPECT_EQ(*result, std::get<std::string>(c.answer));
            } else {
                EXPECT_EQ(*result, std::nullopt);
            }
        }
        // Without `install` nothing is downloaded.
        EXPECT_TRUE(requested(testing::MANIFEST_PATH));
        EXPECT_FALSE(requested(INSTALLER_PATH));
        // The lock is free again for the next long action.
        EXPECT_TRUE(state_.busy_lock.try_lock());
    }
}

// Tests two ways of offering nothing: a 204 answer, then a manifest at the running version 0.1.1.
// Install must then return null without fetching the installer, so that manifest's signature text
// is never checked.
TEST_F(LauncherUpdate, InstallWithoutOfferDownloadsNothing) {
    publish("version:0.2.0");
    server_->fault(testing::MANIFEST_PATH, {{"status", 204}});
    auto result = launcher_update(true);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, std::nullopt);

    // The empty fault object lifts the 204, so the manifest is served again.
    server_->fault(testing::MANIFEST_PATH, nlohmann::json::object());
    server_->put(testing::MANIFEST_PATH, testing::manifest_for("0.1.1", "windows-x86_64-nsis",
                                                               url(INSTALLER_PATH), "c2ln"));
    result = launcher_update(true);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(requested(INSTALLER_PATH));
}

// A held busy lock makes the command fail with BUSY before it sends any request, even with install
// set.
TEST_F(LauncherUpdate, BusyLockHeldSendsNoRequest) {
    auto held = state_.busy_lock.try_lock();
    ASSERT_TRUE(held);
    auto result = launcher_update(true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), launcher::messages::BUSY);
    EXPECT_TRUE(requests().empty());
}

// An empty pubkey with an endpoint still builds an updater, so the failure comes from the
// connection to port 1 on the loopback address, not from the configuration.
TEST_F(LauncherUpdate, UnreachableServer) {
    auto registration = testing::test_registration(*server_, *signer);
    registration.settings.endpoints = {"https://127.0.0.1:1/launcher/stable.json"};
    registration.settings.pubkey = "";
    framework::updater::register_updater(app_, registration);
    auto result = launcher_update(false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), msg::LAUNCHER_UPDATES_UNREACHABLE);
}

// Without endpoints no updater can be built, and an app with no registration gives the same
// message; neither case sends a request.
TEST_F(LauncherUpdate, UpdaterThatCannotBeBuilt) {
    auto registration = testing::test_registration(*server_, *signer);
    registration.settings.endpoints = {};
    registration.settings.pubkey = "";
    framework::updater::register_updater(app_, registration);
    auto result = launcher_update(false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), msg::UPDATE_CONFIGURATION_NOT_LOADED);

    testing::TestApp unregistered;
    result = testing::run_task(unregistered.runtime(),
                               launcher_update_command(state_, unregistered, false));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), msg::UPDATE_CONFIGURATION_NOT_LOADED);
    EXPECT_TRUE(requests().empty());
}

// A newer version is offered each time, and each case breaks a different step: the signing key,
// the trusted comment's version, the file type, the download status or the archive's content.
// Every case must end with the same message, the lock free, no record, nothing written outside the
// folder and the temporary folder emptied.
TEST_F(LauncherUpdate, FailedInstallLeavesTheLauncherRunning) {
    const std::string program = testing::stand_in_installer();
    const std::string stand_in = testing::make_zip({{"setup.exe", program}});
    struct InstallCase {
        const char* name;
        std::string comment;
        bool other_key = false;
        std::string installer;
        int installer_status = 200;
    };
    // The trusted comment must carry version:0.2.0, the version the manifest offers; a missing or
    // different version is refused even though the signature itself is valid.
    const InstallCase cases[] = {
        {"signed by another key", "version:0.2.0", true, stand_in},
        {"no version in the trusted comment", "timestamp:1\tfile:setup.zip", false, stand_in},
        {"another signed version", "timestamp:1\tversion:0.3.0", false, stand_in},
        {"neither ZIP, MZ nor MSI", "version:0.2.0", false, "#!/bin/sh\nexit 0\n"},
        {"installer not found", "version:0.2.0", false, stand_in, 404},
        {"archive escaping its folder", "version:0.2.0", false,
         testing::make_zip({{"../evil.exe", program}, {"setup.exe", program}})},
        {"archive without installer", "version:0.2.0", false,
         testing::make_zip({{"readme.txt", "x"}})},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string signature =
            publish(c.comment, c.other_key ? stranger.get() : nullptr, c.installer);
        server_->put(testing::MANIFEST_PATH, testing::manifest_for("0.2.0", "windows-x86_64-nsis",
                                                                   url(INSTALLER_PATH), signature));
        // Each case sets the installer's status again, so the 404 of one case does not carry into
        // the next.
        server_->fault(INSTALLER_PATH, {{"status", c.installer_status}});

        auto result = launcher_update(true);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), msg::SIGNED_UPDATE_NOT_INSTALLED);
        EXPECT_TRUE(state_.busy_lock.try_lock());
        // An archive entry named ../evil.exe would land directly in tmp if extraction followed its
        // path.
        EXPECT_FALSE(fs::exists(tmp() / "evil.exe"));
        EXPECT_FALSE(fs::exists(record()));
        // What the self-updater wrote before the failure is gone again.
        EXPECT_TRUE(fs::is_empty(tmp()));
    }
}

}  // namespace
}  // namespace kelmor::self_update
