#pragma once
#include <cstddef>
#include <string_view>

namespace kelmor::network::detail {

// How many certificates of a PEM bundle the platform's TLS layer can read, so that a client
// without any trusted root fails when it is built rather than on every request.
std::size_t count_pem_certificates(std::string_view pem);

}  // namespace kelmor::network::detail
