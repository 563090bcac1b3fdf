#pragma once
// The releases that with-signed-releases.sh publishes on the update server of
// with-update-servers.sh (tests/network/win32), as a Windows test program finds them.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/updater/registration.hpp"
#include "wine_servers.hpp"

namespace kelmor::testing {

// The registration of a launcher at version 0.1.1 that asks for the release of `kind` (zip, nsis
// or msi) and trusts its key and the servers' CA.
inline framework::updater::Registration release_registration(const std::string& kind) {
    const nlohmann::json plugins = {
        {"updater", nlohmann::json::parse(read_file(server_file("config-" + kind + ".json")))}};
    auto settings = framework::updater::read_settings(plugins);
    if (!settings) {
        throw std::runtime_error("config-" + kind + ".json: " + settings.error().detail);
    }
    framework::updater::Registration registration;
    registration.settings = std::move(*settings);
    registration.current_version = *base::SemVer::parse("0.1.1");
    registration.root_certificates = read_file(server_file("ca.pem"));
    return registration;
}

}  // namespace kelmor::testing
