// The points of interest on the program's map end to end: pathlumeQVGA.exe on a device
// root made by scripts/make-device from Andorra's map, headless, the car at Arinsal's
// first-aid post, driven by a script. The icons are found in the program's shots by
// their pictures and counted against the map's points in view, projected by a map view
// of the test's own at the same place; then a zoom, the 3D view, a changed "Icons to
// Display" choice, and a tap on a drawn icon whose list's Nav routes there.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pathlume/display/poi_layer.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/mapdb/poi_file.h"
#include "tests/programs/program_run.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"
#include "tools/render/render.h"

namespace {

using namespace programs_test;

// Arinsal's first-aid post.
constexpr double kPostLatitude = 42.57284, kPostLongitude = 1.46923;
constexpr int kWidth = 240, kHeight = 320;
// North up, the point-of-interest names shown, no guidance screen of its own.
constexpr DWORD kOptions = 0x5001 | kOptionNorthUp;
// Where the car stands: the middle of the map's 268 rows, north up.
constexpr int kCarX = kWidth / 2, kCarY = 134;

// An icon found in a shot: its resource id and centre.
struct FoundIcon {
    UINT id;
    int x, y;
};

// A picture as 0x00RRGGBB pixels, with the alpha of each (icons) or 255.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    std::vector<uint8_t> alpha;
};

Picture LoadPng(const fs::path& file) {
    Picture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const bool hasAlpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                picture.rgb.push_back(p & 0xFFFFFF);
                picture.alpha.push_back(hasAlpha ? static_cast<uint8_t>(p >> 24) : 255);
            }
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

