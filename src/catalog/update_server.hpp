#pragma once
#include <asio/awaitable.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "network/http_client.hpp"

namespace kelmor::catalog {

// A plain GET of `base_url` + `path` (path begins with "/"). The result is a response with status
// 200 whose body has not been read yet, or the German message for an unreachable server or any
// other status.
asio::awaitable<base::Result<network::HttpResponse>> update_server_get(network::HttpClient& client,
                                                                       std::string path,
                                                                       std::string base_url);

// The whole body of such a GET, refused as soon as it would exceed `max` bytes.
asio::awaitable<base::Result<std::string>> read_body_limited(network::HttpClient& client,
                                                             std::string path, std::size_t max,
                                                             std::string base_url);

}  // namespace kelmor::catalog
