// The Win32 back ends under Wine: running check with real processes of the names it must tell
// apart, product start, installer and uninstaller runs, the command line against
// CommandLineToArgvW, and temporary folders. Registry fixtures are written by Wine's reg.exe.
// Asio (through machine/machine.hpp) needs Winsock 2 before windows.h brings in the old Winsock.
#include <winsock2.h>

#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "base/unique_handle.hpp"
#include "key_value_files.hpp"
#include "lookup_table.hpp"
#include "machine/file_system.hpp"
#include "machine/path_rules.hpp"
#include "machine/process.hpp"
#include "machine/process_rules.hpp"
#include "reg_tool.hpp"
#include "windows/installer.hpp"
#include "windows/messages.hpp"
#include "windows/product_process.hpp"

namespace kelmor::windows {

// The machine's registry, processes and path rules, beside the product integration.
using namespace kelmor::machine;

using base::UniqueHandle;

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Record = kelmor::testing::KeyValues;

// Tavisk registration is split over two keys: register_tavisk writes DisplayVersion under this
// Uninstall key and InstallLocation under the Software key below. clean_registry deletes both keys
// in each hive and registry view.
constexpr std::string_view TAVISK_UNINSTALL =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\3f1c9a2e-6b7d-5e04-8a19-c2d4e6f80b13";
constexpr std::string_view TAVISK_SOFTWARE = "Software\\3f1c9a2e-6b7d-5e04-8a19-c2d4e6f80b13";
constexpr std::string_view QUIB_UNINSTALL =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KelmorQUIB";

// Turns a Result into one string, so that a single EXPECT_EQ covers both cases: "<success>" for a
// success, or the error's text for a failure.
template <typename T>
std::string message(const base::Result<T>& result) {
    return result ? "<success>" : result.error().text();
}

// Locates windows_recorder.exe next to the running test executable. With a null module,
// GetModuleFileNameW gives this process's own image path. The 32768-character buffer is cut back
// to the returned length.
fs::path recorder() {
    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), 32768));
    return parent_folder(fs::path(own)) / L"windows_recorder.exe";
}

// An empty value removes the variable, because a null pointer deletes it. The recorder can then
// report KELMOR_LAUNCHER_PRODUCT as "(unset)" rather than as set but empty.
void set_variable(const wchar_t* name, const std::wstring& value) {
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// A copy of the recorder marked as a Windows GUI program, as installers are: Windows gives such a
// program no console and so none of a console's standard handles.
void copy_as_gui_program(const fs::path& target) {
    std::ifstream in(recorder(), std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), {});
    // e_lfanew in the DOS header holds the file offset of the NT headers. memcpy reads it because
    // that position inside the string need not be aligned for a LONG.
    LONG headers = 0;
    std::memcpy(&headers, image.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), sizeof headers);
    // Only the Subsystem field of the optional header is overwritten; every other byte of the copy
    // matches the recorder.
    const WORD gui = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    std::memcpy(image.data() + headers + offsetof(IMAGE_NT_HEADERS, OptionalHeader.Subsystem), &gui,
                sizeof gui);
    std::ofstream(target, std::ios::binary) << image;
}

// The final path of the file behind a handle, as the recorder writes it.
std::string file_behind(HANDLE handle) {
    std::wstring path(32768, L'\0');
    // GetFinalPathNameByHandleW returns 0 when the handle names no file, which makes the result
    // empty. The recorder resolves its handles with the same call, so the two strings can be
    // compared directly.
    path.resize(GetFinalPathNameByHandleW(handle, path.data(), 32768, 0));
    return utf8_from_path(path);
}

// A fresh folder for records and files, an empty set of product keys, and the processes started
// for the test ended afterwards.
class Win32World : public ::testing::Test {
  protected:
    // KELMOR_RECORD_DIR is set in this process's environment. Every child started afterwards
    // inherits it and writes its record-<pid>.txt into records_. Cleaning the registry first
    // removes product keys left by an earlier run that failed.
    void SetUp() override {
        std::optional<fs::path> folder = create_temp_folder("kelmor-win32-");
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(folder);
        base_ = *folder;
        records_ = base_ / L"records";
        fs::create_directories(records_);
        set_variable(L"KELMOR_RECORD_DIR", records_.native());
        clean_registry();
    }

