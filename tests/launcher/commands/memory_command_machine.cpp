// The command tests' machine in memory (MemoryMachine). The packages are the same stand-in
// installers that the stand-in machine runs; here their packed settings are read and carried out on
// the memory registry instead: the installer writes the product's registry entries and files and
// leaves an uninstaller, which removes them again, at once or later by the machine's clock.
#include <mutex>
#include <thread>

#include "command_fixture.hpp"
#include "machine/path_rules.hpp"
#include "memory_machine.hpp"
#include "settings.hpp"
#include "windows/product_process.hpp"

namespace kelmor::testing {
namespace {

namespace fs = std::filesystem;
using machine::Hive;
using machine::RegistryView;

// The registry path that holds each product's uninstall entry; uninstall_key appends the product's
// own key name to it.
constexpr std::string_view UNINSTALL_ROOT =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Where an installation's registry entries go; scope_of derives it from the installer's settings.
struct Scope {
    Hive hive;
    RegistryView view;
};

Scope scope_of(const standin::Settings& settings) {
    if (!settings.per_machine) {
        return {Hive::current_user, RegistryView::bits64};
    }
    return {Hive::local_machine, settings.view == 32 ? RegistryView::bits32 : RegistryView::bits64};
}

std::string uninstall_key(catalog::Product product) {
    return std::string(UNINSTALL_ROOT) + std::string(catalog::product_table(product).uninstall_key);
}

// The key that holds the product's folder: tavisk keeps it in "Software\<key>".
std::string folder_key(catalog::Product product) {
    // For every product but tavisk, InstallLocation sits in the uninstall entry itself, so both
    // helpers name the same key.
    return product == catalog::Product::tavisk
               ? "Software\\" + std::string(catalog::product_table(product).uninstall_key)
               : uninstall_key(product);
}

class MemoryCommandMachine final : public CommandMachine {
  public:
    MemoryCommandMachine() {
        fs::create_directories(temp_);
        machine_.set_fallback_program(
            [this](const fs::path& program) -> std::optional<MemoryMachine::Program> {
                const std::optional<standin::ProgramFile> file =
                    standin::read_program_file(program);
                if (!file || file->settings.role != "installer") {
                    return std::nullopt;
                }
                // Settings are captured by copy, so the callback does not depend on the read file
                // once this lambda returns. Runs started through the machine are logged, unlike
                // install's.
                return [this, settings = file->settings](std::span<const std::string> args) {
                    return run_installer(settings, args, true);
                };
            });
    }

    machine::Machine& machine() override { return machine_; }

    // Packs an installer file, reads its settings back and deletes the file, then runs them
    // directly with no arguments and logged=false. The earlier installation therefore never
    // appears in runs(); only the uninstaller it leaves will. An unreadable pack or a non-zero
    // exit throws.
    void install(catalog::Product product, const std::string& version,
                 const std::vector<std::string>& pack_options) override {
        const fs::path installer = dir_.path() / "earlier-setup.exe";
        pack_installer(installer, product, version, pack_options);
        const std::optional<standin::ProgramFile> file = standin::read_program_file(installer);
        fs::remove(installer);
        if (!file || run_installer(file->settings, {}, false) != 0) {
            throw std::runtime_error("the earlier installation failed");
        }
    }

    // Returns a copy taken under the lock, because log_run may append from the machine's program
    // callbacks.
    std::vector<nlohmann::json> runs() const override {
        std::lock_guard lock(mutex_);
        return runs_;
    }

    std::vector<fs::path> download_folders() const override { return download_folders_in(temp_); }

    // Adds only a process under the product's executable name. No file or registry entry is made,
    // so a product can look as if it is running while it is not installed.
    void run_product_process(catalog::Product product) override {
        machine_.add_process(std::string(catalog::product_table(product).executable));
    }

    std::vector<std::map<std::string, std::string>> started_products() const override {
        std::vector<std::map<std::string, std::string>> started;
        for (const MemoryMachine::Started& start : machine_.started()) {
            const bool named = start.variable == windows::LAUNCHER_PRODUCT_VARIABLE;
            started.push_back({{"product", named ? start.value : ""},
                               {"product_set", named ? "1" : "0"},
                               {"cwd", start.working_folder.string()},
                               {"exe", start.program.string()}});
        }
        return started;
    }

    std::unique_ptr<Watch> watch_registry() override { return watch_keys_opened(machine_); }

    std::unique_ptr<Watch> watch_temporary_folders() override {
        return watch_temp_folders_created(machine_);
    }

  private:
    // cwd is the test process's current directory, not the working folder of any program start.
    void log_run(const standin::Settings& settings, std::span<const std::string> args) {
        std::lock_guard lock(mutex_);
        runs_.push_back({{"role", settings.role},
                         {"product", settings.product},
                         {"version", settings.version},
                         {"args", std::vector<std::string>(args.begin(), args.end())},
                         {"cwd", fs::current_path().string()}});
    }

