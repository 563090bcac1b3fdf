#pragma once
#include <string_view>

// Every German sentence that the launcher service hands to the user, byte for byte.
namespace kelmor::launcher_messages {

// A long action was asked for while another one runs.
inline constexpr std::string_view busy = "Eine andere Aktion läuft.";
static_assert(busy.size() == 26);

// Package download.
inline constexpr std::string_view package_size_mismatch =
    "Die Paketgröße stimmt nicht mit dem signierten Katalog überein.";
inline constexpr std::string_view download_file_not_opened =
    "Die temporäre Download-Datei konnte nicht geöffnet werden.";
inline constexpr std::string_view download_file_not_saved =
    "Die Download-Datei konnte nicht gespeichert werden.";
inline constexpr std::string_view download_not_completed =
    "Windows konnte den Download nicht abschließen.";
inline constexpr std::string_view package_check_failed =
    "Die Paketprüfung ist fehlgeschlagen. Die Datei wurde verworfen.";
static_assert(package_size_mismatch.size() == 66);
static_assert(download_file_not_opened.size() == 60);
static_assert(download_file_not_saved.size() == 51);
static_assert(download_not_completed.size() == 47);
static_assert(package_check_failed.size() == 64);

// Installation of a product.
inline constexpr std::string_view close_product_first =
    "Beende die Anwendung zuerst. Aktive Streams und Aufnahmen laufen weiter.";
inline constexpr std::string_view package_not_available =
    "Dieses Installationspaket ist derzeit nicht verfügbar.";
inline constexpr std::string_view version_already_installed =
    "Diese oder eine neuere Version ist bereits installiert.";
inline constexpr std::string_view download_folder_not_opened =
    "Windows konnte keinen temporären Download-Ordner öffnen.";
inline constexpr std::string_view version_installed_meanwhile =
    "Diese oder eine neuere Version wurde bereits installiert.";
inline constexpr std::string_view installation_not_completed =
    "Der Installationsvorgang konnte nicht abgeschlossen werden.";
inline constexpr std::string_view installation_not_registered =
    "Windows hat die Installation noch nicht eingetragen.";
inline constexpr std::string_view installed_version_differs =
    "Die eingerichtete Version stimmt nicht mit dem gewählten Update überein.";
static_assert(close_product_first.size() == 72);
static_assert(package_not_available.size() == 55);
static_assert(version_already_installed.size() == 55);
static_assert(download_folder_not_opened.size() == 58);
static_assert(version_installed_meanwhile.size() == 57);
static_assert(installation_not_completed.size() == 59);
static_assert(installation_not_registered.size() == 52);
static_assert(installed_version_differs.size() == 74);

// Uninstallation of a product.
inline constexpr std::string_view uninstall_not_completed =
    "Die Deinstallation konnte nicht abgeschlossen werden.";
inline constexpr std::string_view uninstall_still_registered =
    "Windows hat die Deinstallation noch nicht abgeschlossen. Aktualisiere die Bibliothek.";
static_assert(uninstall_not_completed.size() == 53);
static_assert(uninstall_still_registered.size() == 85);

}  // namespace kelmor::launcher_messages
