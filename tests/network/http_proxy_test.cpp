// Which proxy the environment names for a request, with every variable in both cases; and how the
// proxy and bypass lists of Windows' Internet Settings choose one.
#include <gtest/gtest.h>

#include <string>

#include "network/http_proxy.hpp"
#include "network/windows_proxy.hpp"
#include "network_fixture.hpp"

namespace kelmor::network {
namespace {

using testing::ScopedEnv;

// Each case starts from an environment without any proxy variable.
class ProxyEnvironment : public ::testing::Test {
  protected:
    // Each ScopedEnv stays in cleared_ for the fixture's whole life, so all eight names are set
    // empty before any case reads the environment and stay so while it runs.
    ProxyEnvironment() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            cleared_.push_back(std::make_unique<ScopedEnv>(name, ""));
    }

  private:
    // Held by pointer so that growing the vector moves only pointers, never a ScopedEnv itself.
    std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

TEST_F(ProxyEnvironment, EachSchemeTakesItsOwnVariableElseAllProxy) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> environment;
        const char* for_http;
        const char* for_https;
        const char* no_proxy;
    };
    const Case cases[] = {
        {{}, "", "", ""},
        {{{"HTTP_PROXY", "http://upper:1"}}, "http://upper:1", "", ""},
        {{{"http_proxy", "http://lower:1"}}, "http://lower:1", "", ""},
        {{{"HTTPS_PROXY", "http://upper:2"}}, "", "http://upper:2", ""},
        {{{"https_proxy", "http://lower:2"}}, "", "http://lower:2", ""},
        {{{"ALL_PROXY", "http://all:3"}}, "http://all:3", "http://all:3", ""},
        {{{"all_proxy", "http://all:4"}, {"HTTPS_PROXY", "http://s:5"}},
         "http://all:4",
         "http://s:5",
         ""},
        {{{"https_proxy", "http://lower:6"}, {"HTTPS_PROXY", "http://upper:6"}},
         "",
         "http://lower:6",
         ""},  // lower case wins
        {{{"NO_PROXY", "example.org"}}, "", "", "example.org"},
        {{{"no_proxy", "a.example"}, {"NO_PROXY", "b.example"}}, "", "", "a.example"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so this case's ScopedEnv objects end before the next case sets
        // its own.
        std::vector<std::unique_ptr<ScopedEnv>> set;
        std::string trace;
        for (const auto& [name, value] : c.environment) {
            set.push_back(std::make_unique<ScopedEnv>(name, value));
            trace += std::string(name) + "=" + value + " ";
        }
        SCOPED_TRACE(trace);
        const ProxySettings settings = ProxySettings::from_environment();
        EXPECT_EQ(settings.for_url("http://update.example/x"), c.for_http);
        // The upper-case scheme still counts as https, so the scheme is matched without regard to
        // case.
        EXPECT_EQ(settings.for_url("HTTPS://update.example/x"), c.for_https);
        // NO_PROXY is compared as its raw text; with both spellings set, the lower-case one is
        // kept.
        EXPECT_EQ(settings.no_proxy, c.no_proxy);
    }
}

TEST(WindowsProxyList, NamesTheProxyOfEachScheme) {
    struct Case {
        const char* servers;
        const char* for_http;
        const char* for_https;
    };
    const Case cases[] = {
        {"", "", ""},
        {"proxy:8080", "http://proxy:8080", "http://proxy:8080"},
        {"http=a:1;https=b:2", "http://a:1", "http://b:2"},
        {"HTTPS=b:2 http=a:1", "http://a:1", "http://b:2"},  // blanks separate too; any case
        {"http=a:1", "http://a:1", ""},                      // no entry for https: direct
        {"ftp=f:21;socks=s:1080", "", ""},
        {"https=b:2;plain:3", "http://plain:3", "http://b:2"},  // the scheme's own entry wins
        {"https=http://b:2", "", "http://b:2"},                 // a named scheme is kept
        {";; proxy:8080 ;", "http://proxy:8080", "http://proxy:8080"},
        {"https=", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.servers);
        EXPECT_EQ(proxy_for_scheme(c.servers, "http"), c.for_http);
        EXPECT_EQ(proxy_for_scheme(c.servers, "https"), c.for_https);
    }
}

TEST(WindowsProxyList, BypassListNamesHostsByLocalAndWildcards) {
    struct Case {
        const char* bypass;
        const char* host;
        bool bypassed;
    };
    const Case cases[] = {
        {"", "localhost", false},
        {"<local>", "localhost", true},
        {"<LOCAL>", "updates", true},
        {"<local>", "updates.kelmor.de", false},
        {"<local>", "127.0.0.1", false},
        {"*.kelmor.de", "updates.kelmor.de", true},
        {"*.kelmor.de", "kelmor.de", false},
        {"*.KELMOR.de", "Updates.Kelmor.DE", true},
        {"updates.kelmor.de", "updates.kelmor.de", true},
        {"updates.kelmor.de", "updates.kelmor.de.example", false},
        {"10.*", "10.1.2.3", true},
        {"10.*", "110.1.2.3", false},
        {"192.168.*.1", "192.168.7.1", true},
        {"192.168.*.1", "192.168.7.2", false},
        {"*", "anything.example", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"example.org;<local> *.kelmor.de", "updates.kelmor.de", true},
        {"example.org; ;localhost", "localhost", true},
        {"example.org;localhost", "localhost2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bypass) + " / " + c.host);
        EXPECT_EQ(bypass_list_names(c.bypass, c.host), c.bypassed);
    }
}

// The two lists together: the URL's scheme picks the entry and its host is checked against the
// bypass list. A bypassed host or a URL that cannot be parsed goes direct.
TEST(WindowsProxyList, RoutesARequestByItsSchemeAndHost) {
    struct Case {
        const char* servers;
        const char* bypass;
        const char* url;
        const char* proxy;
    };
    const Case cases[] = {
        {"proxy:8080", "", "https://localhost:47443/x", "http://proxy:8080"},
        {"proxy:8080", "<local>", "https://localhost:47443/x", ""},
        {"proxy:8080", "<local>", "https://updates.kelmor.de/x", "http://proxy:8080"},
        {"proxy:8080", "*.kelmor.de", "https://UPDATES.kelmor.de/x", ""},
        {"http=a:1", "", "https://updates.kelmor.de/x", ""},
        {"http=a:1", "", "http://updates.kelmor.de/x", "http://a:1"},
        {"proxy:8080", "", "not a url", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.servers) + " / " + c.bypass + " / " + c.url);
        const ProxyRoute route = manual_proxy_route(c.servers, c.bypass, c.url);
        EXPECT_EQ(route.proxy, c.proxy);
        // In every case here the bypass list is decided inside the route itself, so nothing is
        // handed on as no_proxy.
        EXPECT_EQ(route.no_proxy, "");
    }
}

// Which of the two sources decides a request on Windows.
TEST(WindowsProxyRoute, AProxyVariableWinsOverTheInternetSettings) {
    // Switched on, with one proxy for every scheme and a bypass list for hosts under example.org.
    const InternetSettings manual{true, "settings:8080", "*.example.org"};
    struct Case {
        ProxySettings variables;
        InternetSettings settings;
        const char* url;
        const char* proxy;
        const char* no_proxy;
    };
    // Once HTTPS_PROXY or HTTP_PROXY is set, the variables decide alone and the Internet Settings
    // are ignored. NO_PROXY alone does not decide, so it travels with the settings' proxy.
    const Case cases[] = {
        {{}, {}, "https://updates.kelmor.de/x", "", ""},
        {{}, manual, "https://updates.kelmor.de/x", "http://settings:8080", ""},
        {{}, manual, "https://a.example.org/x", "", ""},  // the settings' own bypass list
        {{}, {false, "settings:8080", ""}, "https://updates.kelmor.de/x", "", ""},  // switched off
        {{"", "", "kelmor.de"},
         manual,
         "https://updates.kelmor.de/x",
         "http://settings:8080",
         "kelmor.de"},  // NO_PROXY alone leaves the settings' proxy, and is applied to it
        {{"", "http://variable:1", ""},
         manual,
         "https://updates.kelmor.de/x",
         "http://variable:1",
         ""},
        {{"", "http://variable:1", "kelmor.de"},
         manual,
         "https://a.example.org/x",
         "http://variable:1",
         "kelmor.de"},  // the settings' bypass list no longer counts
        // HTTP_PROXY alone: the variables still decide, so https goes direct as it would on Linux.
        {{"http://variable:1", "", ""}, manual, "https://updates.kelmor.de/x", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " https_proxy " + c.variables.https + " no_proxy " +
                     c.variables.no_proxy + " settings " + c.settings.proxy_server);
        const ProxyRoute route = windows_route(c.variables, c.settings, c.url);
        EXPECT_EQ(route.proxy, c.proxy);
        // no_proxy here comes only from the variables; the settings' bypass list shows up only as
        // an empty proxy.
        EXPECT_EQ(route.no_proxy, c.no_proxy);
    }
}

}  // namespace
}  // namespace kelmor::network
