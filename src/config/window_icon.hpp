#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace kelmor::config {

// An icon's pixels: RGBA, rows top to bottom.
struct IconPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The side of the square icon to load for a system icon metric: a metric of 0 or less means 32.
inline int icon_side(int metric) {
    return metric > 0 ? metric : 32;
}

// The application icon at the system's standard icon size (Windows: the executable's icon group
// 32512 at SM_CXICON x SM_CYICON; elsewhere the compiled-in image nearest to 32). None when the
// icon cannot be loaded.
std::optional<IconPixels> load_default_window_icon();

// The same at the size the two metrics give (each through icon_side).
std::optional<IconPixels> load_window_icon(int width_metric, int height_metric);

}  // namespace kelmor::config
