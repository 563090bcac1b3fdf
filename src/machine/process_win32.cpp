/*
 * Starts programs on Windows. UTF-8 arguments become a quoted UTF-16 command line, and
 * create_process passes the launcher's standard stream handles to the child and no other handle.
 * run_process waits for the child and returns its exit code. start_detached adds one environment
 * variable, puts the working folder through working_folder_form and lets the child run on by
 * itself. any_process_named walks a process snapshot and compares each image name, converted to
 * UTF-8, with the executable name.
 */
#include "machine/process.hpp"

#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <cwchar>
#include <vector>

#include "base/unique_handle.hpp"
#include "base/wide.hpp"
#include "machine/process_rules.hpp"

namespace kelmor::machine {

using base::UniqueHandle;
using base::utf8_from_wide;
using base::wide_from_utf8;

namespace {

// Converts each argument from UTF-8 to UTF-16 and keeps their order, for
// windows_command_line<wchar_t>.
std::vector<std::wstring> wide_arguments(std::span<const std::string> arguments) {
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments) {
        wide.push_back(wide_from_utf8(argument));
    }
    return wide;
}

// The block is a run of NUL-terminated "NAME=value" strings ended by an empty string, so the loop
// stops at the first empty entry. The hidden "=C:=C:\..." entries are kept, and a null block gives
// no entries.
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

// Creates the process with the launcher's standard streams as its own and no other handle of the
// launcher. Each standard handle that the launcher has is duplicated as inheritable (the launcher's
// own need not be) and named in the handle list, which limits the inheritance to exactly these
// copies; the copies are closed again once the process exists. Without any standard handle there
// is nothing to inherit, and the process is created without inheritance.
bool create_process(const std::filesystem::path& program, std::wstring& command_line, DWORD flags,
                    void* environment, const wchar_t* working_folder,
                    PROCESS_INFORMATION& created) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    HANDLE* const slots[] = {&startup.StartupInfo.hStdInput, &startup.StartupInfo.hStdOutput,
                             &startup.StartupInfo.hStdError};
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    std::vector<UniqueHandle> copies;
    std::vector<HANDLE> inherited;
    copies.reserve(std::size(streams));
    for (std::size_t i = 0; i < std::size(streams); ++i) {
        const HANDLE own = GetStdHandle(streams[i]);
        HANDLE copy = nullptr;
        // GetStdHandle gives null when the launcher has no such stream and INVALID_HANDLE_VALUE
        // when it fails. Either one, or a failed duplication, leaves the slot empty and keeps the
        // stream out of the list.
        if (own != nullptr && own != INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                            DUPLICATE_SAME_ACCESS)) {
            copies.emplace_back(copy);
            inherited.push_back(copy);
            *slots[i] = copy;
        }
    }
    if (inherited.empty()) {
        STARTUPINFOW plain{};
        plain.cb = sizeof plain;
        return CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags,
                              environment, working_folder, &plain, &created);
    }
    SIZE_T size = 0;
    // The first call has no list, so it fails by design and only reports the bytes that a list of
    // one attribute needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return false;
    }
    startup.lpAttributeList = attributes;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    // The handle list takes effect only with bInheritHandles TRUE and
    // EXTENDED_STARTUPINFO_PRESENT, and CreateProcessW runs only after the list was set.
    const bool done = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherited.data(), inherited.size() * sizeof(HANDLE),
                                                nullptr, nullptr) &&
                      CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                     flags | EXTENDED_STARTUPINFO_PRESENT, environment,
                                     working_folder, &startup.StartupInfo, &created);
    // This runs whether creation succeeded or not, and before storage is freed on return.
    DeleteProcThreadAttributeList(attributes);
    return done;
}

}  // namespace

// Gives nothing when the snapshot or its first entry cannot be had, true at the first image name
// that matches, and false otherwise.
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
        // szExeFile is a fixed array of MAX_PATH units, so the length is bounded even when the
        // array has no terminator.
        const std::wstring_view image(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
        // UTF-8 takes at least one byte for every UTF-16 unit, so a longer name cannot match and
        // is not converted.
        if (image.size() <= executable.size() &&
            image_name_matches(utf8_from_wide(image), executable)) {
            return true;
        }
    } while (Process32NextW(snapshot.get(), &entry));
    return false;  // no further entry, whatever the reason
}

// Blocks until the program ends and gives its exit code. Gives nothing when the program cannot be
// created or waited for, or its code cannot be read.
std::optional<std::uint32_t> run_process(const std::filesystem::path& program,
                                         std::span<const std::string> arguments) {
    // CreateProcessW may write into the command line, so the line is kept as a mutable string and
    // passed by data().
    std::wstring command_line =
        windows_command_line<wchar_t>(program.native(), wide_arguments(arguments));
    PROCESS_INFORMATION created{};
    // A null environment and a null working folder let the child take the launcher's own.
    if (!create_process(program, command_line, 0, nullptr, nullptr, created)) {
        return std::nullopt;
    }
    const UniqueHandle process(created.hProcess);
    const UniqueHandle thread(created.hThread);
    DWORD exit_code = 0;
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &exit_code)) {
        return std::nullopt;
    }
    return exit_code;
}

bool start_detached(const std::filesystem::path& program,
                    const std::filesystem::path& working_folder, std::string_view variable,
                    std::string_view value) {
    // There are no arguments, so the line holds only the quoted program.
    std::wstring command_line = windows_command_line<wchar_t>(program.native(), {});
    const std::wstring name = wide_from_utf8(variable);
    const std::wstring text = wide_from_utf8(value);
    std::wstring environment;
    // Names compare without ASCII case, as on Windows, so a variable "PATH" replaces an entry
    // "Path=...".
    for (const std::wstring& entry :
         environment_with<wchar_t>(current_environment(), name, text, true)) {
        environment += entry;
        environment += L'\0';
    }
    // Each entry ends in a NUL and one more NUL ends the block, which is the layout CreateProcessW
    // reads.
    environment += L'\0';
    // An empty folder becomes a null pointer below, and the child then starts in the launcher's
    // current folder.
    const std::wstring folder = working_folder_form(working_folder.native());
    PROCESS_INFORMATION created{};
    // CREATE_UNICODE_ENVIRONMENT only says how the block is encoded.
    if (!create_process(program, command_line, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        folder.empty() ? nullptr : folder.c_str(), created)) {
        return false;
    }
    // Both handles are closed without waiting, and the child runs on by itself.
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return true;
}

}  // namespace kelmor::machine
