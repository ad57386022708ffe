/*
 * Tests the map view's scale bar and what is drawn around it: the label for a zoom level in feet,
 * metres or yards, the bar's pixel length, the zoom steps at the ends of the list, the zoom
 * buttons' hit boxes, and the vehicle bitmaps. Each case writes the global options, the 3D mode
 * and the theme's zoom lists directly and then reads the view. ScaleBarTest's TearDown puts those
 * globals back, so no case depends on the one before it. The vehicle tests check the bitmap chosen
 * for a colour set, status and view, check the bitmaps' pixels against the colours their SVG
 * source names, and check when drawing the vehicle asks for a new frame.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "pathlume/display/map_theme.h"
#include "pathlume/display/map_view.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "tests/display/frame_maps.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"

namespace {

class ScaleBarTest : public testing_support::RootsTest {
  protected:
    // The tests write these globals directly. Restoring them keeps one test's metric, yards or 3D
    // setting and its edited zoom lists from leaking into the next test.
    void TearDown() override {
        g_options.store(0);
        g_map3DMode.store(0);
        g_mapTheme = CMapTheme();
    }
};

// Gives the town's render options with another frame size, so the button test can draw at 1x and
// 2x pixel scale.
render::Options TownAt(int width, int height) {
    render::Options options = display_test::TownOptions();
    options.width = width;
    options.height = height;
    return options;
}

TEST_F(ScaleBarTest, TheLabelNamesTheZoomValueInItsUnit) {
    render::Session session(display_test::TownOptions());
    ASSERT_TRUE(session.Loaded()) << session.Error();
    CMapView& view = session.View();
    struct Case {
        float feet;
        float metres;
        DWORD options;
        bool view3D;
        const char* text;
    };
    // These rows are worked through here. 5280 ft is a mile and reads "1 mi", while 5279 ft stays
    // in feet. In yards, 500 / 3 = 166.7 rounds to 167 and 100 / 3 = 33.3 to 33. 5279 ft is still
    // below a mile, so it reads 1760 yd. Metric wins when both option bits are set. In 3D the
    // label names the zoom step, with index 2 shown as "Zoom 3".
    const Case cases[] = {
        {5280, 0, 0, false, "1 mi"},
        {5279, 0, 0, false, "5279 ft"},
        {10560, 0, 0, false, "2 mi"},
        {0, 999, kOptionMetric, false, "999 m"},
        {0, 2500, kOptionMetric, false, "2 km"},
        {5280, 0, 0, true, "Zoom 3"},
        // Mile/Yards: yards below a mile, as the distances beside the map say them.
        {500, 0, kOptionYards, false, "167 yd"},
        {100, 0, kOptionYards, false, "33 yd"},
        {5279, 0, kOptionYards, false, "1760 yd"},
        {5280, 0, kOptionYards, false, "1 mi"},
        {500, 0, kOptionYards, true, "Zoom 3"},
        {0, 150, kOptionMetric | kOptionYards, false, "150 m"},
    };
    // Each case rewrites only entry 2 of the zoom lists, so the view must stay at that index.
    view.StoreZoomIndex(2);
    for (const Case& c : cases) {
        // Both lists are set on every case, and the unit the options pick decides which one the
        // label reads.
        g_mapTheme.zoomListFeet[2] = c.feet;
        g_mapTheme.zoomListMetres[2] = c.metres;
        g_options.store(c.options);
        // With a nonzero 3D mode the label gives the zoom step instead of a distance.
        g_map3DMode.store(c.view3D ? 2 : 0);
        EXPECT_EQ(view.ScaleBarText(), c.text);
    }
}

// In yards the bar is as long as the whole yards it names: 167 yd is 501 ft.
TEST_F(ScaleBarTest, AYardsBarIsAsLongAsTheYardsItNames) {
    render::Session session(display_test::TownOptions());
    ASSERT_TRUE(session.Loaded()) << session.Error();
    session.DrawFrame();
    CMapView& view = session.View();
    const int index = view.GetZoomIndex();
    g_mapTheme.zoomListFeet[index] = 501;
    // 501 ft is measured first because 500 ft reads as 167 yd, and 167 × 3 = 501 ft is the length
    // the yards bar should span.
    const int feet501 = view.ScaleBarLength();
    g_mapTheme.zoomListFeet[index] = 500;
    const int feet500 = view.ScaleBarLength();
    g_options.store(kOptionYards);
    EXPECT_EQ(view.ScaleBarText(), "167 yd");
    EXPECT_EQ(view.ScaleBarLength(), feet501);
    // The check is GE rather than GT, because one foot more may round to the same pixel count.
    EXPECT_GE(feet501, feet500);
    EXPECT_GT(feet500, 0);
}

TEST_F(ScaleBarTest, ZoomStepsStopAtTheEndsOfTheList) {
    render::Session session(display_test::TownOptions());
    ASSERT_TRUE(session.Loaded()) << session.Error();
    CMapView& view = session.View();
    view.StoreZoomIndex(0);
    // This brings the span in line with the stored index, so GetSpan below reflects index 0.
    view.ResetViewSpan();
    // Here a return of 1 means the step was refused or changed nothing, and 0 means the index
    // moved. Zooming in at index 0, or setting index 0, -1 or the list's count, all give 1.
    EXPECT_EQ(view.ZoomIn(), 1);
    EXPECT_EQ(view.GetZoomIndex(), 0);
    EXPECT_EQ(view.SetZoom(0), 1);
    EXPECT_EQ(view.SetZoom(-1), 1);
    EXPECT_EQ(view.SetZoom(g_mapTheme.zoomLevelCount), 1);
    const float before = view.GetSpan();
    EXPECT_EQ(view.ZoomOut(), 0);
    EXPECT_EQ(view.GetZoomIndex(), 1);
    // Zooming out one step widens the span shown.
    EXPECT_GT(view.GetSpan(), before);
    // At the last index, ZoomOut is refused and ZoomIn steps back to count - 2.
    view.StoreZoomIndex(g_mapTheme.zoomLevelCount - 1);
    EXPECT_EQ(view.ZoomOut(), 1);
    EXPECT_EQ(view.ZoomIn(), 0);
    EXPECT_EQ(view.GetZoomIndex(), g_mapTheme.zoomLevelCount - 2);
}

TEST_F(ScaleBarTest, ZoomButtonsAnswerTapsEightScaledPixelsAround) {
    for (int scale : {1, 2}) {
        render::Session session(TownAt(240 * scale, 320 * scale));
        ASSERT_TRUE(session.Loaded()) << session.Error();
        session.DrawFrame();  // draws the scale bar and places the buttons
        CMapView& view = session.View();
        // The buttons' left edges are at 87 and 114 px of the base layout, scaled and rounded half
        // away from zero, which gives 174 and 228 at scale 2.
        const int first = RoundHalfAway(87.0f * scale), second = RoundHalfAway(114.0f * scale);
        // The top of the button row is 33 scaled px up from the view's bottom and then 10 down.
        // The middle used for the taps is 12 scaled px below that top.
        const int row =
            g_viewHeight.load() - RoundHalfAway(33.0f * scale) + RoundHalfAway(10.0f * scale);
        const int middle = row + 12 * scale;
        struct Case {
            int x, y, hit;
        };
        // HitTest answers -1 for the first button, 1 for the second and 0 for neither. Each box is
        // grown by 8 scaled px, so at scale 1, x = 79 hits the first button and x = 78 misses it.
        const Case cases[] = {
            {first + 2, middle, -1},
            {first - 8 * scale, middle, -1},  // 8 scaled pixels left still hits
            {first - 8 * scale - 1, middle, 0},
            // The grown boxes overlap between the buttons: the first is tested first.
            {second + 12 * scale, middle, 1},
            {second + 23 * scale + 8 * scale, middle, 1},
            {second + 12 * scale, row - 8 * scale, 1},
            {second + 12 * scale, row - 8 * scale - 1, 0},
            {10, 10, 0},
        };
        for (const Case& c : cases)
            EXPECT_EQ(view.HitTest(c.x, c.y), c.hit)
                << "scale " << scale << " at " << c.x << "," << c.y;
    }
}

TEST(VehicleSymbolTest, BitmapsByColourSetStatusAndView) {
    struct Case {
        bool night;
        COLORREF status;
        int mode;
        bool northUp;
        UINT id;
    };
    // The rows cover both colour sets, modes 0 to 3 and north-up. A status colour outside the
    // table, 0x123456, gives 182 in the night set and the day set alike.
    const Case cases[] = {
        {true, 0x404040, 0, false, 179},  {true, 0x00FFFF, 1, false, 192},
        {true, 0x0000FF, 2, false, 188},  {false, 0x00C000, 3, false, 185},
        {false, 0x00C000, 2, true, 182},  // north-up is flat in 3D too
        {false, 0x404040, 1, false, 199}, {false, 0x123456, 2, false, 182},
        {true, 0x123456, 0, false, 182},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VehicleBitmapId(c.night, c.status, c.mode, c.northUp), c.id)
            << c.night << " " << std::hex << c.status << " mode " << c.mode;
}

// The vehicle symbols and destination flags are drawn over the map and the route with
// white as their key colour: every pixel is that white or a colour of the artwork,
// never a blend of the two, which would show as a light fringe breaking the route
// around the vehicle.
TEST(VehicleSymbolTest, KeyedArtworkHasNoBlendWithItsKeyColour) {
    // The resource ids and SVG file names come from the vehicle_ and flag_ bitmap rows of the
    // resource table.
    const std::filesystem::path res = testing_support::RepositoryFolder() / "pathlume" / "res";
    std::map<UINT, std::string> files;
    {
        std::ifstream table(res / "resources.md");
        // Group 1 captures the numeric id and group 2 the file name. Only rows whose type column
        // is "bitmap" match.
        const std::regex row(R"(^\| (\d+) \| bitmap \| ((vehicle|flag)_[a-z0-9_]+\.svg) \|)");
        std::smatch m;
        for (std::string line; std::getline(table, line);)
            if (std::regex_search(line, m, row))
                files[static_cast<UINT>(std::stoul(m[1]))] = m[2];
    }
    // The count check fails the test if rows stop matching, rather than letting it pass over fewer
    // bitmaps.
    ASSERT_EQ(files.size(), 36u);  // 24 vehicle symbols, 12 flags
    HDC screen = GetDC(nullptr);
    // A memory DC compatible with the screen lets GetPixel read each bitmap once it is selected.
    HDC dc = CreateCompatibleDC(screen);
    for (const auto& [id, file] : files) {
        // The colours the artwork names.
        std::ifstream svg(res / file);
        const std::string text((std::istreambuf_iterator<char>(svg)), {});
        // White, the key colour, is always allowed, plus every #rrggbb the SVG text names.
        std::set<COLORREF> own{RGB(255, 255, 255)};
        const std::regex hex("#([0-9a-fA-F]{6})");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), hex);
             it != std::sregex_iterator(); ++it) {
            const unsigned long v = std::stoul((*it)[1], nullptr, 16);
            // COLORREF keeps red in its low byte, so the hex value's bytes are split and passed
            // through RGB: #FF0000 becomes RGB(255, 0, 0), not 0xFF0000.
            own.insert(RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
        }
        HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
        ASSERT_NE(bitmap, nullptr) << id;
        BITMAP record{};
        GetObjectW(bitmap, sizeof record, &record);
        // The bitmap is selected so GetPixel reads it. The previous object is put back before
        // DeleteObject, so the bitmap is not deleted while selected.
        HGDIOBJ old = SelectObject(dc, bitmap);
        int foreign = 0;
        // Holds the last foreign colour found, for the failure message only.
        COLORREF example = 0;
        for (int y = 0; y < record.bmHeight; ++y)
            for (int x = 0; x < record.bmWidth; ++x) {
                const COLORREF c = GetPixel(dc, x, y);
                if (!own.count(c)) {
                    ++foreign;
                    example = c;
                }
            }
        EXPECT_EQ(foreign, 0) << file << " (" << id << "), e.g. " << std::hex << example;
        SelectObject(dc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

// The standing vehicle, counting the new frames the view asks for.
class CountingVehicle : public render::StandingVehicle {
  public:
    // Counts the requests for a new frame instead of posting them.
    void PostPosition() override { ++posts; }
    int posts = 0;
};

TEST_F(ScaleBarTest, AVehicleOutsideTheAreaDrawnAsksForANewFrame) {
    render::Session session(display_test::TownOptions());
    ASSERT_TRUE(session.Loaded()) << session.Error();
    CountingVehicle vehicle;
    // Copies the current vehicle's fix, so the counting vehicle starts at the same place before it
    // replaces the current one.
    vehicle.fix = GetMapVehicle().GetFix();
    SetMapVehicle(&vehicle);
    session.DrawFrame();
    vehicle.posts = 0;  // the frame's map match posts its position on its own
    session.View().DrawVehicle(nullptr, nullptr);
    EXPECT_EQ(vehicle.posts, 0);
    // The headless host's status colour is outside the table: 182 stays.
    EXPECT_EQ(session.View().LoadedVehicleBitmap(), 182u);
    const discmaker::LatLon centre = display_test::TownCentre();
    MapPoint away{};
    // The point is 0.2 degrees of latitude north of the town's centre, outside the area the frame
    // draws.
    away.latitude = static_cast<float>(centre.lat + 0.2);
    away.longitude = static_cast<float>(centre.lon);
    session.View().DrawVehicle(&away, nullptr);
    EXPECT_EQ(vehicle.posts, 1);
    // Panning shows another place on purpose: no new frame for it.
    session.Host().panMode = TRUE;
    session.View().DrawVehicle(&away, nullptr);
    EXPECT_EQ(vehicle.posts, 1);
    // Uninstalls the local vehicle before it goes out of scope.
    SetMapVehicle(nullptr);
}

}  // namespace
