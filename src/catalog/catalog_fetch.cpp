/*
 * Downloads the catalog and then its signature through read_body_limited, each under its own cap,
 * and hands both to verify_signed_catalog. A failed download returns its error without the next
 * request being made.
 */
#include "catalog/catalog_fetch.hpp"

#include <utility>

#include "catalog/update_server.hpp"

namespace kelmor::catalog {

asio::awaitable<base::Result<Catalog>> fetch_signed_catalog(network::HttpClient& client,
                                                            std::string base_url,
                                                            std::string public_key_line,
                                                            UnixClock clock) {
    auto catalog =
        co_await read_body_limited(client, std::string(CATALOG_PATH), CATALOG_MAX_BYTES, base_url);
    if (!catalog)
        co_return std::unexpected(std::move(catalog.error()));
    // `base_url` is moved only here, at its last use.
    auto signature = co_await read_body_limited(client, std::string(CATALOG_SIGNATURE_PATH),
                                                SIGNATURE_MAX_BYTES, std::move(base_url));
    if (!signature)
        co_return std::unexpected(std::move(signature.error()));
    co_return verify_signed_catalog(*catalog, *signature, public_key_line, clock);
}

}  // namespace kelmor::catalog
