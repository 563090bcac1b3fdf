/*
 * Declares the fake WebView2 object graph and the Pending queue that stands in for the runtime's
 * later completions. A FakeEnvironment owns one Pending, one FakeWebView and one FakeController
 * over that view. The host reaches the view through the controller, and the view queues its
 * completions on the environment's Pending. Public fields record what the host set or called, and
 * the view's raise methods let the test play the runtime's events and read back the host's
 * answers.
 */
#pragma once
// A web view of our own behind the SDK's interfaces (generated stubs answer E_NOTIMPL): only what
// the window host calls does anything. It completes its asynchronous calls when the test lets it
// (run_pending), and raises the runtime's events when the test asks, on the test's thread.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/win32/com.hpp"
#include "framework/win32/wide_text.hpp"
#include "webview2_stubs.h"

namespace kelmor::test {

using framework::win32::ComRef;

// A fake: a stub of the header's interface that answers QueryInterface for `Interfaces`.
template <typename Stub, typename... Interfaces>
using Fake = framework::win32::ComObject<Stub, Interfaces...>;

using framework::win32::make_com;

using framework::win32::utf8;
using framework::win32::wide;

// What the runtime does later: like the runtime, it comes back through the thread's messages.
class Pending {
  public:
    // Creates the message-only window on the calling thread, so jobs run on that thread only.
    Pending();
    ~Pending();
    // Copying is deleted because the window's user data holds this object's address.
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    void push_back(std::function<void()> job);

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    HWND window_ = nullptr;
    // Jobs waiting for their WM_APP; each one has exactly one post already sent.
    std::deque<std::function<void()>> jobs_;
};

class FakeSettings final : public Fake<StubICoreWebView2Settings, ICoreWebView2Settings> {
  public:
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override;
    // Each stays nullopt until the host calls the matching setter, so a test can tell an unset
    // flag from an explicit FALSE.
    std::optional<BOOL> script, web_message, zoom;
};

class FakeWebView final : public Fake<StubICoreWebView2, ICoreWebView2> {
  public:
    // Keeps only a reference, so the Pending must outlive the view; FakeEnvironment ensures this
    // by declaring pending first.
    explicit FakeWebView(Pending& pending) : pending_(pending) {}
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
// add_<event> and remove_<event>, keeping the handlers by token in <event>_.
#define KELMOR_FAKE_EVENT(Event, Handler)                                                  \
    HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler, EventRegistrationToken* token) \
        override {                                                                         \
        token->value = next_token_++;                                                      \
        Event##_[token->value] = ComRef<Handler>::share(handler);                          \
        return S_OK;                                                                       \
    }                                                                                      \
    HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken token) override {      \
        Event##_.erase(token.value);                                                       \
        return S_OK;                                                                       \
    }                                                                                      \
    std::map<std::int64_t, ComRef<Handler>> Event##_;
    // Each event has its own handler map, but tokens come from one shared counter, so no two
    // registrations on a view share a token; removing an unknown token does nothing.
    KELMOR_FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    KELMOR_FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    KELMOR_FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    KELMOR_FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    KELMOR_FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
#undef KELMOR_FAKE_EVENT
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;

    // The runtime's events, raised now. Each returns what the host made of it.
    struct Resource {
        bool deferred = false, completed = false;
        // Empty until some handler calls put_Response, so a request left to the web view keeps it
        // empty.
        std::optional<int> status;
        std::wstring reason, headers;
        std::string body;
    };
    std::shared_ptr<Resource> request_resource(std::string_view uri);
    void post_message(std::string_view source, std::string_view text);
    bool navigation_cancelled(std::string_view uri);
    bool new_window_handled(std::string_view uri);
    void load_document();

    ComRef<FakeSettings> settings = make_com<FakeSettings>();
    std::vector<std::wstring> filters;
    std::vector<std::string> scripts;
    // Counts completion jobs that have run, not scripts added; it lags scripts.size() until the
    // pending jobs run.
    std::size_t scripts_in_place = 0;
    struct Navigation {
        std::string uri;
        // The value of scripts_in_place at the moment Navigate was called.
        std::size_t scripts_in_place;
    };
    std::vector<Navigation> navigations;
    std::vector<std::string> posted;    // PostWebMessageAsJson
    std::vector<std::string> executed;  // ExecuteScript

  private:
    Pending& pending_;
    // Starts at 1 and only grows, so tokens are never reused within one view.
    std::int64_t next_token_ = 1;
};

class FakeController final
    : public Fake<StubICoreWebView2Controller2, ICoreWebView2Controller, ICoreWebView2Controller2> {
  public:
    explicit FakeController(ComRef<FakeWebView> view) : view_(std::move(view)) {}
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override;

    // Both stay nullopt until the host calls put_Bounds or put_DefaultBackgroundColor.
    std::optional<RECT> bounds;
    std::optional<COREWEBVIEW2_COLOR> background;
    int focus_moves = 0;
    bool closed = false;

  private:
    ComRef<FakeWebView> view_;
};

class FakeEnvironment final : public Fake<StubICoreWebView2Environment, ICoreWebView2Environment> {
  public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override;

    // Declared before view and controller: members are built in this order and destroyed in
    // reverse, so the view's Pending exists for the view's whole life.
    Pending pending;
    ComRef<FakeWebView> view = make_com<FakeWebView>(pending);
    // Built from view, which is already constructed because it is declared above.
    ComRef<FakeController> controller = make_com<FakeController>(view);
    // The window passed to CreateCoreWebView2Controller; null until that call.
    HWND parent = nullptr;
};

}  // namespace kelmor::test
