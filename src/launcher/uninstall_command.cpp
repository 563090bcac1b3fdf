#include <optional>
#include <utility>

#include "framework/app_handle.hpp"
#include "framework/runtime.hpp"
#include "launcher/blocking_job.hpp"
#include "launcher/busy.hpp"
#include "launcher/commands.hpp"
#include "launcher/messages.hpp"
#include "launcher/running_check.hpp"
#include "windows/installation.hpp"
#include "windows/installer.hpp"
#include "windows/messages.hpp"

namespace kelmor::launcher {
namespace {

// Uninstallers may return while Windows still lists the product; waits until the lookup finds it
// no more. The pauses are the machine's timer waits, so the task holds no thread meanwhile.
asio::awaitable<base::Result<void>> wait_until_unregistered(Launcher& state,
                                                            catalog::Product product) {
    for (int check = 0; check < state.uninstall_wait.checks; ++check) {
        if (!windows::find_installation(state.machine, product)) {
            co_return base::Result<void>{};
        }
        co_await state.machine.sleep_for(state.uninstall_wait.interval);
    }
    co_return std::unexpected(base::Message(messages::UNINSTALL_STILL_REGISTERED));
}

}  // namespace

asio::awaitable<base::Result<void>> uninstall_command(Launcher& state, framework::Runtime& runtime,
                                                      catalog::Product product) {
    auto busy = try_busy(state);
    if (!busy) {
        co_return std::unexpected(std::move(busy.error()));
    }
    // The lookup comes first: a product that is not installed is reported so even while a process
    // of its name runs.
    std::optional<windows::InstalledProduct> installation =
        windows::find_installation(state.machine, product);
    if (!installation) {
        co_return std::unexpected(base::Message(windows::messages::NOT_INSTALLED));
    }
    if (auto idle = refuse_while_running(state.machine, product); !idle) {
        co_return idle;
    }

    auto job = [&machine = state.machine,
                task = windows::UninstallTask{std::move(*installation), product}]() mutable {
        return windows::uninstall_task(machine, std::move(task));
    };
    const std::optional<base::Result<void>> uninstalled =
        co_await join_blocking_job(runtime.blocking(), std::move(job));
    if (!uninstalled) {
        co_return std::unexpected(base::Message(messages::UNINSTALL_NOT_COMPLETED));
    }
    if (!*uninstalled) {
        co_return *uninstalled;
    }
    co_return co_await wait_until_unregistered(state, product);
}

}  // namespace kelmor::launcher
