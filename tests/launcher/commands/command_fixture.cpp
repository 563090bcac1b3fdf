/*
 * Helpers that drive launcher commands from end to end. CommandUpdateServer builds installers with
 * an external pack program and keeps one offer per product. Its publish step runs a Python script
 * that writes every offer into the server's root, signed with the one shared key pair.
 * CommandCaller owns a Launcher set up with the test CA and that key pair, and sends named calls
 * with JSON arguments through dispatch_command into a recording responder. Offers and withdrawals
 * change only the in-memory list, so publish must run before calls that should see them.
 */
#include "command_fixture.hpp"

#include <thread>

#include "framework/command.hpp"
#include "launcher/dispatch.hpp"
#include "network/http_client.hpp"

namespace kelmor::testing {

namespace fs = std::filesystem;

void pack_installer(const fs::path& output, catalog::Product product, const std::string& version,
                    const std::vector<std::string>& pack_options) {
    std::vector<std::string> args{
        STANDIN_PACK_PROGRAM, "--product", std::string(catalog::product_table(product).id),
        "--version",          version,     "-o",
        output.string()};
    // Extra pack options go after the product, version and output arguments.
    args.insert(args.end(), pack_options.begin(), pack_options.end());
    run_program(std::move(args));
}

const MinisignKeyPair& catalog_key_pair() {
    // A function-local static is built once, on first use, so every caller shares one key pair.
    static const MinisignKeyPair key_pair;
    return key_pair;
}

std::string CommandUpdateServer::url() const {
#ifdef _WIN32
    // libcurl's Schannel layer, which checks the name itself when it is given the roots, compares
    // the certificate's DNS names only and never its IP address entry: the Windows build reaches
    // the server by the other name its certificate gives, localhost.
    return "https://localhost:" + std::to_string(server_.port());
#else
    return server_.base_url();
#endif
}

void CommandUpdateServer::offer(catalog::Product product, const std::string& offered,
                                const std::vector<std::string>& pack_options,
                                std::optional<std::string> installed_version) {
    const fs::path installer = packages_.path() / (std::string(catalog::product_table(product).id) +
                                                   "-" + offered + ".exe");
    // installed_version lets the package report a different version from the one offered; without
    // it, both are the same.
    pack_installer(installer, product, installed_version.value_or(offered), pack_options);
    // A later offer for the same product replaces the earlier one.
    offers_[product] = {offered, installer};
}

void CommandUpdateServer::withdraw(catalog::Product product) {
    // This only drops the product from the list; the served files change at the next publish.
    offers_.erase(product);
}

void CommandUpdateServer::publish() {
    std::vector<std::string> args{PYTHON_PROGRAM, PUBLISH_SCRIPT,
                                  "--root",       server_.root().string(),
                                  "--secret-key", catalog_key_pair().secret_key_path().string()};
    // Each offer adds four arguments: --package, the product id, the version and the installer
    // path.
    for (const auto& [product, offer] : offers_) {
        args.insert(args.end(), {"--package", std::string(catalog::product_table(product).id),
                                 offer.version, offer.installer.string()});
    }
    run_program(std::move(args));
}

CommandCaller::CommandCaller(machine::Machine& machine, std::string update_server_url,
                             std::optional<catalog::Product> selection)
    : state_(std::make_unique<launcher::Launcher>(
          network::HttpClient::create(test_pki().ca_pem).value(), selection, machine,
          std::move(update_server_url))) {
    // The test's own key and CA, whatever the build configuration compiled in.
    state_->catalog_public_key = catalog_key_pair().public_key_line();
}

kelmor::test::Answer CommandCaller::call(std::string name, std::string args_json) {
    const auto responder = begin(std::move(name), std::move(args_json));
    // wait() can return empty, and that becomes a failed Answer with "<no answer>".
    const std::optional<kelmor::test::Answer> answer = responder->wait();
    return answer.value_or(kelmor::test::Answer{false, "<no answer>"});
}

std::shared_ptr<kelmor::test::RecordingResponder> CommandCaller::begin(std::string name,
                                                                       std::string args_json) {
    auto responder = std::make_shared<kelmor::test::RecordingResponder>();
    framework::CommandCall call =
        kelmor::test::make_call(std::move(name), std::move(args_json), responder);
    // A command that dispatch_command does not take is rejected here, so whoever waits on the
    // responder still gets an answer.
    if (!launcher::dispatch_command(call, *state_, *app_)) {
        responder->reject("<not taken>");
    }
    return responder;
}

kelmor::test::Answer resolved(std::string json) {
    return {true, std::move(json)};
}

kelmor::test::Answer rejected(std::string_view message) {
    // The message is encoded as a JSON string, quotes and escapes included, so Busy becomes "Busy"
    // with its quotes.
    return {false, nlohmann::json(std::string(message)).dump()};
}

std::string product_args(catalog::Product product) {
    return nlohmann::json{{"product", std::string(catalog::product_table(product).id)}}.dump();
}

std::vector<fs::path> download_folders_in(const fs::path& temp) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(temp)) {
        // Only entries whose names start with kelmor-package- are counted; anything else in the
        // folder is ignored.
        if (entry.path().filename().string().starts_with("kelmor-package-")) {
            folders.push_back(entry.path());
        }
    }
    return folders;
}

// Checks every 20 ms and returns false only when the condition is still false after the limit has
// passed. With a 100 ms limit that is about six checks.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace kelmor::testing
