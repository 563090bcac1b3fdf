#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Rules for the installation paths that the registry names and that canonicalisation returns.
namespace kelmor::machine {

// `text` without every double quote at its start and at its end; nothing else is trimmed.
std::string_view trim_double_quotes(std::string_view text);

// Whether a path begins with a drive-letter prefix: an ASCII letter, a colon and a back slash or
// slash, or the extended prefix \\?\ followed by an ASCII letter, a colon and a back slash. UNC
// paths, device paths, other extended forms, drive-relative and relative paths have none.
template <typename Char>
constexpr bool has_drive_letter_prefix(std::basic_string_view<Char> path) {
    auto is_letter = [](Char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 7 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' &&
        path[3] == '\\') {
        return is_letter(path[4]) && path[5] == ':' && path[6] == '\\';
    }
    return path.size() >= 3 && is_letter(path[0]) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// Whether a folder named by the registry, or a canonical path, is an absolute path of the kind
// that an installation may have: with a drive-letter prefix on Windows, beginning with "/" on the
// Linux stand-ins.
bool is_installation_path(std::string_view utf8_path);
bool is_installation_path(const std::filesystem::path& path);

// Whether two canonical paths name the same file: compared component by component, the drive
// letters without regard to case and every other component byte for byte.
bool same_installation_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder that contains `path`: the path up to its last separator, keeping the separator of a
// root ("C:\", "/"). Empty when the path has no separator.
std::filesystem::path parent_folder(const std::filesystem::path& path);

// `folder` joined with `file_name` with exactly one separator between them.
std::filesystem::path join_path(const std::filesystem::path& folder, std::string_view file_name);

// Conversions between UTF-8 text and the platform's paths (UTF-16 on Windows, bytes on Linux).
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace kelmor::machine
