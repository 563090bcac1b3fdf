#pragma once
// Registry writes of the stand-in installers and uninstallers: the stand-in registry tree on Linux
// (windows/registry_tree.hpp), the registry itself on Windows. Reads go through the launcher's own
// windows::RegistryKey.
#include <string_view>

#include "windows/registry.hpp"

namespace kelmor::standin {

// Sets the REG_SZ value in the key, created with every missing key above it.
bool write_string(windows::Hive hive, std::string_view key, windows::RegistryView view,
                  std::string_view name, std::string_view text);

// Removes the key with everything below it, if it exists.
void delete_key(windows::Hive hive, std::string_view key, windows::RegistryView view);

}  // namespace kelmor::standin
