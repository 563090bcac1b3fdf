// The window made from WindowSettings, with real Win32 calls under Wine's null graphics driver.
#include <gtest/gtest.h>

#include "framework/win32/window.hpp"

namespace kelmor::framework::win32 {
namespace {

class Win32Window : public testing::Test {
  protected:
    // Runs once, before the first test creates a window; the size checks below scale by
    // GetDpiForWindow, which depends on the DPI mode chosen here.
    static void SetUpTestSuite() { NativeWindow::use_per_monitor_dpi(); }

    void SetUp() override {
        // A non-ASCII letter, which the first test reads back as UTF-16 through GetWindowTextW.
        settings.title = "KELMOR \u00C4";
        settings.width = 1280;
        settings.height = 760;
        settings.min_width = 850;
        settings.min_height = 600;
        settings.background_color = Rgba{16, 18, 19, 255};
        icon.width = icon.height = 2;
        // Four pixels of four bytes each, R G B A in row order: red, green, blue, then (10, 20,
        // 30).
        icon.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255};
    }

    // Returns null when creation fails and records a test failure with the error text; every
    // window made here counts into destroyed through the same callback.
    std::unique_ptr<NativeWindow> make() {
        WindowEvents events;
        events.destroyed = [this] { ++destroyed; };
        auto made = NativeWindow::create(settings, icon, std::move(events));
        EXPECT_TRUE(made) << (made ? "" : made.error());
        return made ? std::move(*made) : nullptr;
    }

    // GetClientRect's rectangle starts at 0,0, so right and bottom are the width and height.
    static SIZE client_size(HWND window) {
        RECT client{};
        GetClientRect(window, &client);
        return {client.right, client.bottom};
    }

    // What the frame adds to the inner size.
    static SIZE frame_extra(HWND window) {
        RECT outer{};
        GetWindowRect(window, &outer);
        const SIZE inner = client_size(window);
        // Outer minus inner: an outer width of 1296 around an inner width of 1280 gives 16.
        return {outer.right - outer.left - inner.cx, outer.bottom - outer.top - inner.cy};
    }

    static SIZE minimum_tracking_size(HWND window) {
        MINMAXINFO limits{};
        // The limits start zeroed, and the window's own handler fills in the minimum, which
        // includes the frame.
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        return {limits.ptMinTrackSize.x, limits.ptMinTrackSize.y};
    }

