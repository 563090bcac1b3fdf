// Stand-in until the self-update's body lands; it keeps the busy discipline of a long action.
#include "launcher/busy.hpp"
#include "launcher/commands.hpp"
#include "launcher/messages.hpp"

namespace kelmor {

asio::awaitable<Result<std::optional<std::string>>> launcher_update_command(Launcher& state,
                                                                            framework::AppHandle&,
                                                                            bool) {
    auto busy = try_busy(state);
    if (!busy)
        co_return std::unexpected(std::move(busy.error()));
    co_return std::unexpected(Message(launcher_messages::not_available));
}

}  // namespace kelmor
