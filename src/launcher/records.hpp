#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/semver.hpp"
#include "catalog/product.hpp"

namespace kelmor::launcher {

class JsonWriter;

inline constexpr std::string_view PROGRESS_EVENT = "launcher-progress";
inline constexpr std::string_view SELECTION_EVENT = "launcher-selection";

// One product's state as the page sees it.
struct ProductStatus {
    catalog::Product id = catalog::Product::tavisk;
    std::optional<base::SemVer> installed;
    std::optional<base::SemVer> available;
    bool update_available = false;
    bool running = false;
};

// The answer of `library`.
struct LibraryState {
    std::array<ProductStatus, 3> products;  // in product order
    bool catalog_available = false;
    std::optional<catalog::Product> selection;
};

// The payload of "launcher-progress".
struct ProgressPayload {
    catalog::Product product = catalog::Product::tavisk;
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
    bool installing = false;
};

// The answer body of `library`: one compact JSON object with its keys in fixed order.
std::string library_response(LibraryState state);

// Appends one status object to the JSON text being built.
void serialize_product_status(JsonWriter& out, const ProductStatus& status);

// The "launcher-progress" payload as one compact JSON object.
std::string serialize_progress_payload(const ProgressPayload& payload);

}  // namespace kelmor::launcher