    WindowSettings settings;
    RgbaImage icon;
    // Counts the destroyed events of every window made within one test.
    int destroyed = 0;
};

TEST_F(Win32Window, TitleFrameAndInnerSizeInLogicalPixels) {
    const auto window = make();
    ASSERT_TRUE(window);
    const HWND handle = window->handle();
    wchar_t title[64];
    GetWindowTextW(handle, title, 64);
    EXPECT_STREQ(title, L"KELMOR \u00C4");
    const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
    for (const LONG_PTR control :
         {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
        EXPECT_EQ(style & control, control) << std::hex << control;

    // At the DPI of its monitor the inner area holds 1280 x 760 logical pixels, and the window
    // cannot be made smaller than 850 x 600 of them. (Wine keeps every window at the system's
    // DPI, so only that one is seen here.)
    const LONG dpi = LONG(GetDpiForWindow(handle));
    const SIZE inner = client_size(handle);
    // Integer arithmetic: at 144 DPI this gives 1280 * 144 / 96 = 1920 and 760 * 144 / 96 = 1140.
    EXPECT_EQ(inner.cx, 1280 * dpi / 96);
    EXPECT_EQ(inner.cy, 760 * dpi / 96);
    const SIZE least = minimum_tracking_size(handle);
    const SIZE frame = frame_extra(handle);
    // The tracking minimum covers the whole window, so the frame is taken off before comparing.
    EXPECT_EQ(least.cx - frame.cx, 850 * dpi / 96);
    EXPECT_EQ(least.cy - frame.cy, 600 * dpi / 96);
}

TEST_F(Win32Window, WindowsChooseThePositionUnlessSet) {
    // Made before x and y are set, so Windows picks its position; only placed is checked.
    const auto chosen = make();
    settings.x = 123;
    settings.y = 45;
    const auto placed = make();
    ASSERT_TRUE(chosen && placed);
    RECT at{};
    GetWindowRect(placed->handle(), &at);
    // A set position is in logical pixels too: at 120 DPI, 123 becomes 153.
    EXPECT_EQ(at.left, 123 * LONG(GetDpiForWindow(placed->handle())) / 96);
    EXPECT_EQ(at.top, 45 * LONG(GetDpiForWindow(placed->handle())) / 96);
}

TEST_F(Win32Window, CarriesTheIconAndPaintsItsBackground) {
    const auto window = make();
    ASSERT_TRUE(window);
    const auto big =
        reinterpret_cast<HICON>(SendMessageW(window->handle(), WM_GETICON, ICON_BIG, 0));
    ASSERT_TRUE(big);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(big, &info));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = 2;
    // A negative height asks for top-down rows, so bgra[0..3] is the top-left pixel.
    format.bmiHeader.biHeight = -2;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::uint8_t bgra[16] = {};
    const HDC screen = GetDC(nullptr);
    // GetDIBits returns the number of rows copied, here both rows of the 2x2 icon.
    EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, 2, bgra, &format, DIB_RGB_COLORS), 2);
    ReleaseDC(nullptr, screen);
    // GetIconInfo hands out new bitmaps, which the caller must delete.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // Top-left red, bottom-right (10, 20, 30), as B G R A.
    EXPECT_EQ(std::vector<int>(bgra, bgra + 4), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(std::vector<int>(bgra + 12, bgra + 16), (std::vector<int>{30, 20, 10, 255}));

    // What the window paints behind the web view: the background colour.
    const HDC memory = CreateCompatibleDC(nullptr);
    // WM_ERASEBKGND paints into this bitmap instead of the window; (3, 3) lies well inside its 8
    // by 8 pixels.
    const HBITMAP canvas = CreateBitmap(8, 8, 1, 32, nullptr);
    const HGDIOBJ previous = SelectObject(memory, canvas);
    // A nonzero result means the window erased the background itself.
    EXPECT_TRUE(SendMessageW(window->handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0));
    EXPECT_EQ(GetPixel(memory, 3, 3), RGB(16, 18, 19));
    // The previous object is put back first, because GDI cannot delete a bitmap that is still
    // selected into a DC.
    SelectObject(memory, previous);
    DeleteObject(canvas);
    DeleteDC(memory);
}

TEST_F(Win32Window, ClosingDestroysItUnlessItMayNotClose) {
    const auto window = make();
    ASSERT_TRUE(window);
    settings.closable = false;
    const auto fixed = make();
    ASSERT_TRUE(fixed);
    // With closable false the close is refused, so the window stays and the destroyed callback
    // does not fire.
    SendMessageW(fixed->handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(fixed->handle()));
    EXPECT_EQ(destroyed, 0);

    const HWND handle = window->handle();
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(destroyed, 1);
    // The wrapper clears its handle once the window is destroyed.
    EXPECT_EQ(window->handle(), nullptr);
}

TEST_F(Win32Window, ComesToTheFrontRestoredWhenMinimised) {
    const auto window = make();
    ASSERT_TRUE(window);
    // The window is shown first, so that minimising acts on a visible window.
    window->show_as_configured();
    ShowWindow(window->handle(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window->handle()));
    EXPECT_TRUE(window->show());
    EXPECT_TRUE(window->unminimize());
    EXPECT_TRUE(window->set_focus());
    EXPECT_FALSE(IsIconic(window->handle()));
    EXPECT_TRUE(IsWindowVisible(window->handle()));
}

}  // namespace
}  // namespace kelmor::framework::win32
