#pragma once
#include "base/result.hpp"
#include "launcher/state.hpp"

namespace kelmor {

// The first step of every long action: tries `busy_lock` once. Holding the guard keeps the lock
// until the guard goes; without it the action ends with the busy message and has no effect.
Result<AsyncMutex::Guard> try_busy(Launcher& state);

}  // namespace kelmor
