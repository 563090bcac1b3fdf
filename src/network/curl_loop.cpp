#include "network/curl_loop.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/ascii.hpp"
#include "network/connection_socket.hpp"

namespace kelmor::network::detail {

namespace {

using Clock = std::chrono::steady_clock;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

void reset_head(Transfer& t) {
    t.head_status = 0;
    t.head_length.reset();
    t.head_length_invalid = false;
    t.head_has_transfer_encoding = false;
}

// Status line "HTTP/1.1 200 OK": the three digits after the first space.
long parse_status(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return 0;
    const std::string_view rest = line.substr(space + 1);
    long code = 0;
    const auto [end, ec] =
        std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(3, rest.size()), code);
    return (ec == std::errc{} && end == rest.data() + 3) ? code : 0;
}

void record_header(Transfer& t, std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (base::ascii_iequal(name, "content-length")) {
        std::uint64_t length = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (value.empty() || ec != std::errc{} || end != value.data() + value.size() ||
            (t.head_length && *t.head_length != length))
            t.head_length_invalid = true;
        else
            t.head_length = length;
    } else if (base::ascii_iequal(name, "transfer-encoding")) {
        t.head_has_transfer_encoding = true;
    }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t.deadline = Clock::now() + t.read_timeout;
    if (t.head_complete)
        return length;  // trailers of a chunked body
    const std::string_view line = trim(std::string_view(data, length));
    if (line.starts_with("HTTP/")) {
        reset_head(t);
        t.head_status = parse_status(line);
    } else if (line.empty()) {
        if (t.head_status >= 100 && t.head_status < 200) {
            reset_head(t);  // an interim response; the real head follows
            return length;
        }
        t.head_complete = true;
        std::lock_guard lock(t.mutex);
        t.head_ready = true;
        t.status = t.head_status;
        // A body sent with a transfer coding has no declared length of its own.
        if (!t.head_has_transfer_encoding && !t.head_length_invalid)
            t.content_length = t.head_length;
        t.notify_locked();
    } else {
        record_header(t, line);
    }
    return length;
}

// Whether bytes beyond those the transfer has taken already wait on its connection: in the TLS
// layer's current record, or on the socket, which is known by its local port.
bool has_excess_input(const Transfer& t) {
    CURL* easy = t.easy.get();
    if (tls_has_input(easy))
        return true;
    long local_port = 0;
    if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &local_port) != CURLE_OK || local_port <= 0)
        return false;
    return std::ranges::any_of(*t.connection_sockets, [&](curl_socket_t socket) {
        return local_port_of(socket) == local_port && socket_has_input(socket);
    });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::lock_guard lock(t.mutex);
    if (t.abandoned)
        return CURL_WRITEFUNC_ERROR;
    if (t.queued_bytes >= READ_AHEAD_BYTES) {
        // libcurl keeps this piece and hands it over again after the resume.
        t.paused = true;
        t.deadline.reset();
        return CURL_WRITEFUNC_PAUSE;
    }
    // Pieces that arrive while the task is busy join into one chunk, so that a busy task gets
    // fewer, larger chunks. The task is woken once per round of the network loop, not per piece.
    if (t.chunks.empty() || t.chunks.back().size() + length > CHUNK_BYTES) {
        network::HttpChunk chunk;
        if (!t.spare.empty()) {
            chunk = std::move(t.spare.back());
            t.spare.pop_back();
        } else {
            chunk.reserve(std::max(CHUNK_BYTES, length));
        }
        t.chunks.push_back(std::move(chunk));
    }
    t.chunks.back().append(data, length);
    t.queued_bytes += length;
    t.body_received += length;
    t.deadline = Clock::now() + t.read_timeout;
    // libcurl reads no further than the declared length and would give the connection to the next
    // request with the surplus still on it, which that request would then take for its answer.
    if (t.content_length && t.body_received == *t.content_length && has_excess_input(t))
        curl_easy_setopt(t.easy.get(), CURLOPT_FORBID_REUSE, 1L);
    return length;
}

// Called once the connection stands, just before the request goes out: from now on the server has
// the read time-out for every piece of its answer.
int on_connected(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    t.deadline = Clock::now() + t.read_timeout;
    return CURL_PREREQFUNC_OK;
}

void fail_locked(Transfer& t, int code, std::string description) {
    t.finished = true;
    t.error = network::HttpError{code, std::move(description)};
    t.notify_locked();
}

}  // namespace

namespace {

bool schannel_tls() {
    static const bool schannel =
        std::string_view(curl_version_info(CURLVERSION_NOW)->ssl_version).starts_with("Schannel");
    return schannel;
}

}  // namespace

long tls_versions() {
    // Schannel (Windows) refuses a maximum of 1.3 where Windows has no TLS 1.3 (before Windows 11
    // and Server 2022) instead of settling for 1.2; its default maximum is 1.3 where Windows has
    // it and 1.2 elsewhere.
    return static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
           (schannel_tls() ? static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT)
                           : static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
}