    void TearDown() override {
        // Ends the processes started by start_waiting first. Then it ends every process that left
        // a record, which includes products and installers started by the code under test that may
        // still be waiting. The waits let them exit before their executables in base_ are removed.
        for (HANDLE process : processes_) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
        for (const auto& [pid, record] : records()) {
            if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 5000);
                CloseHandle(process);
            }
        }
        // The environment is process-wide, so every switch a test may set is removed here.
        // Otherwise the next test's children would inherit it.
        for (const wchar_t* name :
             {L"KELMOR_RECORD_DIR", L"KELMOR_RECORD_WAIT", L"KELMOR_RECORD_EXIT_CODE",
              L"KELMOR_RECORD_PROBE", L"KELMOR_LAUNCHER_PRODUCT"}) {
            set_variable(name, L"");
        }
        clean_registry();
        // Uses the error_code overload so that a folder that cannot be removed does not throw out
        // of TearDown.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Deletes each of the three fixture keys under HKCU and HKLM, in both the 64-bit and 32-bit
    // views, which is 12 deletions in all.
    static void clean_registry() {
        for (std::string_view key : {TAVISK_UNINSTALL, TAVISK_SOFTWARE, QUIB_UNINSTALL}) {
            for (std::string_view hive : {"HKCU\\", "HKLM\\"}) {
                for (int view : {64, 32}) {
                    testing::delete_registry_key(std::string(hive) + std::string(key), view);
                }
            }
        }
    }

    // reg.exe add with /f overwrites without asking. A nonzero exit code fails the test and prints
    // the key and value name. Because the helper returns void, ASSERT_EQ ends only the helper, not
    // the calling test.
    static void reg_add(std::string key, std::string name, std::string data,
                        std::string view = "/reg:64") {
        ASSERT_EQ(run_process(reg_tool(),
                              {{"add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f", view}}),
                  0u)
            << key << " " << name;
    }

    // An installation folder with the recorder as its executable and an uninstaller.
    fs::path installation_folder(const std::wstring& name, std::string_view executable,
                                 std::string_view uninstaller) {
        // The recorder is copied under both names, so starting either the product or its
        // uninstaller leaves a record. The FALSE argument lets CopyFileW overwrite an existing
        // file.
        const fs::path folder = base_ / name;
        fs::create_directories(folder);
        EXPECT_TRUE(CopyFileW(recorder().c_str(), join_path(folder, executable).c_str(), FALSE));
        EXPECT_TRUE(CopyFileW(recorder().c_str(), join_path(folder, uninstaller).c_str(), FALSE));
        return folder;
    }

    // hive is "HKCU" or "HKLM". The tests below show that an HKLM registration makes
    // find_installation report all_users.
    void register_tavisk(const std::string& hive, const fs::path& folder,
                         const std::string& version = "1.0.0") {
        reg_add(hive + "\\" + std::string(TAVISK_UNINSTALL), "DisplayVersion", version);
        reg_add(hive + "\\" + std::string(TAVISK_SOFTWARE), "InstallLocation",
                utf8_from_path(folder));
    }

    // Unlike Tavisk, QUIB keeps both values in its single Uninstall key, and only under HKCU.
    void register_quib(const fs::path& folder) {
        reg_add("HKCU\\" + std::string(QUIB_UNINSTALL), "DisplayVersion", "1.0.0");
        reg_add("HKCU\\" + std::string(QUIB_UNINSTALL), "InstallLocation", utf8_from_path(folder));
    }

    // Starts a program for the test with the recorder's wait switch on.
    void start_waiting(const fs::path& program) {
        // A child copies the environment when it is created. Setting the switch only around
        // CreateProcessW makes this one child wait forever after writing its record. Later
        // children of this process do not inherit the switch.
        set_variable(L"KELMOR_RECORD_WAIT", L"1");
        // The program is quoted because the test paths contain blanks. CreateProcessW may write
        // into its command-line buffer, so it gets the string's writable data.
        std::wstring line = L"\"" + program.native() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &created))
            << GetLastError();
        set_variable(L"KELMOR_RECORD_WAIT", L"");
        // The thread handle is not needed. The process handle is kept so TearDown can end the
        // process.
        CloseHandle(created.hThread);
        processes_.push_back(created.hProcess);
    }

    std::map<DWORD, Record> records() const {
        std::map<DWORD, Record> found;
        // Each file is named record-<pid>.txt, and the part after the prefix is parsed as the
        // process id.
        for (auto& [pid, record] : kelmor::testing::read_key_value_files(records_, "record-")) {
            found[std::stoul(pid)] = std::move(record);
        }
        return found;
    }

    std::map<DWORD, Record> wait_for_records(std::size_t count) const {
        // Polls every 10 ms, at most 1000 times (about 10 seconds), until at least count records
        // exist. It returns whatever is present then, so each caller asserts the size itself.
        for (int i = 0; i < 1000 && records().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return records();
    }

    // The arguments of the only recorded run since the last call, which clears the records.
    Args take_args() {
        const std::map<DWORD, Record> all = records();
        for (const auto& [pid, record] : all) {
            // Deletes every record so that the next call sees only later runs.
            fs::remove(records_ / (L"record-" + std::to_wstring(pid) + L".txt"));
        }
        // Any count other than one gives a single marker such as "<2 runs>". It equals no expected
        // Args, and a failure shows the count.
        if (all.size() != 1) {
            return {"<" + std::to_string(all.size()) + " runs>"};
        }
        const Record& record = all.begin()->second;
        // A run without arguments writes no arg= line, so it yields an empty Args.
        return record.contains("arg") ? record.at("arg") : Args{};
    }

    fs::path base_;
    fs::path records_;
    std::vector<HANDLE> processes_;
};

