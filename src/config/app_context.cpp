/*
 * Assembles the AppContext from the compiled-in configuration, the given assets, the window icon
 * if one loads, package data built from the compiled-in name and version, access rules and the two
 * start-up scripts. Only the framework's event listen and unlisten commands are allowed, and only
 * for local calls from the window matching "main".
 */
#include "config/app_context.hpp"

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
    // A pattern that fails to compile throws, and generate_context passes the exception on to its
    // caller.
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

AppContext generate_context(AssetTable assets) {
    AppConfig config = app_config();

    std::optional<RgbaImage> icon;
    // Without a loadable icon the context holds an empty optional rather than failing.
    if (auto pixels = load_default_window_icon()) {
        icon = RgbaImage{pixels->width, pixels->height, std::move(pixels->rgba)};
    }

    // The package version is parsed from VERSION, the same text written into the configuration.
    auto version = base::SemVer::parse(VERSION);
    if (!version) {
        throw std::runtime_error("the package version is no semantic version");
    }
    PackageInfo package{std::string(PRODUCT_NAME), std::move(*version), "", "KELMOR Launcher",
                        "kelmor-launcher"};

    AccessRules access;
    access.allowed = {main_window_may(EVENT_LISTEN_COMMAND),
                      main_window_may(EVENT_UNLISTEN_COMMAND)};

    return AppContext{std::move(config), std::move(assets),
                      std::move(icon),   std::move(package),
                      std::move(access), {framework::bridge_script(), updater_script()}};
}

}  // namespace kelmor::config
