// The stand-in programs of the Windows build under Wine: an installer packed by
// kelmor-standin-pack.exe registers the product where the launcher's own lookup reads it (hive and
// view by scope), the product program reports its start by the launcher, and the uninstaller
// removes entries and folder, at once or after it has exited.
// Asio (through machine/machine.hpp) needs Winsock 2 before windows.h brings in the old Winsock.
#include <winsock2.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../registry_writer.hpp"
#include "catalog/product.hpp"
#include "key_value_files.hpp"
#include "machine/file_system.hpp"
#include "machine/machine.hpp"
#include "machine/path_rules.hpp"
#include "machine/registry.hpp"
#include "windows/installation.hpp"
#include "windows/installer.hpp"
#include "windows/product_process.hpp"

namespace kelmor::windows {
namespace {

// The machine's registry, processes and path rules, beside the product integration.
using namespace kelmor::machine;

namespace fs = std::filesystem;
using catalog::Product;
using Report = kelmor::testing::StartReport;

constexpr std::string_view UNINSTALL_ROOT =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string uninstall_key(Product product) {
    return std::string(UNINSTALL_ROOT) + std::string(catalog::product_table(product).uninstall_key);
}

// Every key that a stand-in installer may write, in both hives and views.
void delete_product_keys() {
    for (Product product : catalog::ALL_PRODUCTS) {
        const std::string software =
            "Software\\" + std::string(catalog::product_table(product).uninstall_key);
        for (Hive hive : {Hive::current_user, Hive::local_machine}) {
            for (RegistryView view : {RegistryView::bits64, RegistryView::bits32}) {
                standin::delete_key(hive, uninstall_key(product), view);
                standin::delete_key(hive, software, view);
            }
        }
    }
}

void set_variable(const wchar_t* name, const fs::path& value) {
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// The variable's value; empty when it is not set.
fs::path variable(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), 32767));
    return value;
}

// The variables the test sets, restored afterwards.
constexpr const wchar_t* VARIABLES[] = {L"KELMOR_STANDIN_INSTALL_ROOT",
                                        L"KELMOR_STANDIN_REPORT_DIR", L"KELMOR_STANDIN_LOG", L"TMP",
                                        L"TEMP"};

// A fresh folder with the install root (a blank in its name), the reports of started products,
// the run log and the temporary folder of the stand-ins; no product keys before and after.
class StandinWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const wchar_t* name : VARIABLES) {
            saved_[name] = variable(name);
        }
        std::optional<fs::path> folder = create_temp_folder("kelmor-standin-");
        ASSERT_TRUE(folder);
        base_ = *folder;
        install_root_ = base_ / L"Install Root";
        reports_ = base_ / L"reports";
        fs::create_directories(reports_);
        fs::create_directories(base_ / L"tmp");
        set_variable(L"KELMOR_STANDIN_INSTALL_ROOT", install_root_);
        set_variable(L"KELMOR_STANDIN_REPORT_DIR", reports_);
        set_variable(L"KELMOR_STANDIN_LOG", base_ / L"runs.jsonl");
        // Where a handed-off uninstaller leaves its copy.
        set_variable(L"TMP", base_ / L"tmp");
        set_variable(L"TEMP", base_ / L"tmp");
        delete_product_keys();
    }

    void TearDown() override {
        for (const auto& [pid, report] : reports()) {
            if (HANDLE process =
                    OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 5000);
                CloseHandle(process);
            }
        }
        for (const auto& [name, value] : saved_) {
            set_variable(name.c_str(), value);
        }
        delete_product_keys();
        // A handed-off uninstaller may still be at work.
        for (int i = 0; i < 100; ++i) {
            std::error_code error;
            fs::remove_all(base_, error);
            if (!error) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Runs the program and waits for its end: its exit code.
    static std::optional<std::uint32_t> run(const fs::path& program,
                                            const std::vector<std::string>& arguments = {}) {
        return system_machine().run_process(program, arguments);
    }

    // Writes an installer of the product in version 1.2.3 with kelmor-standin-pack.exe.
    fs::path pack(Product product, std::vector<std::string> options) {
        const fs::path out = base_ / L"setup.exe";
        options.insert(options.end(), {"--product", std::string(catalog::product_table(product).id),
                                       "--version", "1.2.3", "-o", utf8_from_path(out)});
        EXPECT_EQ(run(KELMOR_STANDIN_PACK, options), 0u);
        return out;
    }

    std::map<std::uint64_t, Report> reports() const {
        return kelmor::testing::read_start_reports(reports_);
    }
    std::map<std::uint64_t, Report> wait_for_reports(std::size_t count) const {
        return kelmor::testing::wait_for_start_reports(reports_, count);
    }

    // The installer and uninstaller runs so far, one JSON object each.
    std::vector<nlohmann::json> runs() const {
        std::vector<nlohmann::json> found;
        std::ifstream in(base_ / L"runs.jsonl");
        for (std::string line; std::getline(in, line);) {
            found.push_back(nlohmann::json::parse(line));
        }
        return found;
    }

    std::map<std::wstring, fs::path> saved_;
    fs::path base_;
    fs::path install_root_;
    fs::path reports_;
};