using RunningCheck = Win32World;

// The image name must match as a whole with ASCII case folded. A plain uppercase copy counts as
// running; an extra ".bak" or a missing ".exe" does not.
TEST_F(RunningCheck, MatchesTheWholeImageNameWithAsciiCaseFolded) {
    struct Case {
        std::wstring image;
        bool running;
    };
    const std::vector<Case> cases = {
        {L"Kelmor Tavisk.exe", true},
        {L"KELMOR TAVISK.EXE", true},
        {L"Kelmor Tavisk.exe.bak", false},
        {L"Kelmor Tavisk", false},
    };
    // First confirms that nothing counts as running before any copy is started.
    EXPECT_FALSE(is_product_running(system_machine(), catalog::Product::tavisk).value());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Windows file names are case-insensitive, so the first two cases would collide in one
        // folder.
        const fs::path folder = base_ / std::to_wstring(i);  // names differ only in case
        fs::create_directories(folder);
        const fs::path program = folder / c.image;
        ASSERT_TRUE(CopyFileW(recorder().c_str(), program.c_str(), FALSE));
        start_waiting(program);
        // Records are not cleared between cases, so the expected count grows by one each round.
        // The third case waits for 3.
        ASSERT_EQ(wait_for_records(i + 1).size(), i + 1);

        EXPECT_EQ(is_product_running(system_machine(), catalog::Product::tavisk).value(), c.running)
            << utf8_from_path(c.image);

        // Ends this case's process before the next case, which should then see only its own image.
        // The handle stays in processes_ for TearDown.
        TerminateProcess(processes_.back(), 1);
        WaitForSingleObject(processes_.back(), 5000);
    }
}

using ProductStart = Win32World;

TEST_F(ProductStart, StartsInTheExecutablesFolderWithTheProductId) {
    register_quib(
        installation_folder(L"Program Files\\Kelmor QUIB", "kelmorquib.exe", "uninstall.exe"));
    const std::optional<InstalledProduct> quib =
        find_installation(system_machine(), catalog::Product::quib);
    ASSERT_TRUE(quib);
    // Windows environment names are case-insensitive, so this sets KELMOR_LAUNCHER_PRODUCT. The
    // children record "quib", so start_product sets its own value over the inherited one.
    set_variable(L"kelmor_launcher_product", L"inherited");  // the same variable for Windows
    set_variable(L"KELMOR_RECORD_WAIT", L"1");
    // Starting twice must succeed both times and leave two records.
    EXPECT_EQ(message(start_product(system_machine(), catalog::Product::quib)), "<success>");
    EXPECT_EQ(message(start_product(system_machine(), catalog::Product::quib)), "<success>");
    set_variable(L"KELMOR_LAUNCHER_PRODUCT", L"");

    const std::map<DWORD, Record> started = wait_for_records(2);
    ASSERT_EQ(started.size(), 2u);
    // The executable's canonical path is in the extended form; the folder is handed over without
    // it.
    const std::string folder = utf8_from_path(parent_folder(quib->exe));
    // substr(4) strips the four-character "\\?\" prefix. For example, "\\?\C:\Program Files\Kelmor
    // QUIB" becomes "C:\Program Files\Kelmor QUIB", which is what each child reports as its cwd.
    ASSERT_TRUE(folder.starts_with("\\\\?\\")) << folder;
    for (const auto& [pid, record] : started) {
        EXPECT_EQ(record.at("product"), Args{"quib"});
        EXPECT_EQ(record.at("cwd"), Args{folder.substr(4)});
        EXPECT_FALSE(record.contains("arg"));
    }
    // The two waiting QUIB processes are still running, so the check reports true.
    EXPECT_TRUE(is_product_running(system_machine(), catalog::Product::quib).value());
}

