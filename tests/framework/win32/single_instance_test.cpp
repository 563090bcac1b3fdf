// The Win32 single-instance facility with real processes: a first instance in this process and
// second starts as child processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/wide.hpp"
#include "framework/single_instance.hpp"

namespace kelmor::framework {
namespace {

using Clock = std::chrono::steady_clock;

// Folder of this test program, where the helper executable sits: the module path is cut at its
// last slash or backslash, and a path with neither is returned whole.
std::wstring own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

class SingleInstanceWin32 : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name make the identifier unique, so separate tests and runs
        // never meet each other's window or mutex.
        identifier = "test.kelmor." + std::to_string(GetCurrentProcessId()) + "." +
                     testing::UnitTest::GetInstance()->current_test_info()->name();
        // Set in this process's environment so that the children started by second_start, which
        // inherit it, read the same identifier.
        SetEnvironmentVariableA("KELMOR_SI_TEST_ID", identifier.c_str());
        helper = own_folder() + L"\\framework_second_start.exe";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The space and the ü in the folder name check that the handed-over cwd survives the
        // conversion from wide text to UTF-8.
        work_folder =
            std::wstring(temp) + L"kelmor w\u00FC-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(work_folder.c_str(), nullptr);
    }
    // RemoveDirectoryW removes only an empty folder, and the helper writes nothing there.
    void TearDown() override { RemoveDirectoryW(work_folder.c_str()); }

    // Starts the helper with `arguments` (after its own path) in the work folder.
    HANDLE second_start(const std::wstring& arguments) {
        // The quoted helper path comes first, so the child's first argument is the helper itself,
        // which the tests compare with args[0].
        std::wstring command_line = L"\"" + helper + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessW(helper.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, work_folder.c_str(), &startup, &process));
        // Only the process handle is kept; the caller owns it and both wait helpers close it.
        CloseHandle(process.hThread);
        return process.hProcess;
    }

    // Runs this thread's message loop until the process ends; returns its exit code.
    static DWORD pump_until_exit(HANDLE process) {
        for (;;) {
            // WAIT_OBJECT_0 means the child has ended and WAIT_OBJECT_0 + 1 that input is queued;
            // a 30-second timeout or a failure returns 999.
            const DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, 30'000, QS_ALLINPUT);
            if (woke == WAIT_OBJECT_0)
                break;
            if (woke != WAIT_OBJECT_0 + 1)
                return 999;
            MSG message;
            // Retrieving messages also delivers messages the child sends to the first instance's
            // window on this thread, which lets the handover complete.
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
        }
        DWORD code = 999;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }

    // Blocks for up to 60 seconds without retrieving messages, so a first instance in this process
    // cannot answer the child meanwhile.
    static DWORD wait_without_pumping(HANDLE process) {
        WaitForSingleObject(process, 60'000);
        DWORD code = 999;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }

    std::string identifier;
    std::wstring helper;
    std::wstring work_folder;
};

TEST_F(SingleInstanceWin32, SecondStartHandsItsCommandLineOver) {
    std::vector<Handover> received;
    const auto first = SingleInstance::start(identifier, std::vector<std::string>{"first"},
                                             [&](Handover h) { received.push_back(std::move(h)); });
    ASSERT_TRUE(first);

    // Five arguments after the helper path, six in all: a|b stays one argument, Grüße arrives as
    // UTF-8, and the empty quotes arrive as an empty string.
    EXPECT_EQ(pump_until_exit(second_start(L"--product quib a|b Gr\u00FC\u00DFe \"\"")), 0u);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].cwd, base::utf8_from_wide(work_folder));
    ASSERT_EQ(received[0].args.size(), 6u);
    EXPECT_EQ(received[0].args[0], base::utf8_from_wide(helper));
    EXPECT_EQ(std::vector<std::string>(received[0].args.begin() + 1, received[0].args.end()),
              (std::vector<std::string>{"--product", "quib", "a|b",
                                        "Gr\xC3\xBC\xC3\x9F"
                                        "e",
                                        ""}));

    // With no arguments, only the helper path is handed over.
    EXPECT_EQ(pump_until_exit(second_start(L"")), 0u);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].args, std::vector<std::string>{base::utf8_from_wide(helper)});
}

