/*
 * Implements Sha256 with OpenSSL. State holds a fetched SHA256 EVP_MD and a digest context, each
 * freed by its deleter. The constructor starts the digest, update feeds bytes, and finish reads
 * out 32 bytes. Each failure throws std::runtime_error.
 */
#include "base/sha256.hpp"

#include <openssl/evp.h>
#include <stdexcept>

namespace kelmor::base {

struct Sha256::State {
    struct MdFree {
        void operator()(EVP_MD* md) const { EVP_MD_free(md); }
    };
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    // EVP_MD_fetch returns null when no provider offers SHA256, which the constructor checks.
    std::unique_ptr<EVP_MD, MdFree> md{EVP_MD_fetch(nullptr, "SHA256", nullptr)};
    std::unique_ptr<EVP_MD_CTX, ContextFree> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // Both fetches are checked before EVP_DigestInit_ex so that it never receives a null pointer.
    if (!state_->md || !state_->context ||
        EVP_DigestInit_ex(state_->context.get(), state_->md.get(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
    if (EVP_DigestUpdate(state_->context.get(), data.data(), data.size()) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    // The digest must be exactly 32 bytes, or the array would be partly unfilled.
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
        length != digest.size())
        throw std::runtime_error("SHA-256 finish failed");
    return digest;
}

}  // namespace kelmor::base