TEST_F(ProductStart, RefusesWhatIsNotInstalledOrCannotStart) {
    // Nothing is registered yet. The text files registered next make the installation exist, but
    // its executable cannot start.
    EXPECT_EQ(message(start_product(system_machine(), catalog::Product::quib)),
              windows::messages::NOT_INSTALLED);
    const fs::path folder = base_ / L"broken";
    fs::create_directories(folder);
    std::ofstream(join_path(folder, "kelmorquib.exe")) << "not a program";
    std::ofstream(join_path(folder, "uninstall.exe")) << "not a program";
    register_quib(folder);
    EXPECT_EQ(message(start_product(system_machine(), catalog::Product::quib)),
              windows::messages::START_FAILED);
}

using InstallerRun = Win32World;

TEST_F(InstallerRun, SwitchesAndTaviskFolderConfirmation) {
    const fs::path folder = installation_folder(L"Program Files\\Kelmor Tavisk",
                                                "Kelmor Tavisk.exe", "Uninstall Kelmor Tavisk.exe");
    const fs::path setup = base_ / L"Program Files\\Kelmor Tavisk Setup.exe";
    ASSERT_TRUE(CopyFileW(recorder().c_str(), setup.c_str(), FALSE));
    // Were the command line split at its first blank, this program would run instead.
    ASSERT_TRUE(CopyFileW(recorder().c_str(), (base_ / L"Program.exe").c_str(), FALSE));

    // Without a previous installation, the Tavisk installer gets no switches.
    EXPECT_EQ(
        message(run_installer(system_machine(), catalog::Product::tavisk, setup, std::nullopt)),
        "<success>");
    EXPECT_EQ(take_args(), Args{});

    register_tavisk("HKCU", folder);
    // A per-user installation that is found again in the same folder gives /currentuser.
    EXPECT_EQ(message(run_installer(system_machine(), catalog::Product::tavisk, setup,
                                    find_installation(system_machine(), catalog::Product::tavisk))),
              "<success>");
    EXPECT_EQ(take_args(), (Args{"/S", "/currentuser", "--updated"}));

    // Per-machine before, per-user after, same executable: confirmed.
    clean_registry();
    register_tavisk("HKLM", folder);
    std::optional<InstalledProduct> per_machine =
        find_installation(system_machine(), catalog::Product::tavisk);
    ASSERT_TRUE(per_machine);
    ASSERT_TRUE(per_machine->all_users);
    register_tavisk("HKCU", folder);
    EXPECT_EQ(
        message(run_installer(system_machine(), catalog::Product::tavisk, setup, per_machine)),
        "<success>");
    EXPECT_EQ(take_args(), (Args{"/S", "/allusers", "--updated"}));

    // Moved to another folder, or gone: refused.
    register_tavisk("HKCU", installation_folder(L"elsewhere", "Kelmor Tavisk.exe",
                                                "Uninstall Kelmor Tavisk.exe"));
    // The per-user key now names a different folder from the one per_machine recorded, so the
    // folder is not confirmed.
    EXPECT_EQ(
        message(run_installer(system_machine(), catalog::Product::tavisk, setup, per_machine)),
        windows::messages::TAVISK_FOLDER_NOT_CONFIRMED);
    clean_registry();
    // With every key deleted, no installation can confirm the folder.
    EXPECT_EQ(
        message(run_installer(system_machine(), catalog::Product::tavisk, setup, per_machine)),
        windows::messages::TAVISK_FOLDER_NOT_CONFIRMED);
    // Clears whatever records remain, so the QUIB check below sees only its own run.
    take_args();

    // quib gets no switches, also with a previous installation.
    EXPECT_EQ(message(install_task(system_machine(), {setup, per_machine, catalog::Product::quib})),
              "<success>");
    EXPECT_EQ(take_args(), Args{});
    for (const auto& [pid, record] : records()) {
        EXPECT_FALSE(record.at("image")[0].ends_with("Program.exe"));
    }
}

