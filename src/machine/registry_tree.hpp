#pragma once
// The Linux stand-in for the Windows registry: a directory tree with one folder per hive, one
// folder per key and one file per value. A value's file is named after the value with its type
// appended ("DisplayVersion.REG_SZ"; the default value is ".REG_SZ") and holds the raw value data,
// UTF-16LE for strings, so that the launcher decodes the same bytes as on Windows. In names, "%",
// "/" and a leading "." are written as "%25", "%2F" and "%2E"; names match without regard to ASCII
// case, as Windows matches them. HKCU\Software is shared by both views; the 32-bit view of
// HKLM\Software\X is HKLM\Software\WOW6432Node\X. Used by the Linux RegistryKey, by kelmor-reg and
// by the stand-in installers.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.hpp"
#include "machine/registry.hpp"
#include "machine/registry_value.hpp"

namespace kelmor::machine::registry_tree {

// $KELMOR_REGISTRY_ROOT, else "kelmor-registry" in the user's data directory ($XDG_DATA_HOME or
// ~/.local/share); nothing when neither can be told.
std::optional<std::filesystem::path> root_folder();

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE", the hive's folder name.
std::string_view hive_name(Hive hive);

// The key's components below its hive as the view stores them.
std::vector<std::string> stored_key_path(Hive hive, std::string_view subkey, RegistryView view);

// The folder of an existing key; nothing when it does not exist.
std::optional<std::filesystem::path> find_key(Hive hive, std::string_view subkey,
                                              RegistryView view);

// The folder of the key, created with every missing key above it.
std::optional<std::filesystem::path> create_key(Hive hive, std::string_view subkey,
                                                RegistryView view);

// Removes the key with everything below it; false when it did not exist or could not be removed.
bool delete_key(Hive hive, std::string_view subkey, RegistryView view);

// Reads a value from the open folder of a key.
std::optional<RegistryValue> read_value(int key_folder, std::string_view name);

// Replaces the value of that name, whatever type it had; readers see the old or the new value.
bool write_value(const std::filesystem::path& key_folder, std::string_view name,
                 const RegistryValue& value);

// Removes the value; false when it did not exist.
bool delete_value(const std::filesystem::path& key_folder, std::string_view name);

struct NamedValue {
    std::string name;
    RegistryValue value;
};

// The key's values and subkey names, sorted by name.
std::vector<NamedValue> list_values(const std::filesystem::path& key_folder);
std::vector<std::string> list_subkeys(const std::filesystem::path& key_folder);

}  // namespace kelmor::machine::registry_tree
