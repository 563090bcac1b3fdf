/*
 * Parses an update manifest in two stages. A SAX handler builds the JSON tree and tracks, per
 * object, which manifest members it has seen, so repeats are caught that plain parsing would
 * overwrite silently. members_of maps the object form or six-value array form onto one set of
 * pointers. read_manifest validates each value and builds either a per-platform map or one
 * installer for all platforms. select_platform picks an entry by the caller's ordered keys.
 */
#include "framework/updater/manifest.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/updater/request_url.hpp"
#include "framework/updater/rfc3339.hpp"

namespace kelmor::framework::updater {
namespace {

using nlohmann::json;

// Builds the document like the standard reader does, and notes whether a member that the
// manifest defines occurs twice in the same object (the standard reader would keep the last).
class ManifestSax final : public nlohmann::json_sax<json> {
  public:
    // insert never returns null, so every value callback returns true and parsing stops only
    // through parse_error.
    bool null() override { return insert(nullptr) != nullptr; }
    bool boolean(bool value) override { return insert(value) != nullptr; }
    bool number_integer(number_integer_t value) override { return insert(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return insert(value) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override {
        return insert(value) != nullptr;
    }
    bool string(string_t& value) override { return insert(std::move(value)) != nullptr; }
    bool binary(binary_t& value) override {
        return insert(json::binary(std::move(value))) != nullptr;
    }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Repeats are tracked only for the manifest's own members and for url and signature in a
    // platform entry. Other repeated keys, including platform keys, fall through to insert, where
    // the last value wins.
    bool key(string_t& name) override {
        Frame& top = stack_.back();
        if (top.role == Role::manifest && is_manifest_member(name)) {
            // "name" stands for "version": both together are the same member twice.
            duplicate_ |= !top.seen.insert(name == "name" ? "version" : name).second;
        } else if (top.role == Role::platform_entry && (name == "url" || name == "signature")) {
            duplicate_ |= !top.seen.insert(name).second;
        }
        // In an object every value follows its key, so key_ is current when insert or child_role
        // reads it.
        key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    json& root() { return root_; }
    bool duplicate() const { return duplicate_; }

  private:
    enum class Role { manifest, platforms, platform_entry, other };
    struct Frame {
        json* node;
        Role role;
        std::set<std::string> seen;
    };

    static bool is_manifest_member(std::string_view name) {
        constexpr std::array<std::string_view, 7> members{
            "version", "name", "notes", "pub_date", "platforms", "url", "signature"};
        return std::find(members.begin(), members.end(), name) != members.end();
    }

    // Runs before insert, so the top frame is still the parent. In the array form platforms is the
    // fourth value: when it opens, the array holds three values, so size() == 3.
    Role child_role() const {
        if (stack_.empty()) {
            return Role::manifest;
        }
        const Frame& top = stack_.back();
        if (top.role == Role::manifest) {
            bool platforms = top.node->is_object() ? key_ == "platforms" : top.node->size() == 3;
            return platforms ? Role::platforms : Role::other;
        }
        // Only objects directly inside an object-form platforms become platform entries; under an
        // array platforms nothing is tracked.
        if (top.role == Role::platforms && top.node->is_object()) {
            return Role::platform_entry;
        }
        return Role::other;
    }

    // Returns the stored value's address so that open can push a frame pointing into the tree. New
    // values only ever go into the innermost open container, so a pointer on the stack is not
    // moved while it is still in use.
    json* insert(json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back().node;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // operator[] creates the member, or overwrites it for a repeated key.
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    bool open(json container) {
        Role role = child_role();
        json* node = insert(std::move(container));
        stack_.push_back(Frame{node, role, {}});
        return true;
    }

    // Relies on the parser pairing every end with a start, so the stack is never popped while
    // empty.
    bool close() {
        stack_.pop_back();
        return true;
    }

    json root_;
    std::vector<Frame> stack_;
    std::string key_;
    bool duplicate_ = false;
};

Error invalid(std::string_view why) {
    return make_error(ErrorCode::invalid_manifest, why);
}

// An optional string member: absent and null both mean "not given".
std::expected<std::optional<std::string>, Error> optional_string(const json* value,
                                                                 std::string_view name) {
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        return std::unexpected(invalid(std::string(name) + " is not a string"));
    }
    return value->get<std::string>();
}

std::expected<std::string, Error> installer_url(const json* value, std::string_view where) {
    auto url = optional_string(value, where);
    if (!url) {
        return std::unexpected(url.error());
    }
    // An absent or null url gets the same error as one that is not absolute.
    if (!*url || !is_absolute_url(**url)) {
        return std::unexpected(invalid(std::string(where) + " is no absolute URL"));
    }
    return **url;
}

std::expected<PlatformEntry, Error> read_platform_entry(const json& value, const std::string& key) {
    if (!value.is_object()) {
        return std::unexpected(invalid("platform " + key + " is not an object"));
    }
    auto member = [&](const char* name) -> const json* {
        auto it = value.find(name);
        return it == value.end() ? nullptr : &*it;
    };
    auto url = installer_url(member("url"), "platform url");
    if (!url) {
        return std::unexpected(url.error());
    }
    auto signature = optional_string(member("signature"), "platform signature");
    if (!signature) {
        return std::unexpected(signature.error());
    }
    // The signature is required here; a null one counts as missing.
    if (!*signature) {
        return std::unexpected(invalid("platform " + key + " has no signature"));
    }
    return PlatformEntry{std::move(*url), std::move(**signature)};
}

// The six values in their positional order; absent ones as nullptr.
struct Members {
    const json* version = nullptr;
    const json* notes = nullptr;
    const json* pub_date = nullptr;
    const json* platforms = nullptr;
    const json* url = nullptr;
    const json* signature = nullptr;
};

std::expected<Members, Error> members_of(const json& root) {
    Members m;
    if (root.is_array()) {
        if (root.size() != 6) {
            return std::unexpected(invalid("the array form holds six values"));
        }
        // Elements map by position. A null element later reads as absent, except version, which
        // must be a string.
        m = {&root[0], &root[1], &root[2], &root[3], &root[4], &root[5]};
        return m;
    }
    if (!root.is_object()) {
        return std::unexpected(invalid("the manifest is neither an object nor an array"));
    }
    auto member = [&](const char* name) -> const json* {
        auto it = root.find(name);
        return it == root.end() ? nullptr : &*it;
    };
    // When both "version" and "name" are present, the SAX pass has already refused the body, so
    // this fallback sees at most one of them.
    m.version = member("version") != nullptr ? member("version") : member("name");
    m.notes = member("notes");
    m.pub_date = member("pub_date");
    m.platforms = member("platforms");
    m.url = member("url");
    m.signature = member("signature");
    return m;
}

}  // namespace

std::string_view strip_leading_v(std::string_view text) {
    // find_first_not_of gives npos for text that is all 'v', and min clamps that to size(). So
    // "vvv" becomes "" and "v1.2.3" becomes "1.2.3".
    return text.substr(std::min(text.find_first_not_of('v'), text.size()));
}

std::expected<Manifest, Error> read_manifest(std::string_view body) {
    ManifestSax sax;
    if (!json::sax_parse(body, &sax)) {
        return std::unexpected(make_error(ErrorCode::body_not_json, "the body is not JSON"));
    }
    // Checked before any member is read, so a repeated member fails even where both values would
    // be valid.
    if (sax.duplicate()) {
        return std::unexpected(invalid("a member is given twice"));
    }
    auto members = members_of(sax.root());
    if (!members) {
        return std::unexpected(members.error());
    }
    Manifest manifest;

    if (members->version == nullptr || !members->version->is_string()) {
        return std::unexpected(invalid("version is missing or not a string"));
    }
    auto version =
        base::SemVer::parse(strip_leading_v(members->version->get_ref<const std::string&>()));
    if (!version) {
        return std::unexpected(invalid("version is no semantic version"));
    }
    manifest.version = std::move(*version);

    auto notes = optional_string(members->notes, "notes");
    auto pub_date = optional_string(members->pub_date, "pub_date");
    // Both are read before either is reported, and notes is checked first when both are bad.
    if (!notes || !pub_date) {
        return std::unexpected(!notes ? notes.error() : pub_date.error());
    }
    if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
        return std::unexpected(invalid("pub_date is no RFC 3339 date-time"));
    }
    manifest.notes = std::move(*notes);
    manifest.pub_date = std::move(*pub_date);

    // The top-level installer is read for its types even where "platforms" overrides it.
    auto url = optional_string(members->url, "url");
    auto signature = optional_string(members->signature, "signature");
    // A non-string top-level url or signature fails even when platforms is present. In that case
    // url is not checked for being absolute.
    if (!url || !signature) {
        return std::unexpected(!url ? url.error() : signature.error());
    }

    // A null platforms counts as absent and falls through to the top-level installer.
    if (members->platforms != nullptr && !members->platforms->is_null()) {
        if (!members->platforms->is_object()) {
            return std::unexpected(invalid("platforms is not an object"));
        }
        std::map<std::string, PlatformEntry> platforms;
        // The first invalid entry ends the read. With the default json object type, entries are
        // visited in key order.
        for (const auto& [key, value] : members->platforms->items()) {
            auto entry = read_platform_entry(value, key);
            if (!entry) {
                return std::unexpected(entry.error());
            }
            platforms.emplace(key, std::move(*entry));
        }
        manifest.platforms = std::move(platforms);
        return manifest;
    }
    // Without platforms, both top-level values must be present strings.
    if (!*url || !*signature) {
        return std::unexpected(invalid("url and signature are required without platforms"));
    }
    if (!is_absolute_url(**url)) {
        return std::unexpected(invalid("url is no absolute URL"));
    }
    manifest.everywhere = PlatformEntry{std::move(**url), std::move(**signature)};
    return manifest;
}

// With a platforms map, keys are tried in the caller's order, so the first listed match wins.
// Without one, any non-empty key list yields everywhere, which read_manifest always sets in that
// case, and an empty list yields nothing.
std::optional<PlatformEntry> select_platform(const Manifest& manifest,
                                             std::span<const std::string> keys) {
    if (!manifest.platforms) {
        if (keys.empty()) {
            return std::nullopt;
        }
        return manifest.everywhere;
    }
    for (const std::string& key : keys) {
        if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

}  // namespace kelmor::framework::updater