std::expected<std::shared_ptr<CurlLoop>, std::string> CurlLoop::start(
    std::string root_certificates, std::unique_ptr<network::ProxySource> proxies,
    network::HttpTimeouts timeouts) {
    static std::once_flag once;
    static CURLcode global = CURLE_OK;
    std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global != CURLE_OK)
        return std::unexpected(std::string("libcurl: ") + curl_easy_strerror(global));

    auto loop =
        std::make_shared<CurlLoop>(std::move(root_certificates), std::move(proxies), timeouts);
    if (loop->multi_ == nullptr || loop->share_ == nullptr)
        return std::unexpected(std::string("libcurl: cannot create the connection pool"));
    try {
        loop->thread_ = std::thread([raw = loop.get()] { raw->run(); });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("network thread: ") + error.what());
    }
    return loop;
}

CurlLoop::CurlLoop(std::string root_certificates, std::unique_ptr<network::ProxySource> proxies,
                   network::HttpTimeouts timeouts)
    : roots_(std::move(root_certificates)),
      proxies_(std::move(proxies)),
      timeouts_(timeouts),
      multi_(curl_multi_init()),
      share_(curl_share_init()) {
    // Used from the network thread only, so the share needs no lock callbacks.
    if (share_ != nullptr) {
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

CurlLoop::~CurlLoop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(commands_mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
    }
    while (!active_.empty())
        drop(active_.begin()->first);
    if (share_ != nullptr)
        curl_share_cleanup(share_);
    if (multi_ != nullptr)
        curl_multi_cleanup(multi_);
}

void CurlLoop::add(std::shared_ptr<Transfer> transfer) {
    post(Op::add, std::move(transfer));
}
void CurlLoop::remove(std::shared_ptr<Transfer> transfer) {
    post(Op::remove, std::move(transfer));
}
void CurlLoop::resume(std::shared_ptr<Transfer> transfer) {
    post(Op::resume, std::move(transfer));
}

void CurlLoop::post(Op op, std::shared_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(commands_mutex_);
        commands_.push_back(Command{op, std::move(transfer)});
    }
    curl_multi_wakeup(multi_);
}

void CurlLoop::run() {
    std::vector<Command> commands;
    for (;;) {
        {
            std::lock_guard lock(commands_mutex_);
            if (stopping_)
                return;
            commands.swap(commands_);
        }
        for (Command& command : commands) {
            Transfer& t = *command.transfer;
            switch (command.op) {
                case Op::add:
                    start_transfer(command.transfer);
                    break;
                case Op::remove:
                    if (t.easy)
                        drop(t.easy.get());
                    break;
                case Op::resume:
                    if (t.easy) {
                        {
                            std::lock_guard lock(t.mutex);
                            t.paused = false;
                            t.resume_requested = false;
                        }
                        t.deadline = Clock::now() + t.read_timeout;
                        if (const CURLcode code = curl_easy_pause(t.easy.get(), CURLPAUSE_CONT);
                            code != CURLE_OK)
                            finish(t.easy.get(), code, {});
                    }
                    break;
            }
        }
        commands.clear();

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE)
                finish(message->easy_handle, message->data.result, {});
        }
        expire_idle_transfers();
        wake_readers();
        curl_multi_poll(multi_, nullptr, 0, poll_timeout_ms(), nullptr);
    }
}

