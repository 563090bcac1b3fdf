/*
 * Gives the running-program functions on Linux. It reads the program's path and command line from
 * /proc/self and has no system folder. It starts programs with posix_spawn under file actions that
 * close every descriptor from 3 up, and ends the process with _Exit after flushing the C streams.
 */
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/running_program.hpp"

extern char** environ;

namespace kelmor::machine {
namespace {

// Spawn file actions under which the started program keeps the standard streams 0, 1 and 2 and
// no other descriptor of this program: libraries such as libcurl leave theirs open across exec.
class StandardStreamsOnly {
  public:
    StandardStreamsOnly() {
        ::posix_spawn_file_actions_init(&actions_);
        // A nonzero result is stored instead of thrown, so open_program reports it and does not
        // spawn.
        error_ = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~StandardStreamsOnly() { ::posix_spawn_file_actions_destroy(&actions_); }
    StandardStreamsOnly(const StandardStreamsOnly&) = delete;
    StandardStreamsOnly& operator=(const StandardStreamsOnly&) = delete;
    int error() const { return error_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
    int error_ = 0;
};

}  // namespace

std::optional<std::filesystem::path> current_executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !path.is_absolute() || !path.has_parent_path()) {
        return std::nullopt;
    }
    return path;
}

std::vector<std::string> command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // Each argument is followed by a 0 byte, so "a\0\0bc\0" gives "a", "" and "bc". A last
    // argument without a terminating 0 is still taken whole.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        arguments.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return arguments;
}

std::optional<std::string> system_folder() {
    return std::nullopt;
}

std::expected<void, std::string> open_program(const std::string& program,
                                              std::span<const std::string> arguments,
                                              const std::string&) {
    std::string file = program;
    // The copies exist because argv needs non-const char pointers; they must outlive posix_spawn,
    // and argv ends with the null pointer it requires.
    std::vector<std::string> texts(arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.push_back(file.data());
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const StandardStreamsOnly actions;
    pid_t pid = 0;
    const int result = actions.error() != 0 ? actions.error()
                                            : ::posix_spawn(&pid, file.c_str(), actions.get(),
                                                            nullptr, argv.data(), environ);
    if (result != 0) {
        return std::unexpected("cannot start " + program + ": " + std::strerror(result));
    }
    return {};
}

void end_this_process(std::uint32_t exit_code) {
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(exit_code));
}

}  // namespace kelmor::machine
