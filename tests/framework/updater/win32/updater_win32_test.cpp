// The self-updater's Windows back end under Wine: Windows' reading of the quoted arguments, and the
// start of an NSIS installer (a stand-in that records its command line, and a real one, made by
// makensis, that records what NSIS read from it) and of an MSI package through ShellExecuteW with
// the command lines that the restart cases give.
// Winsock 2 (for Asio) before windows.h:
#include <winsock2.h>

#include <windows.h>
// After windows.h:
#include <msi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/wide.hpp"
#include "framework/updater/command_line.hpp"
#include "framework/updater/platform.hpp"
#include "framework/updater/updater.hpp"
#include "read_when_there.hpp"
#include "release_server.hpp"
#include "restart_argument_cases.hpp"

namespace kelmor::framework::updater {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

fs::path own_folder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

// The arguments after the program in a command line, as Windows' own reader sees them.
Args arguments_of(const std::wstring& command_line) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(command_line.c_str(), &count);
    Args arguments;
    for (int i = 1; argv != nullptr && i < count; ++i) {
        arguments.push_back(base::utf8_from_wide(argv[i]));
    }
    LocalFree(argv);
    return arguments;
}

// Windows' own command-line reader is the judge of the quoting.
TEST(WindowsQuoting, CommandLineToArgvReadsEachArgumentBack) {
    const Args arguments{
        "--product",           "quib",      "",         "two words", "quib /S /D=C:\\evil",
        "say \"hi\"",          "C:\\a b\\", "a\\\\\"b", "tab\there", "x\" & calc.exe & \"",
        "\\\\server\\share\\", "ä ö"};
    EXPECT_EQ(
        arguments_of(L"launcher.exe " + base::wide_from_utf8(join_windows_arguments(arguments))),
        arguments);
}

// Runs a program of this folder with the arguments, each quoted for Windows' reader, and gives its
// exit code.
DWORD run_program(const std::wstring& name, const Args& arguments) {
    std::wstring command_line = L"\"" + (own_folder() / name).wstring() + L"\"";
    for (const std::string& argument : arguments) {
        command_line += L" " + base::wide_from_utf8(quote_windows_argument(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 1000 + GetLastError();
    }
    WaitForSingleObject(process.hProcess, 120000);
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exit_code;
}

// Runs installer_start_child with the installer kind, the installer and the launcher's arguments.
DWORD run_start_child(const std::string& kind, const fs::path& installer, const Args& restart) {
    Args arguments{kind, base::utf8_from_wide(installer.wstring())};
    arguments.insert(arguments.end(), restart.begin(), restart.end());
    return run_program(L"installer_start_child.exe", arguments);
}

// Waits up to a minute, for a busy machine, until `done` holds.
bool wait_for(auto done) {
    for (int i = 0; i < 2400; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// The command line that the stand-in installer recorded (see recording_installer.cpp) for a start
// by installer_start_child.
class InstallerRecord {
  public:
    InstallerRecord() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = fs::path(temp) / L"kelmor-installer-record.txt";
        SetEnvironmentVariableW(L"KELMOR_TEST_INSTALLER_RECORD", path_.c_str());
    }
    ~InstallerRecord() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    void clear() const { fs::remove(path_); }
    std::string read() const { return testing::read_when_there(path_); }

  private:
    fs::path path_;
};

// The passive switches and the case's arguments after the installer written by
// installer_start_child, as written and as Windows' reader takes them apart.
void expect_nsis_command_line(const std::string& line, const testing::RestartArgumentCase& c) {
    EXPECT_TRUE(line.ends_with(R"(\launcher-update.exe" /P /UPDATE /R /ARGS)" + c.nsis_tail))
        << line;
    EXPECT_NE(line.find("kelmor-update-"), std::string::npos) << line;
    Args expected{"/P", "/UPDATE", "/R", "/ARGS"};
    const Args restart = c.nsis_restart();
    expected.insert(expected.end(), restart.begin(), restart.end());
    EXPECT_EQ(arguments_of(base::wide_from_utf8(line)), expected);
}

// installer_start_child writes `installer` into a private temporary folder and starts it through
// ShellExecuteW, once for each restart case; a successful start ends it with exit code 0, and
// `check` gets what the installer recorded.
void start_with_each_case(const wchar_t* installer, auto check) {
    const InstallerRecord record;
    for (const testing::RestartArgumentCase& c : testing::restart_argument_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.restart));
        record.clear();
        EXPECT_EQ(run_start_child("nsis", own_folder() / installer, c.restart), 0u);
        check(record.read(), c);
    }
}

// The stand-in records the command line it got.
TEST(InstallerStart, EachRestartCaseReachesTheNsisInstaller) {
    start_with_each_case(L"recording_installer.exe", expect_nsis_command_line);
}

// What the NSIS installer built from record_command_line.nsi recorded of its start: one
// "name: value" line each for silent, folder and command line, in UTF-16LE.
std::map<std::string, std::string> nsis_record(const std::string& bytes) {
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    std::map<std::string, std::string> fields;
    std::wistringstream lines(text);
    for (std::wstring line; std::getline(lines, line);) {
        const std::size_t colon = line.find(L": ");
        if (colon != std::wstring::npos) {
            fields[base::utf8_from_wide(line.substr(0, colon))] =
                base::utf8_from_wide(line.substr(colon + 2));
        }
    }
    return fields;
}

// The same start with a real NSIS installer, whose own reader knows no escaped quote: no restart
// case makes it silent or moves its folder, and the arguments after "/ARGS" are those of the case.
TEST(InstallerStart, NsisReadsNoSwitchInTheRestartArguments) {
    start_with_each_case(L"record_command_line.exe",
                         [](const std::string& recorded, const testing::RestartArgumentCase& c) {
                             std::map<std::string, std::string> parsed = nsis_record(recorded);
                             EXPECT_EQ(parsed["silent"], "no");
                             EXPECT_EQ(parsed["folder"], R"(C:\kelmor-default-folder)");
                             expect_nsis_command_line(parsed["command line"], c);
                         });
}

// Sets an environment variable for the processes started while the object lives.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t previous[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(name, previous, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            previous_ = previous;
        }
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, previous_ ? previous_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* name_;
    std::optional<std::wstring> previous_;
};

