/*
 * Checks HTTP header names and values byte by byte, and keeps request headers in a list whose
 * names match without regard to ASCII case. A repeated set() therefore replaces a value instead of
 * adding a second header.
 */
#include "framework/updater/headers.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace kelmor::framework::updater {

bool is_valid_header_name(std::string_view name) {
    // Together with the range 0x21..0x7E tested below, excluding these characters leaves exactly
    // the token characters; space and controls already fail the range.
    constexpr std::string_view separators = "()<>@,;:\\\"/[]?={}";
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c > 0x20 && c < 0x7F && separators.find(ch) == std::string_view::npos;
    });
}

bool is_valid_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        // The cast to unsigned makes bytes from 0x80 upwards compare above 0x20, so they pass
        // instead of being negative.
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

void HeaderList::set(std::string name, std::string value) {
    auto same = std::find_if(entries_.begin(), entries_.end(),
                             [&](const auto& e) { return base::ascii_iequal(e.first, name); });
    // A replaced header keeps its first position and its first spelling: set("ACCEPT", x) after
    // set("Accept", y) still sends "Accept" with value x.
    if (same != entries_.end()) {
        same->second = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(name), std::move(value));
}

bool HeaderList::contains(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& e) { return base::ascii_iequal(e.first, name); });
}

}  // namespace kelmor::framework::updater
