#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/semver.hpp"
#include "catalog/product.hpp"
#include "machine/machine.hpp"
#include "machine/registry.hpp"

namespace kelmor::windows {

// One installation of a product as its registry entries and the file system show it.
struct InstalledProduct {
    std::filesystem::path exe;          // canonical path of the product's executable
    std::filesystem::path uninstaller;  // canonical path of its uninstaller
    base::SemVer version;               // "DisplayVersion"
    bool all_users = false;             // found under HKEY_LOCAL_MACHINE
};

// Whether the product is installed: per-user first; for tavisk alone, then per-machine. Never an
// error: anything missing or malformed means not installed. Reads everything anew on every call.
std::optional<InstalledProduct> find_installation(machine::Machine& machine,
                                                  catalog::Product product);

// The product's installation in one hive, the 64-bit view before the 32-bit view; `all_users` is
// copied into the result.
std::optional<InstalledProduct> find_in_registry(machine::Machine& machine,
                                                 catalog::Product product, machine::Hive hive,
                                                 bool all_users);

// The canonical path of the plain file `file_name` in `folder`; nothing for a path with a U+0000
// inside, which names no file.
std::optional<std::filesystem::path> resolve_product_file(machine::Machine& machine,
                                                          const std::filesystem::path& folder,
                                                          std::string_view file_name);

}  // namespace kelmor::windows
