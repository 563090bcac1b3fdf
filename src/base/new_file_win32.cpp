#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/new_file.hpp"
#include "base/user_sid.hpp"

namespace kelmor::base {
namespace {

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

// An access list of one entry: full access for `sid`, nobody else.
std::vector<unsigned char> owner_only_acl(std::vector<unsigned char>& sid) {
    const DWORD size =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(sid.size());
    std::vector<unsigned char> acl((size + 3) & ~DWORD{3});
    auto* list = reinterpret_cast<ACL*>(acl.data());
    if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, sid.data()))
        return {};
    return acl;
}

DWORD share_mode(NewFileSharing sharing) {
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
    std::vector<unsigned char> sid = current_user_sid();
    if (sid.empty())
        return INVALID_HANDLE_VALUE;
    std::vector<unsigned char> acl = owner_only_acl(sid);
    if (acl.empty())
        return INVALID_HANDLE_VALUE;
    // The list is the file's whole list: protected, so that nothing is inherited from the folder.
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl.data()), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    return create_file(path, sharing, &attributes);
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
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file_.get(), data.data(), part, &written, nullptr) || written == 0)
            return std::unexpected(last_error());
        data.remove_prefix(written);
    }
    return {};
}

std::expected<void, std::error_code> NewFile::close() {
    file_.reset();
    return {};
}

}  // namespace kelmor::base
