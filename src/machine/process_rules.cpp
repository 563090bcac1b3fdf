#include "machine/process_rules.hpp"

#include "base/ascii.hpp"
#include "base/windows_device_names.hpp"
#include "machine/path_rules.hpp"

namespace kelmor::machine {
namespace {

constexpr std::size_t MAX_PATH_UNITS = 260;  // MAX_PATH, with the terminating U+0000

// Whether the ordinary form of the component names the same entry as the extended form.
bool ordinary_component(std::wstring_view name) {
    return !name.empty() && name != L"." && name != L".." && name.back() != L'.' &&
           name.back() != L' ' && name.find_first_of(L"/:") == std::wstring_view::npos &&
           !base::is_windows_device_name(name);
}

}  // namespace

std::wstring working_folder_form(std::wstring_view folder) {
    constexpr std::wstring_view prefix = L"\\\\?\\";
    if (!folder.starts_with(prefix) || !has_drive_letter_prefix(folder)) {
        return std::wstring(folder);
    }
    const std::wstring_view ordinary = folder.substr(prefix.size());
    const std::size_t closing = ordinary.ends_with(L'\\') ? 0 : 1;
    if (ordinary.size() + closing > MAX_PATH_UNITS - 1) {
        return std::wstring(folder);
    }
    // The components after the drive's "C:\"; a closing back slash leaves no component behind it.
    std::wstring_view rest = ordinary.substr(3);
    while (!rest.empty()) {
        const std::size_t end = rest.find(L'\\');
        if (!ordinary_component(rest.substr(0, end))) {
            return std::wstring(folder);
        }
        rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 1);
    }
    return std::wstring(ordinary);
}

bool image_name_matches(std::string_view image_name, std::string_view executable) {
    return base::ascii_iequal(image_name, executable);
}

}  // namespace kelmor::machine
