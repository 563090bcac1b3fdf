#pragma once
// The application's insides, shared by the files of the GTK back end. Everything here is touched
// on the main thread only, except `runtime`, the handler and the description, which are read-only
// while the loop runs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/application.hpp"
#include "framework/builder_state.hpp"
#include "framework/gtk/glib_ref.hpp"
#include "framework/ipc.hpp"
#include "framework/single_instance.hpp"

namespace kelmor::framework::gtk {

struct App;

// One window with its web view.
class WebWindow final : public WindowHandle {
  public:
    WebWindow(App& app, const WindowSettings& settings);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    bool show() override;
    bool unminimize() override;
    bool set_focus() override;

    const std::string& label() const { return label_; }
    WebKitWebView* view() const { return view_; }
    EventSubscriptions& subscriptions() { return subscriptions_; }
    // Whether the document now shown (committed and current) is from the private origin.
    bool shows_private_origin() const;
    void run_script(const std::string& script);
    // Keeps a dropped call's reply unanswered while its page lives: the web view would otherwise
    // resolve the call with nothing when the reply is let go.
    void hold_unanswered(WebKitScriptMessageReply* reply);

  private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_close(WebKitWebView* view, gpointer self);
    static void on_destroy(GtkWidget* window, gpointer self);

    App& app_;
    std::string label_;
    GtkWidget* window_ = nullptr;    // owned by GTK as a toplevel until destroyed
    WebKitWebView* view_ = nullptr;  // owned by the window
    GRef<WebKitUserContentManager> content_;
    gulong bridge_handler_ = 0;
    GRef<GtkCssProvider> css_;
    std::string committed_uri_;
    EventSubscriptions subscriptions_;
    std::deque<std::unique_ptr<WebKitScriptMessageReply, void (*)(WebKitScriptMessageReply*)>>
        unanswered_;
};

struct App final : PlatformApplication {
    bool automation = false;
    GRef<WebKitWebContext> context;
    std::vector<std::unique_ptr<WebWindow>> windows;

    WindowHandle* get_window(std::string_view label) override;
    bool emit(std::string_view event, std::string payload_json) override;
    std::expected<int, std::string> run(const RunOptions& options) override;

    void window_destroyed(WebWindow* window);
};

// asset_scheme.cpp: serves the private origin from the description's asset handler.
void register_private_scheme(App& app);
// bridge.cpp: the host bridge's channel of one web view; returns the signal handler's id.
gulong connect_bridge(App& app, WebWindow& window, WebKitUserContentManager* content);
// automation.cpp: lets a WebDriver session drive the first window.
void enable_automation(App& app);

}  // namespace kelmor::framework::gtk
