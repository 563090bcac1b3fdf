#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelmor {

// Feeds exactly one JSON value to a SAX reader. Only JSON white space may surround it; comments,
// trailing content and a leading byte-order mark (which the JSON library would skip) are refused.
template <typename Sax>
bool sax_parse_strict(std::string_view text, Sax& sax) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return false;
    }
    return nlohmann::json::sax_parse(text.begin(), text.end(), &sax,
                                     nlohmann::json::input_format_t::json, /*strict=*/true,
                                     /*ignore_comments=*/false);
}

}  // namespace kelmor
