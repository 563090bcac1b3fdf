// The HTTPS client of the Windows build (libcurl with Schannel) under Wine, against update servers
// on the Linux side (with-update-servers.sh): whom it trusts and the rules of its requests.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "wine_servers.hpp"

namespace kelmor::network {
namespace {

using namespace kelmor::testing;

std::shared_ptr<HttpClient> test_client(HttpTimeouts timeouts = {}) {
    auto client = HttpClient::create(read_file(server_file("ca.pem")), timeouts);
    if (!client)
        throw std::runtime_error(client.error());
    return *client;
}

// Schannel under Wine checks a certificate's chain and name only against the roots it is given:
// each server here answers to https://localhost, and only the first one may be accepted.
TEST(WindowsHttps, AcceptsOnlyACertificateFromTheGivenRootsForTheRequestedName) {
    write_file(server_file("root/catalog.json"), "catalog");
    struct Case {
        const char* port_variable;
        bool accepted;
    };
    const Case cases[] = {
        {"KELMOR_TEST_TRUSTED_PORT", true},
        {"KELMOR_TEST_OTHER_CA_PORT", false},    // issued by a CA that the client does not trust
        {"KELMOR_TEST_WRONG_NAME_PORT", false},  // issued by the trusted CA for another name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port_variable);
        const auto client = test_client();
        const auto fetched = fetch(*client, server_url(c.port_variable) + "/catalog.json");
        if (c.accepted) {
            ASSERT_TRUE(fetched) << fetched.error().description;
            EXPECT_EQ(fetched->status, 200);
            EXPECT_EQ(fetched->body, "catalog");
        } else {
            ASSERT_FALSE(fetched) << "a certificate that the roots do not vouch for was accepted";
            EXPECT_EQ(fetched.error().curl_code, CURLE_PEER_FAILED_VERIFICATION)
                << fetched.error().description;
        }
    }
}

std::vector<nlohmann::json> logged_requests() {
    std::vector<nlohmann::json> requests;
    std::istringstream lines(read_file(server_file("requests.log")));
    for (std::string line; std::getline(lines, line);)
        requests.push_back(nlohmann::json::parse(line));
    return requests;
}

// A redirect is handed back as it is, and the request asks for no compressed encoding.
TEST(WindowsHttps, FollowsNoRedirectAndAsksForNoCompression) {
    write_file(server_file("root/next.json"), "next");
    write_file(server_file("faults.json"),
               R"({"/moved": {"status": 302, "location": "/next.json"}})");
    const auto client = test_client();
    const auto fetched = fetch(*client, server_url("KELMOR_TEST_TRUSTED_PORT") + "/moved");
    ASSERT_TRUE(fetched) << fetched.error().description;
    EXPECT_EQ(fetched->status, 302);
    const auto requests = logged_requests();
    ASSERT_EQ(requests.size(), 1u) << "the redirect was followed";
    EXPECT_EQ(requests[0]["path"], "/moved");
    for (const auto& [name, value] : requests[0]["headers"].items()) {
        EXPECT_FALSE(curl_strequal(name.c_str(), "Accept-Encoding")) << name << ": " << value;
        EXPECT_FALSE(curl_strequal(name.c_str(), "TE")) << name << ": " << value;
    }
}

// A server that sends no response head within the read limit is given up on. The server stays
// silent for far longer than the limit, so that only the limit can end the request, also when a
// loaded machine slows the connection and the handshake down.
TEST(WindowsHttps, GivesUpOnAServerThatStaysSilentForTheReadLimit) {
    write_file(server_file("root/slow.json"), "slow");
    write_file(server_file("faults.json"), R"({"/slow.json": {"head_delay_seconds": 60}})");
    const auto client =
        test_client({.connect = std::chrono::seconds(8), .read = std::chrono::seconds(1)});
    const auto started = std::chrono::steady_clock::now();
    const auto fetched = fetch(*client, server_url("KELMOR_TEST_TRUSTED_PORT") + "/slow.json");
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(fetched) << "the stalled answer was waited for";
    EXPECT_EQ(fetched.error().curl_code, CURLE_OPERATION_TIMEDOUT) << fetched.error().description;
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

}  // namespace
}  // namespace kelmor::network
