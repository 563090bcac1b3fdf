#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kelmor::framework {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One window of the application. Sizes are logical pixels. Every field has the framework's default;
// the GTK back end applies what GTK can express and leaves the rest at the toolkit's behaviour.
struct WindowSettings {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";  // relative to the private origin
    std::string title;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    std::optional<Rgba> background_color;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true, shadow = true;
    bool visible = true, focus = true, focusable = true;
    bool fullscreen = false, maximized = false, transparent = false;
    bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
    bool skip_taskbar = false, content_protected = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false;
    bool javascript_disabled = false;
    bool incognito = false;
    bool use_https_scheme = false;
};

}  // namespace kelmor::framework
