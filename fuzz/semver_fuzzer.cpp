// Semantic versions: every accepted text is its own canonical form, and the order is a strict weak
// order that agrees with equality. The input holds up to eight candidate versions, one per line.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/semver.hpp"
#include "law.hpp"

using kelmor::base::SemVer;

namespace {

constexpr std::size_t MAX_VERSIONS = 8;

// Neighbours that every input is ordered against, so that a single version is checked too.
const std::array<SemVer, 4>& anchors() {
    static const std::array<SemVer, 4> list{*SemVer::parse("1.0.0-alpha"),
                                            *SemVer::parse("1.0.0-alpha.1"),
                                            *SemVer::parse("1.0.0"), *SemVer::parse("1.0.0+001")};
    return list;
}

std::strong_ordering reversed(std::strong_ordering order) {
    return 0 <=> order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = kelmor::fuzz::text_of(data, size);
    std::vector<SemVer> versions(anchors().begin(), anchors().end());
    for (std::size_t read = 0; read < MAX_VERSIONS; ++read) {
        const std::size_t end = input.find('\n');
        const std::string_view text = input.substr(0, end);
        if (auto version = SemVer::parse(text)) {
            FUZZ_LAW(version->to_string() == text);
            FUZZ_LAW(SemVer::parse(version->to_string()) == *version);
            versions.push_back(std::move(*version));
        }
        if (end == std::string_view::npos) {
            break;
        }
        input.remove_prefix(end + 1);
    }

    for (const SemVer& a : versions) {
        FUZZ_LAW((a <=> a) == 0);
        for (const SemVer& b : versions) {
            const auto ab = a <=> b;
            FUZZ_LAW(ab == reversed(b <=> a));
            FUZZ_LAW((ab == 0) == (a == b));
            FUZZ_LAW((ab == 0) == (a.to_string() == b.to_string()));
            for (const SemVer& c : versions) {
                if (ab < 0 && (b <=> c) < 0) {
                    FUZZ_LAW((a <=> c) < 0);
                }
            }
        }
    }
    return 0;
}
