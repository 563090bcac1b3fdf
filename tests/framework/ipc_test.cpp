/*
 * Tests the channel between page and program. read_page_call accepts a call only with the exact
 * key and well-typed fields, and keeps an optional numeric id that reply_ok and reply_err echo.
 * is_private_origin_uri checks a URI against the WebKit or WebView2 private origin. route_call
 * passes program commands to a handler and framework commands through the rules to the event
 * subscriptions. event_script builds a script only from a valid JSON payload.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/ipc.hpp"

namespace kelmor::framework {
namespace {

// Calls must carry exactly this string as "key"; a change in case or length is enough to refuse
// them.
constexpr std::string_view KEY = "0123456789abcdef";

TEST(ReadPageCall, TakesOnlyWellFormedCallsWithTheKey) {
    const auto call = read_page_call(
        R"({"key":"0123456789abcdef","command":"install","args":{"product":"quib"}})", KEY);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "install");
    EXPECT_EQ(nlohmann::json::parse(call->args_json), nlohmann::json({{"product", "quib"}}));

    // Refused, in order: no key, one character in another case, one character short, one too many,
    // a non-string key, a non-string command, no args, an array instead of an object, a negative
    // or string id, and text that is not JSON.
    for (const char* message : {
             R"({"command":"library","args":{}})",
             R"({"key":"0123456789abcdeF","command":"library","args":{}})",
             R"({"key":"0123456789abcde","command":"library","args":{}})",
             R"({"key":"0123456789abcdef0","command":"library","args":{}})",
             R"({"key":1,"command":"library","args":{}})",
             R"({"key":"0123456789abcdef","command":7,"args":{}})",
             R"({"key":"0123456789abcdef","command":"library"})",
             R"(["0123456789abcdef","library",{}])",
             R"({"key":"0123456789abcdef","command":"library","args":{},"id":-1})",
             R"({"key":"0123456789abcdef","command":"library","args":{},"id":"7"})",
             "not json",
         })
        EXPECT_FALSE(read_page_call(message, KEY)) << message;
}

// A channel without answers of its own numbers the calls; the answer names the number.
TEST(ReadPageCall, CarriesTheCallNumberIntoItsAnswer) {
    const auto call =
        read_page_call(R"({"key":"0123456789abcdef","command":"library","args":{},"id":7})", KEY);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(read_page_call(R"({"key":"0123456789abcdef","command":"x","args":{}})", KEY)->id,
              std::nullopt);
    // The given JSON text is spliced in unchanged as the ok or err value, with the id first when
    // the call had one and no id field otherwise.
    EXPECT_EQ(reply_ok(R"({"a":1})", call->id), R"({"id":7,"ok":{"a":1}})");
    EXPECT_EQ(reply_err(R"("no")", call->id), R"({"id":7,"err":"no"})");
    EXPECT_EQ(reply_ok("null"), R"({"ok":null})");
}

TEST(PrivateOrigin, OnlyTheExactOrigin) {
    struct Case {
        std::string_view origin, uri;
        bool expected;
    };
    // A URI matches only when the exact scheme and host are followed by nothing, a path or a
    // query. A longer host, a port, user info, upper case, another scheme, a subdomain, or the
    // origin text inside another URI all fail.
    const Case cases[] = {
        {WEBKIT_PRIVATE_ORIGIN, "kelmor://localhost", true},
        {WEBKIT_PRIVATE_ORIGIN, "kelmor://localhost/", true},
        {WEBKIT_PRIVATE_ORIGIN, "kelmor://localhost/index.html?x#y", true},
        {WEBKIT_PRIVATE_ORIGIN, "kelmor://localhost?x", true},
        {WEBKIT_PRIVATE_ORIGIN, "kelmor://localhost.evil/", false},
        {WEBKIT_PRIVATE_ORIGIN, "kelmor://localhost:80/", false},
        {WEBKIT_PRIVATE_ORIGIN, "kelmor://localhost@evil/", false},
        {WEBKIT_PRIVATE_ORIGIN, "kelmor://LOCALHOST/", false},
        {WEBKIT_PRIVATE_ORIGIN, "kelmor://other/", false},
        {WEBKIT_PRIVATE_ORIGIN, "http://localhost/", false},
        {WEBKIT_PRIVATE_ORIGIN, "data:text/html,kelmor://localhost/", false},
        {WEBKIT_PRIVATE_ORIGIN, "about:blank", false},
        {WEBKIT_PRIVATE_ORIGIN, "", false},
        {WEBVIEW2_PRIVATE_ORIGIN, "http://kelmor.localhost/index.html", true},
        {WEBVIEW2_PRIVATE_ORIGIN, "http://kelmor.localhost", true},
        {WEBVIEW2_PRIVATE_ORIGIN, "http://kelmor.localhost.evil/", false},
        {WEBVIEW2_PRIVATE_ORIGIN, "http://kelmor.localhost:8080/", false},
        {WEBVIEW2_PRIVATE_ORIGIN, "https://kelmor.localhost/", false},
        {WEBVIEW2_PRIVATE_ORIGIN, "http://evil.kelmor.localhost/", false},
        {WEBVIEW2_PRIVATE_ORIGIN, "kelmor://localhost/", false},
    };
    for (const auto& [origin, uri, expected] : cases)
        EXPECT_EQ(is_private_origin_uri(uri, origin), expected) << uri;
}

// Records each answer as "ok " or "err " plus its JSON, so a test sees which way a call was
// answered and how often.
class RecordingResponder final : public Responder {
  public:
    void resolve(std::string json) override { answers.push_back("ok " + json); }
    void reject(std::string json) override { answers.push_back("err " + json); }
    std::vector<std::string> answers;
};

class RouteCall : public testing::Test {
  protected:
    // Three rules for the "main" window. The third names a command that passes the rules but is no
    // framework command, to show that passing the rules alone is not enough. The handler records
    // every call it is shown and claims only "library", moving the call and its responder into
    // taken so the test can answer later.
    RouteCall() {
        AllowedCommand listen{std::string(LISTEN_COMMAND), CommandOrigin::local, {}, {}, {}};
        listen.windows.push_back(*GlobPattern::compile("main"));
        AllowedCommand unlisten = listen;
        unlisten.command = UNLISTEN_COMMAND;
        // Allowed, but no command of the framework: still unknown.
        AllowedCommand unknown = listen;
        unknown.command = "framework:window|frobnicate";
        rules = {listen, unlisten, unknown};
        handler = [this](CommandCall& call) {
            handled.push_back(call.name + " " + call.args_json);
            if (call.name != "library")
                return false;
            taken = std::move(call);
            return true;
        };
    }

    // The one answer the call got, or "" when it got none.
    std::string route(std::string command, std::string args, Caller caller = local_main) {
        // A fresh responder per call; a call may be answered at most once, and "" means it was
        // handed on unanswered.
        auto responder = std::make_shared<RecordingResponder>();
        route_call({std::move(command), std::move(args), std::nullopt}, caller, rules, handler,
                   subscriptions, responder);
        EXPECT_LE(responder->answers.size(), 1u);
        return responder->answers.empty() ? "" : responder->answers.front();
    }

    // Local, with window and webview both "main", which the fixture's rules accept.
    static constexpr Caller local_main{true, "main", "main"};
    std::vector<AllowedCommand> rules;
    CommandHandler handler;
    std::vector<std::string> handled;
    CommandCall taken;
    EventSubscriptions subscriptions;
};

TEST_F(RouteCall, ProgramCommandsGoToTheHandlerFromThePrivateOriginOnly) {
    // The handler took "library", so nothing has answered yet; the answer appears only once the
    // test resolves taken.responder.
    EXPECT_EQ(route("library", R"({"refresh":false})"), "");
    EXPECT_EQ(taken.name, "library");
    EXPECT_EQ(taken.args_json, R"({"refresh":false})");
    ASSERT_TRUE(taken.responder);
    taken.responder->resolve("null");
    EXPECT_EQ(static_cast<RecordingResponder&>(*taken.responder).answers.front(), "ok null");

    // Names are case-sensitive: the handler refuses "Library" and any name it does not claim, and
    // route_call then answers "not found".
    EXPECT_EQ(route("Library", "{}"), R"(err "Command Library not found")");
    EXPECT_EQ(route("launcher-update", "{}"), R"(err "Command launcher-update not found")");

    // Cleared so the check below proves that a non-local caller is refused before the handler sees
    // anything.
    handled.clear();
    EXPECT_EQ(route("library", "{}", {false, "main", "main"}),
              R"(err "Command library not allowed by ACL")");
    EXPECT_EQ(route("install", "{}", {false, "main", "main"}),
              R"(err "Command install not allowed by ACL")");
    EXPECT_TRUE(handled.empty());
}

TEST_F(RouteCall, FrameworkCommandsNeedARule) {
    // Any command with the framework: prefix, even the bare prefix, is refused without a matching
    // rule instead of reaching the handler.
    const std::pair<const char*, const char*> refused[] = {
        {"framework:window|close", R"(err "Command framework:window|close not allowed by ACL")"},
        {"framework:updater|check", R"(err "Command framework:updater|check not allowed by ACL")"},
        {"framework:", R"(err "Command framework: not allowed by ACL")"},
    };
    for (const auto& [command, answer] : refused)
        EXPECT_EQ(route(command, "{}"), answer);
    EXPECT_EQ(
        route("framework:event|listen", R"({"event":"x","handler":1})", {true, "main2", "main2"}),
        R"(err "Command framework:event|listen not allowed by ACL")");
    EXPECT_EQ(
        route("framework:event|listen", R"({"event":"x","handler":1})", {false, "main", "main"}),
        R"(err "Command framework:event|listen not allowed by ACL")");
    // This call passes the fixture's rule yet names no framework command, so it is answered "not
    // found", and nothing was handed to the handler or subscribed.
    EXPECT_EQ(route("framework:window|frobnicate", "{}"),
              R"(err "Command framework:window|frobnicate not found")");
    EXPECT_TRUE(handled.empty());
    EXPECT_FALSE(subscriptions.wants("x"));
}

TEST_F(RouteCall, ListenAndUnlisten) {
    // listen answers with the handler number it was given, and unlisten takes that number as
    // eventId. Removing 4 ends "launcher-selection" but leaves subscription 5 for
    // "launcher-progress" in place.
    EXPECT_EQ(route("framework:event|listen", R"({"event":"launcher-selection","handler":4})"),
              "ok 4");
    EXPECT_EQ(route("framework:event|listen", R"({"event":"launcher-progress","handler":5})"),
              "ok 5");
    EXPECT_TRUE(subscriptions.wants("launcher-selection"));
    EXPECT_EQ(route("framework:event|unlisten", R"({"event":"launcher-selection","eventId":4})"),
              "ok null");
    EXPECT_FALSE(subscriptions.wants("launcher-selection"));
    EXPECT_TRUE(subscriptions.wants("launcher-progress"));

    // An argument error names the missing or mistyped key, and nothing is subscribed.
    EXPECT_EQ(route("framework:event|listen", R"({"handler":6})"),
              "err \"invalid args `event` for command `framework:event|listen`: command "
              "framework:event|listen missing required key event\"");
    EXPECT_EQ(route("framework:event|listen", R"({"event":"x","handler":-1})"),
              "err \"invalid args `handler` for command `framework:event|listen`: expected an "
              "unsigned integer\"");
    EXPECT_FALSE(subscriptions.wants("x"));
}

TEST(EventScript, CarriesOnlyJsonValues) {
    // The event name and payload become the two arguments of a call. The payload is parsed and
    // written out again compactly, and the name is JSON-quoted, so a quote or "</script>" stays
    // inside a string.
    const auto script = event_script("launcher-selection", R"("quib")");
    ASSERT_TRUE(script);
    EXPECT_NE(script->find(R"(("launcher-selection","quib"))"), std::string::npos) << *script;

    const auto quoted = event_script("a\"b</script>", R"({"x" : [1, 2]})");
    ASSERT_TRUE(quoted);
    EXPECT_NE(quoted->find(R"(("a\"b</script>",{"x":[1,2]}))"), std::string::npos) << *quoted;

    // A payload that is not exactly one JSON value (empty, trailing text, unclosed, two values, a
    // bare word) yields no script at all.
    for (const char* payload : {"", "1);alert(1", "\"quib\"); alert(1); (\"", "{", "1 2", "quib"})
        EXPECT_FALSE(event_script("launcher-selection", payload)) << payload;
}

}  // namespace
}  // namespace kelmor::framework
