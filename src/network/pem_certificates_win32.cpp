/*
 * Counts the certificates of a PEM bundle with crypt32: each BEGIN/END CERTIFICATE block is
 * decoded from Base64 to DER and counts only when a certificate context can be built from it.
 */
#include <windows.h>
// after windows.h, which it builds on
#include <wincrypt.h>

#include <vector>

#include "network/pem_certificates.hpp"

namespace kelmor::network::detail {

// Each "-----BEGIN CERTIFICATE-----" block as crypt32 decodes it, as libcurl's Schannel layer
// reads the bundle.
std::size_t count_pem_certificates(std::string_view pem) {
    static constexpr std::string_view BEGIN = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view END = "-----END CERTIFICATE-----";
    std::size_t count = 0;
    // After each block the search resumes just past its BEGIN marker; a BEGIN with no END anywhere
    // after it ends the count.
    for (std::size_t at = pem.find(BEGIN); at != std::string_view::npos;
         at = pem.find(BEGIN, at + BEGIN.size())) {
        const std::size_t end = pem.find(END, at);
        if (end == std::string_view::npos)
            break;
        const std::string_view block = pem.substr(at, end + END.size() - at);
        // The first call only asks for the decoded size and the second fills a buffer of that
        // size; a block that fails either call is skipped, not counted.
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
            continue;
        const PCCERT_CONTEXT certificate =
            CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
        // The context is built only to prove that the DER is a certificate, and is released at
        // once.
        if (certificate != nullptr) {
            CertFreeCertificateContext(certificate);
            ++count;
        }
    }
    return count;
}

}  // namespace kelmor::network::detail
