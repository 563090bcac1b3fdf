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

#include "machine/process.hpp"
#include "machine/process_rules.hpp"

extern char** environ;

namespace kelmor::machine {
namespace {

std::string_view file_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The image name of a process, read relative to the open /proc folder: the file name of its
// executable, else (when that link cannot be read, as for other users' processes) of its argv[0].
// A link that does not exist belongs to a process without a program image (a kernel thread, or one
// that has ended or is ending), whose argv is empty as well: it has no name, and its command line
// is not read.
std::string image_name(int proc, const char* pid) {
    char path[300];  // "<pid>/cmdline" for the longest directory entry name
    char target[4096];
    std::snprintf(path, sizeof path, "%s/exe", pid);
    ssize_t length = ::readlinkat(proc, path, target, sizeof target);
    if (length < 0 && errno == ENOENT) {
        return {};
    }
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

// How every child of the launcher starts: with the standard streams 0, 1 and 2 and no other
// descriptor, whatever the launcher's libraries left open without close-on-exec (libcurl's sockets
// among them); with no signal blocked and every signal at its default action, as a program started
// afresh; in `working_folder` unless that is empty. Prepared before any fork, so that the child of
// a fork only spawns.
class SpawnSetup {
  public:
    explicit SpawnSetup(const std::filesystem::path& working_folder = {}) {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
        sigset_t signals;
        ::sigemptyset(&signals);
        ready_ = ::posix_spawnattr_setsigmask(&attributes_, &signals) == 0;
        ::sigfillset(&signals);
        ready_ = ready_ && ::posix_spawnattr_setsigdefault(&attributes_, &signals) == 0 &&
                 ::posix_spawnattr_setflags(&attributes_,
                                            POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
                 ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
        if (!working_folder.empty()) {
            ready_ = ready_ &&
                     ::posix_spawn_file_actions_addchdir_np(&actions_, working_folder.c_str()) == 0;
        }
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Spawns the program; 0 or the error number.
    int spawn(pid_t& pid, const std::filesystem::path& program, char* const argv[],
              char* const environment[]) const {
        if (!ready_) {
            return ENOMEM;
        }
        return ::posix_spawn(&pid, program.c_str(), &actions_, &attributes_, argv, environment);
    }

  private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
    bool ready_ = false;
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
    const SpawnSetup setup;
    pid_t pid = 0;
    if (setup.spawn(pid, program, argv_pointers.data(), environ) != 0) {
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
    const SpawnSetup setup(working_folder);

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
        const int error =
            setup.spawn(pid, program, argv_pointers.data(), environment_pointers.data());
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

}  // namespace kelmor::machine
