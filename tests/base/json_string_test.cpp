// JSON strings: the one writer the bridge's rejections, its event names and the launcher's records
// share. Its output must be what nlohmann::json writes with error_handler_t::replace, which the
// bridge used before, so that no text the page receives changes; and it must be valid JSON for any
// bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/json_string.hpp"

namespace kelmor::base {
namespace {

using nlohmann::json;

std::string library_json_string(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(JsonString, WritesWhatTheJsonLibraryWritesForAnyBytes) {
    const std::string inputs[] = {
        "",
        "Die Installation wurde abgebrochen.",
        "\"quoted\" and back\\slash",
        std::string("control \b\f\n\r\t \x01\x1f\x7f and NUL ") + '\0' + " end",
        "</script><!--",
        "\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC \xF0\x9F\x8E\xAE",  // äöü € and a non-BMP character
        "lone continuation \x80 byte",
        "truncated \xE2\x82",                  // a sequence cut by the end of the text
        "cut \xE2\x82 in the middle",          // and by an ASCII byte
        "overlong \xC0\xAF and \xE0\x80\xAF",  // overlong forms of '/'
        "surrogate \xED\xA0\x80 half",         // U+D800 encoded
        "beyond \xF4\x90\x80\x80 U+10FFFF",    // above the last code point
        "lead bytes \xF5\xFF\xFE alone",
        "\xF0\x9F\x8E",  // three of four bytes, at the very end
    };
    for (const std::string& text : inputs) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::string written = json_string(text);
        EXPECT_EQ(written, library_json_string(text));
        EXPECT_TRUE(json::accept(written));
    }
}

}  // namespace
}  // namespace kelmor::base
