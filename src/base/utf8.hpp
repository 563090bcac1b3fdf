#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelmor::base {

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes of its UTF-8 sequence
};

// The code point of the well-formed UTF-8 sequence that starts at `pos`, or none when the bytes
// there are not one.
std::optional<CodePoint> decode_utf8(std::string_view text, std::size_t pos);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Length of the well-formed UTF-8 sequence that starts at `pos`, or 0 when the bytes there are
// not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// Removes the characters with the Unicode White_Space property from both ends of valid UTF-8
// text. U+FEFF (byte-order mark) is not white space and stays.
std::string_view trim_unicode_white_space(std::string_view text);

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_code_point(std::string& out, char32_t cp);

// `bytes` as UTF-8, every ill-formed sequence replaced by U+FFFD (one per maximal subpart).
std::string utf8_lossy(std::string_view bytes);

}  // namespace kelmor::base
