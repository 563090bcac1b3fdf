/*
 * Checks the endpoint formatter and the request header rules. format_endpoint fills the
 * placeholders of an endpoint template from EndpointValues, whether the braces stand plain or
 * percent-encoded, and percent-encodes the values it puts in. Anything that is not an absolute
 * address fails with ErrorCode::invalid_url. HeaderList keeps one entry per name and compares
 * names without regard to case.
 */
#include <gtest/gtest.h>

#include "framework/updater/headers.hpp"
#include "framework/updater/request_url.hpp"

namespace kelmor::framework::updater {
namespace {

TEST(Endpoint, ReplacesPlaceholdersEncodedAndPlain) {
    // The version holds a plus sign, a control byte and bytes above 0x7f. The expected address
    // shows each of them percent-encoded (+ as %2B, 0x7f as %7F), while dots and hyphens stay as
    // they are.
    EndpointValues values{"1.2.3-rc.1+b\x7f\xc3\xa4", "windows", "x86_64", "nsis"};
    // %7B%7Barch%7D%7D is the percent-encoded form of {{arch}}, and it is replaced just as the
    // plain one is.
    auto url = format_endpoint(
        "https://u.test/{{target}}/%7B%7Barch%7D%7D/{{bundle_type}}/latest.json?v="
        "{{current_version}}&w=%7B%7Bcurrent_version%7D%7D&t=%7B%7Btarget%7D%7D",
        values);
    ASSERT_TRUE(url) << url.error().detail;
    EXPECT_EQ(*url,
              "https://u.test/windows/x86_64/nsis/latest.json?v=1.2.3-rc.1%2Bb%7F%C3%A4&w="
              "1.2.3-rc.1%2Bb%7F%C3%A4&t=windows");
}

TEST(Endpoint, FixedAddressStaysAsItIs) {
    auto url = format_endpoint("https://127.0.0.1:47443/launcher/stable.json",
                               {"0.1.1", "windows", "x86_64", "nsis"});
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "https://127.0.0.1:47443/launcher/stable.json");
}

TEST(Endpoint, RefusesAddressesThatAreNotAbsolute) {
    // None of these has a scheme and host in front, even once its placeholders are filled, and one
    // of them holds a blank.
    for (const char* endpoint : {"/launcher/stable.json", "127.0.0.1/stable.json", "",
                                 "https://u.test/a b", "{{target}}/x"}) {
        auto url = format_endpoint(endpoint, {"0.1.1", "windows", "x86_64", "nsis"});
        ASSERT_FALSE(url) << endpoint;
        EXPECT_EQ(url.error().code, ErrorCode::invalid_url);
    }
}

TEST(Headers, NamesAndValues) {
    EXPECT_TRUE(is_valid_header_name("Accept"));
    EXPECT_TRUE(is_valid_header_name("X-Custom_1!#$%&'*+.^`|~"));
    // Names refuse the empty string, separators such as colon, blank, tab, parentheses and slash,
    // and bytes above 0x7f.
    for (const char* bad : {"", "Accept:", "Two Words", "Tab\tName", "(x)", "a/b", "\xc3\xa4"}) {
        EXPECT_FALSE(is_valid_header_name(bad)) << bad;
    }
    EXPECT_TRUE(is_valid_header_value("application/json"));
    EXPECT_TRUE(is_valid_header_value(""));
    EXPECT_TRUE(is_valid_header_value("a\tb \xc3\xa4"));
    // Values refuse CR and LF, so a value can never start a further header line, and other control
    // bytes such as 0x01 and 0x7f. Tab, blank and bytes above 0x7f pass.
    for (const char* bad : {"a\r\nX-Injected: 1", "a\nb", "a\x7f", "a\x01"}) {
        EXPECT_FALSE(is_valid_header_value(bad)) << bad;
    }
}

TEST(Headers, AddingANameAgainReplacesItsValue) {
    HeaderList headers;
    headers.set("Accept", "application/json");
    headers.set("X-A", "1");
    // The name matches Accept without regard to case, so its value is replaced in the first
    // position and the count stays at 2.
    headers.set("accept", "text/plain");
    ASSERT_EQ(headers.entries().size(), 2u);
    EXPECT_EQ(headers.entries()[0].second, "text/plain");
    EXPECT_TRUE(headers.contains("ACCEPT"));
    EXPECT_FALSE(headers.contains("User-Agent"));
}

}  // namespace
}  // namespace kelmor::framework::updater
