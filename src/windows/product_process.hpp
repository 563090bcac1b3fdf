#pragma once
#include "base/result.hpp"
#include "catalog/product.hpp"
#include "machine/machine.hpp"

namespace kelmor::windows {

// The variable through which a started product learns the id it was started as.
inline constexpr std::string_view LAUNCHER_PRODUCT_VARIABLE = "KELMOR_LAUNCHER_PRODUCT";

// Whether any process on the machine has the product's executable name (file name only, ASCII
// letters compared without regard to case).
base::Result<bool> is_product_running(machine::Machine& machine, catalog::Product product);

// Starts the installed product from its executable, in the executable's folder, with
// KELMOR_LAUNCHER_PRODUCT set to its id; returns as soon as the process exists. A product that
// already runs is started once more.
base::Result<void> start_product(machine::Machine& machine, catalog::Product product);

}  // namespace kelmor::windows
