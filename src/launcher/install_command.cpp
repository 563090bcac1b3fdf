#include <asio/use_awaitable.hpp>
#include <optional>
#include <utility>

#include "catalog/catalog_fetch.hpp"
#include "framework/app_handle.hpp"
#include "launcher/blocking_job.hpp"
#include "launcher/busy.hpp"
#include "launcher/commands.hpp"
#include "launcher/download.hpp"
#include "launcher/download_folder.hpp"
#include "launcher/install.hpp"
#include "launcher/messages.hpp"
#include "launcher/records.hpp"
#include "launcher/running_check.hpp"
#include "windows/installation.hpp"
#include "windows/installer.hpp"

namespace kelmor::launcher {
namespace {

using base::fail;

// What one installation holds. The members go in reverse order, on every path and also when the
// task is dropped: the download folder with its installer first, then the catalog, then
// `busy_lock`, so that the next action can start as soon as the page has the answer.
struct InstallRun {
    explicit InstallRun(AsyncMutex::Guard lock) : busy(std::move(lock)) {}

    AsyncMutex::Guard busy;
    std::optional<catalog::Catalog>
        catalog;  // fetched for this run alone, never the library's cache
    std::optional<DownloadFolder> folder;
};

}  // namespace

asio::awaitable<base::Result<void>> install_command(Launcher& state, framework::AppHandle& app,
                                                    catalog::Product product) {
    auto busy = try_busy(state);
    if (!busy) {
        co_return std::unexpected(std::move(busy.error()));
    }
    InstallRun run(std::move(*busy));

    if (auto idle = refuse_while_running(state.machine, product); !idle) {
        co_return idle;
    }

    auto catalog = co_await catalog::fetch_signed_catalog(
        *state.http_client, state.update_server_url, state.catalog_public_key, state.catalog_clock);
    if (!catalog) {
        co_return std::unexpected(std::move(catalog.error()));
    }
    run.catalog = std::move(*catalog);

    const auto entry = run.catalog->products.find(product);
    if (entry == run.catalog->products.end()) {
        co_return fail(messages::PACKAGE_NOT_AVAILABLE);
    }
    const catalog::Package& package = entry->second;

    if (is_installed_version_at_least(windows::find_installation(state.machine, product),
                                      package)) {
        co_return fail(messages::VERSION_ALREADY_INSTALLED);
    }

    run.folder = DownloadFolder::create(state.machine, DOWNLOAD_FOLDER_PREFIX);
    if (!run.folder) {
        co_return fail(messages::DOWNLOAD_FOLDER_NOT_OPENED);
    }
    const std::filesystem::path installer = run.folder->path() / INSTALLER_FILE_NAME;

    if (auto downloaded = co_await download_package(app, *state.http_client, state.machine, product,
                                                    package, installer, state.update_server_url);
        !downloaded) {
        co_return downloaded;
    }

    // The user may have started the product or installed it otherwise during the download.
    if (auto idle = refuse_while_running(state.machine, product); !idle) {
        co_return idle;
    }
    std::optional<windows::InstalledProduct> previous =
        windows::find_installation(state.machine, product);
    if (is_installed_version_at_least(previous, package)) {
        co_return fail(messages::VERSION_INSTALLED_MEANWHILE);
    }

    // The page may not listen; a lost event does not matter to the installation.
    app.events().emit(PROGRESS_EVENT,
                      serialize_progress_payload({product, package.bytes, package.bytes, true}));

    auto job = [&machine = state.machine,
                task = windows::InstallTask{installer, std::move(previous), product}]() mutable {
        return windows::install_task(machine, std::move(task));
    };
    const std::optional<base::Result<void>> installed =
        co_await join_blocking_job(app.runtime().blocking(), std::move(job));
    if (!installed) {
        co_return fail(messages::INSTALLATION_NOT_COMPLETED);
    }
    if (!*installed) {
        co_return *installed;
    }

    const std::optional<windows::InstalledProduct> confirmed =
        windows::find_installation(state.machine, product);
    if (!confirmed) {
        co_return fail(messages::INSTALLATION_NOT_REGISTERED);
    }
    if (!(confirmed->version == package.version)) {
        co_return fail(messages::INSTALLED_VERSION_DIFFERS);
    }
    co_return base::Result<void>{};
}

}  // namespace kelmor::launcher
