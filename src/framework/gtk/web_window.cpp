/*
 * Builds one GTK top-level window around a WebKit web view: it applies the window settings, the
 * app icon and a background colour set both through CSS and on the view, installs the bridge
 * scripts and the bridge's message handler, then loads the start page. The content manager and the
 * CSS provider are held by GRef, while window_ and view_ are plain pointers that on_destroy clears
 * once GTK destroys the window. For that reason show, unminimize and set_focus check window_
 * first. Each committed document records its address for shows_private_origin and drops the old
 * page's subscriptions and held replies.
 */
#include <array>
#include <cmath>
#include <cstdio>

#include "framework/bridge_script.hpp"
#include "framework/gtk/app.hpp"

namespace kelmor::framework::gtk {
namespace {

// Rounds logical sizes to whole pixels, with halves rounded away from zero: 799.5 becomes 800 and
// 799.4 becomes 799.
int pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

GdkRGBA to_gdk(const Rgba& colour) {
    // Channels are stored as 0..255 bytes and GDK wants 0..1, so 255 maps to 1.0 and 128 to about
    // 0.502.
    return {colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
}

void set_icon(GtkWindow* window, const RgbaImage& icon) {
    // Skips an empty icon, or one whose buffer is not exactly width × height × 4 RGBA bytes; a
    // 16×16 icon must have exactly 1024 bytes.
    if (icon.width == 0 || icon.height == 0 ||
        icon.pixels.size() != std::size_t(icon.width) * icon.height * 4)
        return;
    GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
    // Describes the buffer as 8 bits per sample with alpha, and each row as width × 4 bytes with
    // no padding.
    GRef<GdkPixbuf> pixbuf = GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                  int(icon.height), int(icon.width) * 4));
    // The pixbuf keeps its own reference to the bytes, so dropping this one leaves the pixel data
    // alive for as long as the pixbuf is.
    g_bytes_unref(bytes);
    if (pixbuf)
        gtk_window_set_icon(window, pixbuf.get());
}

// Runs `source` at document start in the top frame of documents whose address matches
// `allow_list` (every document when it is null).
void add_script(WebKitUserContentManager* content, const std::string& source,
                const gchar* const* allow_list) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager keeps the script it was given, so the local reference is released
    // straight away.
    webkit_user_script_unref(script);
}

// The start page: a relative url names a path on the private origin.
std::string start_uri(const std::string& url) {
    // Leading slashes are stripped, so both "/index.html" and "index.html" become the private
    // origin followed by "/index.html".
    std::string_view path = url;
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return std::string(PRIVATE_ORIGIN) + "/" + std::string(path);
}

}  // namespace

