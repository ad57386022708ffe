/*
 * Builds map folders for the display tests once per process, and measures how well a drawn frame
 * shows the roads of its map. GeneratedMaps turns a discmaker network into generated map files in
 * a temporary folder named with the process ID, and its destructor removes that folder. The folder
 * functions keep each GeneratedMaps as a function-local static, so the first caller pays for the
 * build and later callers share the result. MeasureRoads reads a session's back buffer. It walks
 * the links of map layer 0, projects their points with Projector, an independent copy of the
 * frame's projection, and compares pixels along plain roads with the theme's road colours.
 */
#include "tests/display/frame_maps.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "pathlume/display/map_theme.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/link_iterator.h"
#include "pathlume/mapdb/map_database.h"
#include "platform/kernel/roots.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/osm.h"
#include "tools/discmaker/town.h"
#include "tools/mkmaps/mkmaps.h"

namespace display_test {

namespace fs = std::filesystem;

namespace {

// Generated files that live as long as the test program.
struct GeneratedMaps {
    fs::path folder;
    // The disc is built and converted under a TempRoots base, and only the generated files are
    // copied out to folder; the PID in the name keeps test processes that run at the same time
    // apart.
    explicit GeneratedMaps(const std::string& name, discmaker::Network network,
                           const discmaker::BuildOptions& options) {
        folder = fs::temp_directory_path() /
                 ("pathlume-frame-maps-" + name + "-" + std::to_string(::getpid()));
        // A folder of this name is a dead process's (same PID) that never reached its
        // destructor: start from nothing.
        fs::remove_all(folder);
        fs::create_directories(folder);
        testing_support::TempRoots roots;
        discmaker::BuildDiscs(network, roots.base() / "disc", options);
        std::ostringstream out, err;
        const mkmaps::Figures figures =
            mkmaps::Generate({roots.base() / "disc", roots.base() / "maps", {}}, out, err);
        // This runs before the failure check, so the side is Device whether or not generation
        // succeeded.
        platform::SetCurrentSide(platform::Side::Device);
        // A failed generation throws with the tool's error stream; the static that would hold this
        // object then stays uninitialised, so a later call tries the build again.
        if (!figures.completed)
            throw std::runtime_error("map generation failed: " + err.str());
        // Only the top level of the maps folder is copied, since directory_iterator does not
        // descend.
        for (const fs::directory_entry& entry : fs::directory_iterator(roots.base() / "maps"))
            fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    // For the statics that own these objects this runs at program exit; the error_code overload
    // keeps a failed removal from throwing out of the destructor.
    ~GeneratedMaps() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// The frame's projection written out from the formulas: flat stage, then in 3D
// the perspective stage. Valid for a view centred on the fix, as in a session.
struct Projector {
    // a, b, c and d form the rotated scale from degrees to pixels, R and B are the screen column
    // and row of the centre in the flat stage, and W and H are the frame's width and map height.
    double lon0, lat0, a, b, c, d, R, B, W, H, tilt;
    bool view3D;

    Projector(const render::Options& o, int mapHeight) {
        const bool metric = (g_options.load() & kOptionMetric) != 0;
        // GetZoomValue picks metres or feet by the same metric option (the theme test checks
        // both), and the matching unit factor turns the value into a span in degrees.
        const double value = g_mapTheme.GetZoomValue(o.zoom);
        const double span = value * 4.0 * (metric ? 8.993253848543394e-6 : 2.741143773034854e-6);
        const double cosLat = std::cos(std::fabs(o.latitude) * 0.017453292);
        W = o.width;
        H = mapHeight;
        // A degree of longitude is narrower by cos(latitude), so kx = W·cosLat/span pixels per
        // degree; ky reduces to W/span, one scale for latitude.
        const double kx = W / (span / cosLat);
        const double ky = H / (span * H / W);
        // At heading 0, a = kx, d = ky and b = c = 0, so X = kx·dx + R and Y = ky·dy + B.
        const double h = o.heading * 0.017453292;
        a = kx * std::cos(h);
        b = kx * std::sin(h);
        c = ky * std::sin(h);
        d = ky * std::cos(h);
        view3D = o.view3D;
        // Example: W = 240 gives R = 120; with H = 268 the flat B is trunc(160.8) = 160, the row
        // the view test expects from 268 × 0.6.
        R = std::floor(W / 2);
        // The origin is rounded through float, like the coordinates MeasureRoads passes to the
        // view's WorldToScreen.
        lon0 = static_cast<float>(o.longitude);
        lat0 = static_cast<float>(o.latitude);
        tilt = W < H ? 0.8482300639 : 0.5969026089;  // 3D mode 2
        B = std::trunc(H * (1 - 0.4));
        if (view3D) {
            // The flat row the perspective draws 13 % of the height from the bottom.
            const double s = std::sin(tilt), k = std::cos(tilt);
            const double t = H * (1 - 0.13) - (s + 1) * H * 0.5;
            B = std::floor(H + t * 50.0 / (t * k + W * s));
        }
    }
    // False when the point lies behind the near plane.
    bool Project(double lon, double lat, double* x, double* y) const {
        // dy is lat0 − lat, so points north of the centre get smaller rows and sit above it.
        const double dx = lon - lon0, dy = lat0 - lat;
        const double X = a * dx + c * dy + R, Y = d * dy - b * dx + B;
        if (!view3D) {
            *x = X;
            *y = Y;
            return true;
        }
        const double s = std::sin(tilt), k = std::cos(tilt);
        // u is the column measured from the middle and v the height above the bottom; depth grows
        // with v, so higher rows are pressed towards the horizon.
        const double u = X - W * 0.5, v = H - Y;
        const double depth = v * k + 50.0;
        // A point is rejected when its depth is under 27, two inside the 25 limit, or when its
        // flat row lies 23 or more below the frame; MeasureRoads needs both ends of a segment to
        // pass.
        if (depth < 25.0 + 2.0 || Y >= H + 25 - 2)
            return false;
        *x = (H / depth) * u + W * 0.5;
        *y = (s + 1) * H * 0.5 + (W / depth) * (-v * s);
        return true;
    }
};

// The three 8-bit channels at shifts 0, 8 and 16 are compared and the top byte is ignored; each
// channel may differ by up to 24. Example: 0x0000A0FF and 0x0000B8FF differ by 24 in green and are
// near, while 0x0000B9FF is not.
bool Near(COLORREF a, COLORREF b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF),
                  cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > 24)
            return false;
    }
    return true;
}

// Points come in the order from-node, shape points, to-node, so neighbouring entries form the
// link's segments. An end is left out when its node is null or its latitude equals
// ProxyNode::kLatitude, and a list of fewer than two points gives no segment.
std::vector<MapPoint> LinkPoints(const MapLink& link) {
    std::vector<MapPoint> points;
    auto real = [](const MapNode* node) {
        return node && node->position.latitude != ProxyNode::kLatitude;
    };
    if (real(link.fromNode))
        points.push_back(link.fromNode->position);
    for (uint32_t i = 0; i < link.GetShapePointCount(); ++i)
        points.push_back(link.shapePoints[i]);
    if (real(link.toNode))
        points.push_back(link.toNode->position);
    return points;
}

}  // namespace

