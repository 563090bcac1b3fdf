#pragma once
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "catalog/catalog.hpp"
#include "catalog/product.hpp"
#include "framework/app_handle.hpp"
#include "launcher/async_mutex.hpp"
#include "launcher/uninstall.hpp"
#include "machine/machine.hpp"
#include "network/http_client.hpp"

namespace kelmor::launcher {

struct Launcher;

// The body of `launcher_update`, run once its argument `install` was read: the offered launcher
// version's text, or none when the launcher is up to date. The self-update module defines it and
// the program registers it, so that the launcher does not depend on the self-updater.
using LauncherUpdateBody = std::function<asio::awaitable<base::Result<std::optional<std::string>>>(
    Launcher& state, framework::AppHandle& app, bool install)>;

// The one managed state that every command receives. The framework holds it from start-up until
// the process ends; it must outlive every command task.
struct Launcher {
    // The program passes the system machine and the configured update server address.
    Launcher(std::shared_ptr<network::HttpClient> client, std::optional<catalog::Product> selection,
             machine::Machine& machine, std::string update_server_url)
        : http_client(std::move(client)),
          machine(machine),
          update_server_url(std::move(update_server_url)),
          pending_selection(selection) {}

    // The one client of the catalog and package requests to the update server: shared, not copied,
    // so they all share one connection pool. The self-updater is not among its users: it sends its
    // manifest and installer requests on clients of its own, a new one for each check and download.
    std::shared_ptr<network::HttpClient> http_client;
    // Registry, processes, temporary folders and clock of the products' machine.
    machine::Machine& machine;
    // The update server's base address ("https://host:port"), from which catalog and packages come.
    std::string update_server_url;
    // The key that the catalog's signature must verify with and the clock that its expiry is read
    // against: the compiled-in key and the system's clock, unless a test sets its own.
    std::string catalog_public_key = std::string(catalog::CATALOG_PUBLIC_KEY);
    catalog::UnixClock catalog_clock = catalog::system_unix_seconds;
    UninstallWait uninstall_wait;
    // Held by the one long action under way; only ever tried, never waited for.
    AsyncMutex busy_lock;
    // The catalog that the last refreshing `library` call verified; written only by `library`.
    AsyncLock<std::optional<catalog::Catalog>> catalog_cache;
    // A product the page is to select; taken by the next `library` call, only while
    // `catalog_cache` is held.
    AsyncLock<std::optional<catalog::Product>> pending_selection;
    // Set once at start-up, before the first command; while it is empty, `launcher_update` is not
    // taken by the dispatcher.
    LauncherUpdateBody launcher_update;
};

}  // namespace kelmor::launcher
