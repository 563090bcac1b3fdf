#pragma once
#include <string_view>

namespace kelmor::framework::updater {

// Whether a ZIP entry name stays inside the folder it is unpacked into and names there the file
// it spells, by Windows' rules (the archive carries the Windows launcher, so every platform applies
// them): "/" and "\" both separate components; refused are a leading separator (rooted, UNC,
// "\\?\" and "\\.\" forms), a colon anywhere (drive letters, alternate data streams), a ".."
// component, a component ending in "." or " " (Windows drops those, so the name would stand for
// another one) and a reserved device name as a component (base::is_windows_device_name). Empty and
// "." components are allowed.
bool is_safe_entry_name(std::string_view name);

}  // namespace kelmor::framework::updater
