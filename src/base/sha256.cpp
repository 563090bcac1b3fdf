/*
 * Turns the platform's 32-byte digest into 64 lower-case hex digits.
 */
#include "base/sha256.hpp"

namespace kelmor::base {

std::string Sha256::finish_hex() {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (unsigned char byte : finish()) {
        // High nibble first: byte 0xa5 becomes "a5".
        hex.push_back(DIGITS[byte >> 4]);
        hex.push_back(DIGITS[byte & 0x0f]);
    }
    return hex;
}

}  // namespace kelmor::base
