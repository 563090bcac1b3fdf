/*
 * Validates an archive entry name by first refusing rooted names and any colon, then splitting on
 * either separator and testing each piece. For example, "a\..\b" fails at its second component.
 */
#include "framework/updater/entry_name.hpp"

#include "base/windows_device_names.hpp"

namespace kelmor::framework::updater {
namespace {

bool is_safe_component(std::string_view component) {
    if (component.empty() || component == ".") {
        return true;
    }
    // A run of dots such as "..." ends in '.', so it is refused here along with "..".
    return component != ".." && !component.ends_with('.') && !component.ends_with(' ') &&
           !base::is_windows_device_name(component);
}

}  // namespace

bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\' ||
        name.find(':') != std::string_view::npos) {
        return false;
    }
    // Each pass tests the text before the next separator. A trailing separator leaves an empty
    // last component, which passes, so "dir/" is accepted.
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
