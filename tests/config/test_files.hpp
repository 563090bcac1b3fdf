/*
 * Helpers shared by the config tests: reading a built page file from KELMOR_DIST_DIR,
 * brotli-packing a string, and forming a CSP hash source from bytes.
 */
#pragma once
#include <brotli/encode.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "base/sha256.hpp"

namespace kelmor::config::test {

inline std::string read_dist(std::string_view name) {
    std::ifstream in(std::string(KELMOR_DIST_DIR) + "/" + std::string(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string brotli(std::string_view plain) {
    // The buffer starts at the encoder's bound for this input size, so a single call at quality 5
    // fits; it is then cut to the size reported.
    std::string packed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
    std::size_t size = packed.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                          reinterpret_cast<std::uint8_t*>(packed.data()));
    packed.resize(size);
    return packed;
}

// "'sha256-<Base64>'" of the bytes, computed independently of the build's packer.
inline std::string sha256_source(std::string_view bytes) {
    base::Sha256 hash;
    hash.update(bytes);
    const std::string hex = hash.finish_hex();
    std::string digest;
    // The hex digest goes back to raw bytes two digits at a time, because the source holds the
    // Base64 of the bytes, not of the hex.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        digest += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return "'sha256-" + base::base64_encode(digest) + "'";
}

}  // namespace kelmor::config::test
