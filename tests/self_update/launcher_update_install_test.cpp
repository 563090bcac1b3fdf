#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "read_when_there.hpp"
#include "release_fixture.hpp"
#include "zip_fixture.hpp"

extern char** environ;

namespace kelmor::self_update {
namespace {

namespace fs = std::filesystem;

// Runs a program with added environment variables and gives its exit status (-1: no normal exit).
int exit_status_of(std::vector<std::string> argv, const std::vector<std::string>& added) {
    std::vector<std::string> environment(added);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& text : texts) {
            out.push_back(text.data());
        }
        out.push_back(nullptr);
        return out;
    };
    auto argv_pointers = pointers(argv);
    auto env_pointers = pointers(environment);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv_pointers[0], nullptr, nullptr, argv_pointers.data(),
                    env_pointers.data()) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A successful self-update, run in a child process because it ends that process.
TEST(LauncherUpdateInstall, StartsTheInstallerAndEndsTheLauncher) {
    testing::TestUpdateServer server;
    testing::MinisignKeyPair key;
    const fs::path temp =
        fs::temp_directory_path() / ("kelmor-su-install-" + std::to_string(getpid()));
    fs::create_directories(temp / "tmp");
    const fs::path record = temp / "record";

    const std::string installer =
        testing::make_zip({{"kelmor-launcher-setup.exe", testing::recording_installer_script()}});
    std::string signature = testing::publish_installer(
        server, key, "/launcher/kelmor-launcher-0.2.0-setup.zip", installer,
        "timestamp:1765000000\tfile:kelmor-launcher-0.2.0-setup.zip\tversion:0.2.0");
    server.put(testing::MANIFEST_PATH,
               testing::manifest_for(
                   "v0.2.0", "windows-x86_64-nsis",
                   server.base_url() + "/launcher/kelmor-launcher-0.2.0-setup.zip", signature));

    int status = exit_status_of(
        {LAUNCHER_UPDATE_DRIVER, "--product", "quib"},
        {"KELMOR_TEST_UPDATER_CONFIG=" + testing::updater_config(server, key),
         "KELMOR_TEST_CA_FILE=" + testing::test_pki().ca.string(),
         "TMPDIR=" + (temp / "tmp").string(), "KELMOR_TEST_INSTALLER_RECORD=" + record.string()});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing::read_when_there(record), "/P\n/UPDATE\n/R\n/ARGS\n--product\nquib\n");
    // The installer runs from its own private folder, which stays for it.
    ASSERT_EQ(std::distance(fs::directory_iterator(temp / "tmp"), {}), 1);
    fs::remove_all(temp);
}

}  // namespace
}  // namespace kelmor::self_update
