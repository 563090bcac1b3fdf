// The command tests' machine made of the real Linux back ends (windows::system_machine()): a
// stand-in registry tree, stand-in installers and product processes, a temporary directory and a
// reports folder of its own, chosen through the environment for as long as the machine lives. Its
// running check sees every process of the computer, so the tests that use it hold the
// kelmor_product_processes lock.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "command_fixture.hpp"

extern char** environ;

namespace kelmor::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Watches folders with inotify for the events of `mask` (IN_OPEN, IN_CREATE, ...), on the folders
// themselves and their entries. Folders that do not exist are left out.
class FolderWatch final : public Watch {
  public:
    FolderWatch(const std::vector<fs::path>& folders, std::uint32_t mask)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error("inotify is not available");
        }
        for (const fs::path& folder : folders) {
            if (fs::is_directory(folder)) {
                ::inotify_add_watch(fd_, folder.c_str(), mask);
            }
        }
    }
    ~FolderWatch() override { ::close(fd_); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool fired() override {
        alignas(inotify_event) char buffer[4096];
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

  private:
    int fd_ = -1;
};

class StandInMachine final : public CommandMachine {
  public:
    StandInMachine() {
        registry_path_ = dir_.path() / "registry";
        temp_path_ = dir_.path() / "tmp";
        for (const char* folder : {"registry", "tmp", "programs", "reports", "user-copies"}) {
            fs::create_directories(dir_.path() / folder);
        }
        auto set = [&](const char* name, const fs::path& value) {
            env_.push_back(std::make_unique<ScopedEnv>(name, value.string()));
        };
        set("KELMOR_REGISTRY_ROOT", registry_path_);
        set("TMPDIR", temp_path_);
        set("KELMOR_STANDIN_INSTALL_ROOT", dir_.path() / "programs");
        set("KELMOR_STANDIN_LOG", dir_.path() / "runs.log");
        set("KELMOR_STANDIN_REPORT_DIR", dir_.path() / "reports");
    }

    ~StandInMachine() override {
        for (pid_t pid : processes_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // Products the launcher started and uninstallers still at work in the background.
        const std::string own_folder = dir_.path().string() + "/";
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::error_code error;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
            if (!error && exe.string().starts_with(own_folder)) {
                ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
            }
        }
    }

    windows::Machine& machine() override { return windows::system_machine(); }

    void install(catalog::Product product, const std::string& version,
                 const std::vector<std::string>& pack_options) override {
        const fs::path installer = dir_.path() / "earlier-setup.exe";
        // The earlier installation's uninstaller logs like the launcher's runs; its installer does
        // not.
        pack_installer(installer, product, version, pack_options);
        const std::size_t logged = lines_of(dir_.path() / "runs.log").size();
        run_program({installer.string()});
        fs::remove(installer);
        std::vector<std::string> kept = lines_of(dir_.path() / "runs.log");
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(logged), kept.end());
        std::ofstream out(dir_.path() / "runs.log", std::ios::trunc);
        for (const std::string& line : kept) {
            out << line << "\n";
        }
    }

    std::vector<nlohmann::json> runs() const override {
        std::vector<nlohmann::json> runs;
        for (const std::string& line : lines_of(dir_.path() / "runs.log")) {
            runs.push_back(nlohmann::json::parse(line));
        }
        return runs;
    }

    std::vector<fs::path> download_folders() const override {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(temp_path_)) {
            if (entry.path().filename().string().starts_with("kelmor-package-")) {
                folders.push_back(entry.path());
            }
        }
        return folders;
    }

    void run_product_process(catalog::Product product) override {
        const fs::path copy =
            dir_.path() / "user-copies" / std::string(catalog::product_table(product).executable);
        fs::copy_file(STANDIN_PROGRAM, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all);
        std::string program = copy.string();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            throw std::runtime_error("cannot start " + program);
        }
        processes_.push_back(pid);
        // The process counts as running once its image is the copy, not this test program.
        if (!eventually([&] { return reports().contains(pid); })) {
            throw std::runtime_error("the product process did not come up");
        }
    }

    std::vector<std::map<std::string, std::string>> started_products() const override {
        std::vector<std::map<std::string, std::string>> started;
        for (auto& [pid, fields] : reports()) {
            // Processes of run_product_process were not started by the launcher.
            if (std::ranges::find(processes_, pid) == processes_.end()) {
                started.push_back(std::move(fields));
            }
        }
        return started;
    }

    std::unique_ptr<Watch> watch_registry() override {
        // A lookup opens the root and the hives first.
        return std::make_unique<FolderWatch>(
            std::vector<fs::path>{registry_path_, registry_path_ / "HKEY_CURRENT_USER",
                                  registry_path_ / "HKEY_LOCAL_MACHINE"},
            IN_OPEN);
    }

    std::unique_ptr<Watch> watch_temporary_folders() override {
        return std::make_unique<FolderWatch>(std::vector<fs::path>{temp_path_}, IN_CREATE);
    }

  private:
    // The reports of started stand-in products, keyed by the process id: product, product_set,
    // cwd, exe, pid.
    std::map<pid_t, std::map<std::string, std::string>> reports() const {
        std::map<pid_t, std::map<std::string, std::string>> reports;
        for (const auto& entry : fs::directory_iterator(dir_.path() / "reports")) {
            if (entry.path().extension() != ".txt") {
                continue;
            }
            std::map<std::string, std::string> fields;
            for (const std::string& line : lines_of(entry.path())) {
                const std::size_t equals = line.find('=');
                if (equals != std::string::npos) {
                    fields[line.substr(0, equals)] = line.substr(equals + 1);
                }
            }
            if (fields.contains("pid")) {
                reports[static_cast<pid_t>(std::stol(fields["pid"]))] = std::move(fields);
            }
        }
        return reports;
    }

    TempDir dir_;
    fs::path registry_path_;
    fs::path temp_path_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::vector<pid_t> processes_;
};

}  // namespace

std::unique_ptr<CommandMachine> make_command_machine() {
    return std::make_unique<StandInMachine>();
}

}  // namespace kelmor::testing
