// The platform-independent rules of the Windows product integration. Built into the Linux unit
// tests and into the Win32 test under Wine, so both builds run the same tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/path_rules.hpp"
#include "machine/process_rules.hpp"
#include "machine/registry_value.hpp"
#include "windows/installer.hpp"

namespace kelmor::windows {
namespace {

// The machine's registry, processes and path rules, beside the product integration.
using namespace kelmor::machine;

// Lets a case mix character literals and hex bytes in one list. Each int is converted to unsigned
// char modulo 256, and every literal used here fits in a byte.
std::vector<unsigned char> bytes(std::initializer_list<int> values) {
    return std::vector<unsigned char>(values.begin(), values.end());
}

// The data in each case is UTF-16 in little-endian byte pairs. For example {'1',0,'.',0,'2',0,0,0}
// gives the units '1', '.', '2' and a terminator, and dropping the terminator leaves "1.2". A lone
// fifth byte, as in {'a',0,'b',0,'c'}, cannot form a unit and is dropped, so that case gives "ab".
TEST(RegistryValueText, DecodesTheStringTypes) {
    // `what` names the case in the failure message. An empty `text` means the decoder must report
    // that the type has no text at all, not an empty string.
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<unsigned char> data;
        std::optional<std::string> text;
    };
    // Only SZ, EXPAND_SZ and MULTI_SZ yield text. EXPAND_SZ comes back with its %X% unexpanded.
    // The other types yield nothing even when their bytes would decode. For MULTI_SZ,
    // {'a',0,0,0,'b',0,0,0,0,0} splits at each terminator into "a" and "b", which are joined by
    // one line feed with no trailing one. An empty string between them stays as an empty line
    // ("a\n\nb"). The unpaired-surrogate cases expect a replacement sequence where the lone unit
    // stood, with the neighbouring letter kept.
    const std::vector<Case> cases = {
        {"REG_SZ with its terminator", registry_type::SZ, bytes({'1', 0, '.', 0, '2', 0, 0, 0}),
         "1.2"},
        {"REG_SZ without terminator", registry_type::SZ, bytes({'1', 0, '.', 0, '2', 0}), "1.2"},
        {"every trailing U+0000 removed", registry_type::SZ, bytes({'a', 0, 0, 0, 0, 0, 0, 0}),
         "a"},
        {"odd last byte ignored", registry_type::SZ, bytes({'a', 0, 'b', 0, 'c'}), "ab"},
        {"odd byte after the terminator", registry_type::SZ, bytes({'a', 0, 0, 0, 'x'}), "a"},
        {"blanks at both ends stay", registry_type::SZ, bytes({' ', 0, 'a', 0, ' ', 0}), " a "},
        {"empty data", registry_type::SZ, {}, ""},
        {"non-ASCII and a pair of surrogates", registry_type::SZ,
         bytes({0xDC, 0x00, 0x3D, 0xD8, 0x00, 0xDE}), "\xC3\x9C\xF0\x9F\x98\x80"},
        {"unpaired high surrogate at the end", registry_type::SZ, bytes({'a', 0, 0x3D, 0xD8}),
         "a\xEF\xBF\xBD"},
        {"unpaired low surrogate", registry_type::SZ, bytes({0x00, 0xDE, 'a', 0}),
         "\xEF\xBF\xBD"
         "a"},
        {"high surrogate before a letter", registry_type::SZ, bytes({0x3D, 0xD8, 'a', 0}),
         "\xEF\xBF\xBD"
         "a"},
        {"REG_EXPAND_SZ as stored", registry_type::EXPAND_SZ, bytes({'%', 0, 'X', 0, '%', 0, 0, 0}),
         "%X%"},
        {"REG_MULTI_SZ with one string", registry_type::MULTI_SZ,
         bytes({'1', 0, '.', 0, '4', 0, 0, 0, 0, 0}), "1.4"},
        {"REG_MULTI_SZ strings joined by line feeds", registry_type::MULTI_SZ,
         bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}), "a\nb"},
        {"REG_MULTI_SZ empty string inside", registry_type::MULTI_SZ,
         bytes({'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0}), "a\n\nb"},
        {"REG_DWORD has no text", registry_type::DWORD, bytes({1, 0, 0, 0}), std::nullopt},
        {"REG_BINARY has no text", registry_type::BINARY, bytes({'a', 0, 0, 0}), std::nullopt},
        {"REG_NONE has no text", registry_type::NONE, bytes({'a', 0}), std::nullopt},
        {"REG_LINK has no text", registry_type::LINK, bytes({'a', 0}), std::nullopt},
    };
    // The brace pair builds the value from type and then data. `what` tells which row of the table
    // failed.
    for (const Case& c : cases) {
        EXPECT_EQ(registry_value_text({c.type, c.data}), c.text) << c.what;
    }
}

// A round trip through the encoders. Whatever registry_string_data and registry_multi_string_data
// produce must decode back to the same UTF-8, and multi-strings come back joined by line feeds.
TEST(RegistryValueText, ReadsBackWhatTheWritersEncode) {
    EXPECT_EQ(registry_value_text({registry_type::SZ, registry_string_data("Ünï 😀")}), "Ünï 😀");
    const std::vector<std::string> strings = {"1.4.2", "x"};
    EXPECT_EQ(registry_value_text({registry_type::MULTI_SZ, registry_multi_string_data(strings)}),
              "1.4.2\nx");
}

TEST(PathRules, DriveLetterPrefix) {
    struct Case {
        std::string_view path;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"C:\\Apps\\Tavisk", true},
        {"c:/Apps/Tavisk", true},
        {"Z:\\", true},
        {"\\\\?\\D:\\Apps\\Tavisk", true},
        {"\\\\?\\d:\\", true},
        {"C:", false},
        {"C:Apps", false},
        {"\\\\?\\D:Apps", false},
        {"\\\\?\\D:/Apps", false},
        {"\\\\?\\UNC\\server\\share", false},
        {"\\\\?\\Volume{0b1e}\\Apps", false},
        {"\\\\server\\share\\Apps", false},
        {"//server/share/Apps", false},
        {"\\\\.\\C:\\Apps", false},
        {"\\Apps\\Tavisk", false},
        {"/Apps/Tavisk", false},
        {"Apps\\Tavisk", false},
        {"1:\\Apps", false},
        {"\xC3\x84:\\Apps", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_drive_letter_prefix(c.path), c.accepted) << c.path;
        // The wide string is made by widening each byte on its own. The two-byte non-ASCII case
        // therefore becomes two wide units, neither of them an ASCII letter, and must still be
        // rejected through the wide overload.
        const std::wstring wide(c.path.begin(), c.path.end());
        EXPECT_EQ(has_drive_letter_prefix(std::wstring_view(wide)), c.accepted) << c.path;
    }
}

// Every double quote at either end is removed, balanced or not: two leading and three trailing
// quotes all go. Quotes inside the path stay. A leading blank stops the trimming, and a string
// made only of quotes becomes empty.
TEST(PathRules, TrimsEveryDoubleQuoteAtBothEnds) {
    EXPECT_EQ(trim_double_quotes("\"C:\\A\""), "C:\\A");
    EXPECT_EQ(trim_double_quotes("\"\"C:\\A\"\"\""), "C:\\A");
    EXPECT_EQ(trim_double_quotes("C:\\\"A\"\\B"), "C:\\\"A\"\\B");
    EXPECT_EQ(trim_double_quotes(" \"C:\\A\" "), " \"C:\\A\" ");
    EXPECT_EQ(trim_double_quotes("\"\"\""), "");
    EXPECT_EQ(trim_double_quotes(""), "");
}

// Only the drive letter is compared without case. Folder names must match exactly, so "Apps"
// against "apps" and Ä against ä both differ. POSIX paths compare exactly, and a path is not the
// same as one that extends it ("/opt/a" against "/opt/a/b").
TEST(PathRules, SamePathComparesDriveLettersWithoutCase) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"\\\\?\\C:\\Apps\\Kelmor Tavisk.exe", "\\\\?\\C:\\Apps\\Kelmor Tavisk.exe", true},
        {"\\\\?\\C:\\Apps\\Kelmor Tavisk.exe", "\\\\?\\c:\\Apps\\Kelmor Tavisk.exe", true},
        {"\\\\?\\C:\\Apps\\Kelmor Tavisk.exe", "\\\\?\\C:\\apps\\Kelmor Tavisk.exe", false},
        {"\\\\?\\C:\\Apps\\Kelmor Tavisk.exe", "\\\\?\\D:\\Apps\\Kelmor Tavisk.exe", false},
        {"\\\\?\\C:\\Apps\\Kelmor Tavisk.exe", "\\\\?\\C:\\Apps\\Tavisk\\Kelmor Tavisk.exe", false},
        {"\\\\?\\C:\\\xC3\x84pps\\a.exe", "\\\\?\\C:\\\xC3\xA4pps\\a.exe", false},
        {"/opt/Kelmor Tavisk/Kelmor Tavisk.exe", "/opt/Kelmor Tavisk/Kelmor Tavisk.exe", true},
        {"/opt/Kelmor Tavisk/Kelmor Tavisk.exe", "/opt/kelmor tavisk/Kelmor Tavisk.exe", false},
        {"/opt/a", "/opt/a/b", false},
    };
    // Both sides go through path_from_utf8 first, so the comparison is made on native paths on
    // each platform.
    for (const Case& c : cases) {
        EXPECT_EQ(same_installation_path(path_from_utf8(c.a), path_from_utf8(c.b)), c.same)
            << c.a << " ~ " << c.b;
    }
}

