/*
 * Fetches files from the update server through an HTTP client. update_server_get issues the GET
 * and turns a transport failure or a non-200 status into the German messages. read_body_limited
 * builds on it to read the whole body under a size cap, mapping an overflow and an interruption to
 * their own messages.
 */
#include "catalog/update_server.hpp"

#include <utility>

#include "catalog/messages.hpp"
#include "network/capped_body.hpp"

namespace kelmor::catalog {

asio::awaitable<base::Result<network::HttpResponse>> update_server_get(network::HttpClient& client,
                                                                       std::string path,
                                                                       std::string base_url) {
    // Plain concatenation: the paths are the launcher's own, nothing is escaped or normalised.
    auto response = co_await client.get(base_url + path);
    if (!response)
        co_return std::unexpected(base::Message(messages::UPDATE_SERVER_UNREACHABLE));
    // Any status other than exactly 200, other 2xx codes included, gives the not-provided message.
    if (response->status() != 200)
        co_return std::unexpected(base::Message(messages::FILE_NOT_PROVIDED));
    co_return std::move(*response);
}

asio::awaitable<base::Result<std::string>> read_body_limited(network::HttpClient& client,
                                                             std::string path, std::size_t max,
                                                             std::string base_url) {
    auto response = co_await update_server_get(client, std::move(path), std::move(base_url));
    if (!response)
        co_return std::unexpected(std::move(response.error()));
    auto body = co_await network::read_capped_body(*response, max);
    if (!body)
        co_return base::fail(body.error().too_large() ? messages::CATALOG_TOO_LARGE
                                                      : messages::DOWNLOAD_INTERRUPTED);
    co_return std::move(*body);
}

}  // namespace kelmor::catalog
