#pragma once
#include <string_view>

// Every German sentence that the products-and-catalog code hands to the user, byte for byte.
namespace kelmor::catalog_messages {

// Update-server access.
inline constexpr std::string_view update_server_unreachable =
    "Der Kelmor-Updateserver ist derzeit nicht erreichbar.";
inline constexpr std::string_view file_not_provided =
    "Der Kelmor-Updateserver stellt diese Datei derzeit nicht bereit.";
inline constexpr std::string_view catalog_too_large =
    "Der Katalog überschreitet die zulässige Größe.";
inline constexpr std::string_view download_interrupted = "Download unterbrochen.";

// Signature check and validation of the catalog.
inline constexpr std::string_view signature_invalid = "Die Katalogsignatur ist ungültig.";
inline constexpr std::string_view catalog_format_invalid =
    "Der signierte Katalog hat ein ungültiges Format.";
inline constexpr std::string_view system_time_invalid = "Ungültige Systemzeit.";
inline constexpr std::string_view catalog_expired_or_incompatible =
    "Der Katalog ist abgelaufen oder inkompatibel.";
inline constexpr std::string_view package_invalid = "Der Katalog enthält ein ungültiges Paket.";

// The texts are shown byte for byte; their UTF-8 lengths are fixed.
static_assert(update_server_unreachable.size() == 53);
static_assert(file_not_provided.size() == 64);
static_assert(catalog_too_large.size() == 50);
static_assert(download_interrupted.size() == 22);
static_assert(signature_invalid.size() == 34);
static_assert(catalog_format_invalid.size() == 49);
static_assert(system_time_invalid.size() == 22);
static_assert(catalog_expired_or_incompatible.size() == 45);
static_assert(package_invalid.size() == 43);

}  // namespace kelmor::catalog_messages
