/*
 * Checks downloaded installer bytes against a minisign public key and signature, each given as
 * Base64 text that must decode to UTF-8. verify_installer decodes and parses the key, then the
 * signature. It then has the minisign library verify the data under either the legacy or the
 * prehashed algorithm. Only on success does it test the returned trusted comment with
 * signed_version_matches. Unreadable input, a failed verification and a version mismatch each fail
 * with their own error code.
 */
#include "framework/updater/verify.hpp"

#include <optional>
#include <string>

#include "base/base64.hpp"
#include "base/minisign.hpp"
#include "base/semver.hpp"
#include "base/utf8.hpp"
#include "framework/updater/manifest.hpp"

namespace kelmor::framework::updater {
namespace {

// Standard Base64 that decodes to UTF-8 text.
std::optional<std::string> decode_text(std::string_view base64) {
    // Strict decoding, then a UTF-8 check, so the minisign text parsers only receive valid UTF-8
    // text.
    auto text = base::base64_decode_strict(base64);
    if (!text || !base::is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return text;
}

// Walks the tab-separated fields from left to right. For "timestamp:1\tversion:v2.0.1" the first
// field does not match, the tab at 11 is skipped, and "v2.0.1" is returned.
std::optional<std::string_view> version_field(std::string_view trusted_comment) {
    constexpr std::string_view prefix = "version:";
    for (;;) {
        std::size_t tab = trusted_comment.find('\t');
        std::string_view field = trusted_comment.substr(0, tab);
        if (field.starts_with(prefix)) {
            return field.substr(prefix.size());
        }
        // Tested after the prefix check, so the last field, which has no tab after it, is still
        // examined.
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        trusted_comment.remove_prefix(tab + 1);
    }
}

}  // namespace

bool signed_version_matches(std::string_view trusted_comment, std::string_view version,
                            bool require_signed_version) {
    auto signed_text = version_field(trusted_comment);
    if (!signed_text) {
        return !require_signed_version;
    }
    std::string_view signed_version = strip_leading_v(*signed_text);
    std::string_view offered_version = strip_leading_v(version);
    auto a = base::SemVer::parse(signed_version);
    auto b = base::SemVer::parse(offered_version);
    // Both parse, so "v1.2.0" signed and "1.2.0" offered compare as semantic versions.
    if (a && b) {
        return *a == *b;
    }
    // At least one side is no semantic version, so the texts must be identical.
    return signed_version == offered_version;
}

std::expected<void, Error> verify_installer(std::string_view data, std::string_view signature,
                                            std::string_view pubkey, std::string_view version,
                                            bool require_signed_version) {
    auto key_text = decode_text(pubkey);
    // An undecodable key and an unparsable one give the same error.
    auto key = key_text ? base::minisign::parse_public_key_file(*key_text) : std::nullopt;
    if (!key) {
        return std::unexpected(
            make_error(ErrorCode::invalid_signature, "the public key is no minisign key"));
    }
    auto signature_text = decode_text(signature);
    auto parsed =
        signature_text ? base::minisign::parse_signature_file(*signature_text) : std::nullopt;
    if (!parsed) {
        return std::unexpected(
            make_error(ErrorCode::invalid_signature, "the signature is no minisign signature"));
    }
    // Yields the trusted comment only when the signature verifies under one of the two listed
    // algorithms.
    auto trusted_comment = base::minisign::verify(
        *key, *parsed, data,
        {base::minisign::Algorithm::legacy, base::minisign::Algorithm::prehashed});
    if (!trusted_comment) {
        return std::unexpected(
            make_error(ErrorCode::verification, "the installer's signature does not verify"));
    }
    if (!signed_version_matches(*trusted_comment, version, require_signed_version)) {
        return std::unexpected(
            make_error(ErrorCode::signed_version,
                       "the signature does not carry version " + std::string(version)));
    }
    return {};
}

}  // namespace kelmor::framework::updater