void CurlLoop::start_transfer(const std::shared_ptr<Transfer>& transfer) {
    Transfer& t = *transfer;
    {
        std::lock_guard lock(t.mutex);
        if (t.abandoned)
            return;
    }
    t.easy.reset(curl_easy_init());
    t.headers.reset();
    t.read_timeout = timeouts_.read;
    bool headers_ok = true;
    auto append_header = [&](const std::string& line) {
        curl_slist* list = curl_slist_append(t.headers.get(), line.c_str());
        if (list == nullptr) {
            headers_ok = false;
            return;
        }
        (void)t.headers.release();  // the list's head, now owned again through `list`
        t.headers.reset(list);
    };
    bool accept_added = false;
    for (const auto& [name, value] : t.added_headers) {
        accept_added = accept_added || curl_strequal(name.c_str(), "Accept");
        // "Name;" is how libcurl sends a header whose value is empty.
        append_header(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!accept_added)
        append_header("Accept: */*");
    CURL* easy = t.easy.get();
    if (easy == nullptr || !t.headers || !headers_ok) {
        t.easy.reset();
        std::lock_guard lock(t.mutex);
        fail_locked(t, CURLE_FAILED_INIT, "libcurl: cannot create a transfer");
        return;
    }

    curl_blob roots{const_cast<char*>(roots_.data()), roots_.size(), CURL_BLOB_NOCOPY};
    const network::ProxyRoute route = proxies_->route_for(t.url);
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(easy, option, value);
    };
    // A TLS layer without CA folders (Schannel) has none to clear.
    auto clear_ca_folder = [&](CURLoption option) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(easy, option, static_cast<const char*>(nullptr));
        if (code == CURLE_NOT_BUILT_IN)
            code = CURLE_OK;
    };
    set(CURLOPT_URL, t.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTPHEADER, t.headers.get());
    // Only the roots handed to the client count, never the system's store.
    set(CURLOPT_SSLVERSION, tls_versions());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    clear_ca_folder(CURLOPT_CAPATH);
    set(CURLOPT_CAINFO_BLOB, &roots);
    set(CURLOPT_PROXY_SSLVERSION, tls_versions());
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    clear_ca_folder(CURLOPT_PROXY_CAPATH);
    set(CURLOPT_PROXY_CAINFO_BLOB, &roots);
    // Schannel (Windows) would otherwise refuse a certificate whose revocation status it cannot
    // find out, as for a private CA without revocation information. Schannel's option only:
    // libcurl 7.88 with OpenSSL fails every request with it.
    if (schannel_tls()) {
        set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
        set(CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    }
    // Always set, so that libcurl does not read the environment on its own.
    set(CURLOPT_PROXY, route.proxy.c_str());
    set(CURLOPT_NOPROXY, route.no_proxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    set(CURLOPT_TIMEOUT, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SHARE, share_);
    set(CURLOPT_ERRORBUFFER, t.error_text);
    set(CURLOPT_PRIVATE, static_cast<void*>(&t));
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    set(CURLOPT_PREREQFUNCTION, &on_connected);
    set(CURLOPT_PREREQDATA, static_cast<void*>(&t));
    set(CURLOPT_OPENSOCKETFUNCTION, &CurlLoop::open_socket);
    set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(this));
    set(CURLOPT_CLOSESOCKETFUNCTION, &CurlLoop::close_socket);
    set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(this));
    t.connection_sockets = &sockets_;
    if (code == CURLE_OK && curl_multi_add_handle(multi_, easy) != CURLM_OK)
        code = CURLE_FAILED_INIT;
    if (code != CURLE_OK) {
        t.easy.reset();
        std::lock_guard lock(t.mutex);
        fail_locked(t, code, curl_easy_strerror(code));
        return;
    }
    active_.emplace(easy, transfer);
}

void CurlLoop::finish(CURL* easy, CURLcode code, std::string description) {
    const auto found = active_.find(easy);
    if (found == active_.end())
        return;
    Transfer& t = *found->second;
    {
        std::lock_guard lock(t.mutex);
        t.finished = true;
        if (code != CURLE_OK) {
            if (description.empty())
                description = t.error_text[0] != '\0' ? t.error_text : curl_easy_strerror(code);
            t.error = network::HttpError{code, std::move(description)};
        } else if (!t.head_ready) {
            t.error =
                network::HttpError{CURLE_WEIRD_SERVER_REPLY, "the response had no complete head"};
        }
        t.notify_locked();
    }
    drop(easy);
}

void CurlLoop::drop(CURL* easy) {
    const auto found = active_.find(easy);
    if (found == active_.end())
        return;
    const std::shared_ptr<Transfer> transfer = std::move(found->second);
    active_.erase(found);
    curl_multi_remove_handle(multi_, easy);
    transfer->easy.reset();
    transfer->headers.reset();
}

// Sockets are opened and closed as libcurl itself would; the loop keeps a list of them, in which a
// transfer finds its connection's socket by the local port.
curl_socket_t CurlLoop::open_socket(void* loop, curlsocktype, curl_sockaddr* address) {
    const curl_socket_t socket = open_connection_socket(*address);
    if (socket != CURL_SOCKET_BAD)
        static_cast<CurlLoop*>(loop)->sockets_.push_back(socket);
    return socket;
}

int CurlLoop::close_socket(void* loop, curl_socket_t socket) {
    std::erase(static_cast<CurlLoop*>(loop)->sockets_, socket);
    return close_connection_socket(socket);
}

void CurlLoop::wake_readers() {
    for (const auto& [easy, transfer] : active_) {
        std::lock_guard lock(transfer->mutex);
        if (!transfer->chunks.empty())
            transfer->notify_locked();
    }
}

void CurlLoop::expire_idle_transfers() {
    const auto now = Clock::now();
    std::vector<CURL*> expired;
    for (const auto& [easy, transfer] : active_) {
        if (transfer->deadline && *transfer->deadline <= now)
            expired.push_back(easy);
    }
    for (CURL* easy : expired)
        finish(easy, CURLE_OPERATION_TIMEDOUT, "no data from the server within the read time-out");
}

int CurlLoop::poll_timeout_ms() const {
    // libcurl shortens the wait further for its own timers.
    auto wait = std::chrono::milliseconds(5000);
    const auto now = Clock::now();
    for (const auto& [easy, transfer] : active_) {
        if (transfer->deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*transfer->deadline - now);
            wait = std::clamp(left, std::chrono::milliseconds(0), wait);
        }
    }
    return static_cast<int>(wait.count());
}

}  // namespace kelmor::network::detail
