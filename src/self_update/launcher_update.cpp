#include "self_update/launcher_update.hpp"

#include <optional>
#include <string>

#include "framework/updater/updater.hpp"
#include "launcher/busy.hpp"
#include "self_update/messages.hpp"

namespace kelmor {
namespace {

std::unexpected<Message> fail(std::string_view message) {
    return std::unexpected(Message(message));
}

}  // namespace

// Each failure of the self-updater becomes the message of the step it happened in; its own text is
// dropped. Locals go in reverse order: the update, the updater, then `busy_lock`, so the lock is
// free before the answer is sent.
asio::awaitable<Result<std::optional<std::string>>> launcher_update_command(
    Launcher& state, framework::AppHandle& app, bool install) {
    auto busy = try_busy(state);
    if (!busy) {
        co_return std::unexpected(std::move(busy.error()));
    }
    auto builder = framework::updater::updater_builder(app);
    if (!builder.header("Accept", "application/json")) {
        co_return fail(self_update_messages::invalid_update_configuration);
    }
    auto updater = builder.build();
    if (!updater) {
        co_return fail(self_update_messages::update_configuration_not_loaded);
    }
    auto update = co_await updater->check();
    if (!update) {
        co_return fail(self_update_messages::launcher_updates_unreachable);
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
        co_return fail(self_update_messages::signed_update_not_installed);
    }
    co_return version;
}

}  // namespace kelmor
