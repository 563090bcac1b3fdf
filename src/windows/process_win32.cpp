/*
 * Win32 back end that looks for running processes, runs a program to its end, and starts one
 * detached. Process names come from a Toolhelp snapshot and are compared in UTF-8 through
 * image_name_matches. run_process builds one command line with windows_command_line and blocks
 * until the child ends. start_detached copies the current environment, sets one variable in it,
 * and keeps no handle to the child. Kernel handles are held by UniqueHandle so they close on every
 * return path.
 */
#include "windows/process.hpp"
#include "windows/win32.hpp"

#include <tlhelp32.h>

#include <cwchar>
#include <vector>

#include "windows/process_rules.hpp"

namespace kelmor::windows {
namespace {

// Converts each UTF-8 argument to UTF-16 in order, for the wide command line.
std::vector<std::wstring> wide_arguments(std::span<const std::string> arguments) {
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments) {
        wide.push_back(wide_from_utf8(argument));
    }
    return wide;
}

// The block is a run of zero-terminated NAME=value strings ended by an empty one; if it cannot be
// read, the list is empty rather than an error.
std::vector<std::wstring> current_environment() {
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) {
        return entries;
    }
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

}  // namespace

std::optional<bool> any_process_named(std::string_view executable) {
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        return std::nullopt;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry)) {
        return std::nullopt;
    }
    do {
        // szExeFile is a fixed MAX_PATH array; wcsnlen keeps the view inside it even when no
        // terminator is present.
        const std::wstring_view image(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
        if (image_name_matches(utf8_from_wide(image), executable)) {
            return true;
        }
    } while (Process32NextW(snapshot.get(), &entry));
    return false;  // no further entry, whatever the reason
}

std::optional<std::uint32_t> run_process(const std::filesystem::path& program,
                                         std::span<const std::string> arguments) {
    // CreateProcessW may write into its command line, so it gets a local, writable string through
    // data().
    std::wstring command_line =
        windows_command_line<wchar_t>(program.native(), wide_arguments(arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &created)) {
        return std::nullopt;
    }
    // Both handles are owned at once, so they also close when the wait below fails.
    const UniqueHandle process(created.hProcess);
    const UniqueHandle thread(created.hThread);
    DWORD exit_code = 0;
    // Waits without a time limit; a failed wait or exit-code read is reported as nothing, like a
    // failed start.
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &exit_code)) {
        return std::nullopt;
    }
    return exit_code;
}

bool start_detached(const std::filesystem::path& program,
                    const std::filesystem::path& working_folder, std::string_view variable,
                    std::string_view value) {
    // The command line holds only the program, so the product gets no arguments; the id reaches it
    // through the environment.
    std::wstring command_line = windows_command_line<wchar_t>(program.native(), {});
    const std::wstring name = wide_from_utf8(variable);
    const std::wstring text = wide_from_utf8(value);
    std::wstring environment;
    for (const std::wstring& entry :
         environment_with<wchar_t>(current_environment(), name, text, true)) {
        environment += entry;
        environment += L'\0';
    }
    // A second zero after the last entry's own terminator ends the block, as CreateProcessW
    // expects.
    environment += L'\0';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    // CREATE_UNICODE_ENVIRONMENT only says how the block is encoded.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        working_folder.empty() ? nullptr : working_folder.c_str(), &startup,
                        &created)) {
        return false;
    }
    // No handle is kept, so the launcher never waits on the product; closing them does not end the
    // process.
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return true;
}

}  // namespace kelmor::windows
