/*
 * Converts registry value data between its stored form, little-endian UTF-16 code units, and UTF-8
 * text. It also maps type numbers to and from names through one fixed table. Reading strips
 * trailing U+0000 units; writing adds the terminators back.
 */
#include "machine/registry_value.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf16.hpp"

namespace kelmor::machine {
namespace {

// Each number and each name appears once, so the two lookups below invert each other for these
// nine types.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 9> TYPE_NAMES{{
    {registry_type::NONE, "REG_NONE"},
    {registry_type::SZ, "REG_SZ"},
    {registry_type::EXPAND_SZ, "REG_EXPAND_SZ"},
    {registry_type::BINARY, "REG_BINARY"},
    {registry_type::DWORD, "REG_DWORD"},
    {registry_type::DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {registry_type::LINK, "REG_LINK"},
    {registry_type::MULTI_SZ, "REG_MULTI_SZ"},
    {registry_type::QWORD, "REG_QWORD"},
}};

}  // namespace

std::optional<std::string> registry_value_text(const RegistryValue& value) {
    if (value.type != registry_type::SZ && value.type != registry_type::EXPAND_SZ &&
        value.type != registry_type::MULTI_SZ) {
        return std::nullopt;
    }
    std::u16string text = base::utf16_from_le_bytes(value.data);
    // This removes the string terminator and a multi-string's list terminator together: units
    // a,0,b,0,0 become a,0,b.
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    if (value.type == registry_type::MULTI_SZ) {
        // Only separators remain here, so a,0,b becomes a, line feed, b, and a,0,0,b keeps an
        // empty line between them.
        std::replace(text.begin(), text.end(), u'\0', u'\n');
    }
    return base::utf8_from_utf16(text);
}

std::vector<unsigned char> registry_string_data(std::string_view text) {
    std::u16string units = base::utf16_from_utf8(text);
    units += u'\0';
    return base::le_bytes_from_utf16(units);
}

std::vector<unsigned char> registry_multi_string_data(std::span<const std::string> strings) {
    std::u16string units;
    for (const std::string& s : strings) {
        units += base::utf16_from_utf8(s);
        units += u'\0';
    }
    // The extra U+0000 ends the list; with no strings the data is one U+0000, two bytes.
    units += u'\0';
    return base::le_bytes_from_utf16(units);
}

std::optional<std::string_view> registry_type_name(std::uint32_t type) {
    for (const auto& [number, name] : TYPE_NAMES) {
        if (number == type) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> registry_type_from_name(std::string_view name) {
    for (const auto& [number, type_name] : TYPE_NAMES) {
        if (type_name == name) {
            return number;
        }
    }
    return std::nullopt;
}

}  // namespace kelmor::machine
