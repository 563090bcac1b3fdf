/*
 * Reads the installation lookup table and sets each case up on disk and in the registry.
 * read_lookup_table turns the line-based file into LookupCase records; the test then calls
 * create_files and write_registry below a per-case root, compares the lookup's result with
 * expected_path, and removes the keys again with clear_registry. Paths and data from the table
 * pass through expand, which turns "/" into the platform separator and fills in the {fs}, {sp},
 * {root} and {nul} placeholders. On Windows the registry lines become one .reg file per view for
 * reg.exe to import; elsewhere each line is one reg_tool add, except text holding a NUL, which
 * goes into registry_tree directly.
 */
#include "lookup_table.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "machine/path_rules.hpp"
#include "machine/process.hpp"
#include "reg_tool.hpp"

#ifdef _WIN32
#include <windows.h>

#include "base/utf16.hpp"
#include "reg_data.hpp"
#else
#include <cstdlib>

#include "machine/registry_tree.hpp"
#endif

namespace kelmor::windows::testing {
namespace {

// The machine's registry, processes and path rules, beside the product integration.
using namespace kelmor::machine;

namespace fs = std::filesystem;

#ifdef _WIN32
// The separator that expand puts in place of each "/" of the table.
constexpr char SEPARATOR = '\\';
#else
constexpr char SEPARATOR = '/';
#endif

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // Searching again from just after the inserted text keeps a replacement from being scanned and
    // replaced once more.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

std::string key_path(const LookupCase& c, const std::string& key) {
    const std::string product_key(catalog::product_table(c.product).uninstall_key);
    if (key == "uninstall") {
        return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product_key;
    }
    if (key == "software") {
        return "Software\\" + product_key;
    }
    return key;
}

#ifdef _WIN32
std::string hive_name(const std::string& hive) {
    // Anything other than "HKLM" is taken as the current user's hive.
    return hive == "HKLM" ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Puts a backslash before each backslash and double quote, as a quoted value name in a .reg file
// needs; e.g. a"b becomes a\"b.
std::string reg_file_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Two lower-case hex digits per byte, joined by commas, as the hex(n): values of a .reg file take
// them; e.g. bytes 0x0A, 0xFF give "0a,ff", and no bytes give "".
std::string hex_list(const std::vector<unsigned char>& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : data) {
        out += out.empty() ? "" : ",";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}
#endif

// Splits "exe | uninstaller | version | scope" at each '|' and trims blanks from both ends of
// every field; it needs exactly four fields and a scope of per-user or per-machine, and anything
// else gives nullopt, which the reader reports as an unreadable line.
std::optional<ExpectedInstallation> parse_expectation(std::string_view text) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in{std::string(text)};
    while (std::getline(in, field, '|')) {
        const std::size_t begin = field.find_first_not_of(' ');
        const std::size_t end = field.find_last_not_of(' ');
        // A field of blanks only becomes empty.
        fields.push_back(begin == std::string::npos ? "" : field.substr(begin, end - begin + 1));
    }
    if (fields.size() != 4 || (fields[3] != "per-user" && fields[3] != "per-machine")) {
        return std::nullopt;
    }
    return ExpectedInstallation{fields[0], fields[1], fields[2], fields[3] == "per-machine"};
}

}  // namespace

LookupTable read_lookup_table(const fs::path& file) {
    LookupTable table;
    std::ifstream in(file);
    if (!in) {
        // An unopenable file gives no cases and only the error text.
        table.error = "cannot open " + file.string();
        return table;
    }
    std::string line;
    // number counts every line, comments and blank ones included, so an error names the file's own
    // line number.
    for (int number = 1; std::getline(in, line); ++number) {
        // Drops a trailing carriage return, so a table saved with CRLF endings reads the same.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The first word selects the kind of line; rest is everything after the first blank, or
        // empty for a one-word line.
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "case") {
            // A "case" line opens a new case and every other line adds to the latest one, so any
            // such line before the first case is an error.
            table.cases.push_back({});
            table.cases.back().name = rest;
            continue;
        }
        if (table.cases.empty()) {
            table.error = file.string() + ":" + std::to_string(number) + ": no case yet";
            return table;
        }
        LookupCase& c = table.cases.back();
        bool ok = true;
        if (word == "only") {
            c.only = rest;
        } else if (word == "product") {
            const std::optional<catalog::Product> product = catalog::product_from_id(rest);
            ok = product.has_value();
            // An unknown product id fails the line; tavisk only fills the field meanwhile.
            c.product = product.value_or(catalog::Product::tavisk);
        } else if (word == "file") {
            c.files.push_back(rest);
        } else if (word == "folder") {
            c.folders.push_back(rest);
        } else if (word == "link") {
            // A link line reads "path -> target"; 4 is the length of " -> ".
            const std::size_t arrow = rest.find(" -> ");
            ok = arrow != std::string::npos;
            if (ok) {
                c.links.emplace_back(rest.substr(0, arrow), rest.substr(arrow + 4));
            }
        } else if (word == "reg") {
            std::istringstream fields(rest);
            RegistryLine entry;
            // Hive, view number, key, value name and type are single blank-separated words; a
            // missing one or a view that is not a number fails the line.
            ok = static_cast<bool>(fields >> entry.hive >> entry.view >> entry.key >> entry.value >>
                                   entry.type);
            fields.get();  // the blank before the data
            // The data is the rest of the line after one separating character, so it may hold
            // blanks.
            std::getline(fields, entry.data);
            c.registry.push_back(std::move(entry));
        } else if (word == "expect") {
            // "expect none" leaves expected empty, meaning the lookup must find nothing.
            if (rest != "none") {
                c.expected = parse_expectation(rest);
                ok = c.expected.has_value();
            }
        } else {
            ok = false;
        }
        if (!ok) {
            table.error = file.string() + ":" + std::to_string(number) + ": cannot read: " + line;
            return table;
        }
    }
    return table;
}

