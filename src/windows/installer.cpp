#include "windows/installer.hpp"

#include <utility>

#include "windows/messages.hpp"
#include "windows/path_rules.hpp"

namespace kelmor::windows {
namespace {

std::vector<std::string> silent_tavisk_switches(bool all_users) {
    return {"/S", all_users ? "/allusers" : "/currentuser", "--updated"};
}

}  // namespace

Result<void> run_and_wait(Machine& machine, const std::filesystem::path& program,
                          std::span<const std::string> arguments) {
    const std::optional<std::uint32_t> exit_code = machine.run_process(program, arguments);
    if (!exit_code) {
        return std::unexpected(Message(windows_messages::installer_not_opened));
    }
    if (*exit_code != 0) {
        return std::unexpected(Message(windows_messages::installer_failed));
    }
    return {};
}

std::vector<std::string> installer_arguments(Product product,
                                             const std::optional<InstalledProduct>& previous) {
    if (product == Product::tavisk && previous) {
        return silent_tavisk_switches(previous->all_users);
    }
    return {};
}

std::vector<std::string> uninstaller_arguments(Product product,
                                               const InstalledProduct& installation) {
    if (product == Product::tavisk) {
        return silent_tavisk_switches(installation.all_users);
    }
    return {"/S"};
}

Result<void> run_installer(Machine& machine, Product product,
                           const std::filesystem::path& installer,
                           std::optional<InstalledProduct> previous) {
    const std::vector<std::string> arguments = installer_arguments(product, previous);
    if (Result<void> run = run_and_wait(machine, installer, arguments); !run) {
        return run;
    }
    if (product != Product::tavisk || !previous) {
        return {};
    }
    // A silent update must leave tavisk where it was; the hive it is found in may change.
    const std::optional<InstalledProduct> updated = find_installation(machine, Product::tavisk);
    if (!updated || !same_installation_path(updated->exe, previous->exe)) {
        return std::unexpected(Message(windows_messages::tavisk_folder_not_confirmed));
    }
    return {};
}

Result<void> install_task(Machine& machine, InstallTask task) {
    return run_installer(machine, task.product, task.installer, std::move(task.previous));
}

Result<void> uninstall_task(Machine& machine, UninstallTask task) {
    return run_and_wait(machine, task.installation.uninstaller,
                        uninstaller_arguments(task.product, task.installation));
}

}  // namespace kelmor::windows
