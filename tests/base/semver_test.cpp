/*
 * Tests SemVer::parse, comparison and to_string against the Semantic Versioning grammar and
 * precedence rules. Valid texts must split into three 64-bit numbers and dot-separated pre-release
 * and build identifiers, then print back unchanged. Texts outside the grammar must be refused,
 * including overflowing numbers, leading zeros in numeric parts and non-ASCII digits. Ordering
 * uses precedence first and then build metadata, so two values are equal only when all five parts
 * are.
 */
#include <gtest/gtest.h>

#include "base/semver.hpp"

namespace kelmor::base {
namespace {

TEST(SemVer, ParsesValidTextsIntoTheirParts) {
    struct Case {
        std::string_view text;
        std::uint64_t major, minor, patch;
        std::vector<std::string> pre, build;
    };
    // UINT64_MAX is 18446744073709551615, the largest value a part may hold; one more is refused
    // in the next test.
    const Case cases[] = {
        {"0.0.0", 0, 0, 0, {}, {}},
        {"2.4.10", 2, 4, 10, {}, {}},
        {"18446744073709551615.0.18446744073709551615", UINT64_MAX, 0, UINT64_MAX, {}, {}},
        {"1.2.3-beta.1", 1, 2, 3, {"beta", "1"}, {}},
        {"1.2.3+5", 1, 2, 3, {}, {"5"}},
        {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},
        {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0-0a.00a", 1, 0, 0, {"0a", "00a"}, {}},  // leading zeros allowed when not numeric
        {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
        {"1.0.0-rc.1+build.5", 1, 0, 0, {"rc", "1"}, {"build", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = SemVer::parse(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->major, c.major);
        EXPECT_EQ(v->minor, c.minor);
        EXPECT_EQ(v->patch, c.patch);
        EXPECT_EQ(v->pre_release, c.pre);
        EXPECT_EQ(v->build, c.build);
        // to_string must give back the exact input, so the identifiers are kept as text, including
        // leading zeros in build and alphanumeric identifiers.
        EXPECT_EQ(v->to_string(), c.text);
    }
}

TEST(SemVer, RefusesTextsOutsideTheGrammar) {
    // The NUL case has length 6, so the zero byte is part of the text and must be refused rather
    // than read as its end.
    const std::string_view texts[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "v1.2.3",
        "V1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.3\n",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "00.0.0",
        "18446744073709551616.0.0",
        "1.18446744073709551616.0",
        "-1.2.3",
        "+1.2.3",
        "1..3",
        "1.2.",
        ".1.2",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-+5",
        "1.2.3-01",
        "1.2.3-beta.01",
        "1.2.3-beta..1",
        "1.2.3-beta.",
        "1.2.3-be_ta",
        "1.2.3-bêta",
        "1.2.3+build..1",
        "1.2.3+build.",
        "1.2.3+a+b",
        "1.2.3+a b",
        "1.2.x",
        "１.2.3",
        std::string_view("1.2.3\0", 6),
    };
    for (std::string_view text : texts) {
        EXPECT_FALSE(SemVer::parse(text).has_value()) << "'" << text << "'";
    }
}

// Each row is strictly ascending.
TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
    // A pre-release sorts below its release. Numeric identifiers compare by value, even beyond 64
    // bits, and sort below alphanumeric ones, which compare by ASCII so uppercase comes first.
    // Build metadata only breaks ties: numeric identifiers compare by value, then by length, so +1
    // < +01 < +001 < +2.
    const std::vector<std::vector<std::string_view>> chains = {
        {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
        {"1.5.0", "1.19.0"},
        {"0.0.18446744073709551614", "0.0.18446744073709551615"},
        {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
        {"1.0.0-1", "1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999999", "1.0.0-a"},
        {"1.0.0-A", "1.0.0-Z", "1.0.0-a"},
        {"1.0.0-rc.1+zzz", "1.0.0"},
        {"1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+10", "1.0.0+a", "1.0.0+a.1"},
        {"1.0.0+1", "1.0.0+01", "1.0.0+001", "1.0.0+2"},
        {"1.0.0+zzz", "1.0.1"},
    };
    for (const auto& chain : chains) {
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            SCOPED_TRACE(std::string(chain[i]) + " < " + std::string(chain[i + 1]));
            auto a = SemVer::parse(chain[i]);
            auto b = SemVer::parse(chain[i + 1]);
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(*a < *b);
            EXPECT_TRUE(*b > *a);
            EXPECT_FALSE(*a == *b);
        }
    }
}

TEST(SemVer, EqualOnlyWhenAllFivePartsAreEqual) {
    EXPECT_EQ(*SemVer::parse("1.2.3-rc.1+b.7"), *SemVer::parse("1.2.3-rc.1+b.7"));
    EXPECT_EQ(*SemVer::parse("1.2.3-rc.1+b.7") <=> *SemVer::parse("1.2.3-rc.1+b.7"),
              std::strong_ordering::equal);
    EXPECT_NE(*SemVer::parse("1.2.3+b.7"), *SemVer::parse("1.2.3+b.8"));
    // A build part, even "0", makes the value differ from one without a build part.
    EXPECT_NE(*SemVer::parse("1.2.3"), *SemVer::parse("1.2.3+0"));
}

TEST(SemVer, CanonicalTextOfBuiltValue) {
    SemVer v{.major = 2, .minor = 4, .patch = 10, .pre_release = {}, .build = {}};
    EXPECT_EQ(v.to_string(), "2.4.10");
    v.pre_release = {"rc", "1"};
    v.build = {"sha", "5114f85"};
    EXPECT_EQ(v.to_string(), "2.4.10-rc.1+sha.5114f85");
}

}  // namespace
}  // namespace kelmor::base
