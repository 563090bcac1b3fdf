#pragma once
#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "catalog/product.hpp"
#include "framework/app_handle.hpp"
#include "framework/runtime.hpp"
#include "launcher/records.hpp"
#include "launcher/state.hpp"

namespace kelmor::launcher {

// The bodies of four of the five commands, each run in its command task once its arguments were
// read. A failure is the German message the page shows. The long actions try `busy_lock` (try_busy)
// as their first step.

// Never fails: every answer is a LibraryState.
asio::awaitable<LibraryState> library_command(Launcher& state, bool refresh);

asio::awaitable<base::Result<void>> install_command(Launcher& state, framework::AppHandle& app,
                                                    catalog::Product product);
// `runtime` carries the uninstaller's job to the blocking pool.
asio::awaitable<base::Result<void>> uninstall_command(Launcher& state, framework::Runtime& runtime,
                                                      catalog::Product product);
asio::awaitable<base::Result<void>> start_command(Launcher& state, catalog::Product product);

}  // namespace kelmor::launcher
