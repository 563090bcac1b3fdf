#include "launcher/busy.hpp"
#include "launcher/commands.hpp"
#include "windows/product_process.hpp"

namespace kelmor {

asio::awaitable<Result<void>> start_command(Launcher& state, Product product) {
    auto busy = try_busy(state);
    if (!busy) {
        co_return std::unexpected(std::move(busy.error()));
    }
    Result<void> started = windows::start_product(state.machine, product);
    // The lock covers only the lookup and the process creation; the product runs on its own.
    busy->release();
    co_return started;
}

}  // namespace kelmor
