#pragma once
#include "base/result.hpp"
#include "launcher/state.hpp"

namespace kelmor::launcher {

// The first step of every long action: tries `busy_lock` once. Holding the guard keeps the lock
// until the guard goes; without it the action ends with the busy message and has no effect.
base::Result<AsyncMutex::Guard> try_busy(Launcher& state);

}  // namespace kelmor::launcher
