/*
 * Adapts the UTF-16 conversions to wchar_t strings, which the static_assert requires to be 16-bit.
 */
#include "base/wide.hpp"

#include "base/utf16.hpp"

namespace kelmor::base {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wide_from_utf8(std::string_view text) {
    const std::u16string units = utf16_from_utf8(text);
    // The characters are converted one by one, since char16_t and wchar_t strings are distinct
    // types.
    return std::wstring(units.begin(), units.end());
}

std::string utf8_from_wide(std::wstring_view text) {
    return utf8_from_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace kelmor::base
