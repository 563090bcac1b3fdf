/*
 * Answers the self-updater's questions about the running Windows program and starts its installer.
 * It finds the program's absolute path, its arguments, the system folder as UTF-8, and a new
 * private folder under the temporary path, which is created with its access list already applied
 * and a random name. start_installer_and_exit hands the installer to the shell and ends this
 * process on success, so it comes back only with an error.
 */
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <memory>
#include <random>

#include "base/private_access.hpp"
#include "base/wide.hpp"
#include "framework/command_line.hpp"
#include "framework/updater/platform.hpp"
#include "framework/updater/shell_execute.hpp"

namespace kelmor::framework::updater {
namespace {


// Reads GetLastError, so it must be called right after the failing Windows call and before any
// other; the code number goes into the message.
Error io_error(std::string_view what, const std::filesystem::path& path) {
    return make_error(ErrorCode::io, std::string(what) + " " + path.string() + " (error " +
                                         std::to_string(GetLastError()) + ")");
}

}  // namespace

std::optional<std::filesystem::path> current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    // GetModuleFileNameW fills the whole buffer and returns its size when the path is cut off, so
    // a length equal to the size means retrying with double the room, such as 260 then 520
    // characters.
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

std::optional<std::string> system_folder() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) {
            return std::nullopt;
        }
        // A length below the buffer size counts the characters written, without the terminator;
        // otherwise it is the size needed, so the loop resizes and asks again.
        if (length < folder.size()) {
            folder.resize(length);
            std::u8string text = std::filesystem::path(folder).u8string();
            return std::string(text.begin(), text.end());
        }
        folder.resize(length);  // too small: `length` counts the terminating U+0000
    }
}

std::expected<std::filesystem::path, Error> create_private_temp_folder() {
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // A length above MAX_PATH is treated as no usable path; this covers a too-small buffer, for
    // which the return is the size needed.
    if (length == 0 || length > MAX_PATH) {
        return std::unexpected(make_error(ErrorCode::io, "no temporary folder"));
    }
    // The installer runs from it, possibly as the system or an administrator.
    auto access = base::PrivateAccess::make(base::PrivateScope::installer_folder);
    if (!access) {
        return std::unexpected(make_error(ErrorCode::io, "cannot build the folder's access list"));
    }

    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[32];
        // Eight hex digits from a random 32-bit number; a name that already exists is retried, up
        // to 100 times, while any other failure ends the search.
        swprintf(name, 32, L"kelmor-update-%08x", static_cast<unsigned>(random()));
        std::filesystem::path folder = std::filesystem::path(temp) / name;
        if (CreateDirectoryW(folder.c_str(), access->attributes())) {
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
    // ShellExecuteW reports success with a value above 32; a value at or below 32 is a failure
    // code, turned into the error's text.
    if (code > 32) {
        // The installer replaces this program; nothing of it may run on.
        ExitProcess(0);
    }
    return make_error(ErrorCode::start, describe_shell_execute_result(code));
}

}  // namespace kelmor::framework::updater
