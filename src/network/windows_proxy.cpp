/*
 * Turns Windows proxy settings, given as plain text, into a ProxyRoute. list_entries splits server
 * and bypass lists, proxy_for_scheme picks the server for the URL's scheme, bypass_list_names
 * matches the host against the bypass entries, and url_parts takes scheme and host from libcurl's
 * URL parser. windows_route lets proxy variables that name a proxy win over the Internet Settings.
 */
#include "network/windows_proxy.hpp"

#include <curl/curl.h>
#include <memory>
#include <vector>

#include "base/ascii.hpp"

namespace kelmor::network {

namespace {

// The entries of a list separated by ';' or blanks, empty ones left out.
std::vector<std::string_view> list_entries(std::string_view list) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last entry, with no separator after it, is
    // kept too; "a;;b " gives "a" and "b".
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == ';' || list[i] == ' ' || list[i] == '\t' ||
            list[i] == '\r' || list[i] == '\n') {
            if (i > start)
                entries.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    return entries;
}

// `text` matches `pattern`, in which '*' stands for any run of characters; ASCII case-insensitive.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    // `star` remembers the last '*' and `resume` the text position it started at; on a mismatch
    // the star takes one more character. For "*.lan" and "pc.lan" the star absorbs "p", then "c",
    // and ".lan" matches the rest.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() &&
                   base::ascii_lower(pattern[p]) == base::ascii_lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "pc*" matches "pc".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

UrlParts url_parts(std::string_view url) {
    struct UrlFree {
        void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
    };
    UrlParts parts;
    // A URL that libcurl refuses gives empty parts; an empty host leads to a direct route in
    // manual_proxy_route.
    const std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return parts;
    for (auto [part, out] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, {CURLUPART_HOST, &parts.host}}) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), part, &value, 0) == CURLUE_OK && value != nullptr)
            *out = value;
        curl_free(value);
    }
    return parts;
}

}  // namespace

std::string proxy_for_scheme(std::string_view servers, std::string_view scheme) {
    std::string_view plain;
    for (const std::string_view entry : list_entries(servers)) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (plain.empty())
                plain = entry;
        } else if (base::ascii_iequal(entry.substr(0, equals), scheme) &&
                   equals + 1 < entry.size()) {
            plain = entry.substr(equals + 1);
            break;
        }
    }
    if (plain.empty() || plain.find("://") != std::string_view::npos)
        return std::string(plain);
    return "http://" + std::string(plain);
}

bool bypass_list_names(std::string_view bypass, std::string_view host) {
    for (const std::string_view entry : list_entries(bypass)) {
        // "<local>" only ever names dotless hosts; for any other host the search goes on with the
        // next entry.
        if (base::ascii_iequal(entry, "<local>")) {
            if (host.find('.') == std::string_view::npos)
                return true;
        } else if (wildcard_match(entry, host)) {
            return true;
        }
    }
    return false;
}

ProxyRoute manual_proxy_route(std::string_view servers, std::string_view bypass,
                              std::string_view url) {
    const UrlParts parts = url_parts(url);
    // A bypassed host, or a URL without one, goes direct with no NO_PROXY list.
    if (parts.host.empty() || bypass_list_names(bypass, parts.host))
        return {};
    return {proxy_for_scheme(servers, parts.scheme), {}};
}

ProxyRoute windows_route(const ProxySettings& variables, const InternetSettings& settings,
                         std::string_view url) {
    if (variables.names_a_proxy())
        return {std::string(variables.for_url(url)), variables.no_proxy};
    // With the manual proxy switched off the request goes direct, though NO_PROXY still travels
    // with it.
    if (!settings.proxy_enable)
        return {{}, variables.no_proxy};
    // Only the proxy is kept from the manual route, which already holds its bypass decision;
    // NO_PROXY is added from the variables.
    return {manual_proxy_route(settings.proxy_server, settings.proxy_override, url).proxy,
            variables.no_proxy};
}

}  // namespace kelmor::network
