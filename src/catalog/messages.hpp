#pragma once
#include <string_view>

// Every German sentence that the products-and-catalog code hands to the user, byte for byte.
namespace kelmor::catalog::messages {

// Update-server access.
inline constexpr std::string_view UPDATE_SERVER_UNREACHABLE =
    "Der Kelmor-Updateserver ist derzeit nicht erreichbar.";
inline constexpr std::string_view FILE_NOT_PROVIDED =
    "Der Kelmor-Updateserver stellt diese Datei derzeit nicht bereit.";
inline constexpr std::string_view CATALOG_TOO_LARGE =
    "Der Katalog überschreitet die zulässige Größe.";
inline constexpr std::string_view DOWNLOAD_INTERRUPTED = "Download unterbrochen.";

// Signature check and validation of the catalog.
inline constexpr std::string_view SIGNATURE_INVALID = "Die Katalogsignatur ist ungültig.";
inline constexpr std::string_view CATALOG_FORMAT_INVALID =
    "Der signierte Katalog hat ein ungültiges Format.";
inline constexpr std::string_view SYSTEM_TIME_INVALID = "Ungültige Systemzeit.";
inline constexpr std::string_view CATALOG_EXPIRED_OR_INCOMPATIBLE =
    "Der Katalog ist abgelaufen oder inkompatibel.";
inline constexpr std::string_view PACKAGE_INVALID = "Der Katalog enthält ein ungültiges Paket.";

// The texts are shown byte for byte; their UTF-8 lengths are fixed.
static_assert(UPDATE_SERVER_UNREACHABLE.size() == 53);
static_assert(FILE_NOT_PROVIDED.size() == 64);
static_assert(CATALOG_TOO_LARGE.size() == 50);
static_assert(DOWNLOAD_INTERRUPTED.size() == 22);
static_assert(SIGNATURE_INVALID.size() == 34);
static_assert(CATALOG_FORMAT_INVALID.size() == 49);
static_assert(SYSTEM_TIME_INVALID.size() == 22);
static_assert(CATALOG_EXPIRED_OR_INCOMPATIBLE.size() == 45);
static_assert(PACKAGE_INVALID.size() == 43);

}  // namespace kelmor::catalog::messages
