/*
 * Tests the access rules for commands. GlobPattern compiles shell-style patterns (*, ?, bracket
 * sets with ! negation and ranges) that must match a whole label, case-sensitively.
 * command_allowed grants a command only when a rule names that exact command, the caller is local
 * and one of the rule's window or webview patterns matches the caller's label.
 */
#include <gtest/gtest.h>

#include "framework/access.hpp"

namespace kelmor::framework {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(GlobPattern, MatchesLabels) {
    // A ] right after the opening bracket is a member of the set, and * inside brackets is a
    // literal, so "[]]" matches "]" and "[*]" matches only "*".
    const GlobCase cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "Main", false},
        {"main", "mai", false},
        {"main", "", false},
        {"m*", "main", true},
        {"*", "", true},
        {"*in", "main", true},
        {"ma?n", "main", true},
        {"ma?n", "man", false},
        {"[mn]ain", "nain", true},
        {"[!m]ain", "main", false},
        {"[!m]ain", "rain", true},
        {"[a-z]ain", "main", true},
        {"[a-c]ain", "main", false},
        {"[]]", "]", true},
        {"[*]", "*", true},
        {"[*]", "x", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*main*", "the main one", true},
    };
    for (const auto& c : cases) {
        const auto pattern = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
}

// Since a leading ] counts as a member, "[]" and "[!]" leave their set unclosed, just like "[abc"
// and a trailing "[".
TEST(GlobPattern, RejectsMalformedSets) {
    for (const char* pattern : {"[abc", "[]", "[!]", "main["})
        EXPECT_FALSE(GlobPattern::compile(pattern)) << pattern;
}

// Every pattern passed in must compile, because the optional from compile is dereferenced
// directly; the rule's last field stays empty.
AllowedCommand rule(std::string command, std::vector<std::string> windows,
                    std::vector<std::string> webviews = {}) {
    AllowedCommand allowed{std::move(command), CommandOrigin::local, {}, {}, std::nullopt};
    for (const auto& w : windows)
        allowed.windows.push_back(*GlobPattern::compile(w));
    for (const auto& w : webviews)
        allowed.webviews.push_back(*GlobPattern::compile(w));
    return allowed;
}

TEST(CommandAllowed, NeedsCommandOriginAndLabel) {
    const std::vector<AllowedCommand> rules = {rule("framework:event|listen", {"main"}),
                                               rule("framework:event|unlisten", {}, {"view-*"})};
    struct Case {
        const char* command;
        Caller caller;
        bool allowed;
    };
    // The third label is matched against the webview patterns. The last case passes through
    // "view-*" alone, while the unlisten rule, having no window patterns, refuses "main".
    const Case cases[] = {
        {"framework:event|listen", {true, "main", "main"}, true},
        {"framework:event|listen", {false, "main", "main"}, false},
        {"framework:event|listen", {true, "main2", "main2"}, false},
        {"framework:event|listen", {true, "Main", "Main"}, false},
        {"framework:window|close", {true, "main", "main"}, false},
        {"framework:event|unlisten", {true, "main", "main"}, false},
        {"framework:event|unlisten", {true, "other", "view-1"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command_allowed(rules, c.command, c.caller), c.allowed)
            << c.command << " from " << c.caller.window;
    // With no rules at all, every command is refused, even for a local main caller.
    EXPECT_FALSE(command_allowed({}, "framework:event|listen", {true, "main", "main"}));
}

}  // namespace
}  // namespace kelmor::framework
