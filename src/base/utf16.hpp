#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Text conversions between the registry's and Windows' UTF-16 and the UTF-8 that the rest of the
// launcher works with. The same code runs on Windows and on the Linux stand-ins, whose registry
// files hold the same little-endian bytes.
namespace kelmor::base {

// UTF-16 code units from little-endian bytes; an odd last byte is ignored.
std::u16string utf16_from_le_bytes(std::span<const unsigned char> bytes);

// Little-endian bytes of UTF-16 text.
std::vector<unsigned char> le_bytes_from_utf16(std::u16string_view text);

// UTF-8 from UTF-16; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

// UTF-16 from UTF-8; bytes that do not form a well-formed sequence become U+FFFD each.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace kelmor::base
