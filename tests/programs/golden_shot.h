// The programs' pictures compared with goldens checked by eye.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/programs/program_run.h"
#include "tests/support/shared_data.h"

namespace programs_test {

// Whether two shots show the same picture: at most 1 % of the pixels may differ by
// more than 32 in a channel, which leaves room for a figure that changes (the free
// space a drive reports).
inline testing::AssertionResult ShotsMatch(const fs::path& shot, const fs::path& golden) {
    // Cairo hands back an error surface rather than null when a PNG cannot be read, so the lambda
    // destroys that surface and returns null, letting the caller test both images with one check.
    auto load = [](const fs::path& png) {
        cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return static_cast<cairo_surface_t*>(nullptr);
        }
        return surface;
    };
    cairo_surface_t* actual = load(shot);
    cairo_surface_t* expected = load(golden);
    testing::AssertionResult result = testing::AssertionSuccess();
    // An unreadable shot or golden fails the match before sizes are looked at.
    if (!actual || !expected) {
        result = testing::AssertionFailure() << "cannot read " << shot << " or " << golden;
    } else if (cairo_image_surface_get_width(actual) != cairo_image_surface_get_width(expected) ||
               cairo_image_surface_get_height(actual) != cairo_image_surface_get_height(expected)) {
        result = testing::AssertionFailure() << shot << " and " << golden << " differ in size";
    } else {
        const int w = cairo_image_surface_get_width(actual);
        const int h = cairo_image_surface_get_height(actual);
        long differing = 0;
        for (int y = 0; y < h; ++y) {
            // Each row starts at its stride, which may be wider than four bytes times the width.
            const unsigned char* a =
                cairo_image_surface_get_data(actual) + y * cairo_image_surface_get_stride(actual);
            const unsigned char* b = cairo_image_surface_get_data(expected) +
                                     y * cairo_image_surface_get_stride(expected);
            // Each pixel is four bytes; only its first three are compared.
            for (int x = 0; x < w * 4; x += 4) {
                bool far = false;
                for (int c = 0; c < 3; ++c)
                    far = far || std::abs(a[x + c] - b[x + c]) > 32;
                differing += far ? 1 : 0;
            }
        }
        // For a 320 by 240 shot of 76800 pixels, 768 differing pixels pass (76800 is not over
        // 76800) and 769 fail.
        if (differing * 100 > static_cast<long>(w) * h)
            result = testing::AssertionFailure()
                     << differing << " pixels of " << shot << " differ from " << golden;
    }
    // Both surfaces are released on every path, failures included.
    if (actual)
        cairo_surface_destroy(actual);
    if (expected)
        cairo_surface_destroy(expected);
    return result;
}

// Whether a shot matches its golden (tests/programs/golden/NAME.png, checked by eye;
// PATHLUME_UPDATE_GOLDEN=1 rewrites them).
inline testing::AssertionResult ShotMatchesGolden(const fs::path& shot, const std::string& name) {
    const fs::path golden =
        testing_support::RepositoryFolder() / "tests" / "programs" / "golden" / (name + ".png");
    // Only the exact value "1" rewrites the golden; any other value compares as usual.
    const char* update = std::getenv("PATHLUME_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0) {
        // The shot replaces the golden and the check passes without comparing anything.
        fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
        return testing::AssertionSuccess();
    }
    return ShotsMatch(shot, golden);
}

// Pixels of the colours (0xRRGGBB) in a box of a shot's pixels; -1 when the shot cannot
// be read.
inline int PixelsOf(const fs::path& png, std::initializer_list<uint32_t> colours, int left, int top,
                    int right, int bottom) {
    // On a failed read cairo returns an error surface, not null, so the destroy at the end runs on
    // every path.
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    int count = -1;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        count = 0;
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        // Right and bottom are exclusive and clamped to the image, and negative left or top start
        // at 0, so a box of 0,0,400,300 on a 320 by 240 shot counts all 76800 pixels.
        bottom = std::min(bottom, cairo_image_surface_get_height(image));
        right = std::min(right, cairo_image_surface_get_width(image));
        for (int y = std::max(top, 0); y < bottom; ++y)
            for (int x = std::max(left, 0); x < right; ++x) {
                const uint32_t pixel =
                    *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
                // The comparison adds 1 or 0, so a colour listed twice still counts a pixel once.
                count += std::find(colours.begin(), colours.end(), pixel) != colours.end();
            }
    }
    cairo_surface_destroy(image);
    return count;
}

}  // namespace programs_test