// With the child's system folder named by the test and holding the stand-in as msiexec.exe, the
// stand-in records the command line that msiexec gets byte for byte: the package's path with its
// blank quoted, the switches and the properties.
TEST(MsiInstallerStart, MsiexecGetsThePackageAndTheRestartProperties) {
    const InstallerRecord record;
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const fs::path root = fs::path(temp) / L"kelmor-system-folder";
    fs::create_directories(root);
    fs::copy_file(own_folder() / L"recording_installer.exe", root / L"msiexec.exe",
                  fs::copy_options::overwrite_existing);
    const ScopedVariable system_folder(L"KELMOR_TEST_SYSTEM_FOLDER", root.wstring());
    for (const testing::RestartArgumentCase& c : testing::restart_argument_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.restart));
        record.clear();
        EXPECT_EQ(run_start_child("msi", own_folder() / L"record_properties.msi", c.restart), 0u);
        const std::string recorded = record.read();
        const std::string program =
            "\"" + base::utf8_from_wide(root.wstring()) + R"(\msiexec.exe" )";
        ASSERT_TRUE(recorded.starts_with(program + "/i \"")) << recorded;
        const std::string tail =
            R"(\launcher update.msi" /passive /promptrestart AUTOLAUNCHAPP=True )";
        EXPECT_TRUE(recorded.ends_with(tail + c.launch_property)) << recorded;
        EXPECT_NE(recorded.find("kelmor-update-"), std::string::npos) << recorded;
        const Args arguments = arguments_of(base::wide_from_utf8(recorded));
        ASSERT_GE(arguments.size(), 2u);
        EXPECT_EQ(arguments[0], "/i");
        EXPECT_TRUE(arguments[1].ends_with("\\launcher update.msi")) << arguments[1];
    }
    // The stand-in may still be ending, and its program cannot go before it has.
    EXPECT_TRUE(wait_for([&] {
        std::error_code error;
        fs::remove_all(root, error);
        return !error;
    }));
}

// The package built from record_properties.wxs: it records AUTOLAUNCHAPP and LAUNCHAPPARGS in the
// registry, each after "value:".
constexpr const wchar_t* recorder_product = L"{6F1C2E7B-3A5D-4C8E-9B0F-1D2E3F4A5B6C}";
constexpr const wchar_t* recorder_key = L"Software\\KelmorUpdateRecorder";

fs::path recorder_package() {
    return own_folder() / L"record_properties.msi";
}

std::optional<std::string> recorded_property(const wchar_t* name) {
    wchar_t value[4096];
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, recorder_key, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return base::utf8_from_wide(value);
}

