/*
 * Maps the argument that follows the first "--product" through product_from_id; a trailing
 * "--product" with nothing after it is skipped.
 */
#include "launcher/product_args.hpp"

namespace kelmor::launcher {

std::optional<catalog::Product> product_from_args(std::span<const std::string> args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--product") {
            return catalog::product_from_id(args[i + 1]);
        }
    }
    return std::nullopt;
}

}  // namespace kelmor::launcher
