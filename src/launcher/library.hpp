#pragma once
#include <optional>

#include "catalog/catalog.hpp"
#include "catalog/product.hpp"
#include "launcher/records.hpp"
#include "machine/machine.hpp"

namespace kelmor::launcher {

// One product's state: its installed version (current user first; `tavisk` also for all users),
// the version the held catalog offers, whether that one is newer, and whether it runs. Lookups
// that fail count as nothing found and not running. Blocking; called while the cache is held.
ProductStatus product_status(machine::Machine& machine, catalog::Product product,
                             const std::optional<catalog::Catalog>& catalog);

}  // namespace kelmor::launcher
