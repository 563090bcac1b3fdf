#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "framework/updater/platform.hpp"

extern char** environ;

// The stand-in for Windows: a downloaded installer is a program of this system, started directly
// with the same argument list that its Windows counterpart would read from its command line.
namespace kelmor::framework::updater {
namespace {

Error io_error(std::string_view what, const std::filesystem::path& path) {
    return make_error(ErrorCode::io,
                      std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

// Spawn file actions under which the installer keeps the standard streams 0, 1 and 2 and no other
// descriptor of this program: libraries such as libcurl leave theirs open across exec.
class StandardStreamsOnly {
  public:
    StandardStreamsOnly() {
        ::posix_spawn_file_actions_init(&actions_);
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

std::vector<std::string> current_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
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
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

std::optional<std::string> system_folder() {
    return std::nullopt;
}

std::expected<std::filesystem::path, Error> create_private_temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::filesystem::path base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    std::string pattern = (base / "kelmor-update-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(io_error("cannot create a folder in", base));
    }
    return std::filesystem::path(pattern);
}

std::expected<void, Error> make_startable(const std::filesystem::path& file) {
    if (::chmod(file.c_str(), S_IRWXU) != 0) {
        return std::unexpected(io_error("cannot make executable", file));
    }
    return {};
}

Error start_installer_and_exit(const InstallerCommand& command) {
    std::vector<char*> argv;
    std::string program = command.program;
    argv.push_back(program.data());
    std::vector<std::string> arguments = command.arguments;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const StandardStreamsOnly actions;
    pid_t pid = 0;
    int result = actions.error() != 0 ? actions.error()
                                      : ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr,
                                                      argv.data(), environ);
    if (result != 0) {
        return make_error(ErrorCode::start,
                          "cannot start " + program + ": " + std::strerror(result));
    }
    // The installer replaces this program; nothing of it may run on.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace kelmor::framework::updater
