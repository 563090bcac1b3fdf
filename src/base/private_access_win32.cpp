#include "base/private_access.hpp"

// After windows.h:
#include <sddl.h>

#include <string>
#include <vector>

namespace kelmor::base {
namespace {

// The string form of the SID of the user the process runs as.
std::optional<std::wstring> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return std::nullopt;
    }
    std::unique_ptr<void, decltype(&CloseHandle)> token_owner(token, &CloseHandle);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return std::nullopt;
    }
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

}  // namespace

std::optional<PrivateAccess> PrivateAccess::make(PrivateScope scope) {
    const std::optional<std::wstring> user = current_user_sid();
    if (!user) {
        return std::nullopt;
    }
    // "P": protected; "OICI": handed down to files and folders created inside; "FA": full access.
    const std::wstring sddl =
        scope == PrivateScope::user
            ? L"D:P(A;;FA;;;" + *user + L")"
            : L"D:P(A;OICI;FA;;;" + *user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return std::nullopt;
    }
    return PrivateAccess(descriptor);
}

}  // namespace kelmor::base
