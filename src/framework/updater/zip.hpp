#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/updater/entry_name.hpp"
#include "framework/updater/error.hpp"
#include "framework/updater/installer_kind.hpp"

namespace kelmor::framework::updater {

// Unpacks a ZIP archive held in memory into `folder`. The whole archive is refused when an entry
// has an unsafe name (is_safe_entry_name), is a link or anything but a file or a folder, or names a
// file twice.
std::expected<void, Error> extract_zip(std::string_view archive,
                                       const std::filesystem::path& folder);

// The first file directly in `folder`, in the order the folder lists them, whose extension is
// "exe" (an NSIS installer) or "msi" (an MSI package).
std::optional<std::pair<std::filesystem::path, InstallerKind>> find_installer(
    const std::filesystem::path& folder);

}  // namespace kelmor::framework::updater