// A parent at the root keeps its separator ("C:\\", "\\\\?\\C:\\", "/"). join_path adds a
// separator only when the folder does not already end in one, and it keeps a forward slash already
// there.
TEST(PathRules, ParentFolderAndJoin) {
#ifdef _WIN32
    EXPECT_EQ(parent_folder(L"\\\\?\\C:\\Apps\\Tavisk\\Kelmor Tavisk.exe").native(),
              L"\\\\?\\C:\\Apps\\Tavisk");
    EXPECT_EQ(parent_folder(L"\\\\?\\C:\\Kelmor Tavisk.exe").native(), L"\\\\?\\C:\\");
    EXPECT_EQ(parent_folder(L"C:\\x.exe").native(), L"C:\\");
    EXPECT_EQ(join_path(L"C:\\Apps", "a.exe").native(), L"C:\\Apps\\a.exe");
    EXPECT_EQ(join_path(L"C:\\Apps\\", "a.exe").native(), L"C:\\Apps\\a.exe");
    EXPECT_EQ(join_path(L"C:/Apps/", "a.exe").native(), L"C:/Apps/a.exe");
#else
    EXPECT_EQ(parent_folder("/opt/Kelmor Tavisk/Kelmor Tavisk.exe"), "/opt/Kelmor Tavisk");
    EXPECT_EQ(parent_folder("/Kelmor Tavisk.exe"), "/");
    EXPECT_EQ(join_path("/opt", "a.exe"), "/opt/a.exe");
    EXPECT_EQ(join_path("/opt/", "a.exe"), "/opt/a.exe");
#endif
    // A bare file name has an empty parent, not ".".
    EXPECT_EQ(parent_folder(path_from_utf8("Kelmor Tavisk.exe")), std::filesystem::path());
}

