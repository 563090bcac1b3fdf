#pragma once
#include <string>
#include <string_view>
#include <vector>

// Rules of the process facility that do not depend on the platform.
namespace kelmor::machine {

// The form in which a folder becomes a started program's working folder. A canonical path in the
// extended form (\\?\C:\...) loses its prefix when the ordinary form names the same folder and fits
// a current folder's limit of MAX_PATH - 1 characters with its closing back slash: Windows resolves
// relative paths against a current folder in the extended form badly, and many programs fail there.
// Kept as it is: a folder with a component that the ordinary form would change or read as a device
// (ending in a dot or blank, ".", "..", empty, holding "/" or ":", a reserved device name such as
// CON or COM1, with or without extension), a longer one, and any other form.
std::wstring working_folder_form(std::wstring_view folder);

// Whether a process image name is the product's executable name: same length, and equal byte for
// byte after folding the ASCII capitals A to Z to lower case. Accented letters are not folded.
bool image_name_matches(std::string_view image_name, std::string_view executable);

// A command line that CommandLineToArgvW and the C runtime split back into exactly `program`
// followed by `arguments`: the program in double quotes (a Windows path holds none), each argument
// as it is when it has no blank, tab, line feed, vertical tab or double quote and is not empty,
// else quoted with its back slashes and quotes escaped by the standard rules.
template <typename Char>
std::basic_string<Char> windows_command_line(
    std::basic_string_view<Char> program, const std::vector<std::basic_string<Char>>& arguments) {
    std::basic_string<Char> line;
    line += Char('"');
    line += program;
    line += Char('"');
    for (const std::basic_string<Char>& argument : arguments) {
        line += Char(' ');
        bool plain = !argument.empty();
        for (Char c : argument) {
            plain = plain && c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '"';
        }
        if (plain) {
            line += argument;
            continue;
        }
        line += Char('"');
        std::size_t backslashes = 0;
        for (Char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Back slashes count only before a quote: doubled there, and the quote escaped.
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, Char('\\'));
            line += c;
            backslashes = 0;
        }
        line.append(2 * backslashes, Char('\\'));
        line += Char('"');
    }
    return line;
}

// The environment entries ("NAME=value") with `name` set to `value`: every entry of that name is
// removed (names compared without regard to ASCII case when `ignore_case`, as on Windows) and
// "name=value" is added at the end. The name of an entry is the text before its first "=" after the
// first character, so Windows' "=C:=C:\..." entries keep their names.
template <typename Char>
std::vector<std::basic_string<Char>> environment_with(std::vector<std::basic_string<Char>> entries,
                                                      std::basic_string_view<Char> name,
                                                      std::basic_string_view<Char> value,
                                                      bool ignore_case) {
    auto fold = [ignore_case](Char c) {
        return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
    };
    std::erase_if(entries, [&](const std::basic_string<Char>& entry) {
        const std::size_t equals = entry.find(Char('='), 1);
        if (equals != name.size()) {
            return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (fold(entry[i]) != fold(name[i])) {
                return false;
            }
        }
        return true;
    });
    std::basic_string<Char> added(name);
    added += Char('=');
    added += value;
    entries.push_back(std::move(added));
    return entries;
}

}  // namespace kelmor::machine