    // The folder an update goes to: the one registered in the scope.
    std::optional<fs::path> registered_folder(catalog::Product product, const Scope& scope) {
        // A missing key, a missing InstallLocation value or a value with no text each give
        // nullopt. Surrounding double quotes are trimmed from the text that is found.
        const std::unique_ptr<machine::OpenKey> key =
            machine_.open_key(scope.hive, folder_key(product), scope.view);
        const std::optional<machine::RegistryValue> value =
            key ? key->read("InstallLocation") : std::nullopt;
        const std::optional<std::string> text =
            value ? machine::registry_value_text(*value) : std::nullopt;
        if (!text) {
            return std::nullopt;
        }
        return fs::path(std::string(machine::trim_double_quotes(*text)));
    }

    // settings is taken by value because the switches below change per_machine for this run only.
    // The order of steps matters: log, sleep delay_ms, then return a non-zero exit_code before
    // anything is written. An unknown product id returns 1.
    std::uint32_t run_installer(standin::Settings settings, std::span<const std::string> args,
                                bool logged) {
        if (logged) {
            log_run(settings, args);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.delay_ms));
        if (settings.exit_code != 0) {
            return static_cast<std::uint32_t>(settings.exit_code);
        }
        const std::optional<catalog::Product> product = catalog::product_from_id(settings.product);
        if (!product) {
            return 1;
        }
        // The last scope switch wins: args {"/allusers", "/currentuser"} end per-user. Any other
        // argument leaves the scope as it was.
        for (const std::string& arg : args) {
            settings.per_machine = arg == "/allusers"      ? true
                                   : arg == "/currentuser" ? false
                                                           : settings.per_machine;
        }
        const Scope scope = scope_of(settings);
        // The folder comes from install_dir if it is set. Otherwise it is the folder already
        // registered in this scope, so an update lands where the earlier install did. Failing
        // both, it is dir_/programs/"Program Files" or "AppData"/<product id>, according to the
        // scope.
        fs::path folder = settings.install_dir;
        if (folder.empty()) {
            folder = registered_folder(*product, scope)
                         .value_or(dir_.path() / "programs" /
                                   (settings.per_machine ? "Program Files" : "AppData") /
                                   std::string(catalog::product_table(*product).id));
        }
        const catalog::ProductRow& row = catalog::product_table(*product);
        // The uninstaller becomes a program at its file path. Its callback holds its own copy of
        // the settings, with role "uninstaller", and of the folder, so it still works after this
        // call returns.
        machine_.add_file(folder / row.executable);
        machine_.add_file(folder / row.uninstaller);
        standin::Settings uninstaller = settings;
        uninstaller.role = "uninstaller";
        machine_.set_program(folder / row.uninstaller,
                             [this, uninstaller, folder](std::span<const std::string> args) {
                                 return run_uninstaller(uninstaller, folder, args);
                             });
        // Entries are written only with register_entries; without it, the files and the
        // uninstaller program exist but no registry entry does. UninstallString is quoted,
        // matching the quote trimming on reading.
        if (settings.register_entries) {
            const std::string key = uninstall_key(*product);
            machine_.set_string(scope.hive, key, scope.view, "UninstallString",
                                "\"" + (folder / row.uninstaller).string() + "\"");
            machine_.set_string(scope.hive, folder_key(*product), scope.view, "InstallLocation",
                                folder.string());
            // The version last: the entry counts as complete once it is there.
            machine_.set_string(scope.hive, key, scope.view, "DisplayVersion", settings.version);
        }
        return 0;
    }

    // Always logged, because only the launcher runs uninstallers. A non-zero uninstall_exit_code
    // returns before anything is removed.
    std::uint32_t run_uninstaller(const standin::Settings& settings, const fs::path& folder,
                                  std::span<const std::string> args) {
        log_run(settings, args);
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.delay_ms));
        if (settings.uninstall_exit_code != 0) {
            return static_cast<std::uint32_t>(settings.uninstall_exit_code);
        }
        // Dereferenced without a check: these settings come from an installer run that already
        // returned 1 for an unknown product id.
        const catalog::Product product = *catalog::product_from_id(settings.product);
        // Captures copies because it may run after this call has returned. With
        // uninstall_leaves_key, both registry keys stay while the files and the uninstaller
        // program go.
        auto remove = [this, settings, folder, product] {
            const Scope scope = scope_of(settings);
            if (!settings.uninstall_leaves_key) {
                machine_.delete_key(scope.hive, uninstall_key(product), scope.view);
                machine_.delete_key(scope.hive, folder_key(product), scope.view);
            }
            machine_.remove_files(folder);
            machine_.remove_program(folder / catalog::product_table(product).uninstaller);
        };
        // Schedules the removal by the machine's clock and returns 0 at once. For example, with
        // 1200 the entries still exist until the clock passes now() plus 1200 ms.
        if (settings.uninstall_late_ms > 0) {
            // Like uninstallers that hand their work to a copy of themselves and exit at once.
            machine_.at(machine_.now() + std::chrono::milliseconds(settings.uninstall_late_ms),
                        remove);
        } else {
            remove();
        }
        return 0;
    }

    // The declaration order is needed: temp_ is built from dir_, and machine_ from temp_.
    // Reordering these members would read members that are not yet built.
    TempDir dir_;
    fs::path temp_ = dir_.path() / "tmp";
    MemoryMachine machine_{temp_};
    // mutable so the const runs() can lock it.
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> runs_;
};

}  // namespace

// The machine that the command tests linked with this file get.
std::unique_ptr<CommandMachine> make_command_machine() {
    return std::make_unique<MemoryCommandMachine>();
}

}  // namespace kelmor::testing
