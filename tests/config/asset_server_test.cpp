/*
 * Checks how serve_asset answers a request path from an asset table. It covers which asset a path
 * resolves to once its query, fragment, escapes, slashes and origin are handled, the fallback to
 * the page, and the 500 answer when even the page is missing. It also covers the Content-Type and
 * Access-Control-Allow-Origin headers, and the Content-Security-Policy that only the page gets,
 * completed with the table's hashes and fresh nonces. EmbeddedPage serves the build's embedded
 * table with the configured policy and compares against the dist files; the other tests build
 * small tables of brotli-packed strings so each rule is tried alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "config/asset_server.hpp"
#include "framework/bridge_script.hpp"
#include "test_files.hpp"

namespace kelmor::config {
namespace {

using test::brotli;
using test::read_dist;

// Returns the value of the header named exactly `name`, or nothing when it is absent; a second
// header of that name fails the test, so every check also proves the header is sent at most once.
std::optional<std::string> header(const AssetResponse& response, std::string_view name) {
    std::optional<std::string> found;
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            EXPECT_FALSE(found.has_value()) << "header " << name << " twice";
            found = value;
        }
    }
    return found;
}

class EmbeddedPage : public ::testing::Test {
  protected:
    AssetResponse serve(std::string_view request) {
        return serve_asset(table, content_security_policy(), request);
    }
    const AssetTable table = AssetTable::embedded();
    const std::string index = read_dist("index.html");
};

TEST_F(EmbeddedPage, RequestsThatNameNoAssetGetThePage) {
    const std::string origin(framework::PRIVATE_ORIGIN);
    // None of these resolve to an asset: the case differs, a slash follows the file name, only a
    // query or fragment is given, the bare private origin is given, or an escaped '..' decodes to
    // a name not in the table; each gets the page and so its policy header.
    for (const std::string& request : std::initializer_list<std::string>{
             "", "/", "index.html", "/index.html", "/index", "/index.html/", "/Launcher.js",
             "/LAUNCHER.JS", "/nothing", "/nothing.png", "/nothing/", "/a/b/c", "?x=1", "/#top",
             origin, origin + "/", "/%2e%2e/launcher.js.bak"}) {
        SCOPED_TRACE(request);
        const auto response = serve(request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, index);
        EXPECT_TRUE(header(response, "Content-Security-Policy").has_value());
    }
}

TEST_F(EmbeddedPage, FindsEachAssetThroughTheUrlRules) {
    const std::string script = read_dist("launcher.js");
    const std::string origin(framework::PRIVATE_ORIGIN);
    // Each spelling resolves to /launcher.js: the query and fragment are dropped, %2E and %2e
    // decode to a dot, and a trailing slash, leading backslash, doubled slash or private-origin
    // prefix is stripped; an asset other than the page carries no policy header.
    for (const std::string& request : std::initializer_list<std::string>{
             "/launcher.js", "launcher.js", "/launcher.js?v=2", "/launcher.js#x",
             "/launcher.js?a#b", "/launcher.js/", "/launcher%2Ejs", "/launcher%2ejs",
             "\\launcher.js", "//launcher.js", origin + "/launcher.js?x=/y"}) {
        SCOPED_TRACE(request);
        const auto response = serve(request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, script);
        EXPECT_EQ(header(response, "Content-Type"), "text/javascript");
        EXPECT_FALSE(header(response, "Content-Security-Policy").has_value());
    }
}

TEST_F(EmbeddedPage, ContentTypesOfThePageFiles) {
    struct Case {
        std::string_view request, type;
    };
    // A path that names no asset gets the page, typed by the path's own extension when it is one
    // of the listed ones, else by the page's bytes.
    for (const Case& c : std::array<Case, 12>{{{"/index.html", "text/html"},
                                               {"/", "text/html"},
                                               {"/launcher.js", "text/javascript"},
                                               {"/launcher.css", "text/css"},
                                               {"/tavisk.png", "image/png"},
                                               {"/kelmor-emblem.png", "image/png"},
                                               {"/ossriventa-preview.png", "image/png"},
                                               {"/quib.webp", "image/webp"},
                                               {"/nothing", "text/html"},
                                               {"/Launcher.js", "text/javascript"},
                                               {"/nothing.css", "text/css"},
                                               {"/nothing.png", "text/html"}}}) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(header(serve(c.request), "Content-Type"), c.type);
    }
}

TEST_F(EmbeddedPage, EveryResponseAllowsThePrivateOrigin) {
    for (std::string_view request : {"/", "/launcher.js", "/quib.webp", "/nothing"}) {
        EXPECT_EQ(header(serve(request), "Access-Control-Allow-Origin"),
                  std::string(framework::PRIVATE_ORIGIN));
    }
}

TEST_F(EmbeddedPage, PolicyOfThePageAddsTheBuildTimeScriptHash) {
    const auto policy = header(serve("/index.html"), "Content-Security-Policy");
    ASSERT_TRUE(policy.has_value());
    // The configured policy unchanged, then script-src with 'self' and the script's hash, which
    // the test computes from the served script itself.
    const std::string hash = test::sha256_source(serve("/launcher.js").body);
    // With configured policy P and script hash H, the page's header is P followed by "; script-src
    // 'self' H"; the next check confirms P's own style-src directive stays in place.
    EXPECT_EQ(*policy, content_security_policy() + "; script-src 'self' " + hash);
    EXPECT_NE(policy->find("; style-src 'self'; "), std::string::npos);
}

// With only /launcher.css in the table nothing can fall back, so each request gets a plain-text
// 500 naming the path it was reduced to: '/' becomes index.html, query and slashes are dropped,
// %20 becomes a space, and %FF or the cut-off %E2%82 become the same three bytes while %41 still
// decodes to A.
TEST(AssetServer, AnswersStatus500WhenEvenThePageIsMissing) {
    const std::string css = brotli("body{}");
    const std::array<AssetEntry, 1> entries{{{"/launcher.css", css}}};
    const AssetTable table = AssetTable::from_entries(entries, {}, {});
    for (auto [request, path] : std::array<std::pair<std::string_view, std::string_view>, 5>{
             {{"/", "index.html"},
              {"/nothing?q", "nothing"},
              {"/a%20b/", "a b"},
              {"/bad%FF%41",
               "bad\xEF\xBF\xBD"
               "A"},
              {"/%E2%82", "\xEF\xBF\xBD"}}}) {
        SCOPED_TRACE(request);
        const auto response = serve_asset(table, "default-src 'self'", request);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.body, "asset not found: " + std::string(path));
        EXPECT_EQ(header(response, "Content-Type"), "text/plain");
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"),
                  std::string(framework::PRIVATE_ORIGIN));
        EXPECT_FALSE(header(response, "Content-Security-Policy").has_value());
    }
}

// /about finds /about.html, /docs, /docs/ and /docs\index find /docs/index.html with the backslash
// read as a slash, /about.htm matches nothing, and /broken exists but its bytes do not decode, so
// it counts as missing; the last two get the page.
TEST(AssetServer, FallsBackToHtmlThenIndexOfAFolderThenThePage) {
    const std::string about = brotli("<!doctype html>about");
    const std::string docs = brotli("<!doctype html>docs");
    const std::string page = brotli("<!doctype html>page");
    const std::string broken = "\xff\xff";
    const std::array<AssetEntry, 4> entries{{{"/about.html", about},
                                             {"/docs/index.html", docs},
                                             {"/index.html", page},
                                             {"/broken", broken}}};
    const AssetTable table = AssetTable::from_entries(entries, {}, {});
    struct Case {
        std::string_view request, body;
    };
    for (const Case& c : std::array<Case, 6>{{{"/about", "<!doctype html>about"},
                                              {"/docs", "<!doctype html>docs"},
                                              {"/docs/", "<!doctype html>docs"},
                                              {"/docs\\index", "<!doctype html>docs"},
                                              {"/broken", "<!doctype html>page"},
                                              {"/about.htm", "<!doctype html>page"}}}) {
        SCOPED_TRACE(c.request);
        const auto response = serve_asset(table, "", c.request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.body);
        // Not one of the listed extensions: recognised from the bytes.
        EXPECT_EQ(header(response, "Content-Type"), "text/html");
        EXPECT_FALSE(header(response, "Content-Security-Policy").has_value());  // no policy set
    }
}

// Each serve draws new nonces, so two answers for one page differ. The expected header appends the
// two script nonces, in page order, to the existing script-src ahead of the script hash, and
// creates a style-src with 'self', the style nonce and the style hash because the configured
// policy had none.
TEST(AssetServer, FillsNoncePlaceholdersWithFreshNumbersInPageOrder) {
    const std::string html = "<script nonce=\"" + std::string(SCRIPT_NONCE_PLACEHOLDER) +
                             "\"></script><style nonce=\"" + std::string(STYLE_NONCE_PLACEHOLDER) +
                             "\"></style><script nonce=\"" + std::string(SCRIPT_NONCE_PLACEHOLDER) +
                             "\"></script>";
    const std::string packed = brotli(html);
    const std::array<AssetEntry, 1> entries{{{"/index.html", packed}}};
    static constexpr std::array<CspHash, 2> hashes{
        {{CspHashKind::script, "'sha256-js'"}, {CspHashKind::style, "'sha256-css'"}}};
    const AssetTable table = AssetTable::from_entries(entries, hashes, {});

    const auto first = serve_asset(table, "default-src 'self'; script-src 'self' 'wasm'", "/");
    const auto second = serve_asset(table, "default-src 'self'; script-src 'self' 'wasm'", "/");
    EXPECT_NE(first.body, second.body);

    // Pull the three numbers out of the page and find them in the policy in the same order.
    std::vector<std::string> nonces;
    // Walks each nonce=" marker, whose length is the 7 skipped; every value must be a non-empty
    // run of decimal digits.
    for (std::size_t at = 0; (at = first.body.find("nonce=\"", at)) != std::string::npos;) {
        at += 7;
        const std::size_t end = first.body.find('"', at);
        nonces.push_back(first.body.substr(at, end - at));
        EXPECT_FALSE(nonces.back().empty());
        EXPECT_EQ(nonces.back().find_first_not_of("0123456789"), std::string::npos);
    }
    ASSERT_EQ(nonces.size(), 3u);
    EXPECT_EQ(header(first, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'wasm' 'nonce-" + nonces[0] + "' 'nonce-" +
                  nonces[2] + "' 'sha256-js'; style-src 'self' 'nonce-" + nonces[1] +
                  "' 'sha256-css'");
}

}  // namespace
}  // namespace kelmor::config
