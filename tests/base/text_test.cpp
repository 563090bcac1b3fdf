/*
 * Checks the lossy UTF-8 and UTF-16 decoders: valid text passes through unchanged, and each
 * invalid piece becomes U+FFFD. utf8_lossy replaces each maximal ill-formed subpart with one
 * U+FFFD, and utf8_from_utf16 joins surrogate pairs and replaces each unpaired surrogate.
 */
#include <gtest/gtest.h>

#include "base/utf16.hpp"
#include "base/utf8.hpp"

namespace kelmor::framework {
namespace {

// U+FFFD, the replacement character, in UTF-8 bytes.
constexpr std::string_view FFFD = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
    // Overlong, surrogate and too-high sequences give one U+FFFD per byte, since none of their
    // prefixes can start a valid sequence. A valid but cut prefix such as E2 82 gives a single
    // one, and a NUL byte is kept as it is.
    const std::pair<std::string_view, std::string> cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\x80z", "a" + std::string(FFFD) + "z"},
        {"\xC0\x80", std::string(FFFD) + std::string(FFFD)},                          // overlong
        {"\xED\xA0\x80", std::string(FFFD) + std::string(FFFD) + std::string(FFFD)},  // surrogate
        {"\xE2\x82", std::string(FFFD)},                                              // cut short
        {"\xE2\x82z", std::string(FFFD) + "z"},
        {"\xF4\x90\x80\x80",
         std::string(FFFD) + std::string(FFFD) + std::string(FFFD) + std::string(FFFD)},
        {"\xF5", std::string(FFFD)},
        {std::string_view("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(base::utf8_lossy(in), out);
}

TEST(Utf16Lossy, PairsSurrogatesAndReplacesLoneOnes) {
    EXPECT_EQ(base::utf8_from_utf16(u"Gr\u00FC\u00DFe \u20AC"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC");
    EXPECT_EQ(base::utf8_from_utf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // 0xD83D is a high surrogate with no low one after it, so it becomes one U+FFFD and the b that
    // follows is kept.
    const char16_t lone_high[] = {u'a', 0xD83D, u'b'};
    EXPECT_EQ(base::utf8_from_utf16({lone_high, 3}), "a" + std::string(FFFD) + "b");
    const char16_t lone_low[] = {0xDE00, u'b'};
    EXPECT_EQ(base::utf8_from_utf16({lone_low, 2}), std::string(FFFD) + "b");
    const char16_t high_at_end[] = {u'a', 0xD83D};
    EXPECT_EQ(base::utf8_from_utf16({high_at_end, 2}), "a" + std::string(FFFD));
}

}  // namespace
}  // namespace kelmor::framework
