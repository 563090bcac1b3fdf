/*
 * Reads JSON tokens at a running position pos_: null, unsigned integers without sign, fraction or
 * exponent, and strings. string() returns a view into the text when there are no escapes;
 * otherwise it decodes into scratch_, which the next escaped string overwrites.
 */
#include "catalog/json_reader.hpp"

#include <array>
#include <cstring>

#include "base/utf8.hpp"

namespace kelmor::catalog {
namespace {

// Bytes inside a string that need more than copying: the quote, the backslash, control
// characters and the start of a multi-byte UTF-8 sequence.
constexpr auto NEEDS_CARE = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    }
    return table;
}();

// Whether any of eight bytes needs care, tested all at once (each test is exact about whether some
// byte matches, which is all the scan needs).
constexpr bool any_needs_care(std::uint64_t bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t high_bits = 0x8080808080808080;
    // Subtracting n from each byte sets the high bit of a byte that was below n; for example, 0x1F
    // minus 0x20 borrows to 0xFF, which survives & ~0x1F. XOR with a repeated quote or backslash
    // turns matching bytes into zero.
    auto any_below = [](std::uint64_t x, std::uint64_t n) {
        return (x - ones * n) & ~x & high_bits;
    };
    auto any_zero = [&](std::uint64_t x) { return any_below(x, 1); };
    return ((bytes & high_bits) | any_below(bytes, 0x20) | any_zero(bytes ^ (ones * '"')) |
            any_zero(bytes ^ (ones * '\\'))) != 0;
}

}  // namespace

bool JsonReader::at_end() {
    skip_white_space();
    return pos_ == text_.size();
}

bool JsonReader::null() {
    skip_white_space();
    // substr clamps at the end of the text, so a shorter remainder simply compares unequal.
    if (text_.substr(pos_, 4) == "null") {
        pos_ += 4;
        return true;
    }
    return false;
}

std::optional<std::uint64_t> JsonReader::unsigned_integer() {
    skip_white_space();
    std::size_t start = pos_;
    std::uint64_t value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
        // Overflow is caught at each digit: 18446744073709551616 (2^64) fails on the addition of
        // its last digit.
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, digit, &value)) {
            return std::nullopt;
        }
        ++pos_;
    }
    std::size_t digits = pos_ - start;
    // JSON forbids leading zeros, so "0" passes but "01" fails; a '-' sign leaves zero digits and
    // fails.
    if (digits == 0 || (digits > 1 && text_[start] == '0')) {
        return std::nullopt;
    }
    // A fraction or exponent directly after the digits, as in "1.0" or "1e3", means the value is
    // not an integer.
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint16_t> JsonReader::hex4() {
    if (text_.size() - pos_ < 4) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        char c = text_[pos_++];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

// Decodes the escape after a backslash into `scratch_`.
bool JsonReader::escape() {
    if (pos_ >= text_.size()) {
        return false;
    }
    char c = text_[pos_++];
    switch (c) {
        case '"':
        case '\\':
        case '/':
            scratch_ += c;
            return true;
        case 'b':
            scratch_ += '\b';
            return true;
        case 'f':
            scratch_ += '\f';
            return true;
        case 'n':
            scratch_ += '\n';
            return true;
        case 'r':
            scratch_ += '\r';
            return true;
        case 't':
            scratch_ += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
    }
    auto unit = hex4();
    if (!unit) {
        return false;
    }
    char32_t cp = *unit;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return false;  // a low surrogate on its own
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (text_.substr(pos_, 2) != "\\u") {
            return false;
        }
        pos_ += 2;
        auto low = hex4();
        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
            return false;
        }
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    base::append_code_point(scratch_, cp);
    return true;
}

std::optional<std::string_view> JsonReader::string() {
    if (!take('"')) {
        return std::nullopt;
    }
    const std::size_t start = pos_;
    bool escaped = false;
    for (;;) {
        // Plain characters in one run; only the rest is looked at one by one.
        const std::size_t run = pos_;
        // Scans eight bytes at a time while any_needs_care finds none; the byte loop then locates
        // the exact byte and also covers a tail shorter than eight bytes.
        for (std::uint64_t block; pos_ + sizeof block <= text_.size(); pos_ += sizeof block) {
            std::memcpy(&block, text_.data() + pos_, sizeof block);
            if (any_needs_care(block)) {
                break;
            }
        }
        while (pos_ < text_.size() && !NEEDS_CARE[static_cast<unsigned char>(text_[pos_])]) {
            ++pos_;
        }
        // After the first escape, plain runs are copied into scratch_; before that the result
        // stays a view of text_ and nothing is copied.
        if (escaped) {
            scratch_.append(text_.substr(run, pos_ - run));
        }
        if (pos_ >= text_.size()) {
            return std::nullopt;
        }
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return escaped ? std::string_view(scratch_) : text_.substr(start, pos_ - 1 - start);
        }
        // Raw control characters are not allowed inside JSON strings.
        if (c < 0x20) {
            return std::nullopt;
        }
        if (c == '\\') {
            if (!escaped) {
                // At the first backslash, the plain text so far is copied into scratch_ so that
                // the decoded result can be built there.
                scratch_.assign(text_.substr(start, pos_ - start));
                escaped = true;
            }
            ++pos_;
            if (!escape()) {
                return std::nullopt;
            }
            continue;
        }
        // A multi-byte sequence must be well-formed UTF-8 and is skipped whole, so its
        // continuation bytes are not checked again one by one.
        const std::size_t length = base::utf8_sequence_length(text_, pos_);  // c >= 0x80 here
        if (length == 0) {
            return std::nullopt;
        }
        if (escaped) {
            scratch_.append(text_.substr(pos_, length));
        }
        pos_ += length;
    }
}

}  // namespace kelmor::catalog
