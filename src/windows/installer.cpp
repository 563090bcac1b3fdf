/*
 * Runs a product's installer or uninstaller on the machine and turns the outcome into a result
 * that carries one user message. install_task and uninstall_task unpack a task. install_task goes
 * through run_installer, and uninstall_task goes straight to run_and_wait. Silent switches are
 * chosen only for a tavisk update and for uninstalls, and the scope comes from the existing
 * installation's hive. After a tavisk update, run_installer looks the product up again, so the
 * registry must already show the update when the installer exits.
 */
#include "windows/installer.hpp"

#include <utility>

#include "machine/path_rules.hpp"
#include "windows/messages.hpp"

namespace kelmor::windows {
namespace {

// The hive of the existing installation picks the scope. For example, one found under
// HKEY_LOCAL_MACHINE gives {"/S", "/allusers", "--updated"}.
std::vector<std::string> silent_tavisk_switches(bool all_users) {
    return {"/S", all_users ? "/allusers" : "/currentuser", "--updated"};
}

}  // namespace

base::Result<void> run_and_wait(machine::Machine& machine, const std::filesystem::path& program,
                                std::span<const std::string> arguments) {
    // No exit code means the program could not be started or waited for, which gets its own
    // message apart from a nonzero exit.
    const std::optional<std::uint32_t> exit_code = machine.run_process(program, arguments);
    if (!exit_code) {
        return std::unexpected(base::Message(windows::messages::INSTALLER_NOT_OPENED));
    }
    if (*exit_code != 0) {
        return std::unexpected(base::Message(windows::messages::INSTALLER_FAILED));
    }
    return {};
}

std::vector<std::string> installer_arguments(catalog::Product product,
                                             const std::optional<InstalledProduct>& previous) {
    if (product == catalog::Product::tavisk && previous) {
        return silent_tavisk_switches(previous->all_users);
    }
    return {};
}

std::vector<std::string> uninstaller_arguments(catalog::Product product,
                                               const InstalledProduct& installation) {
    if (product == catalog::Product::tavisk) {
        return silent_tavisk_switches(installation.all_users);
    }
    return {"/S"};
}

base::Result<void> run_installer(machine::Machine& machine, catalog::Product product,
                                 const std::filesystem::path& installer,
                                 std::optional<InstalledProduct> previous) {
    const std::vector<std::string> arguments = installer_arguments(product, previous);
    if (base::Result<void> run = run_and_wait(machine, installer, arguments); !run) {
        return run;
    }
    // Only a tavisk update needs the location check; a first installation or any other product
    // ends here.
    if (product != catalog::Product::tavisk || !previous) {
        return {};
    }
    // A silent update must leave tavisk where it was; the hive it is found in may change.
    const std::optional<InstalledProduct> updated =
        find_installation(machine, catalog::Product::tavisk);
    // A product missing after the run fails as well; paths go through
    // machine::same_installation_path rather than ==.
    if (!updated || !machine::same_installation_path(updated->exe, previous->exe)) {
        return std::unexpected(base::Message(windows::messages::TAVISK_FOLDER_NOT_CONFIRMED));
    }
    return {};
}

base::Result<void> install_task(machine::Machine& machine, InstallTask task) {
    // The task is taken by value, so its previous installation can be moved on.
    return run_installer(machine, task.product, task.installer, std::move(task.previous));
}

base::Result<void> uninstall_task(machine::Machine& machine, UninstallTask task) {
    return run_and_wait(machine, task.installation.uninstaller,
                        uninstaller_arguments(task.product, task.installation));
}

}  // namespace kelmor::windows
