#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/updater/settings.hpp"

namespace kelmor::framework::updater {

// The program that installs an update, with its arguments both as the list the program reads and
// as the one argument text that Windows hands it (each element quoted where needed, the arguments
// to restart the program with always; joined by single spaces).
struct InstallerCommand {
    std::string program;
    std::vector<std::string> arguments;
    std::string parameters;
};

// Quotes one argument so that the Windows command-line rules read it back as exactly that one
// argument: left alone when it is non-empty and holds no space, tab, line break or double quote,
// otherwise enclosed in double quotes with the backslashes before a quote and at the end doubled
// and every quote escaped.
std::string quote_windows_argument(std::string_view argument);

// Encloses one argument in double quotes by the same rules, also where nothing else needs it: an
// NSIS installer acts on "/S", "/NCRC" and "/D=" wherever they stand unquoted, and a backslash at
// the end is doubled, so that it cannot escape a quote that follows.
std::string enclose_windows_argument(std::string_view argument);

// An MSI property value on the msiexec command line: enclosed in double quotes, each double quote
// inside written twice.
std::string quote_msi_property_value(std::string_view value);

// The launcher's own arguments as one Windows argument text, each enclosed in quotes.
std::string join_windows_arguments(std::span<const std::string> arguments);

// The NSIS installer itself: the mode switch ("/P", "/S" or none), "/UPDATE", "/R" (passive and
// quiet only), "/ARGS" and the arguments to restart the program with, each enclosed in quotes.
// When one of them holds a double quote, which NSIS cannot read inside an argument, none is passed:
// the update goes ahead and the program restarts without arguments, rather than with a remainder
// whose meaning may differ from the whole (a "--product" would pair with the next argument).
InstallerCommand nsis_command(std::string installer, InstallMode mode,
                              std::span<const std::string> restart_arguments);

// msiexec.exe from the system folder (plain "msiexec.exe" when there is none, as on the POSIX
// stand-in): "/i", the package, the mode switch, "/promptrestart", "AUTOLAUNCHAPP=True" and
// LAUNCHAPPARGS holding the arguments to restart the program with.
InstallerCommand msi_command(std::string package, InstallMode mode,
                             std::span<const std::string> restart_arguments,
                             std::optional<std::string_view> system_folder);

}  // namespace kelmor::framework::updater
