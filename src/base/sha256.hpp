#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace kelmor::base {

// An incremental SHA-256 computation: OpenSSL on POSIX (which uses the processor's SHA
// instructions), Windows' CNG (BCrypt) on Windows.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view data);
    // The digest as 64 lower-case hexadecimal digits; ends the computation.
    std::string finish_hex();

  private:
    using Digest = std::array<unsigned char, 32>;
    Digest finish();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kelmor::base
