#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "windows/process.hpp"
#include "windows/process_rules.hpp"

extern char** environ;

namespace kelmor::windows {
namespace {

std::string_view file_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The image name of a process, read relative to the open /proc folder: the file name of its
// executable, else (when that link cannot be read, as for other users' processes) of its argv[0].
std::string image_name(int proc, const char* pid) {
    char path[300];  // "<pid>/cmdline" for the longest directory entry name
    char target[4096];
    std::snprintf(path, sizeof path, "%s/exe", pid);
    ssize_t length = ::readlinkat(proc, path, target, sizeof target);
    if (length <= 0) {
        std::snprintf(path, sizeof path, "%s/cmdline", pid);
        const int cmdline = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
        length = cmdline < 0 ? 0 : ::read(cmdline, target, sizeof target);
        if (cmdline >= 0) {
            ::close(cmdline);
        }
        // argv[0] ends at its terminating zero.
        length = length <= 0
                     ? 0
                     : static_cast<ssize_t>(::strnlen(target, static_cast<std::size_t>(length)));
    }
    return std::string(file_name_of(std::string_view(target, static_cast<std::size_t>(length))));
}

// Pointers into `strings` as a null-terminated array for exec.
std::vector<char*> c_array(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Spawn settings: the child starts with no signal blocked and every signal at its default action,
// as a program started afresh does, whatever the launcher's threads have set.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        sigset_t signals;
        ::sigemptyset(&signals);
        ::posix_spawnattr_setsigmask(&attributes_, &signals);
        ::sigfillset(&signals);
        ::posix_spawnattr_setsigdefault(&attributes_, &signals);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

class FileActions {
  public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool change_folder(const std::filesystem::path& folder) {
        return ::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// Waits for a child; its wait status, or nothing when the wait fails.
std::optional<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    return status;
}

}  // namespace

std::optional<bool> any_process_named(std::string_view executable) {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return std::nullopt;
    }
    // The stream owns the descriptor from here on.
    std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(proc), &::closedir);
    if (!entries) {
        ::close(proc);
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(entries.get())) {
        if (std::string_view(entry->d_name).find_first_not_of("0123456789") !=
            std::string_view::npos) {
            continue;
        }
        if (image_name_matches(image_name(proc, entry->d_name), executable)) {
            return true;
        }
    }
    return false;
}

std::optional<std::uint32_t> run_process(const std::filesystem::path& program,
                                         std::span<const std::string> arguments) {
    std::vector<std::string> argv{program.native()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv_pointers = c_array(argv);
    const SpawnAttributes attributes;
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), argv_pointers.data(),
                      environ) != 0) {
        return std::nullopt;
    }
    const std::optional<int> status = wait_for(pid);
    if (!status) {
        return std::nullopt;
    }
    if (WIFEXITED(*status)) {
        return static_cast<std::uint32_t>(WEXITSTATUS(*status));
    }
    return 128 + static_cast<std::uint32_t>(WTERMSIG(*status));  // ended by a signal
}

bool start_detached(const std::filesystem::path& program,
                    const std::filesystem::path& working_folder, std::string_view variable,
                    std::string_view value) {
    std::vector<std::string> argv{program.native()};
    std::vector<char*> argv_pointers = c_array(argv);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment = environment_with<char>(std::move(environment), variable, value, false);
    std::vector<char*> environment_pointers = c_array(environment);
    FileActions actions;
    if (!working_folder.empty() && !actions.change_folder(working_folder)) {
        return false;
    }
    const SpawnAttributes attributes;

    // The product is spawned by a short-lived intermediate child, which ends at once; the product
    // then belongs to init (or the nearest subreaper), which reaps it when it ends. The
    // intermediate child only spawns, writes and exits, none of which takes a lock another thread
    // could hold.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        pid_t pid = 0;
        const int error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(),
                                        argv_pointers.data(), environment_pointers.data());
        [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        ::_exit(0);
    }
    ::close(report[1]);
    int error = -1;
    if (intermediate > 0) {
        ssize_t n;
        do {
            n = ::read(report[0], &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        if (n != sizeof error) {
            error = -1;
        }
        wait_for(intermediate);
    }
    ::close(report[0]);
    return error == 0;
}

}  // namespace kelmor::windows
