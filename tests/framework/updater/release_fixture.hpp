#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/semver.hpp"
#include "framework/updater/registration.hpp"
#include "minisign_fixture.hpp"
#include "network_fixture.hpp"

namespace kelmor::testing {

inline constexpr std::string_view MANIFEST_PATH = "/launcher/stable.json";

// A suite of cases against one local update server and one key pair, made once for the suite.
class ReleaseServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<TestUpdateServer>();
        key_ = std::make_unique<MinisignKeyPair>();
    }
    static void TearDownTestSuite() {
        server_.reset();
        key_.reset();
    }

    static inline std::unique_ptr<TestUpdateServer> server_;
    static inline std::unique_ptr<MinisignKeyPair> key_;
};

// "https://<host>:<port>" of `server` as the launcher under test reaches it.
std::string server_address(const TestUpdateServer& server);

// Serves `installer` at `path` and returns the Base64 text of its minisign signature (made by the
// `minisign` program with that trusted comment), as a manifest carries it.
std::string publish_installer(const TestUpdateServer& server, const MinisignKeyPair& key,
                              std::string_view path, std::string_view installer,
                              std::string_view trusted_comment,
                              MinisignKeyPair::Mode mode = MinisignKeyPair::Mode::prehashed);

// A manifest offering `version` with one platform entry.
std::string manifest_for(std::string_view version, std::string_view platform, std::string_view url,
                         std::string_view signature);

// The version of the launcher under test, 0.1.1.
base::SemVer launcher_version();

// The "updater" configuration object for a launcher that asks `server` and trusts `key`.
std::string updater_config(const TestUpdateServer& server, const MinisignKeyPair& key);

// The launcher's registration against the test server, as start-up would make it, with the
// server's CA as the trusted roots.
framework::updater::Registration test_registration(const TestUpdateServer& server,
                                                   const MinisignKeyPair& key);

// What differs between the platforms (release_fixture_posix.cpp, release_fixture_win32.cpp):

// A stand-in installer that records the arguments it was started with in the file named by
// KELMOR_TEST_INSTALLER_RECORD and ends like an installer that succeeded: a shell script on Linux,
// recording_installer.exe (beside the test program) on Windows.
std::string stand_in_installer();

// The arguments (without the program) in what the stand-in recorded: one a line on Linux, the
// whole command line on Windows, read by Windows' own reader.
std::vector<std::string> recorded_arguments(std::string_view record);

// The environment variable that names the folder for temporary files.
extern const char* const TEMP_FOLDER_VARIABLE;

// The program that an MSI package is handed to: the system's own msiexec.exe.
std::string msiexec_program();

// Whether no other account than the user (and the system's own) may open the installer `file` in
// its private `folder`, and the user may start it.
bool installer_is_private(const std::filesystem::path& folder, const std::filesystem::path& file);

}  // namespace kelmor::testing
