// The command tests' machine on the Win32 back ends under Wine (machine::system_machine()): the
// prefix's registry, stand-in installers and product processes (kelmor-standin.exe), and a folder
// of its own (StandInFolder) for the temporary folders (TMP and TEMP), the installations, the run
// log and the products' reports, chosen through the environment for as long as the machine lives.
// The registry and the process table are the prefix's, shared by every program in it, so the tests
// that use this machine hold one lock (tests/launcher/commands/CMakeLists.txt); the machine
// removes the products' keys when it begins and ends.
// Asio (through machine.hpp) wants winsock2.h before windows.h; tlhelp32.h wants windows.h.
#include <winsock2.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <stdexcept>

#include "base/unique_handle.hpp"
#include "base/wide.hpp"
#include "command_fixture.hpp"
#include "standin_folder.hpp"

namespace kelmor::testing {
namespace {

namespace fs = std::filesystem;
using base::UniqueHandle;

constexpr std::string_view UNINSTALL_ROOT =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The keys a stand-in installer writes for the product: the uninstall entry, and for tavisk the
// key that holds its folder.
std::vector<std::string> product_keys(catalog::Product product) {
    const std::string key(catalog::product_table(product).uninstall_key);
    std::vector<std::string> keys{std::string(UNINSTALL_ROOT) + key};
    if (product == catalog::Product::tavisk) {
        keys.push_back("Software\\" + key);
    }
    return keys;
}

void delete_product_keys() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            for (catalog::Product product : catalog::ALL_PRODUCTS) {
                for (const std::string& key : product_keys(product)) {
                    // The stand-ins write values only, no keys below these.
                    ::RegDeleteKeyExW(hive, base::wide_from_utf8(key).c_str(), view, 0);
                }
            }
        }
    }
}

// A path's text for comparing folders: back slashes, ASCII letters in lower case.
std::wstring comparable(std::wstring path) {
    for (wchar_t& unit : path) {
        unit =
            unit == L'/' ? L'\\' : (unit < 0x80 ? static_cast<wchar_t>(std::towlower(unit)) : unit);
    }
    return path;
}

