#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace kelmor::config {

// One image of the application icon as stored in icons/icon.ico: square, PNG-encoded.
struct IconImage {
    std::uint32_t size;
    std::string_view png;
};

// The icon's PNG images, compiled in, in the icon file's order (Windows reads the icon resource
// instead).
std::span<const IconImage> icon_images();

}  // namespace kelmor::config
