#pragma once
#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "launcher/state.hpp"

namespace kelmor::self_update {

// The body of `launcher_update` (a LauncherUpdateBody): the offered launcher version's text, or
// none when the launcher is up to date. Tries `busy_lock` first.
asio::awaitable<base::Result<std::optional<std::string>>> launcher_update_command(
    launcher::Launcher& state, framework::AppHandle& app, bool install);

}  // namespace kelmor::self_update
