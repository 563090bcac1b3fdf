#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/unique_fd.hpp"

// What both ends of the Unix-socket hand-over share: the peer check and the message layout.
namespace kelmor::framework::single_instance {

bool peer_is_this_user(int fd);

// The message: dwData as 8 bytes and cbData as 4 bytes, little-endian, then cbData bytes.
inline constexpr std::size_t HEADER_BYTES = 12;

struct Header {
    std::uint64_t tag = 0;
    std::uint32_t length = 0;
};

std::string frame(std::uint64_t tag, std::string_view text);

// The header at the start of `bytes`, or nothing while fewer than HEADER_BYTES are there.
std::optional<Header> read_header(std::string_view bytes);

}  // namespace kelmor::framework::single_instance
