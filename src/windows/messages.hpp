#pragma once
#include <string_view>

// Every German sentence that the Windows product integration hands to the user, byte for byte.
namespace kelmor::windows::messages {

// Running check and product start.
inline constexpr std::string_view RUNNING_CHECK_FAILED =
    "Laufende Anwendungen konnten nicht geprüft werden.";
inline constexpr std::string_view NOT_INSTALLED = "Die Anwendung ist nicht installiert.";
inline constexpr std::string_view START_FAILED = "Die Anwendung konnte nicht gestartet werden.";

// Installer and uninstaller runs.
inline constexpr std::string_view INSTALLER_NOT_OPENED =
    "Windows konnte den Installationsassistenten nicht öffnen.";
inline constexpr std::string_view INSTALLER_FAILED =
    "Der Installationsassistent wurde abgebrochen oder meldet einen Fehler.";
inline constexpr std::string_view TAVISK_FOLDER_NOT_CONFIRMED =
    "Der bisherige Tavisk-Installationsordner konnte nicht bestätigt werden.";

// The texts are shown byte for byte; their UTF-8 lengths are fixed.
static_assert(RUNNING_CHECK_FAILED.size() == 51);
static_assert(NOT_INSTALLED.size() == 36);
static_assert(START_FAILED.size() == 44);
static_assert(INSTALLER_NOT_OPENED.size() == 58);
static_assert(INSTALLER_FAILED.size() == 70);
static_assert(TAVISK_FOLDER_NOT_CONFIRMED.size() == 72);

}  // namespace kelmor::windows::messages