bool key_exists(Hive hive, const std::string& key, RegistryView view) {
    return RegistryKey::open(hive, key, view).has_value();
}

// The canonical path of a plain file, in the form of the launcher's lookup; empty when none.
fs::path lookup_form(const fs::path& file) {
    return canonical_plain_file(file).value_or(fs::path());
}

RegistryView other_view(RegistryView view) {
    return view == RegistryView::bits64 ? RegistryView::bits32 : RegistryView::bits64;
}

struct ScopeCase {
    const char* name;
    Product product;
    std::vector<std::string> pack_options;    // beyond product, version and output
    std::vector<std::string> installer_args;  // of the installer's run
    Hive hive;                                // where the entries must be
    RegistryView view;
    const wchar_t* folder;  // the install folder below the install root
    bool launcher_finds;    // whether find_installation looks there
};

const ScopeCase SCOPE_CASES[] = {
    {"quib_per_user",
     Product::quib,
     {},
     {},
     Hive::current_user,
     RegistryView::bits64,
     L"AppData\\Local\\Programs\\KelmorQUIB",
     true},
    {"ossriventa_per_user_by_switch",
     Product::ossriventa,
     {"--per-machine"},
     {"/currentuser"},
     Hive::current_user,
     RegistryView::bits64,
     L"AppData\\Local\\Programs\\OssriVenta",
     true},
    {"tavisk_per_user",
     Product::tavisk,
     {},
     {"/S", "/currentuser"},
     Hive::current_user,
     RegistryView::bits64,
     L"AppData\\Local\\Programs\\Kelmor Tavisk",
     true},
    {"tavisk_per_machine_64",
     Product::tavisk,
     {"--per-machine"},
     {},
     Hive::local_machine,
     RegistryView::bits64,
     L"Program Files\\Kelmor Tavisk",
     true},
    {"tavisk_per_machine_32",
     Product::tavisk,
     {"--per-machine", "--view", "32"},
     {},
     Hive::local_machine,
     RegistryView::bits32,
     L"Program Files\\Kelmor Tavisk",
     true},
    {"tavisk_all_users_by_switch",
     Product::tavisk,
     {},
     {"/S", "/allusers"},
     Hive::local_machine,
     RegistryView::bits64,
     L"Program Files\\Kelmor Tavisk",
     true},
    {"quib_per_machine",
     Product::quib,
     {"--per-machine"},
     {},
     Hive::local_machine,
     RegistryView::bits64,
     L"Program Files\\KelmorQUIB",
     false},
};

