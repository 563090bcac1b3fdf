#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "catalog/product.hpp"
#include "command_machine.hpp"
#include "fakes.hpp"
#include "launcher/state.hpp"
#include "network_fixture.hpp"

namespace kelmor::testing {

// Writes a stand-in installer for the product that registers `version`.
void pack_installer(const std::filesystem::path& output, catalog::Product product,
                    const std::string& version, const std::vector<std::string>& pack_options = {});

// The key pair that signs the command tests' catalogs, made once per test process; CommandCaller
// gives its public key to the Launcher.
const MinisignKeyPair& catalog_key_pair();

// The update server on a free port of 127.0.0.1 with the test CA's certificate, serving a catalog
// signed with catalog_key_pair().
class CommandUpdateServer {
  public:
    CommandUpdateServer() = default;

    // Offers a stand-in installer as the product's package of version `offered`; the installer
    // registers `installed_version` (by default the offered one). Takes effect with publish().
    void offer(catalog::Product product, const std::string& offered,
               const std::vector<std::string>& pack_options = {},
               std::optional<std::string> installed_version = std::nullopt);
    void withdraw(catalog::Product product);
    // Publishes what is offered now with the publishing tool: the installers at their download
    // paths and the catalog, signed with catalog_key_pair().
    void publish();

    // The address the Launcher is given.
    std::string url() const;
    // Request paths in the order the server received them.
    std::vector<std::string> request_paths() const { return server_.request_paths(); }
    TestUpdateServer& server() { return server_; }

  private:
    TempDir packages_;
    TestUpdateServer server_;
    struct Offer {
        std::string version;
        std::filesystem::path installer;
    };
    std::map<catalog::Product, Offer> offers_;
};

// The page's side of the dispatcher: calls commands as the framework hands them over, without a
// window, to a Launcher on the given machine and update server.
class CommandCaller {
  public:
    CommandCaller(machine::Machine& machine, std::string update_server_url,
                  std::optional<catalog::Product> selection = std::nullopt);

    // Calls a command and waits for its answer.
    kelmor::test::Answer call(std::string name, std::string args_json);
    // Calls a command without waiting; wait() on the result gives the answer.
    std::shared_ptr<kelmor::test::RecordingResponder> begin(std::string name,
                                                            std::string args_json);

    launcher::Launcher& state() { return *state_; }
    // The events sent so far, as (event, payload JSON).
    std::vector<std::pair<std::string, std::string>> events() { return app_->sink.events(); }

    // Ends the runtime with every task still under way, as at the end of the program.
    void drop_tasks() { app_.reset(); }

  private:
    // The state outlives the runtime, so tasks dropped with the runtime still find it.
    std::unique_ptr<launcher::Launcher> state_;
    std::unique_ptr<kelmor::test::TestApp> app_ = std::make_unique<kelmor::test::TestApp>();
};

// The answers a page sees.
kelmor::test::Answer resolved(std::string json);
kelmor::test::Answer rejected(std::string_view message);
std::string product_args(catalog::Product product);

// The download folders in the temporary folder `temp` (named "kelmor-package-...").
std::vector<std::filesystem::path> download_folders_in(const std::filesystem::path& temp);

// Polls `condition` every 20 ms for at most `limit`.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace kelmor::testing
