/*
 * Parses, prints and orders Semantic Versioning 2.0 versions. parse first peels off build metadata
 * after the first '+', then pre-release after the first '-' of what remains. It then reads exactly
 * three dot-separated numeric fields; to_string writes the parts back in the same order. Ordering
 * compares the numeric triple, then release against pre-release, then the pre-release identifiers,
 * then the build identifiers. Both identifier lists go through one comparison that handles numeric
 * and alphanumeric identifiers alike.
 */
#include "base/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace kelmor::base {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

// A numeric field: "0", or a non-zero digit followed by digits, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    // "0" passes, while "01" and "" are rejected.
    if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // from_chars fails above 2^64-1; for example "18446744073709551616" yields
    // result_out_of_range.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. Numeric pre-release identifiers may not
// have leading zeros; build identifiers may.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s,
                                                          bool numeric_leading_zero_allowed) {
    std::vector<std::string> out;
    for (;;) {
        std::size_t dot = s.find('.');
        std::string_view id = s.substr(0, dot);
        // Empty identifiers, as in "rc..1" or a trailing dot, are rejected.
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) {
            return std::nullopt;
        }
        // For example, "01" is rejected in a pre-release but kept in build metadata, and "0a"
        // passes because it is not all digits.
        if (!numeric_leading_zero_allowed && id.size() > 1 && id[0] == '0' && all_digits(id)) {
            return std::nullopt;
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) {
            return out;
        }
        s.remove_prefix(dot + 1);
    }
}

// Identifier precedence: numeric identifiers by value (of any length) and before alphanumeric
// ones, alphanumeric identifiers by ASCII order. Build identifiers may carry leading zeros; equal
// values then order by text length so that the order stays total and agrees with equality.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    bool a_num = all_digits(a);
    bool b_num = all_digits(b);
    if (a_num && b_num) {
        // Leading zeros are stripped, and min() guards against npos, so "000" becomes empty.
        // Values are then ordered by length, then text: "10" against "9" compares lengths 2 and 1,
        // so "10" is greater.
        std::string_view av = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string_view bv = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (auto c = av.size() <=> bv.size(); c != 0) {
            return c;
        }
        if (auto c = av.compare(bv) <=> 0; c != 0) {
            return c;
        }
        // Equal values order by full length: "01" ranks above "1", and "00" above "0".
        return a.size() <=> b.size();
    }
    if (a_num != b_num) {
        // A numeric identifier ranks below any alphanumeric one, so "9" < "a".
        return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Plain byte order, so "RC" < "rc".
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(a[i], b[i]); c != 0) {
            return c;
        }
    }
    // When one list is a prefix of the other, the shorter ranks lower: "alpha" < "alpha.1".
    return a.size() <=> b.size();
}

void append_joined(std::string& out, char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The first identifier gets the lead character and the rest get '.'; an empty list appends
        // nothing.
        out += i == 0 ? lead : '.';
        out += ids[i];
    }
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    // '+' is found first, so a '-' inside build metadata stays there: in "1.0.0+a-b" the build is
    // "a-b" and there is no pre-release.
    std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), true);
        if (!build) {
            return std::nullopt;
        }
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    // Only the first '-' splits, so in "1.0.0-a-b" the pre-release is the single identifier "a-b".
    std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(dash + 1), false);
        if (!pre) {
            return std::nullopt;
        }
        v.pre_release = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t dot = i < 2 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) {
            return std::nullopt;
        }
        auto n = parse_number(text.substr(0, dot));
        if (!n) {
            return std::nullopt;
        }
        *fields[i] = *n;
        // Fields before the last skip their dot; the last consumes everything.
        text.remove_prefix(i < 2 ? dot + 1 : dot);
    }
    return v;
}

std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    append_joined(out, '-', pre_release);
    append_joined(out, '+', build);
    return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        c != 0) {
        return c;
    }
    // A release ranks above its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        // Example: 1.0.0 ranks above 1.0.0-rc.1.
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) {
        return c;
    }
    // Build metadata as the last key: none ranks below any.
    return compare_identifiers(a.build, b.build);
}

bool operator==(const SemVer& a, const SemVer& b) {
    // This agrees with <=>, because compare_identifier reports equal only for identical text.
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch &&
           a.pre_release == b.pre_release && a.build == b.build;
}

}  // namespace kelmor::base
