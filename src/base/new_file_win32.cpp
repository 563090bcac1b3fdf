/*
 * Implements NewFile on Windows. create calls CreateFileW with CREATE_NEW, using either a
 * PrivateAccess descriptor naming only the user or the folder's inherited list. The sharing flags
 * become the share mode. write_all writes in pieces of at most 2^30 bytes until all data is out.
 * close drops the handle through UniqueHandle. Errors carry GetLastError.
 */
#include <windows.h>

#include <algorithm>

#include "base/new_file.hpp"
#include "base/private_access.hpp"

namespace kelmor::base {
namespace {

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

DWORD share_mode(NewFileSharing sharing) {
    // Each flag maps to its FILE_SHARE_* bit; with all flags false the mode is 0, so no other open
    // is allowed.
    return (sharing.read ? FILE_SHARE_READ : 0) | (sharing.write ? FILE_SHARE_WRITE : 0) |
           (sharing.remove ? FILE_SHARE_DELETE : 0);
}

HANDLE create_file(const std::filesystem::path& path, NewFileSharing sharing,
                   SECURITY_ATTRIBUTES* attributes) {
    // CREATE_NEW: an entry of that name, a link included, makes this fail.
    return CreateFileW(path.c_str(), GENERIC_WRITE, share_mode(sharing), attributes, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE create_owner_only(const std::filesystem::path& path, NewFileSharing sharing) {
    // The file's whole list, nothing inherited from the folder: the user alone.
    auto access = PrivateAccess::make(PrivateScope::user);
    if (!access)
        return INVALID_HANDLE_VALUE;
    // `access` stays alive through the CreateFileW call, which reads its descriptor.
    return create_file(path, sharing, access->attributes());
}

}  // namespace

std::expected<NewFile, std::error_code> NewFile::create(const std::filesystem::path& path,
                                                        NewFileAccess access,
                                                        NewFileSharing sharing) {
    UniqueHandle file(access == NewFileAccess::owner_only ? create_owner_only(path, sharing)
                                                          : create_file(path, sharing, nullptr));
    if (!file.valid())
        return std::unexpected(last_error());
    return NewFile(std::move(file));
}

std::expected<void, std::error_code> NewFile::write_all(std::string_view data) {
    while (!data.empty()) {
        // Capping each piece at 2^30 keeps the size within a DWORD. For example, 3 GiB needs at
        // least three WriteFile calls.
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        // Zero bytes written counts as a failure, so the loop cannot spin.
        if (!WriteFile(file_.get(), data.data(), part, &written, nullptr) || written == 0)
            return std::unexpected(last_error());
        data.remove_prefix(written);
    }
    return {};
}

std::expected<void, std::error_code> NewFile::close() {
    // reset() closes the handle, and the result is success in every case; a second call finds no
    // handle.
    file_.reset();
    return {};
}

}  // namespace kelmor::base
