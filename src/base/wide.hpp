#pragma once
// Windows only: Windows' wide strings are UTF-16 in wchar_t.
#include <string>
#include <string_view>

namespace kelmor::base {

// UTF-16 from UTF-8; bytes that do not form a well-formed sequence become U+FFFD each.
std::wstring wide_from_utf8(std::string_view text);

// UTF-8 from UTF-16; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

}  // namespace kelmor::base
