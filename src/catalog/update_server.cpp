#include "catalog/update_server.hpp"

#include <utility>

#include "catalog/messages.hpp"

namespace kelmor::catalog {

asio::awaitable<base::Result<network::HttpResponse>> update_server_get(network::HttpClient& client,
                                                                       std::string path,
                                                                       std::string base_url) {
    // Plain concatenation: the paths are the launcher's own, nothing is escaped or normalised.
    auto response = co_await client.get(base_url + path);
    if (!response)
        co_return std::unexpected(base::Message(messages::UPDATE_SERVER_UNREACHABLE));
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
    // The declared length is not trusted: the cap is checked on what actually arrives.
    std::string body;
    for (;;) {
        auto chunk = co_await response->next_chunk();
        if (!chunk)
            co_return std::unexpected(base::Message(messages::DOWNLOAD_INTERRUPTED));
        if (!*chunk)
            co_return body;
        if ((*chunk)->size() > max - body.size())
            co_return std::unexpected(base::Message(messages::CATALOG_TOO_LARGE));
        body += **chunk;
    }
}

}  // namespace kelmor::catalog
