/*
 * Picks the compiled-in icon image whose side is nearest the wanted size and decodes its PNG
 * through libpng's simplified read API into RGBA rows.
 */
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "config/icon_images.hpp"
#include "config/window_icon.hpp"

namespace kelmor::config {
namespace {

std::optional<IconPixels> decode_png(std::string_view png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    IconPixels pixels{image.width, image.height, {}};
    // With the format set to RGBA, PNG_IMAGE_SIZE gives width × height × 4 bytes; a row stride of
    // 0 below means tightly packed rows.
    pixels.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return pixels;
}

}  // namespace

std::optional<IconPixels> load_window_icon(int width_metric, int height_metric) {
    // The wanted side is the larger of the two. Metrics (0, 48) become 32 and 48, so 48 is wanted.
    const int wanted = std::max(icon_side(width_metric), icon_side(height_metric));
    const IconImage* nearest = nullptr;
    for (const auto& image : icon_images()) {
        const auto distance = [&](const IconImage& i) { return std::abs(int(i.size) - wanted); };
        // Of two equally near images the larger one looks better when scaled.
        if (nearest == nullptr || distance(image) < distance(*nearest) ||
            (distance(image) == distance(*nearest) && image.size > nearest->size)) {
            nearest = &image;
        }
    }
    // No compiled-in images means no icon.
    if (nearest == nullptr) {
        return std::nullopt;
    }
    return decode_png(nearest->png);
}

// There is no system icon metric here; 0 asks for the standard 32.
std::optional<IconPixels> load_default_window_icon() {
    return load_window_icon(0, 0);
}

}  // namespace kelmor::config
