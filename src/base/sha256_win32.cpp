/*
 * Implements Sha256 with Windows CNG. The constructor opens the SHA-256 provider, then creates a
 * hash object from it. State owns both handles; hash is declared after provider, so the hash is
 * destroyed before the provider it came from. update feeds data in parts that fit a ULONG, and
 * finish writes the 32-byte digest. Every failure throws std::runtime_error.
 */
#include "base/sha256.hpp"

#include <windows.h>

#include <bcrypt.h>
#include <limits>
#include <stdexcept>

namespace kelmor::base {

struct Sha256::State {
    struct ProviderClose {
        void operator()(BCRYPT_ALG_HANDLE provider) const {
            BCryptCloseAlgorithmProvider(provider, 0);
        }
    };
    struct HashDestroy {
        void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
    };
    std::unique_ptr<void, ProviderClose> provider;
    std::unique_ptr<void, HashDestroy> hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        throw std::runtime_error("SHA-256 is not available");
    // The provider is stored before the hash is created. If BCryptCreateHash fails, the throw
    // destroys the already-built state_, which closes the provider.
    state_->provider.reset(provider);
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no object buffer given, CNG allocates the hash object itself; flags 0 request a plain,
    // unkeyed hash.
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 is not available");
    state_->hash.reset(hash);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
    // BCryptHashData takes a 32-bit length; larger pieces go in parts.
    while (!data.empty()) {
        // Each part is at most 4294967295 bytes, so for example 5 GiB goes in two calls.
        auto part = data.substr(0, std::numeric_limits<ULONG>::max());
        // The const_cast only fits BCryptHashData's non-const pointer type.
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(part.data()));
        if (!BCRYPT_SUCCESS(
                BCryptHashData(state_->hash.get(), bytes, static_cast<ULONG>(part.size()), 0)))
            throw std::runtime_error("SHA-256 update failed");
        data.remove_prefix(part.size());
    }
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    // The output length must equal SHA-256's 32 bytes.
    if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash.get(), digest.data(),
                                         static_cast<ULONG>(digest.size()), 0)))
        throw std::runtime_error("SHA-256 finish failed");
    return digest;
}

}  // namespace kelmor::base
