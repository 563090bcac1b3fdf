#include <windows.h>
// After windows.h:
#include <sddl.h>
#include <shellapi.h>

#include <memory>
#include <random>

#include "base/user_sid.hpp"
#include "base/wide.hpp"
#include "framework/command_line.hpp"
#include "framework/updater/platform.hpp"
#include "framework/updater/shell_execute.hpp"

namespace kelmor::framework::updater {
namespace {

struct LocalFreeDeleter {
    void operator()(void* p) const { LocalFree(p); }
};

Error io_error(std::string_view what, const std::filesystem::path& path) {
    return make_error(ErrorCode::io, std::string(what) + " " + path.string() + " (error " +
                                         std::to_string(GetLastError()) + ")");
}

// The string form of the current user's SID, for the folder's access list.
std::optional<std::wstring> current_user_sid() {
    std::vector<unsigned char> sid = base::current_user_sid();
    wchar_t* text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidW(sid.data(), &text)) {
        return std::nullopt;
    }
    std::unique_ptr<wchar_t, LocalFreeDeleter> owned(text);
    return std::wstring(owned.get());
}

}  // namespace

std::optional<std::filesystem::path> current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::filesystem::path path(buffer);
    if (!path.is_absolute() || !path.has_parent_path()) {
        return std::nullopt;
    }
    return path;
}

std::vector<std::string> current_arguments() {
    std::vector<std::string> arguments = command_line(0, nullptr);
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

std::expected<std::filesystem::path, Error> create_private_temp_folder() {
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        return std::unexpected(make_error(ErrorCode::io, "no temporary folder"));
    }
    auto sid = current_user_sid();
    if (!sid) {
        return std::unexpected(make_error(ErrorCode::io, "the current user is unknown"));
    }
    // Protected access list: the user, the system and administrators, inherited by the contents.
    std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return std::unexpected(make_error(ErrorCode::io, "cannot build the folder's access list"));
    }
    std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};

    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[32];
        swprintf(name, 32, L"kelmor-update-%08x", static_cast<unsigned>(random()));
        std::filesystem::path folder = std::filesystem::path(base) / name;
        if (CreateDirectoryW(folder.c_str(), &attributes)) {
            return folder;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::unexpected(io_error("cannot create", folder));
        }
    }
    return std::unexpected(make_error(ErrorCode::io, "no free temporary folder name"));
}

std::expected<void, Error> make_startable(const std::filesystem::path&) {
    return {};
}

Error start_installer_and_exit(const InstallerCommand& command) {
    std::wstring file = base::wide_from_utf8(command.program);
    std::wstring parameters = base::wide_from_utf8(command.parameters);
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
    auto code = reinterpret_cast<std::intptr_t>(result);
    if (code > 32) {
        // The installer replaces this program; nothing of it may run on.
        ExitProcess(0);
    }
    return make_error(ErrorCode::start, describe_shell_execute_result(code));
}

}  // namespace kelmor::framework::updater
