#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmor::catalog {

// A strict reader of JSON tokens for documents of a fixed shape. Callers walk their own grammar and
// stop at the first token that does not fit, so nothing is ever skipped or kept that the grammar
// does not ask for. Only JSON white space (space, tab, line feed, carriage return) separates
// tokens; comments and a byte-order mark are not JSON and are refused like any other character.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Consumes `c` after white space if it is the next character.
    bool take(char c) {
        skip_white_space();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // A string, escapes decoded. The view stays valid until the next call of `string`.
    std::optional<std::string_view> string();

    // A non-negative integer within 64 bits; a minus sign, a fraction or an exponent is refused.
    std::optional<std::uint64_t> unsigned_integer();

    // The literal null.
    bool null();

    // True when nothing but white space is left.
    bool at_end();

    // Reads the members of an object whose "{" has been taken: `member(name)` reads the value
    // after the ":" and returns false to stop. An empty object gives no call.
    template <typename Member>
    bool object_members(Member&& member) {
        if (take('}')) {
            return true;
        }
        do {
            auto name = string();
            if (!name || !take(':')) {
                return false;
            }
            if (!member(*name)) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

    // Reads exactly `count` elements of an array whose "[" has been taken.
    template <typename Element>
    bool array_elements(std::size_t count, Element&& element) {
        for (std::size_t i = 0; i < count; ++i) {
            if ((i > 0 && !take(',')) || !element(i)) {
                return false;
            }
        }
        return take(']');
    }

    // Where reading stopped, for error texts.
    std::size_t position() const { return pos_; }

  private:
    void skip_white_space() {
        while (pos_ < text_.size() && is_white_space(text_[pos_])) {
            ++pos_;
        }
    }
    static bool is_white_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    bool escape();
    std::optional<std::uint16_t> hex4();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string scratch_;
};

}  // namespace kelmor::catalog
