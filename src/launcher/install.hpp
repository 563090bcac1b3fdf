#pragma once
#include <optional>
#include <string_view>

#include "catalog/catalog.hpp"
#include "windows/installation.hpp"

namespace kelmor::launcher {

// Name of the download folder of one installation in the user's temporary directory: this prefix,
// then six random characters.
inline constexpr std::string_view DOWNLOAD_FOLDER_PREFIX = "kelmor-package-";
// The downloaded installer's file name inside that folder.
inline constexpr std::string_view INSTALLER_FILE_NAME = "setup.exe";

// Whether an installation is already at the package's version or beyond it, in semantic-version
// order with build metadata as the last key: 2.0.0 and 2.0.0+7 count as 2.0.0, 2.0.0-beta.1 is
// older. No installation is never at least the package.
bool is_installed_version_at_least(const std::optional<windows::InstalledProduct>& installation,
                                   const catalog::Package& package);

}  // namespace kelmor::launcher