// The whole name must match, with only ASCII letters folded. A suffix, a prefix, a missing
// extension or a doubled blank fails. Non-ASCII bytes must be identical, which is why
// "\xC3\xA4.EXE" matches: only "EXE" differs. An empty image matches nothing.
TEST(ProcessRules, ImageNameMatchesOnlyTheWholeNameWithAsciiCaseFolded) {
    struct Case {
        std::string_view image;
        std::string_view executable;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"Kelmor Tavisk.exe", "Kelmor Tavisk.exe", true},
        {"KELMOR TAVISK.EXE", "Kelmor Tavisk.exe", true},
        {"kelmor tavisk.exe", "Kelmor Tavisk.exe", true},
        {"Kelmor Tavisk.exe.bak", "Kelmor Tavisk.exe", false},
        {"Kelmor Tavisk", "Kelmor Tavisk.exe", false},
        {"Kelmor  Tavisk.exe", "Kelmor Tavisk.exe", false},
        {"xkelmorquib.exe", "kelmorquib.exe", false},
        {"\xC3\x84.exe", "\xC3\xA4.exe", false},  // Ä and ä: only ASCII letters are folded
        {"\xC3\xA4.EXE", "\xC3\xA4.exe", true},
        {"", "kelmorquib.exe", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_name_matches(c.image, c.executable), c.matches) << c.image;
    }
}

