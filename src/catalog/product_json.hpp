#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "catalog/product.hpp"

namespace kelmor::catalog {

// Matches an already unescaped JSON string against the product ids. The error is the reader's
// reason: "unknown variant `X`, expected one of `tavisk`, `quib`, `ossriventa`".
std::expected<Product, std::string> product_from_json_string(std::string_view text);

// Reads a product from JSON text holding one value, surrounded only by JSON white space: either a
// string naming a product, or an object with exactly one member whose name names a product and
// whose value is null. The error is the reader's reason.
std::expected<Product, std::string> deserialize_product(std::string_view json_text);

// Refusal of the command argument `product`. `missing_key` is set when the arguments have no key
// "product"; otherwise `reason` says why its value names no product.
struct ArgError {
    bool missing_key = false;
    std::string reason;
};

// Reads the argument `product` of `install`, `uninstall` and `start` from the call's arguments.
std::expected<Product, ArgError> product_command_arg(const nlohmann::json& args);

}  // namespace kelmor::catalog