// The network is built once per process; TownMapsFolder and TownCentre both read it, so the centre
// is a node of the mapped town.
const discmaker::Network& FrameTown() {
    static const discmaker::Network town = discmaker::BuildTown(5, 1500);
    return town;
}

const fs::path& TownMapsFolder() {
    // These options are read only on the first call, when the static below is constructed.
    discmaker::BuildOptions options;
    options.layout.maxNodesPerDetailedCell = 60;
    options.layout.maxNodesPerOverviewCell = 200;
    static GeneratedMaps maps("town", FrameTown(), options);
    return maps.folder;
}

// The first call generates the plain, fork and ring maps whatever variant it asks for; the
// state-route maps are generated only on the first call that asks for them.
const fs::path& TestGridFolder(GridVariant variant) {
    auto build = [](GridVariant which) {
        discmaker::Network grid = discmaker::MakeTestGrid(5, 5);
        // The node nearest the grid's middle.
        double lat = 0, lon = 0;
        for (const discmaker::Node& node : grid.nodes) {
            // Each term is divided by the node count before it is added. The later loop keeps the
            // earliest node at the smallest distance, since only a strictly smaller distance
            // replaces middle.
            lat += node.position.lat / grid.nodes.size();
            lon += node.position.lon / grid.nodes.size();
        }
        uint32_t middle = 0;
        for (uint32_t i = 0; i < grid.nodes.size(); ++i)
            if (std::hypot(grid.nodes[i].position.lat - lat, grid.nodes[i].position.lon - lon) <
                std::hypot(grid.nodes[middle].position.lat - lat,
                           grid.nodes[middle].position.lon - lon))
                middle = i;
        auto addArterial = [&grid](uint32_t from, uint32_t to) {
            discmaker::Link link;
            link.from = from;
            link.to = to;
            link.roadClass = discmaker::RoadClass::Arterial;
            grid.links.push_back(link);
        };
        if (which == GridVariant::kRing) {
            // A square of 60 m sides in the block south-east of the middle node.
            const discmaker::LatLon m = grid.nodes[middle].position;
            const uint32_t first = static_cast<uint32_t>(grid.nodes.size());
            // The offsets are in degrees, latitude then longitude, from the middle node: a
            // negative latitude puts the square south of it, a positive longitude east of it.
            const double corners[4][2] = {
                {-0.0005, 0.0008}, {-0.0005, 0.0016}, {-0.0013, 0.0016}, {-0.0013, 0.0008}};
            for (const auto& corner : corners) {
                discmaker::Node node;
                node.position = {m.lat + corner[0], m.lon + corner[1]};
                grid.nodes.push_back(node);
            }
            // Link i runs to (i + 1) % 4, so the fourth link, 3 → 0, closes the ring.
            for (uint32_t i = 0; i < 4; ++i)
                addArterial(first + i, first + (i + 1) % 4);
        }
        if (which == GridVariant::kStateRoute) {
            // Only the grid's own arterial links get the highway number, since this variant adds
            // no ring or fork links.
            for (discmaker::Link& link : grid.links)
                if (link.roadClass == discmaker::RoadClass::Arterial)
                    link.signs = discmaker::LinkSigns{.highwayNumber = "CA 1"};
        }
        if (which == GridVariant::kFork) {
            discmaker::Node end;
            end.position = {grid.nodes[middle].position.lat - 0.0009,
                            grid.nodes[middle].position.lon + 0.0013};
            grid.nodes.push_back(end);
            // The new arterial starts at the middle node, which therefore has a second arterial
            // leaving it.
            addArterial(middle, static_cast<uint32_t>(grid.nodes.size() - 1));
        }
        return grid;
    };
    static GeneratedMaps plain("grid", build(GridVariant::kPlain), {});
    static GeneratedMaps forked("grid-fork", build(GridVariant::kFork), {});
    static GeneratedMaps ring("grid-ring", build(GridVariant::kRing), {});
    switch (variant) {
        case GridVariant::kFork:
            return forked.folder;
        case GridVariant::kRing:
            return ring.folder;
        case GridVariant::kStateRoute: {
            static GeneratedMaps state("grid-ca", build(GridVariant::kStateRoute), {});
            return state.folder;
        }
        default:
            return plain.folder;
    }
}

