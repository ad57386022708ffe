// The house ranges made from single addresses: each number where its building
// stands, as the program spreads a range evenly along its link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/discmaker/house_ranges.h"

namespace {

using namespace discmaker;

// Where the program puts a number of a range on a link of `km`.
double PlaceKm(const HouseRange& range, int32_t number, double km) {
    if (range.first == range.last)
        return km;
    const double share = (static_cast<double>(number) - range.first) /
                         (static_cast<double>(range.last) - range.first);
    return km * std::clamp(share, 0.0, 1.0);
}

SideNumbers Side(double km, std::vector<PlacedNumber> placed, std::string street = "MAIN",
                 uint32_t area = 1, LatLon at = {48.41, 15.6}) {
    return {std::move(street), area, km, std::move(placed), at};
}

TEST(HouseRangesTest, NumbersLieWhereTheirBuildingsStand) {
    struct Case {
        const char* what;
        SideNumbers side;
        double metres;  // how far a number may lie from its building
    };
    const Case cases[] = {
        {"a lone number in the middle of a long link", Side(0.4, {{0.11, 12}}), 25},
        // The range starts before the link, where no number is.
        {"a lone lowest number", Side(0.4, {{0.11, 2}}), 25},
        {"1, 3, 5 and 7 from 180 m along", Side(0.65, {{0.18, 1}, {0.22, 3}, {0.28, 5}, {0.64, 7}}),
         130},
        {"a lone number near the to-node", Side(0.4, {{0.35, 7}}), 25},
        {"numbers on the first third of a link",
         Side(0.34, {{0.01, 2}, {0.04, 6}, {0.08, 10}, {0.13, 14}}), 15},
        {"numbers falling towards the to-node", Side(0.3, {{0.2, 9}, {0.25, 5}, {0.29, 1}}), 15},
        {"a number twice, 70 m apart", Side(0.35, {{0.29, 7}, {0.22, 7}}), 50},
        {"numbers spread over the whole link", Side(0.2, {{0.0, 1}, {0.1, 11}, {0.2, 21}}), 1},
    };
    for (const Case& c : cases) {
        const HouseRange range = FitHouseRanges({c.side}).at(0);
        for (const PlacedNumber& p : c.side.placed) {
            const auto number = static_cast<int32_t>(p.number);
            EXPECT_NEAR(PlaceKm(range, number, c.side.linkKm) * 1000, p.alongKm * 1000, c.metres)
                << c.what << ": " << p.number << " in " << range.first << ".." << range.last;
            EXPECT_TRUE(number >= range.Lowest() && number <= range.Highest()) << c.what;
            EXPECT_EQ((std::min(range.first, range.last) - number) % 2, 0)
                << c.what << ": the range keeps the parity";
        }
        EXPECT_GE(range.Lowest(), 1) << c.what << ": no number 0 is made up";
    }
}

TEST(HouseRangesTest, ARangeStartsBeforeItsLinkWhereItsFirstHouseStandsFarAlong) {
    // 1 to 7 every 50 m from 400 m on a 1 km link: the line through them starts
    // before the link, and so does the range, which admits no number below 1.
    const SideNumbers side = Side(1.0, {{0.40, 1}, {0.45, 3}, {0.50, 5}, {0.55, 7}});
    const HouseRange range = FitHouseRanges({side}).at(0);
    EXPECT_LT(range.first, 0);
    EXPECT_EQ(range.Lowest(), 1);
    for (const PlacedNumber& p : side.placed) {
        EXPECT_NEAR(PlaceKm(range, static_cast<int32_t>(p.number), 1.0), p.alongKm, 0.01)
            << p.number << " in " << range.first << ".." << range.last;
    }

    // Likewise at the far end: numbers falling to 2 at the to-node's side.
    const SideNumbers falling = Side(1.0, {{0.45, 8}, {0.50, 6}, {0.55, 4}, {0.60, 2}});
    const HouseRange back = FitHouseRanges({falling}).at(0);
    EXPECT_LT(back.last, 0);
    EXPECT_EQ(back.Lowest(), 2);
    EXPECT_NEAR(PlaceKm(back, 2, 1.0), 0.60, 0.01) << back.first << ".." << back.last;
}

TEST(HouseRangesTest, AnEndHeldAtItsBoundKeepsTheNumbersNearTheirPlaces) {
    // The street's other link holds 1 to 5: this side's range starts halfway to them,
    // at 7, never before its link (it would admit 1 to 5), and its other end is fitted
    // again through the numbers' places.
    const std::vector<HouseRange> ranges =
        FitHouseRanges({Side(1.0, {{0.40, 9}, {0.45, 11}, {0.50, 13}, {0.55, 15}}),
                        Side(0.2, {{0.05, 1}, {0.10, 3}, {0.15, 5}})});
    const HouseRange& range = ranges[0];
    EXPECT_EQ(range.first, 7);
    EXPECT_EQ(range.Lowest(), 7);
    EXPECT_NEAR(PlaceKm(range, 13, 1.0), 0.50, 0.02) << range.first << ".." << range.last;
    EXPECT_NEAR(PlaceKm(range, 15, 1.0), 0.55, 0.12) << range.first << ".." << range.last;
}

TEST(HouseRangesTest, RangesStopHalfwayToTheStreetsOtherNumbers) {
    // Two lone numbers of one street in one place on long links: each range may
    // reach only halfway to the other's numbers, so no number has two links.
    const std::vector<HouseRange> ranges =
        FitHouseRanges({Side(1.0, {{0.5, 11}}), Side(1.0, {{0.5, 31}})});
    EXPECT_EQ(std::max(ranges[0].first, ranges[0].last), 19);
    EXPECT_EQ(std::min(ranges[1].first, ranges[1].last), 21);
    EXPECT_EQ(ranges[0].parity, Parity::Odd);

    // Where the other side's numbers reach below this side's, its range starts at
    // its own lowest number; above, it still has room.
    const HouseRange overlapping =
        FitHouseRanges({Side(1.0, {{0.5, 11}, {0.6, 15}}), Side(1.0, {{0.5, 5}, {0.9, 13}})}).at(0);
    EXPECT_EQ(overlapping.first, 11);
    EXPECT_GT(overlapping.last, 15);

    // Numbers of the other parity, another street or another place 5 km off (a
    // village's street of the same name) do not bound it.
    for (const SideNumbers& other : {Side(1.0, {{0.5, 14}}), Side(1.0, {{0.5, 13}}, "ELM"),
                                     Side(1.0, {{0.5, 13}}, "MAIN", 2, {48.455, 15.6})}) {
        const HouseRange alone = FitHouseRanges({Side(1.0, {{0.5, 11}}), other}).at(0);
        EXPECT_GT(std::max(alone.first, alone.last), 13) << other.street << " " << other.area;
    }
}

// A street that runs on over a town's boundary: the town's side holds 42 and 44, the
// next town's side beside it 48 and 50. Neither range reaches over the other's
// numbers, so each number is in one town.
TEST(HouseRangesTest, AStreetOverATownsBoundaryKeepsEachNumberInOneTown) {
    const std::vector<HouseRange> ranges =
        FitHouseRanges({Side(0.3, {{0.10, 42}, {0.12, 44}}, "AN DER SCHUTT", 1),
                        Side(0.3, {{0.16, 48}, {0.19, 50}}, "AN DER SCHUTT", 2, {48.4105, 15.6})});
    const auto holds = [](const HouseRange& r, int32_t n) {
        return n >= r.Lowest() && n <= r.Highest();
    };
    for (const int32_t n : {42, 44, 46, 48, 50})
        EXPECT_FALSE(holds(ranges[0], n) && holds(ranges[1], n))
            << n << " in " << ranges[0].first << ".." << ranges[0].last << " and "
            << ranges[1].first << ".." << ranges[1].last;
    EXPECT_TRUE(holds(ranges[0], 42) && holds(ranges[0], 44));
    EXPECT_TRUE(holds(ranges[1], 48) && holds(ranges[1], 50));
}

TEST(HouseRangesTest, CrowdedAndMixedNumbersKeepTheirRange) {
    // Forty numbers at one point keep a narrow-house spacing; a side with both
    // parities steps by one; a number 0 that was placed stays.
    std::vector<PlacedNumber> crowd;
    for (uint32_t n = 1; n <= 40; ++n)
        crowd.push_back({0.0, n});
    const HouseRange crowded = FitHouseRanges({Side(0.05, crowd)}).at(0);
    EXPECT_EQ(crowded.first, 1);
    EXPECT_EQ(crowded.parity, Parity::Mixed);
    EXPECT_LE(crowded.last, 60);
    EXPECT_GE(crowded.last, 40);

    const HouseRange zero = FitHouseRanges({Side(0.1, {{0.05, 0}, {0.09, 4}})}).at(0);
    EXPECT_EQ(std::min(zero.first, zero.last), 0);
    EXPECT_EQ(zero.parity, Parity::Even);
}

}  // namespace
