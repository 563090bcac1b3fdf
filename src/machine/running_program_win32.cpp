/*
 * Gives the running-program functions on Windows. Its Win32 calls fill wide-character buffers,
 * which are grown until the text fits and then converted to a path or UTF-8. Programs start
 * through ShellExecuteW, and describe_shell_execute_result turns its failure codes into English
 * text.
 */
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <cwchar>
#include <memory>

#include "base/utf16.hpp"
#include "base/wide.hpp"
#include "machine/running_program.hpp"
#include "machine/shell_execute.hpp"

namespace kelmor::machine {

std::optional<std::filesystem::path> current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        // GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so
        // only a smaller length proves the whole path was read. Otherwise the buffer doubles: 260,
        // 520, 1040 units.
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

std::vector<std::string> command_line() {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::string> args;
    if (!argv)
        return args;
    for (int i = 0; i < count; ++i) {
        const wchar_t* arg = argv.get()[i];
        args.push_back(base::utf8_from_utf16(
            std::u16string_view(reinterpret_cast<const char16_t*>(arg), wcslen(arg))));
    }
    return args;
}

std::optional<std::string> system_folder() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) {
            return std::nullopt;
        }
        // A length below the buffer size is the count copied, without the terminator.
        if (length < folder.size()) {
            folder.resize(length);
            std::u8string text = std::filesystem::path(folder).u8string();
            return std::string(text.begin(), text.end());
        }
        folder.resize(length);  // too small: `length` counts the terminating U+0000
    }
}

std::expected<void, std::string> open_program(const std::string& program,
                                              std::span<const std::string>,
                                              const std::string& parameters) {
    std::wstring file = base::wide_from_utf8(program);
    std::wstring wide_parameters = base::wide_from_utf8(parameters);
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), wide_parameters.c_str(), nullptr, SW_SHOW);
    auto code = reinterpret_cast<std::intptr_t>(result);
    if (code <= 32) {
        return std::unexpected(describe_shell_execute_result(code));
    }
    return {};
}

void end_this_process(std::uint32_t exit_code) {
    ExitProcess(exit_code);
}

}  // namespace kelmor::machine
