/*
 * Creates the program's top-level native windows and handles their messages. create registers one
 * shared window class, derives the styles from the settings and creates the window at the system
 * DPI. It then stores the object in the window's user data and swaps in its own procedure, so
 * messages reach handle_message. Next it refits the client area to the monitor's DPI, centres the
 * window when asked and sets the icon. Sizes in the settings are logical pixels at 96 DPI and are
 * scaled on every use, including size limits and DPI changes.
 */
#include "framework/win32/window.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/win32/wide_text.hpp"

namespace kelmor::framework::win32 {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"kelmor-window";
// The largest window size Windows handles.
constexpr LONG UNLIMITED = 0x7FFF;

// Rounds to the nearest pixel: 800 logical pixels at 144 DPI give 1200.
int scaled(double logical, UINT dpi) {
    return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

// The icon as Windows takes it: a 32-bit top-down colour bitmap (BGRA) and an empty mask.
HICON make_icon(const RgbaImage& image) {
    // Rejects empty images and buffers that are not exactly width times height times four bytes; a
    // 16 by 16 image needs 1024 bytes.
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t(image.width) * image.height * 4)
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = LONG(image.width);
    // A negative height makes the bitmap top-down, so the image's first row is the icon's top row.
    header.bV5Height = -LONG(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                            DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour)
        return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    // Red and blue swap places: RGBA comes in and BGRA goes out.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        out[i + 0] = image.pixels[i + 2];
        out[i + 1] = image.pixels[i + 1];
        out[i + 2] = image.pixels[i + 0];
        out[i + 3] = image.pixels[i + 3];
    }
    // Monochrome rows are padded to 16-bit words. A width of 20, for example, takes two words, or
    // 4 bytes per row, all of them zero.
    const std::vector<std::uint8_t> no_mask(((image.width + 15) / 16) * 2 * image.height, 0);
    const HBITMAP mask = CreateBitmap(int(image.width), int(image.height), 1, 1, no_mask.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    const HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    // The icon holds its own copies of the bitmaps, so both are deleted here whether or not the
    // icon was made.
    DeleteObject(colour);
    if (mask)
        DeleteObject(mask);
    return icon;
}

bool register_class() {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    // Messages sent while CreateWindowExW runs, before create swaps in the object's procedure, get
    // default handling.
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    type.lpszClassName = WINDOW_CLASS;
    // A class registered by an earlier window counts as success.
    return RegisterClassExW(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

void NativeWindow::use_per_monitor_dpi() {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

NativeWindow::NativeWindow(const WindowSettings& settings, WindowEvents events)
    : settings_(settings), events_(std::move(events)) {}

std::expected<std::unique_ptr<NativeWindow>, std::string> NativeWindow::create(
    const WindowSettings& settings, const std::optional<RgbaImage>& icon, WindowEvents events) {
    if (!register_class())
        return std::unexpected("cannot register the window class (error " +
                               std::to_string(GetLastError()) + ")");
    std::unique_ptr<NativeWindow> made(new NativeWindow(settings, std::move(events)));
    NativeWindow& self = *made;

    // Without decorations the window is a bare popup; the flags below can still add a sizing frame
    // or the buttons.
    self.style_ = settings.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
    if (settings.resizable)
        self.style_ |= WS_THICKFRAME;
    if (settings.maximizable)
        self.style_ |= WS_MAXIMIZEBOX;
    if (settings.minimizable)
        self.style_ |= WS_MINIMIZEBOX;
    if (settings.always_on_top)
        self.ex_style_ |= WS_EX_TOPMOST;
    if (settings.skip_taskbar)
        self.ex_style_ |= WS_EX_TOOLWINDOW;
    if (settings.background_color) {
        const Rgba& c = *settings.background_color;
        // Used by WM_ERASEBKGND; the colour's alpha does not apply to a brush.
        self.background_ = CreateSolidBrush(RGB(c.r, c.g, c.b));
    }

    // First at the system's DPI; once the window is on its monitor, at that monitor's.
    self.dpi_ = GetDpiForSystem();
    // The outer size that gives the requested client size at this DPI.
    const SIZE size = self.frame_size(settings.width, settings.height, self.dpi_);
    // An explicit position is used only when both coordinates are given and centring is off.
    const bool placed = settings.x && settings.y && !settings.center;
    const int x = placed ? scaled(*settings.x, self.dpi_) : CW_USEDEFAULT;
    const int y = placed ? scaled(*settings.y, self.dpi_) : CW_USEDEFAULT;
    const std::wstring title = wide(settings.title);
    self.window_ =
        CreateWindowExW(self.ex_style_, WINDOW_CLASS, title.c_str(), self.style_, x, y, size.cx,
                        size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!self.window_)
        return std::unexpected("cannot create the window \"" + settings.label + "\" (error " +
                               std::to_string(GetLastError()) + ")");
    // The object pointer is in place before the procedure changes, so the first message the
    // procedure sees finds it.
    SetWindowLongPtrW(self.window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&self));
    SetWindowLongPtrW(self.window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    if (!settings.closable)
        EnableMenuItem(GetSystemMenu(self.window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

    // Refits the client area to the monitor's real DPI. With a system DPI of 96 and a monitor at
    // 144, for example, an 800-pixel logical width becomes 1200 pixels.
    self.dpi_ = GetDpiForWindow(self.window_);
    self.resize_client_to(settings.width, settings.height, self.dpi_, nullptr);
    if (settings.center) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        RECT frame{};
        // Centred in the work area. With a 1920-pixel-wide area and a 1200-pixel frame, for
        // example, the left edge lands at 360.
        if (GetMonitorInfoW(MonitorFromWindow(self.window_, MONITOR_DEFAULTTONEAREST), &monitor) &&
            GetWindowRect(self.window_, &frame)) {
            const RECT& area = monitor.rcWork;
            SetWindowPos(self.window_, nullptr,
                         area.left + (area.right - area.left - (frame.right - frame.left)) / 2,
                         area.top + (area.bottom - area.top - (frame.bottom - frame.top)) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // icon_ is kept so the destructor can free it; the same icon serves as both the big and the
    // small icon.
    if (icon && (self.icon_ = make_icon(*icon))) {
        SendMessageW(self.window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self.icon_));
        SendMessageW(self.window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self.icon_));
    }
    return made;
}

NativeWindow::~NativeWindow() {
    if (window_) {
        // The pointer is cleared first, so messages sent during DestroyWindow fall through to
        // DefWindowProcW instead of reaching this object.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (icon_)
        DestroyIcon(icon_);
    if (background_)
        DeleteObject(background_);
}

SIZE NativeWindow::frame_size(double width, double height, UINT dpi) const {
    RECT frame{0, 0, scaled(width, dpi), scaled(height, dpi)};
    // FALSE because these windows have no menu bar.
    AdjustWindowRectExForDpi(&frame, style_, FALSE, ex_style_, dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// Without `place` the window keeps its position and only its size changes.
void NativeWindow::resize_client_to(double width, double height, UINT dpi, const RECT* place) {
    const SIZE size = frame_size(width, height, dpi);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!place)
        flags |= SWP_NOMOVE;
    SetWindowPos(window_, nullptr, place ? place->left : 0, place ? place->top : 0, size.cx,
                 size.cy, flags);
}

void NativeWindow::show_as_configured() {
    // A window configured as hidden stays hidden, and nothing is focused.
    if (!settings_.visible)
        return;
    ShowWindow(window_, settings_.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(window_);
    if (settings_.focus)
        set_focus();
}

bool NativeWindow::show() {
    if (!window_)
        return false;
    ShowWindow(window_, SW_SHOW);
    return true;
}

bool NativeWindow::unminimize() {
    if (!window_)
        return false;
    // Restores only a minimized window; any other state is left as it is, and the result is still
    // true.
    if (IsIconic(window_))
        ShowWindow(window_, SW_RESTORE);
    return true;
}

bool NativeWindow::set_focus() {
    if (!window_)
        return false;
    // Raises the window, asks for the foreground, and gives it keyboard focus. Windows may refuse
    // the foreground request.
    BringWindowToTop(window_);
    SetForegroundWindow(window_);
    SetFocus(window_);
    return true;
}

LRESULT CALLBACK NativeWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null until create stores the object, and again after the destructor clears it.
    auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

LRESULT NativeWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETMINMAXINFO: {
            auto& limits = *reinterpret_cast<MINMAXINFO*>(lparam);
            // Applied only when at least one minimum is set; the other one counts as 0.
            if (settings_.min_width || settings_.min_height) {
                const SIZE least = frame_size(settings_.min_width.value_or(0),
                                              settings_.min_height.value_or(0), dpi_);
                limits.ptMinTrackSize = {least.cx, least.cy};
            }
            // Without a maximum the window may grow past the screen's size as well.
            const SIZE most = frame_size(settings_.max_width.value_or(UNLIMITED),
                                         settings_.max_height.value_or(UNLIMITED), dpi_);
            limits.ptMaxTrackSize = {std::min<LONG>(most.cx, UNLIMITED),
                                     std::min<LONG>(most.cy, UNLIMITED)};
            return 0;
        }
        case WM_DPICHANGED: {
            // The inner size stays the same in logical pixels; the place is the one Windows
            // suggests.
            RECT client{};
            GetClientRect(window_, &client);
            // The size is taken back to logical pixels with the old DPI before dpi_ changes. A
            // 1200-pixel width at 144 gives 800, which becomes 800 pixels at 96.
            const double width =
                (client.right - client.left) * double(USER_DEFAULT_SCREEN_DPI) / dpi_;
            const double height =
                (client.bottom - client.top) * double(USER_DEFAULT_SCREEN_DPI) / dpi_;
            // The new DPI is in the high word of wparam.
            dpi_ = HIWORD(wparam);
            resize_client_to(width, height, dpi_, reinterpret_cast<const RECT*>(lparam));
            return 0;
        }
        case WM_ERASEBKGND:
            // Returning 1 tells Windows the background is already painted. Without a colour,
            // default erasing happens.
            if (background_) {
                RECT client{};
                GetClientRect(window_, &client);
                FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
                return 1;
            }
            break;
        case WM_SIZE:
            // The callback receives the client rectangle in physical pixels.
            if (events_.resized) {
                RECT client{};
                GetClientRect(window_, &client);
                events_.resized(client);
            }
            return 0;
        case WM_SETFOCUS:
            if (events_.focused)
                events_.focused();
            return 0;
        case WM_CLOSE:
            // Returning here keeps DefWindowProcW from destroying the window.
            if (!settings_.closable)
                return 0;
            break;
        case WM_NCDESTROY: {
            // window_ is cleared first, so calls such as show() from now on return false. The
            // destroyed callback is moved out and runs last, and nothing of this object is touched
            // after it.
            const HWND window = std::exchange(window_, nullptr);
            const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
            // The owner may let go of this object now.
            if (const auto destroyed = std::move(events_.destroyed))
                destroyed();
            return result;
        }
        default:
            break;
    }
    // Every other message gets default handling.
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace kelmor::framework::win32
