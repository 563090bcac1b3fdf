#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace kelmor::machine {

// The canonical path of the entry at `path` when that entry is a plain file: not a folder and not
// itself a link (a name-surrogate reparse point such as a symbolic link or junction; on Linux a
// symbolic link). Links in the folders above it are resolved. Nothing when the entry is missing,
// unreadable or not a plain file, or the path cannot be canonicalised.
std::optional<std::filesystem::path> canonical_plain_file(const std::filesystem::path& path);

// A new, empty folder in the user's temporary directory, named `prefix` followed by six random
// characters, that only the user (on Windows also the system and administrators, whom an installer
// may run as) can open. Nothing when it cannot be created.
std::optional<std::filesystem::path> create_temp_folder(std::string_view prefix);

// Makes a file that came from elsewhere startable: owner-only and executable on Linux; nothing on
// Windows.
std::expected<void, std::error_code> make_startable(const std::filesystem::path& file);

}  // namespace kelmor::machine
