#pragma once
#include <string_view>

// Every German sentence that the launcher's self-update hands to the user, byte for byte. The busy
// message is the launcher service's own (launcher/messages.hpp).
namespace kelmor::self_update::messages {

// The self-updater refused the request header the launcher adds.
inline constexpr std::string_view INVALID_UPDATE_CONFIGURATION = "Ungültige Update-Konfiguration.";
// The self-updater could not be built from its settings.
inline constexpr std::string_view UPDATE_CONFIGURATION_NOT_LOADED =
    "Die Update-Konfiguration konnte nicht geladen werden.";
// The check for a newer launcher failed.
inline constexpr std::string_view LAUNCHER_UPDATES_UNREACHABLE =
    "Launcher-Updates sind derzeit nicht erreichbar.";
// Download, signature check or installer start of the offered launcher failed.
inline constexpr std::string_view SIGNED_UPDATE_NOT_INSTALLED =
    "Das signierte Launcher-Update konnte nicht installiert werden.";

static_assert(INVALID_UPDATE_CONFIGURATION.size() == 32);
static_assert(UPDATE_CONFIGURATION_NOT_LOADED.size() == 53);
static_assert(LAUNCHER_UPDATES_UNREACHABLE.size() == 47);
static_assert(SIGNED_UPDATE_NOT_INSTALLED.size() == 62);

}  // namespace kelmor::self_update::messages
