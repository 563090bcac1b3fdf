#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmor::base {

// Semantic Versioning 2.0 version. Ordered by major, minor, patch, then pre-release by the
// standard's precedence, then build metadata as a last key, so that two versions compare equal only
// when all five parts are equal.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty when absent
    std::vector<std::string> build;        // dot-separated identifiers, empty when absent

    // Strict parse: no leading "v", no white space, no leading zeros, u64 fields.
    static std::optional<SemVer> parse(std::string_view text);

    // Canonical text: "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5".
    std::string to_string() const;

    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b);
};

}  // namespace kelmor::base
