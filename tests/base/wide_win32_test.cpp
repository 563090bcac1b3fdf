// Windows' wide strings under Wine: UTF-8 to UTF-16 and back as the system itself converts valid
// text, and invalid input replaced instead of cut short or passed on.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/wide.hpp"

namespace kelmor::base {
namespace {

std::wstring system_wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), length);
    return out;
}

TEST(Wide, ValidTextConvertsAsTheSystemConvertsIt) {
    for (const std::string& text : {
             std::string(),
             std::string("C:\\Program Files\\KELMOR\\setup.exe"),
             std::string("Gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x82\xAC"),         // Grüße €
             std::string("\xF0\x9F\x8E\xAE game"),  // a surrogate pair
             std::string("NUL ") + '\0' + " inside",
         }) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::wstring wide = wide_from_utf8(text);
        EXPECT_EQ(wide, system_wide(text));
        EXPECT_EQ(utf8_from_wide(wide), text);
    }
}

TEST(Wide, InvalidInputIsReplacedAndTheRestKept) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"a\x80z", L"a\xFFFDz"},                              // lone continuation byte
        {"a\xE2\x82", L"a\xFFFD\xFFFD"},                      // cut off at the end
        {"\xC0\xAF/", L"\xFFFD\xFFFD/"},                      // overlong '/'
        {"\xED\xA0\x80.", L"\xFFFD\xFFFD\xFFFD."},            // an encoded surrogate
        {"\xF4\x90\x80\x80!", L"\xFFFD\xFFFD\xFFFD\xFFFD!"},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.utf8));
        EXPECT_EQ(wide_from_utf8(c.utf8), c.wide);
    }
    // Unpaired surrogates, as a file name on NTFS may hold them.
    const wchar_t high[] = {L'a', 0xD800, L'b'};
    const wchar_t low_at_end[] = {L'a', 0xDC00};
    EXPECT_EQ(utf8_from_wide({high, 3}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf8_from_wide({low_at_end, 2}), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kelmor::base
