// The self-updater's Windows back end under Wine.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "framework/updater/command_line.hpp"

namespace kelmor::framework::updater {
namespace {

namespace fs = std::filesystem;

// Passing -1 makes the first call count the terminating null, so the string is made one shorter,
// and the second call writes that null into the string's own terminator slot. Empty text gives a
// length of 1 and an empty result.
std::wstring widen(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), length);
    return out;
}

// The folder of this test program, where installer_start_child.exe and recording_installer.exe are
// expected to sit beside it.
fs::path own_folder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

// Windows' own command-line reader is the judge of the quoting.
TEST(WindowsQuoting, CommandLineToArgvReadsEachArgumentBack) {
    const std::vector<std::string> arguments{
        "--product",           "quib",      "",         "two words", "quib /S /D=C:\\evil",
        "say \"hi\"",          "C:\\a b\\", "a\\\\\"b", "tab\there", "x\" & calc.exe & \"",
        "\\\\server\\share\\", "ä ö"};
    // A program name goes first, so CommandLineToArgvW's separate rules for the first argument do
    // not touch the arguments under test.
    std::wstring line = L"launcher.exe " + widen(join_windows_arguments(arguments));
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    // One more than the arguments, for launcher.exe; an empty argument must still come back as an
    // entry of its own.
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        EXPECT_EQ(std::wstring(argv[i + 1]), widen(arguments[i])) << arguments[i];
    }
    LocalFree(argv);
}

// installer_start_child writes the stand-in installer into a private temporary folder and starts
// it through ShellExecuteW; a successful start ends it with exit code 0 and the stand-in records
// the command line it got.
TEST(InstallerStart, StartsTheInstallerAndEndsTheProcess) {
    const fs::path folder = own_folder();
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const fs::path record = fs::path(temp) / L"kelmor-installer-record.txt";
    fs::remove(record);
    ASSERT_TRUE(SetEnvironmentVariableW(L"KELMOR_TEST_INSTALLER_RECORD", record.c_str()));

    // The child gets the recording installer's path first, then launcher arguments that include a
    // space and an escaped quote, so their quoting is checked again.
    std::wstring command_line = L"\"" + (folder / L"installer_start_child.exe").wstring() +
                                L"\" \"" + (folder / L"recording_installer.exe").wstring() +
                                L"\" --product quib \"a b\" \"x\\\"y\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    WaitForSingleObject(process.hProcess, 60000);
    // Starting at 1 keeps a timeout or a failed query from reading as success.
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exit_code, 0u);

    // Waits up to about ten seconds (400 × 25 ms), because the installer writes its record after
    // the child has ended.
    for (int i = 0; i < 400 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::string recorded;
    {
        std::ifstream in(record, std::ios::binary);
        recorded.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The folder part of the path varies, so only the tail is fixed, with each launcher argument
    // quoted, and the folder name is checked only for its kelmor-update- part.
    const std::string expected_tail =
        R"(\launcher-update.exe" /P /UPDATE /R /ARGS "--product" "quib" "a b" "x\"y")";
    EXPECT_TRUE(recorded.ends_with(expected_tail)) << recorded;
    EXPECT_NE(recorded.find("kelmor-update-"), std::string::npos) << recorded;
    std::error_code ignored;
    fs::remove(record, ignored);
}

}  // namespace
}  // namespace kelmor::framework::updater
