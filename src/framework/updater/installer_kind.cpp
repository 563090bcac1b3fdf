/*
 * Classifies downloaded bytes by their prefix alone, testing the ZIP headers first, then the
 * executable marker, then the package header. Nothing past the prefix is read or checked.
 */
#include "framework/updater/installer_kind.hpp"

#include <array>

namespace kelmor::framework::updater {

std::optional<InstallerKind> detect_installer_kind(std::string_view bytes) {
    using namespace std::string_view_literals;
    constexpr std::array zip_headers{"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv,
                                     "PK00PK\x03\x04"sv};
    for (std::string_view header : zip_headers) {
        if (bytes.starts_with(header)) {
            return InstallerKind::zip;
        }
    }
    // Any input that starts with "MZ" counts as NSIS here; nothing further confirms the kind.
    if (bytes.starts_with("MZ")) {
        return InstallerKind::nsis;
    }
    if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) {
        return InstallerKind::msi;
    }
    return std::nullopt;
}

}  // namespace kelmor::framework::updater
