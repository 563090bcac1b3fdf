// The POSIX installer start with the arguments of each restart case: the installer, started in
// place of a child process that then ends with status 0, gets exactly the NSIS argument list.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/updater/command_line.hpp"
#include "framework/updater/platform.hpp"
#include "read_when_there.hpp"
#include "restart_argument_cases.hpp"

namespace kelmor::framework::updater {
namespace {

namespace fs = std::filesystem;

// Writes its arguments, each ended by a NUL byte, to the file that KELMOR_TEST_INSTALLER_RECORD
// names, in one rename.
constexpr std::string_view recorder =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$KELMOR_TEST_INSTALLER_RECORD.part\"\n"
    "mv \"$KELMOR_TEST_INSTALLER_RECORD.part\" \"$KELMOR_TEST_INSTALLER_RECORD\"\n";

TEST(InstallerStart, EachRestartCaseReachesTheInstallerAsItsArguments) {
    auto created = create_private_temp_folder(machine::system_machine());
    ASSERT_TRUE(created);
    TempFolder folder(*created);
    const fs::path installer = folder.path() / "launcher-update.exe";
    ASSERT_TRUE(write_new_file(machine::system_machine(), installer, recorder));
    const fs::path record = folder.path() / "record";
    for (const testing::RestartArgumentCase& c : testing::restart_argument_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.restart));
        fs::remove(record);
        const InstallerCommand command =
            nsis_command(installer.string(), InstallMode::passive, c.restart);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("KELMOR_TEST_INSTALLER_RECORD", record.c_str(), 1);
            const auto started = start_installer_and_exit(machine::system_machine(), command);
            std::fprintf(stderr, "not started: %s\n",
                         started ? "the process ran on" : started.error().detail.c_str());
            std::_Exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        using namespace std::string_literals;
        std::string expected = "/P\0/UPDATE\0/R\0/ARGS\0"s;
        for (const std::string& argument : c.nsis_restart()) {
            expected += argument + '\0';
        }
        EXPECT_EQ(testing::read_when_there(record), expected);
    }
}

}  // namespace
}  // namespace kelmor::framework::updater
