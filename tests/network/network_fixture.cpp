#include "network_fixture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kelmor/build_config.hpp"
#include "minisign_fixture.hpp"

extern char** environ;

namespace kelmor::testing {

namespace fs = std::filesystem;

namespace {

struct Spawned {
    pid_t pid;
    int output;  // read end of the child's standard output, or -1
};

Spawned spawn(std::vector<std::string> args, bool capture_output) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (capture_output && ::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture_output)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!capture_output)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture_output)
        ::close(pipe_fds[1]);
    if (rc != 0) {
        if (capture_output)
            ::close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + args.front());
    }
    return {pid, pipe_fds[0]};
}

std::size_t count_entries(const char* folder, std::string_view link_prefix) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (link_prefix.empty()) {
            ++count;
            continue;
        }
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with(link_prefix))
            ++count;
    }
    return count;
}

}  // namespace

std::optional<std::uint16_t> compiled_in_port() {
    const std::string_view url = build_config::update_server_url;
    const std::size_t colon = url.rfind(':');
    if (colon == std::string_view::npos || url.substr(colon + 1).empty() ||
        url.substr(colon + 1).find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoi(std::string(url.substr(colon + 1))));
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelmor-net-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void run_program(std::vector<std::string> args) {
    const Spawned child = spawn(std::move(args), false);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a fixture program failed");
}

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

const TestPki& test_pki() {
    static const TempDir dir;
    static const TestPki pki = [] {
        const fs::path d = dir.path();
        auto issue = [&](const std::string& ca, const std::string& name) {
            run_program({OPENSSL_PROGRAM,
                         "req",
                         "-x509",
                         "-newkey",
                         "ec",
                         "-pkeyopt",
                         "ec_paramgen_curve:prime256v1",
                         "-nodes",
                         "-days",
                         "2",
                         "-subj",
                         "/CN=" + ca,
                         "-keyout",
                         (d / (ca + ".key")).string(),
                         "-out",
                         (d / (ca + ".pem")).string(),
                         "-addext",
                         "basicConstraints=critical,CA:TRUE",
                         "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"});
            run_program({OPENSSL_PROGRAM, "req", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
                         "-keyout", (d / (name + ".key")).string(), "-out",
                         (d / (name + ".csr")).string()});
            write_file(d / "server.ext",
                       "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                       "extendedKeyUsage=serverAuth\n");
            run_program({OPENSSL_PROGRAM, "x509", "-req", "-in", (d / (name + ".csr")).string(),
                         "-CA", (d / (ca + ".pem")).string(), "-CAkey",
                         (d / (ca + ".key")).string(), "-CAcreateserial", "-days", "2", "-extfile",
                         (d / "server.ext").string(), "-out", (d / (name + ".pem")).string()});
        };
        issue("test-ca", "server");
        issue("other-ca", "other-server");
        TestPki result{d / "test-ca.pem",      d / "server.pem",       d / "server.key",
                       d / "other-server.pem", d / "other-server.key", {}};
        result.ca_pem = read_file(result.ca);
        return result;
    }();
    return pki;
}

TestUpdateServer::TestUpdateServer(Options options) {
    if (!options.certificate || !options.key) {
        const TestPki& pki = test_pki();
        options.certificate =
            options.untrusted_certificate ? pki.other_server_certificate : pki.server_certificate;
        options.key = options.untrusted_certificate ? pki.other_server_key : pki.server_key;
    }
    fs::create_directories(dir_.path() / "root");
    write_file(dir_.path() / "faults.json", "{}");
    // A free port may happen to be the compiled-in one, which belongs to the tests that hold it.
    const std::optional<std::uint16_t> reserved = compiled_in_port();
    for (;;) {
        start(options);
        if (options.port != 0 || !reserved || (port_ != *reserved && proxy_port_ != *reserved)) {
            return;
        }
        stop();
    }
}

void TestUpdateServer::start(const Options& options) {
    std::vector<std::string> args{
        PYTHON_PROGRAM,
        UPDATE_SERVER_SCRIPT,
        "--root",
        (dir_.path() / "root").string(),
        "--cert",
        options.certificate->string(),
        "--key",
        options.key->string(),
        "--port",
        std::to_string(options.port),
        "--faults",
        (dir_.path() / "faults.json").string(),
        "--request-log",
        (dir_.path() / "requests.log").string(),
        "--exit-with-parent",
    };
    if (options.proxy) {
        args.insert(args.end(),
                    {"--proxy-port", "0", "--proxy-log", (dir_.path() / "proxy.log").string()});
    }
    const Spawned child = spawn(std::move(args), true);
    pid_ = child.pid;
    std::string line;
    char c = 0;
    while (::read(child.output, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    ::close(child.output);
    try {
        const auto ports = nlohmann::json::parse(line);
        port_ = ports.at("port").get<std::uint16_t>();
        proxy_port_ = 0;
        if (!ports.at("proxy_port").is_null())
            proxy_port_ = ports.at("proxy_port").get<std::uint16_t>();
    } catch (const nlohmann::json::exception&) {
        stop();
        throw std::runtime_error("the update server did not start: " + line);
    }
}

void TestUpdateServer::stop() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

TestUpdateServer::~TestUpdateServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

void TestUpdateServer::put(std::string_view path, std::string_view bytes) const {
    write_file(dir_.path() / "root" / fs::path(path).relative_path(), bytes);
}

void TestUpdateServer::fault(std::string_view path, nlohmann::json spec) {
    faults_[std::string(path)] = std::move(spec);
    // Replaced in one step, so the server never reads half a file.
    write_file(dir_.path() / "faults.json.new", faults_.dump());
    fs::rename(dir_.path() / "faults.json.new", dir_.path() / "faults.json");
}

std::vector<nlohmann::json> TestUpdateServer::request_headers() const {
    std::vector<nlohmann::json> requests;
    std::istringstream lines(read_file(dir_.path() / "requests.log"));
    for (std::string line; std::getline(lines, line);)
        requests.push_back(nlohmann::json::parse(line));
    return requests;
}

std::vector<std::string> TestUpdateServer::request_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : request_headers())
        paths.push_back(request.at("path").get<std::string>());
    return paths;
}

std::size_t TestUpdateServer::tunnels() const {
    std::istringstream lines(read_file(dir_.path() / "proxy.log"));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        ++count;
    return count;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* previous = std::getenv(name))
        previous_ = previous;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        ::setenv(name_, previous_->c_str(), 1);
    else
        ::unsetenv(name_);
}

bool RecordingEvents::emit(std::string_view event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, std::move(payload_json));
    return !fail_;
}

std::vector<std::pair<std::string, std::string>> RecordingEvents::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void RecordingEvents::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void RecordingEvents::fail_sends(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
}

std::size_t open_descriptors() {
    return count_entries("/proc/self/fd", {});
}
std::size_t open_sockets() {
    return count_entries("/proc/self/fd", "socket:");
}
std::size_t thread_count() {
    return count_entries("/proc/self/task", {});
}

bool open_here(const fs::path& file) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == file)
            return true;
    }
    return false;
}

}  // namespace kelmor::testing
