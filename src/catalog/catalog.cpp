/*
 * Checks a catalog in a fixed order: the minisign signature over the raw bytes, then parsing, then
 * the clock, then schema, expiry and packages. Each stage stops at its first failure and returns
 * one message.
 */
#include "catalog/catalog.hpp"

#include <algorithm>
#include <chrono>

#include "base/base64.hpp"
#include "base/minisign.hpp"
#include "base/utf8.hpp"
#include "catalog/messages.hpp"

namespace kelmor::catalog {
namespace {

using base::fail;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool package_is_plausible(const Package& package) {
    // Plausible means a plain release version with no pre-release or build part, a size within the
    // package limits, and a 64-character hex SHA-256 in either case.
    return package.version.pre_release.empty() && package.version.build.empty() &&
           package.bytes >= PACKAGE_MIN_BYTES && package.bytes <= PACKAGE_MAX_BYTES &&
           package.sha256.size() == 64 &&
           std::all_of(package.sha256.begin(), package.sha256.end(), is_hex_digit);
}

// Checks the Base64 minisign signature file over the exact catalog bytes.
bool signature_is_valid(std::string_view catalog_bytes, std::string_view signature_bytes,
                        std::string_view public_key_line) {
    // Both the Base64 text and the decoded signature file must be valid UTF-8; white space around
    // the Base64 is trimmed first.
    if (!base::is_valid_utf8(signature_bytes)) {
        return false;
    }
    auto decoded = base::base64_decode_strict(base::trim_unicode_white_space(signature_bytes));
    if (!decoded || !base::is_valid_utf8(*decoded)) {
        return false;
    }
    auto signature = base::minisign::parse_signature_file(*decoded);
    if (!signature) {
        return false;
    }
    auto key = base::minisign::parse_public_key_line(public_key_line);
    if (!key) {
        return false;
    }
    // Only the prehashed algorithm is accepted.
    return base::minisign::verify(*key, *signature, catalog_bytes,
                                  {base::minisign::Algorithm::prehashed})
        .has_value();
}

}  // namespace

std::int64_t system_unix_seconds() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // floor rounds toward negative infinity, so half a second before 1970 gives -1.
    return std::chrono::floor<std::chrono::seconds>(since_epoch).count();
}

base::Result<Catalog> verify_signed_catalog(std::string_view catalog_bytes,
                                            std::string_view signature_bytes,
                                            std::string_view public_key_line,
                                            const UnixClock& clock) {
    if (!signature_is_valid(catalog_bytes, signature_bytes, public_key_line)) {
        return fail(messages::SIGNATURE_INVALID);
    }
    auto catalog = deserialize_catalog(catalog_bytes);
    if (!catalog) {
        return fail(messages::CATALOG_FORMAT_INVALID);
    }
    std::int64_t now = clock();
    // A clock before 1970 cannot be compared with the unsigned expiry, so it is rejected instead
    // of being cast.
    if (now < 0) {
        return fail(messages::SYSTEM_TIME_INVALID);
    }
    if (auto valid = validate_catalog(*catalog, static_cast<std::uint64_t>(now)); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    return std::move(*catalog);
}

base::Result<void> validate_catalog(const Catalog& catalog, std::uint64_t now) {
    // Expiry must be strictly after now and at most CATALOG_MAX_LIFETIME ahead: with now 1000,
    // expires may run from 1001 through 2'679'400. The subtraction runs only after expires > now
    // has been confirmed.
    if (catalog.schema != CATALOG_SCHEMA || catalog.expires <= now ||
        catalog.expires - now > CATALOG_MAX_LIFETIME) {
        return fail(messages::CATALOG_EXPIRED_OR_INCOMPATIBLE);
    }
    // The map is kept in product order, so the first bad package found is the first in that order.
    for (const auto& [product, package] : catalog.products) {
        if (!package_is_plausible(package)) {
            return fail(messages::PACKAGE_INVALID);
        }
    }
    return {};
}

}  // namespace kelmor::catalog
