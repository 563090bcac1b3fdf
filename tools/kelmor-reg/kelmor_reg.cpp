// kelmor-reg: reg.exe's add, delete and query on the launcher's Linux stand-in registry.
//
//   kelmor-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f] [/reg:32 | /reg:64]
//   kelmor-reg delete KEY [/v NAME | /ve | /va] [/f] [/reg:32 | /reg:64]
//   kelmor-reg query KEY [/v NAME | /ve] [/reg:32 | /reg:64]
//
// KEY begins with HKCU, HKLM, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE. TYPE is one of REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ (strings separated by the two characters \0 unless /s names another
// separator), REG_DWORD, REG_QWORD, REG_BINARY (hexadecimal digits) or REG_NONE. The registry root
// is $KELMOR_REGISTRY_ROOT, else kelmor-registry in the user's data directory.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "base/utf16.hpp"
#include "machine/registry_tree.hpp"
#include "machine/registry_value.hpp"
#include "reg_data.hpp"

namespace {

using namespace kelmor;
using namespace kelmor::machine;
namespace tree = kelmor::machine::registry_tree;

// Exit statuses: 0 on success and also when the user declines a prompt, 1 on any error or invalid
// syntax.
constexpr int SUCCESS = 0;
constexpr int FAILURE = 1;
// done goes to standard output after a completed operation. not_found goes to standard error
// whenever a key lookup, a value match or a delete fails.
constexpr std::string_view done = "The operation completed successfully.";
constexpr std::string_view not_found =
    "ERROR: The system was unable to find the specified registry key or value.";

// Filled by parse from the command line. Later options overwrite earlier ones, so "/v A /ve" ends
// with the default value selected.
struct Options {
    std::string operation;
    Hive hive = Hive::current_user;
    std::string hive_text;
    std::string subkey;
    // Without /v or /ve this stays empty: add then only creates the key, delete removes the whole
    // key, and query lists every value and subkey.
    std::optional<std::string> value_name;  // "" for the default value
    bool all_values = false;
    // parse stores the type upper-cased. It is only read when a value name is set.
    std::string type = "REG_SZ";
    // The default is the two characters backslash and zero, not a NUL byte.
    std::string separator = "\\0";
    std::string data;
    bool force = false;
    // The 64-bit view is used unless /reg:32 is given.
    RegistryView view = RegistryView::bits64;
};

// Upper-cases ASCII letters only, so "Delete" prints "REG DELETE /?". It always returns FAILURE,
// so callers can return its result directly.
int invalid_syntax(std::string_view operation) {
    std::string upper;
    for (char c : operation) {
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    std::cerr << "ERROR: Invalid syntax.\nType \"REG " << upper << " /?\" for usage.\n";
    return FAILURE;
}

// The root before the first backslash is matched case-insensitively against the short and the long
// name, and hive_text always keeps the long one for display. For example, "hklm\Software\X" gives
// local_machine, "HKEY_LOCAL_MACHINE" and subkey "Software\X", while "HKCU" alone gives an empty
// subkey. Any other root fails.
bool parse_key(std::string_view key, Options& options) {
    const std::size_t slash = key.find('\\');
    const std::string_view root = key.substr(0, slash);
    if (base::ascii_iequal(root, "HKCU") || base::ascii_iequal(root, "HKEY_CURRENT_USER")) {
        options.hive = Hive::current_user;
        options.hive_text = "HKEY_CURRENT_USER";
    } else if (base::ascii_iequal(root, "HKLM") || base::ascii_iequal(root, "HKEY_LOCAL_MACHINE")) {
        options.hive = Hive::local_machine;
        options.hive_text = "HKEY_LOCAL_MACHINE";
    } else {
        return false;
    }
    options.subkey = slash == std::string_view::npos ? "" : std::string(key.substr(slash + 1));
    return true;
}

// argv[1] is the operation, lower-cased here, and argv[2] is the key. The parse gives nothing when
// there are fewer than three arguments, the root is unknown, an option does not start with / or -,
// an option is unknown, or a value option comes last without its argument.
std::optional<Options> parse(int argc, char** argv) {
    if (argc < 3) {
        return std::nullopt;
    }
    Options options;
    options.operation = argv[1];
    for (char& c : options.operation) {
        c = base::ascii_lower(c);
    }
    if (!parse_key(argv[2], options)) {
        return std::nullopt;
    }
    for (int i = 3; i < argc; ++i) {
        std::string option = argv[i];
        if (option.size() < 2 || (option[0] != '/' && option[0] != '-')) {
            return std::nullopt;
        }
        option = option.substr(1);
        // Advances i past the option's argument only when there is one, so the loop does not read
        // that argument again as an option.
        auto next = [&]() -> std::optional<std::string> {
            return i + 1 < argc ? std::optional<std::string>(argv[++i]) : std::nullopt;
        };
        std::optional<std::string> argument;
        // When /v, /t, /s or /d comes last, next() gives nothing, the chain falls through to the
        // final else and the parse fails.
        if (base::ascii_iequal(option, "v") && (argument = next())) {
            options.value_name = *argument;
        } else if (base::ascii_iequal(option, "ve")) {
            options.value_name = "";
        } else if (base::ascii_iequal(option, "va")) {
            options.all_values = true;
        } else if (base::ascii_iequal(option, "t") && (argument = next())) {
            options.type = *argument;
            for (char& c : options.type) {
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
        } else if (base::ascii_iequal(option, "s") && (argument = next())) {
            options.separator = *argument;
        } else if (base::ascii_iequal(option, "d") && (argument = next())) {
            options.data = *argument;
        } else if (base::ascii_iequal(option, "f")) {
            options.force = true;
        } else if (base::ascii_iequal(option, "reg:32")) {
            options.view = RegistryView::bits32;
        } else if (base::ascii_iequal(option, "reg:64")) {
            options.view = RegistryView::bits64;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Reads a single line. Only an answer whose first character is y or Y counts, so an empty line or
// end of input means no.
bool confirmed(const std::string& question) {
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

std::string display(const RegistryValue& value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // For REG_MULTI_SZ, each newline in the value's text is shown as the two characters \0, which
    // is the separator that add takes by default.
    if (value.type == registry_type::MULTI_SZ) {
        std::string text = registry_value_text(value).value_or("");
        std::string shown;
        for (char c : text) {
            shown += c == '\n' ? std::string("\\0") : std::string(1, c);
        }
        return shown;
    }
    if (std::optional<std::string> text = registry_value_text(value)) {
        return *text;
    }
    // For a DWORD of exactly 4 bytes or a QWORD of exactly 8, the bytes are read from last to
    // first to rebuild the little-endian number. For example, 2A 01 00 00 gives 0x12a, since
    // to_chars writes lowercase digits. The 24-character buffer fits the 16 digits of any 64-bit
    // value.
    if ((value.type == registry_type::DWORD && value.data.size() == 4) ||
        (value.type == registry_type::QWORD && value.data.size() == 8)) {
        std::uint64_t number = 0;
        for (std::size_t i = value.data.size(); i-- > 0;) {
            number = (number << 8) | value.data[i];
        }
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, number, 16).ptr;
        return "0x" + std::string(buffer, end);
    }
    // Any other data is shown as uppercase hexadecimal pairs, including a DWORD of the wrong
    // length; for example, bytes 0F A0 show as "0FA0".
    std::string shown;
    for (unsigned char byte : value.data) {
        shown += hex[byte >> 4];
        shown += hex[byte & 0xF];
    }
    return shown;
}

// Prints one row indented by four spaces, with fields also separated by four spaces. An empty name
// shows as (Default), and a type code with no name shows as REG_NONE.
void print_value(std::string_view name, const RegistryValue& value) {
    std::cout << "    " << (name.empty() ? "(Default)" : name) << "    "
              << registry_type_name(value.type).value_or("REG_NONE") << "    " << display(value)
              << "\n";
}

std::string full_name(const Options& options) {
    // With an empty subkey the name is the hive alone, for example "HKEY_CURRENT_USER".
    return options.subkey.empty() ? options.hive_text : options.hive_text + "\\" + options.subkey;
}

// Names are compared case-insensitively, as query does, so "Path" finds an existing "PATH".
bool has_value(const std::filesystem::path& key, std::string_view name) {
    for (const tree::NamedValue& value : tree::list_values(key)) {
        if (base::ascii_iequal(value.name, name)) {
            return true;
        }
    }
    return false;
}

// The data is parsed before the key is created, so a bad /t or /d leaves the tree unchanged.
// Declining the overwrite prompt still returns SUCCESS, after printing the cancellation.
int add(const Options& options) {
    std::optional<RegistryValue> value;
    if (options.value_name) {
        value = registry_value_from_reg_text(options.type, options.data, options.separator);
        if (!value) {
            return invalid_syntax("add");
        }
    }
    const std::optional<std::filesystem::path> key =
        tree::create_key(options.hive, options.subkey, options.view);
    if (!key) {
        std::cerr << "ERROR: Access is denied.\n";
        return FAILURE;
    }
    if (value) {
        // The user is only asked when /f is absent and a value of that name already exists.
        if (!options.force && has_value(*key, *options.value_name) &&
            !confirmed(
                "Value " +
                (options.value_name->empty() ? std::string("(Default)") : *options.value_name) +
                " exists, overwrite")) {
            std::cout << "The operation was cancelled by the user.\n";
            return SUCCESS;
        }
        if (!tree::write_value(*key, *options.value_name, *value)) {
            std::cerr << "ERROR: Access is denied.\n";
            return FAILURE;
        }
    }
    std::cout << done << "\n";
    return SUCCESS;
}

int remove(const Options& options) {
    // An empty subkey is refused, so no delete, with or without /va, ever acts on the hive root
    // itself.
    if (options.subkey.empty()) {
        return invalid_syntax("delete");
    }
    const std::optional<std::filesystem::path> key =
        tree::find_key(options.hive, options.subkey, options.view);
    if (!key) {
        std::cerr << not_found << "\n";
        return FAILURE;
    }
    // /va takes precedence over /v, both in the question asked and in what is deleted.
    if (options.value_name || options.all_values) {
        const std::string question =
            options.all_values ? "Delete all values under the registry key " + full_name(options)
                               : "Delete the registry value " + *options.value_name;
        if (!options.force && !confirmed(question)) {
            std::cout << "The operation was cancelled by the user.\n";
            return SUCCESS;
        }
        if (options.all_values) {
            // The result of each value delete is not checked, so a key with no values still
            // reports success.
            for (const tree::NamedValue& value : tree::list_values(*key)) {
                tree::delete_value(*key, value.name);
            }
        } else if (!tree::delete_value(*key, *options.value_name)) {
            std::cerr << not_found << "\n";
            return FAILURE;
        }
    } else {
        if (!options.force &&
            !confirmed("Permanently delete the registry key " + full_name(options))) {
            std::cout << "The operation was cancelled by the user.\n";
            return SUCCESS;
        }
        // The key is deleted by hive, subkey and view through the tree, not through the path that
        // find_key returned.
        if (!tree::delete_key(options.hive, options.subkey, options.view)) {
            std::cerr << not_found << "\n";
            return FAILURE;
        }
    }
    std::cout << done << "\n";
    return SUCCESS;
}

int query(const Options& options) {
    const std::optional<std::filesystem::path> key =
        tree::find_key(options.hive, options.subkey, options.view);
    if (!key) {
        std::cerr << not_found << "\n";
        return FAILURE;
    }
    // Without /v or /ve, every value is printed and the key counts as found even when it has no
    // values. With a name, only case-insensitive matches print, and if none matches the header
    // already written to standard output stays there.
    bool found = !options.value_name;
    std::cout << "\n" << full_name(options) << "\n";
    for (const tree::NamedValue& value : tree::list_values(*key)) {
        if (!options.value_name || base::ascii_iequal(value.name, *options.value_name)) {
            print_value(value.name, value.value);
            found = true;
        }
    }
    if (!found) {
        std::cerr << not_found << "\n";
        return FAILURE;
    }
    std::cout << "\n";
    // Subkeys are listed, each as a full path, only when no particular value was asked for.
    if (!options.value_name) {
        for (const std::string& subkey : tree::list_subkeys(*key)) {
            std::cout << full_name(options) << "\\" << subkey << "\n";
        }
    }
    return SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    // parse has already lower-cased the operation, so "ADD" works. When parsing fails, the raw
    // argv[1] names the usage in the error message, or "add" when there is no argument at all.
    const std::string operation = argc > 1 ? argv[1] : "";
    if (!options) {
        return invalid_syntax(operation.empty() ? "add" : operation);
    }
    if (options->operation == "add") {
        return add(*options);
    }
    if (options->operation == "delete") {
        return remove(*options);
    }
    if (options->operation == "query") {
        return query(*options);
    }
    return invalid_syntax(options->operation);
}
