#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "framework/updater/error.hpp"

namespace kelmor::framework::updater {

// What the manifest address may be built from.
struct EndpointValues {
    std::string_view current_version;
    std::string_view target;       // "windows"
    std::string_view arch;         // "x86_64"
    std::string_view bundle_type;  // "nsis", "msi" or "unknown"
};

// Percent-encodes the bytes below 0x20, DEL, "+" and the bytes above 0x7F with upper-case hex.
std::string encode_version_for_url(std::string_view version);

// Replaces the placeholders of an endpoint, first in their percent-encoded form, then in plain
// braces, and checks that the result is an absolute URL.
std::expected<std::string, Error> format_endpoint(std::string_view endpoint,
                                                  const EndpointValues& values);

// Whether the text parses as an absolute URL (any scheme).
bool is_absolute_url(std::string_view text);

}  // namespace kelmor::framework::updater
