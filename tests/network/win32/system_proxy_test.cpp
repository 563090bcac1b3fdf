// The system's proxy settings under Wine: the proxy variables and the current user's Internet
// Settings values, written as Windows keeps them, and requests to the update server on the Linux
// side (with-update-servers.sh) through its CONNECT proxy, which logs each tunnel before it opens
// it.
//
// Every program in the prefix shares the registry, and test programs run side by side: this one
// writes its Internet Settings into a key of its own that stands in for HKEY_CURRENT_USER in this
// process only, so that no other program takes its proxy and no other program's settings reach it.

// Winsock before windows.h, as asio (through the client) needs it.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "wine_servers.hpp"

namespace kelmor::network {
namespace {

using namespace kelmor::testing;

constexpr const wchar_t* INTERNET_SETTINGS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

constexpr const char* PROXY_VARIABLES[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

std::wstring wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// The Internet Settings values of one case; an absent value is not written.
struct Settings {
    std::optional<DWORD> proxy_enable;
    std::optional<std::string> proxy_server;
    std::optional<std::string> proxy_override;
};

// A case: the settings, the variables set (all others unset), and whether the proxy carries the
// requests.
struct Case {
    const char* name;
    Settings settings;
    std::vector<std::pair<const char*, std::string>> variables;
    bool through_proxy;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
  public:
    RefusingPort() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (socket_ == INVALID_SOCKET ||
            ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no port to refuse connections on");
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() {
        closesocket(socket_);
        WSACleanup();
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    unsigned port_ = 0;
};

std::size_t tunnels() {
    std::istringstream lines(read_file(server_file("proxy.log")));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.starts_with("CONNECT ") ? 1 : 0;
    return count;
}

class SystemProxy : public ::testing::Test {
  protected:
    SystemProxy() {
        write_file(server_file("root/catalog.json"), "catalog");
        const std::wstring own =
            L"Software\\KelmorTests\\" + std::to_wstring(GetCurrentProcessId());
        RegDeleteTreeW(HKEY_CURRENT_USER, own.c_str());
        if (RegCreateKeyExW(HKEY_CURRENT_USER, own.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &user_, nullptr) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_CURRENT_USER, user_) != ERROR_SUCCESS)
            throw std::runtime_error("cannot give this process a current user of its own");
        own_key_ = own;
    }
    ~SystemProxy() override {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(user_);
        RegDeleteTreeW(HKEY_CURRENT_USER, own_key_.c_str());
        set_variables({});
    }

    static void set_variables(const std::vector<std::pair<const char*, std::string>>& variables) {
        for (const char* name : PROXY_VARIABLES)
            _putenv_s(name, "");  // removes it, also one that Wine took over from Linux
        for (const auto& [name, value] : variables)
            _putenv_s(name, value.c_str());
    }

    static void write_settings(const Settings& settings) {
        RegDeleteTreeW(HKEY_CURRENT_USER, INTERNET_SETTINGS);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, INTERNET_SETTINGS, 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (settings.proxy_enable) {
            EXPECT_EQ(RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&*settings.proxy_enable),
                                     sizeof(DWORD)),
                      ERROR_SUCCESS);
        }
        for (const auto& [name, text] : {std::pair{L"ProxyServer", &settings.proxy_server},
                                         std::pair{L"ProxyOverride", &settings.proxy_override}}) {
            if (!*text)
                continue;
            const std::wstring value = wide(**text);
            EXPECT_EQ(
                RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    // Two requests through one client built after the case's settings were made; whether the proxy
    // carried them. The proxy logs a tunnel before it answers the CONNECT, so every tunnel of this
    // case is counted once its requests have been answered. (How many tunnels it opened is not
    // asked: whether the second request finds the first one's connection back in the pool depends
    // on timing.)
    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        write_settings(c.settings);
        set_variables(c.variables);
        const std::size_t before = tunnels();
        auto client = HttpClient::create(read_file(server_file("ca.pem")));
        set_variables({});
        ASSERT_TRUE(client) << client.error();
        for (int i = 0; i < 2; ++i) {
            const auto fetched =
                fetch(**client, server_url("KELMOR_TEST_TRUSTED_PORT") + "/catalog.json");
            EXPECT_TRUE(fetched && fetched->body == "catalog")
                << (fetched ? fetched->body : fetched.error().description);
        }
        EXPECT_EQ(tunnels() > before, c.through_proxy);
    }

    const std::string proxy_ = "127.0.0.1:" + environment("KELMOR_TEST_PROXY_PORT");
    const std::string proxy_url_ = "http://" + proxy_;

  private:
    HKEY user_ = nullptr;
    std::wstring own_key_;
};

// The manual proxy of the Internet Settings carries the requests where it applies.
TEST_F(SystemProxy, InternetSettingsProxyCarriesTheRequestsUnlessTheBypassListNamesTheHost) {
    const Case cases[] = {
        {"switched on", {1, proxy_, {}}, {}, true},
        {"<local>: localhost has no dot", {1, proxy_, "<local>"}, {}, false},
        {"wildcard", {1, proxy_, "*.example.org;LOCAL*"}, {}, false},
        {"other hosts only", {1, proxy_, "*.example.org updates"}, {}, true},
        {"for https", {1, "https=" + proxy_, {}}, {}, true},
        {"for http only", {1, "http=" + proxy_, {}}, {}, false},
        {"switched off", {0, proxy_, {}}, {}, false},
        {"never switched on", {{}, proxy_, {}}, {}, false},
        {"no settings", {}, {}, false},
    };
    for (const Case& c : cases)
        check(c);
}

// A variable that names a proxy wins over the Internet Settings; NO_PROXY applies to either.
TEST_F(SystemProxy, AProxyVariableWinsOverTheInternetSettings) {
    const RefusingPort refusing;
    const Settings unreachable{1, refusing.address(), {}};  // a request through it would fail
    const Case cases[] = {
        {"HTTPS_PROXY", unreachable, {{"HTTPS_PROXY", proxy_url_}}, true},
        {"https_proxy", unreachable, {{"https_proxy", proxy_url_}}, true},
        {"ALL_PROXY", unreachable, {{"ALL_PROXY", proxy_url_}}, true},
        {"all_proxy", unreachable, {{"all_proxy", proxy_url_}}, true},
        {"HTTP_PROXY only: none for https", unreachable, {{"HTTP_PROXY", proxy_url_}}, false},
        {"NO_PROXY", {}, {{"HTTPS_PROXY", proxy_url_}, {"NO_PROXY", "localhost"}}, false},
        {"no_proxy", {}, {{"HTTPS_PROXY", proxy_url_}, {"no_proxy", "localhost"}}, false},
        {"NO_PROXY with the settings' proxy", {1, proxy_, {}}, {{"NO_PROXY", "localhost"}}, false},
        {"NO_PROXY naming another host", {1, proxy_, {}}, {{"NO_PROXY", "example.org"}}, true},
    };
    for (const Case& c : cases)
        check(c);
}

}  // namespace
}  // namespace kelmor::network
