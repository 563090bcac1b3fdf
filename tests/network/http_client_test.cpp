// Building the HTTP client.
#include <gtest/gtest.h>

#include "network/http_client.hpp"

namespace kelmor::network {
namespace {

// An empty string and text holding no PEM block both count as no root certificate: create must
// return an error with a description, not a client.
TEST(HttpClient, IsNotBuiltWithoutARootCertificate) {
    for (const std::string_view roots : {std::string_view(""), std::string_view("no PEM")}) {
        const auto client = HttpClient::create(roots);
        ASSERT_FALSE(client.has_value());
        EXPECT_FALSE(client.error().empty()) << "the cause is described for the start-up report";
    }
}

}  // namespace
}  // namespace kelmor::network
