/*
 * Tests the fixed product table and three ways of naming a product. product_from_id looks up an
 * exact id, product_command_arg reads the "product" member of a parsed nlohmann::json object, and
 * deserialize_product reads raw JSON text. Both JSON paths accept a plain id string or a
 * one-member object whose only value is null. Ids match case-sensitively with no trimming. An
 * unknown id gives a reason that quotes it in backticks and lists all three ids in table order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "catalog/product.hpp"
#include "catalog/product_json.hpp"

namespace kelmor::catalog {
namespace {

using json = nlohmann::json;

// Each row checks the table texts, that serialize_product yields the id as a quoted JSON string,
// and that product_from_id maps the id back to the same product.
TEST(ProductTable, RowsHoldTheFixedTexts) {
    struct Row {
        Product product;
        std::string_view id, uninstall_key, executable, uninstaller, installer_path;
    };
    // The "{}" in installer_path marks where the version is inserted, as the next test shows.
    const Row rows[] = {
        {Product::tavisk, "tavisk", "3f1c9a2e-6b7d-5e04-8a19-c2d4e6f80b13", "Kelmor Tavisk.exe",
         "Uninstall Kelmor Tavisk.exe", "/KelmorTavisk-Setup-{}.exe"},
        {Product::quib, "quib", "KelmorQUIB", "kelmorquib.exe", "uninstall.exe",
         "/kelmorquib/KelmorQUIB_{}_x64-setup.exe"},
        {Product::ossriventa, "ossriventa", "OssriVenta", "ossriventa.exe", "uninstall.exe",
         "/ossriventa/OssriVenta_{}_x64-setup.exe"},
    };
    for (const Row& r : rows) {
        const ProductRow& row = product_table(r.product);
        EXPECT_EQ(row.id, r.id);
        EXPECT_EQ(row.uninstall_key, r.uninstall_key);
        EXPECT_EQ(row.executable, r.executable);
        EXPECT_EQ(row.uninstaller, r.uninstaller);
        EXPECT_EQ(row.installer_path, r.installer_path);
        EXPECT_EQ(serialize_product(r.product), "\"" + std::string(r.id) + "\"");
        EXPECT_EQ(product_from_id(r.id), r.product);
    }
    EXPECT_EQ(ALL_PRODUCTS, (std::array{Product::tavisk, Product::quib, Product::ossriventa}));
}

TEST(ProductTable, IdsMatchExactly) {
    // Near misses of real ids are all refused: other letter case, a space or line feed around the
    // id, extra characters, and the empty string. The last entry is "quib" followed by a NUL byte
    // in a 5-byte string_view, so the lookup must compare the full length.
    const std::string_view texts[] = {"Quib",  "QUIB",    " quib",
                                      "quib ", "",        "quib\n",
                                      "quibx", "tavisk2", std::string_view("quib\0", 5)};
    for (std::string_view text : texts) {
        EXPECT_FALSE(product_from_id(text).has_value()) << "'" << text << "'";
    }
}

TEST(ProductTable, InstallerPathInsertsTheVersion) {
    // The version goes in its to_string form, for example 2.4.10 into
    // /kelmorquib/KelmorQUIB_{}_x64-setup.exe.
    EXPECT_EQ(installer_path(Product::tavisk, *base::SemVer::parse("1.0.0")),
              "/KelmorTavisk-Setup-1.0.0.exe");
    EXPECT_EQ(installer_path(Product::quib, *base::SemVer::parse("2.4.10")),
              "/kelmorquib/KelmorQUIB_2.4.10_x64-setup.exe");
    EXPECT_EQ(installer_path(Product::ossriventa, *base::SemVer::parse("10.0.3")),
              "/ossriventa/OssriVenta_10.0.3_x64-setup.exe");
}

// Both product_command_arg and deserialize_product give this reason for the unknown id Quib.
constexpr std::string_view UNKNOWN_QUIB =
    "unknown variant `Quib`, expected one of `tavisk`, `quib`, `ossriventa`";

TEST(ProductCommandArg, AcceptsTheStringAndTheOneMemberObject) {
    const std::pair<std::string_view, Product> cases[] = {
        {R"({"product":"quib"})", Product::quib},
        {R"({"product":{"quib":null}})", Product::quib},
        {R"({"product":"tavisk","other":1})", Product::tavisk},
        {R"({"product":"\u006fssriventa"})", Product::ossriventa},
        {R"({"product":{"oss\u0072iventa":null}})", Product::ossriventa},
    };
    for (const auto& [args, product] : cases) {
        auto result = product_command_arg(json::parse(args));
        ASSERT_TRUE(result.has_value()) << args << ": " << result.error().reason;
        EXPECT_EQ(*result, product) << args;
    }
}

TEST(ProductCommandArg, RefusesEverythingElseWithItsReason) {
    struct Case {
        std::string_view args;
        std::string_view reason;  // empty: only that some reason is given
    };
    // Unknown ids in either form report the text as given between backticks. Null, booleans,
    // numbers, arrays, an empty object, two members, or a member value other than null are refused
    // with some non-empty reason. None of them counts as a missing key.
    const Case cases[] = {
        {R"({"product":"Quib"})", UNKNOWN_QUIB},
        {R"({"product":"QUIB"})",
         "unknown variant `QUIB`, expected one of `tavisk`, `quib`, `ossriventa`"},
        {R"({"product":" quib"})",
         "unknown variant ` quib`, expected one of `tavisk`, `quib`, `ossriventa`"},
        {R"({"product":"quib "})",
         "unknown variant `quib `, expected one of `tavisk`, `quib`, `ossriventa`"},
        {R"({"product":""})", "unknown variant ``, expected one of `tavisk`, `quib`, `ossriventa`"},
        {R"({"product":{"Quib":null}})", UNKNOWN_QUIB},
        {R"({"product":null})", ""},
        {R"({"product":true})", ""},
        {R"({"product":3})", ""},
        {R"({"product":1.5})", ""},
        {R"({"product":["quib"]})", ""},
        {R"({"product":{}})", ""},
        {R"({"product":{"quib":null,"tavisk":null}})", ""},
        {R"({"product":{"quib":{}}})", ""},
        {R"({"product":{"quib":0}})", ""},
        {R"({"product":{"quib":"quib"}})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto result = product_command_arg(json::parse(c.args));
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(result.error().missing_key);
        EXPECT_FALSE(result.error().reason.empty());
        if (!c.reason.empty()) {
            EXPECT_EQ(result.error().reason, c.reason);
        }
    }
}

TEST(ProductCommandArg, MissingKeyIsReportedAsSuch) {
    // missing_key is set only when no member is named exactly "product". "Product" and "products"
    // therefore count as absent, not as wrong values.
    for (std::string_view args : {R"({})", R"({"Product":"quib"})", R"({"products":"quib"})"}) {
        auto result = product_command_arg(json::parse(args));
        ASSERT_FALSE(result.has_value()) << args;
        EXPECT_TRUE(result.error().missing_key) << args;
    }
}

TEST(DeserializeProduct, ReadsBothFormsFromText) {
    // Space, tab, CR and LF are allowed around the value and inside the object form, and escapes
    // in the id are decoded.
    const std::pair<std::string_view, Product> cases[] = {
        {R"("quib")", Product::quib},
        {" \t\r\n\"tavisk\" \n", Product::tavisk},
        {R"({"ossriventa":null})", Product::ossriventa},
        {"{ \"quib\" :\n null }", Product::quib},
        {R"("q\u0075ib")", Product::quib},
    };
    for (const auto& [text, product] : cases) {
        auto result = deserialize_product(text);
        ASSERT_TRUE(result.has_value()) << text << ": " << result.error();
        EXPECT_EQ(*result, product);
    }
}

TEST(DeserializeProduct, RefusesOtherText) {
    // Refused are empty or blank text, trailing tokens or commas, missing colons or values,
    // duplicate or extra members, a non-null member value, arrays, null, numbers, a byte-order
    // mark, a vertical tab, a bad escape and unterminated text.
    const std::string_view texts[] = {
        "",
        "   ",
        R"("Quib")",
        R"("quib" "quib")",
        R"("quib",)",
        R"({})",
        R"({"quib"})",
        R"({"quib" null})",
        R"({"quib":0})",
        R"({"quib":null,"quib":null})",
        R"({"quib":null,"tavisk":null})",
        R"({"quib":null)",
        R"(["quib"])",
        "null",
        "1",
        "\xEF\xBB\xBF\"quib\"",
        "\v\"quib\"",
        R"("\q{"quib":null})",
        R"("quib)",
    };
    for (std::string_view text : texts) {
        auto result = deserialize_product(text);
        EXPECT_FALSE(result.has_value()) << "'" << text << "'";
    }
    // The error here is the reason text itself, and it is the same for the string form and the
    // object form.
    EXPECT_EQ(deserialize_product(R"("Quib")").error(), UNKNOWN_QUIB);
    EXPECT_EQ(deserialize_product(R"({"Quib":null})").error(), UNKNOWN_QUIB);
}

}  // namespace
}  // namespace kelmor::catalog
