#pragma once
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmor::framework {

// A label pattern in glob syntax: "*" any run of characters, "?" one character, "[abc]", "[a-z]",
// "[!abc]" one character of (or not of) a set; "[[]" and similar escape a special character.
// Without special characters it matches its own text alone.
class GlobPattern {
  public:
    // Fails with a description when the pattern is malformed (an unclosed "[", an empty set).
    static std::expected<GlobPattern, std::string> compile(std::string_view pattern);
    bool matches(std::string_view text) const;
    const std::string& text() const { return text_; }

  private:
    explicit GlobPattern(std::string text) : text_(std::move(text)) {}
    std::string text_;  // checked by compile(), so matches() never meets a malformed set
};

// Where a framework command may be called from. The application grants its own page's private
// origin only.
enum class CommandOrigin { local };

// One access rule: a framework command allowed from an origin in windows (or web views) whose
// labels match a pattern.
struct AllowedCommand {
    std::string command;  // the framework command's name, e.g. "framework:event|listen"
    CommandOrigin origin = CommandOrigin::local;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::string> scope;
};

// Who is calling: whether the calling frame shows the private origin, and the labels of its window
// and web view.
struct Caller {
    bool local_origin = false;
    std::string_view window;
    std::string_view webview;
};

// True when a rule names the command, allows the caller's origin and matches its window or web
// view.
bool command_allowed(std::span<const AllowedCommand> rules, std::string_view command,
                     const Caller& caller);

}  // namespace kelmor::framework
