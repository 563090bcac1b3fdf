#pragma once
#include <string>
#include <string_view>

namespace kelmor::base {

// Appends `text` as one compact JSON string: quotes, backslashes and control characters escaped,
// every other character as it is. Ill-formed UTF-8 becomes U+FFFD (one per maximal subpart), so
// that the result is always valid JSON text.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string (see append_json_string).
std::string json_string(std::string_view text);

}  // namespace kelmor::base
