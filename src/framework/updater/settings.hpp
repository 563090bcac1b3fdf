#pragma once
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "framework/updater/error.hpp"

namespace kelmor::framework::updater {

// How the installer is started: "passive" shows only progress, "quiet" nothing, "basicUi" the
// installer's basic interface.
enum class InstallMode : std::uint8_t { passive, quiet, basic_ui };

// The installer kind that the running program's packaging records; the first platform key of the
// manifest is tried only when it is known.
enum class BundleType : std::uint8_t { unknown, nsis, msi };

std::string_view bundle_type_name(BundleType type);

// The self-updater's settings.
struct Settings {
    std::vector<std::string> endpoints;  // manifest addresses, tried in order
    std::string pubkey;                  // Base64 of a whole minisign public-key file
    bool require_signed_version = false;
    InstallMode install_mode = InstallMode::passive;
};

// Reads the settings from the "updater" member of the application's plugins object, such as
// {"updater":{"endpoints":[...],"pubkey":"...","requireSignedVersion":true,
// "windows":{"installMode":"passive"}}}. Absent members keep their defaults; members of other names
// are ignored. Read once, when the self-updater is registered.
std::expected<Settings, Error> read_settings(const nlohmann::json& plugins);

}  // namespace kelmor::framework::updater
