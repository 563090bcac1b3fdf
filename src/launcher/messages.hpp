#pragma once
#include <string_view>

// Every German sentence that the launcher service hands to the user, byte for byte.
namespace kelmor::launcher_messages {

// A long action was asked for while another one runs.
inline constexpr std::string_view busy = "Eine andere Aktion läuft.";
static_assert(busy.size() == 26);

// Answer of a command whose body is not built into this program yet.
inline constexpr std::string_view not_available = "Diese Aktion ist noch nicht verfügbar.";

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

}  // namespace kelmor::launcher_messages