const fs::path& AndorraMapsFolder() {
    // The lambda runs once. An empty path means the extract is not available, and every later call
    // returns that same empty path.
    static const fs::path folder = []() -> fs::path {
        const fs::path extract = testing_support::SharedOsmFolder() / "andorra.osm.pbf";
        if (testing_support::SharedOsmFolder().empty() || !fs::exists(extract))
            return {};
        static GeneratedMaps maps("andorra", discmaker::ReadOsm(extract), {});
        return maps.folder;
    }();
    return folder;
}

// Averages all node positions and returns the node nearest that mean, so the frame centres on a
// road node of the town; front() is read, so the network needs at least one node.
discmaker::LatLon TownCentre() {
    const discmaker::Network& town = FrameTown();
    double lat = 0, lon = 0;
    for (const discmaker::Node& node : town.nodes) {
        lat += node.position.lat;
        lon += node.position.lon;
    }
    lat /= town.nodes.size();
    lon /= town.nodes.size();
    // The node nearest the middle.
    discmaker::LatLon best = town.nodes.front().position;
    // Any distance in degrees is below 1e9, so the first node always replaces the starting choice.
    double bestDistance = 1e9;
    for (const discmaker::Node& node : town.nodes) {
        const double d = std::hypot(node.position.lat - lat, node.position.lon - lon);
        if (d < bestDistance) {
            bestDistance = d;
            best = node.position;
        }
    }
    return best;
}

