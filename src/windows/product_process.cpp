#include "windows/product_process.hpp"

#include <string>

#include "windows/installation.hpp"
#include "windows/messages.hpp"
#include "windows/path_rules.hpp"

namespace kelmor::windows {

Result<bool> is_product_running(Machine& machine, Product product) {
    const std::optional<bool> running =
        machine.any_process_named(product_table(product).executable);
    if (!running) {
        return std::unexpected(Message(windows_messages::running_check_failed));
    }
    return *running;
}

Result<void> start_product(Machine& machine, Product product) {
    const std::optional<InstalledProduct> installation = find_installation(machine, product);
    if (!installation) {
        return std::unexpected(Message(windows_messages::not_installed));
    }
    if (!machine.start_detached(installation->exe, parent_folder(installation->exe),
                                launcher_product_variable, product_table(product).id)) {
        return std::unexpected(Message(windows_messages::start_failed));
    }
    return {};
}

}  // namespace kelmor::windows
