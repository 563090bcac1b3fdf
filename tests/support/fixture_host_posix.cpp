/*
 * Starts fixture programs as child processes and gives tests temporary folders and environment
 * variables that undo themselves. run_program and BackgroundProgram both start through spawn,
 * which runs the first argument as a path, with the test's environment and standard input from
 * /dev/null. run_program waits for the child and throws unless the exit status is zero.
 * BackgroundProgram reads the child's first output line and ends it with SIGTERM on destruction or
 * with SIGKILL in kill.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "fixture_host.hpp"

extern char** environ;

namespace kelmor::testing {

namespace fs = std::filesystem;

namespace {

struct Spawned {
    pid_t pid;
    int output;  // read end of the child's standard output, or -1
};

// argv points into the strings of args, which stays alive through posix_spawn because it is a
// by-value parameter; throws when the pipe or the start fails.
Spawned spawn(std::vector<std::string> args, bool capture_output) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    // Both ends are close-on-exec; the copy that dup2 puts on descriptor 1 does not inherit that
    // flag, so only standard output reaches the child.
    if (capture_output && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture_output) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    } else {
        // Errors of a program in the background stay visible in the test's output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end closes at once, so that reads see end of file when the child closes
    // its output.
    if (capture_output) {
        ::close(pipe_fds[1]);
    }
    if (rc != 0) {
        if (capture_output) {
            ::close(pipe_fds[0]);
        }
        throw std::runtime_error("cannot start " + args.front());
    }
    return {pid, pipe_fds[0]};
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelmor-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void run_program(std::vector<std::string> args) {
    const std::string program = args.front();
    const Spawned child = spawn(std::move(args), false);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // A child ended by a signal counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("a fixture program failed: " + program);
    }
}

BackgroundProgram::BackgroundProgram(std::vector<std::string> args) {
    const Spawned child = spawn(std::move(args), true);
    id_ = child.pid;
    char c = 0;
    // Blocks until the child writes a newline or closes its output; the newline is not kept.
    while (::read(child.output, &c, 1) == 1 && c != '\n') {
        first_line_.push_back(c);
    }
    ::close(child.output);
}

BackgroundProgram::~BackgroundProgram() {
    // kill sets id_ to -1, so a killed program is not signalled again.
    if (id_ > 0) {
        ::kill(static_cast<pid_t>(id_), SIGTERM);
        ::waitpid(static_cast<pid_t>(id_), nullptr, 0);
    }
}

void BackgroundProgram::kill() {
    if (id_ > 0) {
        ::kill(static_cast<pid_t>(id_), SIGKILL);
        ::waitpid(static_cast<pid_t>(id_), nullptr, 0);
        id_ = -1;
    }
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* previous = std::getenv(name)) {
        previous_ = previous;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_, previous_->c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
}

}  // namespace kelmor::testing
