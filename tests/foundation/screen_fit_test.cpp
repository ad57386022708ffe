// The vertical fit of a screen's rows to a shorter screen: gaps close before rows get
// lower, no row gets lower than it may, the first row moves up only into free space,
// and rows never overlap.
#include <gtest/gtest.h>

#include <vector>

#include "pathlume/foundation/screen_fit.h"

namespace {

struct FitCase {
    const char* name;
    std::vector<FitRow> rows;
    int from, limit, leastGap;
    bool fits;
    std::vector<FitRow> expected;  // top, bottom (least height not compared)
};

TEST(FitRowsTest, ClosesGapsThenLowersRows) {
    const FitCase cases[] = {
        {"already inside: unchanged",
         {{20, 50, 20}, {60, 90, 20}},
         20,
         100,
         2,
         true,
         {{20, 50, 0}, {60, 90, 0}}},
        {"gaps close in proportion, heights kept",
         {{20, 50, 20}, {70, 100, 20}, {120, 150, 20}},
         20,
         120,
         2,
         true,
         {{20, 50, 0}, {55, 85, 0}, {90, 120, 0}}},
        {"rows lower once the gaps are at their least",
         {{20, 50, 20}, {60, 90, 20}},
         20,
         72,
         2,
         true,
         {{20, 45, 0}, {47, 72, 0}}},
        {"the first row moves up into the free space first",
         {{100, 130, 30}, {140, 170, 30}},
         40,
         120,
         2,
         true,
         {{50, 80, 0}, {90, 120, 0}}},
        {"no row lower than its least: the fit fails",
         {{20, 50, 30}, {60, 90, 30}},
         20,
         60,
         2,
         false,
         {{20, 50, 0}, {52, 82, 0}}},
    };
    for (const FitCase& c : cases) {
        std::vector<FitRow> rows = c.rows;
        EXPECT_EQ(FitRows(rows.data(), static_cast<int>(rows.size()), c.from, c.limit, c.leastGap),
                  c.fits)
            << c.name;
        ASSERT_EQ(rows.size(), c.expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].top, c.expected[i].top) << c.name << ", row " << i;
            EXPECT_EQ(rows[i].bottom, c.expected[i].bottom) << c.name << ", row " << i;
            EXPECT_GE(rows[i].bottom - rows[i].top, c.rows[i].leastHeight) << c.name;
            if (i > 0) {
                EXPECT_GE(rows[i].top, rows[i - 1].bottom) << c.name << ", row " << i;
            }
        }
    }
}

}  // namespace
