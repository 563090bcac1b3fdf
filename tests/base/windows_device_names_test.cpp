#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "base/windows_device_names.hpp"

namespace kelmor::base {
namespace {

struct DeviceNameCase {
    std::string_view name;  // UTF-8
    bool device;
};

constexpr DeviceNameCase device_name_cases[] = {
    // The reserved names in any case, alone, before an extension or blanks and an extension.
    {"CON", true},
    {"con", true},
    {"Prn", true},
    {"aux", true},
    {"NUL", true},
    {"nul.txt", true},
    {"NUL.tar.gz", true},
    {"nul .txt", true},
    {"nul   ", true},
    {"nul.", true},
    {"CONIN$", true},
    {"conout$.log", true},
    {"CONOUT$ .x", true},
    // The numbered ports: 0-9 and the superscript digits one, two and three.
    {"COM0", true},
    {"com1", true},
    {"COM9.log", true},
    {"LPT0", true},
    {"lpt5.txt", true},
    {"COM\u00b9", true},
    {"com\u00b2.txt", true},
    {"LPT\u00b3", true},
    {"lpt\u00b9 .x", true},
    // Names that only look like devices.
    {"", false},
    {".", false},
    {"console", false},
    {"CONIN", false},
    {"CONIN$$", false},
    {"CONOUT", false},
    {"auxiliary.txt", false},
    {"a.con", false},
    {".nul", false},
    {" nul", false},
    {"nul1.txt", false},
    {"nulx", false},
    {"com10.txt", false},
    {"COM", false},
    {"lpt", false},
    {"comx", false},
    {"COM\u2074", false},  // superscript four
    {"COM\u2070", false},  // superscript zero
    {"LPT\u00bc", false},  // one quarter
    {"COM\uff11", false},  // full-width one
    {"\uff23ON", false},   // full-width C
    {"COM1\u00b9", false},
    {"CO M1", false},
    {"COM\xC2", false},  // a cut UTF-8 sequence
    {"CON\xFF", false},
};

// The wide form of the UTF-8 name, one unit per code point (every case is in the Basic
// Multilingual Plane, so this is its UTF-16 on Windows and its UTF-32 elsewhere); bytes that are
// no UTF-8 stay units of their own.
std::wstring wide(std::string_view name) {
    std::wstring out;
    for (std::size_t pos = 0; pos < name.size();) {
        if (auto next = decode_utf8(name, pos)) {
            out += static_cast<wchar_t>(next->value);
            pos += next->length;
        } else {
            out += static_cast<wchar_t>(0xFFFD);
            ++pos;
        }
    }
    return out;
}

TEST(WindowsDeviceNames, BothFormsReadEachNameAlike) {
    for (const auto& [name, device] : device_name_cases) {
        EXPECT_EQ(is_windows_device_name(name), device) << '"' << name << '"';
        EXPECT_EQ(is_windows_device_name(wide(name)), device) << '"' << name << "\" (wide)";
    }
}

}  // namespace
}  // namespace kelmor::base
