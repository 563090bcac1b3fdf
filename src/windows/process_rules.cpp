#include "windows/process_rules.hpp"

#include "base/ascii.hpp"
#include "windows/path_rules.hpp"

namespace kelmor::windows {
namespace {

constexpr std::size_t MAX_PATH_UNITS = 260;  // MAX_PATH, with the terminating U+0000

// Whether Windows reads the name as a device: a reserved name, alone or before an extension, and
// blanks before the extension do not matter.
bool is_device_name(std::wstring_view name) {
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    stem = stem.substr(0, stem.find_last_not_of(L' ') + 1);
    for (std::wstring_view reserved : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (base::ascii_iequal(stem, reserved)) {
            return true;
        }
    }
    // COM and LPT with a digit or a superscript one, two or three.
    constexpr std::wstring_view numbers = L"0123456789\u00b9\u00b2\u00b3";
    return stem.size() == 4 && numbers.find(stem[3]) != std::wstring_view::npos &&
           (base::ascii_iequal(stem.substr(0, 3), L"COM") ||
            base::ascii_iequal(stem.substr(0, 3), L"LPT"));
}

// Whether the ordinary form of the component names the same entry as the extended form.
bool ordinary_component(std::wstring_view name) {
    return !name.empty() && name != L"." && name != L".." && name.back() != L'.' &&
           name.back() != L' ' && name.find_first_of(L"/:") == std::wstring_view::npos &&
           !is_device_name(name);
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

}  // namespace kelmor::windows
