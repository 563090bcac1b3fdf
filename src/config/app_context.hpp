#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/semver.hpp"
#include "config/asset_table.hpp"
#include "framework/access.hpp"
#include "framework/application.hpp"
#include "framework/window_settings.hpp"

namespace kelmor::config {

using framework::AllowedCommand;
using framework::CommandOrigin;
using framework::GlobPattern;
using framework::Rgba;
using framework::RgbaImage;
using framework::WindowSettings;

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    std::string csp;
    bool with_global_api = true;
    // {"updater": <the self-updater's settings>}, read once when the self-updater is registered.
    nlohmann::json plugins;
};

struct PackageInfo {
    std::string name;
    base::SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The access rules of the framework's own commands. The program declares no permission set for
// its own commands, which therefore need no rule.
struct AccessRules {
    std::vector<AllowedCommand> allowed;
};

// Everything the framework runs the application from; built once, read-only afterwards.
struct AppContext {
    AppConfig config;
    AssetTable assets;
    std::optional<RgbaImage> default_window_icon;
    PackageInfo package_info;
    AccessRules access;
    // Injected into every document at start, in this order: the host bridge, the self-updater's.
    std::vector<std::string> global_scripts;
};

// Builds the context from the compiled-in values. Reads nothing but the executable's icon and the
// system's icon size. Throws std::runtime_error should a compiled-in value not parse.
AppContext generate_context(AssetTable assets);

}  // namespace kelmor::config