// Resets the globals a frame test may change, so the next test starts with no options, a flat view
// and a default theme.
void FrameTest::TearDown() {
    g_options.store(0);
    g_options2.store(0);
    g_map3DMode.store(0);
    g_mapTheme = CMapTheme();
}

render::Options TownOptions() {
    render::Options options;
    options.maps = TownMapsFolder();
    const discmaker::LatLon centre = TownCentre();
    options.latitude = centre.lat;
    options.longitude = centre.lon;
    // A 240 × 320 frame; the zoom keeps Options' default.
    options.width = 240;
    options.height = 320;
    options.out = "unused.png";
    return options;
}

// point holds latitude, then longitude; no size is set, so Options' defaults apply.
render::Options AndorraOptions(const double point[2], bool view3D, float heading) {
    render::Options options;
    options.maps = AndorraMapsFolder();
    options.latitude = point[0];
    options.longitude = point[1];
    options.view3D = view3D;
    options.heading = heading;
    options.out = "unused.png";
    return options;
}

std::string RoadCoverage::Describe() const {
    return "sampled " + std::to_string(sampled) + ", shown " + std::to_string(shown) + ", stray " +
           std::to_string(stray);
}

// The session must already have drawn its frame: pixels come from its back buffer, and
// g_mapDatabase layer 0 is walked for the links.
RoadCoverage MeasureRoads(render::Session& session, const render::Options& options) {
    RoadCoverage coverage;
    HDC dc = session.BackBuffer();
    const int mapHeight = session.Host().GetMapHeight();
    const Projector projector(options, mapHeight);
    // In 3D, rows down to two past the sky band are left unsampled.
    const int top = options.view3D ? session.View().GetSkyBandHeight() + 2 : 0;
    // Colour set 0 is selected at the frame's zoom, so RoadColour, RoadBorderColour and
    // SelectedWidth below read that set.
    g_mapTheme.SelectColourSet(0, options.zoom, g_mapTheme.ColourMode());
    // The casing adds 2 px scaled by g_screenScaleY, rounded half away from zero.
    const int casingExtra = RoundHalfAway(2 * g_screenScaleY.load());
    // One byte per map-area pixel, set to 1 within reach of any road; it is filled and read only
    // in the flat view.
    std::vector<uint8_t> nearRoad(static_cast<size_t>(options.width) * mapHeight, 0);
    // The vehicle symbol at the view's anchor, and the scale bar with its buttons.
    const int scale = RoundHalfAway(g_screenScaleY.load());
    int vehicleX = 0, vehicleY = 0;
    session.View().WorldToScreen(static_cast<float>(options.longitude),
                                 static_cast<float>(options.latitude), &vehicleX, &vehicleY, 0, 0,
                                 nullptr, nullptr);
    // Example at scale 1 with mapHeight 268: barRow is 235, and rows 225 to 275 count as under the
    // bar.
    const int barRow = mapHeight - 33 * scale;
    auto UnderOverlay = [&](int x, int y) {
        const bool vehicle =
            std::abs(x - vehicleX) <= 16 * scale && std::abs(y - vehicleY) <= 24 * scale;
        const bool bar = y >= barRow - 10 * scale && y <= barRow + 40 * scale;
        return vehicle || bar;
    };

    MapLayer& layer = g_mapDatabase.layers[0];
    LinkIterator it;
    // If the iterator cannot start, the coverage comes back with every count at zero.
    if (it.Init(layer, 0, 0, layer.windowW - 1, layer.windowH - 1, 0x1C0, 2) != 0)
        return coverage;
    while (MapLink* link = it.Next()) {
        const uint32_t roadClass = link->attributes & kAttrClassMask;
        // Classes above 0xC0 are skipped entirely: they neither mark nearRoad nor give samples.
        if (roadClass > 0xC0)
            continue;
        const std::vector<MapPoint> points = LinkPoints(*link);
        // plain holds only when the road type bit is set and none of the narrow, special-B or
        // dashed bits is.
        const bool plain = (link->attributes & (kAttrTypeRoad | kAttrTypeNarrow | kAttrSpecialB |
                                                kAttrSpecialDashed)) == kAttrTypeRoad;
        const int drawClass = GetRoadDrawClass(*link);
        const COLORREF fill = g_mapTheme.RoadColour(drawClass);
        const COLORREF casing = g_mapTheme.RoadBorderColour(drawClass);
        // "Near" a road: within 4 px of the edge of its casing.
        const int reach = (g_mapTheme.SelectedWidth(drawClass) + casingExtra + 1) / 2 + 4;
        for (size_t i = 1; i < points.size(); ++i) {
            double x0, y0, x1, y1;
            if (!projector.Project(points[i - 1].longitude, points[i - 1].latitude, &x0, &y0) ||
                !projector.Project(points[i].longitude, points[i].latitude, &x1, &y1))
                continue;
            const double length = std::hypot(x1 - x0, y1 - y0);
            // Steps are about half a pixel long, with at least one, so a segment that projects to
            // a single point still yields both of its ends.
            const int steps = std::max(1, static_cast<int>(length / 0.5));
            for (int s = 0; s <= steps; ++s) {
                const double t = static_cast<double>(s) / steps;
                // The cast truncates toward zero, so a point just left of or above the frame lands
                // on 0 and passes the bounds tests.
                const int x = static_cast<int>(x0 + (x1 - x0) * t);
                const int y = static_cast<int>(y0 + (y1 - y0) * t);
                if (!options.view3D) {
                    // A square of side 2·reach + 1 is marked around each step, clipped to the
                    // frame.
                    for (int dy = -reach; dy <= reach; ++dy)
                        for (int dx = -reach; dx <= reach; ++dx) {
                            const int px = x + dx, py = y + dy;
                            if (px >= 0 && py >= 0 && px < options.width && py < mapHeight)
                                nearRoad[static_cast<size_t>(py) * options.width + px] = 1;
                        }
                }
                // Every third pixel of the line is a sample, away from the edges and
                // from what the repaint draws over the roads.
                if (roadClass != 0xC0 || !plain || s % 6 != 0 || x < 2 || y < top + 2 ||
                    x >= options.width - 2 || y >= mapHeight - 2 || UnderOverlay(x, y))
                    continue;
                ++coverage.sampled;
                const COLORREF pixel = GetPixel(dc, x, y);
                // A sample counts as shown when it is near either the fill or the casing colour,
                // so a sample on the casing edge also counts.
                if (Near(pixel, fill) || Near(pixel, casing))
                    ++coverage.shown;
            }
        }
    }
    // A stray is an exact match of a class 1–3 fill or casing outside every road's reach; only the
    // flat view builds the mask, so in 3D stray stays 0.
    if (!options.view3D) {
        COLORREF classColours[6];
        // Index 2(c − 1) holds class c's fill and the next index its casing: class 1 at 0 and 1,
        // class 3 at 4 and 5.
        for (int c = 1; c <= 3; ++c) {
            classColours[2 * (c - 1)] = g_mapTheme.RoadColour(c);
            classColours[2 * (c - 1) + 1] = g_mapTheme.RoadBorderColour(c);
        }
        for (int y = 0; y < mapHeight; ++y)
            for (int x = 0; x < options.width; ++x) {
                if (nearRoad[static_cast<size_t>(y) * options.width + x])
                    continue;
                const COLORREF pixel = GetPixel(dc, x, y);
                for (COLORREF colour : classColours)
                    if (pixel == colour) {
                        ++coverage.stray;
                        break;
                    }
            }
    }
    return coverage;
}

}  // namespace display_test
