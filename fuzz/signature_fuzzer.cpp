// The signature file and the public key: strict Base64 accepts exactly the canonical encodings;
// minisign files and key lines read back to what they say; only the signatures that minisign made
// over the fixtures verify, for the catalog and for the self-updater's installer alike; the UTF-8
// checks that guard both agree with the lossy decoder.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/base64.hpp"
#include "base/minisign.hpp"
#include "base/utf8.hpp"
#include "catalog/catalog.hpp"
#include "fixtures.hpp"
#include "framework/updater/verify.hpp"
#include "law.hpp"

namespace {

namespace base = kelmor::base;
namespace minisign = kelmor::base::minisign;
using kelmor::base::base64_encode;
using kelmor::fuzz::first_line;
using kelmor::fuzz::fixture;

// Views a fixed-size byte array as N chars without copying it.
template <std::size_t N>
std::string_view bytes_of(const std::array<std::uint8_t, N>& array) {
    return {reinterpret_cast<const char*>(array.data()), N};
}

// Key line layout: the Base64 of "Ed", then the key id bytes, then the key bytes.
std::string key_line(const base::minisign::PublicKey& key) {
    return base64_encode("Ed" + std::string(bytes_of(key.key_id)) + std::string(bytes_of(key.key)));
}

bool same_signature(const base::minisign::Signature& a, const base::minisign::Signature& b) {
    return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
           a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

// The tag is "ED" for a prehashed signature and "Ed" otherwise. The untrusted comment is arbitrary
// because same_signature does not compare it. The global signature goes on the fourth line.
std::string signature_file(const base::minisign::Signature& s) {
    const char* tag = s.algorithm == base::minisign::Algorithm::prehashed ? "ED" : "Ed";
    return "untrusted comment: again\n" +
           base64_encode(tag + std::string(bytes_of(s.key_id)) +
                         std::string(bytes_of(s.signature))) +
           "\ntrusted comment: " + s.trusted_comment + "\n" +
           base64_encode(bytes_of(s.global_signature)) + "\n";
}

// A signature file in the served form (Base64 of the file) read as the readers do.
std::optional<base::minisign::Signature> served_signature(std::string_view base64) {
    // White space around the served text is trimmed before strict decoding. A Base64 failure and a
    // parse failure both give nothing.
    auto file = kelmor::base::base64_decode_strict(kelmor::base::trim_unicode_white_space(base64));
    return file ? base::minisign::parse_signature_file(*file) : std::nullopt;
}

// Members are initialised in declaration order, which these initialisers rely on: key needs
// key_file, now needs catalog, and installer_signature needs installer_signature_text. The key is
// the second line of minisign.pub. now is one less than the catalog's expires value. Every
// dereference assumes the fixtures parse.
struct Fixtures {
    std::string catalog = fixture("catalog.json");
    std::string key_file = fixture("minisign.pub");
    std::string key = first_line(key_file.substr(key_file.find('\n') + 1));
    std::int64_t now =
        static_cast<std::int64_t>(kelmor::catalog::deserialize_catalog(catalog)->expires) - 1;
    base::minisign::Signature catalog_signature = *served_signature(fixture("catalog.json.sig"));
    std::string installer = fixture("installer.zip");
    std::string installer_version = first_line(fixture("installer.version"));
    std::string installer_signature_text = first_line(fixture("installer.sig"));
    base::minisign::Signature installer_signature = *served_signature(installer_signature_text);
};

// The fixtures are loaded once, on the first call, and every later input reuses them.
const Fixtures& fixtures() {
    static const Fixtures loaded;
    return loaded;
}

// Both directions must round-trip. "QQ==" decodes to "A" and encodes back to itself. "QR==" is
// refused: R's value is 17, which leaves the low bits 17 & 15 = 1, not zero.
void base64_laws(std::string_view text) {
    if (auto decoded = kelmor::base::base64_decode_strict(text)) {
        FUZZ_LAW(base64_encode(*decoded) == text);
    }
    const std::string encoded = base64_encode(text);
    FUZZ_LAW(kelmor::base::base64_decode_strict(encoded) == std::string(text));
}

// Validity must match "the lossy decoder changes nothing". The trimmed view must lie inside the
// input, stay valid, and be unchanged by a second trim.
void utf8_laws(std::string_view text) {
    const bool valid = kelmor::base::is_valid_utf8(text);
    FUZZ_LAW(valid == (kelmor::base::utf8_lossy(text) == text));
    if (valid) {
        const std::string_view trimmed = kelmor::base::trim_unicode_white_space(text);
        FUZZ_LAW(trimmed.data() >= text.data() &&
                 trimmed.data() + trimmed.size() <= text.data() + text.size());
        FUZZ_LAW(kelmor::base::is_valid_utf8(trimmed));
        FUZZ_LAW(kelmor::base::trim_unicode_white_space(trimmed) == trimmed);
    }
}

// Parsing a line must invert key_line exactly. A key read from a whole file must give a line that
// parses back to the same key and id.
void key_laws(std::string_view text) {
    if (auto key = base::minisign::parse_public_key_line(text)) {
        FUZZ_LAW(key_line(*key) == text);
    }
    if (auto key = base::minisign::parse_public_key_file(text)) {
        const auto again = base::minisign::parse_public_key_line(key_line(*key));
        FUZZ_LAW(again && again->key == key->key && again->key_id == key->key_id);
    }
}

// Any parsed signature file must survive a rewrite. A parsed signature that verifies the catalog
// under the fixture key must be the fixture's own signature.
void signature_laws(std::string_view text) {
    const Fixtures& f = fixtures();
    if (auto signature = base::minisign::parse_signature_file(text)) {
        const auto again = base::minisign::parse_signature_file(signature_file(*signature));
        FUZZ_LAW(again && same_signature(*again, *signature));
        const auto key = base::minisign::parse_public_key_line(f.key);
        if (base::minisign::verify(*key, *signature, f.catalog,
                                   {base::minisign::Algorithm::prehashed})) {
            FUZZ_LAW(same_signature(*signature, f.catalog_signature));
        }
    }
    // The served forms: the catalog's signature text and the installer's manifest signature.
    if (kelmor::catalog::verify_signed_catalog(f.catalog, text, f.key, [&] { return f.now; })) {
        const auto signature = served_signature(text);
        FUZZ_LAW(signature && same_signature(*signature, f.catalog_signature));
    }
    // The served key is the Base64 of the whole minisign.pub file, the form that
    // public_key_file_laws feeds the input in.
    if (kelmor::framework::updater::verify_installer(f.installer, text, base64_encode(f.key_file),
                                                     f.installer_version, true)) {
        const auto signature = served_signature(text);
        FUZZ_LAW(signature && same_signature(*signature, f.installer_signature));
    }
}

// The input as the self-updater's public key: only the key that made the fixtures verifies them.
void public_key_file_laws(std::string_view text) {
    // Here the input takes the key's place, and the signature is the fixture's. Any accepted key
    // must decode to the fixture key line.
    const Fixtures& f = fixtures();
    if (kelmor::framework::updater::verify_installer(f.installer, f.installer_signature_text, text,
                                                     f.installer_version, true)) {
        const auto file = kelmor::base::base64_decode_strict(text);
        const auto key = file ? base::minisign::parse_public_key_file(*file) : std::nullopt;
        FUZZ_LAW(key && key_line(*key) == f.key);
    }
}

}  // namespace

// Each input goes through all five sets of laws in turn. Nothing is shared between them but the
// fixtures.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kelmor::fuzz::text_of(data, size);
    base64_laws(text);
    utf8_laws(text);
    key_laws(text);
    signature_laws(text);
    public_key_file_laws(text);
    return 0;
}
