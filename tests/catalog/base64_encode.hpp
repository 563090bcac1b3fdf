#pragma once
#include <sodium.h>

#include <string>
#include <string_view>

namespace kelmor::testing {

// Standard Base64 by libsodium's encoder, written apart from the strict decoder under test.
inline std::string base64_encode(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

}  // namespace kelmor::testing
