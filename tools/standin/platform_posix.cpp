#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform.hpp"

namespace kelmor::standin::platform {

const std::string_view EXECUTABLE_SUFFIX = "";

std::filesystem::path own_file() {
    // /proc/self/exe is a symbolic link to the running executable, so reading it gives the
    // program's path.
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::vector<std::string> arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::uint64_t process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

std::string inherited_handles() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return "?";
    }
    std::vector<int> descriptors;
    while (const dirent* entry = ::readdir(folder)) {
        // Skips "." and "..", and also the descriptor that opendir itself holds, which would
        // otherwise be listed as inherited.
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder)) {
            descriptors.push_back(std::atoi(entry->d_name));
        }
    }
    ::closedir(folder);
    // readdir returns entries in no fixed order, so they are sorted as numbers, which puts 10
    // after 2.
    std::sort(descriptors.begin(), descriptors.end());
    std::string text;
    for (int descriptor : descriptors) {
        text += (text.empty() ? "" : ",") + std::to_string(descriptor);
    }
    return text;
}

void append_line(const std::filesystem::path& file, std::string_view line) {
    // O_APPEND makes each single write land at the current end even while other processes write
    // too. O_CLOEXEC keeps the log descriptor out of any program this process starts.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
}

std::filesystem::path default_install_root() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0' ? std::optional<std::string>(value)
                                                  : std::nullopt;
    };
    // Uses XDG_DATA_HOME when it is set and not empty, else HOME followed by /.local/share. For
    // example, HOME=/home/u gives /home/u/.local/share/kelmor-products.
    const std::string data =
        set("XDG_DATA_HOME").value_or(set("HOME").value_or("/") + "/.local/share");
    return data + "/kelmor-products";
}

bool hand_off(const std::filesystem::path&, const std::function<void()>& removal) {
    // In the parent, fork returns the child's pid, which gives true, or -1 on failure, which gives
    // false. Only the child gets 0 and goes on to the removal.
    const pid_t worker = ::fork();
    if (worker != 0) {
        return worker > 0;
    }
    ::setsid();
    removal();
    ::_exit(0);
}

std::optional<std::filesystem::path> handed_off_folder(const std::vector<std::string>&) {
    return std::nullopt;
}

void remove_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void wait_until_terminated() {
    // pause returns after each handled signal, so the loop keeps waiting until a signal terminates
    // the process.
    for (;;) {
        ::pause();
    }
}

}  // namespace kelmor::standin::platform
