#pragma once
#include <string_view>

namespace kelmor::base {

// Whether Windows opens a device for this file-name component in whatever folder it stands: CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT followed by a digit 0-9 or a superscript one, two or
// three (U+00B9, U+00B2, U+00B3), in any ASCII case, alone or before an extension, blanks before
// the extension not counted. The UTF-8 form reads the component's bytes as UTF-8; the wide form
// reads UTF-16 on Windows and UTF-32 elsewhere.
bool is_windows_device_name(std::string_view component);
bool is_windows_device_name(std::wstring_view component);

}  // namespace kelmor::base
