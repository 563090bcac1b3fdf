// Stand-in launcher installer for Windows: writes the command line it was started with (UTF-8) to
// the file named by KELMOR_TEST_INSTALLER_RECORD and ends.
#include <windows.h>

#include <string>

int wmain() {
    wchar_t record[MAX_PATH];
    if (GetEnvironmentVariableW(L"KELMOR_TEST_INSTALLER_RECORD", record, MAX_PATH) == 0) {
        return 2;
    }
    const wchar_t* line = GetCommandLineW();
    int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), length, nullptr, nullptr);
    std::wstring part = std::wstring(record) + L".part";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(part.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
