/*
 * Holds the launcher's sentences for the user as string_view constants. A static_assert pins each
 * one's length in bytes, so editing a sentence means updating its count. Non-ASCII letters take
 * two bytes in UTF-8, so the asserts also fail the build when the file is not read as UTF-8.
 */
#pragma once
#include <string_view>

// Every German sentence that the launcher service hands to the user, byte for byte.
namespace kelmor::launcher::messages {

// A long action was asked for while another one runs.
inline constexpr std::string_view BUSY = "Eine andere Aktion läuft.";
// Worked count: the sentence has 25 characters, and "ä" takes two bytes, giving 26.
static_assert(BUSY.size() == 26);

// Package download.
inline constexpr std::string_view PACKAGE_SIZE_MISMATCH =
    "Die Paketgröße stimmt nicht mit dem signierten Katalog überein.";
inline constexpr std::string_view DOWNLOAD_FILE_NOT_OPENED =
    "Die temporäre Download-Datei konnte nicht geöffnet werden.";
inline constexpr std::string_view DOWNLOAD_FILE_NOT_SAVED =
    "Die Download-Datei konnte nicht gespeichert werden.";
inline constexpr std::string_view DOWNLOAD_NOT_COMPLETED =
    "Windows konnte den Download nicht abschließen.";
inline constexpr std::string_view PACKAGE_CHECK_FAILED =
    "Die Paketprüfung ist fehlgeschlagen. Die Datei wurde verworfen.";
static_assert(PACKAGE_SIZE_MISMATCH.size() == 66);
static_assert(DOWNLOAD_FILE_NOT_OPENED.size() == 60);
static_assert(DOWNLOAD_FILE_NOT_SAVED.size() == 51);
static_assert(DOWNLOAD_NOT_COMPLETED.size() == 47);
static_assert(PACKAGE_CHECK_FAILED.size() == 64);

// Installation of a product.
inline constexpr std::string_view CLOSE_PRODUCT_FIRST =
    "Beende die Anwendung zuerst. Aktive Streams und Aufnahmen laufen weiter.";
// Returned when the fetched catalog has no entry for the product.
inline constexpr std::string_view PACKAGE_NOT_AVAILABLE =
    "Dieses Installationspaket ist derzeit nicht verfügbar.";
// Checked before anything is downloaded; compare VERSION_INSTALLED_MEANWHILE.
inline constexpr std::string_view VERSION_ALREADY_INSTALLED =
    "Diese oder eine neuere Version ist bereits installiert.";
// Returned when DownloadFolder::create yields nothing.
inline constexpr std::string_view DOWNLOAD_FOLDER_NOT_OPENED =
    "Windows konnte keinen temporären Download-Ordner öffnen.";
// The same check repeated after the download, for an installation made while it ran.
inline constexpr std::string_view VERSION_INSTALLED_MEANWHILE =
    "Diese oder eine neuere Version wurde bereits installiert.";
// Returned when the blocking install job yields no result at all.
inline constexpr std::string_view INSTALLATION_NOT_COMPLETED =
    "Der Installationsvorgang konnte nicht abgeschlossen werden.";
// Returned when no installation is found after the installer reported success.
inline constexpr std::string_view INSTALLATION_NOT_REGISTERED =
    "Windows hat die Installation noch nicht eingetragen.";
// Returned when the installation found afterwards is not at exactly the package's version.
inline constexpr std::string_view INSTALLED_VERSION_DIFFERS =
    "Die eingerichtete Version stimmt nicht mit dem gewählten Update überein.";
// Each count must change whenever the sentence above it changes.
static_assert(CLOSE_PRODUCT_FIRST.size() == 72);
static_assert(PACKAGE_NOT_AVAILABLE.size() == 55);
static_assert(VERSION_ALREADY_INSTALLED.size() == 55);
static_assert(DOWNLOAD_FOLDER_NOT_OPENED.size() == 58);
static_assert(VERSION_INSTALLED_MEANWHILE.size() == 57);
static_assert(INSTALLATION_NOT_COMPLETED.size() == 59);
static_assert(INSTALLATION_NOT_REGISTERED.size() == 52);
static_assert(INSTALLED_VERSION_DIFFERS.size() == 74);

// Uninstallation of a product.
inline constexpr std::string_view UNINSTALL_NOT_COMPLETED =
    "Die Deinstallation konnte nicht abgeschlossen werden.";
inline constexpr std::string_view UNINSTALL_STILL_REGISTERED =
    "Windows hat die Deinstallation noch nicht abgeschlossen. Aktualisiere die Bibliothek.";
static_assert(UNINSTALL_NOT_COMPLETED.size() == 53);
static_assert(UNINSTALL_STILL_REGISTERED.size() == 85);

}  // namespace kelmor::launcher::messages
