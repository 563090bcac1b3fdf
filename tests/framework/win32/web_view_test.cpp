// The window host's glue against the web view of fake_webview2.hpp, driven as the WebView2
// runtime would drive it: the real Win32 window and message loop, the real runtime and bridge code.
// Winsock before windows.h, as asio (included along with the framework) needs it.
#include <winsock2.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "fake_webview2.hpp"
#include "framework/bridge_script.hpp"
#include "framework/win32/application.hpp"
#include "framework/win32/main_thread.hpp"

namespace kelmor::test {
namespace {

using namespace std::chrono_literals;
using framework::win32::Application;

constexpr std::string_view PAGE = "http://kelmor.localhost/index.html";
constexpr std::string_view ELSEWHERE = "https://example.com/index.html";

class WebViewGlue : public testing::Test {
  protected:
    void SetUp() override {
        app.description.identifier = "test.kelmor.glue";
        framework::WindowSettings window;
        window.title = "KELMOR";
        window.background_color = framework::Rgba{16, 18, 19, 255};
        app.description.windows = {window};
        app.description.scripts = {"/* global one */", "/* global two */"};
        framework::AllowedCommand listen;
        listen.command = std::string(framework::LISTEN_COMMAND);
        listen.windows.push_back(*framework::GlobPattern::compile("main"));
        app.description.access_rules = {listen};
        app.description.assets = [this](std::string_view path) {
            {
                const std::lock_guard held(lock);
                asked.emplace_back(path);
            }
            if (path.substr(0, path.find('?')) == "/launcher.js")
                return framework::AssetResponse{
                    200, {{"Content-Type", "text/javascript"}, {"X-Test", "yes"}}, "let x = 1;"};
            return framework::AssetResponse{
                500, {{"Content-Type", "text/plain"}}, "asset not found: " + std::string(path)};
        };
        app.handler = [this](framework::CommandCall& call) {
            const std::lock_guard held(lock);
            if (call.name != "library")
                return false;
            calls.push_back(std::move(call));
            return true;
        };
        const auto started = app.start({});
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(*started);
        ASSERT_TRUE(pump_until([&] { return !view().navigations.empty(); }));
    }

    FakeWebView& view() { return *environment->view; }

    // Runs the window's messages and the runtime's pending work until `done` holds.
    template <typename Condition>
    bool pump_until(Condition done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            MSG message;
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            else
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return true;
    }

    // Runs everything already posted to the window's thread: what a call or an event sends the
    // page is posted there before the call returns.
    void settle() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        framework::win32::MainThread::post([done] { *done = true; });
        ASSERT_TRUE(pump_until([&] { return done->load(); }));
    }

    // A keyed call as the private page's bridge sends it.
    static std::string call(std::string_view command, std::string_view args, int id,
                            std::string_view key = framework::call_key()) {
        return R"({"key":")" + std::string(key) + R"(","command":")" + std::string(command) +
               R"(","args":)" + std::string(args) + R"(,"id":)" + std::to_string(id) + "}";
    }

    ComRef<FakeEnvironment> environment = make_com<FakeEnvironment>();
    std::wstring data_folder;
    std::optional<BOOL> extensions;
    Application app{[this](const std::wstring& folder, ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)
                        -> std::expected<void, std::string> {
        data_folder = folder;
        if (const auto sixth = ComRef<ICoreWebView2EnvironmentOptions>::share(options)
                                   .query<ICoreWebView2EnvironmentOptions6>()) {
            BOOL enabled = TRUE;
            sixth->get_AreBrowserExtensionsEnabled(&enabled);
            extensions = enabled;
        }
        ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> later =
            ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
        environment->pending.push_back([this, later] { later->Invoke(S_OK, environment.get()); });
        return {};
    }};
    std::mutex lock;
    std::vector<std::string> asked;
    std::vector<framework::CommandCall> calls;
};

