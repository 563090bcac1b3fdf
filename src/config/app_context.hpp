#pragma once
#include <cstdint>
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

struct WindowsUpdaterSettings {
    std::string install_mode;
};

// The self-updater's settings: where its manifest lives, the minisign public-key file (Base64) that
// signs launcher updates, whether a signed version is required and how the installer runs.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool require_signed_version = true;
    WindowsUpdaterSettings windows;
};

struct Plugins {
    UpdaterSettings updater;
};

// The plugins object as the self-updater reads it: {"updater":{...}}.
std::string plugins_json(const Plugins& plugins);

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    std::string csp;
    bool with_global_api = true;
    std::string frontend_dist;
    std::vector<std::string> bundle_icon;
    Plugins plugins;
};

struct PackageInfo {
    std::string name;
    base::SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// One permission the framework knows for its built-in modules and its self-updater.
struct Permission {
    std::string_view identifier;
    std::string_view description;
    std::vector<std::string_view> commands;
};

// The access authority: the framework's permission catalogue and the rules of this program. The
// program declares no permission set for its own commands, which therefore need no rule.
struct AccessRules {
    std::vector<Permission> catalogue;
    std::vector<AllowedCommand> allowed;
    bool app_commands_need_permission = false;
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