// The program is always quoted. An argument is quoted only when it is empty or holds a blank, tab
// or quote, so "C:\dir\" stays bare. Back slashes are doubled only before a quote or before the
// closing quote. For example, in a\\"b the two back slashes before the quote become four and the
// quote becomes \", giving "a\\\\\"b". Likewise "C:\my dir\" gets its last back slash doubled
// before the closing quote.
TEST(ProcessRules, CommandLineQuoting) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{}, R"("C:\P F\setup.exe")"},
        {{"/S", "/currentuser", "--updated"}, R"("C:\P F\setup.exe" /S /currentuser --updated)"},
        {{""}, R"("C:\P F\setup.exe" "")"},
        {{"a b"}, R"("C:\P F\setup.exe" "a b")"},
        {{"tab\there"}, "\"C:\\P F\\setup.exe\" \"tab\there\""},
        {{R"(say "hi")"}, R"("C:\P F\setup.exe" "say \"hi\"")"},
        {{R"(C:\dir\)"}, R"("C:\P F\setup.exe" C:\dir\)"},
        {{R"(C:\my dir\)"}, R"("C:\P F\setup.exe" "C:\my dir\\")"},
        {{R"(a\\"b)"}, R"("C:\P F\setup.exe" "a\\\\\"b")"},
        {{R"(a\b c)"}, R"("C:\P F\setup.exe" "a\b c")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_command_line<char>("C:\\P F\\setup.exe", c.arguments), c.line);
    }
}

// The last argument chooses whether the name is matched without case. With true,
// "kelmor_launcher_product=old" is dropped; with false it is kept. Either way a longer name with
// the same start, and entries beginning with "=", are kept. The new entry is appended at the end,
// and an entry with the exact name is replaced rather than repeated.
TEST(ProcessRules, EnvironmentWithReplacesTheVariable) {
    const std::vector<std::string> inherited = {"=C:=C:\\Apps", "PATH=/bin",
                                                "kelmor_launcher_product=old",
                                                "KELMOR_LAUNCHER_PRODUCTX=keep"};
    EXPECT_EQ(
        environment_with<char>(inherited, "KELMOR_LAUNCHER_PRODUCT", "quib", true),
        (std::vector<std::string>{"=C:=C:\\Apps", "PATH=/bin", "KELMOR_LAUNCHER_PRODUCTX=keep",
                                  "KELMOR_LAUNCHER_PRODUCT=quib"}));
    EXPECT_EQ(environment_with<char>(inherited, "KELMOR_LAUNCHER_PRODUCT", "quib", false),
              (std::vector<std::string>{"=C:=C:\\Apps", "PATH=/bin", "kelmor_launcher_product=old",
                                        "KELMOR_LAUNCHER_PRODUCTX=keep",
                                        "KELMOR_LAUNCHER_PRODUCT=quib"}));
    EXPECT_EQ(environment_with<char>({"KELMOR_LAUNCHER_PRODUCT=tavisk"}, "KELMOR_LAUNCHER_PRODUCT",
                                     "ossriventa", false),
              (std::vector<std::string>{"KELMOR_LAUNCHER_PRODUCT=ossriventa"}));
}

