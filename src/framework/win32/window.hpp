#pragma once
// Winsock before windows.h, as asio (included along with the framework) needs it.
#include <winsock2.h>

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/application.hpp"
#include "framework/window_settings.hpp"

namespace kelmor::framework::win32 {

// What the window tells its owner, on the window's thread.
struct WindowEvents {
    std::function<void(const RECT& client)> resized;  // also once the window has its first size
    std::function<void()> focused;                    // the window took the keyboard focus
    std::function<void()> destroyed;                  // closed; the handle is gone
};

// One top-level window made from WindowSettings: title, inner size in logical pixels at the DPI of
// its monitor (the process is per-monitor DPI aware), minimum and maximum size, frame controls,
// position chosen by Windows unless set, background colour, icon.
class NativeWindow final : public WindowHandle {
  public:
    static std::expected<std::unique_ptr<NativeWindow>, std::string> create(
        const WindowSettings& settings, const std::optional<RgbaImage>& icon, WindowEvents events);
    ~NativeWindow() override;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Makes the process per-monitor DPI aware; call before the first window.
    static void use_per_monitor_dpi();

    HWND handle() const { return window_; }
    void on_destroyed(std::function<void()> destroyed) { events_.destroyed = std::move(destroyed); }
    const std::string& label() const { return settings_.label; }
    // Shows the window as its settings ask: visible, maximized, focused.
    void show_as_configured();

    bool show() override;
    bool unminimize() override;
    bool set_focus() override;

  private:
    NativeWindow(const WindowSettings& settings, WindowEvents events);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    // The outer size whose client area is `width` x `height` logical pixels at `dpi`.
    SIZE frame_size(double width, double height, UINT dpi) const;
    void resize_client_to(double width, double height, UINT dpi, const RECT* place);

    WindowSettings settings_;
    WindowEvents events_;
    HWND window_ = nullptr;
    DWORD style_ = 0, ex_style_ = 0;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    HBRUSH background_ = nullptr;
    HICON icon_ = nullptr;
};

}  // namespace kelmor::framework::win32
