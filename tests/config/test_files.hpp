#pragma once
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace kelmor::config::test {

inline std::string read_dist(std::string_view name) {
    std::ifstream in(std::string(KELMOR_DIST_DIR) + "/" + std::string(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string brotli(std::string_view plain) {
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
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char base64[45];
    EVP_EncodeBlock(base64, digest, 32);
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), 44) + "'";
}

}  // namespace kelmor::config::test
