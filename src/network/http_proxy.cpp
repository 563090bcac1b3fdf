/*
 * Reads the proxy variables of the environment once into a ProxySettings and picks the proxy of a
 * request by the URL's scheme. The http and https settings each fall back to all_proxy/ALL_PROXY
 * when their own variable is unset or empty.
 */
#include "network/http_proxy.hpp"

#include <cstdlib>
#include <initializer_list>

#include "base/ascii.hpp"

namespace kelmor::network {

namespace {

// Returns the value of the first name in `names` that is set and non-empty, so the lower-case
// name, listed first, wins; empty when none is.
std::string first_set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

bool has_scheme(std::string_view url, std::string_view scheme) {
    return url.size() >= scheme.size() && base::ascii_iequal(url.substr(0, scheme.size()), scheme);
}

}  // namespace

ProxySettings ProxySettings::from_environment() {
    // libcurl on its own would ignore an upper-case HTTP_PROXY; the launcher reads all of them
    // itself and hands libcurl the result.
    const std::string all = first_set({"all_proxy", "ALL_PROXY"});
    ProxySettings settings;
    settings.http = first_set({"http_proxy", "HTTP_PROXY"});
    if (settings.http.empty())
        settings.http = all;
    settings.https = first_set({"https_proxy", "HTTPS_PROXY"});
    if (settings.https.empty())
        settings.https = all;
    settings.no_proxy = first_set({"no_proxy", "NO_PROXY"});
    return settings;
}

std::string_view ProxySettings::for_url(std::string_view url) const {
    if (has_scheme(url, "https://"))
        return https;
    if (has_scheme(url, "http://"))
        return http;
    // Any other scheme gets an empty proxy, which means a direct connection.
    return {};
}

}  // namespace kelmor::network
