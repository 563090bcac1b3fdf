/*
 * Loads the executable's application icon at a requested size and converts it to RGBA. The colour
 * and mask bitmaps are read as 32-bit top-down rows on a screen device context. Alpha comes from
 * the colour bitmap when any of its pixels has nonzero alpha, and otherwise from the AND mask.
 * Handles, bitmaps and the device context are held by owners that release them on every return.
 */
#include <windows.h>

#include <memory>
#include <type_traits>

#include "config/window_icon.hpp"

namespace kelmor::config {
namespace {

// Resource identifier of the icon group loaded below.
constexpr int APPLICATION_ICON = 32512;

struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// Holds the screen device context and releases it when the scope ends, including on early returns.
struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc != nullptr)
            ReleaseDC(nullptr, dc);
    }
};

// The bitmap's pixels as 32-bit BGRA rows, top row first.
std::optional<std::vector<std::uint8_t>> read_bitmap(HDC dc, HBITMAP bitmap, int width,
                                                     int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for the top row first.
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    // GetDIBits returns the number of rows copied; any count other than the full height is a
    // failure.
    if (GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS) != height) {
        return std::nullopt;
    }
    return pixels;
}

// Converts an icon into RGBA: the colour bitmap's alpha when it has one, else the AND mask.
std::optional<IconPixels> icon_pixels(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) {
        return std::nullopt;
    }
    // GetIconInfo hands back new bitmaps that the caller must delete, so both are owned here from
    // the start.
    const BitmapHandle color(info.hbmColor);
    const BitmapHandle mask(info.hbmMask);
    // An icon without a colour bitmap, such as a monochrome one, is not converted.
    if (!color || !mask) {
        return std::nullopt;
    }
    BITMAP bitmap{};
    if (GetObjectW(color.get(), sizeof bitmap, &bitmap) == 0 || bitmap.bmWidth <= 0 ||
        bitmap.bmHeight <= 0) {
        return std::nullopt;
    }
    const int width = bitmap.bmWidth;
    const int height = bitmap.bmHeight;
    const ScreenDc screen;
    if (screen.dc == nullptr) {
        return std::nullopt;
    }
    auto bgra = read_bitmap(screen.dc, color.get(), width, height);
    auto and_mask = read_bitmap(screen.dc, mask.get(), width, height);
    if (!bgra || !and_mask) {
        return std::nullopt;
    }
    bool has_alpha = false;
    // A colour bitmap whose alpha bytes are all zero carries no alpha, so the mask must supply it.
    for (std::size_t i = 3; i < bgra->size() && !has_alpha; i += 4) {
        has_alpha = (*bgra)[i] != 0;
    }
    IconPixels pixels{std::uint32_t(width), std::uint32_t(height), std::move(*bgra)};
    for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
        // Swaps the blue and red bytes to turn BGRA into RGBA.
        std::swap(pixels.rgba[i], pixels.rgba[i + 2]);
        // The mask was read at 32 bits per pixel, so its byte at i belongs to the same pixel as
        // the colour byte at i.
        if (!has_alpha) {
            // A set mask bit means transparent.
            pixels.rgba[i + 3] = (*and_mask)[i] != 0 ? 0 : 255;
        }
    }
    return pixels;
}

}  // namespace

std::optional<IconPixels> load_window_icon(int width_metric, int height_metric) {
    // A null module name gives the executable itself, and each side passes through icon_side.
    const IconHandle icon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(APPLICATION_ICON), IMAGE_ICON,
                   icon_side(width_metric), icon_side(height_metric), LR_DEFAULTCOLOR)));
    // No such icon resource at this size means no icon.
    if (!icon) {
        return std::nullopt;
    }
    return icon_pixels(icon.get());
}

std::optional<IconPixels> load_default_window_icon() {
    // The standard icon size comes from the system metrics for icon width and height.
    return load_window_icon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

}  // namespace kelmor::config