bool runs_here(const LookupCase& c) {
#ifdef _WIN32
    // A case marked for the other platform is skipped here; an empty only runs everywhere.
    return c.only != "posix";
#else
    return c.only != "windows";
#endif
}

std::string expand(std::string_view text, const fs::path& root) {
    std::string out(text);
    // The order matters: slashes become separators first, so the "/" that {fs} gives afterwards
    // stays a literal slash, and {root} goes in after that, so its own characters are left as they
    // are; on Windows "a/b{fs}c" becomes "a\b/c".
    std::replace(out.begin(), out.end(), '/', SEPARATOR);
    replace_all(out, "{fs}", "/");
    replace_all(out, "{sp}", " ");
    replace_all(out, "{root}", utf8_from_path(root));
    // {nul} becomes a single NUL character: the view of length 1 spans the literal's terminator.
    replace_all(out, "{nul}", std::string_view("", 1));
    return out;
}

bool write_registry(const LookupCase& c, const fs::path& root) {
#ifdef _WIN32
    // One pass per view; each pass keeps only that view's lines and builds one .reg text from
    // them.
    for (int view : {64, 32}) {
        std::string text = "Windows Registry Editor Version 5.00\r\n";
        std::string last_key;
        for (const RegistryLine& line : c.registry) {
            if (line.view != view) {
                continue;
            }
            const std::string key = hive_name(line.hive) + "\\" + key_path(c, line.key);
            // A [key] header is written only when the key changes from the previous line, so
            // consecutive lines of one key share a header.
            if (key != last_key) {
                text += "\r\n[" + key + "]\r\n";
                last_key = key;
            }
            // The type name and the expanded data become a type number and raw bytes; a line that
            // cannot be converted fails the whole write.
            const std::optional<RegistryValue> value =
                registry_value_from_reg_text(line.type, expand(line.data, root));
            if (!value) {
                return false;
            }
            // Every value goes in the hex(type) form, so any type and any data, NULs included,
            // pass through the file as raw bytes.
            text += "\"" + reg_file_escape(line.value) + "\"=hex(" + std::to_string(value->type) +
                    "):" + hex_list(value->data) + "\r\n";
        }
        // A view without lines writes no file and starts no import.
        if (last_key.empty()) {
            continue;
        }
        const fs::path file = root / ("registry-" + std::to_string(view) + ".reg");
        // The text is stored as UTF-16 little-endian behind a byte order mark.
        std::u16string units = u"\uFEFF" + base::utf16_from_utf8(text);
        const std::vector<unsigned char> bytes = base::le_bytes_from_utf16(units);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // /reg:64 or /reg:32 selects the view the import writes into; anything but exit code 0
        // fails the write.
        if (run_process(reg_tool(),
                        {{"import", utf8_from_path(file), "/reg:" + std::to_string(view)}}) != 0u) {
            return false;
        }
    }
    return true;
#else
    for (const RegistryLine& line : c.registry) {
        const std::string data = expand(line.data, root);
        // Example: data "a{nul}b" expands to three characters with a NUL in the middle, so it
        // takes this branch.
        if (data.find('\0') != std::string::npos) {
            // No command line carries a U+0000: such text goes into the stand-in registry directly.
            const std::optional<std::uint32_t> type = registry_type_from_name(line.type);
            const std::optional<fs::path> key = registry_tree::create_key(
                line.hive == "HKLM" ? Hive::local_machine : Hive::current_user,
                key_path(c, line.key),
                line.view == 32 ? RegistryView::bits32 : RegistryView::bits64);
            // Only SZ and EXPAND_SZ are accepted on this path; another type, a key that cannot be
            // created or a failed write gives false.
            if (!type || (*type != registry_type::SZ && *type != registry_type::EXPAND_SZ) ||
                !key ||
                !registry_tree::write_value(*key, line.value,
                                            {*type, registry_string_data(data)})) {
                return false;
            }
            continue;
        }
        // The full HKCU or HKLM path, the value, type, data and view go to the reg tool's add, and
        // /f lets it write without asking.
        if (run_process(reg_tool(), {{"add", line.hive + "\\" + key_path(c, line.key), "/v",
                                      line.value, "/t", line.type, "/d", data, "/f",
                                      "/reg:" + std::to_string(line.view)}}) != 0u) {
            return false;
        }
    }
    return true;
#endif
}

