/*
 * Parses minisign public-key and signature files and checks data against them with libsodium's
 * Ed25519. Each parser splits the text into a fixed number of lines and checks the comment
 * prefixes. It then strictly Base64-decodes the key or signature line and copies fixed-width
 * fields out of the decoded bytes. verify checks the caller's accepted algorithms and the key ids
 * before any cryptography. It then checks the signature over the data (or over its BLAKE2b
 * digest), and finally the global signature over the signature plus the trusted comment. It
 * returns that comment only when both checks hold.
 */
#include "base/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/base64.hpp"

namespace kelmor::base::minisign {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Decoded key line: 2 tag bytes, 8 key-id bytes and 32 key bytes, 42 in all.
constexpr std::size_t KEY_LINE_BYTES = 2 + 8 + 32;
// Decoded signature line: 2 tag bytes, 8 key-id bytes and 64 signature bytes, 74 in all.
constexpr std::size_t SIGNATURE_LINE_BYTES = 2 + 8 + 64;

// Splits text into exactly `count` lines ended by LF or CR LF; the last line end is optional and
// nothing may follow it.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text, std::size_t count) {
    std::vector<std::string_view> lines;
    // Trace with count 2: "a\nb\n" gives "a" and "b" and leaves nothing, so it is accepted.
    // "a\nb\nc" leaves "c", so it is rejected. "a" yields one line and then breaks, so the count
    // fails. "a\n" yields "a" and an empty second line, which is accepted.
    while (lines.size() < count) {
        std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // Only a CR directly before the LF, or at the very end of the text, is removed; a CR
        // elsewhere stays in the line.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (lf == std::string_view::npos) {
            text = {};
            break;
        }
        text.remove_prefix(lf + 1);
    }
    if (lines.size() != count || !text.empty()) {
        return std::nullopt;
    }
    return lines;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
    // Precondition: `from` holds at least N bytes. Every caller passes a substr of a buffer whose
    // length was checked first.
    std::memcpy(out.data(), from.data(), N);
}

bool sodium_ready() {
    // The function-local static runs sodium_init once, even across threads. A failure is
    // remembered, and each later call returns false without retrying.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool ed25519_verify(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message,
                    std::size_t length, const std::array<std::uint8_t, 32>& key) {
    // libsodium returns 0 only when the detached signature matches the message under the key.
    return crypto_sign_verify_detached(signature.data(), message, length, key.data()) == 0;
}

const std::uint8_t* bytes_of(std::string_view s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

std::optional<PublicKey> parse_public_key_line(std::string_view line) {
    auto raw = base::base64_decode_strict(line);
    // The size is checked before the compare, so the tag bytes exist. Keys accept only the "Ed"
    // tag, whatever the signature's algorithm.
    if (!raw || raw->size() != KEY_LINE_BYTES || raw->compare(0, 2, "Ed") != 0) {
        return std::nullopt;
    }
    std::string_view bytes = *raw;
    PublicKey key;
    copy_bytes(key.key_id, bytes.substr(2, 8));
    copy_bytes(key.key, bytes.substr(10, 32));
    return key;
}

std::optional<PublicKey> parse_public_key_file(std::string_view text) {
    auto lines = split_lines(text, 2);
    // Only the prefix of the untrusted comment is checked; its text is ignored.
    if (!lines || !(*lines)[0].starts_with(UNTRUSTED_PREFIX)) {
        return std::nullopt;
    }
    return parse_public_key_line((*lines)[1]);
}

std::optional<Signature> parse_signature_file(std::string_view text) {
    auto lines = split_lines(text, 4);
    if (!lines || !(*lines)[0].starts_with(UNTRUSTED_PREFIX) ||
        !(*lines)[2].starts_with(TRUSTED_PREFIX)) {
        return std::nullopt;
    }
    auto raw = base::base64_decode_strict((*lines)[1]);
    auto global = base::base64_decode_strict((*lines)[3]);
    // The global signature line must decode to exactly 64 bytes, one Ed25519 signature.
    if (!raw || raw->size() != SIGNATURE_LINE_BYTES || !global || global->size() != 64) {
        return std::nullopt;
    }
    Signature sig;
    std::string_view tag = std::string_view(*raw).substr(0, 2);
    // The two-byte tag selects the algorithm; any other tag rejects the file.
    if (tag == "ED") {
        sig.algorithm = Algorithm::prehashed;
    } else if (tag == "Ed") {
        sig.algorithm = Algorithm::legacy;
    } else {
        return std::nullopt;
    }
    copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
    copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
    // The line end was already removed by split_lines, so the comment holds exactly the text after
    // the prefix.
    sig.trusted_comment = (*lines)[2].substr(TRUSTED_PREFIX.size());
    copy_bytes(sig.global_signature, *global);
    return sig;
}

std::expected<std::string, VerifyError> verify(const PublicKey& key, const Signature& signature,
                                               std::string_view data, AlgorithmSet accepted) {
    // These two checks come before libsodium is set up, so they are reported without any
    // cryptography running.
    if (!accepted.contains(signature.algorithm)) {
        return std::unexpected(VerifyError::algorithm_not_accepted);
    }
    if (signature.key_id != key.key_id) {
        return std::unexpected(VerifyError::key_id_mismatch);
    }
    // A failed libsodium start is reported as an invalid signature, so no unchecked data passes.
    if (!sodium_ready()) {
        return std::unexpected(VerifyError::signature_invalid);
    }
    bool data_ok;
    if (signature.algorithm == Algorithm::prehashed) {
        // crypto_generichash_BYTES_MAX is 64, so the data is hashed to a 64-byte unkeyed BLAKE2b
        // digest, and the Ed25519 check runs over that digest.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
        crypto_generichash(digest.data(), digest.size(), bytes_of(data), data.size(), nullptr, 0);
        data_ok = ed25519_verify(signature.signature, digest.data(), digest.size(), key.key);
    } else {
        data_ok = ed25519_verify(signature.signature, bytes_of(data), data.size(), key.key);
    }
    if (!data_ok) {
        return std::unexpected(VerifyError::signature_invalid);
    }
    // The global signature binds the trusted comment to this signature.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    // Message layout: the 64 signature bytes, then the trusted comment bytes. For example, comment
    // "x" gives a 65-byte message.
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (!ed25519_verify(signature.global_signature, global_message.data(), global_message.size(),
                        key.key)) {
        return std::unexpected(VerifyError::global_signature_invalid);
    }
    // The comment is returned only after both signatures have been checked.
    return signature.trusted_comment;
}

}  // namespace kelmor::base::minisign
