/*
 * Counts the certificates of a PEM bundle with OpenSSL: the text is wrapped in a memory BIO and
 * parsed into X509_INFO entries, and only the entries that carry a certificate count; any failure
 * gives 0.
 */
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <cstdint>
#include <memory>

#include "network/pem_certificates.hpp"

namespace kelmor::network::detail {

std::size_t count_pem_certificates(std::string_view pem) {
    struct BioFree {
        void operator()(BIO* bio) const { BIO_free(bio); }
    };
    struct InfosFree {
        void operator()(STACK_OF(X509_INFO) * infos) const {
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
        }
    };
    // BIO_new_mem_buf takes an int length, so a larger bundle cannot be handed over.
    if (pem.empty() || pem.size() > static_cast<std::size_t>(INT32_MAX))
        return 0;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return 0;
    std::unique_ptr<STACK_OF(X509_INFO), InfosFree> infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos)
        return 0;
    std::size_t count = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        // Entries of keys or CRLs have no x509 and are not counted.
        if (sk_X509_INFO_value(infos.get(), i)->x509 != nullptr)
            ++count;
    }
    return count;
}

}  // namespace kelmor::network::detail
