/*
 * Tests deserialize_catalog and deserialize_package on raw JSON text. Both accept an object form
 * with named members in any order and a positional array form. The tests cover exact integer
 * ranges, string escapes and UTF-8 in strings, and a long list of refused inputs. Results are
 * compared as whole Catalog and Package values, and the products map iterates in Product order,
 * not input order. The last test moves special bytes through every offset of a long string to
 * exercise the block-wise string scan.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalog/catalog.hpp"

namespace kelmor::catalog {
namespace {

// Reading does not check the digest: cases also accept "", "x" and "y" as sha256. Validation,
// tested elsewhere, judges the digits.
constexpr std::string_view DIGEST =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Dereferences the parse result unchecked, so callers pass only versions that parse.
Package package(std::string_view version, std::uint64_t bytes, std::string sha256) {
    return Package{*base::SemVer::parse(version), bytes, std::move(sha256)};
}

TEST(DeserializeCatalog, ReadsBothFormsAndAllValueRanges) {
    struct Case {
        std::string text;
        Catalog expected;
    };
    const std::string quib_object =
        R"({"version":"2.4.10","bytes":123456,"sha256":")" + std::string(DIGEST) + R"("})";
    // Each row pairs a text with the Catalog{schema, expires, products} it must give. The rows
    // include the maximum values: 4294967295 for the 32-bit schema and 18446744073709551615 for
    // the 64-bit expires and bytes. They also include space, tab, CR and LF around the document,
    // and a duplicate product key, where the last entry wins.
    const Case cases[] = {
        {R"({"schema":1,"expires":1700000000,"products":{}})", {1, 1700000000, {}}},
        {R"({"products":{},"expires":5,"schema":1})", {1, 5, {}}},
        {R"([1,1700000000,{}])", {1, 1700000000, {}}},
        {" \t\r\n[0, 0, {}] \r\n\t ", {0, 0, {}}},
        {R"([4294967295,18446744073709551615,{}])", {4294967295u, UINT64_MAX, {}}},
        {R"({"schema":1,"expires":9,"products":{"quib":)" + quib_object + "}}",
         {1, 9, {{Product::quib, package("2.4.10", 123456, std::string(DIGEST))}}}},
        // Array form of a package; members of a package in any order.
        {R"({"schema":1,"expires":9,"products":{"tavisk":["1.0.0",2,"x"],)"
         R"("ossriventa":{"sha256":"y","bytes":18446744073709551615,"version":"3.0.0"}}})",
         {1,
          9,
          {{Product::tavisk, package("1.0.0", 2, "x")},
           {Product::ossriventa, package("3.0.0", UINT64_MAX, "y")}}}},
        // A later entry for the same product replaces the earlier one.
        {R"({"schema":1,"expires":9,"products":{"quib":["1.0.0",2,"a"],"quib":["2.0.0",3,"b"]}})",
         {1, 9, {{Product::quib, package("2.0.0", 3, "b")}}}},
        // Pre-release and build parts read (validation refuses them later).
        {R"([1,9,{"quib":["1.2.3-beta.1+5",2,""]}])",
         {1, 9, {{Product::quib, package("1.2.3-beta.1+5", 2, "")}}}},
        // Escapes are decoded before member names and values are tested.
        {R"({"sch\u0065ma":1,"expires":9,"products":{"q\u0075ib":{"version":"1.0.\u0030",)"
         R"("bytes":2,"sha256":"\u0041\/"}}})",
         {1, 9, {{Product::quib, package("1.0.0", 2, "A/")}}}},
        {"[1,9,{}]\n", {1, 9, {}}},
        {R"([1,9,{"quib":["1.0.0",2,"\ud83d\ude00\"\\\b\f\n\r\t\u00e4x"]}])",
         {1, 9, {{Product::quib, package("1.0.0", 2, "\xF0\x9F\x98\x80\"\\\b\f\n\r\t\xC3\xA4x")}}}},
        {"[1,9,{\"quib\":[\"1.0.0\",2,\"gr\xC3\xBC\xC3\x9F\x7F\"]}]",
         {1, 9, {{Product::quib, package("1.0.0", 2, "gr\xC3\xBC\xC3\x9F\x7F")}}}},
    };
    // SCOPED_TRACE prints the input text on failure. The ASSERT stops this case before *catalog is
    // compared when reading failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto catalog = deserialize_catalog(c.text);
        ASSERT_TRUE(catalog.has_value()) << catalog.error().reason;
        EXPECT_EQ(*catalog, c.expected);
    }
}

// The products appear in the input in reverse order, yet iteration must yield tavisk, quib,
// ossriventa, because the map is ordered by Product.
TEST(DeserializeCatalog, ProductsComeOutInProductOrder) {
    auto catalog = deserialize_catalog(
        R"([1,9,{"ossriventa":["1.0.0",2,""],"quib":["1.0.0",2,""],"tavisk":["1.0.0",2,""]}])");
    ASSERT_TRUE(catalog.has_value());
    std::vector<Product> order;
    for (const auto& [product, _] : catalog->products) {
        order.push_back(product);
    }
    EXPECT_EQ(order, (std::vector{Product::tavisk, Product::quib, Product::ossriventa}));
}

// Every text must be refused. This covers a byte-order mark, trailing data or comments, white
// space other than space, tab, CR and LF, and unknown, missing or duplicate catalog members. It
// also covers arrays of the wrong length, numbers with a fraction, exponent, sign, leading zero or
// out of range, wrong types, and ids that differ by case or spacing. A duplicate product key
// refuses the catalog when either of its entries is malformed, even though a well-formed duplicate
// is accepted.
TEST(DeserializeCatalog, RefusesEveryDeparture) {
    const std::string_view texts[] = {
        // Document level.
        "",
        " ",
        "\xEF\xBB\xBF{\"schema\":1,\"expires\":9,\"products\":{}}",
        R"({"schema":1,"expires":9,"products":{}}x)",
        R"({"schema":1,"expires":9,"products":{}}{})",
        R"({"schema":1,"expires":9,"products":{}} /**/)",
        "{\"schema\":1,\"expires\":9,\"products\":{}}\v",
        "\f{\"schema\":1,\"expires\":9,\"products\":{}}",
        "{\"schema\":1,\"expires\":9,\"products\":{}}\xC2\xA0",
        R"({"schema":1,"expires":9,"products":{})",
        "null",
        "1",
        R"("catalog")",
        // Members of the catalog object.
        R"({"schema":1,"expires":9,"products":{},"comment":"x"})",
        R"({"schema":1,"expires":9,"products":{},"comment":null})",
        R"({"schema":1,"schema":1,"expires":9,"products":{}})",
        R"({"schema":1,"expires":9})",
        R"({"schema":1,"products":{}})",
        R"({"expires":9,"products":{}})",
        R"({})",
        R"({"schema":1,"expires":9,"products":{},})",
        R"({"Schema":1,"expires":9,"products":{}})",
        // Array form.
        R"([1,9])",
        R"([1,9,{},0])",
        R"([])",
        R"([1,9,{},])",
        // Numbers.
        R"([1.0,9,{}])",
        R"([1,9.0,{}])",
        R"([1,1e3,{}])",
        R"([1,1E3,{}])",
        R"([-1,9,{}])",
        R"([1,-9,{}])",
        R"([1,-0,{}])",
        R"([4294967296,9,{}])",
        R"([1,18446744073709551616,{}])",
        R"([1,"9",{}])",
        R"([1,null,{}])",
        R"([null,9,{}])",
        R"([true,9,{}])",
        R"([01,9,{}])",
        // Products.
        R"([1,9,[]])",
        R"([1,9,null])",
        R"([1,9,{"TAVISK":["1.0.0",2,""]}])",
        R"([1,9,{"quibb":["1.0.0",2,""]}])",
        R"([1,9,{"Quib":["1.0.0",2,""]}])",
        R"([1,9,{" quib":["1.0.0",2,""]}])",
        R"([1,9,{"quib":null}])",
        R"([1,9,{"quib":"1.0.0"}])",
        R"([1,9,{"quib":["1.0.0",2,""],"quib":["1.0.0",2]}])",
        R"([1,9,{"quib":["1.0.0",2],"quib":["1.0.0",2,""]}])",
        // Packages.
        R"([1,9,{"quib":["1.0.0",2]}])",
        R"([1,9,{"quib":["1.0.0",2,"",""]}])",
        R"([1,9,{"quib":{"version":"1.0.0","bytes":2}}])",
        R"([1,9,{"quib":{"version":"1.0.0","bytes":2,"sha256":"","x":1}}])",
        R"([1,9,{"quib":{"version":"1.0.0","bytes":2,"bytes":2,"sha256":""}}])",
        R"([1,9,{"quib":["v1.0.0",2,""]}])",
        R"([1,9,{"quib":["1.2",2,""]}])",
        R"([1,9,{"quib":["01.2.3",2,""]}])",
        R"([1,9,{"quib":[" 1.2.3",2,""]}])",
        R"([1,9,{"quib":["1.2.3",-2,""]}])",
        R"([1,9,{"quib":["1.2.3",2.5,""]}])",
        R"([1,9,{"quib":["1.2.3",18446744073709551616,""]}])",
        R"([1,9,{"quib":["1.2.3",2,null]}])",
        R"([1,9,{"quib":["1.2.3",2,5]}])",
        R"([1,9,{"quib":[2,"1.2.3",""]}])",
        R"([1,9,{"quib":[[],2,""]}])",
        // Strings the JSON grammar refuses.
        "[1,9,{\"quib\":[\"1.2.3\",2,\"\xFF\"]}]",
        "[1,9,{\"quib\":[\"1.2.3\",2,\"\t\"]}]",
        R"([1,9,{"quib":["1.2.3",2,"\ud800"]}])",
        R"([1,9,{"quib":["1.2.3",2,"\x"]}])",
        R"([1,9,{"quib":["1.2.3",2,"\udc00"]}])",
        R"([1,9,{"quib":["1.2.3",2,"\ud800\u0041"]}])",
        R"([1,9,{"quib":["1.2.3",2,"\ud800x"]}])",
        R"([1,9,{"quib":["1.2.3",2,"\u12G4"]}])",
        R"([1,9,{"quib":["1.2.3",2,"\u12"]}])",
        R"([1,9,{"quib":["1.2.3",2,"abc)",
        "[1,9,{\"quib\":[\"1.2.3\",2,\"\xC3\"]}]",
        "[1,9,{\"quib\":[\"1.2.3\",2,\"\xED\xA0\x80\"]}]",
    };
    // Only refusal is checked, not the reason. The quotes make leading or trailing white space
    // visible in the failure message.
    for (std::string_view text : texts) {
        EXPECT_FALSE(deserialize_catalog(text).has_value()) << "'" << text << "'";
    }
}

