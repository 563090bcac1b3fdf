/*
 * Tries busy_lock once without waiting, and turns a lock already held into the busy message.
 */
#include "launcher/busy.hpp"

#include "launcher/messages.hpp"

namespace kelmor::launcher {

base::Result<AsyncMutex::Guard> try_busy(Launcher& state) {
    auto guard = state.busy_lock.try_lock();
    if (!guard) {
        return std::unexpected(base::Message(messages::BUSY));
    }
    return std::move(*guard);
}

}  // namespace kelmor::launcher
