#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace kelmor::network {

// Which proxy one request takes, in libcurl's terms.
struct ProxyRoute {
    std::string proxy;     // empty: a direct connection
    std::string no_proxy;  // hosts reached directly all the same (NO_PROXY syntax)
};

// The proxy of each request as the system's settings say. Read once when the HTTP client is built;
// asked for every request on the client's network thread.
class ProxySource {
  public:
    virtual ~ProxySource() = default;
    virtual ProxyRoute route_for(std::string_view url) const = 0;
};

// The environment's variables (ProxySettings); on Windows, where none of them names a proxy, the
// current user's Internet Settings (windows_route()).
std::unique_ptr<ProxySource> system_proxy();

// The proxies that the environment asks for. Each variable is honoured in lower and in upper case
// (lower case wins when both are set); an empty value counts as unset.
struct ProxySettings {
    std::string http;      // http_proxy / HTTP_PROXY, else all_proxy / ALL_PROXY
    std::string https;     // https_proxy / HTTPS_PROXY, else all_proxy / ALL_PROXY
    std::string no_proxy;  // no_proxy / NO_PROXY: hosts reached directly

    static ProxySettings from_environment();

    // Whether a variable names a proxy for either scheme.
    bool names_a_proxy() const { return !http.empty() || !https.empty(); }

    // The proxy for a request to `url` by its scheme; empty for a direct connection (NO_PROXY is
    // applied by the transfer itself).
    std::string_view for_url(std::string_view url) const;
};

}  // namespace kelmor::network