// deserialize_package reads a single package as a whole document. Trailing data after it, a whole
// catalog array or null are refused, as is a package missing its sha256.
TEST(DeserializePackage, ReadsOnePackageInEitherForm) {
    auto object = deserialize_package(R"({"bytes":7,"sha256":"ab","version":"0.1.0"})");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(*object, package("0.1.0", 7, "ab"));
    auto array = deserialize_package(R"(["0.1.0",7,"ab"])");
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(*array, package("0.1.0", 7, "ab"));
    for (std::string_view text : {R"(["0.1.0",7])", R"({"version":"0.1.0","bytes":7})",
                                  R"(["0.1.0",7,"ab"] 1)", R"([1,9,{}])", "null"}) {
        EXPECT_FALSE(deserialize_package(text).has_value()) << text;
    }
}

// Long strings are scanned in blocks; whatever needs care must be found at every place in a block,
// and a string may end at any place.
TEST(DeserializePackage, FindsWhatNeedsCareAnywhereInALongString) {
    struct Case {
        std::string_view inserted;
        // The inserted text is placed between plain filler inside the sha256 string of an
        // array-form package, so it is the only special content.
        std::optional<std::string_view> decoded;  // nothing: refused
    };
    // The inserts are control bytes below a space, a bare quote that ends the string early, bytes
    // that are not valid UTF-8, escapes that must be decoded, and printable and multi-byte UTF-8
    // text that must pass through unchanged.
    const Case cases[] = {
        {"", ""},
        {"\x01", std::nullopt},
        {"\x1F", std::nullopt},
        {"\"", std::nullopt},
        {"\xFF", std::nullopt},
        {"\xC3", std::nullopt},
        {"\\n", "\n"},
        {"\\\"", "\""},
        {"\\u0041", "A"},
        {" ~\x7F", " ~\x7F"},
        {"\xC3\xA4", "\xC3\xA4"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        // before runs from 0 to 17 and after takes 0, 1, 7, 8 and 9, so the insert lands at every
        // offset and the string ends on either side of a multiple of 8. For example, before 8,
        // insert "\n" as an escape and after 1 decode to eight 'b', a line feed, then 'a'.
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : {0u, 1u, 7u, 8u, 9u}) {
                const std::string plain_before(before, 'b');
                const std::string plain_after(after, 'a');
                const std::string text = R"(["1.0.0",7,")" + plain_before +
                                         std::string(c.inserted) + plain_after + R"("])";
                SCOPED_TRACE(text);
                const auto read = deserialize_package(text);
                if (!c.decoded) {
                    EXPECT_FALSE(read.has_value());
                    continue;
                }
                ASSERT_TRUE(read.has_value()) << read.error().reason;
                // The decoded string must be the filler with the decoded insert between, and
                // nothing may be lost or added at the joins.
                EXPECT_EQ(read->sha256, plain_before + std::string(*c.decoded) + plain_after);
            }
        }
    }
}

}  // namespace
}  // namespace kelmor::catalog
