#include "config/app_context.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "config/updater_script.hpp"
#include "config/window_icon.hpp"
#include "framework/bridge_script.hpp"

namespace kelmor::config {
namespace {

GlobPattern window_pattern(std::string_view text) {
    auto pattern = GlobPattern::compile(text);
    if (!pattern) {
        throw std::runtime_error("window pattern \"" + std::string(text) +
                                 "\" does not compile: " + pattern.error());
    }
    return std::move(*pattern);
}

AllowedCommand main_window_may(std::string_view command) {
    AllowedCommand rule;
    rule.command = std::string(command);
    rule.origin = CommandOrigin::local;
    rule.windows = {window_pattern("main")};
    return rule;
}

}  // namespace

std::string plugins_json(const Plugins& plugins) {
    const UpdaterSettings& updater = plugins.updater;
    nlohmann::ordered_json json = {
        {"updater",
         {{"endpoints", updater.endpoints},
          {"pubkey", updater.pubkey},
          {"requireSignedVersion", updater.require_signed_version},
          {"windows", {{"installMode", updater.windows.install_mode}}}}}};
    return json.dump();
}

AppContext generate_context(AssetTable assets) {
    AppConfig config = app_config();

    std::optional<RgbaImage> icon;
    if (auto pixels = load_default_window_icon()) {
        icon = RgbaImage{pixels->width, pixels->height, std::move(pixels->rgba)};
    }

    auto version = base::SemVer::parse(VERSION);
    if (!version) {
        throw std::runtime_error("the package version is no semantic version");
    }
    PackageInfo package{std::string(PRODUCT_NAME), std::move(*version), "", "KELMOR Launcher",
                        "kelmor-launcher"};

    AccessRules access;
    access.catalogue = framework_permission_catalogue();
    access.allowed = {main_window_may(EVENT_LISTEN_COMMAND),
                      main_window_may(EVENT_UNLISTEN_COMMAND)};
    access.app_commands_need_permission = false;

    return AppContext{std::move(config), std::move(assets),
                      std::move(icon),   std::move(package),
                      std::move(access), {framework::bridge_script(), updater_script()}};
}

}  // namespace kelmor::config
