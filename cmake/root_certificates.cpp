/*
 * Exposes the root certificate bytes, linked in between two extern "C" symbols, as a string_view
 * spanning from the begin symbol to the end symbol.
 */
#include "kelmor/build_config.hpp"

extern "C" const char kelmor_root_certificates_begin[];
extern "C" const char kelmor_root_certificates_end[];

namespace kelmor::build_config {

std::string_view root_certificates() {
    return {kelmor_root_certificates_begin,
            static_cast<std::size_t>(kelmor_root_certificates_end - kelmor_root_certificates_begin)};
}

}  // namespace kelmor::build_config
