#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Verification of minisign signatures (Ed25519 over the data, or over its BLAKE2b-512 digest).
namespace kelmor::base::minisign {

// The signature algorithm named by the first two bytes of a signature line.
enum class Algorithm : std::uint8_t {
    legacy,     // "Ed": Ed25519 over the data itself
    prehashed,  // "ED": Ed25519 over the BLAKE2b-512 digest of the data
};

// Which algorithms a caller accepts. The catalog accepts only `prehashed`.
class AlgorithmSet {
  public:
    constexpr AlgorithmSet(std::initializer_list<Algorithm> algorithms) {
        for (Algorithm a : algorithms) {
            bits_ |= bit(a);
        }
    }
    constexpr bool contains(Algorithm a) const { return (bits_ & bit(a)) != 0; }

  private:
    static constexpr std::uint8_t bit(Algorithm a) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(a));
    }
    std::uint8_t bits_ = 0;
};

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    Algorithm algorithm = Algorithm::prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: ", line end removed
    std::array<std::uint8_t, 64> global_signature{};
};

// The one-line form of a public key: strict Base64 of "Ed", key id and Ed25519 key (42 bytes).
std::optional<PublicKey> parse_public_key_line(std::string_view line);

// A public-key file: an "untrusted comment: " line, then the key line; LF or CR LF line ends.
std::optional<PublicKey> parse_public_key_file(std::string_view text);

// A signature file: "untrusted comment: " line, signature line (Base64 of algorithm, key id and
// Ed25519 signature), "trusted comment: " line, global signature line (Base64); LF or CR LF line
// ends, the last one optional.
std::optional<Signature> parse_signature_file(std::string_view text);

enum class VerifyError : std::uint8_t {
    algorithm_not_accepted,
    key_id_mismatch,
    signature_invalid,
    global_signature_invalid,
};

// Verifies `data` as minisign does; on success returns the trusted comment.
std::expected<std::string, VerifyError> verify(const PublicKey& key, const Signature& signature,
                                               std::string_view data, AlgorithmSet accepted);

}  // namespace kelmor::base::minisign
