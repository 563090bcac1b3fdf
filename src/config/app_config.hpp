#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config/app_context.hpp"

// The compiled-in values of the configuration, each built by one function.
namespace kelmor::config {

inline constexpr std::string_view PRODUCT_NAME = "KELMOR";
inline constexpr std::string_view VERSION = "0.1.1";

// The one window "main".
WindowSettings main_window_settings();

// The content security policy: eight directives; the page reaches nothing but the host bridge.
std::string content_security_policy();

// The minisign public-key file of `key_line` ("untrusted comment: minisign public key <ID>\n"
// followed by the key line and "\n"), Base64-encoded; empty when the key line does not parse.
std::string updater_pubkey(std::string_view key_line);

// The plugins object, the one place where the self-updater's settings are written: {"updater":
// {...}} with its manifest endpoint, the catalog key's public-key file (updater_pubkey), the
// signed-version rule and the installer's mode.
nlohmann::json plugins();

// Everything of AppConfig, in its order.
AppConfig app_config();

}  // namespace kelmor::config
