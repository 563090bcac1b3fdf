#include "base/private_access.hpp"

// After windows.h:
#include <sddl.h>

#include <string>
#include <vector>

#include "base/user_sid.hpp"

namespace kelmor::base {
namespace {

// The string form of the SID of the user the process runs as.
std::optional<std::wstring> current_user_sid_text() {
    std::vector<unsigned char> sid = current_user_sid();
    wchar_t* text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidW(sid.data(), &text)) {
        return std::nullopt;
    }
    std::wstring copy(text);
    LocalFree(text);
    return copy;
}

}  // namespace

std::optional<PrivateAccess> PrivateAccess::make(PrivateScope scope) {
    const std::optional<std::wstring> user = current_user_sid_text();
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
