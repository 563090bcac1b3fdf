// What a `library` call without refresh costs beyond the work it cannot avoid: the three
// installation lookups and three process snapshots, done directly. Both are measured in the same
// run, interleaved, with a few hundred processes on the machine, and their ratio is printed.
// Second, what one process snapshot costs against a scan that also reads the command line of every
// process without an executable link (kernel threads, ended processes), with a thousand ended
// processes on the machine.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fakes.hpp"
#include "launcher/dispatch.hpp"
#include "launcher/state.hpp"
#include "machine/machine.hpp"
#include "network/http_client.hpp"
#include "windows/installation.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int SLEEPING_PROCESSES = 300;
constexpr int ENDED_PROCESSES = 1000;
constexpr int ROUNDS = 30;
constexpr int CALLS_PER_ROUND = 20;

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + args.front());
    }
    return pid;
}

void run(std::vector<std::string> args) {
    int status = 0;
    ::waitpid(spawn(std::move(args)), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("a set-up program failed");
    }
}

// Child processes, reaped when the object goes after those still running are ended. Children
// that end by themselves stay until then as ended processes, which, like kernel threads, have no
// executable link and an empty command line.
class ChildProcesses {
  public:
    ChildProcesses(const std::vector<std::string>& args, int count) {
        for (int i = 0; i < count; ++i) {
            pids_.push_back(spawn(args));
        }
    }
    ~ChildProcesses() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
        }
        for (pid_t pid : pids_) {
            ::waitpid(pid, nullptr, 0);
        }
    }
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

  private:
    std::vector<pid_t> pids_;
};

