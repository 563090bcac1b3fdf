// The self-updater's manifest: a body is refused as "no JSON" exactly when a general JSON parser
// refuses it, and every manifest read writes back, in the object and in the array form, to a
// body that reads to the same manifest. Choosing the platform never picks an entry the manifest
// lacks.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/updater/manifest.hpp"
#include "law.hpp"

namespace {

using kelmor::framework::updater::ErrorCode;
using kelmor::framework::updater::Manifest;
using kelmor::framework::updater::PlatformEntry;
using kelmor::framework::updater::read_manifest;
using nlohmann::json;

// An absent text is written as JSON null, so the round-trip law in the fuzz entry point requires
// read_manifest to read null back as absent.
json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

json entry_json(const PlatformEntry& entry) {
    return {{"url", entry.url}, {"signature", entry.signature}};
}

// Rebuilds a body from a read manifest. The array form puts the six values in a fixed order:
// version, notes, pub_date, platforms, url, signature. The object form keys the same values by
// name. Platforms stay null when the manifest has no map.
json body_of(const Manifest& m, bool as_array) {
    json platforms = nullptr;
    if (m.platforms) {
        platforms = json::object();
        for (const auto& [key, entry] : *m.platforms) {
            platforms[key] = entry_json(entry);
        }
    }
    // Both url and signature come from the single entry, so they are null together whenever that
    // entry is absent.
    const json url = m.everywhere ? json(m.everywhere->url) : json(nullptr);
    const json signature = m.everywhere ? json(m.everywhere->signature) : json(nullptr);
    if (as_array) {
        return json::array({m.version.to_string(), optional_text(m.notes),
                            optional_text(m.pub_date), platforms, url, signature});
    }
    return {{"version", m.version.to_string()},
            {"notes", optional_text(m.notes)},
            {"pub_date", optional_text(m.pub_date)},
            {"platforms", platforms},
            {"url", url},
            {"signature", signature}};
}

bool same_entry(const PlatformEntry& a, const PlatformEntry& b) {
    return a.url == b.url && a.signature == b.signature;
}

// The presence flags must match first, because the checks below dereference b's optionals after
// testing only a's.
bool same_manifest(const Manifest& a, const Manifest& b) {
    if (!(a.version == b.version && a.notes == b.notes && a.pub_date == b.pub_date &&
          a.platforms.has_value() == b.platforms.has_value() &&
          a.everywhere.has_value() == b.everywhere.has_value())) {
        return false;
    }
    if (a.everywhere && !same_entry(*a.everywhere, *b.everywhere)) {
        return false;
    }
    if (a.platforms) {
        // With equal sizes, finding every key of a in b with an equal entry makes a second pass
        // over b unneeded.
        if (a.platforms->size() != b.platforms->size()) {
            return false;
        }
        for (const auto& [key, entry] : *a.platforms) {
            const auto other = b.platforms->find(key);
            if (other == b.platforms->end() || !same_entry(entry, other->second)) {
                return false;
            }
        }
    }
    return true;
}

// The keys are listed in order of preference. With both keys present the "-nsis" entry must win;
// with only "windows-x86_64" that entry must win; with neither, nothing is chosen. A manifest
// without a map must yield its single entry.
void platform_laws(const Manifest& m) {
    const std::vector<std::string> keys{"windows-x86_64-nsis", "windows-x86_64"};
    const auto chosen = kelmor::framework::updater::select_platform(m, keys);
    if (!m.platforms) {
        FUZZ_LAW(chosen && same_entry(*chosen, *m.everywhere));
        return;
    }
    for (const std::string& key : keys) {
        if (const auto it = m.platforms->find(key); it != m.platforms->end()) {
            FUZZ_LAW(chosen && same_entry(*chosen, it->second));
            return;
        }
    }
    FUZZ_LAW(!chosen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = kelmor::fuzz::text_of(data, size);
    const auto manifest = read_manifest(body);
    const bool is_json = json::accept(body);
    // Only a body that a general JSON parser refuses may fail as body_not_json, and every refused
    // body must fail that way. For example, "{" must fail with body_not_json, while "{}" either
    // reads or fails with another code.
    FUZZ_LAW(is_json == (manifest || manifest.error().code != ErrorCode::body_not_json));
    if (!manifest) {
        // These two codes are the only failures a read may report.
        FUZZ_LAW(manifest.error().code == ErrorCode::body_not_json ||
                 manifest.error().code == ErrorCode::invalid_manifest);
        return 0;
    }
    // A read manifest holds either the per-platform map or the single entry, never both and never
    // neither.
    FUZZ_LAW(manifest->platforms.has_value() != manifest->everywhere.has_value());
    for (bool as_array : {false, true}) {
        // The compact dump of each form must read back to an equal manifest.
        const auto again = read_manifest(body_of(*manifest, as_array).dump());
        FUZZ_LAW(again && same_manifest(*again, *manifest));
    }
    platform_laws(*manifest);
    return 0;
}
