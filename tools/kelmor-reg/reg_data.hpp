#pragma once
// Value data given as reg.exe takes it on its command line ("/t TYPE /d DATA /s SEPARATOR").
#include <optional>
#include <string_view>

#include "machine/registry_value.hpp"

namespace kelmor::machine {

// REG_SZ and REG_EXPAND_SZ: the text; REG_MULTI_SZ: strings separated by `separator`; REG_DWORD
// and REG_QWORD: a decimal or 0x-prefixed hexadecimal number; REG_BINARY and REG_NONE: pairs of
// hexadecimal digits. Nothing for another type or data that does not fit it.
std::optional<RegistryValue> registry_value_from_reg_text(std::string_view type_name,
                                                          std::string_view data,
                                                          std::string_view separator = "\\0");

}  // namespace kelmor::machine
