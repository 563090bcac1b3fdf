// The capped body reader that the catalog and the self-updater share, against the local HTTPS test
// server: the cap's edge with and without a declared length, a declared length above the cap, and
// a broken transfer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "network/capped_body.hpp"
#include "network/http_client.hpp"
#include "network_fixture.hpp"

namespace kelmor::network {
namespace {

using testing::run_task;
using testing::TestUpdateServer;

constexpr std::string_view PATH = "/launcher/manifest.json";
constexpr std::uint64_t CAP = 65536;

// What the reader returned, in one comparable form: the body, "too large" or "transfer: <text>".
struct Outcome {
    std::string text;
    std::size_t pieces_seen = 0;  // bytes that on_piece was told of
};

class CappedBody : public ::testing::Test {
  protected:
    Outcome read() {
        return run_task(runtime, [this]() -> asio::awaitable<Outcome> {
            auto response = co_await client->get(server.base_url() + std::string(PATH));
            if (!response)
                co_return Outcome{"no response: " + response.error().description};
            Outcome outcome;
            auto body = co_await read_capped_body(
                *response, CAP, [&](std::size_t size) { outcome.pieces_seen += size; });
            if (body)
                outcome.text = std::move(*body);
            else if (body.error().too_large())
                outcome.text = "too large";
            else
                outcome.text = "transfer: " + body.error().transfer->description;
            co_return outcome;
        }());
    }

    TestUpdateServer server;
    framework::Runtime runtime;
    std::shared_ptr<HttpClient> client = *HttpClient::create(testing::test_pki().ca_pem);
};

TEST_F(CappedBody, TheCapHoldsWithAndWithoutADeclaredLength) {
    struct Case {
        const char* name;
        std::size_t size;
        nlohmann::json fault;
        bool accepted;
    };
    const Case cases[] = {
        {"declared, exactly the cap", CAP, {{"chunk_size", 16384}}, true},
        {"declared, one byte over", CAP + 1, {{"chunk_size", 16384}}, false},
        {"chunked, exactly the cap", CAP, {{"framing", "chunked"}, {"chunk_size", 16384}}, true},
        {"chunked, the excess byte alone",
         CAP + 1,
         {{"framing", "chunked"}, {"chunk_size", 16384}},
         false},
        {"no length, one byte over", CAP + 1, {{"framing", "close"}}, false},
        // Refused on what it declares, before its 1000 bytes (which would end the transfer short)
        // are read.
        {"declares more than the cap", 1000, {{"content_length", CAP + 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body(c.size, 'k');
        server.put(PATH, body);
        server.fault(PATH, c.fault);
        const Outcome outcome = read();
        if (c.accepted) {
            EXPECT_EQ(outcome.text, body);
            EXPECT_EQ(outcome.pieces_seen, body.size());
        } else {
            EXPECT_EQ(outcome.text, "too large");
            EXPECT_LE(outcome.pieces_seen, CAP);
        }
    }
}

TEST_F(CappedBody, ABrokenTransferIsNoOversizedBody) {
    server.put(PATH, std::string(50000, 'k'));
    server.fault(PATH, {{"cut_after", 20000}});
    const Outcome outcome = read();
    EXPECT_TRUE(outcome.text.starts_with("transfer: ")) << outcome.text;
    EXPECT_GT(outcome.text.size(), std::string_view("transfer: ").size()) << "with the cause";
}

}  // namespace
}  // namespace kelmor::network
