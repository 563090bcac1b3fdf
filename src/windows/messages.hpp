#pragma once
#include <string_view>

// Every German sentence that the Windows product integration hands to the user, byte for byte.
namespace kelmor::windows_messages {

// Running check and product start.
inline constexpr std::string_view running_check_failed =
    "Laufende Anwendungen konnten nicht geprüft werden.";
inline constexpr std::string_view not_installed = "Die Anwendung ist nicht installiert.";
inline constexpr std::string_view start_failed = "Die Anwendung konnte nicht gestartet werden.";

// Installer and uninstaller runs.
inline constexpr std::string_view installer_not_opened =
    "Windows konnte den Installationsassistenten nicht öffnen.";
inline constexpr std::string_view installer_failed =
    "Der Installationsassistent wurde abgebrochen oder meldet einen Fehler.";
inline constexpr std::string_view tavisk_folder_not_confirmed =
    "Der bisherige Tavisk-Installationsordner konnte nicht bestätigt werden.";

// The texts are shown byte for byte; their UTF-8 lengths are fixed.
static_assert(running_check_failed.size() == 51);
static_assert(not_installed.size() == 36);
static_assert(start_failed.size() == 44);
static_assert(installer_not_opened.size() == 58);
static_assert(installer_failed.size() == 70);
static_assert(tavisk_folder_not_confirmed.size() == 72);

}  // namespace kelmor::windows_messages
