#include "launcher/busy.hpp"
#include "launcher/commands.hpp"
#include "windows/product_process.hpp"

namespace kelmor::launcher {

asio::awaitable<base::Result<void>> start_command(Launcher& state, catalog::Product product) {
    auto busy = try_busy(state);
    if (!busy) {
        co_return std::unexpected(std::move(busy.error()));
    }
    base::Result<void> started = windows::start_product(state.machine, product);
    // The lock covers only the lookup and the process creation; the product runs on its own.
    busy->release();
    co_return started;
}

}  // namespace kelmor::launcher
