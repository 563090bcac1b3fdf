/*
 * Provides what both ends of the Unix-socket hand-over share: a check that the peer runs as this
 * user, and the fixed little-endian framing of a tagged text.
 */
#include "framework/single_instance_socket_posix.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace kelmor::framework::single_instance {

bool peer_is_this_user(int fd) {
    struct ucred peer {};
    socklen_t length = sizeof peer;
    // A failed SO_PEERCRED query counts the same as a different user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == ::geteuid();
}

std::string frame(std::uint64_t tag, std::string_view text) {
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>((tag >> (8 * i)) & 0xFF);
    // For tag 1 and a 5-byte text the header is byte 1, seven zero bytes, then 5, 0, 0, 0: twelve
    // bytes in all.
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes + std::string(text);
}

std::optional<Header> read_header(std::string_view bytes) {
    if (bytes.size() < HEADER_BYTES)
        return std::nullopt;
    Header header;
    for (int i = 0; i < 8; ++i)
        header.tag |= std::uint64_t(std::uint8_t(bytes[i])) << (8 * i);
    for (int i = 0; i < 4; ++i)
        header.length |= std::uint32_t(std::uint8_t(bytes[8 + i])) << (8 * i);
    return header;
}

}  // namespace kelmor::framework::single_instance