TEST_F(WebViewGlue, SetsUpTheWebViewBeforeTheFirstNavigation) {
    // The keyed bridge first, then the global scripts in their order, each in place before the
    // start page is asked for.
    EXPECT_EQ(view().scripts, (std::vector<std::string>{framework::private_bridge_script(),
                                                        "/* global one */", "/* global two */"}));
    ASSERT_EQ(view().navigations.size(), 1u);
    EXPECT_EQ(view().navigations[0].uri, PAGE);
    EXPECT_EQ(view().navigations[0].scripts_in_place, 3u);
    EXPECT_EQ(view().filters, (std::vector<std::wstring>{L"http://kelmor.localhost/*"}));

    EXPECT_EQ(view().settings->zoom, FALSE);
    EXPECT_EQ(view().settings->script, TRUE);
    EXPECT_EQ(extensions, FALSE);
    const auto& background = environment->controller->background;
    ASSERT_TRUE(background);
    EXPECT_EQ(std::vector<int>({background->A, background->R, background->G, background->B}),
              std::vector<int>({255, 16, 18, 19}));

    // On the window, filling its inner area.
    const HWND window = environment->parent;
    ASSERT_TRUE(IsWindow(window));
    RECT client{};
    GetClientRect(window, &client);
    ASSERT_TRUE(environment->controller->bounds);
    EXPECT_EQ(environment->controller->bounds->right, client.right);
    EXPECT_EQ(environment->controller->bounds->bottom, client.bottom);

    // Its data in the user's local application data, never beside the program.
    wchar_t* local = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    EXPECT_EQ(data_folder, std::wstring(local) + L"\\test.kelmor.glue");
    CoTaskMemFree(local);
}

TEST_F(WebViewGlue, AnswersThePrivateOriginFromTheAssets) {
    const auto script = view().request_resource("http://kelmor.localhost/launcher.js?v=2");
    const auto missing = view().request_resource("http://kelmor.localhost/nothing");
    const auto foreign = view().request_resource("https://kelmor.localhost.example/launcher.js");
    ASSERT_TRUE(pump_until([&] { return script->completed && missing->completed; }));

    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->reason, L"OK");
    EXPECT_EQ(script->headers, L"Content-Type: text/javascript\r\nX-Test: yes");
    EXPECT_EQ(script->body, "let x = 1;");
    EXPECT_EQ(missing->status, 500);
    EXPECT_EQ(missing->reason, L"Internal Server Error");
    EXPECT_EQ(missing->headers, L"Content-Type: text/plain");
    EXPECT_EQ(missing->body, "asset not found: /nothing");
    // Left to the web view.
    EXPECT_FALSE(foreign->deferred);
    // Served side by side on the runtime.
    const std::lock_guard held(lock);
    std::ranges::sort(asked);
    EXPECT_EQ(asked, (std::vector<std::string>{"/launcher.js?v=2", "/nothing"}));
}

TEST_F(WebViewGlue, CallsOfThePrivatePageReachTheHandlerAndGetTheirAnswer) {
    view().post_message("http://kelmor.localhost/index.html",
                        call("library", R"({"refresh":true})", 7));
    ASSERT_TRUE(pump_until([&] {
        const std::lock_guard held(lock);
        return !calls.empty();
    }));
    std::shared_ptr<framework::Responder> responder;
    {
        const std::lock_guard held(lock);
        EXPECT_EQ(calls[0].args_json, R"({"refresh":true})");
        responder = calls[0].responder;
    }
    // Answered from another thread, as a command task does.
    std::thread([&] { responder->resolve(R"({"products":[]})"); }).join();
    ASSERT_TRUE(pump_until([&] { return !view().posted.empty(); }));
    EXPECT_EQ(view().posted, (std::vector<std::string>{R"({"id":7,"ok":{"products":[]}})"}));
}

