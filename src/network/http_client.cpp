/*
 * Gives tasks an asynchronous HTTP GET on top of the network thread. get builds a Transfer and
 * wraps it in an HttpResponse, whose State owns the task's wakeup channel. It posts the Transfer
 * to the loop and waits for the head. next_chunk takes the body chunks the network thread queued
 * and asks it to read on once enough are taken, and recycle hands spent chunks back. Each wait
 * first sets task_waiting under the transfer's mutex, so that notify_locked signals only a waiting
 * task.
 */
#include "network/http_client.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "network/curl_loop.hpp"
#include "network/pem_certificates.hpp"
#include "network/wakeup_detacher.hpp"

namespace kelmor::network {

using detail::CurlLoop;
using detail::Transfer;
using detail::Wakeup;

namespace {

// The channel holds one signal, so a notify sent between setting task_waiting and this receive is
// kept for it.
asio::awaitable<void> wait(Wakeup& wakeup) {
    co_await wakeup.async_receive(asio::use_awaitable);
}

}  // namespace

// The task's side of one request. Destroying it tells the network thread to drop the transfer.
struct HttpResponse::State {
    // The wakeup is published under the mutex before the transfer is added, so every notify from
    // the network thread can reach it.
    State(std::shared_ptr<CurlLoop> client_loop, std::shared_ptr<Transfer> request,
          const asio::any_io_executor& executor)
        : loop(std::move(client_loop)),
          transfer(std::move(request)),
          wakeup(std::make_unique<Wakeup>(executor, 1)),
          detacher(asio::use_service<detail::WakeupDetacher>(
              asio::query(executor, asio::execution::context))) {
        {
            std::lock_guard lock(transfer->mutex);
            transfer->wakeup = wakeup.get();
        }
        detacher.attach(*transfer);
    }

    // Once abandoned is set, on_body fails the transfer and notify_locked skips it. A remove is
    // posted only while unfinished, since a finished transfer has already left the loop's table.
    ~State() {
        detacher.detach(*transfer);
        bool running = false;
        {
            std::lock_guard lock(transfer->mutex);
            transfer->wakeup = nullptr;
            transfer->abandoned = true;
            running = !transfer->finished;
        }
        if (running)
            loop->remove(transfer);
    }

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::shared_ptr<CurlLoop> loop;
    std::shared_ptr<Transfer> transfer;
    std::unique_ptr<Wakeup> wakeup;
    detail::WakeupDetacher& detacher;
};

HttpResponse::HttpResponse(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

// Chunks still queued are handed out before an end or an error is reported. An empty optional
// means the body ended cleanly.
asio::awaitable<HttpResult<std::optional<HttpChunk>>> HttpResponse::next_chunk() {
    Transfer& t = *state_->transfer;
    for (;;) {
        std::optional<HttpChunk> chunk;
        bool ended = false;
        bool resume = false;
        std::optional<HttpError> error;
        {
            std::lock_guard lock(t.mutex);
            if (!t.chunks.empty()) {
                chunk = std::move(t.chunks.front());
                t.chunks.pop_front();
                t.queued_bytes -= chunk->size();
                // Only the first take that brings a paused queue down to RESUME_BYTES posts a
                // resume. For example, with 2 MiB queued in 256 KiB chunks, the fourth take leaves
                // 1 MiB and posts it.
                if (t.paused && !t.resume_requested && t.queued_bytes <= detail::RESUME_BYTES) {
                    t.resume_requested = true;
                    resume = true;
                }
            } else if (t.finished) {
                ended = true;
                error = t.error;
            } else {
                t.task_waiting = true;
            }
        }
        if (resume)
            state_->loop->resume(state_->transfer);
        if (chunk)
            co_return std::move(chunk);
        if (ended) {
            if (error)
                co_return std::unexpected(std::move(*error));
            co_return std::optional<HttpChunk>{};
        }
        // task_waiting was set under the lock, so the next chunk, wake_readers or finish signals
        // this wait.
        co_await wait(*state_->wakeup);
    }
}

// Chunks with less capacity than CHUNK_BYTES are not kept, and at most SPARE_CHUNKS are held for
// on_body to reuse.
void HttpResponse::recycle(HttpChunk&& spent) {
    Transfer& t = *state_->transfer;
    if (spent.capacity() < detail::CHUNK_BYTES)
        return;
    spent.clear();
    std::lock_guard lock(t.mutex);
    if (t.spare.size() < detail::SPARE_CHUNKS)
        t.spare.push_back(std::move(spent));
}

HttpClient::HttpClient(Passkey, std::shared_ptr<CurlLoop> loop) : loop_(std::move(loop)) {}

HttpClient::~HttpClient() = default;

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(
    std::string_view root_certificates, HttpTimeouts timeouts) {
    // Roots without a single PEM certificate are refused before the network thread starts.
    if (detail::count_pem_certificates(root_certificates) == 0)
        return std::unexpected(std::string("no usable root certificate"));
    auto loop = CurlLoop::start(std::string(root_certificates), system_proxy(), timeouts);
    if (!loop)
        return std::unexpected(std::move(loop.error()));
    return std::make_shared<HttpClient>(Passkey{}, std::move(*loop));
}

asio::awaitable<HttpResult<HttpResponse>> HttpClient::get(std::string url, HttpHeaders headers) {
    const auto executor = co_await asio::this_coro::executor;
    auto transfer = std::make_shared<Transfer>(std::move(url), std::move(headers));
    // If this coroutine is destroyed while it waits, the response's destructor abandons the
    // transfer and removes it from the loop.
    HttpResponse response(std::make_unique<HttpResponse::State>(loop_, transfer, executor));
    loop_->add(transfer);
    for (;;) {
        bool ready = false;
        std::optional<HttpError> error;
        {
            std::lock_guard lock(transfer->mutex);
            if (transfer->head_ready) {
                ready = true;
                response.status_ = transfer->status;
                response.content_length_ = transfer->content_length;
            } else if (transfer->finished) {
                // The transfer finished without a head, so get returns its error, or a generic one
                // if none was recorded.
                error =
                    transfer->error.value_or(HttpError{CURLE_WEIRD_SERVER_REPLY, "no response"});
            } else {
                transfer->task_waiting = true;
            }
        }
        if (ready)
            co_return std::move(response);
        if (error)
            co_return std::unexpected(std::move(*error));
        co_await wait(*response.state_->wakeup);
    }
}

}  // namespace kelmor::network
