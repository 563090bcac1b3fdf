#pragma once
#include <string_view>

// Every German sentence that the launcher's self-update hands to the user, byte for byte. The busy
// message is the launcher service's own (launcher/messages.hpp).
namespace kelmor::self_update_messages {

// The self-updater refused the request header the launcher adds.
inline constexpr std::string_view invalid_update_configuration = "Ungültige Update-Konfiguration.";
// The self-updater could not be built from its settings.
inline constexpr std::string_view update_configuration_not_loaded =
    "Die Update-Konfiguration konnte nicht geladen werden.";
// The check for a newer launcher failed.
inline constexpr std::string_view launcher_updates_unreachable =
    "Launcher-Updates sind derzeit nicht erreichbar.";
// Download, signature check or installer start of the offered launcher failed.
inline constexpr std::string_view signed_update_not_installed =
    "Das signierte Launcher-Update konnte nicht installiert werden.";

static_assert(invalid_update_configuration.size() == 32);
static_assert(update_configuration_not_loaded.size() == 53);
static_assert(launcher_updates_unreachable.size() == 47);
static_assert(signed_update_not_installed.size() == 62);

}  // namespace kelmor::self_update_messages
