// A small Windows program that the Win32 tests start as product, installer, uninstaller, decoy or
// reg-free stand-in. When KELMOR_RECORD_DIR is set it writes record-<pid>.txt there (UTF-8 lines
// image=, cwd=, product=, stdin=, stdout=, stderr= with the file behind each standard handle or
// nothing, probe= with the file behind the handle whose value KELMOR_RECORD_PROBE holds in
// hexadecimal or nothing, and one arg= per argument); with KELMOR_RECORD_WAIT set it then runs
// until it is terminated; it exits with KELMOR_RECORD_EXIT_CODE (default 0).
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring variable(const wchar_t* name, bool* set = nullptr) {
    std::wstring value(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), 32768);
    if (set != nullptr) {
        *set = length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    value.resize(length < 32768 ? length : 0);
    return value;
}

// The final path of the file behind a handle; empty when the handle names no file.
std::wstring file_behind(HANDLE handle) {
    std::wstring path(32768, L'\0');
    path.resize(GetFinalPathNameByHandleW(handle, path.data(), 32768, 0));
    return path;
}

void write_record(const std::wstring& folder, int argc, wchar_t** argv) {
    std::wstring image(32768, L'\0');
    image.resize(GetModuleFileNameW(nullptr, image.data(), 32768));
    std::wstring cwd(32768, L'\0');
    cwd.resize(GetCurrentDirectoryW(32768, cwd.data()));
    bool product_set = false;
    const std::wstring product = variable(L"KELMOR_LAUNCHER_PRODUCT", &product_set);
    std::string text = "image=" + utf8(image) + "\ncwd=" + utf8(cwd) +
                       "\nproduct=" + (product_set ? utf8(product) : "(unset)") +
                       "\nstdin=" + utf8(file_behind(GetStdHandle(STD_INPUT_HANDLE))) +
                       "\nstdout=" + utf8(file_behind(GetStdHandle(STD_OUTPUT_HANDLE))) +
                       "\nstderr=" + utf8(file_behind(GetStdHandle(STD_ERROR_HANDLE))) + "\n";
    const std::wstring probe = variable(L"KELMOR_RECORD_PROBE");
    if (!probe.empty()) {
        const auto value = static_cast<std::uintptr_t>(std::wcstoull(probe.c_str(), nullptr, 16));
        text += "probe=" + utf8(file_behind(reinterpret_cast<HANDLE>(value))) + "\n";
    }
    for (int i = 1; i < argc; ++i) {
        text += "arg=" + utf8(argv[i]) + "\n";
    }
    const std::wstring name = folder + L"\\record-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring partial = name + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(partial.c_str(), (name + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring folder = variable(L"KELMOR_RECORD_DIR");
    if (!folder.empty()) {
        write_record(folder, argc, argv);
    }
    if (!variable(L"KELMOR_RECORD_WAIT").empty()) {
        Sleep(INFINITE);
    }
    const std::wstring code = variable(L"KELMOR_RECORD_EXIT_CODE");
    return code.empty() ? 0 : static_cast<int>(std::wcstoul(code.c_str(), nullptr, 10));
}