void clear_registry(const LookupCase& c) {
    // The set holds each key and view pair once, so a key shared by many lines is deleted once per
    // view.
    std::set<std::pair<std::string, int>> keys;
    for (const RegistryLine& line : c.registry) {
        keys.emplace(line.hive + "\\" + key_path(c, line.key), line.view);
    }
    for (const auto& [key, view] : keys) {
        delete_registry_key(key, view);
    }
}

void delete_registry_key(const std::string& key, int view) {
#ifdef _WIN32
    // Splits the path at its first and last backslash: "HKCU\Software\Foo" gives the parent
    // "Software" and the name "Foo", and RegDeleteTreeW removes Foo with everything below it under
    // the parent opened in the chosen view; if the parent cannot be opened nothing is deleted.
    const std::size_t first = key.find('\\');
    const std::size_t last = key.rfind('\\');
    const HKEY hive = key.starts_with("HKLM") ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring parent = path_from_utf8(key.substr(first + 1, last - first - 1)).native();
    HKEY opened = nullptr;
    if (RegOpenKeyExW(hive, parent.c_str(), 0,
                      KEY_ALL_ACCESS | (view == 32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY),
                      &opened) == ERROR_SUCCESS) {
        RegDeleteTreeW(opened, path_from_utf8(key.substr(last + 1)).c_str());
        RegCloseKey(opened);
    }
#else
    // The reg tool's delete with /f does the same here; its exit code is not looked at.
    run_process(reg_tool(), {{"delete", key, "/f", "/reg:" + std::to_string(view)}});
#endif
}

bool create_files(const LookupCase& c, const fs::path& root) {
    std::error_code error;
    for (const std::string& folder : c.folders) {
        // Every table path is placed below root through the {root} placeholder.
        fs::create_directories(path_from_utf8(expand("{root}/" + folder, root)), error);
    }
    for (const std::string& file : c.files) {
        const fs::path path = path_from_utf8(expand("{root}/" + file, root));
        fs::create_directories(path.parent_path(), error);
        // Every file gets the same short text; only its existence as a regular file is checked.
        std::ofstream(path) << "stand-in\n";
        if (!fs::is_regular_file(path)) {
            return false;
        }
    }
    for (const auto& [link, target] : c.links) {
        const fs::path link_path = path_from_utf8(expand("{root}/" + link, root));
        const fs::path target_path = path_from_utf8(expand("{root}/" + target, root));
        fs::create_directories(link_path.parent_path(), error);
        // The link points at the expanded target path; an error from the call or a path that is
        // not a symbolic link afterwards fails the setup.
        fs::create_symlink(target_path, link_path, error);
        if (error || !fs::is_symlink(link_path)) {
            return false;
        }
    }
    return true;
}

fs::path expected_path(const fs::path& root, std::string_view relative) {
#ifdef _WIN32
    std::wstring full(32768, L'\0');
    full.resize(
        GetFullPathNameW(root.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    std::wstring long_form(32768, L'\0');
    long_form.resize(
        GetLongPathNameW(full.c_str(), long_form.data(), static_cast<DWORD>(long_form.size())));
    const fs::path canonical_root = L"\\\\?\\" + long_form;
#else
    // fs::canonical resolves symbolic links, e.g. a temp folder reached through one.
    const fs::path canonical_root = fs::canonical(root);
#endif
    // relative is expanded with an empty root, so its slashes become separators and a {root} in it
    // adds nothing.
    return path_from_utf8(utf8_from_path(canonical_root) + SEPARATOR +
                          expand(relative, fs::path()));
}

void set_case_root_variable(const fs::path& root) {
#ifdef _WIN32
    // Changes this process's environment, which child processes started afterwards inherit.
    SetEnvironmentVariableW(L"KELMOR_CASE_ROOT", root.c_str());
#else
    ::setenv("KELMOR_CASE_ROOT", root.c_str(), 1);
#endif
}

}  // namespace kelmor::windows::testing
