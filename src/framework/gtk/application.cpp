/*
 * Runs the GTK back end. App::run checks for a running instance first, then opens the display and
 * sets up plugins. It then creates the web context with the private scheme and optional
 * automation, builds the windows and runs gtk_main until the last window's destruction quits it.
 * emit builds an event script and posts it to the main thread, where only windows whose
 * subscriptions want the event run it. A later start's handover is taken whenever its descriptor
 * becomes readable during the loop.
 */
#include <glib-unix.h>

#include <algorithm>

#include "framework/gtk/app.hpp"
#include "framework/gtk/main_thread.hpp"
#include "kelmor/build_config.hpp"

namespace kelmor::framework {
namespace gtk {

WindowHandle* App::get_window(std::string_view label) {
    const auto it =
        std::ranges::find_if(windows, [&](const auto& w) { return w->label() == label; });
    return it == windows.end() ? nullptr : it->get();
}

bool App::emit(std::string_view event, std::string payload_json) {
    // When no script can be made for the event, emit reports false and posts nothing.
    auto script = event_script(event, payload_json);
    if (!script)
        return false;
    // The event name is copied into the job, since the caller's string_view need not outlive it.
    post_to_main([this, event = std::string(event), script = std::move(*script)] {
        for (const auto& window : windows)
            if (window->subscriptions().wants(event))
                window->run_script(script);
    });
    return true;
}

void App::window_destroyed(WebWindow* window) {
    // Erasing destroys the WebWindow; once none remain the loop ends and run() returns.
    std::erase_if(windows, [&](const auto& w) { return w.get() == window; });
    if (windows.empty())
        gtk_main_quit();
}

namespace {

// Holds the main context for the whole run, so that work posted from other threads always waits
// for the main loop instead of running where it was posted.
class MainContextHold {
  public:
    MainContextHold() : held_(g_main_context_acquire(g_main_context_default())) {}
    ~MainContextHold() {
        if (held_)
            g_main_context_release(g_main_context_default());
    }
    MainContextHold(const MainContextHold&) = delete;
    MainContextHold& operator=(const MainContextHold&) = delete;

  private:
    gboolean held_;
};

gboolean on_handover_ready(gint, GIOCondition, gpointer data) {
    static_cast<SingleInstance*>(data)->take_handover();
    return G_SOURCE_CONTINUE;
}

}  // namespace
}  // namespace gtk

std::expected<int, std::string> gtk::App::run(const RunOptions& options) {
    App& app = *this;
    const gtk::MainContextHold hold;

    // Checked before gtk_init_check, so a start that hands over never opens the display.
    const std::optional<std::unique_ptr<SingleInstance>> started = start_single_instance(options);
    if (!started)
        return 0;  // handed over to the running instance
    SingleInstance* const instance = started->get();

    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("cannot open the display");
    g_set_application_name(app.description.product_name.c_str());
    set_up_plugins();

    app.context = gtk::GRef<WebKitWebContext>::adopt(webkit_web_context_new());
    gtk::register_private_scheme(app);
    // Both the run option and the build must allow automation.
    app.automation = options.automation && build_config::allow_automation;
    if (app.automation)
        gtk::enable_automation(app);

    for (const WindowSettings& settings : app.description.windows)
        if (settings.create)
            app.windows.push_back(std::make_unique<gtk::WebWindow>(app, settings));
    if (app.windows.empty())
        return std::unexpected("no window to show");

    guint watch = 0;
    // The watch returns G_SOURCE_CONTINUE, so it takes every later start's handover until removed
    // after the loop.
    if (instance && instance->handover_fd() >= 0)
        watch = g_unix_fd_add(instance->handover_fd(), G_IO_IN, gtk::on_handover_ready, instance);

    gtk_main();

    if (watch)
        g_source_remove(watch);
    return 0;
}

std::unique_ptr<PlatformApplication> make_platform_application() {
    return std::make_unique<gtk::App>();
}

}  // namespace kelmor::framework
