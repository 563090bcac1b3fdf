#pragma once
#include <cstdint>
#include <expected>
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

// Reads the settings from the application's "updater" configuration object, JSON text such as
// {"endpoints":[...],"pubkey":"...","requireSignedVersion":true,"windows":{"installMode":"passive"}}.
// Absent members keep their defaults; members of other names are ignored.
std::expected<Settings, Error> read_settings(std::string_view config_json);

// The longest response bodies that the self-updater reads into memory: the manifest is a small JSON
// document, and an installer far below a gibibyte.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = std::uint64_t{1} << 20;
inline constexpr std::uint64_t MAX_INSTALLER_BYTES = std::uint64_t{1} << 30;

struct BodyLimits {
    std::uint64_t manifest = MAX_MANIFEST_BYTES;
    std::uint64_t installer = MAX_INSTALLER_BYTES;
};

// What the application registers at start-up: its configuration of the self-updater and the facts
// about the running program that the self-updater cannot find out itself.
struct Registration {
    std::string config_json;      // the "updater" configuration object
    std::string current_version;  // the package version, a semantic version
    BundleType bundle_type = BundleType::unknown;
    std::string root_certificates;  // PEM roots for the updater's requests; empty: compiled-in
    BodyLimits body_limits;         // the defaults; tests lower them
};

}  // namespace kelmor::framework::updater
