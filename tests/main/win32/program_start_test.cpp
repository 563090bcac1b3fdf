// kelmor-launcher.exe started as a child process with its standard error stream on a pipe: the
// start-up runs in its order up to the web view, whose runtime these machines lack, and a second
// start hands its command line to the running instance before it gets there.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/wide.hpp"
#include "framework/single_instance.hpp"
#include "kelmor/build_config.hpp"

namespace kelmor {
namespace {

// A Unix path as Wine's drive Z: shows it.
std::wstring windows_path(std::string_view unix_path) {
    std::wstring path = L"Z:" + base::wide_from_utf8(unix_path);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

std::wstring launcher_path() {
    return windows_path(KELMOR_LAUNCHER_EXE);
}

struct Finished {
    DWORD status = 999;
    std::string errors;  // everything written to the standard error stream
};

// Starts the program with `arguments` in `folder`, its standard error stream on a pipe and the
// other two on NUL, and waits for its end. While it runs, this thread's messages are dispatched,
// so that a hand-over window of this process answers.
Finished run_launcher(const std::wstring& arguments, const std::wstring& folder,
                      const std::wstring& program = launcher_path()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);

    std::wstring command_line = L"\"" + program + L"\"" + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = null;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    Finished finished;
    const bool started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, folder.c_str(), &startup, &process);
    EXPECT_TRUE(started) << GetLastError();
    CloseHandle(write_end);
    CloseHandle(null);
    if (!started) {
        CloseHandle(read_end);
        return finished;
    }
    CloseHandle(process.hThread);

    for (;;) {
        const DWORD woke =
            MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 60'000, QS_ALLINPUT);
        if (woke != WAIT_OBJECT_0 + 1)
            break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    GetExitCodeProcess(process.hProcess, &finished.status);
    CloseHandle(process.hProcess);

    // Only what the program wrote: the write end may live on in a process that it started (Wine
    // starts its desktop process from the first GUI program that needs one), so the pipe need not
    // end with the program.
    char buffer[4096];
    DWORD available = 0, got = 0;
    while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        finished.errors.append(buffer, got);
    CloseHandle(read_end);
    return finished;
}

std::wstring temp_folder() {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    std::wstring folder(temp, length);
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

// The program file itself: a GUI program (no console window) that carries the application icon,
// its version record and its manifest.
TEST(ProgramFile, IsAGuiProgramWithItsResources) {
    const HMODULE image = LoadLibraryExW(launcher_path().c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(image) << GetLastError();
    // A data-file mapping's handle carries flags in its low bits.
    const auto* base = reinterpret_cast<const unsigned char*>(ULONG_PTR(image) & ~ULONG_PTR(3));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_TRUE(FindResourceW(image, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14)));  // icon group
    EXPECT_TRUE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)));      // version
    EXPECT_TRUE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)));      // manifest
    FreeLibrary(image);
}

// The build output: the program and the WebView2 loader beside it, which finds no WebView2 Runtime
// here. The user reads one line that names what to install.
TEST(ProgramStart, WithoutTheWebView2RuntimeNamesIt) {
    const std::wstring program = launcher_path();
    const std::wstring loader =
        program.substr(0, program.find_last_of(L'\\')) + L"\\WebView2Loader.dll";
    ASSERT_NE(GetFileAttributesW(loader.c_str()), INVALID_FILE_ATTRIBUTES);
    const Finished finished = run_launcher(L" --product quib", temp_folder());
    EXPECT_EQ(finished.status, 101u);
    EXPECT_TRUE(
        finished.errors.starts_with("KELMOR Launcher: the Microsoft Edge WebView2 Runtime is not "
                                    "installed or cannot start (0x"))
        << finished.errors;
    // the C runtime's text mode ends lines with CR LF
    EXPECT_TRUE(
        finished.errors.ends_with("); install the WebView2 Runtime from "
                                  "https://developer.microsoft.com/microsoft-edge/webview2/\r\n"))
        << finished.errors;
}

// A copy of the program in a folder of its own, without the loader.
TEST(ProgramStart, WithoutTheLoaderBesideItSaysSo) {
    const std::wstring folder =
        temp_folder() + L"\\kelmor-no-loader-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\kelmor-launcher.exe";
    ASSERT_TRUE(CopyFileW(launcher_path().c_str(), copy.c_str(), FALSE)) << GetLastError();
    const Finished finished = run_launcher(L"", folder, copy);
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
    EXPECT_EQ(finished.status, 101u);
    EXPECT_EQ(finished.errors,
              "KELMOR Launcher: WebView2Loader.dll is missing beside the program (error 126); "
              "reinstall KELMOR Launcher\r\n");
}

TEST(ProgramStart, SecondStartHandsItsCommandLineToTheRunningInstance) {
    std::vector<framework::Handover> received;
    const auto first = framework::SingleInstance::start(
        build_config::app_identifier, std::vector<std::string>{"first"},
        [&](framework::Handover handover) { received.push_back(std::move(handover)); });
    ASSERT_TRUE(first);

    const std::wstring folder = temp_folder();
    const Finished finished = run_launcher(L" --product quib", folder);
    EXPECT_EQ(finished.status, 0u);
    EXPECT_EQ(finished.errors, "");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].cwd, base::utf8_from_wide(folder));
    EXPECT_EQ(received[0].args, (std::vector<std::string>{base::utf8_from_wide(launcher_path()),
                                                          "--product", "quib"}));
}

}  // namespace
}  // namespace kelmor
