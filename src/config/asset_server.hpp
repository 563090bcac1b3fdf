#pragma once
#include <string_view>

#include "config/asset_table.hpp"
#include "framework/application.hpp"

namespace kelmor::config {

using framework::AssetResponse;

// Placeholders that a page may hold where a fresh nonce belongs (the page uses none).
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__KELMOR_SCRIPT_NONCE__";
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__KELMOR_STYLE_NONCE__";

// Serves one request. `request` is the request's URL text, either whole (beginning with the
// private origin) or what follows the origin, query and fragment included. `csp` is the configured
// policy; empty means none. The table is read-only, so requests may be served from any thread at
// once.
AssetResponse serve_asset(const AssetTable& table, std::string_view csp, std::string_view request);

}  // namespace kelmor::config
