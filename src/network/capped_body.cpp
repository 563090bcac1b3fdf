/*
 * Reads a response body chunk by chunk, failing once the declared or received size would exceed
 * max_bytes.
 */
#include "network/capped_body.hpp"

#include <utility>

namespace kelmor::network {

asio::awaitable<std::expected<std::string, CappedBodyError>> read_capped_body(
    HttpResponse& response, std::uint64_t max_bytes, std::function<void(std::size_t)> on_piece) {
    if (auto declared = response.content_length(); declared && *declared > max_bytes)
        co_return std::unexpected(CappedBodyError{});
    std::string body;
    for (;;) {
        auto chunk = co_await response.next_chunk();
        if (!chunk)
            co_return std::unexpected(CappedBodyError{std::move(chunk.error())});
        if (!*chunk)
            co_return body;
        // body never exceeds max_bytes, so this subtraction cannot wrap. With a cap of 10 and a
        // 6-byte body, a 5-byte chunk fails because 5 > 4.
        if ((*chunk)->size() > max_bytes - body.size())
            co_return std::unexpected(CappedBodyError{});
        body += **chunk;
        if (on_piece)
            on_piece((*chunk)->size());
    }
}

}  // namespace kelmor::network
