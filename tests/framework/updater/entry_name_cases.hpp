#pragma once
#include <string_view>

// ZIP entry names with the verdict of Windows' rules; the ZIP tests of both platforms read them.
namespace kelmor::testing {

struct EntryNameCase {
    std::string_view name;
    bool safe;
};

inline constexpr EntryNameCase entry_name_cases[] = {
    {"setup.exe", true},
    {"a/b/c.exe", true},
    {"a\\b.exe", true},
    {"./setup.exe", true},
    {"a/./b.exe", true},
    {"a//b.exe", true},
    {"sub/", true},
    {"..x", true},
    {".hidden", true},
    {"x. y.txt", true},
    {"\xC3\xA4 \xC3\xB6.exe", true},
    // Names that only look like devices.
    {"console.exe", true},
    {"auxiliary.txt", true},
    {"a.con", true},
    {"nul1.txt", true},
    {"com10.txt", true},
    {"lpt", true},
    {"comx", true},
    {"conin", true},
    // Rooted, UNC and device forms.
    {"", false},
    {"/abs", false},
    {"\\abs", false},
    {"\\\\server\\share\\x.exe", false},
    {"//server/share/x.exe", false},
    {"\\\\?\\C:\\x.exe", false},
    {"//?/C:/x.exe", false},
    {"\\\\.\\PhysicalDrive0", false},
    // Drive letters and alternate data streams.
    {"C:x", false},
    {"C:\\x.exe", false},
    {"c:/x.exe", false},
    {"c:", false},
    {"setup.exe:stream", false},
    {"setup.exe::$DATA", false},
    {"a:b/c.exe", false},
    {"sub/x.exe:hidden", false},
    // Parent folders with either separator.
    {"..", false},
    {"../x", false},
    {"..\\x", false},
    {"a/../x", false},
    {"a\\..\\x", false},
    {"a/..\\x", false},
    {"a/..", false},
    {"a\\..", false},
    // Reserved device names as any component, any case, with an extension or trailing blanks.
    {"CON", false},
    {"con", false},
    {"Nul", false},
    {"prn", false},
    {"AUX", false},
    {"nul.txt", false},
    {"NUL.tar.gz", false},
    {"nul .txt", false},
    {"aux/x.exe", false},
    {"a/com1", false},
    {"a\\COM9.log", false},
    {"lpt1", false},
    {"Lpt5.txt", false},
    {"sub/LPT9/", false},
    {"COM0", false},
    {"a/lpt0.txt", false},
    {"COM\u00b9", false},
    {"sub/lpt\u00b2.log", false},
    {"LPT\u00b3 .txt", false},
    {"CONIN$", false},
    {"a\\conout$.txt", false},
    // Components that Windows would shorten by their trailing dots or blanks.
    {"nul ", false},
    {"nul.", false},
    {"x.", false},
    {"x..", false},
    {"x ", false},
    {" ", false},
    {"...", false},
    {"a./b.exe", false},
    {"a /b.exe", false},
    {"a\\.../b.exe", false},
    {"setup.exe.", false},
    {"setup.exe ", false},
};

}  // namespace kelmor::testing
