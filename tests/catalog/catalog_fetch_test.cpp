// Fetching the signed catalog from the local HTTPS test server: the order of the two requests, the
// caps of both files and the messages that pass through.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "catalog/catalog_fetch.hpp"
#include "catalog/messages.hpp"
#include "network_fixture.hpp"

namespace kelmor::network {
namespace {

using testing::run_task;
using testing::TestUpdateServer;

// The paths are held as std::string so they compare directly with the entries of
// server.request_paths(), which the tests check for both order and count.
const std::string kCatalogPath(catalog::CATALOG_PATH);
const std::string kSignaturePath(catalog::CATALOG_SIGNATURE_PATH);

// Whole seconds since the Unix epoch by the system clock. catalog_json builds its expiry from it,
// so the test catalog is always one day ahead of the current time.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A minimal catalog in object form with one quib package. With now() = 1,800,000,000, expires is
// 1,800,086,400, since 86400 is one day in seconds.
std::string catalog_json() {
    return R"({"schema":1,"expires":)" + std::to_string(now() + 86400) +
           R"(,"products":{"quib":{"version":"2.4.10","bytes":123456,"sha256":")" +
           std::string(64, 'a') + R"("}}})";
}

class CatalogFetch : public ::testing::Test {
  protected:
    // Serves `catalog` with a good signature; `signature_size` pads the signature file with
    // trailing line feeds (white space around the Base64 text is allowed).
    void publish(const std::string& catalog, std::size_t signature_size = 0) {
        // Padding happens only when signature_size exceeds the Base64 text. Otherwise the
        // signature is served exactly as signed, so a default of 0 never trims.
        std::string signature = keys.signature_for_server(catalog);
        if (signature_size > signature.size())
            signature.append(signature_size - signature.size(), '\n');
        // Both paths are overwritten on every call, so a test can publish again after a refused
        // fetch and reuse the same server.
        server.put(kCatalogPath, catalog);
        server.put(kSignaturePath, signature);
    }

    // Runs one fetch to its result on runtime against the local server, trusting the public key
    // line of this fixture's key pair.
    base::Result<catalog::Catalog> fetch() {
        return run_task(runtime, catalog::fetch_signed_catalog(*client, server.base_url(),
                                                               keys.public_key_line()));
    }

    testing::MinisignKeyPair keys;
    TestUpdateServer server;
    framework::Runtime runtime;
    // The client trusts the CA of the test PKI so HTTPS to the local server succeeds. value()
    // assumes that creating the client does not fail.
    std::shared_ptr<HttpClient> client = HttpClient::create(testing::test_pki().ca_pem).value();
};

TEST_F(CatalogFetch, FetchesTheCatalogThenItsSignatureAndVerifiesThem) {
    publish(catalog_json());
    const auto catalog = fetch();
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    ASSERT_EQ(catalog->products.count(catalog::Product::quib), 1u);
    EXPECT_EQ(catalog->products.at(catalog::Product::quib).bytes, 123456u);
    // Exactly two requests in this order: the catalog first, then its signature.
    EXPECT_EQ(server.request_paths(), (std::vector{kCatalogPath, kSignaturePath}));
}

TEST_F(CatalogFetch, BothFilesMayReachTheirCapsExactly) {
    std::string catalog = catalog_json();
    // Pads with spaces up to CATALOG_MAX_BYTES exactly. For example, a 140-byte catalog with a cap
    // of N gains N − 140 spaces. It stays valid JSON because trailing white space is allowed and
    // the signature is made over the padded text.
    catalog.append(catalog::CATALOG_MAX_BYTES - catalog.size(), ' ');  // trailing JSON white space
    publish(catalog, catalog::SIGNATURE_MAX_BYTES);
    const auto fetched = fetch();
    EXPECT_TRUE(fetched.has_value()) << fetched.error();
}

TEST_F(CatalogFetch, OneByteAboveEitherCapIsRefused) {
    const base::Message too_large(catalog::messages::CATALOG_TOO_LARGE);
    std::string catalog = catalog_json();
    catalog.append(catalog::CATALOG_MAX_BYTES + 1 - catalog.size(), ' ');
    publish(catalog);
    EXPECT_EQ(fetch(), std::unexpected(too_large));
    // The size check on the catalog refuses it before the signature is requested.
    EXPECT_EQ(server.request_paths(), std::vector{kCatalogPath})
        << "the signature is not asked for";

    // Publishing again replaces the oversized catalog with a normal one, so only the signature
    // file, one byte over its cap, can cause the refusal.
    publish(catalog_json(), catalog::SIGNATURE_MAX_BYTES + 1);
    EXPECT_EQ(fetch(), std::unexpected(too_large)) << "the same message for the signature file";
}

TEST_F(CatalogFetch, AccessFailuresPassThroughUnchanged) {
    publish(catalog_json());
    const base::Message not_provided(catalog::messages::FILE_NOT_PROVIDED);

    // A 404 for the catalog maps to FILE_NOT_PROVIDED, and the fetch stops before asking for the
    // signature.
    server.fault(kCatalogPath, {{"status", 404}});
    EXPECT_EQ(fetch(), std::unexpected(not_provided));
    EXPECT_EQ(server.request_paths(), std::vector{kCatalogPath});

    // The empty fault object lets the catalog be served normally again, so the 404 now comes from
    // the signature path alone.
    server.fault(kCatalogPath, nlohmann::json::object());
    server.fault(kSignaturePath, {{"status", 404}});
    EXPECT_EQ(fetch(), std::unexpected(not_provided));

    // A signature transfer cut after 10 bytes must report DOWNLOAD_INTERRUPTED rather than a size
    // or signature message.
    server.fault(kSignaturePath, {{"cut_after", 10}});
    EXPECT_EQ(fetch(), std::unexpected(base::Message(catalog::messages::DOWNLOAD_INTERRUPTED)));
}

TEST_F(CatalogFetch, TheSignatureIsCheckedOverTheBytesAsServed) {
    const std::string catalog = catalog_json();
    publish(catalog);
    // The signature was made over the catalog without the extra line feed. The fetch must verify
    // the bytes exactly as received, with no trimming.
    server.put(kCatalogPath, catalog + "\n");  // one byte that the signature does not cover
    EXPECT_EQ(fetch(), std::unexpected(base::Message(catalog::messages::SIGNATURE_INVALID)));
}

}  // namespace
}  // namespace kelmor::network
