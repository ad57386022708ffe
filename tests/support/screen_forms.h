// The screen forms the goldens are drawn at, for INSTANTIATE_TEST_SUITE_P.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

// A screen and resource set: its name in the goldens' names, its size and dpi.
struct ScreenSet {
    const char* name;
    int width;
    int height;
    int dpi;
};
// QVGA and VGA portrait.
inline auto GoldenScreenSets() {
    return testing::Values(ScreenSet{"qvga", 240, 320, 96}, ScreenSet{"vga", 480, 640, 192});
}
// Every form the program's builds accept: portrait, landscape and square, QVGA and VGA.
inline std::vector<ScreenSet> ScreenFormList() {
    return {ScreenSet{"qvga", 240, 320, 96},           ScreenSet{"qvga_landscape", 320, 240, 96},
            ScreenSet{"square", 240, 240, 96},         ScreenSet{"vga", 480, 640, 192},
            ScreenSet{"vga_landscape", 640, 480, 192}, ScreenSet{"vga_square", 480, 480, 192}};
}
inline auto AllScreenForms() {
    return testing::ValuesIn(ScreenFormList());
}
// The tests' names by set.
inline std::string ScreenSetName(const testing::TestParamInfo<ScreenSet>& info) {
    return info.param.name;
}

}  // namespace testing_support
