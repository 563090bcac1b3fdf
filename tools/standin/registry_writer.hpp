#pragma once
// Registry writes of the stand-in installers and uninstallers: the stand-in registry tree on Linux
// (machine/registry_tree.hpp), the registry itself on Windows. Reads go through the launcher's own
// machine::RegistryKey.
#include <string_view>

#include "machine/registry.hpp"

namespace kelmor::standin {

// Sets the REG_SZ value in the key, created with every missing key above it.
bool write_string(machine::Hive hive, std::string_view key, machine::RegistryView view,
                  std::string_view name, std::string_view text);

// Removes the key with everything below it, if it exists.
void delete_key(machine::Hive hive, std::string_view key, machine::RegistryView view);

}  // namespace kelmor::standin
