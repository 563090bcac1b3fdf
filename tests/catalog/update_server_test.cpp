// Update-server access against the local HTTPS test server: the status rule, the size caps, broken
// bodies, the read time-out, what every request carries and the proxy settings.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "catalog/messages.hpp"
#include "catalog/update_server.hpp"
#include "network/http_client.hpp"
#include "network_fixture.hpp"

namespace kelmor::network {
namespace {

using testing::run_task;
using testing::ScopedEnv;
using testing::TestUpdateServer;

constexpr std::string_view PATH = "/launcher/catalog.json";

// Builds a deterministic body of `size` letters. The i / 251 term shifts the 26-letter cycle by
// one every 251 bytes, so the body does not repeat every 26 bytes. For example, i = 1 gives 'h'
// and i = 251 gives 'q' rather than 'p'.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

class UpdateServerAccess : public ::testing::Test {
  protected:
    // Each client trusts only the test CA, so the untrusted server in a later test fails its
    // handshake. Default timeouts are the client's real limits; stall tests pass shorter ones.
    static std::shared_ptr<HttpClient> make_client(HttpTimeouts timeouts = {}) {
        auto made = HttpClient::create(testing::test_pki().ca_pem, timeouts);
        EXPECT_TRUE(made.has_value()) << made.error();
        return *made;
    }

    // Runs one capped read to completion on the fixture's runtime, with `max` as the byte cap and
    // `base_url` as the server to ask.
    base::Result<std::string> read(std::size_t max, const std::string& base_url) {
        return run_task(runtime,
                        catalog::read_body_limited(*client, std::string(PATH), max, base_url));
    }
    base::Result<std::string> read(std::size_t max) { return read(max, server.base_url()); }

