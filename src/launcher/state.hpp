#pragma once
#include <memory>
#include <optional>

#include "catalog/catalog.hpp"
#include "catalog/product.hpp"
#include "launcher/async_mutex.hpp"

namespace kelmor {

class HttpClient;

// The one managed state that every command receives. The framework holds it from start-up until
// the process ends; it must outlive every command task.
struct Launcher {
    Launcher(std::shared_ptr<HttpClient> client, std::optional<Product> selection)
        : http_client(std::move(client)), pending_selection(selection) {}

    // Shared by every request to the update server, so all of them share one connection pool.
    std::shared_ptr<HttpClient> http_client;
    // Held by the one long action under way; only ever tried, never waited for.
    AsyncMutex busy_lock;
    // The catalog that the last refreshing `library` call verified; written only by `library`.
    AsyncLock<std::optional<Catalog>> catalog_cache;
    // A product the page is to select; taken by the next `library` call, only while
    // `catalog_cache` is held.
    AsyncLock<std::optional<Product>> pending_selection;
};

}  // namespace kelmor
