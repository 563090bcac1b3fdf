#include "command_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/semver.hpp"
#include "framework/command.hpp"
#include "launcher/dispatch.hpp"
#include "network/http_client.hpp"

// Passed to posix_spawn so the spawned product sees this process's environment, including the
// variables set by StandInMachine.
extern char** environ;

namespace kelmor::testing {

namespace fs = std::filesystem;

namespace {

// Returns the non-empty lines of a file. A missing file gives an empty list, because the stream
// fails and the loop never runs.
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

}  // namespace

// The folders are created before the variables pointing at them are set. Each ScopedEnv lives in
// env_ until the machine is destroyed.
StandInMachine::StandInMachine() {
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

// First ends the processes this machine spawned and reaps them. It then scans /proc for any other
// process whose executable lies under this machine's folder.
StandInMachine::~StandInMachine() {
    for (pid_t pid : processes_) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Products the launcher started and uninstallers still at work in the background.
    const std::string own_folder = dir_.path().string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Skips /proc entries that are not process ids, such as self.
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        // Processes that exited or whose link cannot be read report an error and are skipped.
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe.string().starts_with(own_folder)) {
            ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
        }
    }
}

void StandInMachine::install(Product product, const std::string& version,
                             const std::vector<std::string>& pack_options) {
    const fs::path installer = dir_.path() / "earlier-setup.exe";
    // The earlier installation's uninstaller logs like the launcher's runs; its installer does not.
    std::vector<std::string> options = pack_options;
    pack_installer(installer, product, version, options);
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

// Each non-empty log line is parsed as one JSON object; a malformed line makes the parse throw.
std::vector<nlohmann::json> StandInMachine::runs() const {
    std::vector<nlohmann::json> runs;
    for (const std::string& line : lines_of(dir_.path() / "runs.log")) {
        runs.push_back(nlohmann::json::parse(line));
    }
    return runs;
}

// Returns every temp-directory entry with the kelmor-package- prefix.
std::vector<fs::path> StandInMachine::download_folders() const {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(temp_path_)) {
        if (entry.path().filename().string().starts_with("kelmor-package-")) {
            folders.push_back(entry.path());
        }
    }
    return folders;
}

pid_t StandInMachine::run_product_process(Product product) {
    const fs::path copy =
        dir_.path() / "user-copies" / std::string(product_table(product).executable);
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
    // The pid is recorded before the startup check, so the destructor still kills it if the check
    // below throws.
    processes_.push_back(pid);
    // The process counts as running once its image is the copy, not this test program.
    if (!eventually([&] { return started_products().contains(pid); })) {
        throw std::runtime_error("the product process did not come up");
    }
    return pid;
}

// Kills and reaps the process, then drops it from the list so the destructor does not touch it
// again.
void StandInMachine::stop_process(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::erase(processes_, pid);
}

// Reads each .txt report as key=value lines split at the first '='; for example, exe=/a=b gives
// key exe and value /a=b. Reports without a pid are skipped. When two reports share a pid, the one
// iterated last wins.
std::map<pid_t, std::map<std::string, std::string>> StandInMachine::started_products() const {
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

// Calls the packing program with the product id, version and output path, followed by any extra
// options.
void pack_installer(const fs::path& output, Product product, const std::string& version,
                    const std::vector<std::string>& pack_options) {
    std::vector<std::string> args{
        STANDIN_PACK_PROGRAM, "--product", std::string(product_table(product).id),
        "--version",          version,     "-o",
        output.string()};
    args.insert(args.end(), pack_options.begin(), pack_options.end());
    run_program(std::move(args));
}

// Builds the server on the compiled-in port with the dev certificate and key. A runtime_error on
// start leads to a retry every second, and the 90th failure is rethrown.
DevUpdateServer::DevUpdateServer() {
    const TestUpdateServer::Options options{.port = compiled_in_port().value(),
                                            .certificate = fs::path(DEV_DIR) / "server.pem",
                                            .key = fs::path(DEV_DIR) / "server.key"};
    for (int attempt = 1;; ++attempt) {
        try {
            server_.emplace(options);
            return;
        } catch (const std::runtime_error&) {
            if (attempt == 90) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
}

// The file is named after the product id and the offered version. Offering the same product again
// replaces its entry, and nothing changes on the server until publish().
void DevUpdateServer::offer(Product product, const std::string& offered,
                            const std::vector<std::string>& pack_options,
                            std::optional<std::string> installed_version) {
    const fs::path installer =
        packages_.path() / (std::string(product_table(product).id) + "-" + offered + ".exe");
    pack_installer(installer, product, installed_version.value_or(offered), pack_options);
    offers_[product] = {offered, installer};
}

void DevUpdateServer::withdraw(Product product) {
    offers_.erase(product);
}

// Passes one --package id version path group per current offer to the script, which writes into
// the server's root.
void DevUpdateServer::publish() {
    std::vector<std::string> args{PYTHON_PROGRAM, PUBLISH_SCRIPT,
                                  "--root",       server_->root().string(),
                                  "--secret-key", (fs::path(DEV_DIR) / "minisign.key").string()};
    for (const auto& [product, offer] : offers_) {
        args.insert(args.end(), {"--package", std::string(product_table(product).id), offer.version,
                                 offer.installer.string()});
    }
    run_program(std::move(args));
}

CommandCaller::CommandCaller(std::optional<Product> selection)
    : state_(std::make_unique<Launcher>(HttpClient::create().value(), selection)) {}

// If the responder gives no answer, the result is a rejection with the text <no answer>.
kelmor::test::Answer CommandCaller::call(std::string name, std::string args_json) {
    const auto responder = begin(std::move(name), std::move(args_json));
    const std::optional<kelmor::test::Answer> answer = responder->wait();
    return answer.value_or(kelmor::test::Answer{false, "<no answer>"});
}

// A command that dispatch_command does not take is rejected at once with <not taken>, so a wait()
// on the responder still ends.
std::shared_ptr<kelmor::test::RecordingResponder> CommandCaller::begin(std::string name,
                                                                       std::string args_json) {
    auto responder = std::make_shared<kelmor::test::RecordingResponder>();
    framework::CommandCall call =
        kelmor::test::make_call(std::move(name), std::move(args_json), responder);
    if (!dispatch_command(call, *state_, *app_)) {
        responder->reject("<not taken>");
    }
    return responder;
}

kelmor::test::Answer resolved(std::string json) {
    return {true, std::move(json)};
}

// The message is JSON-encoded, so x becomes "x" with its quotes, as the dispatcher's own
// rejections presumably are.
kelmor::test::Answer rejected(std::string_view message) {
    return {false, nlohmann::json(std::string(message)).dump()};
}

// Builds {"product":"<id>"} from the product table.
std::string product_args(Product product) {
    return nlohmann::json{{"product", std::string(product_table(product).id)}}.dump();
}

std::vector<fs::path> registry_hives(const fs::path& registry_root) {
    return {registry_root, registry_root / "HKEY_CURRENT_USER",
            registry_root / "HKEY_LOCAL_MACHINE"};
}

// Non-blocking, so fired() returns at once. Paths that are not directories are skipped, and the
// result of adding a watch is not checked.
FolderWatch::FolderWatch(const std::vector<fs::path>& folders, std::uint32_t mask)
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

FolderWatch::~FolderWatch() {
    ::close(fd_);
}

// read fails when nothing is queued, so any queued event gives true. The read drains up to 4096
// bytes of events, so a later call can return false.
bool FolderWatch::fired() {
    alignas(inotify_event) char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
}

// The condition is checked before the first sleep, so a true condition returns at once. The
// deadline is checked only after a failed check.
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