// The icon pictures the program draws at the QVGA size.
const Picture& IconPicture(UINT id) {
    static std::map<UINT, Picture> pictures;
    auto found = pictures.find(id);
    if (found == pictures.end())
        found = pictures
                    .emplace(id, LoadPng(fs::path(POI_ICON_PNGS) / "QVGA" /
                                         ("icon_" + std::to_string(id) + ".png")))
                    .first;
    return found->second;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

// The icons of `ids` in the shot: where at least four fifths of an icon's opaque pixels
// show, the icon that matches best at each place (the icons of a category share their
// frame and differ in the sign on it).
std::vector<FoundIcon> FindIcons(const Picture& shot, const std::vector<UINT>& ids) {
    std::vector<std::pair<FoundIcon, double>> hits;
    for (UINT id : ids) {
        const Picture& icon = IconPicture(id);
        std::vector<std::pair<int, int>> opaque;
        for (int y = 0; y < icon.height; ++y)
            for (int x = 0; x < icon.width; ++x)
                if (icon.alpha[y * icon.width + x] == 255)
                    opaque.push_back({x, y});
        if (opaque.size() < 16)
            continue;
        const int allowed = static_cast<int>(opaque.size()) / 5;
        for (int top = -icon.height / 2; top + icon.height / 2 < shot.height; ++top) {
            for (int left = -icon.width / 2; left + icon.width / 2 < shot.width; ++left) {
                int misses = 0;
                for (const auto& [x, y] : opaque) {
                    const int sx = left + x, sy = top + y;
                    const bool inside = sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height;
                    if ((!inside ||
                         !Near(shot.rgb[sy * shot.width + sx], icon.rgb[y * icon.width + x])) &&
                        ++misses > allowed)
                        break;
                }
                if (misses <= allowed)
                    hits.push_back({{id, left + icon.width / 2, top + icon.height / 2},
                                    static_cast<double>(misses) / opaque.size()});
            }
        }
    }
    std::vector<FoundIcon> found;
    for (size_t i = 0; i < hits.size(); ++i) {
        const auto& [hit, miss] = hits[i];
        bool best = true;
        for (size_t j = 0; j < hits.size() && best; ++j) {
            const auto& [other, otherMiss] = hits[j];
            best = j == i || std::abs(other.x - hit.x) > 3 || std::abs(other.y - hit.y) > 3 ||
                   otherMiss > miss || (otherMiss == miss && j > i);
        }
        if (best)
            found.push_back(hit);
    }
    return found;
}

// The icons a category's points draw.
std::vector<UINT> IconsOf(std::initializer_list<uint32_t> categories) {
    std::vector<UINT> ids;
    for (uint32_t category : categories)
        for (uint32_t subtype = 0; subtype < 10; ++subtype)
            if (std::find(ids.begin(), ids.end(), PoiIconId(category, subtype)) == ids.end())
                ids.push_back(PoiIconId(category, subtype));
    return ids;
}

// A point of the map where the view puts it.
struct ShownPoint {
    UINT icon;
    int x, y;
    std::string name;
};

// Every point of the categories in "poi.bin" (the test's own view has it open), where
// the view draws it.
std::vector<ShownPoint> PointsOnScreen(CMapView& view, std::initializer_list<uint32_t> categories) {
    std::vector<ShownPoint> points;
    PoiFileHead head;
    if (ReadPoiHead(g_poiFile, &head) != 0)
        return points;
    for (int32_t row = 0; row < head.head.grid.rows; ++row) {
        for (int32_t column = 0; column < head.head.grid.columns; ++column) {
            formats::poi::CellHeader cell;
            if (ReadPoiCell(g_poiFile, head, column, row, &cell) != 0)
                continue;
            for (uint32_t category : categories) {
                const int count = cell.counts[category];
                if (count == 0 || g_poiFile.Seek(static_cast<int>(cell.offsets[category]), 0) != 0)
                    continue;
                std::vector<PoiLayerEntry> entries(static_cast<size_t>(count));
                const int read = CPoiSearch::ScanRecords(g_poiFile, entries.data(), category,
                                                         category == CPoiSearch::kRestaurants
                                                             ? CPoiSearch::kAllRestaurants
                                                             : CPoiSearch::kAllSubCategories,
                                                         count, CPoiSearch::kNoZoomRule);
                for (int i = 0; i < read; ++i) {
                    int x = 0, y = 0;
                    view.MapToScreen2D(entries[i].longitude, entries[i].latitude, &x, &y);
                    std::string name;
                    ReadPoiName(g_poiFile, head, entries[i], &name);
                    points.push_back({PoiIconId(category, entries[i].SubCategory()), x, y, name});
                }
            }
        }
    }
    return points;
}

// The part of the QVGA map no overlay covers: below its top edge, above the menu
// button, the speaker and the zoom buttons, clear of the heading box and the car.
bool InOpenMap(int x, int y, int margin) {
    const bool heading = x >= 196 - margin && y <= 90 + margin;
    const bool car = std::abs(x - kCarX) <= 14 + margin && std::abs(y - kCarY) <= 14 + margin;
    return x >= 4 + margin && x <= kWidth - 4 - margin && y >= 8 + margin && y <= 200 - margin &&
           !heading && !car;
}

// The point a test taps: of those in the open map, the one farthest from the car
// (its icon is drawn over the nearer ones'); nothing when none lies there.
std::optional<ShownPoint> FarthestInOpenMap(const std::vector<ShownPoint>& points) {
    std::optional<ShownPoint> farthest;
    for (const ShownPoint& point : points)
        if (InOpenMap(point.x, point.y, 8) &&
            (!farthest || std::hypot(point.x - kCarX, point.y - kCarY) >
                              std::hypot(farthest->x - kCarX, farthest->y - kCarY)))
            farthest = point;
    return farthest;
}

// Every icon of the categories' points in the open map shows where the view puts it,
// and no other icon shows there: the number of icons found against the points.
void ExpectIconsOnThePoints(const fs::path& shot, const std::vector<ShownPoint>& points,
                            const std::string& what) {
    std::vector<UINT> all;
    for (uint32_t category = 0; category < 8; ++category)
        for (UINT id : IconsOf({category}))
            all.push_back(id);
    const std::vector<FoundIcon> shown = FindIcons(LoadPng(shot), all);
    auto meets = [](const ShownPoint& p, const FoundIcon& icon) {
        return p.icon == icon.id && std::abs(p.x - icon.x) <= 2 && std::abs(p.y - icon.y) <= 2;
    };
    size_t shownInView = 0, pointsInView = 0;
    for (const FoundIcon& icon : shown) {
        if (!InOpenMap(icon.x, icon.y, 6))
            continue;
        ++shownInView;
        EXPECT_TRUE(std::any_of(points.begin(), points.end(),
                                [&](const ShownPoint& p) { return meets(p, icon); }))
            << what << ": icon " << icon.id << " at " << icon.x << "," << icon.y
            << " stands on no point";
    }
    for (const ShownPoint& point : points) {
        if (!InOpenMap(point.x, point.y, 6))
            continue;
        ++pointsInView;
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [&](const FoundIcon& icon) { return meets(point, icon); }))
            << what << ": no icon " << point.icon << " at " << point.x << "," << point.y;
    }
    EXPECT_GE(pointsInView, 1u) << what << ": no point in view";
    EXPECT_EQ(shownInView, pointsInView) << what;
}

class PoiMapProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        extract_ = testing_support::SharedOsmFolder() / "andorra.osm.pbf";
        if (!fs::exists(extract_))
            GTEST_SKIP() << "no " << extract_ << ": the shared OpenStreetMap data is not here";
        if (!VoiceGeneratorInstalled())
            GTEST_SKIP() << "espeak-ng is not installed: no voice prompts for the device";
    }
    // A device root from Andorra's map, the car at the place, north up, at the zoom
    // step: empty when it could not be made.
    fs::path Device(double latitude, double longitude, int zoom) {
        const fs::path root = roots_.base() / "device";
        const testing_support::ToolRun made = testing_support::RunTool(
            Quoted(testing_support::RepositoryFolder() / "scripts" / "make-device"),
            "--osm " + Quoted(extract_) + " --words 0,wait4gps --preset debug " + Quoted(root),
            roots_.base());
        EXPECT_EQ(made.status, 0) << made.err;
        for (const std::string& value : {"LastLat float:" + std::to_string(latitude),
                                         "LastLon float:" + std::to_string(longitude),
                                         "Options dword:" + std::to_string(kOptions),
                                         "ZoomIndex dword:" + std::to_string(zoom)}) {
            const testing_support::ToolRun set = testing_support::RunTool(
                Quoted(BinFolder() / "devroot"), Quoted(root) + " set " + kSettings + " " + value,
                roots_.base());
            EXPECT_EQ(set.status, 0) << value << ": " << set.err;
        }
        return made.status == 0 ? root : fs::path();
    }
    // The test's own view of the place as the program shows it.
    render::Options ViewOf(const fs::path& root, double latitude, double longitude, int zoom) {
        render::Options options;
        options.maps = root / "Storage Card" / "Zanter Wayscribe" / "Maps";
        options.latitude = latitude;
        options.longitude = longitude;
        options.zoom = zoom;
        options.width = kWidth;
        options.height = kHeight;
        options.out = roots_.base() / "frame.png";
        return options;
    }
    // Runs the program headless on the script.
    void Run(const fs::path& root, const fs::path& script) {
        Child program(root / "Program Files" / "Zanter" / "Wayscribe" / "pathlumeQVGA.exe",
                      {"nowarning"},
                      {"PATHLUME_DEVICE=" + root.string(), "PATHLUME_BACKEND=headless",
                       "PATHLUME_GPSD=off", "PATHLUME_SCRIPT=" + script.string()},
                      roots_.base() / "program.err");
        const int status = program.Wait(std::chrono::seconds(150));
        EXPECT_EQ(status, 0) << program.Errors();
        EXPECT_FALSE(SanitizerReported(program.Errors())) << program.Errors();
    }
    fs::path extract_;
    testing_support::TempRoots roots_;
};

