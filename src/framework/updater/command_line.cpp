/*
 * Builds the command lines that run an NSIS installer or msiexec for an update, and the Windows
 * quoting they need. CommandBuilder keeps every argument twice, as the installer should read it
 * and as it is written into the single parameter string. The arguments for restarting the program
 * travel after /ARGS for NSIS, or inside the LAUNCHAPPARGS property for msiexec.
 */
#include "framework/updater/command_line.hpp"

#include <algorithm>
#include <utility>

namespace kelmor::framework::updater {
namespace {

// Collects the arguments as read and as written on the command line.
class CommandBuilder {
  public:
    explicit CommandBuilder(std::string program) { command_.program = std::move(program); }

    void add(std::string argument) { add(argument, argument); }
    // parameters joins the written forms with single spaces, while arguments keeps the unquoted
    // forms in the same order.
    void add(std::string argument, std::string written) {
        if (!command_.parameters.empty()) {
            command_.parameters += ' ';
        }
        command_.parameters += written;
        command_.arguments.push_back(std::move(argument));
    }
    InstallerCommand take() { return std::move(command_); }

  private:
    InstallerCommand command_;
};

// NSIS reads a quoted argument up to the next double quote, whatever stands before it: no escape
// can keep a quote inside, and the text after it would be read as the installer's own switches.
bool holds_double_quote(const std::string& argument) {
    return argument.find('"') != std::string::npos;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
    // Plain arguments pass as they are; an empty one must be quoted, since writing nothing would
    // not stand for it.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    return enclose_windows_argument(argument);
}

std::string enclose_windows_argument(std::string_view argument) {
    std::string out = "\"";
    // Backslashes matter only before a quote: n of them before a literal quote become 2n+1, so a,
    // backslash, quote, b is written with three backslashes before that quote.
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            // Doubled, so that the closing quote stays a quote.
            out.append(backslashes * 2, '\\');
            break;
        }
        if (argument[i] == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            // Before any other character backslashes are read literally and pass unchanged.
            out.append(backslashes, '\\');
        }
        out += argument[i];
    }
    out += '"';
    return out;
}

std::string quote_msi_property_value(std::string_view value) {
    // Inside the enclosing quotes each double quote is doubled, so a"b becomes "a""b".
    std::string out = "\"";
    for (char c : value) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

std::string join_windows_arguments(std::span<const std::string> arguments) {
    std::string out;
    for (const std::string& argument : arguments) {
        if (!out.empty()) {
            out += ' ';
        }
        // Every argument is enclosed, even a plain one, unlike in quote_windows_argument.
        out += enclose_windows_argument(argument);
    }
    return out;
}

InstallerCommand nsis_command(std::string installer, InstallMode mode,
                              std::span<const std::string> restart_arguments) {
    CommandBuilder command(std::move(installer));
    switch (mode) {
        case InstallMode::passive:
            command.add("/P");
            break;
        case InstallMode::quiet:
            command.add("/S");
            break;
        case InstallMode::basic_ui:
            break;
    }
    command.add("/UPDATE");
    // /R goes with /P or /S only; basic UI adds neither.
    if (mode != InstallMode::basic_ui) {
        command.add("/R");
    }
    command.add("/ARGS");
    // If any restart argument holds a double quote, none of them is passed, leaving /ARGS with
    // nothing after it.
    if (std::ranges::none_of(restart_arguments, holds_double_quote)) {
        for (const std::string& argument : restart_arguments) {
            command.add(argument, enclose_windows_argument(argument));
        }
    }
    return command.take();
}

InstallerCommand msi_command(std::string package, InstallMode mode,
                             std::span<const std::string> restart_arguments,
                             std::optional<std::string_view> system_folder) {
    std::string msiexec = "msiexec.exe";
    if (system_folder) {
        std::string folder(*system_folder);
        if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
            folder += '\\';
        }
        msiexec = folder + msiexec;
    }
    CommandBuilder command(std::move(msiexec));
    command.add("/i");
    // The package path is written quoted only when it needs quoting, while arguments keeps it as
    // given.
    std::string written_package = quote_windows_argument(package);
    command.add(std::move(package), std::move(written_package));
    switch (mode) {
        case InstallMode::passive:
            command.add("/passive");
            break;
        case InstallMode::quiet:
            command.add("/quiet");
            break;
        case InstallMode::basic_ui:
            command.add("/qb+");
            break;
    }
    command.add("/promptrestart");
    command.add("AUTOLAUNCHAPP=True");
    // The restart arguments are quoted twice: each as a Windows argument, then the joined string
    // as one MSI property value, so a quote inside ends up doubled within it.
    std::string launch_arguments = join_windows_arguments(restart_arguments);
    command.add("LAUNCHAPPARGS=" + launch_arguments,
                "LAUNCHAPPARGS=" + quote_msi_property_value(launch_arguments));
    return command.take();
}

}  // namespace kelmor::framework::updater
