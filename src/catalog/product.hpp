#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/semver.hpp"

namespace kelmor::catalog {

enum class Product : std::uint8_t { tavisk, quib, ossriventa };

// Every product, in the fixed sort order.
inline constexpr std::array<Product, 3> ALL_PRODUCTS{Product::tavisk, Product::quib,
                                                     Product::ossriventa};

struct ProductRow {
    std::string_view id;
    std::string_view uninstall_key;
    std::string_view executable;
    std::string_view uninstaller;
    std::string_view installer_path;  // one "{}" for the package version
};

const ProductRow& product_table(Product product);

// Exact, case-sensitive match of an id text; nothing trimmed.
std::optional<Product> product_from_id(std::string_view id);

// Update-server path of the product's installer for the given version.
std::string installer_path(Product product, const base::SemVer& version);

// JSON string holding the id text, e.g. "\"quib\"".
std::string serialize_product(Product product);

}  // namespace kelmor::catalog
