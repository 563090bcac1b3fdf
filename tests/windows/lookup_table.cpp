#include "lookup_table.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "windows/path_rules.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace kelmor::windows::testing {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

std::string key_path(const LookupCase& c, const std::string& key) {
    const std::string product_key(product_table(c.product).uninstall_key);
    if (key == "uninstall") {
        return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product_key;
    }
    if (key == "software") {
        return "Software\\" + product_key;
    }
    return key;
}

std::optional<ExpectedInstallation> parse_expectation(std::string_view text) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in{std::string(text)};
    while (std::getline(in, field, '|')) {
        const std::size_t begin = field.find_first_not_of(' ');
        const std::size_t end = field.find_last_not_of(' ');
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
        table.error = "cannot open " + file.string();
        return table;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "case") {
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
            const std::optional<Product> product = product_from_id(rest);
            ok = product.has_value();
            c.product = product.value_or(Product::tavisk);
        } else if (word == "file") {
            c.files.push_back(rest);
        } else if (word == "folder") {
            c.folders.push_back(rest);
        } else if (word == "link") {
            const std::size_t arrow = rest.find(" -> ");
            ok = arrow != std::string::npos;
            if (ok) {
                c.links.emplace_back(rest.substr(0, arrow), rest.substr(arrow + 4));
            }
        } else if (word == "reg") {
            std::istringstream fields(rest);
            RegistryLine entry;
            ok = static_cast<bool>(fields >> entry.hive >> entry.view >> entry.key >> entry.value >>
                                   entry.type);
            fields.get();  // the blank before the data
            std::getline(fields, entry.data);
            c.registry.push_back(std::move(entry));
        } else if (word == "expect") {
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
    return c.only != "posix";
#else
    return c.only != "windows";
#endif
}

std::string expand(std::string_view text, const fs::path& root) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '/', separator);
    replace_all(out, "{fs}", "/");
    replace_all(out, "{sp}", " ");
    replace_all(out, "{root}", utf8_from_path(root));
    return out;
}

std::vector<std::vector<std::string>> registry_add_commands(const LookupCase& c,
                                                            const fs::path& root) {
    std::vector<std::vector<std::string>> commands;
    for (const RegistryLine& line : c.registry) {
        commands.push_back({"add", line.hive + "\\" + key_path(c, line.key), "/v", line.value, "/t",
                            line.type, "/d", expand(line.data, root), "/f",
                            "/reg:" + std::to_string(line.view)});
    }
    return commands;
}

std::vector<std::vector<std::string>> registry_delete_commands(const LookupCase& c) {
    std::set<std::tuple<std::string, std::string, int>> keys;
    for (const RegistryLine& line : c.registry) {
        keys.emplace(line.hive, key_path(c, line.key), line.view);
    }
    std::vector<std::vector<std::string>> commands;
    for (const auto& [hive, key, view] : keys) {
        commands.push_back({"delete", hive + "\\" + key, "/f", "/reg:" + std::to_string(view)});
    }
    return commands;
}

bool create_files(const LookupCase& c, const fs::path& root) {
    std::error_code error;
    for (const std::string& folder : c.folders) {
        fs::create_directories(path_from_utf8(expand("{root}/" + folder, root)), error);
    }
    for (const std::string& file : c.files) {
        const fs::path path = path_from_utf8(expand("{root}/" + file, root));
        fs::create_directories(path.parent_path(), error);
        std::ofstream(path) << "stand-in\n";
        if (!fs::is_regular_file(path)) {
            return false;
        }
    }
    for (const auto& [link, target] : c.links) {
        const fs::path link_path = path_from_utf8(expand("{root}/" + link, root));
        const fs::path target_path = path_from_utf8(expand("{root}/" + target, root));
        fs::create_directories(link_path.parent_path(), error);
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
    const fs::path canonical_root = fs::canonical(root);
#endif
    return path_from_utf8(utf8_from_path(canonical_root) + separator +
                          expand(relative, fs::path()));
}

void set_case_root_variable(const fs::path& root) {
#ifdef _WIN32
    SetEnvironmentVariableW(L"KELMOR_CASE_ROOT", root.c_str());
#else
    ::setenv("KELMOR_CASE_ROOT", root.c_str(), 1);
#endif
}

}  // namespace kelmor::windows::testing