TEST_F(PoiMapProgramTest, IconsShowAtTheStartAfterAZoomA3DViewAndAChoiceAndATapListsThem) {
    // The car stands at the post. The test's own view of it, north up, as the program
    // shows it: where each point lies at zoom steps 1 and 2.
    const fs::path root = Device(kPostLatitude, kPostLongitude, 1);
    ASSERT_FALSE(root.empty());
    const render::Options options = ViewOf(root, kPostLatitude, kPostLongitude, 1);
    render::Session session(options);
    ASSERT_TRUE(session.Loaded()) << session.Error();
    g_options.store(kOptions);
    session.DrawFrame();
    // The default icons: emergency and recreation (and cities with their names, and
    // some transport, none of which is here).
    const std::vector<ShownPoint> near = PointsOnScreen(session.View(), {2, 5});
    session.View().StoreZoomIndex(2);
    session.View().ResetViewSpan();
    session.DrawFrame();
    const std::vector<ShownPoint> wider = PointsOnScreen(session.View(), {2, 5});
    const std::vector<ShownPoint> restaurants = PointsOnScreen(session.View(), {6});
    // The tap goes to the icon farthest from the car, which hides the post's.
    const std::optional<ShownPoint> farthest = FarthestInOpenMap(wider);
    ASSERT_TRUE(farthest) << "the ski area is in view";
    const ShownPoint tapped = *farthest;

    const fs::path start = roots_.base() / "start.png", zoomed = roots_.base() / "zoomed.png",
                   view3D = roots_.base() / "3d.png", custom = roots_.base() / "custom.png",
                   restored = roots_.base() / "restored.png", here = roots_.base() / "here.png",
                   listed = roots_.base() / "listed";
    const fs::path script = roots_.base() / "poi.script";
    // The receiver's box as the map shows (nothing behind the port) is confirmed.
    std::ofstream(script) << "answer 1\n"
                          << "at 3000 shot " << start.string()
                          << "\n"
                          // Zoom step 2; the 3D view and back.
                          << "at 3500 key DOWN\n"
                          << "at 5000 shot " << zoomed.string() << "\n"
                          << "at 5500 key 3\n"
                          << "at 7000 shot " << view3D.string() << "\n"
                          << "at 7500 key 3\n"
                          // Icons to Display: only the restaurants; then the default icons.
                          << "at 9000 command 3033\n"
                          << "when \"Map Orientation\" press 631\n"
                          << "when Business/Shopping press 633\n"
                          << "at 11000 press 547\n"
                          << "at 11300 press 1\n"
                          << "when \"Map Orientation\" press 1\n"
                          << "at 14000 shot " << custom.string() << "\n"
                          << "at 14500 command 3033\n"
                          << "when \"Map Orientation\" press 568\n"
                          << "at 16000 press 1\n"
                          << "at 17500 shot " << restored.string()
                          << "\n"
                          // A tap on an icon lists its point; Nav routes there.
                          << "at 17900 every 500 shots " << listed.string() << "\n"
                          << "at 18000 tap " << tapped.x << " " << tapped.y << "\n"
                          << "when \"POI(s) at Current Location\" shot " << here.string() << "\n"
                          << "at 20000 press 540\n"
                          << "at 23000 close\n";
    Run(root, script);

    ExpectIconsOnThePoints(start, near, "at the start, zoom step 1");
    ExpectIconsOnThePoints(zoomed, wider, "zoom step 2");
    ExpectIconsOnThePoints(restored, wider, "back to the default icons");
    std::vector<UINT> defaultIcons = IconsOf({2, 5});
    EXPECT_FALSE(FindIcons(LoadPng(view3D), defaultIcons).empty()) << "no icon in 3D";
    ExpectIconsOnThePoints(custom, restaurants, "only the restaurants");

    // The tap listed the point there; Nav made it the destination ("recent.dat" and
    // "itinerary.dat" are written as the route is asked for; no route starts from this
    // car, which stands on no road).
    ASSERT_TRUE(fs::exists(here)) << "no list after the tap at " << tapped.x << "," << tapped.y;
    const std::vector<Shot> shots = ReadShots(listed);
    EXPECT_LT(ShotWith(shots, tapped.name, ShotWith(shots, "POI(s) at Current Location", 0)),
              shots.size())
        << tapped.name << " is not listed";
    EXPECT_TRUE(FindFile(root, "recent.dat").has_value()) << "Nav asked for no route";
    EXPECT_TRUE(FindFile(root, "itinerary.dat").has_value()) << "Nav asked for no route";
}

