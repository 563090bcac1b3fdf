#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "catalog/product.hpp"
#include "machine/machine.hpp"
#include "windows/installation.hpp"

// Runs of the products' own installers and uninstallers on a machine. Every function here blocks
// until the child process ends, without a time limit; the commands run them on the blocking worker
// pool.
namespace kelmor::windows {

// Runs the program with the arguments and waits for it: success on exit code 0, else one message.
base::Result<void> run_and_wait(machine::Machine& machine, const std::filesystem::path& program,
                                std::span<const std::string> arguments);

// The installer's switches: "/S", "/currentuser" or "/allusers", "--updated" for an update of
// tavisk; none for a first installation and for the other products.
std::vector<std::string> installer_arguments(catalog::Product product,
                                             const std::optional<InstalledProduct>& previous);

// The uninstaller's switches: "/S", "/currentuser" or "/allusers", "--updated" for tavisk; "/S"
// alone for the other products.
std::vector<std::string> uninstaller_arguments(catalog::Product product,
                                               const InstalledProduct& installation);

// Runs the installer with its switches; after a silent update of tavisk, also confirms that its
// executable still lies where it was.
base::Result<void> run_installer(machine::Machine& machine, catalog::Product product,
                                 const std::filesystem::path& installer,
                                 std::optional<InstalledProduct> previous);

// The install command's job: the downloaded installer, the installation found just before the run
// and the product.
struct InstallTask {
    std::filesystem::path installer;
    std::optional<InstalledProduct> previous;
    catalog::Product product;
};

// The uninstall command's job: the installation to remove and its product.
struct UninstallTask {
    InstalledProduct installation;
    catalog::Product product;
};

base::Result<void> install_task(machine::Machine& machine, InstallTask task);
base::Result<void> uninstall_task(machine::Machine& machine, UninstallTask task);

}  // namespace kelmor::windows
