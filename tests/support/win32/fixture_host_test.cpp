// The fixture host of the Windows build: Linux programs through the Linux host, with their exit
// status, their first output line and their path arguments; Windows programs directly.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fixture_host.hpp"

using namespace kelmor::testing;

TEST(FixtureHost, ReportsHowAProgramEnded) {
    // Each case is a command line and whether run_program should return normally; a nonzero exit,
    // a kill by signal and a nonzero Windows exit are all expected to throw std::runtime_error.
    struct Case {
        std::vector<std::string> args;
        bool succeeds;
    };
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 0"}, true},
        {{"/bin/sh", "-c", "exit 3"}, false},
        {{"/bin/sh", "-c", "kill -9 $$"}, false},
        {{"C:\\windows\\system32\\cmd.exe", "/c", "exit 0"}, true},
        {{"C:\\windows\\system32\\cmd.exe", "/c", "exit 2"}, false},
    };
    for (const Case& c : cases) {
        // Program and last argument in the trace tell the cases apart in a failure.
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        if (c.succeeds) {
            EXPECT_NO_THROW(run_program(c.args));
        } else {
            EXPECT_THROW(run_program(c.args), std::runtime_error);
        }
    }
}

TEST(FixtureHost, HandsWindowsPathsToLinuxProgramsAsTheSameFiles) {
    const TempDir dir;
    write_file(dir.path() / "in.txt", "Kelmor");
    // The script succeeds only if the file named by its first argument holds exactly Kelmor, then
    // writes copied to the second; the output file thus shows that both Windows paths reached the
    // Linux shell as the same files.
    const std::string script = "test \"$(cat \"$1\")\" = Kelmor && printf copied > \"$2\"";
    run_program({"/bin/sh", "-c", script, "sh", (dir.path() / "in.txt").string(),
                 (dir.path() / "out.txt").string()});
    EXPECT_EQ(read_file(dir.path() / "out.txt"), "copied");

    // With other content the test fails, the script exits nonzero and run_program is expected to
    // throw.
    write_file(dir.path() / "in.txt", "other");
    EXPECT_THROW(run_program({"/bin/sh", "-c", script, "sh", (dir.path() / "in.txt").string(),
                              (dir.path() / "out.txt").string()}),
                 std::runtime_error);
}

TEST(FixtureHost, RunsALinuxProgramInTheBackgroundUntilItsEnd) {
    const TempDir dir;
    const std::string marker = (dir.path() / "ended").string();
    {
        // The script writes x to the marker when it gets TERM; the marker read after the scope
        // shows the program's end at destruction came through that signal.
        const BackgroundProgram program(
            {"/bin/sh", "-c",
             "trap 'printf x > \"$1\"; exit 0' TERM; echo ready; while :; do sleep 0.1; done", "sh",
             marker});
        EXPECT_EQ(program.first_line(), "ready");
    }
    EXPECT_EQ(read_file(marker), "x");
}

TEST(FixtureHost, TheLinuxHostRefusesARequestWithoutItsSecret) {
    const ScopedEnv wrong("KELMOR_LINUX_HOST_TOKEN", "not-the-secret");
    // With a wrong token in the environment, even a command that exits 0 is expected to fail.
    EXPECT_THROW(run_program({"/bin/sh", "-c", "exit 0"}), std::runtime_error);
}
