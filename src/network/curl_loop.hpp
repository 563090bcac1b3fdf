#pragma once
// Internals of the HTTP client: one libcurl multi handle driven by a network thread that the client
// owns. Every libcurl call happens on that thread; tasks talk to it through commands and read what
// it received from the shared part of a Transfer.
#include <curl/curl.h>
#include <asio/experimental/concurrent_channel.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network/http_client.hpp"
#include "network/http_proxy.hpp"

namespace kelmor::network::detail {

// Wakes the task that waits on a transfer. Owned by the task's side and bound to its executor, so
// a task dropped while it waits is destroyed with its execution context.
using Wakeup = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// The network thread stops reading a response while this much of its body waits for the task, and
// reads on once the task has taken it down to kResumeBytes.
inline constexpr std::size_t READ_AHEAD_BYTES = 2048 * 1024;
inline constexpr std::size_t RESUME_BYTES = 1024 * 1024;
// The largest chunk that pieces received in a row are joined into, and how many spent chunks are
// kept for reuse.
inline constexpr std::size_t CHUNK_BYTES = 256 * 1024;
inline constexpr std::size_t SPARE_CHUNKS = 4;

struct CurlEasyDelete {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlSlistDelete {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
    explicit Transfer(std::string request_url, network::HttpHeaders request_headers = {})
        : url(std::move(request_url)), added_headers(std::move(request_headers)) {}

    const std::string url;
    const network::HttpHeaders added_headers;

    // Network thread only.
    std::unique_ptr<CURL, CurlEasyDelete> easy;
    std::unique_ptr<curl_slist, CurlSlistDelete> headers;
    char error_text[CURL_ERROR_SIZE] = {};
    // The client's read time-out, set when the transfer starts.
    std::chrono::milliseconds read_timeout = network::HTTP_READ_TIMEOUT;
    // When the read time-out fires; unset while connecting (the connect time-out covers that) and
    // while the task has not taken what was read.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The head being parsed; reset for every status line so that interim 1xx heads are skipped.
    long head_status = 0;
    std::optional<std::uint64_t> head_length;
    bool head_length_invalid = false;
    bool head_has_transfer_encoding = false;
    bool head_complete = false;
    std::uint64_t body_received = 0;  // body bytes taken from libcurl
    // The sockets of the client's connections (CurlLoop::sockets_).
    const std::vector<curl_socket_t>* connection_sockets = nullptr;

    // Shared with the task; guarded by `mutex`.
    std::mutex mutex;
    bool head_ready = false;
    long status = 0;
    std::optional<std::uint64_t> content_length;
    std::deque<network::HttpChunk> chunks;
    std::vector<network::HttpChunk> spare;  // emptied chunks handed back by the task
    std::size_t queued_bytes = 0;
    bool paused = false;            // the network thread stopped reading for the task
    bool resume_requested = false;  // the task asked it to read on
    bool finished = false;
    std::optional<network::HttpError> error;
    bool abandoned = false;  // the task dropped the response
    bool task_waiting = false;
    Wakeup* wakeup = nullptr;  // set while the task's side exists

    // Wakes the waiting task, if any. Call with `mutex` held.
    void notify_locked() {
        if (task_waiting && wakeup != nullptr) {
            task_waiting = false;
            wakeup->try_send(asio::error_code{}, true);
        }
    }
};

// TLS 1.2 at least, 1.3 at most, as CURLOPT_SSLVERSION takes it for the TLS layer in use.
long tls_versions();

class CurlLoop {
  public:
    static std::expected<std::shared_ptr<CurlLoop>, std::string> start(
        std::string root_certificates, std::unique_ptr<network::ProxySource> proxies,
        network::HttpTimeouts timeouts);
    CurlLoop(std::string root_certificates, std::unique_ptr<network::ProxySource> proxies,
             network::HttpTimeouts timeouts);
    ~CurlLoop();
    CurlLoop(const CurlLoop&) = delete;
    CurlLoop& operator=(const CurlLoop&) = delete;

    void add(std::shared_ptr<Transfer> transfer);
    void remove(std::shared_ptr<Transfer> transfer);
    void resume(std::shared_ptr<Transfer> transfer);

  private:
    enum class Op { add, remove, resume };
    struct Command {
        Op op;
        std::shared_ptr<Transfer> transfer;
    };

    void post(Op op, std::shared_ptr<Transfer> transfer);
    void run();
    void start_transfer(const std::shared_ptr<Transfer>& transfer);
    void finish(CURL* easy, CURLcode code, std::string description);
    void expire_idle_transfers();
    void wake_readers();
    int poll_timeout_ms() const;
    void drop(CURL* easy);
    static curl_socket_t open_socket(void* loop, curlsocktype purpose, curl_sockaddr* address);
    static int close_socket(void* loop, curl_socket_t socket);

    const std::string roots_;
    const std::unique_ptr<network::ProxySource> proxies_;
    const network::HttpTimeouts timeouts_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;

    std::mutex commands_mutex_;
    std::vector<Command> commands_;
    bool stopping_ = false;

    // Network thread only: the transfers in the multi handle, and the sockets that libcurl has
    // open, those of pooled connections included.
    std::map<CURL*, std::shared_ptr<Transfer>> active_;
    std::vector<curl_socket_t> sockets_;

    std::thread thread_;
};

}  // namespace kelmor::network::detail
