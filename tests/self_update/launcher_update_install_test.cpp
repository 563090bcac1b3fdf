/*
 * Runs one full self-update end to end against a local update server. It publishes a signed ZIP
 * that holds an installer, serves a manifest offering v0.2.0 for this platform, and points the
 * driver at the server, the trusted key, the CA and a temporary folder through environment
 * variables. The driver runs as a child process because a successful install ends the process that
 * starts it. The test then reads the argument record that the installer writes and expects exactly
 * one folder left in the temporary area.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "read_when_there.hpp"
#include "release_fixture.hpp"
#include "zip_fixture.hpp"

namespace kelmor::self_update {
namespace {

namespace fs = std::filesystem;

// A successful self-update, run in a child process (the driver) because it ends that process: the
// driver exits with status 0 only through the installer start.
TEST(LauncherUpdateInstall, StartsTheInstallerAndEndsTheLauncher) {
    testing::TestUpdateServer server;
    testing::MinisignKeyPair key;
    const testing::TempDir temp;
    // The driver's temporary files go into this subfolder, so the folder count at the end sees
    // only what the self-updater made there.
    fs::create_directories(temp.path() / "tmp");
    const fs::path record = temp.path() / "record";

    const std::string installer =
        testing::make_zip({{"kelmor-launcher-setup.exe", testing::stand_in_installer()}});
    // The trusted comment names the same file and version as the manifest, and the returned
    // signature text goes into the manifest's platform entry.
    std::string signature = testing::publish_installer(
        server, key, "/launcher/kelmor-launcher-0.2.0-setup.zip", installer,
        "timestamp:1765000000\tfile:kelmor-launcher-0.2.0-setup.zip\tversion:0.2.0");
    server.put(testing::MANIFEST_PATH,
               testing::manifest_for(
                   "v0.2.0", "windows-x86_64-nsis",
                   testing::server_address(server) + "/launcher/kelmor-launcher-0.2.0-setup.zip",
                   signature));

    {
        // The block ends the four variables before the checks, so they are set only while the
        // driver runs, and the driver inherits them.
        const testing::ScopedEnv config("KELMOR_TEST_UPDATER_CONFIG",
                                        testing::updater_config(server, key));
        const testing::ScopedEnv roots("KELMOR_TEST_CA_FILE", testing::test_pki().ca.string());
        const testing::ScopedEnv temp_folder(testing::TEMP_FOLDER_VARIABLE,
                                             (temp.path() / "tmp").string());
        const testing::ScopedEnv recorded("KELMOR_TEST_INSTALLER_RECORD", record.string());
        EXPECT_NO_THROW(testing::run_program({LAUNCHER_UPDATE_DRIVER, "--product", "quib"}));
    }
    // The installer gets the update switches, then /ARGS followed by the launcher's own arguments,
    // in this exact order.
    const std::vector<std::string> expected{"/P", "/UPDATE", "/R", "/ARGS", "--product", "quib"};
    // read_when_there waits because the installer may write its record only after the driver has
    // already ended.
    EXPECT_EQ(testing::recorded_arguments(testing::read_when_there(record)), expected);
    // The installer runs from its own private folder, which stays for it.
    ASSERT_EQ(std::distance(fs::directory_iterator(temp.path() / "tmp"), {}), 1);
}

}  // namespace
}  // namespace kelmor::self_update
