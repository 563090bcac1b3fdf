// The stand-in product program, installer and uninstaller of both builds; what it is comes from the
// settings appended to its file (settings.hpp). What differs by system is in platform.hpp and
// registry_writer.hpp.
//
// Product: writes "started-<pid>.txt" into $KELMOR_STANDIN_REPORT_DIR, else into its own folder,
// with the lines product=<KELMOR_LAUNCHER_PRODUCT>, product_set=<0|1>, cwd=<working folder>,
// exe=<its path>, pid=<process id>, fds=<the descriptors it was started with, as 0,1,2; on Windows
// the standard streams it has>; then runs until it is terminated.
//
// Installer: honours "/currentuser" and "/allusers" (else its packed scope); writes the product
// program under the product's executable name and an uninstaller under its uninstaller name into
// the install folder and registers the product as the product's own installer does on Windows: in
// the registry there, in the stand-in registry tree on Linux. Installs per user below
// <root>/AppData/Local/Programs and per machine below <root>/Program Files, where <root> is
// $KELMOR_STANDIN_INSTALL_ROOT, else kelmor-products in the user's data folder; an update goes to
// the folder already registered.
//
// Uninstaller: removes the registry entries and the install folder, at once or, when packed so,
// after it has exited.
//
// Installer and uninstaller append one JSON line per run to the log file (packed, or
// $KELMOR_STANDIN_LOG): {"role", "product", "version", "args", "cwd", "fds"}.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "catalog/product.hpp"
#include "machine/path_rules.hpp"
#include "machine/registry.hpp"
#include "machine/registry_value.hpp"
#include "platform.hpp"
#include "registry_writer.hpp"
#include "settings.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = kelmor::standin::platform;
using kelmor::catalog::Product;
using kelmor::machine::Hive;
using kelmor::machine::RegistryView;
using kelmor::machine::utf8_from_path;
using kelmor::standin::Settings;

constexpr std::string_view UNINSTALL_ROOT =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// One run of the program: its arguments and the handles it was started with.
struct Run {
    std::vector<std::string> args;
    std::string descriptors;
};

std::string env_or(const char* name, std::string fallback) {
    const std::optional<std::string> value = platform::environment(name);
    return value && !value->empty() ? *value : fallback;
}

std::string display_name(Product product) {
    switch (product) {
        case Product::tavisk:
            return "Kelmor Tavisk";
        case Product::quib:
            return "KelmorQUIB";
        case Product::ossriventa:
            return "OssriVenta";
    }
    return {};
}

void log_run(const Settings& settings, const Run& run) {
    const std::string file = settings.log.empty() ? env_or("KELMOR_STANDIN_LOG", "") : settings.log;
    if (file.empty()) {
        return;
    }
    nlohmann::json entry = {{"role", settings.role},
                            {"product", settings.product},
                            {"version", settings.version},
                            {"args", run.args},
                            {"cwd", utf8_from_path(fs::current_path())},
                            {"fds", run.descriptors}};
    platform::append_line(kelmor::machine::path_from_utf8(file), entry.dump() + "\n");
}

