/*
 * Lets a WebDriver session drive the application. enable_automation allows automation on the web
 * context, and each session that starts is named AUTOMATION_NAME. Whenever the session asks for a
 * web view, it is handed the first window's view.
 */
#include "framework/gtk/app.hpp"

namespace kelmor::framework::gtk {
namespace {

// The name a WebDriver client asks for as browserName.
constexpr const char* AUTOMATION_NAME = "kelmor-launcher";

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    App& app = *static_cast<App*>(data);
    // With no window left the session is given null.
    return app.windows.empty() ? nullptr : app.windows.front()->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, AUTOMATION_NAME);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void enable_automation(App& app) {
    webkit_web_context_set_automation_allowed(app.context.get(), TRUE);
    g_signal_connect(app.context.get(), "automation-started", G_CALLBACK(on_automation_started),
                     &app);
}

}  // namespace kelmor::framework::gtk
