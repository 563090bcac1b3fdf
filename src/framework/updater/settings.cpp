/*
 * Turns the updater member of the plugins JSON into Settings. Each known member is type-checked,
 * and a wrong type fails the whole read with an invalid_settings error. An absent member leaves
 * its default in place.
 */
#include "framework/updater/settings.hpp"

#include <nlohmann/json.hpp>

namespace kelmor::framework::updater {
namespace {

using nlohmann::json;

Error invalid(std::string_view why) {
    return make_error(ErrorCode::invalid_settings, why);
}

std::expected<InstallMode, Error> read_install_mode(const json& value) {
    // Comparing a JSON value with a string is false for any non-string value, so a number or an
    // object also reaches the error.
    if (value == "passive") {
        return InstallMode::passive;
    }
    if (value == "quiet") {
        return InstallMode::quiet;
    }
    if (value == "basicUi") {
        return InstallMode::basic_ui;
    }
    return std::unexpected(invalid("windows.installMode is not passive, quiet or basicUi"));
}

}  // namespace

std::string_view bundle_type_name(BundleType type) {
    switch (type) {
        case BundleType::nsis:
            return "nsis";
        case BundleType::msi:
            return "msi";
        case BundleType::unknown:
            break;
    }
    // Any value outside the listed enumerators also yields "unknown".
    return "unknown";
}

std::expected<Settings, Error> read_settings(const json& plugins) {
    const auto updater = plugins.find("updater");  // end() for anything but an object
    if (updater == plugins.end() || !updater->is_object()) {
        return std::unexpected(invalid("the plugins configuration has no updater object"));
    }
    const json& config = *updater;
    Settings settings;
    if (auto it = config.find("endpoints"); it != config.end()) {
        if (!it->is_array()) {
            return std::unexpected(invalid("endpoints is not an array"));
        }
        // Endpoints keep their order, and one non-string entry rejects them all. An empty array
        // passes here; build() refuses it later.
        for (const json& endpoint : *it) {
            if (!endpoint.is_string()) {
                return std::unexpected(invalid("an endpoint is not a string"));
            }
            settings.endpoints.push_back(endpoint.get<std::string>());
        }
    }
    if (auto it = config.find("pubkey"); it != config.end()) {
        if (!it->is_string()) {
            return std::unexpected(invalid("pubkey is not a string"));
        }
        settings.pubkey = it->get<std::string>();
    }
    if (auto it = config.find("requireSignedVersion"); it != config.end()) {
        if (!it->is_boolean()) {
            return std::unexpected(invalid("requireSignedVersion is not a boolean"));
        }
        settings.require_signed_version = it->get<bool>();
    }
    if (auto windows = config.find("windows"); windows != config.end()) {
        if (!windows->is_object()) {
            return std::unexpected(invalid("windows is not an object"));
        }
        // An absent installMode, or an absent windows object, keeps the passive default.
        if (auto mode = windows->find("installMode"); mode != windows->end()) {
            auto install_mode = read_install_mode(*mode);
            if (!install_mode) {
                return std::unexpected(install_mode.error());
            }
            settings.install_mode = *install_mode;
        }
    }
    return settings;
}

}  // namespace kelmor::framework::updater