void pause_for(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

[[noreturn]] void product_main(const std::string& descriptors) {
    const fs::path exe = platform::own_file();
    const std::optional<std::string> id = platform::environment("KELMOR_LAUNCHER_PRODUCT");
    const fs::path report_dir = kelmor::machine::path_from_utf8(
        env_or("KELMOR_STANDIN_REPORT_DIR", utf8_from_path(exe.parent_path())));
    const std::string name = "started-" + std::to_string(platform::process_id()) + ".txt";
    {
        std::ofstream report(report_dir / (name + ".part"), std::ios::binary);
        report << "product=" << id.value_or("") << "\n"
               << "product_set=" << (id ? 1 : 0) << "\n"
               << "cwd=" << utf8_from_path(fs::current_path()) << "\n"
               << "exe=" << utf8_from_path(exe) << "\n"
               << "pid=" << platform::process_id() << "\n"
               << "fds=" << descriptors << "\n";
    }
    std::error_code ignored;
    fs::rename(report_dir / (name + ".part"), report_dir / name, ignored);
    platform::wait_until_terminated();
}

struct Scope {
    Hive hive;
    RegistryView view;
};

Scope scope_of(const Settings& settings, bool per_machine) {
    if (!per_machine) {
        return {Hive::current_user, RegistryView::bits64};
    }
    return {Hive::local_machine, settings.view == 32 ? RegistryView::bits32 : RegistryView::bits64};
}

// The key that holds the product's folder: tavisk keeps it in "Software\<key>".
std::string folder_key(Product product) {
    const std::string key(kelmor::catalog::product_table(product).uninstall_key);
    return product == Product::tavisk ? "Software\\" + key : std::string(UNINSTALL_ROOT) + key;
}

std::optional<std::string> registered_folder(Product product, const Scope& scope) {
    const std::optional<kelmor::machine::RegistryKey> key =
        kelmor::machine::RegistryKey::open(scope.hive, folder_key(product), scope.view);
    if (!key) {
        return std::nullopt;
    }
    if (std::optional<kelmor::machine::RegistryValue> value = key->read("InstallLocation")) {
        if (std::optional<std::string> text = registry_value_text(*value)) {
            return std::string(kelmor::machine::trim_double_quotes(*text));
        }
    }
    return std::nullopt;
}

bool register_product(Product product, const Settings& settings, const Scope& scope,
                      const fs::path& folder) {
    using kelmor::standin::write_string;
    const kelmor::catalog::ProductRow& row = kelmor::catalog::product_table(product);
    const std::string uninstall = std::string(UNINSTALL_ROOT) + std::string(row.uninstall_key);
    const std::string uninstaller = utf8_from_path(folder / row.uninstaller);
    bool ok =
        write_string(scope.hive, uninstall, scope.view, "DisplayName", display_name(product)) &&
        write_string(scope.hive, uninstall, scope.view, "Publisher", "Kelmor") &&
        write_string(scope.hive, uninstall, scope.view, "UninstallString",
                     "\"" + uninstaller + "\"") &&
        write_string(scope.hive, folder_key(product), scope.view, "InstallLocation",
                     utf8_from_path(folder));
    // The version last: the entry counts as complete once it is there.
    return ok &&
           write_string(scope.hive, uninstall, scope.view, "DisplayVersion", settings.version);
}

int installer_main(Settings settings, const Run& run) {
    log_run(settings, run);
    pause_for(settings.delay_ms);
    if (settings.exit_code != 0) {
        return settings.exit_code;
    }
    const std::optional<Product> product = kelmor::catalog::product_from_id(settings.product);
    if (!product) {
        std::cerr << "kelmor-standin: unknown product " << settings.product << "\n";
        return 1;
    }
    bool per_machine = settings.per_machine;
    for (std::string_view arg : run.args) {
        per_machine = arg == "/allusers" ? true : arg == "/currentuser" ? false : per_machine;
    }
    const Scope scope = scope_of(settings, per_machine);
    fs::path folder = kelmor::machine::path_from_utf8(settings.install_dir);
    if (folder.empty()) {
        if (std::optional<std::string> registered = registered_folder(*product, scope)) {
            folder = kelmor::machine::path_from_utf8(*registered);
        } else {
            const std::optional<std::string> root =
                platform::environment("KELMOR_STANDIN_INSTALL_ROOT");
            folder = (root && !root->empty() ? kelmor::machine::path_from_utf8(*root)
                                             : platform::default_install_root()) /
                     (per_machine ? fs::path("Program Files")
                                  : fs::path("AppData") / "Local" / "Programs") /
                     display_name(*product);
        }
    }
    std::error_code error;
    fs::create_directories(folder, error);
    const kelmor::catalog::ProductRow& row = kelmor::catalog::product_table(*product);
    Settings uninstaller = settings;
    uninstaller.role = "uninstaller";
    uninstaller.per_machine = per_machine;
    const fs::path own = platform::own_file();
    if (!kelmor::standin::write_program_file(folder / row.executable, own, std::nullopt) ||
        !kelmor::standin::write_program_file(folder / row.uninstaller, own, uninstaller)) {
        std::cerr << "kelmor-standin: cannot write into " << folder << "\n";
        return 1;
    }
    if (settings.register_entries && !register_product(*product, settings, scope, folder)) {
        std::cerr << "kelmor-standin: cannot register " << settings.product << "\n";
        return 1;
    }
    return 0;
}

void remove_installation(Product product, const Settings& settings, const fs::path& folder) {
    const Scope scope = scope_of(settings, settings.per_machine);
    if (!settings.uninstall_leaves_key) {
        const std::string key(kelmor::catalog::product_table(product).uninstall_key);
        kelmor::standin::delete_key(scope.hive, std::string(UNINSTALL_ROOT) + key, scope.view);
        if (product == Product::tavisk) {
            kelmor::standin::delete_key(scope.hive, "Software\\" + key, scope.view);
        }
    }
    platform::remove_folder(folder);
}

int uninstaller_main(const Settings& settings, const Run& run) {
    const std::optional<Product> product = kelmor::catalog::product_from_id(settings.product);
    if (std::optional<fs::path> folder = platform::handed_off_folder(run.args)) {
        pause_for(settings.uninstall_late_ms);
        if (product) {
            remove_installation(*product, settings, *folder);
        }
        return 0;
    }
    log_run(settings, run);
    pause_for(settings.delay_ms);
    if (settings.uninstall_exit_code != 0) {
        return settings.uninstall_exit_code;
    }
    if (!product) {
        return 1;
    }
    const fs::path folder = platform::own_file().parent_path();
    if (settings.uninstall_late_ms > 0) {
        // Like uninstallers that hand their work to a copy of themselves and exit at once.
        return platform::hand_off(folder,
                                  [&] {
                                      pause_for(settings.uninstall_late_ms);
                                      remove_installation(*product, settings, folder);
                                  })
                   ? 0
                   : 1;
    }
    remove_installation(*product, settings, folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before this program opens anything of its own.
    const std::string descriptors = platform::inherited_handles();
    const std::optional<kelmor::standin::ProgramFile> program =
        kelmor::standin::read_program_file(platform::own_file());
    if (!program) {
        std::cerr << "kelmor-standin: cannot read its own file\n";
        return 1;
    }
    const Run run{platform::arguments(argc, argv), descriptors};
    if (program->settings.role == "installer") {
        return installer_main(program->settings, run);
    }
    if (program->settings.role == "uninstaller") {
        return uninstaller_main(program->settings, run);
    }
    product_main(descriptors);
}
