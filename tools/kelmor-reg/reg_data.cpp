/*
 * Turns reg.exe-style type names and data text into a RegistryValue. registry_type_from_name
 * resolves the type, then a switch builds the bytes for each type, using parse_number and
 * little_endian for the numeric ones. Any failure gives nothing rather than a partly built value.
 */
#include "reg_data.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace kelmor::machine {
namespace {

// Reads decimal, or hexadecimal when a 0x or 0X prefix is followed by at least one more character,
// and the whole text must be consumed. For example, "0x1F" gives 31, "12ab" fails, "4294967296"
// overflows a uint32 and fails, and unsigned types reject a minus sign.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// Byte i holds bits 8i to 8i+7, so 0x12345678 with size 4 becomes 78 56 34 12.
std::vector<unsigned char> little_endian(std::uint64_t number, std::size_t size) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<unsigned char>(number >> (8 * i)));
    }
    return bytes;
}

}  // namespace

std::optional<RegistryValue> registry_value_from_reg_text(std::string_view type_name,
                                                          std::string_view data,
                                                          std::string_view separator) {
    const std::optional<std::uint32_t> type = registry_type_from_name(type_name);
    if (!type) {
        return std::nullopt;
    }
    RegistryValue value{*type, {}};
    switch (*type) {
        case registry_type::SZ:
        case registry_type::EXPAND_SZ:
            value.data = registry_string_data(data);
            return value;
        case registry_type::MULTI_SZ: {
            // An empty separator is rejected because find would keep returning begin without ever
            // advancing, so the split would never end.
            if (separator.empty()) {
                return std::nullopt;
            }
            std::vector<std::string> strings;
            std::size_t begin = 0;
            // With the default separator, "a\0b\0" splits into "a", "b" and "". Empty data gives a
            // single empty string.
            for (std::size_t at; (at = data.find(separator, begin)) != std::string_view::npos;
                 begin = at + separator.size()) {
                strings.emplace_back(data.substr(begin, at - begin));
            }
            strings.emplace_back(data.substr(begin));
            value.data = registry_multi_string_data(strings);
            return value;
        }
        case registry_type::DWORD: {
            std::optional<std::uint32_t> number = parse_number<std::uint32_t>(data);
            if (!number) {
                return std::nullopt;
            }
            value.data = little_endian(*number, 4);
            return value;
        }
        case registry_type::QWORD: {
            std::optional<std::uint64_t> number = parse_number<std::uint64_t>(data);
            if (!number) {
                return std::nullopt;
            }
            value.data = little_endian(*number, 8);
            return value;
        }
        case registry_type::BINARY:
        case registry_type::NONE:
            // Each byte comes from two hexadecimal digits, and an odd final digit forms a byte on
            // its own: "ABC" gives AB 0C. Empty data gives no bytes.
            for (std::size_t i = 0; i < data.size(); i += 2) {
                unsigned byte = 0;
                const char* first = data.data() + i;
                const char* last = first + std::min<std::size_t>(2, data.size() - i);
                if (std::from_chars(first, last, byte, 16).ptr != last) {
                    return std::nullopt;
                }
                value.data.push_back(static_cast<unsigned char>(byte));
            }
            return value;
        default:
            return std::nullopt;
    }
}

}  // namespace kelmor::machine
