#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "catalog/product.hpp"
#include "fakes.hpp"
#include "launcher/state.hpp"
#include "network_fixture.hpp"

namespace kelmor::testing {

// One test's stand-in Windows machine: its own registry, temporary directory, install root, log of
// installer runs and folder for the reports of started products, chosen through the environment
// for as long as the object lives. Processes it started are ended with it.
class StandInMachine {
  public:
    StandInMachine();
    ~StandInMachine();
    StandInMachine(const StandInMachine&) = delete;
    StandInMachine& operator=(const StandInMachine&) = delete;

    const std::filesystem::path& registry() const { return registry_path_; }
    const std::filesystem::path& temp() const { return temp_path_; }

    // Installs the product now with a stand-in installer of that version, as if the user had
    // done so earlier (`pack_options` as kelmor-standin-pack takes them, e.g. "--per-machine").
    // The run is not part of runs().
    void install(Product product, const std::string& version,
                 const std::vector<std::string>& pack_options = {});

    // Installer and uninstaller runs of the launcher, in order: {"role", "product", "version",
    // "args", "cwd"}.
    std::vector<nlohmann::json> runs() const;

    // Entries of the temporary directory whose names begin with "kelmor-package-".
    std::vector<std::filesystem::path> download_folders() const;

    // Starts a process under the product's executable name outside any installation, as a user
    // would; it runs until stop_process or the end of the machine.
    pid_t run_product_process(Product product);
    void stop_process(pid_t pid);

    // The reports of products that were started, keyed by the process id: product, product_set,
    // cwd, exe, pid.
    std::map<pid_t, std::map<std::string, std::string>> started_products() const;

  private:
    TempDir dir_;
    std::filesystem::path registry_path_;
    std::filesystem::path temp_path_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::vector<pid_t> processes_;
};

// Registry folders that a lookup opens first: the root and both hives.
std::vector<std::filesystem::path> registry_hives(const std::filesystem::path& registry_root);

// Writes a stand-in installer for the product that registers `version`.
void pack_installer(const std::filesystem::path& output, Product product,
                    const std::string& version, const std::vector<std::string>& pack_options = {});

// The update server on the port the dev build is compiled for, with the build's dev certificate,
// serving a catalog signed with the build's dev minisign key. While another test run on the
// machine holds the port, the start waits for it.
class DevUpdateServer {
  public:
    DevUpdateServer();

    // Offers a stand-in installer as the product's package of version `offered`; the installer
    // registers `installed_version` (by default the offered one). Takes effect with publish().
    void offer(Product product, const std::string& offered,
               const std::vector<std::string>& pack_options = {},
               std::optional<std::string> installed_version = std::nullopt);
    void withdraw(Product product);
    // Publishes what is offered now with the publishing tool: the installers at their download
    // paths and the catalog, signed with the dev key.
    void publish();

    // Request paths in the order the server received them.
    std::vector<std::string> request_paths() const { return server_->request_paths(); }
    TestUpdateServer& server() { return *server_; }

  private:
    TempDir packages_;
    std::optional<TestUpdateServer> server_;
    struct Offer {
        std::string version;
        std::filesystem::path installer;
    };
    std::map<Product, Offer> offers_;
};

// The page's side of the dispatcher: calls commands as the framework hands them over, without a
// window.
class CommandCaller {
  public:
    explicit CommandCaller(std::optional<Product> selection = std::nullopt);

    // Calls a command and waits for its answer.
    kelmor::test::Answer call(std::string name, std::string args_json);
    // Calls a command without waiting; wait() on the result gives the answer.
    std::shared_ptr<kelmor::test::RecordingResponder> begin(std::string name,
                                                            std::string args_json);

    Launcher& state() { return *state_; }
    // The events sent so far, as (event, payload JSON).
    std::vector<std::pair<std::string, std::string>> events() { return app_->sink.events(); }

    // Ends the runtime with every task still under way, as at the end of the program.
    void drop_tasks() { app_.reset(); }

  private:
    // The state outlives the runtime, so tasks dropped with the runtime still find it.
    std::unique_ptr<Launcher> state_;
    std::unique_ptr<kelmor::test::TestApp> app_ = std::make_unique<kelmor::test::TestApp>();
};

// The answers a page sees.
kelmor::test::Answer resolved(std::string json);
kelmor::test::Answer rejected(std::string_view message);
std::string product_args(Product product);

// Watches folders with inotify for the events of `mask` (IN_OPEN, IN_CREATE, ...), on the folders
// themselves and their entries. Folders that do not exist are left out.
class FolderWatch {
  public:
    FolderWatch(const std::vector<std::filesystem::path>& folders, std::uint32_t mask);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    // Whether any such event happened since the start.
    bool fired();

  private:
    int fd_ = -1;
};

// Polls `condition` every 20 ms for at most `limit`.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace kelmor::testing
