#include "base/base64.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace kelmor::base {
namespace {

constexpr std::uint8_t INVALID = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(INVALID);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto DECODE_TABLE = make_decode_table();

}  // namespace

std::optional<std::string> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    std::size_t bits = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        std::uint8_t v = DECODE_TABLE[static_cast<unsigned char>(text[i])];
        if (v == INVALID) {
            return std::nullopt;  // also any "=" before the final padding
        }
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Canonical form: the unused low bits of the last symbol are zero. With a multiple of four
    // characters and at most two "=", the leftover is 0, 2 or 4 bits.
    if ((acc & ((1u << bits) - 1u)) != 0) {
        return std::nullopt;
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

}  // namespace kelmor::base
