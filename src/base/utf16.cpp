/*
 * Converts between UTF-16 code units, their little-endian bytes and UTF-8, using the UTF-8 helpers
 * to encode and decode; ill-formed input is replaced with U+FFFD rather than rejected.
 */
#include "base/utf16.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace kelmor::base {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// Code points from U+10000 up become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
// 0xD83D then 0xDE00. The input must not exceed U+10FFFF.
void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // A high surrogate followed by a low one is combined into one code point and both units
        // are consumed; any other surrogate becomes one U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append_code_point(
                out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += REPLACEMENT_UTF8;
        } else {
            append_code_point(out, u);
        }
    }
    return out;
}

std::u16string utf16_from_le_bytes(std::span<const unsigned char> bytes) {
    // Integer division drops an odd trailing byte.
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
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decode_utf8(text, i);
        append_utf16(out, decoded ? decoded->value : REPLACEMENT);
        // An ill-formed byte advances by one, so each such byte yields its own U+FFFD.
        i += decoded ? decoded->length : 1;
    }
    return out;
}

}  // namespace kelmor::base
