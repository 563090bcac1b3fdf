/*
 * Copies the user SID out of the current process token into an owned byte vector; any failed
 * Windows call yields an empty vector.
 */
#include "base/user_sid.hpp"

#include <windows.h>

#include "base/unique_handle.hpp"

namespace kelmor::base {

std::vector<unsigned char> current_user_sid() {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token))
        return {};
    const UniqueHandle token(raw_token);
    DWORD size = 0;
    // This call only reports the needed size in `size`; its expected failure is ignored, and a
    // size of 0 is caught below.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(sid))
        return {};
    // The SID points into `buffer`, so it is copied into a vector of its own length before
    // `buffer` goes away.
    std::vector<unsigned char> copy(GetLengthSid(sid));
    if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid))
        return {};
    return copy;
}

}  // namespace kelmor::base