// In Andorra la Vella, where the car stands on a road: a tap on the town's icon lists
// it, and Nav routes there (the destination's distance shows).
TEST_F(PoiMapProgramTest, NavOnThePointsATapListedRoutesThere) {
    constexpr double kLatitude = 42.5063, kLongitude = 1.5218;
    const fs::path root = Device(kLatitude, kLongitude, 2);
    ASSERT_FALSE(root.empty());
    std::vector<ShownPoint> towns;
    {
        render::Session session(ViewOf(root, kLatitude, kLongitude, 2));
        ASSERT_TRUE(session.Loaded()) << session.Error();
        g_options.store(kOptions);
        session.DrawFrame();
        for (const ShownPoint& point : PointsOnScreen(session.View(), {8}))
            if (InOpenMap(point.x, point.y, 8))
                towns.push_back(point);
    }
    ASSERT_EQ(towns.size(), 1u);
    const fs::path shots = roots_.base() / "shots", script = roots_.base() / "nav.script";
    std::ofstream(script) << "answer 1\nevery 500 shots " << shots.string() << "\nat 3000 tap "
                          << towns[0].x << " " << towns[0].y
                          << "\nat 5000 press 540\nat 9000 close\n";
    Run(root, script);
    const std::vector<Shot> taken = ReadShots(shots);
    const size_t list = ShotWith(taken, "POI(s) at Current Location", 0);
    EXPECT_LT(ShotWith(taken, towns[0].name, list), taken.size()) << towns[0].name;
    EXPECT_LT(ShotWith(taken, "DEST", list), taken.size()) << "Nav made no route";

    // The program closed while the list is up ends whole: the list is cancelled
    // first (the tap that opened it used the view after the frame was gone).
    std::ofstream(script) << "answer 1\nat 3000 tap " << towns[0].x << " " << towns[0].y
                          << "\nwhen \"POI(s) at Current Location\" close\n";
    Run(root, script);
}

