/*
 * Converts text to UTF-8 without ever failing: code points and UTF-16 units are encoded, and
 * arbitrary bytes are checked against the well-formed UTF-8 ranges, each ill-formed part becoming
 * one replacement sequence.
 */
#include "framework/text.hpp"

#include <cstdint>

namespace kelmor::framework {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

void append_code_point(std::string& out, char32_t cp) {
    // The thresholds choose 1 to 4 bytes; U+00E9 is below 0x800 and gives 0xC0|0x03 = 0xC3, then
    // 0x80|0x29 = 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<std::uint8_t>(bytes[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        // Lead byte: sequence length and the allowed range of the second byte (Unicode table 3-7).
        std::size_t length = 0;
        // Continuation bytes default to 0x80 to 0xBF; the special lead bytes narrow only the
        // second byte, keeping out overlong forms (E0, F0), surrogates (ED) and values above
        // U+10FFFF (F4).
        std::uint8_t low = 0x80, high = 0xBF;
        // C0, C1, F5 to FF and a stray continuation byte leave length at zero and so become a
        // single replacement.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0)
                low = 0xA0;
            if (b0 == 0xED)
                high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0)
                low = 0x90;
            if (b0 == 0xF4)
                high = 0x8F;
        }
        std::size_t taken = 1;
        bool complete = length != 0;
        while (complete && taken < length) {
            // A sequence cut off at the end also gives one replacement for its valid prefix.
            if (i + taken >= bytes.size()) {
                complete = false;
                break;
            }
            const auto b = static_cast<std::uint8_t>(bytes[i + taken]);
            const bool ok = taken == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
            if (!ok) {
                complete = false;
                break;
            }
            ++taken;
        }
        if (complete) {
            out.append(bytes.substr(i, length));
        } else {
            out += replacement;
        }
        // taken counts only the bytes accepted so far, so E2 82 41 replaces E2 82 with one
        // replacement and restarts at 41.
        i += taken;
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_code_point(
                out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += replacement;
        } else {
            append_code_point(out, u);
        }
    }
    return out;
}

}  // namespace kelmor::framework
