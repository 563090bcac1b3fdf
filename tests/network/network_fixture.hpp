#pragma once
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixture_host.hpp"
#include "framework/app_handle.hpp"
#include "framework/event_sink.hpp"
#include "framework/runtime.hpp"
#include "minisign_fixture.hpp"
#include "network/http_client.hpp"

namespace kelmor::testing {

// Time limits for tests of a stalled server: short, so that they wait a second or so instead of the
// real 20 s; the server's stalls in these tests are scaled to them.
inline constexpr network::HttpTimeouts STALL_TEST_TIMEOUTS{.connect = std::chrono::seconds(8),
                                                           .read = std::chrono::seconds(1)};

// Certificates made by `openssl` once per test process: a CA with a server certificate for
// 127.0.0.1, and a second CA (trusted by nobody) with its own server certificate.
struct TestPki {
    std::filesystem::path ca;
    std::filesystem::path server_certificate;
    std::filesystem::path server_key;
    std::filesystem::path other_server_certificate;
    std::filesystem::path other_server_key;
    std::string ca_pem;  // what the client under test trusts
};
const TestPki& test_pki();

// The update server of tests/update_server/server.py, started on a free port of 127.0.0.1 and
// stopped with the object.
// The port of the compiled-in update server address when it names one ("https://127.0.0.1:<port>").
std::optional<std::uint16_t> compiled_in_port();

class TestUpdateServer {
  public:
    struct Options {
        bool untrusted_certificate = false;  // a certificate from the CA nobody trusts
        bool proxy = false;                  // also run the CONNECT proxy
        std::uint16_t port = 0;              // 0: a free port
        // A certificate and key of the caller's instead of the test CA's (e.g. the dev build's).
        std::optional<std::filesystem::path> certificate;
        std::optional<std::filesystem::path> key;
    };
    explicit TestUpdateServer(Options options);
    TestUpdateServer() : TestUpdateServer(Options{}) {}
    ~TestUpdateServer();
    TestUpdateServer(const TestUpdateServer&) = delete;
    TestUpdateServer& operator=(const TestUpdateServer&) = delete;

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(proxy_port_); }
    std::uint16_t port() const { return port_; }
    // The folder whose files the server serves.
    std::filesystem::path root() const { return dir_.path() / "root"; }

    // Serves `bytes` at the request path `path`.
    void put(std::string_view path, std::string_view bytes) const;
    // Sets the faults of one request path (see server.py); an empty object clears them.
    void fault(std::string_view path, nlohmann::json spec);
    // Lets every body held with the fault {"hold_end": name} send its last piece.
    void release(std::string_view name) const;
    // Request paths in the order the server received them.
    std::vector<std::string> request_paths() const;
    // Request headers of every request, in order.
    std::vector<nlohmann::json> request_headers() const;
    // How many tunnels the proxy opened.
    std::size_t tunnels() const;

  private:
    void start(const Options& options);
    void stop();

    TempDir dir_;
    nlohmann::json faults_ = nlohmann::json::object();
    std::unique_ptr<BackgroundProgram> program_;
    std::uint16_t port_ = 0;
    std::uint16_t proxy_port_ = 0;
};

// Records every event; can be told to report that sending failed.
class RecordingEvents : public framework::EventSink {
  public:
    bool emit(std::string_view event, std::string payload_json) override;
    std::vector<std::pair<std::string, std::string>> events() const;
    void fail_sends(bool fail);
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
    bool fail_ = false;
};

// The application handle as a command sees it: a runtime and the events.
class TestApp : public framework::AppHandle {
  public:
    framework::EventSink& events() override { return events_; }
    framework::Runtime& runtime() override { return runtime_; }
    framework::WindowHandle* get_window(std::string_view) override { return nullptr; }

    RecordingEvents& recorded() { return events_; }

  private:
    RecordingEvents events_;
    framework::Runtime runtime_;
};

// Runs a task on the runtime's workers and waits for its result.
template <typename T>
T run_task(framework::Runtime& runtime, asio::awaitable<T> task) {
    return asio::co_spawn(runtime.workers(), std::move(task), asio::use_future).get();
}

// Open file descriptors of this process: all of them, and those that are sockets.
std::size_t open_descriptors();
std::size_t open_sockets();
std::size_t thread_count();
// Whether this process has the file open.
bool open_here(const std::filesystem::path& file);

}  // namespace kelmor::testing
