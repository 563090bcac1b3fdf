/*
 * Builds the fixtures of the network tests: certificates made once per process with openssl, an
 * HTTPS update server run as a Python child process, and an event sink that records what it is
 * sent. TestUpdateServer owns a temporary folder with the served root, the faults file and the
 * request and proxy logs. The child reads the faults and writes the logs there, so the object's
 * methods work on those files rather than talking to the process. start learns the chosen ports
 * from the child's first output line, read as JSON. RecordingEvents guards its list and its
 * failure flag with one mutex.
 */
#include "network_fixture.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kelmor/build_config.hpp"
#include "minisign_fixture.hpp"

namespace kelmor::testing {

namespace fs = std::filesystem;

std::optional<std::uint16_t> compiled_in_port() {
    const std::string_view url = build_config::update_server_url;
    const std::size_t colon = url.rfind(':');
    if (colon == std::string_view::npos || url.substr(colon + 1).empty() ||
        url.substr(colon + 1).find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoi(std::string(url.substr(colon + 1))));
}

const TestPki& test_pki() {
    // The folder is a function-local static, so it and the certificates in it last until the
    // process ends.
    static const TempDir dir;
    // The lambda runs once, on the first call; later calls return the same object.
    static const TestPki pki = [] {
        const fs::path d = dir.path();
        auto issue = [&](const std::string& ca, const std::string& name) {
            // The CA signs with RSA: Wine's crypt32, which checks the chain in the Windows tests
            // that use these servers, rejects an ECDSA signature whose r or s is shorter than the
            // curve's size (about one signature in 128).
            run_program({OPENSSL_PROGRAM, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                         "2", "-subj", "/CN=" + ca, "-keyout", (d / (ca + ".key")).string(), "-out",
                         (d / (ca + ".pem")).string(), "-addext",
                         "basicConstraints=critical,CA:TRUE", "-addext",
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
        // The fields are given in TestPki's declared order, and ca_pem is filled from the first CA
        // just after.
        TestPki result{d / "test-ca.pem",      d / "server.pem",       d / "server.key",
                       d / "other-server.pem", d / "other-server.key", {}};
        result.ca_pem = read_file(result.ca);
        return result;
    }();
    return pki;
}

TestUpdateServer::TestUpdateServer(Options options) {
    // If either one is missing, both are replaced, so a certificate given without a key is not
    // used.
    if (!options.certificate || !options.key) {
        const TestPki& pki = test_pki();
        options.certificate =
            options.untrusted_certificate ? pki.other_server_certificate : pki.server_certificate;
        options.key = options.untrusted_certificate ? pki.other_server_key : pki.server_key;
    }
    // The server is handed these paths, so they must exist before it starts; "{}" matches the
    // empty faults_.
    fs::create_directories(dir_.path() / "root");
    write_file(dir_.path() / "faults.json", "{}");
    // A free port may happen to be the compiled-in one, which belongs to the tests that hold it.
    const std::optional<std::uint16_t> reserved = compiled_in_port();
    // A given port is kept after the first start. A free port that equals the reserved one, on
    // either listener, makes the loop stop and start again.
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
    // Port 0 lets the proxy take a free port too; its number comes back in the first line.
    if (options.proxy) {
        args.insert(args.end(),
                    {"--proxy-port", "0", "--proxy-log", (dir_.path() / "proxy.log").string()});
    }
    program_ = std::make_unique<BackgroundProgram>(std::move(args));
    const std::string& line = program_->first_line();
    try {
        // Expects a line such as {"port": 45123, "proxy_port": null}; a parse error, a missing key
        // or a wrong type throws here.
        const auto ports = nlohmann::json::parse(line);
        port_ = ports.at("port").get<std::uint16_t>();
        proxy_port_ = 0;
        if (!ports.at("proxy_port").is_null())
            proxy_port_ = ports.at("proxy_port").get<std::uint16_t>();
    } catch (const nlohmann::json::exception&) {
        const std::string what = "the update server did not start: " + line;
        stop();
        throw std::runtime_error(what);
    }
}

// Only kills the process; the next start replaces program_.
void TestUpdateServer::stop() {
    program_->kill();
}

TestUpdateServer::~TestUpdateServer() = default;

void TestUpdateServer::put(std::string_view path, std::string_view bytes) const {
    // relative_path drops the leading "/", so "/catalog.json" lands in root/catalog.json.
    write_file(dir_.path() / "root" / fs::path(path).relative_path(), bytes);
}

void TestUpdateServer::fault(std::string_view path, nlohmann::json spec) {
    // faults_ keeps every path's faults, so each file written holds all of them.
    faults_[std::string(path)] = std::move(spec);
    // Replaced in one step, so the server never reads half a file.
    write_file(dir_.path() / "faults.json.new", faults_.dump());
    fs::rename(dir_.path() / "faults.json.new", dir_.path() / "faults.json");
}

void TestUpdateServer::release(std::string_view name) const {
    // The server waits for this file beside its faults file.
    write_file(dir_.path() / fs::path(name).filename(), "");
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

// The event is stored even while failing; only the return value reports the failed send.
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

}  // namespace kelmor::testing