TEST_F(InstallerRun, UninstallerSwitches) {
    const fs::path folder =
        installation_folder(L"Kelmor Tavisk", "Kelmor Tavisk.exe", "Uninstall Kelmor Tavisk.exe");
    struct Case {
        catalog::Product product;
        bool all_users;
        Args expected;
    };
    const std::vector<Case> cases = {
        {catalog::Product::quib, false, {"/S"}},
        {catalog::Product::ossriventa, false, {"/S"}},
        {catalog::Product::tavisk, false, {"/S", "/currentuser", "--updated"}},
        {catalog::Product::tavisk, true, {"/S", "/allusers", "--updated"}},
    };
    // The installation always comes from the Tavisk registration, while the case's product decides
    // the switches. QUIB and ossriventa get only /S; Tavisk adds the scope and --updated.
    for (const Case& c : cases) {
        register_tavisk(c.all_users ? "HKLM" : "HKCU", folder);
        std::optional<InstalledProduct> installed =
            find_installation(system_machine(), catalog::Product::tavisk);
        ASSERT_TRUE(installed);
        EXPECT_EQ(message(uninstall_task(system_machine(), {std::move(*installed), c.product})),
                  "<success>");
        EXPECT_EQ(take_args(), c.expected);
        clean_registry();
    }
}

// Products, installers and uninstallers get the launcher's standard streams, also a GUI program,
// and no other handle of the launcher, not even an inheritable one.
TEST_F(InstallerRun, ChildrenGetTheStandardStreamsAndNoOtherHandle) {
    // The three stream files are created non-inheritable, because their attributes are null. Only
    // held is inheritable.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    auto create = [&](const wchar_t* name, SECURITY_ATTRIBUTES* attributes) {
        return UniqueHandle(CreateFileW((base_ / name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, attributes,
                                        CREATE_ALWAYS, 0, nullptr));
    };
    const UniqueHandle streams[] = {create(L"in.txt", nullptr), create(L"out.txt", nullptr),
                                    create(L"err.txt", nullptr)};
    const UniqueHandle held = create(L"held.txt", &inheritable);
    ASSERT_TRUE(streams[0].valid() && streams[1].valid() && streams[2].valid() && held.valid());
    const std::string held_file = file_behind(held.get());
    ASSERT_FALSE(held_file.empty());
    wchar_t probe[32];
    // The held handle's value is written in hexadecimal. The recorder parses it back and resolves
    // it inside the child.
    swprintf(probe, 32, L"%llx",
             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(held.get())));
    set_variable(L"KELMOR_RECORD_PROBE", probe);

    // The probe sees the held handle where it is inherited.
    const fs::path console = base_ / L"console recorder.exe";
    ASSERT_TRUE(CopyFileW(recorder().c_str(), console.c_str(), FALSE));
    std::wstring line = L"\"" + console.native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    // This control run inherits handles (TRUE). The child reporting held.txt under probe shows
    // that the probe can see an inherited handle.
    ASSERT_TRUE(CreateProcessW(console.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &created));
    const UniqueHandle process(created.hProcess);
    const UniqueHandle thread(created.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    ASSERT_EQ(records().at(created.dwProcessId).at("probe"), Args{held_file});
    // Removes the control record, so that wait_for_records(3) below counts only the three children
    // under test.
    fs::remove(records_ / (L"record-" + std::to_wstring(created.dwProcessId) + L".txt"));

    const fs::path gui = base_ / L"gui recorder.exe";
    copy_as_gui_program(gui);
    const fs::path product = installation_folder(L"Kelmor QUIB", "kelmorquib.exe", "uninstall.exe");
    copy_as_gui_program(join_path(product, "kelmorquib.exe"));
    register_quib(product);
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE saved[3];
    // Swaps this process's standard handles for the three files. They are restored before any
    // EXPECT, so failure output goes to the original handles.
    for (int i = 0; i < 3; ++i) {
        saved[i] = GetStdHandle(ids[i]);
        SetStdHandle(ids[i], streams[i].get());
    }
    // Three children are started: a console installer, a GUI installer, and the QUIB product,
    // which is itself a GUI copy.
    const std::string installer = message(run_and_wait(system_machine(), console, {}));
    const std::string gui_installer = message(run_and_wait(system_machine(), gui, {}));
    const std::string started = message(start_product(system_machine(), catalog::Product::quib));
    for (int i = 0; i < 3; ++i) {
        SetStdHandle(ids[i], saved[i]);
    }
    set_variable(L"KELMOR_RECORD_PROBE", L"");
    EXPECT_EQ(installer, "<success>");
    EXPECT_EQ(gui_installer, "<success>");
    EXPECT_EQ(started, "<success>");

    const std::map<DWORD, Record> children = wait_for_records(3);
    ASSERT_EQ(children.size(), 3u);
    for (const auto& [pid, record] : children) {
        const std::string what = record.at("image")[0];
        // Each child's standard handles must resolve to the same files even though those handles
        // were created non-inheritable. This holds for the GUI programs too.
        EXPECT_EQ(record.at("stdin"), Args{file_behind(streams[0].get())}) << what;
        EXPECT_EQ(record.at("stdout"), Args{file_behind(streams[1].get())}) << what;
        EXPECT_EQ(record.at("stderr"), Args{file_behind(streams[2].get())}) << what;
        // An empty probe means the held handle's value names no file in the child, so the
        // inheritable handle was not passed on.
        EXPECT_EQ(record.at("probe"), Args{""}) << what;
    }
}

