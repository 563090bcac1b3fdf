#pragma once
// The program that writes registry fixtures: kelmor-reg on Linux, Wine's own reg.exe on Windows.
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelmor::windows {

inline std::filesystem::path reg_tool() {
#ifdef _WIN32
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return std::filesystem::path(std::wstring(system, length) + L"\\reg.exe");
#else
    return KELMOR_REG_TOOL;
#endif
}

}  // namespace kelmor::windows
