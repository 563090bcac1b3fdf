/*
 * Finds an installed product through its uninstall entry in the registry. find_installation tries
 * the current user's hive and, for tavisk alone, the machine-wide one; find_in_registry tries the
 * 64-bit view before the 32-bit one; find_in_view reads version and folder and resolves the
 * executable and uninstaller through resolve_product_file. An installation is reported only when
 * every step succeeds.
 */
#include "windows/installation.hpp"

#include <string>

#include "machine/path_rules.hpp"

namespace kelmor::windows {
namespace {

constexpr std::string_view UNINSTALL_ROOT =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A missing value, or one that registry_value_text turns into no text, gives nullopt.
std::optional<std::string> read_text(const machine::OpenKey& key, std::string_view name) {
    std::optional<machine::RegistryValue> value = key.read(name);
    return value ? machine::registry_value_text(*value) : std::nullopt;
}

// Gives nullopt when the uninstall key is missing, the version or folder is absent, the folder is
// not an installation path, or either product file cannot be resolved.
std::optional<InstalledProduct> find_in_view(machine::Machine& machine, catalog::Product product,
                                             machine::Hive hive, bool all_users,
                                             machine::RegistryView view) {
    const catalog::ProductRow& row = catalog::product_table(product);
    const std::unique_ptr<machine::OpenKey> uninstall =
        machine.open_key(hive, std::string(UNINSTALL_ROOT) + std::string(row.uninstall_key), view);
    if (!uninstall) {
        return std::nullopt;
    }
    std::optional<base::SemVer> version;
    if (std::optional<std::string> text = read_text(*uninstall, "DisplayVersion")) {
        version = base::SemVer::parse(*text);
    }
    std::optional<std::string> folder;
    if (product == catalog::Product::tavisk) {
        // tavisk keeps its folder in a key of the same name directly below "Software".
        if (const std::unique_ptr<machine::OpenKey> software =
                machine.open_key(hive, "Software\\" + std::string(row.uninstall_key), view)) {
            folder = read_text(*software, "InstallLocation");
        }
    } else {
        folder = read_text(*uninstall, "InstallLocation");
    }
    // Both the version and the folder are needed; a product without either is treated as not
    // installed.
    if (!version || !folder) {
        return std::nullopt;
    }
    // Double quotes around the stored folder are removed before it is checked and turned into a
    // path.
    const std::string_view trimmed = machine::trim_double_quotes(*folder);
    if (!machine::is_installation_path(trimmed)) {
        return std::nullopt;
    }
    const std::filesystem::path folder_path = machine::path_from_utf8(trimmed);
    std::optional<std::filesystem::path> exe =
        resolve_product_file(machine, folder_path, row.executable);
    std::optional<std::filesystem::path> uninstaller =
        resolve_product_file(machine, folder_path, row.uninstaller);
    if (!exe || !uninstaller) {
        return std::nullopt;
    }
    return InstalledProduct{std::move(*exe), std::move(*uninstaller), std::move(*version),
                            all_users};
}

}  // namespace

std::optional<InstalledProduct> find_installation(machine::Machine& machine,
                                                  catalog::Product product) {
    // A per-user installation wins over a machine-wide one; `all_users` records which hive it came
    // from.
    if (std::optional<InstalledProduct> per_user =
            find_in_registry(machine, product, machine::Hive::current_user, false)) {
        return per_user;
    }
    // Only tavisk is looked for under the local machine hive; every other product is per-user
    // only.
    if (product == catalog::Product::tavisk) {
        return find_in_registry(machine, product, machine::Hive::local_machine, true);
    }
    return std::nullopt;
}

std::optional<InstalledProduct> find_in_registry(machine::Machine& machine,
                                                 catalog::Product product, machine::Hive hive,
                                                 bool all_users) {
    // The first view that yields a complete installation wins, so a 64-bit entry hides a 32-bit
    // one.
    for (machine::RegistryView view :
         {machine::RegistryView::bits64, machine::RegistryView::bits32}) {
        if (std::optional<InstalledProduct> found =
                find_in_view(machine, product, hive, all_users, view)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> resolve_product_file(machine::Machine& machine,
                                                          const std::filesystem::path& folder,
                                                          std::string_view file_name) {
    const std::filesystem::path joined = machine::join_path(folder, file_name);
    // The system reads a path only up to its first U+0000, so a path with one inside would reach
    // another entry than the one it names.
    if (joined.native().find(std::filesystem::path::value_type()) !=
        std::filesystem::path::string_type::npos) {
        return std::nullopt;
    }
    // The resolved canonical path is checked again, so a file whose real location lies outside the
    // installation paths is refused even when the joined path passed.
    std::optional<std::filesystem::path> canonical = machine.canonical_plain_file(joined);
    if (!canonical || !machine::is_installation_path(*canonical)) {
        return std::nullopt;
    }
    return canonical;
}

}  // namespace kelmor::windows
