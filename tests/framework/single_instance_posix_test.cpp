#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "framework/single_instance.hpp"

namespace kelmor::framework {
namespace {

namespace fs = std::filesystem;

// Each test gets its own runtime folder and application identifier.
class SingleInstancePosix : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmor-si-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        runtime = pattern;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        identifier = "test.kelmor." + std::to_string(getpid()) + "." +
                     testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override { fs::remove_all(runtime); }

    // Runs a second start in a child process (in `cwd`) and returns the child's pid; the child
    // exits 0 when the start handed over, 1 when it became a first instance itself.
    pid_t second_start(std::vector<std::string> args, const fs::path& cwd) {
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(2);
            const auto instance = SingleInstance::start(identifier, args, nullptr);
            _exit(instance ? 1 : 0);
        }
        return child;
    }

    static int exit_status(pid_t child) {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path runtime;
    std::string identifier;
};

TEST_F(SingleInstancePosix, SecondStartHandsItsCommandLineOver) {
    std::optional<Handover> received;
    const auto first = SingleInstance::start(identifier, std::vector<std::string>{"first"},
                                             [&](Handover h) { received = std::move(h); });
    ASSERT_TRUE(first);
    ASSERT_GE(first->handover_fd(), 0);
    EXPECT_TRUE(fs::exists(runtime / (identifier + "-sim")));
    EXPECT_TRUE(fs::is_socket(runtime / (identifier + "-siw")));

    const fs::path cwd = runtime / "w\xC3\xBC|d";
    fs::create_directory(cwd);
    const std::vector<std::string> args = {"kelmor-launcher", "--product", "quib", "a|b", ""};
    const pid_t child = second_start(args, cwd);

    pollfd entry{first->handover_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 5000), 1);
    first->take_handover();
    EXPECT_EQ(exit_status(child), 0);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->cwd, cwd.string());
    EXPECT_EQ(received->args, args);
}

TEST_F(SingleInstancePosix, NextStartIsFirstOnceTheFirstHasEnded) {
    auto first = SingleInstance::start(identifier, std::vector<std::string>{"first"}, nullptr);
    ASSERT_TRUE(first);
    first.reset();
    EXPECT_FALSE(fs::exists(runtime / (identifier + "-siw")));
    EXPECT_EQ(exit_status(second_start({"again"}, runtime)), 1);
}

TEST_F(SingleInstancePosix, GivesUpAfterTheSearchWhenNobodyListens) {
    // A first instance that holds the lock but never opened its socket.
    const fs::path lock = runtime / (identifier + "-sim");
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exit_status(second_start({"second"}, runtime)), 0);
    // 40 attempts with a 25 ms pause after each.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
    close(fd);
}

TEST_F(SingleInstancePosix, IgnoresARuntimeFolderOthersCanEnter) {
    ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
    const auto first =
        SingleInstance::start(identifier, std::vector<std::string>{"first"}, nullptr);
    ASSERT_TRUE(first);
    EXPECT_FALSE(fs::exists(runtime / (identifier + "-sim")));
    const fs::path fallback = "/tmp/kelmor-" + std::to_string(geteuid());
    EXPECT_TRUE(fs::is_socket(fallback / (identifier + "-siw")));
    struct stat info {};
    ASSERT_EQ(stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    fs::remove(fallback / (identifier + "-sim"));
}

}  // namespace
}  // namespace kelmor::framework
