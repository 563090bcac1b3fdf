/*
 * Validates, decodes, trims and encodes UTF-8. decode_one is the single strict decoder behind
 * decode_utf8, utf8_sequence_length, is_valid_utf8 and the trimming; append_code_point encodes the
 * other way. utf8_lossy checks lead and second-byte ranges itself so that it can repair arbitrary
 * bytes.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace kelmor::base {
namespace {

// Decodes one code point of well-formed UTF-8 starting at `i`; returns its length in bytes, or 0
// when the bytes there are not well-formed.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t b0 = byte(i);
    std::size_t len;
    char32_t min;
    // Each branch keeps the lead byte's payload bits and the smallest code point its length may
    // encode; C0, C1 and F5 upward are rejected because they start only overlong or out-of-range
    // forms.
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Callers guarantee i < s.size(), so this cannot wrap; a sequence cut off by the end of the
    // text is ill-formed.
    if (s.size() - i < len) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        std::uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80 decoding to 0 below the minimum 0x800, as well as
    // surrogates and F4 90 80 80, which decodes to 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::optional<CodePoint> decode_utf8(std::string_view text, std::size_t pos) {
    char32_t cp;
    // A position at or past the end yields nullopt instead of reading out of range.
    const std::size_t length = pos < text.size() ? decode_one(text, pos, cp) : 0;
    if (length == 0) {
        return std::nullopt;
    }
    return CodePoint{cp, length};
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    char32_t cp;
    return pos < text.size() ? decode_one(text, pos, cp) : 0;
}

bool is_valid_utf8(std::string_view text) {
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = decode_one(text, i, cp);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    char32_t cp;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t n = decode_one(text, begin, cp);
        if (n == 0 || !is_white_space(cp)) {
            break;
        }
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to a possible lead byte. The sequence is trimmed only
        // if it decodes to exactly the bytes up to `end`, so a stray continuation byte stops the
        // trimming.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t n = decode_one(text, start, cp);
        if (n != end - start || !is_white_space(cp)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Expects a scalar value no greater than U+10FFFF, which is not checked; for example, U+00E9 gives
// C3 A9.
void append_code_point(std::string& out, char32_t cp) {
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

// Checks the sequence byte by byte and stops at the first byte that cannot continue it; the bytes
// taken up to that point (the maximal subpart) become a single U+FFFD.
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
        // E0 needs A0 to BF (no overlong forms), ED needs 80 to 9F (no surrogates), F0 needs 90 to
        // BF, and F4 needs 80 to 8F (at most U+10FFFF).
        std::uint8_t low = 0x80, high = 0xBF;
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
        // An invalid lead byte (80 to C1, F5 to FF) leaves length 0 and is replaced on its own,
        // with taken staying 1.
        bool complete = length != 0;
        while (complete && taken < length) {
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
            out += REPLACEMENT;
        }
        // For example, E2 82 41 takes two bytes as one U+FFFD and then reads 41 as 'A'.
        i += taken;
    }
    return out;
}

}  // namespace kelmor::base
