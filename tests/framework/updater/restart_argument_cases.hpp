#pragma once
#include <string>
#include <vector>

// The launcher's arguments that an installer restarts it with, and how the installer command
// lines carry them: after "/ARGS" on an NSIS installer's, as the value of LAUNCHAPPARGS on
// msiexec's. The command-line tests of both builds and the installer starts under Wine read them.
namespace kelmor::testing {

struct RestartArgumentCase {
    std::vector<std::string> restart;
    std::string nsis_tail;        // what follows "/ARGS"
    std::string launch_property;  // LAUNCHAPPARGS=... as written on the command line
    std::string launch_value;     // the property's value as the package reads it
    bool reach_nsis = true;       // false: an NSIS installer gets none of them

    std::vector<std::string> nsis_restart() const {
        return reach_nsis ? restart : std::vector<std::string>{};
    }
};

// An NSIS installer acts on /S, /NCRC and /D= wherever they stand unquoted, and a backslash before
// a closing quote would escape it. A double quote ends a quoted argument there, escaped or not, so
// arguments with one go to msiexec only.
inline const std::vector<RestartArgumentCase> restart_argument_cases{
    {{}, "", R"(LAUNCHAPPARGS="")", ""},
    {{"--product", "quib"},
     R"( "--product" "quib")",
     R"(LAUNCHAPPARGS="""--product"" ""quib""")",
     R"("--product" "quib")"},
    {{R"(/D=C:\Elsewhere)"},
     R"( "/D=C:\Elsewhere")",
     R"(LAUNCHAPPARGS="""/D=C:\Elsewhere""")",
     R"("/D=C:\Elsewhere")"},
    {{"/S", "/NCRC"}, R"( "/S" "/NCRC")", R"(LAUNCHAPPARGS="""/S"" ""/NCRC""")", R"("/S" "/NCRC")"},
    {{"--product", R"(quib /S /D=C:\evil)"},
     R"( "--product" "quib /S /D=C:\evil")",
     R"(LAUNCHAPPARGS="""--product"" ""quib /S /D=C:\evil""")",
     R"("--product" "quib /S /D=C:\evil")"},
    {{R"(C:\dir\)"}, R"( "C:\dir\\")", R"(LAUNCHAPPARGS="""C:\dir\\""")", R"("C:\dir\\")"},
    {{R"(C:\a b\\)", "x"},
     R"( "C:\a b\\\\" "x")",
     R"(LAUNCHAPPARGS="""C:\a b\\\\"" ""x""")",
     R"("C:\a b\\\\" "x")"},
    {{""}, R"( "")", R"(LAUNCHAPPARGS="""""")", R"("")"},
    {{R"(say "hi")"}, "", R"(LAUNCHAPPARGS="""say \""hi\""""")", R"("say \"hi\"")", false},
    {{R"(x" /S "y)"}, "", R"(LAUNCHAPPARGS="""x\"" /S \""y""")", R"("x\" /S \"y")", false},
    {{R"(q" /D=C:\evil)"},
     "",
     R"(LAUNCHAPPARGS="""q\"" /D=C:\evil""")",
     R"("q\" /D=C:\evil")",
     false},
    {{"--product", R"(a")", "quib"},
     "",
     R"(LAUNCHAPPARGS="""--product"" ""a\"""" ""quib""")",
     R"("--product" "a\"" "quib")",
     false},
    {{"  two  blanks ", "\t"},
     " \"  two  blanks \" \"\t\"",
     "LAUNCHAPPARGS=\"\"\"  two  blanks \"\" \"\"\t\"\"\"",
     "\"  two  blanks \" \"\t\""},
    {{"ä ö", R"(\\server\share\)"},
     R"( "ä ö" "\\server\share\\")",
     R"(LAUNCHAPPARGS="""ä ö"" ""\\server\share\\""")",
     R"("ä ö" "\\server\share\\")"},
};

}  // namespace kelmor::testing
