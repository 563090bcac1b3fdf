/*
 * Checks whether a product runs and starts an installed one, mapping each failure to one user
 * message. start_product looks the installation up afresh, so a product removed meanwhile is
 * reported as not installed. It then starts the executable from its own folder, with the launcher
 * variable set to the product id.
 */
#include "windows/product_process.hpp"

#include <string>

#include "machine/path_rules.hpp"
#include "windows/installation.hpp"
#include "windows/messages.hpp"

namespace kelmor::windows {

base::Result<bool> is_product_running(machine::Machine& machine, catalog::Product product) {
    const std::optional<bool> running =
        machine.any_process_named(catalog::product_table(product).executable);
    if (!running) {
        return std::unexpected(base::Message(windows::messages::RUNNING_CHECK_FAILED));
    }
    return *running;
}

base::Result<void> start_product(machine::Machine& machine, catalog::Product product) {
    const std::optional<InstalledProduct> installation = find_installation(machine, product);
    if (!installation) {
        return std::unexpected(base::Message(windows::messages::NOT_INSTALLED));
    }
    if (!machine.start_detached(installation->exe, machine::parent_folder(installation->exe),
                                LAUNCHER_PRODUCT_VARIABLE, catalog::product_table(product).id)) {
        return std::unexpected(base::Message(windows::messages::START_FAILED));
    }
    return {};
}

}  // namespace kelmor::windows
