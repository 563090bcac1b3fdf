#include "catalog/http_proxy.hpp"

#include <cstdlib>
#include <initializer_list>

namespace kelmor {

namespace {

std::string first_set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

bool has_scheme(std::string_view url, std::string_view scheme) {
    if (url.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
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
    return {};
}

}  // namespace kelmor
