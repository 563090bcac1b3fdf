#include "self_update/launcher_update.hpp"

#include <optional>
#include <string>

#include "framework/updater/updater.hpp"
#include "launcher/busy.hpp"
#include "self_update/messages.hpp"

namespace kelmor::self_update {
using base::fail;

// Each failure of the self-updater becomes the message of the step it happened in; its own text is
// dropped. Locals go in reverse order: the update, the updater, then `busy_lock`, so the lock is
// free before the answer is sent.
asio::awaitable<base::Result<std::optional<std::string>>> launcher_update_command(
    launcher::Launcher& state, framework::AppHandle& app, bool install) {
    auto busy = launcher::try_busy(state);
    if (!busy) {
        co_return std::unexpected(std::move(busy.error()));
    }
    auto builder = framework::updater::updater_builder(app);
    if (!builder.header("Accept", "application/json")) {
        co_return fail(messages::INVALID_UPDATE_CONFIGURATION);
    }
    auto updater = builder.build();
    if (!updater) {
        co_return fail(messages::UPDATE_CONFIGURATION_NOT_LOADED);
    }
    auto update = co_await updater->check();
    if (!update) {
        co_return fail(messages::LAUNCHER_UPDATES_UNREACHABLE);
    }
    if (!*update) {
        co_return std::nullopt;
    }
    std::string version = (*update)->version();
    if (!install) {
        co_return version;
    }
    // On success the installer runs and this process has ended; only a failure comes back.
    auto installed = co_await (*update)->download_and_install(
        [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    if (!installed) {
        co_return fail(messages::SIGNED_UPDATE_NOT_INSTALLED);
    }
    co_return version;
}

}  // namespace kelmor::self_update
