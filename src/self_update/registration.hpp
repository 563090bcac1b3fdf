#pragma once
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "base/semver.hpp"
#include "framework/updater/registration.hpp"

namespace kelmor::self_update {

// The self-updater's registration for this launcher: the settings read from the "updater" member
// of the configuration's plugins object, the package version, and the installer kind of the
// launcher's packaging, NSIS. Fails with a description when the plugins object has no valid
// "updater" object.
std::expected<framework::updater::Registration, std::string> launcher_updater_registration(
    const nlohmann::json& plugins, base::SemVer version);

}  // namespace kelmor::self_update
