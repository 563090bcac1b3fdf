/*
 * Windows side of platform.hpp. It uses the UTF-16 API throughout and converts to and from UTF-8
 * at the edges. hand_off copies the running program to the temporary folder and starts the copy
 * detached with a switch and the folder. handed_off_folder recognises that exact argument pair in
 * the copy, which then removes the folder. remove_folder has a fallback for the case where the
 * calling program's own file is still in use.
 */
#include "platform.hpp"

#include <windows.h>

#include "base/unique_handle.hpp"
#include "base/wide.hpp"
#include "machine/path_rules.hpp"
#include "machine/process_rules.hpp"
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

namespace kelmor::standin::platform {
namespace {

// The argument by which hand_off's copy knows its folder.
constexpr std::string_view HANDED_OFF_SWITCH = "--kelmor-standin-handed-off";

}  // namespace

const std::string_view EXECUTABLE_SUFFIX = ".exe";

std::filesystem::path own_file() {
    // GetModuleFileNameW truncates without failing and returns the buffer size when the path does
    // not fit. A length below the size therefore means the path is complete; otherwise the buffer
    // doubles (260, 520, …) and the call repeats.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> arguments(int, char**) {
    // The UTF-16 command line: main's arguments are in the ANSI code page.
    int count = 0;
    // argc and argv are ignored. Index 0 of the result is the program name and is skipped. A null
    // result gives an empty vector, and LocalFree releases the array the call allocated.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        result.push_back(base::utf8_from_wide(wide[i]));
    }
    LocalFree(wide);
    return result;
}

std::optional<std::string> environment(const char* name) {
    const std::wstring wide_name = base::wide_from_utf8(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // The call returns zero both for an unset variable and for one set empty. Clearing the
        // last error first lets ERROR_ENVVAR_NOT_FOUND tell the two apart.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        // When the buffer is too small, the call returns the size it needs including the
        // terminating null. For "abc" in 2 slots it returns 4, so the buffer grows to 4; the next
        // call returns 3, which fits.
        if (length < value.size()) {
            value.resize(length);
            return base::utf8_from_wide(value);
        }
        value.resize(length);
    }
}

std::uint64_t process_id() {
    return GetCurrentProcessId();
}

std::string inherited_handles() {
    // Windows cannot list a process's inherited handles; its standard streams stand for them.
    std::string text;
    // The loop index becomes the reported number, so stdin, stdout and stderr appear as 0, 1 and
    // 2, matching the POSIX descriptor numbers.
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (std::size_t i = 0; i < std::size(streams); ++i) {
        const HANDLE handle = GetStdHandle(streams[i]);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            continue;
        }
        SetLastError(ERROR_SUCCESS);
        // GetFileType returns FILE_TYPE_UNKNOWN both for a valid handle of unknown kind and on
        // failure, and only failure sets the last error. A handle of unknown kind with the error
        // still cleared therefore counts.
        if (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == ERROR_SUCCESS) {
            text += (text.empty() ? "" : ",") + std::to_string(i);
        }
    }
    return text;
}

void append_line(const std::filesystem::path& file, std::string_view line) {
    // FILE_APPEND_DATA without plain write access sends every write to the end of the file, and
    // OPEN_ALWAYS creates a missing file. The sharing flags let other processes keep reading,
    // writing or deleting the log meanwhile.
    const base::UniqueHandle out(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.valid()) {
        DWORD written = 0;
        WriteFile(out.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}

std::filesystem::path default_install_root() {
    const std::optional<std::string> data = environment("LOCALAPPDATA");
    std::error_code error;
    // When LOCALAPPDATA is unset or empty, the temporary folder is used instead.
    return (data && !data->empty() ? machine::path_from_utf8(*data)
                                   : std::filesystem::temp_directory_path(error)) /
           "kelmor-products";
}

bool hand_off(const std::filesystem::path& folder, const std::function<void()>&) {
    std::error_code error;
    // The copy's name carries this process's id, so hand-offs from different processes use
    // different files. FALSE lets CopyFileW overwrite a leftover copy with the same name.
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path(error) /
        ("kelmor-standin-handed-off-" + std::to_string(process_id()) + ".exe");
    if (error || !CopyFileW(own_file().c_str(), copy.c_str(), FALSE)) {
        return false;
    }
    // The switch followed by the folder is exactly the two-argument form that handed_off_folder
    // checks for.
    std::wstring command_line = machine::windows_command_line<wchar_t>(
        copy.native(), {base::wide_from_utf8(HANDED_OFF_SWITCH), folder.native()});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    // CreateProcessW may write into its command-line buffer, so a writable wstring is passed. No
    // handles are inherited, and DETACHED_PROCESS gives the copy no console. The removal callback
    // goes unused here because the copy does the removal itself.
    if (!CreateProcessW(copy.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &created)) {
        return false;
    }
    // Closing both handles at once does not stop the started process; it keeps running on its own.
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return true;
}

std::optional<std::filesystem::path> handed_off_folder(const std::vector<std::string>& arguments) {
    // Only exactly two arguments with the switch first mark a handed-off copy; anything else is a
    // normal run.
    if (arguments.size() != 2 || arguments[0] != HANDED_OFF_SWITCH) {
        return std::nullopt;
    }
    return machine::path_from_utf8(arguments[1]);
}

void remove_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error) {
        return;
    }
    // The file of a running program cannot be removed but can be moved: an uninstaller's own file
    // goes to the temporary folder, to be removed when Windows starts next.
    const std::filesystem::path aside =
        std::filesystem::temp_directory_path(error) /
        ("kelmor-standin-removed-" + std::to_string(process_id()) + ".exe");
    // Once the running file is moved aside, MoveFileExW with a null target marks it for deletion
    // at the next restart. remove_all is then retried on a folder that no longer holds the running
    // file. error is reused, so a failure of this second attempt is not reported either.
    if (!error && MoveFileExW(own_file().c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        std::filesystem::remove_all(folder, error);
    }
}

void wait_until_terminated() {
    // Sleep(INFINITE) never returns on its own; the loop keeps the function from returning, as
    // [[noreturn]] requires.
    for (;;) {
        Sleep(INFINITE);
    }
}

}  // namespace kelmor::standin::platform
