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
#include "webview2_stubs.h"

namespace kelmor::test {

using framework::win32::ComRef;

// IUnknown for a fake: answers IUnknown and `Interfaces`.
template <typename Stub, typename... Interfaces>
class Fake : public Stub {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid == __uuidof(IUnknown))
            *out = static_cast<IUnknown*>(this);
        (void)((iid == __uuidof(Interfaces) && (*out = static_cast<Interfaces*>(this))) || ...);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    virtual ~Fake() = default;

  private:
    ULONG references_ = 1;
};

template <typename T, typename... Args>
ComRef<T> make_fake(Args&&... args) {
    return ComRef<T>::adopt(new T(std::forward<Args>(args)...));
}

std::wstring wide(std::string_view text);
std::string utf8(std::wstring_view text);

// What the runtime does later: like the runtime, it comes back through the thread's messages.
class Pending {
  public:
    Pending();
    ~Pending();
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    void push_back(std::function<void()> job);

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    HWND window_ = nullptr;
    std::deque<std::function<void()>> jobs_;
};

class FakeSettings final : public Fake<StubICoreWebView2Settings, ICoreWebView2Settings> {
  public:
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override;
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override;
    std::optional<BOOL> script, web_message, zoom;
};

class FakeWebView final : public Fake<StubICoreWebView2, ICoreWebView2> {
  public:
    explicit FakeWebView(Pending& pending) : pending_(pending) {}
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                             EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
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
        std::optional<int> status;
        std::wstring reason, headers;
        std::string body;
    };
    std::shared_ptr<Resource> request_resource(std::string_view uri);
    void post_message(std::string_view source, std::string_view text);
    bool navigation_cancelled(std::string_view uri);
    bool new_window_handled(std::string_view uri);
    void load_document();

    ComRef<FakeSettings> settings = make_fake<FakeSettings>();
    std::vector<std::wstring> filters;
    std::vector<std::string> scripts;
    std::size_t scripts_in_place = 0;
    struct Navigation {
        std::string uri;
        std::size_t scripts_in_place;
    };
    std::vector<Navigation> navigations;
    std::vector<std::string> posted;    // PostWebMessageAsJson
    std::vector<std::string> executed;  // ExecuteScript

  private:
    template <typename Handler>
    using Handlers = std::map<std::int64_t, ComRef<Handler>>;
    template <typename Handler>
    HRESULT add(Handlers<Handler>& handlers, Handler* handler, EventRegistrationToken* token);

    Pending& pending_;
    std::int64_t next_token_ = 1;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_handlers_;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> message_handlers_;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_handlers_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> window_handlers_;
    Handlers<ICoreWebView2ContentLoadingEventHandler> loading_handlers_;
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

    Pending pending;
    ComRef<FakeWebView> view = make_fake<FakeWebView>(pending);
    ComRef<FakeController> controller = make_fake<FakeController>(view);
    HWND parent = nullptr;
};

}  // namespace kelmor::test
