// The command tests' machine made of the real Linux back ends (machine::system_machine()): a
// stand-in registry tree, stand-in installers and product processes, a temporary directory and a
// reports folder of its own (StandInFolder), chosen through the environment for as long as the
// machine lives. Its running check sees every process of the computer, so the tests that use it
// hold the kelmor_product_processes lock.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "base/unique_fd.hpp"
#include "command_fixture.hpp"
#include "standin_folder.hpp"

extern char** environ;

namespace kelmor::testing {
namespace {

namespace fs = std::filesystem;

// Watches folders with inotify for the events of `mask` (IN_OPEN, IN_CREATE, ...), on the folders
// themselves and their entries. Folders that do not exist are left out.
class FolderWatch final : public Watch {
  public:
    FolderWatch(const std::vector<fs::path>& folders, std::uint32_t mask)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (!fd_) {
            throw std::runtime_error("inotify is not available");
        }
        for (const fs::path& folder : folders) {
            if (fs::is_directory(folder)) {
                ::inotify_add_watch(fd_.get(), folder.c_str(), mask);
            }
        }
    }

    bool fired() override {
        alignas(inotify_event) char buffer[4096];
        return ::read(fd_.get(), buffer, sizeof buffer) > 0;
    }

  private:
    base::UniqueFd fd_;
};

class StandInMachine final : public FolderCommandMachine {
  public:
    StandInMachine() {
        fs::create_directories(registry_path_);
        folder_.set("KELMOR_REGISTRY_ROOT", registry_path_);
        folder_.set("TMPDIR", folder_.temp());
    }

    ~StandInMachine() override {
        for (std::uint64_t pid : own_processes_) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
        }
        // Products the launcher started and uninstallers still at work in the background.
        const std::string own_folder = folder_.path().string() + "/";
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

    machine::Machine& machine() override { return machine::system_machine(); }

    void run_product_process(catalog::Product product) override {
        const fs::path copy =
            folder_.user_copies() / std::string(catalog::product_table(product).executable);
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
        own_processes_.push_back(static_cast<std::uint64_t>(pid));
        // The process counts as running once its image is the copy, not this test program.
        if (!eventually(
                [&] { return folder_.reports().contains(static_cast<std::uint64_t>(pid)); })) {
            throw std::runtime_error("the product process did not come up");
        }
    }

    std::unique_ptr<Watch> watch_registry() override {
        // A lookup opens the root and the hives first.
        return std::make_unique<FolderWatch>(
            std::vector<fs::path>{registry_path_, registry_path_ / "HKEY_CURRENT_USER",
                                  registry_path_ / "HKEY_LOCAL_MACHINE"},
            IN_OPEN);
    }

    std::unique_ptr<Watch> watch_temporary_folders() override {
        return std::make_unique<FolderWatch>(std::vector<fs::path>{folder_.temp()}, IN_CREATE);
    }

  private:
    fs::path registry_path_ = folder_.path() / "registry";
};

}  // namespace

std::unique_ptr<CommandMachine> make_command_machine() {
    return std::make_unique<StandInMachine>();
}

}  // namespace kelmor::testing
