#pragma once
#include <optional>
#include <span>
#include <string>

#include "catalog/product.hpp"

namespace kelmor::launcher {

// The product named by "--product" on a command line (program path first): the first argument that
// is exactly "--product" decides, and its successor must be exactly a product id. Only the
// separate-argument form counts.
std::optional<catalog::Product> product_from_args(std::span<const std::string> args);

}  // namespace kelmor::launcher
