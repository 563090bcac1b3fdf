// The stand-in product program, installer and uninstaller of the Linux build; what it is comes
// from the settings appended to its file (settings.hpp).
//
// Product: writes "started-<pid>.txt" into $KELMOR_STANDIN_REPORT_DIR, else into its own folder,
// with the lines product=<KELMOR_LAUNCHER_PRODUCT>, product_set=<0|1>, cwd=<working folder>,
// exe=<its path>, pid=<process id>, fds=<the descriptors it was started with, as 0,1,2>; then runs
// until it is terminated.
//
// Installer: honours "/currentuser" and "/allusers" (else its packed scope); writes the product
// program under the product's executable name and an uninstaller under its uninstaller name into
// the install folder and registers the product in the stand-in registry as the product's own
// installer does on Windows. Installs per user below <root>/AppData/Local/Programs and per machine
// below <root>/Program Files, where <root> is $KELMOR_STANDIN_INSTALL_ROOT, else kelmor-products in
// the user's data directory; an update goes to the folder already registered.
//
// Uninstaller: removes the registry entries and the install folder, at once or, when packed so,
// after it has exited.
//
// Installer and uninstaller append one JSON line per run to the log file (packed, or
// $KELMOR_STANDIN_LOG): {"role", "product", "version", "args", "cwd", "fds"}.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "catalog/product.hpp"
#include "settings.hpp"
#include "windows/path_rules.hpp"
#include "windows/registry_tree.hpp"
#include "windows/registry_value.hpp"

namespace {

namespace fs = std::filesystem;
namespace tree = kelmor::windows::registry_tree;
using kelmor::catalog::Product;
using kelmor::standin::Settings;
using kelmor::windows::Hive;
using kelmor::windows::RegistryView;

constexpr std::string_view UNINSTALL_ROOT =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

fs::path own_file() {
    return fs::read_symlink("/proc/self/exe");
}

std::string env_or(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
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

// The open descriptors, in ascending order and separated by commas; "?" when they cannot be listed.
std::string open_descriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return "?";
    }
    std::vector<int> descriptors;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder)) {
            descriptors.push_back(std::atoi(entry->d_name));
        }
    }
    ::closedir(folder);
    std::sort(descriptors.begin(), descriptors.end());
    std::string text;
    for (int descriptor : descriptors) {
        text += (text.empty() ? "" : ",") + std::to_string(descriptor);
    }
    return text;
}

void log_run(const Settings& settings, std::span<char*> args, const std::string& descriptors) {
    const std::string file = settings.log.empty() ? env_or("KELMOR_STANDIN_LOG", "") : settings.log;
    if (file.empty()) {
        return;
    }
    nlohmann::json entry = {{"role", settings.role},
                            {"product", settings.product},
                            {"version", settings.version},
                            {"args", std::vector<std::string>(args.begin(), args.end())},
                            {"cwd", fs::current_path().string()},
                            {"fds", descriptors}};
    const std::string line = entry.dump() + "\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
}

void pause_for(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

int product_main(const std::string& descriptors) {
    const fs::path exe = own_file();
    const char* id = std::getenv("KELMOR_LAUNCHER_PRODUCT");
    const std::string report_dir = env_or("KELMOR_STANDIN_REPORT_DIR", exe.parent_path().string());
    const std::string name = "started-" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream report(fs::path(report_dir) / (name + ".part"));
        report << "product=" << (id != nullptr ? id : "") << "\n"
               << "product_set=" << (id != nullptr ? 1 : 0) << "\n"
               << "cwd=" << fs::current_path().string() << "\n"
               << "exe=" << exe.string() << "\n"
               << "pid=" << ::getpid() << "\n"
               << "fds=" << descriptors << "\n";
    }
    std::error_code ignored;
    fs::rename(fs::path(report_dir) / (name + ".part"), fs::path(report_dir) / name, ignored);
    for (;;) {
        ::pause();
    }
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
    const std::optional<fs::path> key = tree::find_key(scope.hive, folder_key(product), scope.view);
    if (!key) {
        return std::nullopt;
    }
    for (const tree::NamedValue& value : tree::list_values(*key)) {
        if (value.name == "InstallLocation") {
            if (std::optional<std::string> text = registry_value_text(value.value)) {
                return std::string(kelmor::windows::trim_double_quotes(*text));
            }
        }
    }
    return std::nullopt;
}

