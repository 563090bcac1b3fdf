#pragma once
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/semver.hpp"
#include "framework/updater/error.hpp"

namespace kelmor::framework::updater {

struct PlatformEntry {
    std::string url;  // absolute address of the installer
    std::string signature;
};

// The update manifest that an endpoint serves.
struct Manifest {
    base::SemVer version;  // leading "v" characters removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339 date-time
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    // One installer for every platform; read only when "platforms" is absent.
    std::optional<PlatformEntry> everywhere;
};

// Reads a manifest body: a JSON object (members "version" or "name", "notes", "pub_date",
// "platforms", "url", "signature"; others ignored; one given twice is invalid), or a JSON array
// of those six values in that order. A body that is no JSON fails with `body_not_json`, JSON that
// breaks the rules with `invalid_manifest`.
std::expected<Manifest, Error> read_manifest(std::string_view body);

// The entry of the first platform key that the manifest names (every key matches the top-level
// installer of a manifest without "platforms").
std::optional<PlatformEntry> select_platform(const Manifest& manifest,
                                             std::span<const std::string> keys);

// The text without its leading "v" characters.
std::string_view strip_leading_v(std::string_view text);

}  // namespace kelmor::framework::updater