// Below Arcalís's ski area, where the grid of "poi.bin" puts the slopes above 42.625 N
// in a cell of their own: the car's view reaches no point of it. A drag pans the map
// north by less than the distance after which the layer collects again as the car
// moves, and the slopes' icons show on their points; a tap on one lists it. Then a
// played drive up the road to the ski area's hairpins: the icons there, one of them
// in the cell east of 1.5 E, which neither view before reached, show on their points.
TEST_F(PoiMapProgramTest, IconsFollowAPanAndADriveAndATapAfterThePanListsThePoint) {
    constexpr double kLatitude = 42.6170, kLongitude = 1.4900;
    constexpr int kZoom = 3;
    // The drag, from its press to its release: the map goes down 110 pixels, 560 m.
    constexpr int kDragX = 120, kFromY = 40, kToY = 150;
    // The pan's leave button, at the bottom right of the map.
    constexpr int kPanExitX = 226, kPanExitY = 236;
    constexpr int kPlaybackDelayMs = 50;
    // The map keeps its layout: nine seconds above 5 mph put it full screen, with the
    // car lower than in the test's own view, and a busy machine plays the drive that
    // long.
    constexpr DWORD kKeepLayout = 0x40;
    const fs::path root = Device(kLatitude, kLongitude, kZoom);
    ASSERT_FALSE(root.empty());
    for (const std::string& value : {"PlaybackDelay dword:" + std::to_string(kPlaybackDelayMs),
                                     "Options dword:" + std::to_string(kOptions | kKeepLayout)})
        ASSERT_EQ(testing_support::RunTool(Quoted(BinFolder() / "devroot"),
                                           Quoted(root) + " set " + kSettings + " " + value,
                                           roots_.base())
                      .status,
                  0)
            << value;

    // The drive: the road from the east up to the hairpins below the ski area, played
    // from a log of one fix a second; the car stops at its last fix.
    const fs::path maps = root / "Storage Card" / "Zanter Wayscribe" / "Maps";
    const fs::path log = root / "My Documents" / "drive.gps";
    fs::create_directories(log.parent_path());
    const testing_support::ToolRun drive = testing_support::RunTool(
        Quoted(BinFolder() / "route"),
        "--maps " + Quoted(maps) +
            " --from 42.6330,1.5100 --to 42.6292,1.4988 --guide --kmh 50 --nmea " + Quoted(log),
        roots_.base());
    ASSERT_EQ(drive.status, 0) << drive.err;
    int fixes = 0;
    double endLatitude = 0, endLongitude = 0;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // $GPRMC,time,A,ddmm.mmmm,N,dddmm.mmmm,E,...: north and east, as in Andorra.
        std::vector<std::string> fields;
        for (size_t at = 0; at != std::string::npos;) {
            const size_t comma = line.find(',', at);
            fields.push_back(line.substr(at, comma == std::string::npos ? comma : comma - at));
            at = comma == std::string::npos ? comma : comma + 1;
        }
        if (fields.size() < 6 || fields[0] != "$GPRMC" || fields[2] != "A")
            continue;
        ++fixes;
        const double lat = std::stod(fields[3]), lon = std::stod(fields[5]);
        endLatitude = std::floor(lat / 100) + std::fmod(lat, 100) / 60;
        endLongitude = std::floor(lon / 100) + std::fmod(lon, 100) / 60;
    }
    ASSERT_GT(fixes, 10);

    // The test's own views: the car's, the panned one (centred where the program puts
    // the pan's centre: the map's middle moved by the drag) and the one at the drive's
    // end.
    std::vector<ShownPoint> before, panned, driven;
    {
        render::Session session(ViewOf(root, kLatitude, kLongitude, kZoom));
        ASSERT_TRUE(session.Loaded()) << session.Error();
        g_options.store(kOptions);
        session.DrawFrame();
        before = PointsOnScreen(session.View(), {2, 5});
        float lon = 0, lat = 0, startLon = 0, startLat = 0, endLon = 0, endLat = 0;
        session.View().ScreenToWorld(kCarX, kCarY, &lon, &lat);
        session.View().ScreenToWorld(kDragX, kFromY, &startLon, &startLat);
        session.View().ScreenToWorld(kDragX, kToY, &endLon, &endLat);
        session.Host().panMode = TRUE;
        session.Host().panLatitude = lat + (startLat - endLat);
        session.Host().panLongitude = lon + (startLon - endLon);
        session.View().Force();
        session.View().UpdateView(session.Host().panLongitude, session.Host().panLatitude, 0,
                                  session.View().GetBackBufferDC(), 0);
        panned = PointsOnScreen(session.View(), {2, 5});
    }
    {
        render::Session session(ViewOf(root, endLatitude, endLongitude, kZoom));
        ASSERT_TRUE(session.Loaded()) << session.Error();
        g_options.store(kOptions);
        session.DrawFrame();
        driven = PointsOnScreen(session.View(), {2, 5});
    }
    // The tap goes to the panned icon farthest from the car's place.
    const std::optional<ShownPoint> farthest = FarthestInOpenMap(panned);
    ASSERT_TRUE(farthest) << "the slopes are in the panned view";
    const ShownPoint tapped = *farthest;

    const fs::path pannedShot = roots_.base() / "panned.png",
                   movingShot = roots_.base() / "moving.png",
                   drivenShot = roots_.base() / "driven.png", listed = roots_.base() / "listed";
    // The drive's shot comes as the log ends: the speed falls from the drive's 31 mph
    // (50 km/h throughout) to 0 with the car at its last fix. The box shows "0 mph" as
    // the log starts too, before its first fix is read: the wait for the end begins
    // once the car moves.
    const int driveAt = 10000;
    const fs::path script = roots_.base() / "pan.script";
    // The receiver's box at the start, and again as the port reopens after the log.
    std::ofstream(script) << "answer 1\nanswer 1\nfile \\My Documents\\drive.gps\n"
                          << "at 3000 drag " << kDragX << " " << kFromY << " " << kDragX << " "
                          << kToY << "\n"
                          << "at 5000 shot " << pannedShot.string() << "\n"
                          << "at 5400 every 500 shots " << listed.string() << "\n"
                          << "at 5500 tap " << tapped.x << " " << tapped.y
                          << "\n"
                          // The list's close key, the pan's leave button, the log played.
                          << "at 8000 press 2\n"
                          << "at 9000 tap " << kPanExitX << " " << kPanExitY << "\n"
                          << "at " << driveAt << " command 3021\n"
                          << "when \"31 mph\" shot " << movingShot.string() << "\n"
                          << "when \"0 mph\" shot " << drivenShot.string() << "\n"
                          << "when \"0 mph\" close\n";
    Run(root, script);

    for (const ShownPoint& point : before)
        EXPECT_FALSE(InOpenMap(point.x, point.y, 0)) << point.name << " is in the car's view";
    ExpectIconsOnThePoints(pannedShot, panned, "after the pan");
    const std::vector<Shot> shots = ReadShots(listed);
    EXPECT_LT(ShotWith(shots, tapped.name, ShotWith(shots, "POI(s) at Current Location", 0)),
              shots.size())
        << tapped.name << " is not listed after the tap at " << tapped.x << "," << tapped.y;
    ExpectIconsOnThePoints(drivenShot, driven, "after the drive");
}

}  // namespace
