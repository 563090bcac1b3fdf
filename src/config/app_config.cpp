/*
 * Builds the compiled-in application configuration: a fixed main-window setup, a content security
 * policy derived from the bridge's endpoints, and the self-updater's plugin settings. Those
 * settings carry a Base64 minisign public-key file made from the catalog key. app_config gathers
 * all of these into one AppConfig.
 */
#include "config/app_config.hpp"

#include "base/base64.hpp"
#include "base/minisign.hpp"
#include "framework/bridge_script.hpp"
#include "kelmor/build_config.hpp"

namespace kelmor::config {

WindowSettings main_window_settings() {
    WindowSettings window;
    window.label = "main";
    window.create = true;
    window.url = "index.html";
    window.title = std::string(PRODUCT_NAME);
    window.width = 1280;
    window.height = 760;
    window.min_width = 850;
    window.min_height = 600;
    window.max_width.reset();
    window.max_height.reset();
    window.x.reset();
    window.y.reset();
    window.center = false;
    window.background_color = Rgba{16, 18, 19, 255};
    window.resizable = window.maximizable = window.minimizable = window.closable = true;
    window.decorations = window.shadow = true;
    window.visible = window.focus = window.focusable = true;
    window.fullscreen = window.maximized = window.transparent = false;
    window.always_on_top = window.always_on_bottom = window.visible_on_all_workspaces = false;
    window.skip_taskbar = window.content_protected = false;
    window.drag_drop_enabled = true;
    window.zoom_hotkeys_enabled = window.browser_extensions_enabled = false;
    window.javascript_disabled = false;
    window.incognito = false;
    window.use_https_scheme = false;
    return window;
}

std::string content_security_policy() {
    // The bridge's endpoints and nothing else; a bridge without any allows no connection at all.
    std::string policy = "default-src 'self'; connect-src";
    // Each endpoint is appended after a space, so two endpoints give "connect-src a b"; an empty
    // list would leave the directive bare, which is why 'none' is added below.
    for (const std::string_view endpoint : framework::IPC_ENDPOINTS) {
        policy += ' ';
        policy += endpoint;
    }
    if (framework::IPC_ENDPOINTS.empty())
        policy += " 'none'";
    policy +=
        "; img-src 'self'; style-src 'self'; object-src 'none'; frame-src 'none'; "
        "base-uri 'none'; form-action 'none'";
    return policy;
}

std::string updater_pubkey(std::string_view key_line) {
    const auto key = base::minisign::parse_public_key_line(key_line);
    // A key line that does not parse yields an empty string, not an error, so plugins still
    // builds, with an empty pubkey.
    if (!key) {
        return {};
    }
    // minisign shows the key id as a little-endian number in upper-case hex.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string file = "untrusted comment: minisign public key ";
    // The key id's bytes are written from last to first, two upper-case hex digits each, so a key
    // id beginning with the bytes 0x01 0xAB ends its text with "AB01".
    for (auto it = key->key_id.rbegin(); it != key->key_id.rend(); ++it) {
        file += hex[*it >> 4];
        file += hex[*it & 15];
    }
    file += '\n';
    file += key_line;
    file += '\n';
    return base::base64_encode(file);
}

nlohmann::json plugins() {
    // The manifest endpoint is the update server's base URL followed by /launcher/stable.json; the
    // signed-version rule and the passive install mode are fixed here.
    return {
        {"updater",
         {{"endpoints", {std::string(build_config::update_server_url) + "/launcher/stable.json"}},
          {"pubkey", updater_pubkey(build_config::catalog_public_key)},
          {"requireSignedVersion", true},
          {"windows", {{"installMode", "passive"}}}}}};
}

AppConfig app_config() {
    AppConfig config;
    config.product_name = std::string(PRODUCT_NAME);
    config.version = std::string(VERSION);
    config.identifier = std::string(build_config::app_identifier);
    config.windows = {main_window_settings()};
    config.csp = content_security_policy();
    config.with_global_api = true;
    config.plugins = plugins();
    return config;
}

}  // namespace kelmor::config