TEST(ProcessRules, WorkingFolderInTheOrdinaryFormWhereItNamesTheSameFolder) {
    struct Case {
        std::wstring folder;
        std::wstring given;  // empty: the folder as it is
    };
    const std::wstring long_name(100, L'a');
    // Length check: "C:\" (3) + 100 + "\" (1) + 154 gives 258 characters. The closing back slash
    // makes 259, which is MAX_PATH - 1, so both forms with 154 pass. With 155 the total reaches
    // 260, so the prefix stays.
    const std::vector<Case> cases = {
        {L"\\\\?\\C:\\Apps\\Kelmor QUIB", L"C:\\Apps\\Kelmor QUIB"},
        {L"\\\\?\\d:\\Apps\\", L"d:\\Apps\\"},
        {L"\\\\?\\C:\\", L"C:\\"},
        {L"\\\\?\\C:\\\u00dcn\u00efc\u00f8d\u00e9", L"C:\\\u00dcn\u00efc\u00f8d\u00e9"},
        {L"\\\\?\\C:\\Apps\\CONSOLE\\COM10\\LPT\\NULL.x\\x.CON",
         L"C:\\Apps\\CONSOLE\\COM10\\LPT\\NULL.x\\x.CON"},
        {L"C:\\Apps", {}},
        // Names that the ordinary form would change or read as a device.
        {L"\\\\?\\C:\\Apps\\Kelmor QUIB.", {}},
        {L"\\\\?\\C:\\Apps\\Kelmor QUIB \\bin", {}},
        {L"\\\\?\\C:\\Apps\\..\\Kelmor QUIB", {}},
        {L"\\\\?\\C:\\Apps\\.\\Kelmor QUIB", {}},
        {L"\\\\?\\C:\\Apps\\\\Kelmor QUIB", {}},
        {L"\\\\?\\C:\\Apps/Kelmor QUIB", {}},
        {L"\\\\?\\C:\\Apps\\a:b", {}},
        {L"\\\\?\\C:\\Apps\\con", {}},
        {L"\\\\?\\C:\\Apps\\PRN.txt\\x", {}},
        {L"\\\\?\\C:\\Apps\\Aux .log", {}},
        {L"\\\\?\\C:\\NUL", {}},
        {L"\\\\?\\C:\\Apps\\com1", {}},
        {L"\\\\?\\C:\\Apps\\LPT9.x", {}},
        {L"\\\\?\\C:\\Apps\\COM\u00b9", {}},
        {L"\\\\?\\C:\\Apps\\lpt\u00b3", {}},
        {L"\\\\?\\C:\\Apps\\CONIN$", {}},
        {L"\\\\?\\C:\\Apps\\conout$.x", {}},
        // Other namespaces have no ordinary form.
        {L"\\\\?\\UNC\\server\\share\\Apps", {}},
        {L"\\\\?\\Volume{0b1e}\\Apps", {}},
        {L"\\\\?\\C:", {}},
        // A current folder holds at most MAX_PATH - 1 characters with its closing back slash.
        {L"\\\\?\\C:\\" + long_name + L"\\" + std::wstring(154, L'b'),
         L"C:\\" + long_name + L"\\" + std::wstring(154, L'b')},
        {L"\\\\?\\C:\\" + long_name + L"\\" + std::wstring(154, L'b') + L"\\",
         L"C:\\" + long_name + L"\\" + std::wstring(154, L'b') + L"\\"},
        {L"\\\\?\\C:\\" + long_name + L"\\" + std::wstring(155, L'b'), {}},
        {L"\\\\?\\C:\\" + long_name + L"\\" + std::wstring(155, L'b') + L"\\", {}},
    };
    // An empty `given` means the folder itself is expected. The index identifies the failing case.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(working_folder_form(cases[i].folder),
                  cases[i].given.empty() ? cases[i].folder : cases[i].given)
            << "case " << i;
    }
}

// The fourth InstalledProduct field chooses the scope switch. Tavisk gets no switches for a fresh
// install. For an update or an uninstall it gets silent mode, /currentuser or /allusers, and
// --updated.
TEST(InstallerSwitches, FollowTheProductAndTheInstallation) {
    const InstalledProduct per_user{"a", "b", {}, false};
    const InstalledProduct per_machine{"a", "b", {}, true};
    using Args = std::vector<std::string>;
    EXPECT_EQ(installer_arguments(catalog::Product::tavisk, std::nullopt), Args{});
    EXPECT_EQ(installer_arguments(catalog::Product::tavisk, per_user),
              (Args{"/S", "/currentuser", "--updated"}));
    EXPECT_EQ(installer_arguments(catalog::Product::tavisk, per_machine),
              (Args{"/S", "/allusers", "--updated"}));
    // For these two products the installer always runs without switches. The uninstaller gets only
    // /S, whatever the installation's scope.
    for (catalog::Product product : {catalog::Product::quib, catalog::Product::ossriventa}) {
        EXPECT_EQ(installer_arguments(product, std::nullopt), Args{});
        EXPECT_EQ(installer_arguments(product, per_user), Args{});
        EXPECT_EQ(uninstaller_arguments(product, per_user), Args{"/S"});
        EXPECT_EQ(uninstaller_arguments(product, per_machine), Args{"/S"});
    }
    EXPECT_EQ(uninstaller_arguments(catalog::Product::tavisk, per_user),
              (Args{"/S", "/currentuser", "--updated"}));
    EXPECT_EQ(uninstaller_arguments(catalog::Product::tavisk, per_machine),
              (Args{"/S", "/allusers", "--updated"}));
}

}  // namespace
}  // namespace kelmor::windows
