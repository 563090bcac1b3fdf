#include "self_update/registration.hpp"

#include <nlohmann/json.hpp>

namespace kelmor::self_update {

std::expected<framework::updater::Registration, std::string> launcher_updater_registration(
    std::string_view plugins_json, std::string version) {
    nlohmann::json plugins = nlohmann::json::parse(plugins_json, nullptr, false);
    if (!plugins.is_object() || !plugins.contains("updater") || !plugins["updater"].is_object()) {
        return std::unexpected("the plugins configuration has no updater object");
    }
    framework::updater::Registration registration;
    registration.config_json = plugins["updater"].dump();
    registration.current_version = std::move(version);
    registration.bundle_type = framework::updater::BundleType::nsis;
    return registration;
}

}  // namespace kelmor::self_update