// A stand-in machine of its own: tavisk installed for all users (found on the second hive), quib
// for the current user, ossriventa not at all.
class Machine {
  public:
    Machine() {
        std::string pattern = (fs::temp_directory_path() / "kelmor-library-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        dir_ = pattern;
        ::setenv("KELMOR_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
        ::setenv("KELMOR_STANDIN_INSTALL_ROOT", (dir_ / "programs").c_str(), 1);
        install("tavisk", "1.4.0", {"--per-machine"});
        install("quib", "2.4.10", {});
    }
    ~Machine() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

  private:
    void install(const std::string& product, const std::string& version,
                 std::vector<std::string> options) {
        const std::string installer = (dir_ / (product + "-setup")).string();
        std::vector<std::string> pack{
            STANDIN_PACK_PROGRAM, "--product", product, "--version", version, "-o", installer};
        pack.insert(pack.end(), options.begin(), options.end());
        run(std::move(pack));
        run({installer});
    }

    fs::path dir_;
};

// Which processes a bare snapshot reads the argv[0] of.
enum class ArgvRead {
    unreadable_link,  // the executable link exists but cannot be read (other users' processes)
    any_failed_link,  // also when the process has no executable link
};

// A bare process snapshot: every process's image name (the file name of its executable, else of its
// argv[0]) read with the fewest system calls; true when one has `executable`'s name.
bool bare_snapshot_has(std::string_view executable, ArgvRead argv_read) {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = ::fdopendir(proc);
    bool found = false;
    char name[300];  // "<d_name>/cmdline" with the longest d_name
    char buffer[4096];
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        std::snprintf(name, sizeof name, "%s/exe", entry->d_name);
        ssize_t length = ::readlinkat(proc, name, buffer, sizeof buffer);
        const bool no_link = length < 0 && errno == ENOENT;
        if (length <= 0 && (!no_link || argv_read == ArgvRead::any_failed_link)) {
            std::snprintf(name, sizeof name, "%s/cmdline", entry->d_name);
            const int cmdline = ::openat(proc, name, O_RDONLY | O_CLOEXEC);
            length = cmdline < 0 ? 0 : ::read(cmdline, buffer, sizeof buffer);
            if (cmdline >= 0) {
                ::close(cmdline);
            }
            length = length <= 0 ? 0 : static_cast<ssize_t>(::strnlen(buffer, length));
        }
        length = std::max<ssize_t>(length, 0);
        const std::string_view path(buffer, static_cast<std::size_t>(length));
        found = found || path.substr(path.rfind('/') + 1) == executable;
    }
    ::closedir(entries);
    return found;
}

// The floor: what every library answer needs, called directly on this thread.
std::size_t direct_lookups() {
    std::size_t found = 0;
    for (kelmor::catalog::Product product : kelmor::catalog::ALL_PRODUCTS) {
        found += kelmor::windows::find_installation(kelmor::machine::system_machine(), product)
                     .has_value();
        found += bare_snapshot_has(kelmor::catalog::product_table(product).executable,
                                   ArgvRead::unreadable_link);
    }
    return found;
}

// One `library` call as the page makes it, through the dispatcher, waiting for its answer.
std::size_t library_call(kelmor::launcher::Launcher& state, kelmor::test::TestApp& app) {
    auto responder = std::make_shared<kelmor::test::RecordingResponder>();
    auto call = kelmor::test::make_call("library", R"({"refresh":false})", responder);
    kelmor::launcher::dispatch_command(call, state, app);
    const auto answer = responder->wait();
    if (!answer || !answer->resolved) {
        throw std::runtime_error("library did not answer");
    }
    return answer->json.size();
}

template <typename F>
double seconds_per_call(F&& call) {
    const auto begun = Clock::now();
    for (int i = 0; i < CALLS_PER_ROUND; ++i) {
        call();
    }
    return std::chrono::duration<double>(Clock::now() - begun).count() / CALLS_PER_ROUND;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const Machine machine;
    const ChildProcesses sleeping({"/bin/sleep", "600"}, SLEEPING_PROCESSES);
    const ChildProcesses ended({"/bin/true"}, ENDED_PROCESSES);
    kelmor::test::TestApp app;
    kelmor::launcher::Launcher state(kelmor::network::HttpClient::create().value(), std::nullopt,
                                     kelmor::machine::system_machine(), "");
    const std::string_view executable =
        kelmor::catalog::product_table(kelmor::catalog::Product::ossriventa).executable;

    // Warm up every path, then interleave them so that all see the same machine load.
    library_call(state, app);
    direct_lookups();
    std::vector<double> library;
    std::vector<double> floor;
    std::vector<double> snapshot;
    std::vector<double> snapshot_reading_every_argv;
    for (int round = 0; round < ROUNDS; ++round) {
        library.push_back(seconds_per_call([&] { library_call(state, app); }));
        floor.push_back(seconds_per_call([&] { direct_lookups(); }));
        snapshot.push_back(seconds_per_call(
            [&] { kelmor::machine::system_machine().any_process_named(executable); }));
        snapshot_reading_every_argv.push_back(
            seconds_per_call([&] { bare_snapshot_has(executable, ArgvRead::any_failed_link); }));
    }

    const double library_median = median(library);
    const double floor_median = median(floor);
    const double snapshot_median = median(snapshot);
    const double every_argv_median = median(snapshot_reading_every_argv);
    std::printf("processes on the machine: more than %d, %d of them ended\n",
                SLEEPING_PROCESSES + ENDED_PROCESSES, ENDED_PROCESSES);
    std::printf("library without refresh:               %8.1f us per call\n", library_median * 1e6);
    std::printf("3 lookups + 3 process snapshots, direct: %6.1f us\n", floor_median * 1e6);
    std::printf("ratio library / floor: %.2fx (goal <= 1.5x)\n", library_median / floor_median);
    std::printf("process snapshot:                      %8.1f us\n", snapshot_median * 1e6);
    std::printf("snapshot reading argv of every process without link: %6.1f us\n",
                every_argv_median * 1e6);
    std::printf("ratio snapshot / snapshot reading every argv: %.2fx (goal < 1x)\n",
                snapshot_median / every_argv_median);
    return 0;
}
