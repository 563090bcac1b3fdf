#include "framework/updater/entry_name.hpp"

#include "base/ascii.hpp"

namespace kelmor::framework::updater {
namespace {

// Windows opens a device for these names whatever folder they stand in.
bool is_reserved_device_name(std::string_view component) {
    // The device is named by the part before the first dot, blanks at its end not counted.
    std::string_view stem = component.substr(0, component.find('.'));
    while (stem.ends_with(' ')) {
        stem.remove_suffix(1);
    }
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (base::ascii_iequal(stem, device)) {
            return true;
        }
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const std::string_view port = stem.substr(0, 3);
        return base::ascii_iequal(port, "COM") || base::ascii_iequal(port, "LPT");
    }
    return false;
}

bool is_safe_component(std::string_view component) {
    if (component.empty() || component == ".") {
        return true;
    }
    return component != ".." && !component.ends_with('.') && !component.ends_with(' ') &&
           !is_reserved_device_name(component);
}

}  // namespace

bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\' ||
        name.find(':') != std::string_view::npos) {
        return false;
    }
    for (;;) {
        const std::size_t separator = name.find_first_of("/\\");
        if (!is_safe_component(name.substr(0, separator))) {
            return false;
        }
        if (separator == std::string_view::npos) {
            return true;
        }
        name.remove_prefix(separator + 1);
    }
}

}  // namespace kelmor::framework::updater
