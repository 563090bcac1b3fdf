/*
 * Turns the running check into a Result: a failed check passes its own error through unchanged, a
 * running product gets the close-first message, and otherwise it succeeds.
 */
#include "launcher/running_check.hpp"

#include "launcher/messages.hpp"
#include "windows/product_process.hpp"

namespace kelmor::launcher {

base::Result<void> refuse_while_running(machine::Machine& machine, catalog::Product product) {
    const base::Result<bool> running = windows::is_product_running(machine, product);
    if (!running) {
        return std::unexpected(running.error());
    }
    if (*running) {
        return std::unexpected(base::Message(messages::CLOSE_PRODUCT_FIRST));
    }
    return {};
}

}  // namespace kelmor::launcher
