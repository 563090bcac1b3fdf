#pragma once
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/unique_fd.hpp"
#include "base/unique_handle.hpp"

namespace kelmor::base {

// Whose access list a new file gets on Windows. On POSIX the file is its owner's alone either way
// (mode 0700).
enum class NewFileAccess {
    // A protected list of one entry, the owner's: nothing is inherited from the folder.
    owner_only,
    // The list the folder hands down, for a folder that is private already.
    from_folder,
};

// What other opens of the file Windows allows while it is open (FILE_SHARE_*); none by default.
// POSIX has no such lock and ignores them.
struct NewFileSharing {
    bool read = false;
    bool write = false;
    bool remove = false;
};

// A file made new and open for writing only: an installer about to be run, written from one
// thread at a time and closed once. Failures carry errno (POSIX) or GetLastError() (Windows).
class NewFile {
  public:
    // Creates `path`. An entry of that name, a link included, makes this fail: nothing existing is
    // ever opened. On POSIX the file is executable for its owner, as a file written on Windows is.
    static std::expected<NewFile, std::error_code> create(const std::filesystem::path& path,
                                                          NewFileAccess access,
                                                          NewFileSharing sharing = {});

    // The whole of `data`.
    std::expected<void, std::error_code> write_all(std::string_view data);
    // Closes the file; an error of the close itself (on POSIX a late write error) is returned.
    // Nothing when it is closed already.
    std::expected<void, std::error_code> close();

  private:
#ifdef _WIN32
    using Native = UniqueHandle;
#else
    using Native = UniqueFd;
#endif
    explicit NewFile(Native file) : file_(std::move(file)) {}
    Native file_;
};

}  // namespace kelmor::base
