#include "launcher/library.hpp"

#include "catalog/catalog_fetch.hpp"
#include "launcher/commands.hpp"
#include "windows/installation.hpp"
#include "windows/product_process.hpp"

namespace kelmor::launcher {

ProductStatus product_status(machine::Machine& machine, catalog::Product product,
                             const std::optional<catalog::Catalog>& catalog) {
    ProductStatus status;
    status.id = product;
    if (auto installed = windows::find_installation(machine, product)) {
        status.installed = std::move(installed->version);
    }
    if (catalog) {
        if (auto it = catalog->products.find(product); it != catalog->products.end()) {
            status.available = it->second.version;
        }
    }
    status.update_available =
        status.installed && status.available && *status.available > *status.installed;
    // A failing check counts as not running; the library has no place for its message.
    status.running = windows::is_product_running(machine, product).value_or(false);
    return status;
}

asio::awaitable<LibraryState> library_command(Launcher& state, bool refresh) {
    if (refresh) {
        // No lock is held while the catalog is fetched; a failure empties the cache and its
        // message is dropped: the page learns of it from catalog_available.
        std::optional<catalog::Catalog> fetched;
        if (state.http_client) {
            if (auto catalog = co_await catalog::fetch_signed_catalog(
                    *state.http_client, state.update_server_url, state.catalog_public_key,
                    state.catalog_clock)) {
                fetched = std::move(*catalog);
            }
        }
        auto cache = co_await state.catalog_cache.lock();
        *cache = std::move(fetched);
    }
    LibraryState answer;
    {
        auto cache = co_await state.catalog_cache.lock();
        for (std::size_t i = 0; i < catalog::ALL_PRODUCTS.size(); ++i) {
            answer.products[i] = product_status(state.machine, catalog::ALL_PRODUCTS[i], *cache);
        }
        answer.catalog_available = cache->has_value();
        auto selection = co_await state.pending_selection.lock();
        answer.selection = std::exchange(*selection, std::nullopt);
        cache.release();
        selection.release();
    }
    co_return answer;
}

}  // namespace kelmor::launcher