TEST_F(StandinWin32, InstallsWhereTheLauncherLooksStartsAndUninstalls) {
    for (const ScopeCase& scope : SCOPE_CASES) {
        SCOPED_TRACE(scope.name);
        delete_product_keys();
        fs::remove(base_ / L"runs.jsonl");
        Machine& machine = system_machine();
        const catalog::ProductRow& row = catalog::product_table(scope.product);
        const bool all_users = scope.hive == Hive::local_machine;

        const fs::path setup = pack(scope.product, scope.pack_options);
        ASSERT_EQ(run(setup, scope.installer_args), 0u);
        const std::optional<InstalledProduct> found =
            find_in_registry(machine, scope.product, scope.hive, all_users);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->version.to_string(), "1.2.3");
        EXPECT_EQ(found->all_users, all_users);
        const fs::path folder = install_root_ / scope.folder;
        EXPECT_EQ(found->exe, lookup_form(join_path(folder, row.executable)));
        EXPECT_EQ(found->uninstaller, lookup_form(join_path(folder, row.uninstaller)));
        EXPECT_TRUE(key_exists(scope.hive, uninstall_key(scope.product), scope.view));
        if (all_users) {
            // HKCU's software keys are one in both views; HKLM's are not.
            EXPECT_FALSE(
                key_exists(scope.hive, uninstall_key(scope.product), other_view(scope.view)));
        }
        EXPECT_EQ(find_installation(machine, scope.product).has_value(), scope.launcher_finds);

        if (!scope.launcher_finds) {
            // The launcher neither starts nor uninstalls what it does not find.
            continue;
        }
        // The product as the launcher starts it, seen by the running check.
        ASSERT_TRUE(start_product(machine, scope.product)) << "start";
        const std::map<std::uint64_t, Report> started = wait_for_reports(1);
        ASSERT_EQ(started.size(), 1u);
        const auto& [pid, report] = *started.begin();
        EXPECT_EQ(report.at("product"), row.id);
        EXPECT_EQ(report.at("product_set"), "1");
        EXPECT_EQ(lookup_form(join_path(path_from_utf8(report.at("cwd")), row.executable)),
                  found->exe)
            << report.at("cwd");
        EXPECT_EQ(lookup_form(path_from_utf8(report.at("exe"))), found->exe) << report.at("exe");
        EXPECT_TRUE(report.contains("fds"));
        const base::Result<bool> running = is_product_running(machine, scope.product);
        EXPECT_TRUE(running && *running);
        if (HANDLE process =
                OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
        fs::remove_all(reports_);
        fs::create_directories(reports_);

        ASSERT_TRUE(uninstall_task(machine, {*found, scope.product})) << "uninstall";
        EXPECT_FALSE(find_in_registry(machine, scope.product, scope.hive, all_users));
        for (RegistryView view : {RegistryView::bits64, RegistryView::bits32}) {
            EXPECT_FALSE(key_exists(scope.hive, uninstall_key(scope.product), view));
            EXPECT_FALSE(
                key_exists(scope.hive, "Software\\" + std::string(row.uninstall_key), view));
        }
        EXPECT_FALSE(fs::exists(folder));

        const std::vector<nlohmann::json> logged = runs();
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[0]["role"], "installer");
        EXPECT_EQ(logged[0]["args"], nlohmann::json(scope.installer_args));
        EXPECT_EQ(logged[1]["role"], "uninstaller");
        EXPECT_EQ(logged[1]["args"], nlohmann::json(uninstaller_arguments(scope.product, *found)));
        for (const nlohmann::json& run : logged) {
            EXPECT_EQ(run["product"], row.id);
            EXPECT_EQ(run["version"], "1.2.3");
        }
    }
}

// An update without an install folder goes to the registered one.
TEST_F(StandinWin32, UpdateGoesToTheRegisteredFolder) {
    Machine& machine = system_machine();
    const fs::path custom = base_ / L"Elsewhere\\OssriVenta";
    ASSERT_EQ(run(pack(Product::ossriventa, {"--install-dir", utf8_from_path(custom)})), 0u);
    ASSERT_EQ(run(pack(Product::ossriventa, {})), 0u);
    const std::optional<InstalledProduct> found = find_installation(machine, Product::ossriventa);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, lookup_form(join_path(custom, "ossriventa.exe")));
    EXPECT_FALSE(fs::exists(install_root_));
}

// An uninstaller packed to finish late exits at once and removes everything afterwards.
TEST_F(StandinWin32, LateUninstallerRemovesAfterItHasExited) {
    Machine& machine = system_machine();
    ASSERT_EQ(run(pack(Product::quib, {"--uninstall-late-ms", "1000"}), {"/currentuser"}), 0u);
    const std::optional<InstalledProduct> found = find_installation(machine, Product::quib);
    ASSERT_TRUE(found);
    ASSERT_TRUE(uninstall_task(machine, {*found, Product::quib}));
    EXPECT_TRUE(find_installation(machine, Product::quib)) << "removed before the exit";
    for (int i = 0; i < 200 && fs::exists(parent_folder(found->exe)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(find_installation(machine, Product::quib));
    EXPECT_FALSE(
        key_exists(Hive::current_user, uninstall_key(Product::quib), RegistryView::bits64));
    EXPECT_FALSE(fs::exists(parent_folder(found->exe)));
}

}  // namespace
}  // namespace kelmor::windows
