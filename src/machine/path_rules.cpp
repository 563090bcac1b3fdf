/*
 * Text rules for installation paths, applied to a path's native string without touching the file
 * system; separators are back slash and slash on Windows, slash only on Linux. Paths are split
 * into an optional drive prefix, a root marker and their names, and two paths match when those
 * lists are equal once the root marker is made uniform. Parents and joins are cut and glued at
 * separators, and UTF-8 conversion goes through UTF-16 on Windows and passes bytes through on
 * Linux.
 */
#include "machine/path_rules.hpp"

#include <vector>

#include "base/utf16.hpp"

namespace kelmor::machine {
namespace {

using NativeString = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<std::filesystem::path::value_type>;

#ifdef _WIN32
constexpr bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}
#else
constexpr bool is_separator(char c) {
    return c == '/';
}
#endif

// The path's components; the first is its prefix up to and including the drive letter's colon (the
// letter in upper case) and then a lone separator when the path is rooted. Repeated separators
// count as one.
std::vector<NativeString> components(NativeView path) {
    std::vector<NativeString> parts;
    std::size_t i = 0;
    // The prefix runs to the first colon, covering both "C:" and "\\?\C:"; only the letter before
    // the colon is upper-cased, so "c:\a" and "C:\a" give equal components.
    if (has_drive_letter_prefix(path)) {
        i = path.find(':') + 1;
        NativeString prefix(path.substr(0, i));
        if (prefix[i - 2] >= 'a' && prefix[i - 2] <= 'z') {
            prefix[i - 2] = static_cast<NativeString::value_type>(prefix[i - 2] - 'a' + 'A');
        }
        parts.push_back(std::move(prefix));
    }
    // A separator right after the prefix, or at the start, becomes a component of its own, so
    // "/a/b" gives "/", "a", "b" while "a/b" gives "a", "b".
    if (i < path.size() && is_separator(path[i])) {
        parts.push_back(NativeString(1, path[i]));
    }
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) {
            ++i;
        }
        std::size_t end = i;
        while (end < path.size() && !is_separator(path[end])) {
            ++end;
        }
        // Empty names between repeated separators or after a trailing one are skipped, so "a//b/"
        // and "a/b" have the same components.
        if (end > i) {
            parts.emplace_back(path.substr(i, end - i));
        }
        i = end;
    }
    return parts;
}

}  // namespace

// Only the runs at each end go, so a quote inside the text stays; an empty text or one of quotes
// alone gives an empty view.
std::string_view trim_double_quotes(std::string_view text) {
    const std::size_t begin = text.find_first_not_of('"');
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of('"') - begin + 1);
}

bool is_installation_path(std::string_view utf8_path) {
#ifdef _WIN32
    return has_drive_letter_prefix(utf8_path);
#else
    return utf8_path.starts_with('/');
#endif
}

bool is_installation_path(const std::filesystem::path& path) {
#ifdef _WIN32
    return has_drive_letter_prefix(NativeView(path.native()));
#else
    return path.native().starts_with('/');
#endif
}

bool same_installation_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::vector<NativeString> pa = components(a.native());
    std::vector<NativeString> pb = components(b.native());
    // The lone separator that marks a rooted path compares equal whichever separator it is.
    for (auto* parts : {&pa, &pb}) {
        for (NativeString& part : *parts) {
            // A one-character component can be a separator only as the root marker, since names
            // never contain separators.
            if (part.size() == 1 && is_separator(part[0])) {
                part[0] = std::filesystem::path::preferred_separator;
            }
        }
    }
    return pa == pb;
}

std::filesystem::path parent_folder(const std::filesystem::path& path) {
    const NativeString& native = path.native();
    std::size_t last = native.size();
    // Scans back to the last separator, then past any run of separators before it: "C:\a\\b" gives
    // "C:\a", and a trailing separator is just dropped, so "C:\a\" gives "C:\a".
    while (last > 0 && !is_separator(native[last - 1])) {
        --last;
    }
    if (last == 0) {
        return {};
    }
    std::size_t end = last - 1;
    while (end > 0 && is_separator(native[end - 1])) {
        --end;
    }
    // A root keeps its separator: "/" and "C:\" and "\\?\C:\".
    if (end == 0 || native[end - 1] == ':') {
        ++end;
    }
    return std::filesystem::path(native.substr(0, end));
}

std::filesystem::path join_path(const std::filesystem::path& folder, std::string_view file_name) {
    NativeString joined = folder.native();
    // A separator is added only when the folder does not already end in one, so "C:\" and "x" give
    // "C:\x" and "C:\a" gives "C:\a\x".
    if (joined.empty() || !is_separator(joined.back())) {
        joined += std::filesystem::path::preferred_separator;
    }
    joined += path_from_utf8(file_name).native();
    return std::filesystem::path(std::move(joined));
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    // wchar_t is 16 bits on Windows, so the UTF-16 units copy over one by one.
    std::u16string units = base::utf16_from_utf8(text);
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

std::string utf8_from_path(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& native = path.native();
    return base::utf8_from_utf16(std::u16string(native.begin(), native.end()));
#else
    // The bytes go through unchanged, with no check that they are valid UTF-8.
    return path.native();
#endif
}

}  // namespace kelmor::machine
