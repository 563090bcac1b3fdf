/*
 * Tests the updater's command-line building: Windows and MSI argument quoting, the NSIS and
 * msiexec commands built from an install mode and the launcher's restart arguments, and how an
 * installer's kind is recognised from its leading bytes. Each builder returns an InstallerCommand.
 * Its program, argument vector and single parameters string are checked together, so the vector
 * and the quoted text must describe the same arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/updater/command_line.hpp"
#include "framework/updater/installer_kind.hpp"
#include "restart_argument_cases.hpp"

namespace kelmor::framework::updater {
namespace {

using Args = std::vector<std::string>;

TEST(WindowsQuoting, EachArgumentStaysOneArgument) {
    struct Case {
        std::string argument, written;
    };
    const Case cases[] = {
        {"--product", "--product"},
        {"quib", "quib"},
        {"", R"("")"},
        {"two words", R"("two words")"},
        {"quib /S", R"("quib /S")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\a b\)", R"("C:\a b\\")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {R"(C:\no\spaces\)", R"(C:\no\spaces\)"},
        {"tab\there", "\"tab\there\""},
        {"x\" & calc.exe & \"", R"("x\" & calc.exe & \"")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quote_windows_argument(c.argument), c.written) << c.argument;
    }
}

// The value is wrapped in quotes and each inner quote is doubled, so --product "a b" becomes
// "--product ""a b""".
TEST(MsiQuoting, QuotesAreDoubledInsideThePropertyValue) {
    EXPECT_EQ(quote_msi_property_value(""), R"("")");
    EXPECT_EQ(quote_msi_property_value(R"(--product "a b")"), R"("--product ""a b""")");
}

// Passive mode adds /P and quiet mode adds /S, each followed by /R, while basic UI adds neither.
// /UPDATE and /ARGS always come before the restart arguments. In parameters, each restart argument
// is quoted even without blanks, unlike the switches.
TEST(NsisCommand, SwitchesForEachModeThenTheRestartArguments) {
    const Args restart{"--product", "quib"};
    struct Case {
        InstallMode mode;
        Args arguments;
    };
    const Case cases[] = {
        {InstallMode::passive, {"/P", "/UPDATE", "/R", "/ARGS", "--product", "quib"}},
        {InstallMode::quiet, {"/S", "/UPDATE", "/R", "/ARGS", "--product", "quib"}},
        {InstallMode::basic_ui, {"/UPDATE", "/ARGS", "--product", "quib"}},
    };
    for (const Case& c : cases) {
        InstallerCommand command = nsis_command("/tmp/x/launcher-update.exe", c.mode, restart);
        EXPECT_EQ(command.program, "/tmp/x/launcher-update.exe");
        EXPECT_EQ(command.arguments, c.arguments);
    }
    InstallerCommand passive = nsis_command("setup.exe", InstallMode::passive, restart);
    EXPECT_EQ(passive.parameters, R"(/P /UPDATE /R /ARGS "--product" "quib")");
}

// The launcher's arguments reach both installers as quoted text that reads back as exactly those
// arguments and cannot add switches; an NSIS installer gets none when one holds a double quote.
TEST(RestartArguments, CannotAddSwitchesOrEscapeTheirQuotes) {
    for (const testing::RestartArgumentCase& c : testing::restart_argument_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.restart));
        InstallerCommand nsis = nsis_command("setup.exe", InstallMode::passive, c.restart);
        EXPECT_EQ(nsis.parameters, "/P /UPDATE /R /ARGS" + c.nsis_tail);
        // Skipping four entries passes over /P /UPDATE /R /ARGS, the switches of passive mode, and
        // leaves only the restart arguments.
        EXPECT_EQ(Args(nsis.arguments.begin() + 4, nsis.arguments.end()), c.nsis_restart());

        InstallerCommand msi = msi_command("u.msi", InstallMode::passive, c.restart, std::nullopt);
        EXPECT_EQ(msi.parameters,
                  "/i u.msi /passive /promptrestart AUTOLAUNCHAPP=True " + c.launch_property);
        EXPECT_EQ(msi.arguments.back(), "LAUNCHAPPARGS=" + c.launch_value);
    }
}

TEST(MsiCommand, MsiexecWithPackageModeAndRestartProperty) {
    const Args restart{"--product", "a \"b\""};
    InstallerCommand command = msi_command(R"(C:\Temp dir\u.msi)", InstallMode::passive, restart,
                                           std::string_view(R"(C:\Windows\system32)"));
    EXPECT_EQ(command.program, R"(C:\Windows\system32\msiexec.exe)");
    // The restart arguments are Windows-quoted and joined, and then the whole value is MSI-quoted.
    // For example, a "b" first becomes "a \"b\"", and doubling every quote then gives the ""a
    // \""b\""""" at the end.
    EXPECT_EQ(command.parameters,
              R"(/i "C:\Temp dir\u.msi" /passive /promptrestart AUTOLAUNCHAPP=True )"
              R"(LAUNCHAPPARGS="""--product"" ""a \""b\""""")");
    // The argument vector holds the property value without the MSI-level doubling, so only the
    // Windows-level quotes remain.
    EXPECT_EQ(command.arguments,
              (Args{"/i", R"(C:\Temp dir\u.msi)", "/passive", "/promptrestart",
                    "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="--product" "a \"b\"")"}));

    // Without a system folder, the bare msiexec.exe is named. Argument 2 is the mode switch. A
    // folder that already ends in a backslash gets no second one.
    EXPECT_EQ(msi_command("u.msi", InstallMode::quiet, {}, std::nullopt).program, "msiexec.exe");
    EXPECT_EQ(msi_command("u.msi", InstallMode::quiet, {}, std::nullopt).arguments.at(2), "/quiet");
    EXPECT_EQ(msi_command("u.msi", InstallMode::basic_ui, {}, std::string_view("C:\\W\\")).program,
              R"(C:\W\msiexec.exe)");
    EXPECT_EQ(msi_command("u.msi", InstallMode::basic_ui, {}, std::nullopt).arguments.at(2),
              "/qb+");
}

// A prefix shorter than a full signature yields no kind. So do empty input and plain text such as
// JSON or a shell script.
TEST(InstallerKind, RecognisedByTheFirstBytes) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view bytes;
        std::optional<InstallerKind> kind;
    };
    const Case cases[] = {
        {"PK\x03\x04rest"sv, InstallerKind::zip},
        {"PK\x05\x06"sv, InstallerKind::zip},
        {"PK\x07\x08"sv, InstallerKind::zip},
        {"PK00PK\x03\x04"sv, InstallerKind::zip},
        {"PK00PK\x05\x06"sv, std::nullopt},
        {"PK\x03"sv, std::nullopt},
        {"MZ"sv, InstallerKind::nsis},
        {"MZ\x90\x00"sv, InstallerKind::nsis},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00"sv, InstallerKind::msi},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"sv, std::nullopt},
        {"M"sv, std::nullopt},
        {""sv, std::nullopt},
        {"{\"version\":\"0.2.0\"}"sv, std::nullopt},
        {"#!/bin/sh\n"sv, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect_installer_kind(c.bytes), c.kind) << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace kelmor::framework::updater
