/*
 * Converts text between UTF-8, UTF-16 code units and little-endian UTF-16 bytes. UTF-8 is decoded
 * one code point at a time and re-encoded with append_utf16. Each ill-formed sequence becomes
 * U+FFFD and decoding resumes one byte later, so a conversion never fails. The way back to UTF-8
 * is handed to framework::utf16_to_utf8_lossy.
 */
#include "windows/utf16.hpp"

#include <cstdint>

#include "framework/text.hpp"

namespace kelmor::windows {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Above U+FFFF, a surrogate pair is written. For example, U+1F600 minus 0x10000 is 0xF600, giving
// 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// The code point of the well-formed UTF-8 sequence at `text[i]` and its length; a malformed start
// gives U+FFFD with length 1 so that decoding resumes at the next byte.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text, std::size_t i) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    // Leads C0–DF start two bytes, E0–EF three and F0–F4 four; continuation bytes 80–BF and F5–FF
    // start none.
    std::size_t length = lead >= 0xF5   ? 0
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
    if (length == 0 || i + length > text.size()) {
        return {replacement, 1};
    }
    // 0x7F >> length keeps the lead's payload bits: 5 for two bytes, 4 for three, 3 for four.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto trail = static_cast<std::uint8_t>(text[i + k]);
        if ((trail & 0xC0) != 0x80) {
            return {replacement, 1};
        }
        cp = (cp << 6) | (trail & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are refused; for example, C0 AF decodes
    // to 0x2F, below 0x80, and gives U+FFFD.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return {replacement, 1};
    }
    return {cp, length};
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view text) {
    return framework::utf16_to_utf8_lossy(text);
}

std::u16string utf16_from_le_bytes(std::span<const unsigned char> bytes) {
    // Two bytes make each unit, low byte first (0x41 0x00 gives u'A'); an odd last byte is
    // dropped.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return units;
}

std::vector<unsigned char> le_bytes_from_utf16(std::u16string_view text) {
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    // One unit per byte is enough, since only four-byte sequences give two units.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, length] = next_code_point(text, i);
        append_utf16(out, cp);
        i += length;
    }
    return out;
}

}  // namespace kelmor::windows