TEST_F(SingleInstanceWin32, HandOverWindowHasTheAgreedNamesAndStyles) {
    const auto first =
        SingleInstance::start(identifier, std::vector<std::string>{"first"}, nullptr);
    ASSERT_TRUE(first);
    // Widened byte by byte, which holds because the identifier is ASCII.
    const std::wstring window_class(identifier.begin(), identifier.end());
    // The class name is the identifier plus -sic, and the title is the identifier plus -siw.
    HWND window = FindWindowW((window_class + L"-sic").c_str(), (window_class + L"-siw").c_str());
    ASSERT_TRUE(window);
    // Windows keeps WS_CLIPSIBLINGS on every top-level window.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & ~LONG_PTR(WS_CLIPSIBLINGS),
              LONG_PTR(WS_POPUP | WS_VISIBLE));
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    for (const LONG_PTR style : {LONG_PTR(WS_EX_NOACTIVATE), LONG_PTR(WS_EX_LAYERED),
                                 LONG_PTR(WS_EX_TOOLWINDOW), LONG_PTR(WS_EX_TRANSPARENT)})
        EXPECT_EQ(extended & style, style) << std::hex << style;
    EXPECT_EQ(GetParent(window), nullptr);
    RECT bounds{};
    GetWindowRect(window, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, 0);
    EXPECT_EQ(bounds.bottom - bounds.top, 0);
    // The named mutex, the identifier plus -sim, exists while the first instance lives.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (window_class + L"-sim").c_str());
    EXPECT_TRUE(mutex);
    if (mutex)
        CloseHandle(mutex);
}

TEST_F(SingleInstanceWin32, WindowTakesBothFormsAndIgnoresOtherTags) {
    std::vector<Handover> received;
    const auto first = SingleInstance::start(identifier, std::vector<std::string>{"first"},
                                             [&](Handover h) { received.push_back(std::move(h)); });
    ASSERT_TRUE(first);
    const std::wstring name(identifier.begin(), identifier.end());
    HWND window = FindWindowW((name + L"-sic").c_str(), (name + L"-siw").c_str());
    ASSERT_TRUE(window);
    const auto send = [&](ULONG_PTR tag, std::string text) {
        // The tag goes in dwData, and the text and its byte count in lpData and cbData.
        COPYDATASTRUCT data{tag, DWORD(text.size()), text.data()};
        return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    };
    // The 1542 form is split on | and read up to the first NUL, giving cwd C:\w and then k.exe,
    // --product and tavisk; the text after the NUL is dropped.
    EXPECT_EQ(send(1542, std::string("C:\\w|k.exe|--product|tavisk\0rest", 32)), 1);
    // An unknown tag is still answered with 1 but hands nothing over.
    EXPECT_EQ(send(7, std::string("C:\\w\0k.exe", 10)), 1);
    COPYDATASTRUCT empty{1543, 0, nullptr};
    // A 1543 message with no data hands over an empty cwd and no arguments.
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 1);
    // The longest text is taken, a longer one ignored.
    const std::string longest = "C:\\w" + std::string(MAX_HANDOVER_BYTES - 4, 'a');
    EXPECT_EQ(send(1543, longest), 1);
    EXPECT_EQ(send(1543, longest + "a"), 1);
    // Three handovers: the 1542 text, the empty 1543 and the longest text.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].cwd, "C:\\w");
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"k.exe", "--product", "tavisk"}));
    EXPECT_EQ(received[1].cwd, "");
    EXPECT_TRUE(received[1].args.empty());
    EXPECT_EQ(received[2].cwd.size(), MAX_HANDOVER_BYTES);
}

TEST_F(SingleInstanceWin32, NextStartIsFirstOnceTheFirstHasEnded) {
    auto first = SingleInstance::start(identifier, std::vector<std::string>{"first"}, nullptr);
    ASSERT_TRUE(first);
    // Ending the first instance frees its window and mutex, so the child becomes a first instance
    // and exits with 3; nothing here has to answer, so no pumping is needed.
    first.reset();
    EXPECT_EQ(wait_without_pumping(second_start(L"")), 3u);
}

TEST_F(SingleInstanceWin32, GivesUpAfterTheSearchWhenThereIsNoWindow) {
    const std::wstring name(identifier.begin(), identifier.end());
    // Holding the mutex without any window makes the child see a first instance yet find no window
    // to hand over to.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, (name + L"-sim").c_str());
    ASSERT_TRUE(mutex);
    const auto started = Clock::now();
    EXPECT_EQ(wait_without_pumping(second_start(L"--product quib")), 0u);
    // The child searches for just under a second before giving up; start returns empty there too,
    // so its exit code is 0.
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(950));
    CloseHandle(mutex);
}

TEST_F(SingleInstanceWin32, GivesUpAfterTheTimeoutWhenTheFirstDoesNotAnswer) {
    std::vector<Handover> received;
    const auto first = SingleInstance::start(identifier, std::vector<std::string>{"first"},
                                             [&](Handover h) { received.push_back(std::move(h)); });
    ASSERT_TRUE(first);
    const auto started = Clock::now();
    // Not pumping keeps the window from answering; the child gives up after about ten seconds (at
    // least 9.9, under 20) and still exits with 0.
    EXPECT_EQ(wait_without_pumping(second_start(L"--product quib")), 0u);
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(9'900));
    EXPECT_LT(waited, std::chrono::milliseconds(20'000));
}

}  // namespace
}  // namespace kelmor::framework