    // Members are built in declaration order and destroyed in reverse, so the client is created
    // after the server and runtime and is dropped before them.
    TestUpdateServer server;
    framework::Runtime runtime;
    std::shared_ptr<HttpClient> client = make_client();
};

// A 40000-byte body under a 65536 cap must come back byte for byte.
TEST_F(UpdateServerAccess, ReturnsTheWholeBodyOfA200) {
    const std::string body = pattern(40000);
    server.put(PATH, body);
    EXPECT_EQ(read(65536), body);

    server.put(PATH, "");
    EXPECT_EQ(read(65536), "") << "an empty body is returned as such";
}

TEST_F(UpdateServerAccess, AnyOtherStatusIsAFileNotProvided) {
    server.put(PATH, pattern(1000));
    // Covers success-like but partial codes (204, 206), both redirect kinds and client and server
    // errors. Each one must map to the same message.
    for (const int status : {204, 206, 301, 302, 404, 500}) {
        SCOPED_TRACE(status);
        // The redirects point at the very file, which the client still must not fetch.
        server.fault(PATH, {{"status", status}, {"location", std::string(PATH)}});
        // The request count taken before the read shows that exactly one request reached the
        // server.
        const std::size_t before = server.request_paths().size();
        EXPECT_EQ(read(65536),
                  std::unexpected(base::Message(catalog::messages::FILE_NOT_PROVIDED)));
        EXPECT_EQ(server.request_paths().size(), before + 1) << "one request, no redirect followed";
    }
}

// Each base must fail before any response head arrives. The bases are a reserved .invalid name
// that never resolves, a certificate outside the test CA, a port nothing listens on, a port number
// above 65535, and text that is not a URL.
TEST_F(UpdateServerAccess, NoResponseHeadMeansTheServerIsUnreachable) {
    TestUpdateServer::Options untrusted_options;
    untrusted_options.untrusted_certificate = true;
    TestUpdateServer untrusted(untrusted_options);
    untrusted.put(PATH, "{}");
    // The stopped server is built and destroyed inside the lambda, so its URL names a port that no
    // longer listens.
    const std::string closed_port = [] {
        const TestUpdateServer stopped;
        return stopped.base_url();
    }();
    const std::string unreachable(catalog::messages::UPDATE_SERVER_UNREACHABLE);
    for (const std::string& base :
         {std::string("https://kelmor-update.invalid"), untrusted.base_url(), closed_port,
          std::string("https://127.0.0.1:99999"), std::string("no url")}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(read(65536, base), std::unexpected(unreachable));
    }
    // The handshake must fail before any request is sent over the untrusted connection.
    EXPECT_TRUE(untrusted.request_paths().empty()) << "no request over an untrusted connection";
}

// The arrival pattern must not matter. For example, 65537 bytes in 16384-byte pieces is four full
// pieces (65536) and then one byte. In 10000-byte pieces the seventh piece takes the total from
// 60000 to 70000, crossing the cap inside the piece.
TEST_F(UpdateServerAccess, TheCapIsCheckedOnEveryChunkBeforeItIsKept) {
    struct Case {
        std::size_t size;
        std::size_t chunk_size;  // 0: the server writes the body at once
        std::size_t max;
        bool accepted;
    };
    const Case cases[] = {
        {65536, 16384, 65536, true},   // exactly the cap
        {65537, 16384, 65536, false},  // the one excess byte arrives alone in the last chunk
        {65537, 10000, 65536, false},  // the cap is crossed inside a chunk
        {65537, 0, 65536, false},     {4096, 0, 4096, true},
        {4097, 0, 4096, false},  // the whole body, excess included, is one chunk
        {5000, 0, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.size << " bytes in pieces of " << c.chunk_size << ", cap " << c.max);
        const std::string body = pattern(c.size);
        server.put(PATH, body);
        // Chunked framing declares no length up front, so the cap can only be enforced while the
        // body arrives.
        server.fault(PATH, {{"chunk_size", c.chunk_size}, {"framing", "chunked"}});
        if (c.accepted)
            EXPECT_EQ(read(c.max), body);
        else
            EXPECT_EQ(read(c.max),
                      std::unexpected(base::Message(catalog::messages::CATALOG_TOO_LARGE)));
    }
}

TEST_F(UpdateServerAccess, ABrokenBodyIsAnInterruptedDownload) {
    server.put(PATH, pattern(50000));
    // The third case sends all 50000 bytes but declares 60000, so the body ends short of its
    // declared length.
    const nlohmann::json faults[] = {
        {{"cut_after", 20000}},                              // declared length not reached
        {{"cut_after", 20000}, {"framing", "chunked"}},      // chunked body broken off
        {{"content_length", 60000}, {"chunk_size", 16384}},  // declares more than it sends
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.dump());
        server.fault(PATH, fault);
        EXPECT_EQ(read(65536),
                  std::unexpected(base::Message(catalog::messages::DOWNLOAD_INTERRUPTED)));
    }
}

// The one case with the client's real time limits, so that the 20 s default stays proved; the
// other stalls use short limits.
TEST_F(UpdateServerAccess, APauseLongerThanTheReadTimeoutBreaksTheBody) {
    // The 23-second pause after 20000 bytes exceeds the client's default 20-second read timeout by
    // 3 seconds.
    server.put(PATH, pattern(50000));
    server.fault(PATH, {{"pause_after", 20000}, {"pause_seconds", 23}});
    EXPECT_EQ(read(65536), std::unexpected(base::Message(catalog::messages::DOWNLOAD_INTERRUPTED)));
}

// The head is held back 3 seconds, which must exceed the short stall timeout. Since no head
// arrives, the error is unreachable, not interrupted.
TEST_F(UpdateServerAccess, AHeadLaterThanTheReadTimeoutMeansUnreachable) {
    client = make_client(testing::STALL_TEST_TIMEOUTS);
    server.put(PATH, pattern(100));
    server.fault(PATH, {{"head_delay_seconds", 3}});
    EXPECT_EQ(read(65536),
              std::unexpected(base::Message(catalog::messages::UPDATE_SERVER_UNREACHABLE)));
}

TEST_F(UpdateServerAccess, ABodyThatKeepsComingForLongerThanTheTimeoutIsRead) {
    client = make_client(testing::STALL_TEST_TIMEOUTS);
    const std::string body = pattern(60000);
    server.put(PATH, body);
    // 30 pieces over 3 s: each gap is far below the read time-out, the whole is above it.
    server.fault(PATH, {{"chunk_size", 2000}, {"trickle_seconds", 3}});
    // The test passes only if the timeout applies to gaps between reads rather than to the whole
    // body.
    EXPECT_EQ(read(65536), body);
}

// The read runs as a future so the test can observe it still pending while the server holds back
// the end of the body.
TEST_F(UpdateServerAccess, AHeldBodyEndsOnlyOnceTheTestReleasesIt) {
    const std::string body = pattern(40000);
    server.put(PATH, body);
    server.fault(PATH, {{"chunk_size", 10000}, {"hold_end", "catalog-end"}});
    auto reading = asio::co_spawn(
        runtime.workers(),
        catalog::read_body_limited(*client, std::string(PATH), 65536, server.base_url()),
        asio::use_future);
    // Wait up to 60 seconds for the request to arrive, so the pending check below is not made
    // before the read has even started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.request_paths().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(server.request_paths().empty());

    // One second after the request the read must still be pending: it cannot finish before the
    // body's end is released.
    EXPECT_EQ(reading.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
    server.release("catalog-end");
    EXPECT_EQ(reading.get(), body);
}

TEST_F(UpdateServerAccess, EachRequestAcceptsAnythingAndNamesNoAgentOrEncoding) {
    server.put(PATH, "x");
    ASSERT_EQ(read(65536), "x");
    const auto requests = server.request_headers();
    ASSERT_EQ(requests.size(), 1u);
    const auto& headers = requests[0].at("headers");
    EXPECT_EQ(headers.value("Accept", ""), "*/*");
    EXPECT_FALSE(headers.contains("User-Agent"));
    EXPECT_FALSE(headers.contains("Accept-Encoding"));
    EXPECT_EQ(requests[0].at("path"), PATH) << "the path is sent as given";
}

// Twelve reads run on one shared client at once. Bodies grow from 3000 to 58000 bytes (3000 + 5000
// × 11), all under the 65536 cap, and each trickles over about one second.
TEST_F(UpdateServerAccess, TasksUseTheClientAtTheSameTime) {
    constexpr int REQUESTS = 12;
    std::vector<std::string> bodies;
    for (int i = 0; i < REQUESTS; ++i) {
        const std::string path = "/launcher/file-" + std::to_string(i);
        bodies.push_back(pattern(3000 + 5000 * i));
        server.put(path, bodies.back());
        server.fault(path, {{"chunk_size", 1000 + 300 * i}, {"trickle_seconds", 1}});
    }
    std::vector<std::future<base::Result<std::string>>> results;
    // All futures are started before any is awaited, so the reads overlap rather than run one
    // after another.
    for (int i = 0; i < REQUESTS; ++i) {
        results.push_back(asio::co_spawn(
            runtime.workers(),
            catalog::read_body_limited(*client, "/launcher/file-" + std::to_string(i), 65536,
                                       server.base_url()),
            asio::use_future));
    }
    for (int i = 0; i < REQUESTS; ++i) {
        SCOPED_TRACE(i);
        // Each result must match its own body, so replies must not be mixed between concurrent
        // reads.
        EXPECT_EQ(results[i].get(), bodies[i]);
    }
}

class UpdateServerProxy : public ::testing::Test {
  protected:
    // A new client per call, so each read uses a client created under the environment set at that
    // moment.
    base::Result<std::string> read_through_new_client(const TestUpdateServer& target) {
        auto client = HttpClient::create(testing::test_pki().ca_pem);
        EXPECT_TRUE(client.has_value());
        return run_task(runtime, catalog::read_body_limited(**client, std::string(PATH), 65536,
                                                            target.base_url()));
    }

    static TestUpdateServer::Options with_proxy() {
        TestUpdateServer::Options options;
        options.proxy = true;
        return options;
    }

    // The server also runs a proxy, whose tunnel count shows whether a request went through it.
    TestUpdateServer server{with_proxy()};
    framework::Runtime runtime;
};

TEST_F(UpdateServerProxy, EveryProxyVariableIsHonouredInBothCases) {
    server.put(PATH, "through the tunnel");
    std::size_t tunnels = 0;
    // Both upper and lower case of HTTPS_PROXY and ALL_PROXY are tried. The tunnel count is
    // cumulative, so each variable must add exactly one tunnel.
    for (const char* variable : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
        SCOPED_TRACE(variable);
        const ScopedEnv proxy(variable, server.proxy_url());
        EXPECT_EQ(read_through_new_client(server), "through the tunnel");
        EXPECT_EQ(server.tunnels(), ++tunnels);
    }
}

TEST_F(UpdateServerProxy, NoProxyBypassesTheProxyInBothCases) {
    server.put(PATH, "direct");
    const ScopedEnv proxy("HTTPS_PROXY", server.proxy_url());
    for (const char* variable : {"NO_PROXY", "no_proxy"}) {
        SCOPED_TRACE(variable);
        const ScopedEnv bypass(variable, "127.0.0.1");
        EXPECT_EQ(read_through_new_client(server), "direct");
        EXPECT_EQ(server.tunnels(), 0u);
    }
}

// One client makes three reads through the proxy. A single tunnel shows the connection was kept
// and reused; the 5-byte body fits the cap of 100.
TEST_F(UpdateServerProxy, RequestsShareOneConnection) {
    server.put(PATH, "again");
    const ScopedEnv proxy("HTTPS_PROXY", server.proxy_url());
    auto client = HttpClient::create(testing::test_pki().ca_pem);
    ASSERT_TRUE(client.has_value());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run_task(runtime, catalog::read_body_limited(**client, std::string(PATH), 100,
                                                               server.base_url())),
                  "again");
    }
    EXPECT_EQ(server.tunnels(), 1u) << "the pooled connection is reused";
}

}  // namespace
}  // namespace kelmor::network