bool write_string(Hive hive, const std::string& key, RegistryView view, std::string_view name,
                  std::string_view text) {
    const std::optional<fs::path> folder = tree::create_key(hive, key, view);
    return folder && tree::write_value(*folder, name,
                                       {kelmor::windows::registry_type::SZ,
                                        kelmor::windows::registry_string_data(text)});
}

bool register_product(Product product, const Settings& settings, const Scope& scope,
                      const fs::path& folder) {
    const kelmor::catalog::ProductRow& row = kelmor::catalog::product_table(product);
    const std::string uninstall = std::string(UNINSTALL_ROOT) + std::string(row.uninstall_key);
    const std::string uninstaller = (folder / row.uninstaller).string();
    bool ok =
        write_string(scope.hive, uninstall, scope.view, "DisplayName", display_name(product)) &&
        write_string(scope.hive, uninstall, scope.view, "Publisher", "Kelmor") &&
        write_string(scope.hive, uninstall, scope.view, "UninstallString",
                     "\"" + uninstaller + "\"") &&
        write_string(scope.hive, folder_key(product), scope.view, "InstallLocation",
                     folder.string());
    // The version last: the entry counts as complete once it is there.
    return ok &&
           write_string(scope.hive, uninstall, scope.view, "DisplayVersion", settings.version);
}

int installer_main(Settings settings, std::span<char*> args, const std::string& descriptors) {
    log_run(settings, args, descriptors);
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
    for (std::string_view arg : args) {
        per_machine = arg == "/allusers" ? true : arg == "/currentuser" ? false : per_machine;
    }
    const Scope scope = scope_of(settings, per_machine);
    fs::path folder = settings.install_dir;
    if (folder.empty()) {
        if (std::optional<std::string> registered = registered_folder(*product, scope)) {
            folder = *registered;
        } else {
            const std::string data = env_or("XDG_DATA_HOME", env_or("HOME", "/") + "/.local/share");
            const fs::path root = env_or("KELMOR_STANDIN_INSTALL_ROOT", data + "/kelmor-products");
            folder =
                root /
                (per_machine ? fs::path("Program Files") : fs::path("AppData/Local/Programs")) /
                display_name(*product);
        }
    }
    std::error_code error;
    fs::create_directories(folder, error);
    const kelmor::catalog::ProductRow& row = kelmor::catalog::product_table(*product);
    Settings uninstaller = settings;
    uninstaller.role = "uninstaller";
    uninstaller.per_machine = per_machine;
    if (!kelmor::standin::write_program_file(folder / row.executable, own_file(), std::nullopt) ||
        !kelmor::standin::write_program_file(folder / row.uninstaller, own_file(), uninstaller)) {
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
        tree::delete_key(scope.hive, std::string(UNINSTALL_ROOT) + key, scope.view);
        if (product == Product::tavisk) {
            tree::delete_key(scope.hive, "Software\\" + key, scope.view);
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

int uninstaller_main(const Settings& settings, std::span<char*> args,
                     const std::string& descriptors) {
    log_run(settings, args, descriptors);
    pause_for(settings.delay_ms);
    if (settings.uninstall_exit_code != 0) {
        return settings.uninstall_exit_code;
    }
    const std::optional<Product> product = kelmor::catalog::product_from_id(settings.product);
    if (!product) {
        return 1;
    }
    const fs::path folder = own_file().parent_path();
    if (settings.uninstall_late_ms > 0) {
        // Like uninstallers that hand their work to a copy of themselves and exit at once.
        const pid_t worker = ::fork();
        if (worker != 0) {
            return worker > 0 ? 0 : 1;
        }
        ::setsid();
        pause_for(settings.uninstall_late_ms);
        remove_installation(*product, settings, folder);
        ::_exit(0);
    }
    remove_installation(*product, settings, folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before this program opens anything of its own.
    const std::string descriptors = open_descriptors();
    const std::optional<kelmor::standin::ProgramFile> program =
        kelmor::standin::read_program_file(own_file());
    if (!program) {
        std::cerr << "kelmor-standin: cannot read its own file\n";
        return 1;
    }
    const std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    if (program->settings.role == "installer") {
        return installer_main(program->settings, args, descriptors);
    }
    if (program->settings.role == "uninstaller") {
        return uninstaller_main(program->settings, args, descriptors);
    }
    return product_main(descriptors);
}
