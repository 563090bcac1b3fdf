#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelmor::machine {

// Registry value types by their Windows numbers.
namespace registry_type {
inline constexpr std::uint32_t NONE = 0;
inline constexpr std::uint32_t SZ = 1;
inline constexpr std::uint32_t EXPAND_SZ = 2;
inline constexpr std::uint32_t BINARY = 3;
inline constexpr std::uint32_t DWORD = 4;
inline constexpr std::uint32_t DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t LINK = 6;
inline constexpr std::uint32_t MULTI_SZ = 7;
inline constexpr std::uint32_t QWORD = 11;
}  // namespace registry_type

// A value as the registry stores it: its type and its raw data.
struct RegistryValue {
    std::uint32_t type = registry_type::NONE;
    std::vector<unsigned char> data;
};

// The text of a string value: REG_SZ and REG_EXPAND_SZ as stored (no %NAME% expanded),
// REG_MULTI_SZ with the U+0000 between its strings turned into line feeds; every U+0000 at the end
// removed. Values of any other type have no text.
std::optional<std::string> registry_value_text(const RegistryValue& value);

// Data of a REG_SZ or REG_EXPAND_SZ value holding `text`, terminated by one U+0000.
std::vector<unsigned char> registry_string_data(std::string_view text);

// Data of a REG_MULTI_SZ value: each string terminated by U+0000, then one more U+0000.
std::vector<unsigned char> registry_multi_string_data(std::span<const std::string> strings);

// The names that reg.exe uses ("REG_SZ", ...); nothing for a type without one.
std::optional<std::string_view> registry_type_name(std::uint32_t type);
std::optional<std::uint32_t> registry_type_from_name(std::string_view name);

}  // namespace kelmor::machine
