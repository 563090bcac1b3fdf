#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelmor::framework::updater {

enum class InstallerKind : std::uint8_t { zip, nsis, msi };

// Recognises a downloaded installer by its first bytes: a ZIP local, end or spanning header (also
// behind the "PK00" marker), "MZ" for an NSIS installer, the compound-file header of an MSI
// package. Anything else, or fewer than two bytes, is no installer.
std::optional<InstallerKind> detect_installer_kind(std::string_view bytes);

}  // namespace kelmor::framework::updater
