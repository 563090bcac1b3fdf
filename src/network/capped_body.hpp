#pragma once
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "network/http_client.hpp"

namespace kelmor::network {

// Why read_capped_body gave up: the body is longer than the cap (no `transfer`), or the transfer
// failed.
struct CappedBodyError {
    std::optional<HttpError> transfer;
    bool too_large() const { return !transfer; }
};

// Reads the rest of `response`'s body into one text. Refused as soon as its declared length or the
// bytes that arrived say that it is longer than `max_bytes`, without reading on; the declared
// length alone is never trusted to be within the cap. `on_piece` learns the size of each piece
// once it is kept.
asio::awaitable<std::expected<std::string, CappedBodyError>> read_capped_body(
    HttpResponse& response, std::uint64_t max_bytes,
    std::function<void(std::size_t)> on_piece = {});

}  // namespace kelmor::network
