/*
 * Implements glob matching for window and web view labels and the check whether a caller may run a
 * framework command. compile() accepts a pattern only when every "[" set is closed, so the matcher
 * can rely on set_length finding a closing bracket. command_allowed() goes through the rules and
 * needs a rule with the exact command name, an origin the caller has, and a window or web view
 * pattern that matches.
 */
#include "framework/access.hpp"

#include <algorithm>

namespace kelmor::framework {
namespace {

// Length of the set that starts at pattern[i] == '[', closing bracket included; 0 when unclosed.
// A ']' right after "[" or "[!" belongs to the set.
std::size_t set_length(std::string_view pattern, std::size_t i) {
    // For "[]a]" at 0, the ']' at 1 is part of the set, 'a' follows, and the ']' at 3 closes it,
    // giving length 4. For "[abc" the result is 0.
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '!')
        ++j;
    if (j < pattern.size() && pattern[j] == ']')
        ++j;
    while (j < pattern.size() && pattern[j] != ']')
        ++j;
    return j < pattern.size() ? j - i + 1 : 0;
}

// Whether c is in `set`, the text of one "[...]" including its brackets.
bool set_contains(std::string_view set, char c) {
    // Starts after the opening bracket, and after the '!' when one follows it.
    std::size_t j = 1;
    const bool negated = set[j] == '!';
    if (negated)
        ++j;
    const std::size_t end = set.size() - 1;  // the closing ']'
    bool found = false;
    while (j < end) {
        // A range needs a real upper bound before the closing bracket, so in "[a-]" both 'a' and
        // '-' are literal.
        if (j + 2 < end && set[j + 1] == '-') {
            found = found || (set[j] <= c && c <= set[j + 2]);
            j += 3;
        } else {
            found = found || set[j] == c;
            ++j;
        }
    }
    // Negation flips the result: "[!a-c]" accepts 'd' and rejects 'b'.
    return found != negated;
}

bool match_from(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
    // Iterative matching with one backtrack point for the last '*'.
    std::size_t star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (pc == '*') {
                star_p = ++p;
                star_t = t;
                continue;
            }
            if (pc == '?') {
                ++p, ++t;
                continue;
            }
            // A set that lacks the character falls through to the backtrack below, like a literal
            // mismatch.
            if (pc == '[') {
                const std::size_t length = set_length(pattern, p);
                if (set_contains(pattern.substr(p, length), text[t])) {
                    p += length, ++t;
                    continue;
                }
            } else if (pc == text[t]) {
                ++p, ++t;
                continue;
            }
        }
        if (star_p == std::string_view::npos)
            return false;
        // Let the last '*' swallow one more text character and retry the pattern after it.
        p = star_p;
        t = ++star_t;
    }
    // Stars left at the end of the pattern match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '[')
            continue;
        const std::size_t length = set_length(pattern, i);
        if (length == 0)
            return std::unexpected("unclosed character set in glob pattern");
        // Skip the whole set, so a '[' inside it, as in "[[]", is not checked as the start of
        // another set.
        i += length - 1;
    }
    return GlobPattern(std::string(pattern));
}

bool GlobPattern::matches(std::string_view text) const {
    return match_from(text_, 0, text, 0);
}

bool command_allowed(std::span<const AllowedCommand> rules, std::string_view command,
                     const Caller& caller) {
    const auto matches_any = [](const std::vector<GlobPattern>& patterns, std::string_view label) {
        return std::ranges::any_of(patterns,
                                   [&](const GlobPattern& g) { return g.matches(label); });
    };
    // A rule whose window and web view lists are both empty never allows a call.
    return std::ranges::any_of(rules, [&](const AllowedCommand& rule) {
        if (rule.command != command)
            return false;
        // Local-origin rules refuse callers whose frame does not show the private origin.
        if (rule.origin == CommandOrigin::local && !caller.local_origin)
            return false;
        return matches_any(rule.windows, caller.window) ||
               matches_any(rule.webviews, caller.webview);
    });
}

}  // namespace kelmor::framework
