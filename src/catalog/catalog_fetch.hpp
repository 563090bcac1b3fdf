#pragma once
#include <asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "catalog/catalog.hpp"
#include "network/http_client.hpp"

namespace kelmor::catalog {

inline constexpr std::string_view CATALOG_PATH = "/launcher/catalog.json";
inline constexpr std::string_view CATALOG_SIGNATURE_PATH = "/launcher/catalog.json.sig";

// Fetches the catalog and then its signature file from the update server, each under its cap, and
// returns the verified and validated catalog or one German message. One request each, no retry,
// nothing cached.
asio::awaitable<base::Result<Catalog>> fetch_signed_catalog(
    network::HttpClient& client, std::string base_url,
    std::string public_key_line = std::string(CATALOG_PUBLIC_KEY),
    UnixClock clock = system_unix_seconds);

}  // namespace kelmor::catalog
