#pragma once
#include <string>
#include <string_view>

#include "base/utf16.hpp"

namespace kelmor::framework::win32 {

// UTF-8 as the Win32 API's UTF-16 text, and back.
inline std::wstring wide(std::string_view text) {
    const std::u16string utf16 = base::utf16_from_utf8(text);
    return std::wstring(utf16.begin(), utf16.end());
}

inline std::string utf8(std::wstring_view text) {
    return base::utf8_from_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace kelmor::framework::win32
