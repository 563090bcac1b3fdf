#pragma once
// One window's WebView2: the controller on the window, the private origin answered from the asset
// handler, the bridge scripts, the bridge channel, the navigation rules and the events. Everything
// here runs on the window's thread; answers made on other threads come back through MainThread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/application.hpp"
#include "framework/ipc.hpp"
#include "framework/runtime.hpp"
#include "framework/win32/com.hpp"
#include "framework/win32/webview2.hpp"

namespace kelmor::framework::win32 {

// What the web views of one application share; it outlives them.
struct WebViewHost {
    const AppDescription& description;
    const CommandHandler& handler;
    Runtime& runtime;
    ComRef<ICoreWebView2Environment> environment;
    // Called once when a web view cannot be created: the application cannot show its page.
    std::function<void(std::string failure)> failed;
};

class WebView final : public std::enable_shared_from_this<WebView> {
  public:
    WebView(WebViewHost& host, const WindowSettings& settings, HWND window);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Creates the controller on the window; the page loads once the scripts are in place.
    void start();
    void resize(const RECT& bounds);
    void focus();
    // Runs `script` in the document now shown when it listens to `event`.
    void deliver_event(std::string_view event, const std::string& script);

    // The answer of a call, back on this thread: posted to the document that made the call, unless
    // another one has replaced it meanwhile.
    void post_answer(std::uint64_t document, const std::string& envelope);

  private:
    void controller_created(HRESULT result, ICoreWebView2Controller* controller);
    void add_scripts(std::size_t next);
    void on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    void finish_request(std::uint64_t number, const AssetResponse& answer);
    void on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void fail(const std::string& step, HRESULT result);
    // Adds a handler of one of the web view's events; it is removed with the web view.
    template <typename Handler, typename Function>
    void subscribe(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*,
                                                                   EventRegistrationToken*),
                   HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken),
                   Function function);

    WebViewHost& host_;
    const WindowSettings& settings_;
    HWND window_;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> view_;
    std::vector<std::string> scripts_;  // the keyed bridge first, then the global scripts
    struct Registration {
        EventRegistrationToken token;
        HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken);
    };
    std::vector<Registration> registrations_;
    // Requests waiting for the asset handler, by number; their COM objects stay on this thread.
    struct PendingRequest {
        ComRef<ICoreWebView2WebResourceRequestedEventArgs> args;
        ComRef<ICoreWebView2Deferral> deferral;
    };
    std::map<std::uint64_t, PendingRequest> pending_;
    std::uint64_t next_request_ = 1;
    // Counts the documents shown: answers and subscriptions belong to one of them.
    std::uint64_t document_ = 0;
    EventSubscriptions subscriptions_;
};

}  // namespace kelmor::framework::win32
