// Which proxy the environment names for a request, with every variable in both cases.
#include <gtest/gtest.h>

#include <string>

#include "network/http_proxy.hpp"
#include "network_fixture.hpp"

namespace kelmor {
namespace {

using testing::ScopedEnv;

// Each case starts from an environment without any proxy variable.
class ProxyEnvironment : public ::testing::Test {
  protected:
    ProxyEnvironment() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            cleared_.push_back(std::make_unique<ScopedEnv>(name, ""));
    }

  private:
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
        std::vector<std::unique_ptr<ScopedEnv>> set;
        std::string trace;
        for (const auto& [name, value] : c.environment) {
            set.push_back(std::make_unique<ScopedEnv>(name, value));
            trace += std::string(name) + "=" + value + " ";
        }
        SCOPED_TRACE(trace);
        const ProxySettings settings = ProxySettings::from_environment();
        EXPECT_EQ(settings.for_url("http://update.example/x"), c.for_http);
        EXPECT_EQ(settings.for_url("HTTPS://update.example/x"), c.for_https);
        EXPECT_EQ(settings.no_proxy, c.no_proxy);
    }
}

}  // namespace
}  // namespace kelmor
