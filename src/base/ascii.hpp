#pragma once
#include <string_view>

namespace kelmor::base {

template <typename Char>
constexpr Char ascii_lower(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Equal after folding A to Z to lower case; every other code unit must be identical.
template <typename Char>
constexpr bool ascii_iequal_units(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
    return ascii_iequal_units(a, b);
}

constexpr bool ascii_iequal(std::wstring_view a, std::wstring_view b) {
    return ascii_iequal_units(a, b);
}

}  // namespace kelmor::base
