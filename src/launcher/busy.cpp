#include "launcher/busy.hpp"

#include "launcher/messages.hpp"

namespace kelmor {

Result<AsyncMutex::Guard> try_busy(Launcher& state) {
    auto guard = state.busy_lock.try_lock();
    if (!guard) {
        return std::unexpected(Message(launcher_messages::busy));
    }
    return std::move(*guard);
}

}  // namespace kelmor