WebWindow::WebWindow(App& app, const WindowSettings& settings) : app_(app), label_(settings.label) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, pixels(settings.width), pixels(settings.height));

    GdkGeometry geometry{};
    int hints = 0;
    // Minimum hints are set when either bound is given, and a missing bound falls back to 0.
    if (settings.min_width || settings.min_height) {
        geometry.min_width = pixels(settings.min_width.value_or(0));
        geometry.min_height = pixels(settings.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    // A missing maximum falls back to G_MAXSHORT, so giving only max_width leaves the height
    // practically unbounded.
    if (settings.max_width || settings.max_height) {
        geometry.max_width = pixels(settings.max_width.value_or(G_MAXSHORT));
        geometry.max_height = pixels(settings.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));

    // Centring wins over an explicit position, and a position is used only when both x and y are
    // given; otherwise the window manager places the window.
    if (settings.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (settings.x && settings.y) {
        gtk_window_move(window, pixels(*settings.x), pixels(*settings.y));
    }
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_accept_focus(window, settings.focusable);
    gtk_window_set_focus_on_map(window, settings.focus);
    gtk_window_set_keep_above(window, settings.always_on_top);
    gtk_window_set_keep_below(window, settings.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
    if (settings.visible_on_all_workspaces)
        gtk_window_stick(window);
    if (settings.maximized)
        gtk_window_maximize(window);
    if (settings.fullscreen)
        gtk_window_fullscreen(window);
    if (app.description.icon)
        set_icon(window, *app.description.icon);

    if (settings.background_color) {
        const Rgba& c = *settings.background_color;
        // The longest possible rule, with every channel at 255, is 57 characters, so this buffer
        // always holds it.
        char css[96];
        std::snprintf(css, sizeof css, "window { background-color: rgba(%d, %d, %d, %.4f); }", c.r,
                      c.g, c.b, c.a / 255.0);
        // The provider is kept in css_ for as long as the window lives, and it is added only to
        // this window's style context, at application priority.
        css_ = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_css_provider_load_from_data(css_.get(), css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                       GTK_STYLE_PROVIDER(css_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The call key goes to documents of the private origin alone: WebKit runs the keyed bridge
    // only where the document's address matches, and every other document gets the global
    // scripts' bridge without a key.
    const std::string private_documents = std::string(PRIVATE_ORIGIN) + "/*";
    // WebKit's allow-list is a null-terminated array of address patterns, here the single pattern
    // that covers every path of the private origin.
    const std::array<const gchar*, 2> private_only{private_documents.c_str(), nullptr};
    add_script(content_.get(), private_bridge_script(), private_only.data());
    // Program scripts have no allow-list, so they run in the top frame of every document.
    for (const std::string& source : app.description.scripts)
        add_script(content_.get(), source, nullptr);
    // The handler id is kept so that the destructor can disconnect it from content_.
    bridge_handler_ = connect_bridge(app, *this, content_.get());

    // The view is created with the app's web context and this content manager, so the scripts and
    // the bridge handler are in place before the first load.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context.get(),
                                         "user-content-manager", content_.get(),
                                         "is-controlled-by-automation", app.automation, nullptr));
    WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(web_settings, !settings.javascript_disabled);
    // The web view paints its own background, so the same colour is set on the view as well as on
    // the window.
    if (settings.background_color) {
        const GdkRGBA colour = to_gdk(*settings.background_color);
        webkit_web_view_set_background_color(view_, &colour);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    // Each handler receives this object as user data, which is what the later disconnect-by-data
    // calls match on.
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    // The load starts only after the signals are connected, so the first commit already reaches
    // on_load_changed.
    webkit_web_view_load_uri(view_, start_uri(settings.url).c_str());
    if (settings.visible)
        gtk_widget_show_all(window_);
}

WebWindow::~WebWindow() {
    // The content manager is not tied to the widgets, so its handler is disconnected even when the
    // window is already gone.
    g_signal_handler_disconnect(content_.get(), bridge_handler_);
    if (window_) {
        // When the window still exists, this object's handlers are removed before it is destroyed,
        // so the destroy signal never reaches on_destroy for an object being torn down.
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(window_);
    }
}

bool WebWindow::show() {
    if (!window_)
        return false;
    gtk_widget_show_all(window_);
    return true;
}

bool WebWindow::unminimize() {
    if (!window_)
        return false;
    gtk_window_deiconify(GTK_WINDOW(window_));
    return true;
}

bool WebWindow::set_focus() {
    if (!window_)
        return false;
    gtk_window_present(GTK_WINDOW(window_));
    // Presenting raises the window, and focus then goes to the view so that keyboard input reaches
    // the page.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return true;
}

bool WebWindow::shows_private_origin() const {
    const char* current = webkit_web_view_get_uri(view_);
    // Both the current address and the last committed one must be of the private origin; a null
    // current address, meaning no document yet, gives false.
    return current && is_private_origin_uri(current) && is_private_origin_uri(committed_uri_);
}

void WebWindow::run_script(const std::string& script) {
    // The call passes no cancellable and no callback, so the script's result and any error are
    // discarded.
    webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::hold_unanswered(WebKitScriptMessageReply* reply) {
    // A page that keeps sending bad calls only ever pins the latest few.
    constexpr std::size_t most_held = 64;
    // At 64 held replies the oldest is dropped, releasing its reference, before the new one is
    // added; the 65th held reply pushes out the first.
    if (unanswered_.size() == most_held)
        unanswered_.pop_front();
    // Each entry owns one reference and releases it through webkit_script_message_reply_unref when
    // it is removed or cleared.
    unanswered_.emplace_back(webkit_script_message_reply_ref(reply),
                             webkit_script_message_reply_unref);
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    // Only a commit means a new document; started, redirected and finished events are ignored.
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto& window = *static_cast<WebWindow*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    // A null address is stored as an empty string.
    window.committed_uri_ = uri ? uri : "";
    // A new document has its own listeners; the old ones are gone with their page.
    window.subscriptions_.clear();
    // Replies held for the old page are released along with its subscriptions.
    window.unanswered_.clear();
}

void WebWindow::on_close(WebKitWebView*, gpointer self) {
    auto& window = *static_cast<WebWindow*>(self);
    // The close request may come after the window is already gone, so window_ is checked first.
    if (window.window_)
        gtk_widget_destroy(window.window_);
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto& window = *static_cast<WebWindow*>(self);
    // The view's handlers are removed first, then both pointers are cleared so the methods above
    // see the window as gone, and only then is the app told.
    g_signal_handlers_disconnect_by_data(window.view_, self);
    window.window_ = nullptr;
    window.view_ = nullptr;
    window.app_.window_destroyed(&window);
}

}  // namespace kelmor::framework::gtk
