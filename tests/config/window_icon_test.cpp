/*
 * Checks the bundled icon images and load_window_icon. The icon data must hold exactly seven
 * square sizes. A requested system metric must pick the nearest of them, decoded into a side ×
 * side × 4 byte RGBA buffer that shows a visible picture that is not all one colour.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "config/icon_images.hpp"
#include "config/window_icon.hpp"

namespace kelmor::config {
namespace {

TEST(IconImages, TheSevenSizesOfTheIconFile) {
    std::vector<std::uint32_t> sizes;
    for (const auto& image : icon_images()) {
        sizes.push_back(image.size);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(WindowIcon, LoadsTheImageNearestToTheAskedSize) {
    struct Case {
        int metric;
        std::uint32_t side;
    };
    // A metric of 0 or -1 falls back to 32. The value 20 sits exactly between 16 and 24 and gets
    // 24. Anything above 256 is capped at 256, and 1 gives the smallest size, 16.
    for (const Case& c : std::array<Case, 7>{
             {{0, 32}, {-1, 32}, {32, 32}, {48, 48}, {20, 24}, {1000, 256}, {1, 16}}}) {
        SCOPED_TRACE(c.metric);
        const auto icon = load_window_icon(c.metric, c.metric);
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->width, c.side);
        EXPECT_EQ(icon->height, c.side);
        ASSERT_EQ(icon->rgba.size(), std::size_t(c.side) * c.side * 4);
        // A real picture: some pixel is opaque and not every pixel is the same.
        bool opaque = false, varied = false;
        // Steps one 4-byte pixel at a time; the fourth byte is alpha, and each pixel is compared
        // with the first.
        for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
            opaque = opaque || icon->rgba[i + 3] == 255;
            varied = varied || !std::equal(icon->rgba.begin() + i, icon->rgba.begin() + i + 4,
                                           icon->rgba.begin());
        }
        EXPECT_TRUE(opaque);
        EXPECT_TRUE(varied);
    }
}

}  // namespace
}  // namespace kelmor::config