TEST_F(InstallerRun, ExitCodesAndUnstartablePrograms) {
    const fs::path setup = base_ / L"setup.exe";
    ASSERT_TRUE(CopyFileW(recorder().c_str(), setup.c_str(), FALSE));
    // Every nonzero exit code counts as a failure, including 3010 and 1223. wcstoul reads
    // "4294967295" as the largest DWORD, which is returned through an int as the exit code
    // 0xFFFFFFFF.
    for (const wchar_t* code : {L"3010", L"1223", L"1", L"4294967295"}) {
        set_variable(L"KELMOR_RECORD_EXIT_CODE", code);
        EXPECT_EQ(
            message(run_installer(system_machine(), catalog::Product::quib, setup, std::nullopt)),
            windows::messages::INSTALLER_FAILED);
    }
    set_variable(L"KELMOR_RECORD_EXIT_CODE", L"");
    const fs::path text = base_ / L"text.exe";
    std::ofstream(text) << "not a program";
    // A missing file, a text file named .exe and a folder all fail to open. This is a different
    // result from a program that runs and fails.
    for (const fs::path& program : {base_ / L"missing.exe", text, base_}) {
        EXPECT_EQ(message(run_and_wait(system_machine(), program, {})),
                  windows::messages::INSTALLER_NOT_OPENED);
    }
}

TEST(CommandLine, SplitsBackIntoTheArguments) {
    // The arguments cover an empty string, blanks and tabs, embedded quotes, trailing backslashes,
    // backslashes before a quote, a UNC prefix, a lone quote, a lone backslash and non-ASCII text.
    const std::vector<std::string> arguments = {"/S",
                                                "",
                                                "a b",
                                                "tab\tthere",
                                                "say \"hi\"",
                                                "C:\\dir\\",
                                                "C:\\my dir\\",
                                                "a\\\\\"b",
                                                "\\\\server\\share",
                                                "\"",
                                                "\\",
                                                "\xC3\x9C"
                                                "ber 😀"};
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments) {
        wide.push_back(path_from_utf8(argument).native());
    }
    const std::wstring program = L"C:\\Program Files\\Kelmor Tavisk\\Kelmor Tavisk.exe";
    // Splitting the built line must return the program as element 0 and every argument unchanged,
    // so there are arguments.size() + 1 elements.
    const std::wstring line = windows_command_line<wchar_t>(program, wide);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, static_cast<int>(arguments.size() + 1));
    EXPECT_EQ(std::wstring(split[0]), program);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        EXPECT_EQ(std::wstring(split[i + 1]), wide[i]) << arguments[i];
    }
    // CommandLineToArgvW returns one allocation, which is freed with LocalFree.
    LocalFree(split);
}

TEST(TempFolder, NewFolderInTheUsersTemporaryDirectory) {
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW returns the folder with a trailing backslash and its length without the
    // terminator. The parent comparison below adds that backslash.
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const std::optional<fs::path> first = create_temp_folder("kelmor-package-");
    const std::optional<fs::path> second = create_temp_folder("kelmor-package-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const fs::path& folder : {*first, *second}) {
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_EQ(parent_folder(folder).native() + L"\\", std::wstring(temp, length));
        const std::wstring name = folder.filename().native();
        EXPECT_TRUE(name.starts_with(L"kelmor-package-"));
        // Each name is the prefix followed by exactly 6 characters. Two calls must give different
        // folders that exist and are empty.
        EXPECT_EQ(name.size(), std::wstring_view(L"kelmor-package-").size() + 6);
        fs::remove(folder);
    }
}

}  // namespace
}  // namespace kelmor::windows
