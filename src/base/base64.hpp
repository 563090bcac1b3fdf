#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kelmor::base {

// Strict RFC 4648 Base64 with the standard alphabet ("+", "/"): the length must be a multiple of
// four, "=" may only be the one or two final characters the data needs, the last symbol's unused
// low bits must be zero, and nothing else (no white space, no line breaks, no URL-safe symbols)
// is allowed anywhere. Returns the decoded bytes, or nothing when the text is not canonical.
std::optional<std::string> base64_decode_strict(std::string_view text);

// Standard Base64 of `bytes` with "=" padding and no line breaks (libsodium's encoder, so that
// the strict decoder's tests check it against code written apart from it).
std::string base64_encode(std::string_view bytes);

}  // namespace kelmor::base
