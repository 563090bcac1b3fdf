/*
 * Tests reading an update manifest from its JSON body and choosing a platform entry from it, plus
 * the RFC 3339 date-time check that its publication date must pass. A table of named bodies runs
 * through one parameterised test. That test maps each expected outcome either to a parsed version
 * and chosen URL or to one of two error codes. Separate tests check the order of platform keys and
 * list accepted and refused date-times.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/updater/manifest.hpp"
#include "framework/updater/rfc3339.hpp"

namespace kelmor::framework::updater {
namespace {

// A valid body must parse. An invalid one must fail with invalid_manifest. A not_json body must
// fail with body_not_json, which covers text that is not a single complete JSON value, including
// trailing text.
enum class Outcome { valid, invalid, not_json };

struct ManifestCase {
    const char* name;
    std::string body;
    Outcome outcome;
    std::string version = "";     // canonical text when valid
    std::string chosen_url = "";  // the installer chosen for windows-x86_64-nsis, windows-x86_64
};

// One well-formed platform entry reused by many bodies; its url is the chosen_url expected
// whenever a matching platform key holds it.
const std::string entry = R"({"url":"https://u.test/a.exe","signature":"c2ln"})";

// Leading v characters are dropped from the version, and name may stand in for version but not
// appear beside it. Unknown members may repeat while known ones may not. Platforms take precedence
// over a top-level url, even an invalid one. The array form has six positions: version, notes,
// pub_date, platforms, url and signature, so an array of five is refused.
std::vector<ManifestCase> manifest_cases() {
    return {
        {"object with platforms",
         R"({"version":"0.2.0","platforms":{"windows-x86_64-nsis":)" + entry + "}}", Outcome::valid,
         "0.2.0", "https://u.test/a.exe"},
        {"leading v characters removed",
         R"({"version":"vv0.2.0","platforms":{"windows-x86_64":)" + entry + "}}", Outcome::valid,
         "0.2.0", "https://u.test/a.exe"},
        {"name instead of version",
         R"({"name":"1.0.0-beta.1+7","url":"https://u.test/b","signature":"s"})", Outcome::valid,
         "1.0.0-beta.1+7", "https://u.test/b"},
        {"unknown members ignored, also twice",
         R"({"version":"0.2.0","extra":1,"extra":[2],"url":"https://u.test/b","signature":"s"})",
         Outcome::valid, "0.2.0", "https://u.test/b"},
        {"all optional members",
         R"({"version":"0.2.0","notes":"n","pub_date":"2026-01-31T23:59:60.5+01:00",)"
         R"("platforms":{"linux-x86_64":)" +
             entry + "}}",
         Outcome::valid, "0.2.0", ""},
        {"nulls for optional members",
         R"({"version":"0.2.0","notes":null,"pub_date":null,"platforms":null,)"
         R"("url":"https://u.test/b","signature":"s"})",
         Outcome::valid, "0.2.0", "https://u.test/b"},
        {"platforms override top-level url",
         R"({"version":"0.2.0","url":"not a url","platforms":{"windows-x86_64":)" + entry + "}}",
         Outcome::valid, "0.2.0", "https://u.test/a.exe"},
        {"array form", R"(["0.3.0",null,null,null,"https://u.test/c","s"])", Outcome::valid,
         "0.3.0", "https://u.test/c"},
        {"array form with platforms",
         R"(["0.3.0","n","2026-02-28T00:00:00Z",{"windows-x86_64":)" + entry + R"(},null,null])",
         Outcome::valid, "0.3.0", "https://u.test/a.exe"},

        {"version twice",
         R"({"version":"0.2.0","version":"0.3.0","url":"https://u.test/b","signature":"s"})",
         Outcome::invalid},
        {"version and name",
         R"({"version":"0.2.0","name":"0.2.0","url":"https://u.test/b","signature":"s"})",
         Outcome::invalid},
        {"signature twice in a platform entry",
         R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://u.test/a","signature":"a","signature":"b"}}})",
         Outcome::invalid},
        {"missing version", R"({"url":"https://u.test/b","signature":"s"})", Outcome::invalid},
        {"version no semver", R"({"version":"0.2","url":"https://u.test/b","signature":"s"})",
         Outcome::invalid},
        {"version not a string", R"({"version":2,"url":"https://u.test/b","signature":"s"})",
         Outcome::invalid},
        {"no signature without platforms", R"({"version":"0.2.0","url":"https://u.test/b"})",
         Outcome::invalid},
        {"no url without platforms", R"({"version":"0.2.0","signature":"s"})", Outcome::invalid},
        {"url not absolute", R"({"version":"0.2.0","url":"/b.exe","signature":"s"})",
         Outcome::invalid},
        {"pub_date not RFC 3339",
         R"({"version":"0.2.0","pub_date":"2026-02-30T00:00:00Z","url":"https://u.test/b","signature":"s"})",
         Outcome::invalid},
        {"notes not a string",
         R"({"version":"0.2.0","notes":[],"url":"https://u.test/b","signature":"s"})",
         Outcome::invalid},
        {"platforms not an object", R"({"version":"0.2.0","platforms":[]})", Outcome::invalid},
        {"platform entry without signature",
         R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://u.test/a"}}})",
         Outcome::invalid},
        {"other platform entry malformed",
         R"({"version":"0.2.0","platforms":{"windows-x86_64":)" + entry +
             R"(,"linux":{"url":5,"signature":"s"}}})",
         Outcome::invalid},
        {"array of five", R"(["0.3.0",null,null,null,"https://u.test/c"])", Outcome::invalid},
        {"a string", R"("0.3.0")", Outcome::invalid},

        {"not JSON", "version: 0.2.0", Outcome::not_json},
        {"trailing text", R"({"version":"0.2.0","url":"https://u.test/b","signature":"s"} x)",
         Outcome::not_json},
        {"empty body", "", Outcome::not_json},
    };
}

class ManifestTest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTest, ReadsOrRefuses) {
    const ManifestCase& c = GetParam();
    auto manifest = read_manifest(c.body);
    switch (c.outcome) {
        case Outcome::valid: {
            ASSERT_TRUE(manifest) << manifest.error().detail;
            EXPECT_EQ(manifest->version.to_string(), c.version);
            const std::vector<std::string> keys{"windows-x86_64-nsis", "windows-x86_64"};
            auto chosen = select_platform(*manifest, keys);
            // A body with no matching platform expects the empty string, as in the
            // all-optional-members case whose only entry is linux-x86_64.
            EXPECT_EQ(chosen ? chosen->url : "", c.chosen_url);
            break;
        }
        case Outcome::invalid:
            ASSERT_FALSE(manifest);
            EXPECT_EQ(manifest.error().code, ErrorCode::invalid_manifest);
            break;
        case Outcome::not_json:
            ASSERT_FALSE(manifest);
            EXPECT_EQ(manifest.error().code, ErrorCode::body_not_json);
            break;
    }
}

// Test names may hold only letters, digits and underscores, so every other character becomes an
// underscore. For example, "unknown members ignored, also twice" becomes
// unknown_members_ignored__also_twice.
INSTANTIATE_TEST_SUITE_P(Bodies, ManifestTest, ::testing::ValuesIn(manifest_cases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// The keys are tried in the given order and the first one present wins, whatever the order in the
// body. The plain entry comes first in the body, yet the bundle key still picks signature b.
TEST(SelectPlatform, PrefersTheBundleKeyAndFallsBack) {
    auto manifest = read_manifest(
        R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://u.test/plain","signature":"a"},)"
        R"("windows-x86_64-nsis":{"url":"https://u.test/nsis","signature":"b"}}})");
    ASSERT_TRUE(manifest);
    const std::vector<std::string> with_bundle{"windows-x86_64-nsis", "windows-x86_64"};
    const std::vector<std::string> without_bundle{"windows-x86_64"};
    EXPECT_EQ(select_platform(*manifest, with_bundle)->signature, "b");
    EXPECT_EQ(select_platform(*manifest, without_bundle)->signature, "a");
}

// Accepted forms include lowercase t and z, a leap second of 60, nine fractional digits with a
// negative offset, and +00:00. Refused forms include February 29 outside a leap year, month 13 and
// hour 24. Also refused are a missing offset, a space in place of T, a dot without digits, an
// offset without a colon or with hour 24, a two-digit year, trailing text and the empty string.
TEST(Rfc3339, DateTimes) {
    for (const char* good : {"2026-02-28T12:00:00Z", "2024-02-29t00:00:00z", "2026-12-31T23:59:60Z",
                             "2026-01-01T00:00:00.123456789-23:59", "2026-01-01T00:00:00+00:00"}) {
        EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
    }
    for (const char* bad : {"2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-01-01T24:00:00Z",
                            "2026-01-01T00:00:00", "2026-01-01 00:00:00Z", "2026-01-01T00:00:00.Z",
                            "2026-01-01T00:00:00+0100", "2026-01-01T00:00:00+24:00",
                            "26-01-01T00:00:00Z", "2026-01-01T00:00:00Zx", ""}) {
        EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
    }
}

}  // namespace
}  // namespace kelmor::framework::updater
