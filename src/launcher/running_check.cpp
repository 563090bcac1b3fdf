#include "launcher/running_check.hpp"

#include "launcher/messages.hpp"
#include "windows/product_process.hpp"

namespace kelmor {

Result<void> refuse_while_running(windows::Machine& machine, Product product) {
    const Result<bool> running = windows::is_product_running(machine, product);
    if (!running) {
        return std::unexpected(running.error());
    }
    if (*running) {
        return std::unexpected(Message(launcher_messages::close_product_first));
    }
    return {};
}

}  // namespace kelmor
