#include "launcher/library.hpp"

#include "launcher/commands.hpp"

namespace kelmor {

ProductStatus product_status(Product product, const std::optional<Catalog>& catalog) {
    ProductStatus status;
    status.id = product;
    // Installed version and running check follow once the installation lookup lands.
    if (catalog) {
        if (auto it = catalog->products.find(product); it != catalog->products.end()) {
            status.available = it->second.version;
        }
    }
    status.update_available =
        status.installed && status.available && *status.available > *status.installed;
    return status;
}

asio::awaitable<LibraryState> library_command(Launcher& state, bool refresh) {
    if (refresh) {
        // Fetching the signed catalog follows once the update-server access lands.
        std::optional<Catalog> fetched;
        auto cache = co_await state.catalog_cache.lock();
        *cache = std::move(fetched);
    }
    LibraryState answer;
    {
        auto cache = co_await state.catalog_cache.lock();
        for (std::size_t i = 0; i < all_products.size(); ++i) {
            answer.products[i] = product_status(all_products[i], *cache);
        }
        answer.catalog_available = cache->has_value();
        auto selection = co_await state.pending_selection.lock();
        answer.selection = std::exchange(*selection, std::nullopt);
        cache.release();
        selection.release();
    }
    co_return answer;
}

}  // namespace kelmor
