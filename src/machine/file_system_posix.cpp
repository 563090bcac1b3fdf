/*
 * Linux back ends of the file-system helpers: lstat and realpath for the plain-file check, mkdtemp
 * under TMPDIR or /tmp for private folders, and chmod for startable files.
 */
#include "machine/file_system.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace kelmor::machine {

std::optional<std::filesystem::path> canonical_plain_file(const std::filesystem::path& path) {
    struct stat entry {};
    // lstat looks at the entry itself, so a symbolic link is refused here; links in the folders
    // above it are resolved by realpath.
    if (::lstat(path.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode) || S_ISLNK(entry.st_mode)) {
        return std::nullopt;
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::filesystem::path(resolved.get());
}

std::optional<std::filesystem::path> create_temp_folder(std::string_view prefix) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string name = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    name += '/';
    name += prefix;
    name += "XXXXXX";
    // mkdtemp replaces the six X characters in place and creates the folder readable only by its
    // owner.
    if (::mkdtemp(name.data()) == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(std::move(name));
}

std::expected<void, std::error_code> make_startable(const std::filesystem::path& file) {
    // S_IRWXU alone sets owner read, write and execute and clears every group and other bit.
    if (::chmod(file.c_str(), S_IRWXU) != 0) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return {};
}

}  // namespace kelmor::machine