// The final path of a file or folder as the installation lookup canonicalises (in the extended form
// \\?\C:\...); the path as it is when it cannot be opened.
std::string canonical(const std::string& path) {
    const UniqueHandle file(::CreateFileW(base::wide_from_utf8(path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
    std::wstring final_path(MAX_PATH * 4, L'\0');
    const DWORD length = file.valid()
                             ? ::GetFinalPathNameByHandleW(file.get(), final_path.data(),
                                                           static_cast<DWORD>(final_path.size()),
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                             : 0;
    if (length == 0 || length >= final_path.size()) {
        return path;
    }
    final_path.resize(length);
    return base::utf8_from_wide(final_path);
}

// Ends every process whose image lies in `folder` and waits for its end.
void terminate_processes_in(const fs::path& folder) {
    std::wstring prefix = comparable(folder.wstring());
    if (!prefix.ends_with(L'\\')) {
        prefix += L'\\';
    }
    const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        return;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == ::GetCurrentProcessId()) {
            continue;
        }
        const UniqueHandle process(
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                          FALSE, entry.th32ProcessID));
        if (!process.valid()) {
            continue;
        }
        std::wstring image(MAX_PATH * 4, L'\0');
        DWORD length = static_cast<DWORD>(image.size());
        if (!::QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) {
            continue;
        }
        image.resize(length);
        if (comparable(image).starts_with(prefix)) {
            ::TerminateProcess(process.get(), 1);
            ::WaitForSingleObject(process.get(), 10000);
        }
    }
}

// The system machine with the launcher's calls into the registry and to the temporary-folder
// function counted on their way. Windows tells nobody that a key was opened (a change
// notification reports writes only), so watching the calls themselves is how these tests see a
// lookup here; the commands reach the registry and the temporary folders only through the machine
// they are given.
class CountingMachine final : public machine::Machine {
  public:
    std::size_t keys_opened() const { return keys_opened_; }
    std::size_t temp_folders_created() const { return temp_folders_created_; }

    std::unique_ptr<machine::OpenKey> open_key(machine::Hive hive, std::string_view subkey,
                                               machine::RegistryView view) override {
        ++keys_opened_;
        return system().open_key(hive, subkey, view);
    }
    std::optional<bool> any_process_named(std::string_view executable) override {
        return system().any_process_named(executable);
    }
    bool start_detached(const fs::path& program, const fs::path& working_folder,
                        std::string_view variable, std::string_view value) override {
        return system().start_detached(program, working_folder, variable, value);
    }
    std::optional<std::uint32_t> run_process(const fs::path& program,
                                             std::span<const std::string> arguments) override {
        return system().run_process(program, arguments);
    }
    std::optional<fs::path> create_temp_folder(std::string_view prefix) override {
        ++temp_folders_created_;
        return system().create_temp_folder(prefix);
    }
    std::optional<fs::path> canonical_plain_file(const fs::path& path) override {
        return system().canonical_plain_file(path);
    }
    std::expected<std::unique_ptr<machine::WritableFile>, std::error_code> create_new_file(
        const fs::path& path, base::NewFileAccess access, base::NewFileSharing sharing) override {
        return system().create_new_file(path, access, sharing);
    }
    std::expected<void, std::error_code> make_startable(const fs::path& file) override {
        return system().make_startable(file);
    }
    std::optional<fs::path> current_executable() override { return system().current_executable(); }
    std::vector<std::string> current_arguments() override { return system().current_arguments(); }
    std::optional<std::string> system_folder() override { return system().system_folder(); }
    std::expected<void, std::string> open_program(const std::string& program,
                                                  std::span<const std::string> arguments,
                                                  const std::string& parameters) override {
        return system().open_program(program, arguments, parameters);
    }
    void end_this_process(std::uint32_t exit_code) override {
        system().end_this_process(exit_code);
    }
    Clock::time_point now() override { return system().now(); }
    asio::awaitable<void> sleep_for(Clock::duration duration) override {
        return system().sleep_for(duration);
    }

  private:
    static machine::Machine& system() { return machine::system_machine(); }

    std::atomic<std::size_t> keys_opened_ = 0;
    std::atomic<std::size_t> temp_folders_created_ = 0;
};

class Win32Machine final : public FolderCommandMachine {
  public:
    Win32Machine() {
        // Whatever an earlier program in the prefix left behind.
        delete_product_keys();
        folder_.set("TMP", folder_.temp());
        folder_.set("TEMP", folder_.temp());
    }

    ~Win32Machine() override {
        // Products the launcher started, copies of run_product_process, and uninstallers still at
        // work in the background: all run from this machine's folder.
        terminate_processes_in(folder_.path());
        delete_product_keys();
    }

    machine::Machine& machine() override { return machine_; }

    void run_product_process(catalog::Product product) override {
        const fs::path copy =
            folder_.user_copies() / std::string(catalog::product_table(product).executable);
        fs::copy_file(STANDIN_PROGRAM, copy, fs::copy_options::overwrite_existing);
        std::wstring command_line = L"\"" + copy.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        if (!::CreateProcessW(copy.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                              CREATE_NO_WINDOW, nullptr, nullptr, &startup, &created)) {
            throw std::runtime_error("cannot start " + copy.string());
        }
        ::CloseHandle(created.hThread);
        ::CloseHandle(created.hProcess);
        own_processes_.push_back(created.dwProcessId);
        // The process counts as running once it has written its report.
        if (!eventually([&] { return folder_.reports().contains(created.dwProcessId); })) {
            throw std::runtime_error("the product process did not come up");
        }
    }

    std::vector<std::map<std::string, std::string>> started_products() const override {
        // A product started from its canonical path in the extended form sees its file and its
        // working folder in the ordinary form (the working folder is given so on purpose,
        // working_folder_form): compared as the files and folders they name.
        std::vector<std::map<std::string, std::string>> started =
            FolderCommandMachine::started_products();
        for (std::map<std::string, std::string>& report : started) {
            for (const char* field : {"cwd", "exe"}) {
                if (report.contains(field)) {
                    report[field] = canonical(report[field]);
                }
            }
        }
        return started;
    }

    std::unique_ptr<Watch> watch_registry() override { return watch_keys_opened(machine_); }

    std::unique_ptr<Watch> watch_temporary_folders() override {
        return watch_temp_folders_created(machine_);
    }

  private:
    CountingMachine machine_;
};

}  // namespace

std::unique_ptr<CommandMachine> make_command_machine() {
    return std::make_unique<Win32Machine>();
}

}  // namespace kelmor::testing
