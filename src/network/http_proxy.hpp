#pragma once
#include <string>
#include <string_view>

namespace kelmor {

// The proxies that the environment asks for, read once when the HTTP client is built. Each variable
// is honoured in lower and in upper case (lower case wins when both are set); an empty value counts
// as unset.
struct ProxySettings {
    std::string http;      // http_proxy / HTTP_PROXY, else all_proxy / ALL_PROXY
    std::string https;     // https_proxy / HTTPS_PROXY, else all_proxy / ALL_PROXY
    std::string no_proxy;  // no_proxy / NO_PROXY: hosts reached directly

    static ProxySettings from_environment();

    // The proxy for a request to `url` by its scheme; empty for a direct connection (NO_PROXY is
    // applied by the transfer itself).
    std::string_view for_url(std::string_view url) const;
};

}  // namespace kelmor
