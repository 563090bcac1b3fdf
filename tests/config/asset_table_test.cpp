/*
 * Checks AssetTable by itself: the embedded table's entries and their order, exact lookup without
 * the request rules serve_asset applies, the per-page CSP hash list, and that get returns nothing
 * for packed bytes that do not decode. Small tables come from from_entries with brotli-packed
 * strings, and decoded results are compared with the dist folder's files.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "config/asset_table.hpp"
#include "test_files.hpp"

namespace kelmor::config {
namespace {

using test::brotli;
using test::read_dist;

// The order the embedded table must keep, which is not alphabetical; each name gets a leading
// slash as its table path.
const std::vector<std::string> page_files = {"quib.webp",        "tavisk.png",
                                             "launcher.js",      "index.html",
                                             "launcher.css",     "ossriventa-preview.png",
                                             "kelmor-emblem.png"};

TEST(EmbeddedAssetTable, HoldsThePageFilesInTableOrderAndDecodesEachToItsFile) {
    const AssetTable table = AssetTable::embedded();
    ASSERT_EQ(table.entries().size(), page_files.size());
    for (std::size_t i = 0; i < page_files.size(); ++i) {
        SCOPED_TRACE(page_files[i]);
        EXPECT_EQ(table.entries()[i].path, "/" + page_files[i]);
        const auto plain = table.get("/" + page_files[i]);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(*plain, read_dist(page_files[i]));
    }
}

// get matches the stored path byte for byte: a missing leading slash, a case change, a trailing
// space or slash, a doubled slash or the empty path all miss, and '/' is not mapped to the page.
TEST(EmbeddedAssetTable, LooksPathsUpExactly) {
    const AssetTable table = AssetTable::embedded();
    for (std::string_view path : {"launcher.js", "/Launcher.js", "/launcher.js ", "/launcher.j",
                                  "//launcher.js", "/index.html/", "", "/"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(table.get(path).has_value());
    }
}

TEST(EmbeddedAssetTable, ScriptHashIsTheDigestOfTheServedScript) {
    const AssetTable table = AssetTable::embedded();
    const auto hashes = table.page_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].kind, CspHashKind::script);
    // 53 characters: 8 for 'sha256-, 44 for the Base64 of a 32-byte digest and 1 for the closing
    // quote.
    EXPECT_EQ(hashes[0].source.size(), 53u);
    EXPECT_EQ(hashes[0].source, test::sha256_source(*table.get("/launcher.js")));
}

// Global hashes come first, then the page's own in table order; a page without an entry of its
// own, such as /b.html, gets only the global ones.
TEST(AssetTable, PageHashesAreTheGlobalOnesThenThePagesOwn) {
    static constexpr std::array<CspHash, 1> global{{{CspHashKind::script, "'sha256-g'"}}};
    static constexpr std::array<CspHash, 2> own{
        {{CspHashKind::style, "'sha256-s'"}, {CspHashKind::script, "'sha256-i'"}}};
    static constexpr std::array<PageHashes, 1> pages{{{"/a.html", own}}};
    const AssetTable table = AssetTable::from_entries({}, global, pages);

    const auto for_a = table.page_hashes("/a.html");
    ASSERT_EQ(for_a.size(), 3u);
    EXPECT_EQ(for_a[0].source, "'sha256-g'");
    EXPECT_EQ(for_a[1].source, "'sha256-s'");
    EXPECT_EQ(for_a[2].source, "'sha256-i'");
    const auto for_b = table.page_hashes("/b.html");
    ASSERT_EQ(for_b.size(), 1u);
    EXPECT_EQ(for_b[0].source, "'sha256-g'");
}

// Dropping the final byte or adding one after the stream both make decoding fail, just like bytes
// that were never brotli.
TEST(AssetTable, PackedBytesThatDoNotDecodeCountAsMissing) {
    const std::string good = brotli("hello");
    const std::string cut = good.substr(0, good.size() - 1);
    const std::string trailing = good + "x";
    const std::string garbage = "\xff\xff\xff\xff";
    const std::array<AssetEntry, 4> entries{
        {{"/good", good}, {"/cut", cut}, {"/trailing", trailing}, {"/garbage", garbage}}};
    const AssetTable table = AssetTable::from_entries(entries, {}, {});
    EXPECT_EQ(table.get("/good"), "hello");
    EXPECT_FALSE(table.get("/cut").has_value());
    EXPECT_FALSE(table.get("/trailing").has_value());
    EXPECT_FALSE(table.get("/garbage").has_value());
}

TEST(AssetTable, DecodesAcrossManyWorkBuffers) {
    std::string plain;
    for (int i = 0; plain.size() < 100'000; ++i) {
        plain += std::to_string(i * 7919 % 104729) + ",";
    }
    const std::string packed = brotli(plain);
    // The assert makes the test fail, rather than pass on a small input, if the packed form is not
    // above 4096 bytes.
    ASSERT_GT(packed.size(), 4096u);
    const std::array<AssetEntry, 1> entries{{{"/big", packed}}};
    EXPECT_EQ(AssetTable::from_entries(entries, {}, {}).get("/big"), plain);
}

}  // namespace
}  // namespace kelmor::config
