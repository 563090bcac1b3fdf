#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/utf8.hpp"

namespace kelmor::base {
namespace {

TEST(Base64, DecodesCanonicalText) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"AAAA", std::string_view("\0\0\0", 3)},
    };
    for (const auto& [text, bytes] : cases) {
        auto decoded = base64_decode_strict(text);
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

TEST(Base64, RefusesNonCanonicalText) {
    const std::string_view texts[] = {
        "Zg",        // missing padding
        "Zg=",       // short padding
        "Zm8",       // missing padding
        "Zg===",     // excess padding
        "Zm9v====",  // padding the data does not need
        "Zh==",      // leftover bits not zero
        "Zm9=",      // leftover bits not zero
        "Z===",      // one symbol cannot make a byte
        "====",
        "Zg==Zg==",  // padding in the middle
        "Zm=v",
        "Zm9 v",  // inner blank
        "Zm9v\n",       "\nZm9v",
        "Zm\r\n9v",
        "-_-_",  // URL-safe alphabet
        "Zm9v\xC3\xA4", std::string_view("Zm9\0", 4),
        "*m9v",
    };
    for (std::string_view text : texts) {
        EXPECT_FALSE(base64_decode_strict(text).has_value()) << "'" << text << "'";
    }
}

TEST(Utf8, ValidatesWellFormedText) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         true},
        {"\xE2\x80\xA8", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xEF\xBB\xBF", true},       // byte-order mark is a character like any other
        {"\xC3", false},              // truncated
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
        {"\x80", false},  // lone continuation byte
        {"a\xE2\x80", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(text), valid) << "'" << text << "'";
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceFromBothEnds) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"abc", "abc"},
        {" \t\n\v\f\rabc\r\n", "abc"},
        {"\xC2\x85\xC2\xA0"
         "abc"
         "\xE1\x9A\x80",
         "abc"},  // U+0085, U+00A0, U+1680
        {"\xE2\x80\x80\xE2\x80\x8A"
         "abc"
         "\xE2\x80\xA8\xE2\x80\xA9",
         "abc"},
        {"\xE2\x80\xAF\xE2\x81\x9F"
         "abc"
         "\xE3\x80\x80",
         "abc"},
        {"a b", "a b"},
        {"   ", ""},
        {"", ""},
        // Not white space: byte-order mark, zero width space, U+180E, NUL.
        {"\xEF\xBB\xBF"
         "abc",
         "\xEF\xBB\xBF"
         "abc"},
        {"abc\xE2\x80\x8B", "abc\xE2\x80\x8B"},
        {"\xE1\xA0\x8E"
         "abc",
         "\xE1\xA0\x8E"
         "abc"},
        {std::string_view("abc\0", 4), std::string_view("abc\0", 4)},
        {" \xC3\xA4 ", "\xC3\xA4"},
    };
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(trim_unicode_white_space(text), trimmed) << "'" << text << "'";
    }
}

}  // namespace
}  // namespace kelmor::base
