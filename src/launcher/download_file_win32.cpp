#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "launcher/download_file_native.hpp"

namespace kelmor::launcher {

namespace {

// The SID of the user the process runs as, copied out of the process token.
std::vector<unsigned char> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::unique_ptr<void, decltype(&CloseHandle)> token_owner(token, &CloseHandle);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(sid))
        return {};
    std::vector<unsigned char> copy(GetLengthSid(sid));
    if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid))
        return {};
    return copy;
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

}  // namespace

std::optional<NativeDownloadFile> NativeDownloadFile::create_new(
    const std::filesystem::path& path) {
    std::vector<unsigned char> sid = current_user_sid();
    if (sid.empty())
        return std::nullopt;
    std::vector<unsigned char> acl = owner_only_acl(sid);
    if (acl.empty())
        return std::nullopt;
    // The list is the file's whole list: protected, so that nothing is inherited from the folder.
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl.data()), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return std::nullopt;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    // CREATE_NEW: an entry of that name, a link included, makes this fail; nothing existing is
    // ever opened. No sharing while it is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return NativeDownloadFile(reinterpret_cast<std::intptr_t>(file));
}

NativeDownloadFile::NativeDownloadFile(NativeDownloadFile&& other) noexcept
    : file_(std::exchange(other.file_, CLOSED)) {}

bool NativeDownloadFile::write_all(std::string_view data) {
    HANDLE file = reinterpret_cast<HANDLE>(file_);
    while (!data.empty()) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data.data(), part, &written, nullptr) || written == 0)
            return false;
        data.remove_prefix(written);
    }
    return true;
}

void NativeDownloadFile::close() {
    if (file_ != CLOSED)
        CloseHandle(reinterpret_cast<HANDLE>(std::exchange(file_, CLOSED)));
}

}  // namespace kelmor::launcher
