#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "framework/updater/settings.hpp"

namespace kelmor::self_update {

// The self-updater's registration for this launcher: the "updater" member of the configuration's
// plugins object (JSON text {"updater":{...}}), the package version, and the installer kind of the
// launcher's packaging, NSIS. Fails with a description when the plugins object has no "updater"
// object.
std::expected<framework::updater::Registration, std::string> launcher_updater_registration(
    std::string_view plugins_json, std::string version);

}  // namespace kelmor::self_update
