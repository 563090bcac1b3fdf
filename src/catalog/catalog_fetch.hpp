#pragma once
#include <asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "catalog/catalog.hpp"
#include "catalog/http_client.hpp"
#include "catalog/message.hpp"
#include "kelmor/build_config.hpp"

namespace kelmor {

inline constexpr std::string_view CATALOG_PATH = "/launcher/catalog.json";
inline constexpr std::string_view CATALOG_SIGNATURE_PATH = "/launcher/catalog.json.sig";

// Fetches the catalog and then its signature file from the update server, each under its cap, and
// returns the verified and validated catalog or one German message. One request each, no retry,
// nothing cached.
asio::awaitable<Result<Catalog>> fetch_signed_catalog(
    HttpClient& client, std::string base_url = std::string(build_config::update_server_url),
    std::string public_key_line = std::string(CATALOG_PUBLIC_KEY),
    UnixClock clock = system_unix_seconds);

}  // namespace kelmor
