// Maps of a few residential streets and nothing else (a small cut of a village):
// no road near leads out of them, and a route between two of their points still
// runs over them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/msgbox.h"
#include "tests/route/route_test_maps.h"
#include "tests/support/device_maps.h"
#include "tools/discmaker/osm.h"

namespace route_test {
namespace {

namespace fs = std::filesystem;

constexpr double kLat = 42.5, kLon = 1.5;
// Degrees of 140 m north and east there.
const double kNorth = 140 / 111320.0;
const double kEast = 140 / (111320.0 * std::cos(kLat * M_PI / 180));

struct Way {
    std::vector<MapPoint> points;
    std::string highway = "residential";
};

// The ways as an extract, read as discmaker reads one, and made into device maps.
std::unique_ptr<testing_support::GeneratedDeviceMaps> MapsOf(const std::vector<Way>& ways,
                                                             const fs::path& folder,
                                                             const std::string& name) {
    const fs::path file = folder / (name + ".osm");
    std::ofstream osm(file);
    osm << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n";
    int node = 0;
    std::vector<std::vector<int>> refs;
    for (const Way& way : ways) {
        refs.emplace_back();
        for (const MapPoint& p : way.points) {
            // Ways meet where their points are the same.
            int id = 0;
            for (size_t w = 0; w + 1 < refs.size() && !id; ++w)
                for (size_t k = 0; k < refs[w].size() && !id; ++k)
                    if (ways[w].points[k].latitude == p.latitude &&
                        ways[w].points[k].longitude == p.longitude)
                        id = refs[w][k];
            if (!id) {
                id = ++node;
                osm.precision(9);
                osm << "<node id=\"" << id << "\" version=\"1\" lat=\"" << p.latitude << "\" lon=\""
                    << p.longitude << "\"/>\n";
            }
            refs.back().push_back(id);
        }
    }
    for (size_t w = 0; w < ways.size(); ++w) {
        osm << "<way id=\"" << 100 + w << "\" version=\"1\">";
        for (const int id : refs[w])
            osm << "<nd ref=\"" << id << "\"/>";
        osm << "<tag k=\"highway\" v=\"" << ways[w].highway << "\"/><tag k=\"name\" v=\"Road " << w
            << "\"/></way>\n";
    }
    osm << "</osm>\n";
    osm.close();
    return std::make_unique<testing_support::GeneratedDeviceMaps>(discmaker::ReadOsm(file),
                                                                  discmaker::BuildOptions{}, name);
}

MapPoint At(double north, double east) {
    return {static_cast<FLOAT>(kLat + north * kNorth), static_cast<FLOAT>(kLon + east * kEast)};
}

// Arms of 140 m from one node, evenly round it.
std::vector<Way> Star(int arms) {
    std::vector<Way> ways;
    for (int k = 0; k < arms; ++k) {
        const double a = 2 * M_PI * k / arms;
        ways.push_back({{At(0, 0), At(std::cos(a), std::sin(a))}});
    }
    return ways;
}

MapPoint OnArm(int arms, int k, double fraction) {
    const double a = 2 * M_PI * k / arms;
    return At(fraction * std::cos(a), fraction * std::sin(a));
}

using FewRoadsTest = RouteMapsTest;

TEST_F(FewRoadsTest, TwoPointsOnConnectedStreetsHaveARoute) {
    const struct {
        std::string name;
        std::vector<Way> ways;
        MapPoint from, to;
        double metres;  // about
    } maps[] = {
        // One street of two nodes, 140 m: two points 60 m apart on it.
        {"one-street", {{{At(0, 0), At(0, 1)}}}, At(0, 0.2), At(0, 0.63), 60},
        // Two streets joined in an L: round the corner.
        {"two-in-an-l",
         {{{At(0, 0), At(0, 1)}}, {{At(0, 1), At(1, 1)}}},
         At(0, 0.5),
         At(0.5, 1),
         140},
        {"three-arms", Star(3), OnArm(3, 0, 0.6), OnArm(3, 1, 0.6), 168},
        {"sixteen-arms", Star(16), OnArm(16, 0, 0.6), OnArm(16, 8, 0.6), 168},
        {"sixteen-arms-along-one", Star(16), OnArm(16, 0, 0.2), OnArm(16, 0, 0.63), 60},
    };
    for (const auto& map : maps) {
        SCOPED_TRACE(map.name);
        const auto made = MapsOf(map.ways, roots_.base(), map.name);
        SetDataFolder(made->folder());
        ASSERT_EQ(ReopenMapDatabase(), 0);
        platform::ClearMessageBoxes();
        ASSERT_TRUE(Route(map.from, map.to, kRouteQuickest));
        EXPECT_TRUE(platform::ShownMessageBoxes().empty());
        ASSERT_TRUE(router_->HasRouteToFollow());
        EXPECT_EQ(CheckRouteRules(*router_), "");
        EXPECT_NEAR(router_->routeLength * 6370973.27862, map.metres, 0.15 * map.metres);
        router_->ResetRoute(0, 0, 0);
        CloseMapDatabase();
    }
}

// Heading north into a pocket whose end lies past a junction (a T two streets on, as a
// road that leaves the map is), with the destination behind: the route begins with a
// U-turn, where the search went only ahead and found no route.
TEST_F(FewRoadsTest, AStartHeadingIntoAPocketTurnsBack) {
    const std::vector<Way> ways = {
        {{At(-2, 0), At(-1, 0)}}, {{At(-1, 0), At(-1, 1)}},  // the destination's street
        {{At(-1, 0), At(0, 0)}},  {{At(0, 0), At(1, 0)}},    // north into the pocket
        {{At(1, 0), At(1, -1)}},  {{At(1, 0), At(1, 1)}},    // its T
    };
    const auto made = MapsOf(ways, roots_.base(), "pocket");
    SetDataFolder(made->folder());
    ASSERT_EQ(ReopenMapDatabase(), 0);
    // Matched to its street and heading north, so the start direction counts.
    ASSERT_TRUE(SnapEnds(At(-0.5, 0), At(-1, 0.5)));
    MapLink matched = fromLink_;
    g_vehicleLocation.link = &matched;
    HeadingFix north(0);
    SetPositioningServices(&north);
    platform::ClearMessageBoxes();
    RouteSnapped(kRouteQuickest);
    g_vehicleLocation.link = nullptr;
    EXPECT_TRUE(platform::ShownMessageBoxes().empty());
    ASSERT_TRUE(router_->HasRouteToFollow());
    EXPECT_EQ(CheckRouteRules(*router_), "");
    // Back south 70 m to the junction and 70 m east: no detour through the pocket.
    EXPECT_NEAR(router_->routeLength * 6370973.27862, 140, 25);
    EXPECT_EQ(router_->startPart, 1);
    router_->ResetRoute(0, 0, 0);
    CloseMapDatabase();
}

}  // namespace
}  // namespace route_test
