#pragma once

#include "framework/app_handle.hpp"
#include "framework/command.hpp"

namespace kelmor::launcher {

struct Launcher;

// The command handler: takes a call of one of the five commands (exact, case-sensitive names),
// moves it into a detached task on the runtime's worker pool and returns true; any other name is
// left untouched and gives false, as is `launcher_update` while `state` has no body registered for
// it. Never waits and never answers itself. `state` and `app` must
// outlive every task.
bool dispatch_command(framework::CommandCall& call, Launcher& state, framework::AppHandle& app);

}  // namespace kelmor::launcher