// Removes the package and what it recorded; waits while another installation still runs.
void remove_recorder() {
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    UINT result = ERROR_SUCCESS;
    ASSERT_TRUE(wait_for([&] {
        result = MsiConfigureProductW(recorder_product, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
        return result != ERROR_INSTALL_ALREADY_RUNNING;
    }));
    ASSERT_TRUE(result == ERROR_SUCCESS || result == ERROR_UNKNOWN_PRODUCT) << result;
    RegDeleteTreeW(HKEY_CURRENT_USER, recorder_key);
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The value of a property as the installation reads it from msiexec's command line. Windows reads
// the quoted text by its documented rule (a doubled quote is one quote). Wine 8 does not: its
// msiexec.exe drops every double quote of its command line, and its installer engine shortens each
// run of blanks in a value to one; everything else (tabs, backslashes, letters) arrives unchanged.
std::string msiexec_reading(std::string value) {
    if (under_wine()) {
        std::erase(value, '"');
        value.erase(std::unique(value.begin(), value.end(),
                                [](char a, char b) { return a == ' ' && b == ' '; }),
                    value.end());
    }
    return value;
}

// Whether a process of that program name runs.
bool program_runs(std::wstring_view name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return true;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        found = CompareStringOrdinal(entry.szExeFile, -1, name.data(),
                                     static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
    }
    CloseHandle(snapshot);
    return found;
}

// The whole start: installer_start_child copies the package into a private temporary folder under
// a name with a blank and starts msiexec through ShellExecuteW with "/i", the package, "/passive"
// and the restart case's properties, then ends; msiexec installs the package, which records them.
TEST(MsiInstallerStart, MsiexecInstallsThePackageWithTheRestartProperties) {
    for (const testing::RestartArgumentCase& c : testing::restart_argument_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.restart));
        remove_recorder();
        // ShellExecuteW has created msiexec's process once the child ends.
        EXPECT_EQ(run_start_child("msi", recorder_package(), c.restart), 0u);
        EXPECT_TRUE(wait_for([] { return !program_runs(L"msiexec.exe"); }));
        EXPECT_EQ(MsiQueryProductStateW(recorder_product), INSTALLSTATE_DEFAULT);
        EXPECT_EQ(recorded_property(L"AUTOLAUNCHAPP"), "value:True");
        EXPECT_EQ(recorded_property(L"LAUNCHAPPARGS"), "value:" + msiexec_reading(c.launch_value));
    }
    remove_recorder();
}

// The self-updater against the update server on the Linux side, for each release that
// with-signed-releases.sh publishes: the check, the download over Schannel, the minisign check
// (bytes changed after signing are refused) and the installer laid out for its start.
TEST(UpdaterEndToEnd, EachInstallerKindIsDownloadedVerifiedAndPrepared) {
    struct Case {
        std::string kind;
        std::string served;
        std::string installer;  // the file that is started or installed
    };
    const Case cases[] = {{"zip", "setup.zip", "kelmor-launcher-setup.exe"},
                          {"nsis", "setup.exe", "launcher-update.exe"},
                          {"msi", "setup.msi", "launcher-update.msi"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto built = UpdaterBuilder(std::make_shared<const Registration>(
                                        testing::release_registration(c.kind)))
                         .build();
        ASSERT_TRUE(built) << built.error().detail;
        auto update = testing::run_task(built->check());
        ASSERT_TRUE(update) << update.error().detail;
        ASSERT_TRUE(*update);
        EXPECT_EQ((*update)->version(), "0.2.0");
        auto bytes = testing::run_task((*update)->download({}, {}));
        ASSERT_TRUE(bytes) << bytes.error().detail;
        EXPECT_EQ(*bytes, testing::read_file(testing::server_file("root/launcher/" + c.served)));

        auto tampered = (*update)->prepare_install(*bytes + "x");
        ASSERT_FALSE(tampered);
        EXPECT_EQ(tampered.error().code, ErrorCode::verification) << tampered.error().detail;

        auto prepared = (*update)->prepare_install(*bytes);
        ASSERT_TRUE(prepared) << prepared.error().detail;
        const TempFolder cleanup(prepared->folder);
        const InstallerCommand& command = prepared->command;
        const fs::path installer(command.program.ends_with("msiexec.exe") ? command.arguments.at(1)
                                                                          : command.program);
        EXPECT_EQ(installer.parent_path(), prepared->folder);
        EXPECT_EQ(installer.filename().string(), c.installer);
        if (c.kind == "msi") {
            wchar_t system[MAX_PATH];
            ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
            EXPECT_EQ(command.program, base::utf8_from_wide(system) + R"(\msiexec.exe)");
            EXPECT_EQ(testing::read_file(installer.string()), *bytes);
        } else {
            EXPECT_EQ(testing::read_file(installer.string()),
                      testing::read_file((own_folder() / L"recording_installer.exe").string()));
        }
    }
}

// A launcher that updates itself from the ZIP and from the NSIS release starts the installer
// through ShellExecuteW and ends with exit code 0; the installer gets the passive switches and the
// launcher's arguments.
TEST(UpdaterEndToEnd, TheLauncherStartsTheInstallerAndEnds) {
    const InstallerRecord record;
    for (const std::string kind : {"zip", "nsis"}) {
        SCOPED_TRACE(kind);
        record.clear();
        const ScopedVariable release(L"KELMOR_TEST_RELEASE", base::wide_from_utf8(kind));
        EXPECT_EQ(run_program(L"update_child.exe", {"--product", "quib /S"}), 0u);
        const std::string started =
            kind == "zip" ? R"(\kelmor-launcher-setup.exe")" : R"(\launcher-update.exe")";
        const std::string recorded = record.read();
        EXPECT_TRUE(recorded.ends_with(started + R"( /P /UPDATE /R /ARGS "--product" "quib /S")"))
            << recorded;
    }
}

}  // namespace
}  // namespace kelmor::framework::updater
