/*
 * Builds the launcher's updater registration from the configuration's plugins object, handing on
 * only the settings reader's error detail when reading fails, with the package version and the
 * bundle type fixed to NSIS.
 */
#include "self_update/registration.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace kelmor::self_update {

std::expected<framework::updater::Registration, std::string> launcher_updater_registration(
    const nlohmann::json& plugins, base::SemVer version) {
    auto settings = framework::updater::read_settings(plugins);
    if (!settings) {
        return std::unexpected(std::move(settings.error().detail));
    }
    framework::updater::Registration registration;
    registration.settings = std::move(*settings);
    registration.current_version = std::move(version);
    registration.bundle_type = framework::updater::BundleType::nsis;
    return registration;
}

}  // namespace kelmor::self_update
