#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What both ends of the Unix-socket hand-over share: an owned descriptor, the peer check and the
// message layout.
namespace kelmor::framework::single_instance {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

  private:
    int fd_ = -1;
};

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
