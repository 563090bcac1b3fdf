// The release fixture's Windows side: the stand-in installer is recording_installer.exe, which the
// self-updater starts through ShellExecuteW.
// Winsock 2 (for Asio) before windows.h:
#include <winsock2.h>

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstddef>
#include <memory>

#include "base/wide.hpp"
#include "release_fixture.hpp"

namespace kelmor::testing {

namespace fs = std::filesystem;

namespace {

fs::path own_folder() {
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

struct LocalFreeDeleter {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

std::string user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    const bool read =
        size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    wchar_t* text = nullptr;
    if (!read ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return {};
    }
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(text);
    return base::utf8_from_wide(text);
}

}  // namespace

// curl 7.88's Schannel back end matches the server's name against the certificate's DNS names
// only, never against an IP address; the test certificate names the server "localhost" too.
std::string server_address(const TestUpdateServer& server) {
    return "https://localhost:" + std::to_string(server.port());
}

const char* const TEMP_FOLDER_VARIABLE = "TMP";

std::string stand_in_installer() {
    return read_file(own_folder() / L"recording_installer.exe");
}

std::vector<std::string> recorded_arguments(std::string_view record) {
    const std::wstring wide_line = base::wide_from_utf8(record);
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(wide_line.c_str(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; argv != nullptr && i < count; ++i) {
        arguments.push_back(base::utf8_from_wide(argv[i]));
    }
    ::LocalFree(argv);
    return arguments;
}

// Wherever SYSTEMROOT points: the system's own msiexec.exe.
std::string msiexec_program() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return base::utf8_from_wide(length > 0 && length < MAX_PATH ? folder : L"") + "\\msiexec.exe";
}

// Windows gives a new file the inheritable entries of its folder's access list, so the folder's
// list is what keeps the installer private: every entry names the user, the local system or the
// administrators and reaches the files in it, and the user's may run them. (Wine does not hand
// them down: it derives a file's list from its Unix mode, which lets everyone read; the folder's
// mode, 0700 from its list, keeps the other accounts out.)
bool installer_is_private(const fs::path& folder, const fs::path&) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
    const std::string user = user_sid();
    bool user_may_start = false;
    for (WORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) {
            return false;
        }
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        if ((ace->Header.AceFlags & OBJECT_INHERIT_ACE) == 0) {
            return false;
        }
        PSID sid = &ace->SidStart;
        wchar_t* text = nullptr;
        if (!::ConvertSidToStringSidW(sid, &text)) {
            return false;
        }
        const std::unique_ptr<wchar_t, LocalFreeDeleter> owned_text(text);
        if (base::utf8_from_wide(text) == user) {
            user_may_start = (ace->Mask & FILE_EXECUTE) != 0;
        } else if (!::IsWellKnownSid(sid, WinLocalSystemSid) &&
                   !::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
            return false;
        }
    }
    return user_may_start;
}

}  // namespace kelmor::testing
