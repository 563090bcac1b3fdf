/*
 * Tests verify_signed_catalog and validate_catalog. verify_signed_catalog takes the catalog bytes,
 * a Base64 signature text, a public key line and a clock. It checks the signature over the exact
 * bytes, then reads the catalog, then judges it against the clock. validate_catalog checks the
 * schema, a bounded expiry window and every package. The fixture's signer and stranger key pairs
 * supply matching and foreign signatures. Failures must come in a fixed precedence: signature,
 * then format, then a clock before 1970, then expiry or schema, then packages.
 */
#include <gtest/gtest.h>

#include <memory>

#include "catalog/catalog.hpp"
#include "catalog/messages.hpp"
#include "minisign_fixture.hpp"

namespace kelmor::catalog {
namespace {

namespace msg = catalog::messages;
using testing::MinisignKeyPair;
using Mode = MinisignKeyPair::Mode;

// A fixed clock reading in seconds, shared by the catalogs built here and by verify's default
// clock.
constexpr std::int64_t NOW = 1'800'000'000;
// The digest mixes upper- and lower-case hex digits, both of which validation accepts.
constexpr std::string_view DIGEST =
    "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789AbCdEf";

// The trailing line feed is part of the signed bytes. Tests rely on it when they change the last
// byte or its line end.
std::string catalog_text(std::uint64_t expires, std::string_view products = "{}",
                         std::uint32_t schema = 1) {
    return R"({"schema":)" + std::to_string(schema) + R"(,"expires":)" + std::to_string(expires) +
           R"(,"products":)" + std::string(products) + "}\n";
}

// A UnixClock that always returns the given seconds. Negative values are allowed, to model a clock
// before 1970.
UnixClock fixed_clock(std::int64_t seconds) {
    return [seconds] { return seconds; };
}

class SignedCatalog : public testing::WithKeyPairs {
  protected:
    // Uses the signer's public key line and a fixed clock, NOW unless the test passes another
    // reading.
    static base::Result<Catalog> verify(std::string_view catalog, std::string_view signature,
                                        std::int64_t clock = NOW) {
        return verify_signed_catalog(catalog, signature, signer->public_key_line(),
                                     fixed_clock(clock));
    }
};

TEST_F(SignedCatalog, AcceptsAGoodSignatureWithWhiteSpaceAroundTheBase64Text) {
    const std::string products =
        R"({"quib":{"version":"2.4.10","bytes":123456,"sha256":")" + std::string(DIGEST) + R"("}})";
    const std::string catalog = catalog_text(NOW + 86'400, products);
    const std::string base64 = testing::base64_encode(signer->sign(catalog));
    // White space is accepted only before and after the Base64 text: line feeds, CR LF, tabs and
    // the Unicode spaces named in the comment. Breaks inside the text are refused in the next
    // test.
    const std::string signatures[] = {
        base64,
        base64 + "\n",
        base64 + "\r\n",
        "\n \t" + base64 + "\r\n\r\n",
        "\xC2\xA0\xE3\x80\x80" + base64 + "\xE2\x80\xA8\xC2\x85",  // U+00A0 U+3000 / U+2028 U+0085
    };
    for (const std::string& signature : signatures) {
        auto result = verify(catalog, signature);
        ASSERT_TRUE(result.has_value()) << result.error();
        // The expected expiry is NOW + 86,400 = 1,800,086,400, one day later.
        EXPECT_EQ(result->expires, static_cast<std::uint64_t>(NOW + 86'400));
        ASSERT_EQ(result->products.count(Product::quib), 1u);
        EXPECT_EQ(result->products.at(Product::quib).version.to_string(), "2.4.10");
        EXPECT_EQ(result->products.at(Product::quib).bytes, 123456u);
    }
}

TEST_F(SignedCatalog, RefusesEveryBadSignature) {
    const std::string catalog = catalog_text(NOW + 86'400);
    // A trusted comment whose length makes the Base64 text end in "==".
    std::string comment = "c";
    // Base64 of n bytes ends in "==" when n mod 3 is 1. For example, a 100-byte signature leaves
    // one byte after 33 full groups. The trusted comment grows by one byte until the prehashed
    // signature reaches such a length.
    while (signer->sign(catalog, Mode::prehashed, comment).size() % 3 != 1) {
        comment += 'c';
    }
    const std::string base64 =
        testing::base64_encode(signer->sign(catalog, Mode::prehashed, comment));
    ASSERT_TRUE(base64.ends_with("=="));
    // Dropping the two '=' characters tests that padding is required.
    const std::string unpadded = base64.substr(0, base64.size() - 2);
    std::string changed_catalog = catalog;
    // Replacing the final line feed with a space keeps the length but changes one byte.
    changed_catalog.back() = ' ';

    struct Case {
        std::string name;
        std::string catalog;
        std::string signature;
        std::string key_line;
    };
    // Every case must give SIGNATURE_INVALID, whether the cause is the encoding (a line break,
    // blank, missing padding, byte-order mark or invalid UTF-8), the key (another key, a
    // legacy-mode signature or an unreadable key line) or the signed bytes. So these faults cannot
    // be told apart from the message.
    const Case cases[] = {
        {"split over two lines", catalog, base64.substr(0, 40) + "\n" + base64.substr(40) + "\n",
         signer->public_key_line()},
        {"split by CR LF", catalog, base64.substr(0, 40) + "\r\n" + base64.substr(40),
         signer->public_key_line()},
        {"blank inside", catalog, base64.substr(0, 40) + " " + base64.substr(40),
         signer->public_key_line()},
        {"missing padding", catalog, unpadded + "\n", signer->public_key_line()},
        {"byte-order mark first", catalog, "\xEF\xBB\xBF" + base64 + "\n",
         signer->public_key_line()},
        {"zero width space after", catalog, base64 + "\xE2\x80\x8B", signer->public_key_line()},
        {"not UTF-8", catalog, base64 + "\n\xFF", signer->public_key_line()},
        {"raw signature file, not Base64", catalog, signer->sign(catalog),
         signer->public_key_line()},
        {"empty", catalog, "", signer->public_key_line()},
        {"legacy algorithm", catalog, signer->signature_for_server(catalog, Mode::legacy),
         signer->public_key_line()},
        {"other key", catalog, stranger->signature_for_server(catalog), signer->public_key_line()},
        {"one byte of the catalog changed", changed_catalog, base64, signer->public_key_line()},
        {"line end of the catalog changed", catalog.substr(0, catalog.size() - 1) + "\r\n", base64,
         signer->public_key_line()},
        {"catalog with a line end added", catalog + "\n", base64, signer->public_key_line()},
        {"key line not decodable", catalog, base64, signer->public_key_line().substr(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = verify_signed_catalog(c.catalog, c.signature, c.key_line, fixed_clock(NOW));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), msg::SIGNATURE_INVALID);
    }
}

TEST_F(SignedCatalog, ASignedDocumentThatIsNoCatalogIsAFormatFailure) {
    for (std::string_view document :
         {std::string_view("not json"), std::string_view(""),
          std::string_view(R"({"schema":1,"expires":1800086400,"products":{},"comment":""})"),
          std::string_view(R"({"schema":1,"expires":1800086400,"products":{"TAVISK":[]}})")}) {
        // Each document is properly signed, so the failure can come only from reading it. Empty
        // text, non-JSON text, an unknown member and an unknown product id all give
        // CATALOG_FORMAT_INVALID.
        auto result = verify(document, signer->signature_for_server(document));
        ASSERT_FALSE(result.has_value()) << document;
        EXPECT_EQ(result.error(), msg::CATALOG_FORMAT_INVALID) << document;
    }
}

TEST_F(SignedCatalog, ClockBefore1970IsReportedOnlyAfterSignatureAndFormat) {
    const std::string good = catalog_text(NOW + 60);
    const std::string unreadable = "[1,2]";
    // With clock −1, SYSTEM_TIME_INVALID appears only when both the signature and the format pass.
    // A foreign signature or an unreadable document reports its own message first.
    EXPECT_EQ(verify(good, signer->signature_for_server(good), -1).error(),
              msg::SYSTEM_TIME_INVALID);
    EXPECT_EQ(verify(good, stranger->signature_for_server(good), -1).error(),
              msg::SIGNATURE_INVALID);
    EXPECT_EQ(verify(unreadable, signer->signature_for_server(unreadable), -1).error(),
              msg::CATALOG_FORMAT_INVALID);
    // The clock reading 0 is 1970-01-01T00:00:00 itself: the catalog is merely checked against it.
    EXPECT_EQ(verify(good, signer->signature_for_server(good), 0).error(),
              msg::CATALOG_EXPIRED_OR_INCOMPATIBLE);
}

TEST_F(SignedCatalog, ValidationMessagesComeThroughTheCheck) {
    // An expiry equal to the clock reading is already expired, because expiry must be strictly
    // later than now.
    const std::string expired = catalog_text(NOW);
    EXPECT_EQ(verify(expired, signer->signature_for_server(expired)).error(),
              msg::CATALOG_EXPIRED_OR_INCOMPATIBLE);
    // Package bytes of 1 and an empty digest both fail plausibility, and the failure reaches the
    // caller as PACKAGE_INVALID.
    const std::string bad_package = catalog_text(NOW + 60, R"({"tavisk":["1.0.0",1,""]})");
    EXPECT_EQ(verify(bad_package, signer->signature_for_server(bad_package)).error(),
              msg::PACKAGE_INVALID);
}

#ifdef KELMOR_DEV_DIR
// The dev build compiles in the public key of the key pair in its dev folder; the default
// arguments must use it.
TEST(SignedCatalogDefaults, UseTheCompiledInKeyAndTheSystemClock) {
    // Loads the key pair from the dev folder and requires its public line to equal
    // CATALOG_PUBLIC_KEY. It then verifies a catalog expiring one hour after
    // system_unix_seconds(), passing neither a key nor a clock.
    MinisignKeyPair dev_key(KELMOR_DEV_DIR "/minisign.pub", KELMOR_DEV_DIR "/minisign.key");
    ASSERT_EQ(dev_key.public_key_line(), CATALOG_PUBLIC_KEY);
    const std::string catalog =
        catalog_text(static_cast<std::uint64_t>(system_unix_seconds()) + 3600);
    auto result = verify_signed_catalog(catalog, dev_key.signature_for_server(catalog));
    EXPECT_TRUE(result.has_value()) << result.error();
}
#endif

// Same helper as package in the reader test. The version must parse, because the result is
// dereferenced unchecked.
Package package_with(std::string_view version, std::uint64_t bytes, std::string sha256) {
    return Package{*base::SemVer::parse(version), bytes, std::move(sha256)};
}

TEST(ValidateCatalog, ExpiryWindowAndSchema) {
    constexpr std::uint64_t t = 1'800'000'000;
    constexpr std::uint64_t max = UINT64_MAX;
    struct Case {
        std::uint32_t schema;
        std::uint64_t expires, now;
        bool accepted;
    };
    // A catalog is accepted when now < expires ≤ now + 2,678,400, which is 31 days of 86,400
    // seconds. So t + 2,678,401 is refused. {max, max − 1} must pass even though now + 2,678,400
    // would exceed UINT64_MAX there, and {max, 0} is refused as too far ahead. Only schema 1 is
    // accepted.
    const Case cases[] = {
        {1, t, t, false},        {1, t - 1, t, false},        {1, 0, t, false},
        {1, t + 1, t, true},     {1, t + 2'678'400, t, true}, {1, t + 2'678'401, t, false},
        {1, max, max - 1, true}, {1, max, 0, false},          {1, 1, 0, true},
        {2, t + 60, t, false},   {0, t + 60, t, false},       {UINT32_MAX, t + 60, t, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "schema " << c.schema << ", expires " << c.expires << ", now " << c.now);
        auto result = validate_catalog(Catalog{c.schema, c.expires, {}}, c.now);
        if (c.accepted) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), msg::CATALOG_EXPIRED_OR_INCOMPATIBLE);
        }
    }
}

TEST(ValidateCatalog, EveryPackageMustBePlausible) {
    const std::string hex(DIGEST);
    struct Case {
        std::string name;
        Package package;
        bool accepted;
    };
    // A plausible package has a version with no pre-release or build part, bytes from 2 to 2^31
    // inclusive, and exactly 64 hex digits of either case as sha256.
    const Case cases[] = {
        {"good", package_with("2.4.10", 123456, hex), true},
        {"bytes 2", package_with("1.0.0", 2, hex), true},
        {"bytes 2^31", package_with("1.0.0", 2'147'483'648, hex), true},
        {"upper case digest", package_with("1.0.0", 2, std::string(64, 'F')), true},
        {"pre-release", package_with("1.2.3-beta.1", 2, hex), false},
        {"build", package_with("1.2.3+5", 2, hex), false},
        {"bytes 0", package_with("1.0.0", 0, hex), false},
        {"bytes 1", package_with("1.0.0", 1, hex), false},
        {"bytes 2^31+1", package_with("1.0.0", 2'147'483'649, hex), false},
        {"bytes max", package_with("1.0.0", UINT64_MAX, hex), false},
        {"63 digits", package_with("1.0.0", 2, hex.substr(1)), false},
        {"65 digits", package_with("1.0.0", 2, hex + "0"), false},
        {"empty digest", package_with("1.0.0", 2, ""), false},
        {"letter g", package_with("1.0.0", 2, "g" + hex.substr(1)), false},
        {"blank", package_with("1.0.0", 2, hex.substr(1) + " "), false},
        {"non-ASCII", package_with("1.0.0", 2, hex.substr(2) + "\xC3\xA4"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad package sits after a good one, so one bad package refuses the whole catalog.
        Catalog catalog{1, 1'800'000'060, {}};
        catalog.products.emplace(Product::tavisk, package_with("1.0.0", 2, hex));
        // tavisk sorts before ossriventa in Product order, so the case package is checked after a
        // good one.
        catalog.products.emplace(Product::ossriventa, c.package);
        auto result = validate_catalog(catalog, 1'800'000'000);
        if (c.accepted) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), msg::PACKAGE_INVALID);
        }
    }
}

TEST(ValidateCatalog, ExpiryIsJudgedBeforeThePackages) {
    // The catalog has both schema 2 and a package with 0 bytes and an empty digest. The schema and
    // expiry message must win, which shows those checks run before any package is judged.
    Catalog catalog{2, 1'800'000'060, {{Product::quib, package_with("1.0.0", 0, "")}}};
    EXPECT_EQ(validate_catalog(catalog, 1'800'000'000).error(),
              msg::CATALOG_EXPIRED_OR_INCOMPATIBLE);
}

}  // namespace
}  // namespace kelmor::catalog
