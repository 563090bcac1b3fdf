#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/semver.hpp"
#include "catalog/product.hpp"
#include "kelmor/build_config.hpp"

namespace kelmor::catalog {

inline constexpr std::size_t CATALOG_MAX_BYTES = 65'536;
inline constexpr std::size_t SIGNATURE_MAX_BYTES = 4'096;
inline constexpr std::string_view CATALOG_PUBLIC_KEY = build_config::catalog_public_key;
inline constexpr std::uint32_t CATALOG_SCHEMA = 1;
inline constexpr std::uint64_t CATALOG_MAX_LIFETIME = 2'678'400;  // 31 days in seconds
inline constexpr std::uint64_t PACKAGE_MIN_BYTES = 2;
inline constexpr std::uint64_t PACKAGE_MAX_BYTES = 2'147'483'648;  // 2 GiB

struct Package {
    base::SemVer version;
    std::uint64_t bytes = 0;
    std::string sha256;

    friend bool operator==(const Package&, const Package&) = default;
};

struct Catalog {
    std::uint32_t schema = 0;
    std::uint64_t expires = 0;            // seconds since 1970-01-01T00:00:00 UTC
    std::map<Product, Package> products;  // kept in product order

    friend bool operator==(const Catalog&, const Catalog&) = default;
};

// Why a document could not be read. Never shown to the user.
struct ReadError {
    std::string reason;
};

// Reads the catalog document: exactly one JSON value (object or array form), nothing but JSON
// white space around it, no byte-order mark.
std::expected<Catalog, ReadError> deserialize_catalog(std::string_view bytes);

// Reads one package (object or array form) from JSON text holding just that value.
std::expected<Package, ReadError> deserialize_package(std::string_view bytes);

// Seconds since 1970-01-01T00:00:00 UTC, rounded down; negative before 1970.
using UnixClock = std::function<std::int64_t()>;
std::int64_t system_unix_seconds();

// Checks the Base64 minisign signature over the exact catalog bytes with `public_key_line`, then
// reads the catalog, reads the clock and validates. Each failure is one German message.
base::Result<Catalog> verify_signed_catalog(std::string_view catalog_bytes,
                                            std::string_view signature_bytes,
                                            std::string_view public_key_line = CATALOG_PUBLIC_KEY,
                                            const UnixClock& clock = system_unix_seconds);

// Schema, expiry window and the plausibility of every package.
base::Result<void> validate_catalog(const Catalog& catalog, std::uint64_t now);

}  // namespace kelmor::catalog
