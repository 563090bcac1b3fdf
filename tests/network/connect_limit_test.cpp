// The connect limit of the HTTPS client as the launcher builds it, with every step of a connection
// left unanswered in turn: the TCP connection, the TLS handshake, the proxy's answer to CONNECT and
// the TLS handshake through an open tunnel. The same cases run in the Linux build and under Wine.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network/http_client.hpp"

namespace kelmor::network {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());  // an empty value removes the variable
#else
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
#endif
}

// The proxy variables for one client: HTTPS_PROXY as given, every other one unset.
void set_proxy_variables(const std::string& https_proxy) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        set_variable(name, "");
    set_variable("HTTPS_PROXY", https_proxy);
}

// Listeners on 127.0.0.1 that leave a connection unanswered at one step, served by one thread.
class SilentPeers {
  public:
    SilentPeers() {
        // The kernel completes connections into the queue of a listener that never accepts: a
        // TLS client then waits for the server's first handshake message.
        silent_.listen();
        // With its queue full (one connection, made here, for a queue of none) the kernel drops
        // further connection requests: the client's TCP connection never completes.
        full_.listen(0);
        filler_.connect(full_.local_endpoint());
        asio::co_spawn(context_, tunnel(), asio::detached);
        thread_ = std::thread([this] { context_.run(); });
    }
    ~SilentPeers() {
        context_.stop();
        thread_.join();
    }
    SilentPeers(const SilentPeers&) = delete;
    SilentPeers& operator=(const SilentPeers&) = delete;

    std::string silent_server() const { return address(silent_); }
    std::string full_server() const { return address(full_); }
    // A proxy that answers every CONNECT with an open tunnel and then passes nothing on.
    std::string tunnel_proxy() const { return "http://" + address(tunnel_); }

  private:
    static std::string address(const tcp::acceptor& listener) {
        return "127.0.0.1:" + std::to_string(listener.local_endpoint().port());
    }

    asio::awaitable<void> tunnel() {
        for (;;) {
            auto client = co_await tunnel_.async_accept(asio::use_awaitable);
            asio::streambuf head;
            co_await asio::async_read_until(client, head, "\r\n\r\n", asio::use_awaitable);
            co_await asio::async_write(
                client,
                asio::buffer(std::string_view("HTTP/1.1 200 Connection established\r\n\r\n")),
                asio::use_awaitable);
            held_.push_back(std::move(client));
        }
    }

    asio::io_context context_;
    const tcp::endpoint loopback_{asio::ip::address_v4::loopback(), 0};
    tcp::acceptor silent_{context_, loopback_};
    tcp::acceptor full_{context_, loopback_};
    tcp::socket filler_{context_};
    tcp::acceptor tunnel_{context_, loopback_};
    std::vector<tcp::socket> held_;
    std::thread thread_;
};

struct Outcome {
    std::optional<HttpError> error;  // none: a response head arrived
    Clock::duration waited{};
};

TEST(HttpConnectLimit, EndsEachUnansweredStepOfTheConnection) {
    SilentPeers peers;
    struct Case {
        const char* step;
        std::string url;
        std::string https_proxy;
    };
    const Case cases[] = {
        {"TCP connection", "https://" + peers.full_server() + "/", ""},
        {"TLS handshake", "https://" + peers.silent_server() + "/", ""},
        {"proxy's answer to CONNECT", "https://localhost:443/", "http://" + peers.silent_server()},
        {"TLS handshake through the tunnel", "https://localhost:443/", peers.tunnel_proxy()},
    };
    // Each case has a client of its own, built with its proxy variables; all wait side by side.
    std::vector<std::shared_ptr<HttpClient>> clients;
    for (const Case& c : cases) {
        set_proxy_variables(c.https_proxy);
        auto client = HttpClient::create();
        ASSERT_TRUE(client) << client.error();
        clients.push_back(*client);
    }
    set_proxy_variables("");

    std::vector<Outcome> outcomes(std::size(cases));
    asio::io_context context;
    const auto started = Clock::now();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        asio::co_spawn(
            context,
            [&, i]() -> asio::awaitable<void> {
                auto response = co_await clients[i]->get(cases[i].url);
                outcomes[i].waited = Clock::now() - started;
                if (!response)
                    outcomes[i].error = response.error();
            },
            asio::detached);
    }
    context.run();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].step);
        ASSERT_TRUE(outcomes[i].error) << "a response came from a peer that never answers";
        EXPECT_EQ(outcomes[i].error->curl_code, CURLE_OPERATION_TIMEDOUT)
            << outcomes[i].error->description;
        // Not before the connect limit, and ended by it rather than by the longer read limit.
        EXPECT_GE(outcomes[i].waited, HTTP_CONNECT_TIMEOUT);
        EXPECT_LT(outcomes[i].waited, HTTP_READ_TIMEOUT);
    }
}

}  // namespace
}  // namespace kelmor::network
