#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmor/build_config.hpp"

namespace kelmor::network {

// Time to establish a connection: name resolution, TCP, a proxy tunnel and the TLS handshake.
inline constexpr std::chrono::seconds HTTP_CONNECT_TIMEOUT{8};
// Longest wait for the next data from the server (the response head or the next body piece); it
// starts again with every piece received. There is no overall time limit.
inline constexpr std::chrono::seconds HTTP_READ_TIMEOUT{20};

// The time limits of one client; tests of a stalled server give short ones.
struct HttpTimeouts {
    std::chrono::milliseconds connect = HTTP_CONNECT_TIMEOUT;
    std::chrono::milliseconds read = HTTP_READ_TIMEOUT;
};

// Why a request or a body read failed. Never shown to the user: callers turn it into their own
// message.
struct HttpError {
    int curl_code = 0;  // a CURLcode; CURLE_OPERATION_TIMEDOUT also for the read time-out
    std::string description;
};

template <typename T>
using HttpResult = std::expected<T, HttpError>;

// Request headers added to a GET: name and value.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One piece of a response body: what arrived since the reader took the previous piece, joined up
// to 256 KiB. How a body is cut into pieces depends on timing, never on its content.
using HttpChunk = std::string;

namespace detail {
class CurlLoop;
struct Transfer;
}  // namespace detail

// A response whose head has arrived. The body is pulled piece by piece; the network reads ahead by
// a bounded amount only, so a slow reader keeps memory bounded. Dropping the response (also when
// the task that owns it is dropped) ends the request and releases its connection.
class HttpResponse {
  public:
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    long status() const { return status_; }
    // The declared body length (Content-Length), absent when the server declared none.
    std::optional<std::uint64_t> content_length() const { return content_length_; }

    // The next body piece; std::nullopt at the end of the body. Fails when the transfer broke off,
    // its framing was broken or no data came for the client's read time-out.
    asio::awaitable<HttpResult<std::optional<HttpChunk>>> next_chunk();

    // Hands a chunk that the caller is done with back, so that its memory holds a later chunk
    // instead of fresh memory being taken for every one.
    void recycle(HttpChunk&& spent);

  private:
    friend class HttpClient;
    struct State;
    explicit HttpResponse(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
    long status_ = 0;
    std::optional<std::uint64_t> content_length_;
};

// The one HTTPS client of the launcher's own requests: HTTP/1.1 only, TLS 1.2 and 1.3 with server
// certificates checked against the given roots only, redirects never followed, `Accept: */*`, no
// user agent, no compressed encodings, proxies from the environment. All requests share one
// connection pool, served by one network thread that the client owns; any number of tasks may use
// the client at the same time.
class HttpClient {
  public:
    // `root_certificates` is a PEM bundle; the compiled-in roots unless a test brings its own CA.
    // Fails with an English description when the client cannot be built.
    static std::expected<std::shared_ptr<HttpClient>, std::string> create(
        std::string_view root_certificates = build_config::root_certificates(),
        HttpTimeouts timeouts = {});

  private:
    struct Passkey {
        explicit Passkey() = default;
    };

  public:
    HttpClient(Passkey, std::shared_ptr<detail::CurlLoop> loop);

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    // Sends a GET for `url` and waits for the response head, whatever its status. Fails when the
    // URL is not usable or no complete response head arrived. `headers` are sent as well (names and
    // values already valid HTTP); an "Accept" among them replaces `Accept: */*`.
    asio::awaitable<HttpResult<HttpResponse>> get(std::string url, HttpHeaders headers = {});

  private:
    std::shared_ptr<detail::CurlLoop> loop_;
};

}  // namespace kelmor::network
