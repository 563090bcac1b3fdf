#pragma once
// The proxy of a request on Windows, from the proxy variables and the current user's Internet
// Settings as Windows writes them. Plain text rules, so that they are the same (and tested) on
// every platform; http_proxy_win32.cpp reads the values.
#include <string>
#include <string_view>

#include "network/http_proxy.hpp"

namespace kelmor::network {

// The proxy for a request of `scheme` ("http", "https") from a proxy server list: one address
// for every scheme ("host:port"), or addresses per scheme ("http=host:port;https=host:port"),
// entries separated by ';' or blanks. A scheme's own entry wins over a plain one; empty when the
// list has neither. As libcurl takes it: "http://host:port" unless the entry names its scheme.
std::string proxy_for_scheme(std::string_view servers, std::string_view scheme);

// Whether a bypass list names `host`: entries separated by ';' or blanks; "<local>" names every
// host without a dot; in other entries '*' stands for any run of characters; case does not count.
bool bypass_list_names(std::string_view bypass, std::string_view host);

// The route of a request to `url` through a manual proxy (`servers`) with its bypass list: direct
// when the list names the URL's host or the servers name no proxy for its scheme.
ProxyRoute manual_proxy_route(std::string_view servers, std::string_view bypass,
                              std::string_view url);

// The current user's Internet Settings values of a manual proxy.
struct InternetSettings {
    bool proxy_enable = false;   // ProxyEnable: the manual proxy is switched on
    std::string proxy_server;    // ProxyServer: the server list of proxy_for_scheme()
    std::string proxy_override;  // ProxyOverride: the bypass list of bypass_list_names()
};

// The route of a request to `url` on Windows. When a proxy variable names a proxy, the variables
// decide alone, as on every other platform: a user who sets them for one program or one shell
// means them to win over the machine-wide settings. Otherwise the Internet Settings' manual proxy
// applies when it is switched on. NO_PROXY names hosts reached directly in either case.
ProxyRoute windows_route(const ProxySettings& variables, const InternetSettings& settings,
                         std::string_view url);

}  // namespace kelmor::network