TEST_F(WebViewGlue, RefusesCallsFromElsewhereOrWithoutTheKey) {
    struct Case {
        std::string_view source;
        std::string message;
        std::vector<std::string> answers;  // what the page is sent; none for a dropped call
    };
    const Case cases[] = {
        // The keyless bridge of another origin: refused by the origin check.
        {ELSEWHERE,
         call("library", "{}", 1, ""),
         {R"({"id":1,"err":"Command library not allowed by ACL"})"}},
        {ELSEWHERE,
         call("framework:event|listen", R"({"event":"x","handler":1})", 2, ""),
         {R"({"id":2,"err":"Command framework:event|listen not allowed by ACL"})"}},
        // The key is worth nothing elsewhere, and a wrong or missing key on the page is dropped.
        {ELSEWHERE, call("library", "{}", 3), {}},
        {PAGE, call("library", "{}", 4, "guess"), {}},
        {PAGE, call("library", "{}", 5, ""), {}},
        {PAGE, "not json", {}},
        // From the page: the access rules still hold for the framework's own commands.
        {PAGE,
         call("framework:window|close", "{}", 6),
         {R"({"id":6,"err":"Command framework:window|close not allowed by ACL"})"}},
        {PAGE, call("Library", "{}", 7), {R"({"id":7,"err":"Command Library not found"})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        view().posted.clear();
        view().post_message(c.source, c.message);
        settle();
        EXPECT_EQ(view().posted, c.answers);
    }
    const std::lock_guard held(lock);
    EXPECT_TRUE(calls.empty());
}

TEST_F(WebViewGlue, KeepsTheWindowOnThePrivateOrigin) {
    const std::pair<std::string_view, bool> navigations[] = {
        {"http://kelmor.localhost/index.html", false},
        {"http://kelmor.localhost/", false},
        {"https://example.com/", true},
        {"http://kelmor.localhost.example.com/", true},
        {"https://kelmor.localhost/", true},
        {"data:text/html,<p>elsewhere", true},
        {"about:blank", true},
    };
    for (const auto& [uri, cancelled] : navigations)
        EXPECT_EQ(view().navigation_cancelled(uri), cancelled) << uri;
    EXPECT_TRUE(view().new_window_handled("https://example.com/"));
    EXPECT_TRUE(view().new_window_handled("http://kelmor.localhost/index.html"));
}

TEST_F(WebViewGlue, EventsReachTheDocumentThatListens) {
    EXPECT_TRUE(app.emit("launcher-selection", R"("quib")"));  // nobody listens yet
    settle();
    view().post_message(
        PAGE, call("framework:event|listen", R"({"event":"launcher-selection","handler":3})", 1));
    ASSERT_TRUE(pump_until([&] { return !view().posted.empty(); }));
    EXPECT_EQ(view().posted[0], R"({"id":1,"ok":3})");
    EXPECT_TRUE(view().executed.empty());

    // From a command task's thread.
    std::thread([&] {
        app.emit("launcher-progress", R"({"product":"quib"})");
        app.emit("launcher-selection", R"("quib")");
    }).join();
    ASSERT_TRUE(pump_until([&] { return !view().executed.empty(); }));
    ASSERT_EQ(view().executed.size(), 1u);
    EXPECT_EQ(
        view().executed[0],
        R"(window.__KELMOR_HOST_EMIT__ && window.__KELMOR_HOST_EMIT__("launcher-selection","quib");)");

    // A new document has not listened yet, and no answer of the old one's calls reaches it.
    view().post_message(PAGE, call("library", "{}", 2));
    ASSERT_TRUE(pump_until([&] {
        const std::lock_guard held(lock);
        return !calls.empty();
    }));
    view().load_document();
    view().posted.clear();
    view().executed.clear();
    {
        const std::lock_guard held(lock);
        calls[0].responder->resolve("null");
    }
    app.emit("launcher-selection", R"("tavisk")");
    settle();
    EXPECT_TRUE(view().posted.empty());
    EXPECT_TRUE(view().executed.empty());
}

TEST_F(WebViewGlue, ClosingTheWindowEndsTheLoop) {
    EXPECT_EQ(app.get_window("main") != nullptr, true);
    PostMessageW(environment->parent, WM_CLOSE, 0, 0);
    const auto ended = app.loop();
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(*ended, 0);
    EXPECT_TRUE(environment->controller->closed);
    EXPECT_EQ(app.get_window("main"), nullptr);
}

}  // namespace
}  // namespace kelmor::test
