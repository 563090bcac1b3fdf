// The proxy of the current user's Internet Settings under Wine: the settings are written into the
// prefix's registry as Windows keeps them, and the requests go to the update server on the Linux
// side (with-update-servers.sh) through its CONNECT proxy, which logs every tunnel it opens.

// Winsock before windows.h, as asio (through the client) needs it.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "wine_servers.hpp"

namespace kelmor::network {
namespace {

using namespace kelmor::testing;

constexpr const wchar_t* CONNECTIONS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The kinds of connection in DefaultConnectionSettings.
constexpr std::uint32_t DIRECT = 1;
constexpr std::uint32_t MANUAL_PROXY = 2;
constexpr std::uint32_t SCRIPT = 4;

struct InternetSettingsValue {
    std::uint32_t flags = DIRECT;
    std::string proxy;
    std::string bypass;
    std::string script;
};

void append_word(std::vector<BYTE>& bytes, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<BYTE>(word >> shift));
}

// The binary value DefaultConnectionSettings: a version, a change counter, the kinds, then the
// proxy, bypass list and script address, each after its length, and room for later fields.
void write_internet_settings(const InternetSettingsValue& value) {
    static std::uint32_t counter = 0;
    std::vector<BYTE> bytes;
    append_word(bytes, 0x46);
    append_word(bytes, ++counter);
    append_word(bytes, value.flags);
    for (const std::string* text : {&value.proxy, &value.bypass, &value.script}) {
        append_word(bytes, static_cast<std::uint32_t>(text->size()));
        bytes.insert(bytes.end(), text->begin(), text->end());
    }
    bytes.resize(bytes.size() + 28, 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const LSTATUS status = RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                                          bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
}

std::size_t tunnels() {
    std::istringstream lines(read_file(server_file("proxy.log")));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.starts_with("CONNECT ") ? 1 : 0;
    return count;
}

class InternetSettings : public ::testing::Test {
  protected:
    InternetSettings() { write_file(server_file("root/catalog.json"), "catalog"); }
    ~InternetSettings() override {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, CONNECTIONS, L"DefaultConnectionSettings");
    }

    // Two requests through one client built after the settings were written; whether the proxy
    // carried them. (How many tunnels it opened is not asked: whether the second request finds the
    // first one's connection back in the pool depends on timing.)
    bool proxy_carries_two_requests(const InternetSettingsValue& value) {
        write_internet_settings(value);
        const std::size_t before = tunnels();
        auto client = HttpClient::create(read_file(server_file("ca.pem")));
        if (!client)
            throw std::runtime_error(client.error());
        for (int i = 0; i < 2; ++i) {
            const auto fetched =
                fetch(**client, server_url("KELMOR_TEST_TRUSTED_PORT") + "/catalog.json");
            EXPECT_TRUE(fetched && fetched->body == "catalog")
                << (fetched ? fetched->body : fetched.error().description);
        }
        return tunnels() > before;
    }

    const std::string proxy_ = "127.0.0.1:" + environment("KELMOR_TEST_PROXY_PORT");
};

// The proxy carries the requests where it applies, none where the settings leave the server out.
TEST_F(InternetSettings, ManualProxyCarriesTheRequestsUnlessTheBypassListNamesTheHost) {
    struct Case {
        InternetSettingsValue value;
        bool through_proxy;
    };
    const Case cases[] = {
        {{DIRECT | MANUAL_PROXY, proxy_, "", ""}, true},
        {{DIRECT | MANUAL_PROXY, proxy_, "<local>", ""}, false},  // localhost has no dot
        {{DIRECT | MANUAL_PROXY, proxy_, "*.example.org;LOCAL*", ""}, false},
        {{DIRECT | MANUAL_PROXY, proxy_, "*.example.org updates", ""}, true},
        {{DIRECT | MANUAL_PROXY, "https=" + proxy_, "", ""}, true},
        {{DIRECT | MANUAL_PROXY, "http=" + proxy_, "", ""}, false},  // none for https
        {{DIRECT, proxy_, "", ""}, false},                           // saved, but not switched on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.proxy + " bypass \"" + c.value.bypass + "\" kinds " +
                     std::to_string(c.value.flags));
        EXPECT_EQ(proxy_carries_two_requests(c.value), c.through_proxy);
    }
}

// The platform runs the script for each request's address; without an answer from it the manual
// settings apply.
TEST_F(InternetSettings, AutomaticConfigurationScriptChoosesTheProxy) {
    const std::string scripts = "http://127.0.0.1:" + environment("KELMOR_TEST_PAC_PORT") + "/";
    write_file(server_file("pac/proxy.pac"),
               "function FindProxyForURL(url, host) {\n"
               "  return host == \"localhost\" ? \"PROXY " +
                   proxy_ + "\" : \"DIRECT\";\n}\n");
    write_file(server_file("pac/direct.pac"),
               "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n");
    struct Case {
        InternetSettingsValue value;
        bool through_proxy;
    };
    const Case cases[] = {
        {{DIRECT | SCRIPT, "", "", scripts + "proxy.pac"}, true},
        {{DIRECT | SCRIPT, "", "", scripts + "direct.pac"}, false},
        {{DIRECT | SCRIPT | MANUAL_PROXY, proxy_, "", scripts + "direct.pac"}, false},
        {{DIRECT | SCRIPT | MANUAL_PROXY, proxy_, "", scripts + "missing.pac"}, true},
        {{DIRECT | SCRIPT, "", "", scripts + "missing.pac"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.script + " manual \"" + c.value.proxy + "\"");
        EXPECT_EQ(proxy_carries_two_requests(c.value), c.through_proxy);
    }
}

}  // namespace
}  // namespace kelmor::network
