#include "base/windows_device_names.hpp"

#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace kelmor::base {
namespace {

// The rule on the component's code points; every name it knows is in the Basic Multilingual Plane,
// so UTF-16 and UTF-32 units serve as code points.
template <typename Char>
bool is_device_stem(std::basic_string_view<Char> component) {
    // The device is named by the part before the first dot, blanks at its end not counted.
    std::basic_string_view<Char> stem = component.substr(0, component.find(Char('.')));
    while (!stem.empty() && stem.back() == Char(' ')) {
        stem.remove_suffix(1);
    }
    auto is = [&stem](std::string_view name) {
        if (stem.size() != name.size()) {
            return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (ascii_lower(stem[i]) != static_cast<Char>(ascii_lower(name[i]))) {
                return false;
            }
        }
        return true;
    };
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (is(device)) {
            return true;
        }
    }
    if (stem.size() != 4) {
        return false;
    }
    const Char number = stem[3];
    const bool numbered = (number >= Char('0') && number <= Char('9')) || number == Char(0xB9) ||
                          number == Char(0xB2) || number == Char(0xB3);
    stem.remove_suffix(1);
    return numbered && (is("COM") || is("LPT"));
}

}  // namespace

bool is_windows_device_name(std::string_view component) {
    // Only the part before the first dot counts; bytes that are no UTF-8 name no device.
    std::u32string code_points;
    for (std::size_t pos = 0; pos < component.size() && component[pos] != '.';) {
        const std::optional<CodePoint> next = decode_utf8(component, pos);
        if (!next) {
            return false;
        }
        code_points += next->value;
        pos += next->length;
    }
    return is_device_stem(std::u32string_view(code_points));
}

bool is_windows_device_name(std::wstring_view component) {
    return is_device_stem(component);
}

}  // namespace kelmor::base
