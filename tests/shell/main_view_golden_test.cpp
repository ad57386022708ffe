// The map screen with a route, drawn by the running program at QVGA and VGA and
// compared with golden pictures (tests/shell/golden; PATHLUME_UPDATE_GOLDEN=1
// rewrites them, on purpose and with a reason in the commit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pathlume/display/sun_clock.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/position/nmea_receiver.h"
#include "pathlume/route/route_hooks.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/hotkey_table.h"
#include "pathlume/shell/main_frame.h"
#include "pathlume/shell/main_view.h"
#include "pathlume/shell/receiver_control.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/clock.h"
#include "platform/user/user.h"
#include "tests/foundation/screen_test_support.h"
#include "tests/route/route_test_maps.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/town_route.h"
#include "tests/support/shared_data.h"

namespace shell_test {
namespace {

// Every street label and route shield of the last frame lies wholly in the map and
// clear of every control the screen draws over it: banner, buttons, scale bar, status
// box, texts, the vehicle symbol. The labels and shields checked.
int ExpectLabelsClearOfTheControls(CMainView& view) {
    CMapView& map = view.MapView();
    const std::vector<RECT> covers = map.MapCovers();
    EXPECT_GE(covers.size(), 6u);
    auto meets = [](const RECT& a, float left, float top, float right, float bottom) {
        return left < a.right && right > a.left && top < a.bottom && bottom > a.top;
    };
    const float width = static_cast<float>(map.MapWidth());
    const float height = static_cast<float>(map.MapHeight());
    int checked = 0;
    for (const CMapLabels::Slot& label : map.PlacedLabels()) {
        float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
        for (const LabelPoint& p : label.corners) {
            l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
        }
        EXPECT_TRUE(l >= 0 && t >= 0 && r <= width && b <= height) << label.text << " cut";
        // A slanted box's bounding box is larger than it: only boxes square to the
        // screen are checked against the covers here (the placement tests slanted ones).
        if (std::fmod(label.angle, 90.0f) == 0) {
            for (const RECT& cover : covers)
                EXPECT_FALSE(meets(cover, l, t, r, b)) << label.text << " under a control";
        }
        ++checked;
    }
    for (const IconLabel& icon : map.PlacedIcons()) {
        const float l = static_cast<float>(icon.x), t = static_cast<float>(icon.y);
        const float r = l + static_cast<float>(icon.width), b = t + static_cast<float>(icon.height);
        EXPECT_TRUE(l >= 0 && t >= 0 && r <= width && b <= height) << icon.text << " cut";
        for (const RECT& cover : covers)
            EXPECT_FALSE(meets(cover, l, t, r, b)) << "shield " << icon.text << " under a control";
        // Nor over a street's name.
        for (const CMapLabels::Slot& label : map.PlacedLabels()) {
            if (std::fmod(label.angle, 90.0f) != 0)
                continue;
            const RECT box = {static_cast<LONG>(std::min(label.corners[0].x, label.corners[2].x)),
                              static_cast<LONG>(std::min(label.corners[0].y, label.corners[2].y)),
                              static_cast<LONG>(std::max(label.corners[0].x, label.corners[2].x)),
                              static_cast<LONG>(std::max(label.corners[0].y, label.corners[2].y))};
            EXPECT_FALSE(meets(box, l, t, r, b))
                << "shield " << icon.text << " over " << label.text;
        }
        ++checked;
    }
    return checked;
}

class MapScreenGoldenTest : public AppTest, public testing::WithParamInterface<ScreenSet> {
  protected:
    // The vehicle matched on the road nearest the point.
    static void PlaceVehicleOnRoad(const MapPoint& point) {
        const LinkSnap snap = SnapToNearestLink(g_mapDatabase, point, 1000);
        ASSERT_TRUE(snap.Found());
        g_vehicleLocation.Set(snap.link, 4);
        g_vehicleLocation.SetPosition(snap.point);
        g_vehicleLocation.stale = 0;
    }
    // The program started on the screen set with the town's maps or Andorra's; null
    // when it did not start, or when Andorra's cannot be made (mapsMissing_).
    CMainView* StartProgram(bool andorra = false) {
        const ScreenSet set = GetParam();
        platform::SetScreenMode(set.width, set.height, set.dpi);
        if (!andorra)
            InstallTownMaps();
        else if (!InstallAndorraMaps())
            return mapsMissing_ = true, nullptr;
        InstallVoiceFiles();
        platform::UseManualClock(true);
        // The map screen stays: the guidance screen would come up near the first turn.
        const DWORD options =
            RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"Options", kDefaultOptions);
        RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"Options", options & ~kOptionAutoGuidance);
        // Day colours at any hour: by the sun, a run at night drew the cross hair white.
        RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"ColorMode", 0);
        if (!Start(u"nowarning", std::vector<UINT>{}))
            return nullptr;
        Pump();
        auto* frame = dynamic_cast<CMainFrame*>(app_->m_pMainWnd);
        return frame ? &frame->View() : nullptr;
    }
    // The fix at a point, the port closed so that nothing else writes it.
    static CNmeaReceiver* FixAt(const MapPoint& point, bool valid, DWORD flags) {
        CloseReceiverPort();
        CNmeaReceiver* receiver = g_gpsReceiver.load();
        if (!receiver)
            return nullptr;
        receiver->UpdateFix([&](GpsFix& fix) {
            fix.valid = valid;
            fix.satellitesUsed = 8;
            fix.fixMode = kFixMode3D;
            fix.hdop = 1.0f;
            fix.latitude = point.latitude;
            fix.longitude = point.longitude;
            fix.speedMph = 0;
        });
        receiver->SetFlags(flags);
        receiver->SetLastSentenceTick(GetTickCount());
        return receiver;
    }
    // The program started with a route across the town and the vehicle at its start,
    // matched on its road with a good fix; null when something of that failed.
    CMainView* StartOnTheRoute(MapPoint* start) {
        CMainView* view = StartProgram();
        if (!view || !RouteAcrossTown(*view, 1, start))
            return nullptr;
        PlaceVehicleOnRoad(*start);
        return FixAt(*start, true, kGpsMoved) ? view : nullptr;
    }
    // On the route as above, guiding, the map drawn.
    CMainView* GuideOnTheRoute(MapPoint* start) {
        CMainView* view = StartOnTheRoute(start);
        if (!view)
            return nullptr;
        GetRouteGuidance().UpdateGuidance(*g_router, 1);
        Redraw(*view);
        return view;
    }
    void Redraw(CMainView& view) {
        view.forceRedraw = TRUE;
        view.Refresh();
        Pump();
    }
    static void SetUpTestSuite() { route_test::RouteTownMaps(); }
    bool mapsMissing_ = false;
    void TearDown() override {
        if (app_)
            Close();
        platform::UseManualClock(false);
        platform::SetScreenMode(240, 320, 96);
    }
};

TEST_P(MapScreenGoldenTest, MapScreenWithARoute) {
    CMainView* started = StartProgram();
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    ASSERT_NE(g_router, nullptr);

    // The vehicle stands at the route's start with a good fix; the route runs across
    // the town.
    MapPoint start;
    ASSERT_TRUE(RouteAcrossTown(view, 1, &start));
    ASSERT_NE(FixAt(start, true, kGpsMoved), nullptr);
    // One guidance update at the start: the distances and the time to go.
    GetRouteGuidance().UpdateGuidance(*g_router, 1);
    view.statBoxMode = kStatBoxRemaining;
    Redraw(view);
    EXPECT_TRUE(screen_testing::ScreenMatchesGolden(
        testing_support::RepositoryFolder() / "tests" / "shell" / "golden",
        std::string("map_screen_route_") + GetParam().name));
    EXPECT_GT(ExpectLabelsClearOfTheControls(view), 0);
    // The vehicle stands clear of the scale bar and the zoom buttons on every form.
    float longitude = 0, latitude = 0;
    int x = 0, y = 0;
    view.MapView().VehicleSymbolPlace(nullptr, &longitude, &latitude, &x, &y);
    const int half = RoundHalfAway(10 * g_screenScaleY.load());
    const RECT bar = view.MapView().ScaleBarCover(view.ScaleBarRect(view.clientRect));
    EXPECT_FALSE(y + half > bar.top && y - half < bar.bottom && x + half > bar.left &&
                 x - half < bar.right)
        << "vehicle at " << x << "," << y << ", scale bar from row " << bar.top;
}

// Pixels of one colour in a box of the back buffer.
int BackBufferPixels(CMainView& view, COLORREF colour, const RECT& box) {
    HDC back = view.MapView().GetBackBufferDC();
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            count += GetPixel(back, x, y) == colour;
    return count;
}

// Every place of the map screen that takes a tap shows a control: the menu button in
// its area; in pan mode the cross hair on the panned point, with the legend and the
// exit button. A fix that left the map shows "** OFF ROAD **" where the street goes,
// not the last road the vehicle was matched on.
TEST_P(MapScreenGoldenTest, TappableAreasShowTheirControls) {
    MapPoint start;
    CMainView* started = GuideOnTheRoute(&start);
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    const RECT menu = view.MenuButtonArea();
    const int menuArea = (menu.right - menu.left) * (menu.bottom - menu.top);
    // The button's light face covers a good part of its area.
    EXPECT_GT(BackBufferPixels(view, RGB(0xEE, 0xF2, 0xF6), menu), menuArea / 6);

    view.SetPanMode(TRUE);
    view.SetPanCentre(start.latitude, start.longitude);
    Redraw(view);
    const int x = view.MapView().MapWidth() / 2, y = view.MapView().MapHeight() / 2;
    const int arm = ScaleX(10);
    // Two lines across, the square's four sides: about 4 arms' length of pixels.
    EXPECT_GE(
        BackBufferPixels(view, RGB(0x20, 0x20, 0x20), {x - arm, y - arm, x + arm + 1, y + arm + 1}),
        3 * arm);
    EXPECT_TRUE(screen_testing::ScreenMatchesGolden(
        testing_support::RepositoryFolder() / "tests" / "shell" / "golden",
        std::string("map_panning_") + GetParam().name));
    view.SetPanMode(FALSE);

    // The fix two degrees north of the town, the matched position still on its road.
    const MapPoint away = {start.latitude + 2.0f, start.longitude};
    ASSERT_NE(FixAt(away, true, kGpsMoved), nullptr);
    platform::TextRecording recording;
    Redraw(view);
    bool offRoad = false;
    for (const platform::DrawnText& text : recording.Texts())
        offRoad = offRoad || text.text == u"** OFF ROAD **";
    EXPECT_TRUE(offRoad);
}

// A drag pans the map; the cross hair then marks the point panned to, the view's
// centre as each view draws it: in 2D and in the 3D views, which draw it above their
// anchor row.
TEST_P(MapScreenGoldenTest, PanCrossHairMarksThePannedPoint) {
    MapPoint start;
    CMainView* started = StartOnTheRoute(&start);
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    for (const DWORD mode : {0u, 2u}) {
        SCOPED_TRACE(mode == 0 ? "2D" : "3D");
        SetMap3DMode(mode);
        view.ApplyViewMode(FALSE, TRUE);
        view.SetPanMode(FALSE);
        Redraw(view);
        // Not a double click with the drag before.
        platform::AdvanceClockAndPump(1000);
        // A drag of a quarter of the view's width to the left, as a finger drags.
        const int w = view.MapView().MapWidth(), h = view.MapView().MapHeight();
        POINT from{w / 2 + w / 8, h / 2}, to{w / 2 - w / 8, h / 2};
        ::ClientToScreen(view.GetSafeHwnd(), &from);
        ::ClientToScreen(view.GetSafeHwnd(), &to);
        platform::PostPointerDown(from);
        platform::PostPointerMove({(from.x + to.x) / 2, from.y});
        platform::PostPointerMove(to);
        platform::PostPointerUp(to);
        Pump();
        ASSERT_TRUE(view.panMode.load());
        Redraw(view);
        FLOAT latitude = 0, longitude = 0;
        view.GetPanCentre(&latitude, &longitude);
        int x = 0, y = 0;
        if (mode == 0)
            view.MapView().MapToScreen2D(longitude, latitude, &x, &y);
        else
            view.MapView().WorldToScreen(longitude, latitude, &x, &y, 0, 0, nullptr, nullptr);
        const int arm = ScaleX(10);
        EXPECT_GE(BackBufferPixels(view, RGB(0x20, 0x20, 0x20),
                                   {x - arm, y - arm, x + arm + 1, y + arm + 1}),
                  3 * arm)
            << "panned point drawn at " << x << "," << y;
    }
    view.SetPanMode(FALSE);
    SetMap3DMode(0);
}

// The menu button stands clear of the current street's name on every form, in the
// window's layout and in full screen, so that the name's first letters show.
TEST_P(MapScreenGoldenTest, MenuButtonKeepsClearOfTheStreetName) {
    MapPoint start;
    CMainView* started = StartOnTheRoute(&start);
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    for (const BOOL full : {FALSE, TRUE}) {
        SCOPED_TRACE(full ? "full screen" : "window");
        view.LayoutWindow(full);
        Pump();
        ASSERT_EQ(view.fullScreen != 0, full != 0);
        platform::TextRecording recording;
        Redraw(view);
        RECT client{};
        ::GetClientRect(view.GetSafeHwnd(), &client);
        const RECT menu = view.MenuButtonArea();
        int names = 0;
        for (const platform::DrawnText& text : recording.Texts()) {
            // The street's name (and its shadow) along the bottom, at the left.
            if (text.bitmap == nullptr || text.cell.top < client.bottom - ScaleY(45) ||
                text.cell.left > ScaleX(10))
                continue;
            ++names;
            RECT meet{};
            EXPECT_FALSE(IntersectRect(&meet, &text.cell, &menu))
                << "menu button from row " << menu.top << " to " << menu.bottom
                << " over the street's name from row " << text.cell.top;
        }
        EXPECT_GE(names, 2);
    }
    view.LayoutWindow(FALSE);
}

// A street name too long for its line at the smallest size ends in "..." before the
// POI button and the status box, on every form: it ran under the button.
TEST_P(MapScreenGoldenTest, LongStreetNameEndsBeforeThePoiButton) {
    CMainView* started = StartProgram(true);
    if (mapsMissing_)
        GTEST_SKIP() << NoAndorraMaps();
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    const MapPoint at{42.508366f, 1.5219482f};
    PlaceVehicleOnRoad(at);
    ASSERT_NE(FixAt(at, true, kGpsMoved), nullptr);
    platform::TextRecording recording;
    Redraw(view);
    RECT client{};
    ::GetClientRect(view.GetSafeHwnd(), &client);
    int names = 0;
    for (const platform::DrawnText& text : recording.Texts()) {
        // The street's name (and its shadow) along the bottom, at the left.
        if (text.bitmap == nullptr || text.cell.top < client.bottom - ScaleY(45) ||
            text.cell.left > ScaleX(10))
            continue;
        ++names;
        EXPECT_EQ(text.text.rfind(u"CARRER MOSSEN", 0), 0u);
        EXPECT_LE(text.cell.right, view.poiButtonRect.left)
            << "\"" << std::string(text.text.begin(), text.text.end()) << "\" under the POI button";
        EXPECT_LE(text.cell.right, client.right - view.statBoxWidth) << "under the status box";
    }
    EXPECT_GE(names, 2);
    EXPECT_TRUE(screen_testing::ScreenMatchesGolden(
        testing_support::RepositoryFolder() / "tests" / "shell" / "golden",
        std::string("map_long_street_") + GetParam().name));
}

// The banner with a route and the bottom bar run the whole width of every form: on a
// landscape screen they stopped at the portrait width, the map beside and under the
// status box.
TEST_P(MapScreenGoldenTest, FrameBandsSpanTheScreen) {
    MapPoint start;
    CMainView* started = GuideOnTheRoute(&start);
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    RECT client{};
    ::GetClientRect(view.GetSafeHwnd(), &client);
    const COLORREF band = RGB(0x2B, 0x3A, 0x4A);
    // The banner's top row right of the arrow, the bottom bar's last rows, and its tab
    // left of the status box on either side of the POI button, which stands by the
    // status box (none on the portrait forms).
    const int b = client.bottom, width = client.right;
    const RECT poi = view.poiButtonRect;
    const RECT rows[4] = {{ScaleX(60), 1, width, 2},
                          {0, b - ScaleY(8), width, b - ScaleY(8) + 1},
                          {ScaleX(170), b - ScaleY(40), poi.left, b - ScaleY(40) + 1},
                          {std::max<int>(ScaleX(170), poi.right), b - ScaleY(40),
                           width - view.statBoxWidth, b - ScaleY(40) + 1}};
    for (const RECT& row : rows) {
        if (row.right > row.left) {
            EXPECT_EQ(BackBufferPixels(view, band, row), row.right - row.left)
                << "row " << row.top << " from " << row.left << " to " << row.right;
        }
    }
}

// The menu button opens the ring menu, whose picture fills the screen of every form:
// on a landscape screen no white strip is left beside the ring.
TEST_P(MapScreenGoldenTest, RingMenuPictureFillsTheScreen) {
    CMainView* started = StartProgram();
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    Redraw(view);
    int white = -1, strip = 0;
    platform::CallWhenIdle(view.GetViewWindow(), [&] {
        // The right quarter of the screen, where a portrait picture ends.
        const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        HDC dc = ::GetDC(nullptr);
        white = 0;
        for (int y = 0; y < height; y += 2)
            for (int x = width * 3 / 4; x < width; x += 2, ++strip)
                white += GetPixel(dc, x, y) == RGB(255, 255, 255);
        ::ReleaseDC(nullptr, dc);
        platform::PostKeyPress(VK_ESCAPE);
    });
    const RECT menu = view.MenuButtonArea();
    POINT tap{(menu.left + menu.right) / 2, (menu.top + menu.bottom) / 2};
    ::ClientToScreen(view.GetSafeHwnd(), &tap);
    platform::PostTap(tap);
    Pump();
    ASSERT_GE(white, 0) << "the ring menu did not open";
    EXPECT_LT(white * 20, strip) << white << " white pixels of " << strip;
}

// Before the first fix the banner waits for it, with no maneuver's arrow beside the
// text; with a fix but before the vehicle moves it asks to start driving.
TEST_P(MapScreenGoldenTest, BeforeTheFixTheBannerWaitsWithoutAnArrow) {
    CMainView* started = StartProgram();
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    MapPoint start;
    ASSERT_TRUE(RouteAcrossTown(view, 1, &start));
    // Matched at the start, as the program matches its last position when it starts.
    PlaceVehicleOnRoad(start);
    CNmeaReceiver* receiver = FixAt(start, false, 0);
    ASSERT_NE(receiver, nullptr);
    GetRouteGuidance().UpdateGuidance(*g_router, 1);
    Redraw(view);
    WCHAR text[80];
    UINT icon = 0;
    bool placed = true;
    ASSERT_TRUE(view.GetBannerText(text, 80, &icon, &placed));
    EXPECT_EQ(std::u16string(text), u"WAITING FOR GPS SIGNAL...");
    EXPECT_FALSE(placed);
    EXPECT_EQ(icon, 63u);  // none
    EXPECT_EQ(g_bannerIconId.load(), 63u);
    ExpectLabelsClearOfTheControls(view);

    receiver->UpdateFix([](GpsFix& fix) { fix.valid = true; });
    ASSERT_TRUE(view.GetBannerText(text, 80, &icon, &placed));
    EXPECT_EQ(std::u16string(text), u"PLEASE START DRIVING");
    EXPECT_EQ(icon, 220u);
}

// The distance to the next turn stands in its box at the banner's right end, where
// the labels keep clear of it, on a wide screen too (it stopped at the portrait width).
TEST_P(MapScreenGoldenTest, TheTurnDistanceBoxEndsAtTheBannersRightEnd) {
    MapPoint start;
    CMainView* started = GuideOnTheRoute(&start);
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    const int w = view.clientRect.right;
    // The box's fill, across the banner's lower part.
    HDC back = view.MapView().GetBackBufferDC();
    RECT fill{w, 0, -1, 0};
    for (int y = ScaleY(20); y < ScaleY(50); ++y)
        for (int x = 0; x < w; ++x)
            if (GetPixel(back, x, y) == RGB(0x21, 0x5E, 0x9B)) {
                fill.left = std::min<LONG>(fill.left, x);
                fill.right = std::max<LONG>(fill.right, x + 1);
            }
    ASSERT_GT(fill.right, fill.left) << "no distance box";
    EXPECT_GE(fill.left, w - ScaleX(80));
    EXPECT_GE(fill.right, w - ScaleX(8));
    EXPECT_LE(fill.right, w);
}

// Andorra la Vella, where street names crowd the screen, drawn with a route at each
// zoom step: no label or shield under a control, none cut at the map's edge.
TEST_P(MapScreenGoldenTest, AndorraLabelsKeepClearOfTheControls) {
    CMainView* started = StartProgram(true);
    if (mapsMissing_)
        GTEST_SKIP() << NoAndorraMaps();
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    MapPoint start;
    ASSERT_TRUE(RouteBetween(view, {42.5075f, 1.5218f}, {42.5094f, 1.5386f}, 0, &start));
    PlaceVehicleOnRoad(start);
    ASSERT_NE(FixAt(start, true, kGpsMoved | kGpsReplayActive), nullptr);
    GetRouteGuidance().UpdateGuidance(*g_router, 1);
    int checked = 0;
    for (int zoom = 0; zoom <= 5; ++zoom) {
        SCOPED_TRACE("zoom step " + std::to_string(zoom));
        view.MapView().SetZoom(zoom);
        Redraw(view);
        checked += ExpectLabelsClearOfTheControls(view);
    }
    // A landscape or square view is shorter and shows fewer labels.
    RECT client{};
    ::GetClientRect(view.GetSafeHwnd(), &client);
    EXPECT_GT(checked, client.right < client.bottom ? 5 : 2);
}

// The ring menu (the menu button), the hotkey dialog with two bound buttons, and the
// map after North Up: each taken while it is on the screen.
TEST_P(MapScreenGoldenTest, RingMenuHotkeyDialogAndNorthUp) {
    const ScreenSet set = GetParam();
    // What earlier tests of the process may have changed.
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"Options", 0x5005 & ~kOptionNorthUp);
    for (const auto& [value, data] : {std::pair<const char16_t*, DWORD>{u"ZoomIndex", 2},
                                      {u"3DMode", 0},
                                      {u"POIIconMode", 0},
                                      {u"StatBoxMode", 1}})
        RegSetDword(HKEY_CURRENT_USER, kSettingsKey, value, data);
    CMainView* started = StartProgram();
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    const std::filesystem::path golden =
        testing_support::RepositoryFolder() / "tests" / "shell" / "golden";

    // Whatever is on the screen when the modal screen is first idle, then Escape.
    auto shootThenEscape = [&](const std::string& name) {
        platform::CallWhenIdle(view.GetViewWindow(), [&, name] {
            EXPECT_TRUE(screen_testing::ScreenMatchesGolden(golden, name + "_" + set.name));
            platform::PostKeyPress(VK_ESCAPE);
        });
    };
    shootThenEscape("ring_menu");
    view.OnMenuScreen();
    Pump();

    g_hotkeyTable.SetEntry(0, VK_APP2, kHotkeyMute);
    g_hotkeyTable.SetEntry(1, VK_RETURN, kHotkeyMenu);
    shootThenEscape("hotkey_dialog");
    view.OnHotkeyOptions();
    Pump();
    g_hotkeyTable = CHotkeyTable();

    // Heading east on the route: north up keeps the map upright and turns the car.
    MapPoint start;
    ASSERT_TRUE(RouteAcrossTown(view, 1, &start));
    CloseReceiverPort();
    g_gpsReceiver.load()->UpdateFix([&](GpsFix& fix) {
        fix.valid = true;
        fix.satellitesUsed = 8;
        fix.fixMode = kFixMode3D;
        fix.latitude = start.latitude;
        fix.longitude = start.longitude;
        fix.headingDegrees = 90;
        fix.speedMph = 10;
    });
    g_gpsReceiver.load()->SetLastSentenceTick(GetTickCount());
    view.SendMessage(WM_COMMAND, 3061);
    EXPECT_TRUE(g_options.load() & kOptionNorthUp);
    Pump();
    EXPECT_TRUE(
        screen_testing::ScreenMatchesGolden(golden, "map_north_up_" + std::string(set.name)));
}

// The view's mode as Display Options sets it.
void ChooseView(CMainView& view, DWORD mode) {
    SetMap3DMode(mode);
    view.ApplyViewMode(FALSE, TRUE);
}

// Whether the back buffer shows the vehicle symbol where the view places it (x, y):
// each pixel the symbol draws on a blank picture is the back buffer's there. `box`,
// when given, takes the box of the symbol's pixels.
testing::AssertionResult VehicleShown(CMainView& view, int* x, int* y, RECT* box = nullptr) {
    CMapView& map = view.MapView();
    float longitude = 0, latitude = 0;
    map.VehicleSymbolPlace(nullptr, &longitude, &latitude, x, y);
    const int w = map.MapWidth(), h = view.GetClientHeight();
    HDC back = map.GetBackBufferDC();
    HDC blank = CreateCompatibleDC(back);
    HBITMAP bitmap = CreateCompatibleBitmap(back, w, h);
    HGDIOBJ old = SelectObject(blank, bitmap);
    const RECT all{0, 0, w, h};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(blank, &all, white);
    DeleteObject(white);
    map.DrawVehicle(nullptr, blank);
    long drawn = 0, same = 0;
    RECT pixels{w, h, 0, 0};
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            const COLORREF c = GetPixel(blank, px, py);
            if (c == RGB(255, 255, 255))
                continue;
            ++drawn;
            same += GetPixel(back, px, py) == c;
            pixels = {std::min<LONG>(pixels.left, px), std::min<LONG>(pixels.top, py),
                      std::max<LONG>(pixels.right, px + 1), std::max<LONG>(pixels.bottom, py + 1)};
        }
    }
    SelectObject(blank, old);
    DeleteObject(bitmap);
    DeleteDC(blank);
    if (box)
        *box = pixels;
    if (drawn < 20)
        return testing::AssertionFailure() << "the symbol draws " << drawn << " pixels";
    if (same * 10 < drawn * 9)
        return testing::AssertionFailure()
               << same << " of the symbol's " << drawn << " pixels are in the picture";
    return testing::AssertionSuccess();
}

testing::AssertionResult Apart(const RECT& symbol, const RECT& control, const char* name) {
    RECT both{};
    if (!IntersectRect(&both, &symbol, &control))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the symbol (" << symbol.left << "," << symbol.top << ")-(" << symbol.right << ","
           << symbol.bottom << ") reaches under " << name << " (" << control.left << ","
           << control.top << ")-(" << control.right << "," << control.bottom << ")";
}

// The symbol stands clear of the scale bar with its text (the 3D views' zoom label)
// and zoom buttons and, unless panning, the street's name.
void ExpectSymbolClearOfTheControls(CMainView& view, const RECT& symbol) {
    RECT client{};
    view.GetClientRect(&client);
    EXPECT_TRUE(Apart(symbol, view.MapView().ZoomButtonBox(-1), "the - button"));
    EXPECT_TRUE(Apart(symbol, view.MapView().ZoomButtonBox(1), "the + button"));
    EXPECT_TRUE(Apart(symbol, view.MapView().ScaleBarCover(view.ScaleBarRect(client)),
                      "the scale bar and its text"));
    if (!view.panMode.load()) {
        EXPECT_TRUE(Apart(symbol, view.StreetNameBand(client), "the street's name"));
    }
}

// Heading up, each 3D view draws the vehicle 87 % of the way down the part of the map
// above the scale bar's text, the road ahead above it, or as low as its symbol stays
// above that text where the share would put it there; north up it stands 80 % down,
// and so does the point a drag pans to. The symbol stays clear of the zoom buttons,
// the zoom label and the street's name: over the whole map it fell on them.
TEST_P(MapScreenGoldenTest, The3DViewsDrawTheVehicleLowOnTheMap) {
    MapPoint start;
    CMainView* started = StartOnTheRoute(&start);
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    for (const bool northUp : {false, true}) {
        if (northUp)
            view.SendMessage(WM_COMMAND, 3061);
        ASSERT_EQ((g_options.load() & kOptionNorthUp) != 0, northUp);
        for (DWORD mode = 1; mode <= 3; ++mode) {
            SCOPED_TRACE((northUp ? "north up, view " : "heading up, view ") +
                         std::to_string(mode));
            ChooseView(view, mode);
            ASSERT_EQ(g_map3DMode.load(), mode);
            Redraw(view);
            const int top = view.GetMapControlsTop();
            // The bar's text stands above the zoom buttons.
            ASSERT_LT(top, view.MapView().ZoomButtonBox(-1).top);
            int x = 0, y = 0;
            RECT symbol{};
            EXPECT_TRUE(VehicleShown(view, &x, &y, &symbol));
            // Where the share would put the symbol's base on the controls (the shorter
            // maps of the square and landscape forms), its base stands just above them.
            const int share = static_cast<int>((northUp ? 0.80 : 0.87) * top);
            if (share + (symbol.bottom - y) < top - ScaleY(4)) {
                EXPECT_NEAR(y, share, 2) << "controls from row " << top;
            } else {
                EXPECT_GE(symbol.bottom, top - ScaleY(8)) << "controls from row " << top;
            }
            EXPECT_NEAR(x, view.MapView().MapWidth() / 2, 1);
            ExpectSymbolClearOfTheControls(view, symbol);
        }
    }
    view.SendMessage(WM_COMMAND, 3061);
    for (const bool northUp : {false, true}) {
        SCOPED_TRACE(northUp ? "panning north up" : "panning heading up");
        if (northUp)
            view.SendMessage(WM_COMMAND, 3061);
        ChooseView(view, 1);
        Redraw(view);
        view.SetPanMode(TRUE);
        Redraw(view);
        FLOAT latitude = 0, longitude = 0;
        view.GetPanCentre(&latitude, &longitude);
        int x = 0, y = 0;
        ASSERT_TRUE(view.MapView().PointToScreen(longitude, latitude, &x, &y));
        EXPECT_NEAR(y, 0.80 * view.GetMapControlsTop(), 2);
        // Panning begins with the vehicle where the map drew it.
        RECT symbol{};
        EXPECT_TRUE(VehicleShown(view, &x, &y, &symbol));
        ExpectSymbolClearOfTheControls(view, symbol);
        view.SetPanMode(FALSE);
    }
    view.SendMessage(WM_COMMAND, 3061);
    ChooseView(view, 0);
}

// The map screen's buttons stand apart at every horizontal scale the program takes
// ("XScale"), its own included: the speaker, the zoom buttons and the POI button do not
// meet one another, the status box or the street's name, and stay on the screen. The
// POI button stands beside the status box, so that on a wide screen (landscape) the
// street's name runs on to it. At 1.5 on VGA the zoom buttons lay on each other and
// the speaker, and the name ended at the POI button's portrait place on any width.
TEST_P(MapScreenGoldenTest, EveryHorizontalScaleLaysTheButtonsApart) {
    for (const char16_t* scale : {u"", u"1", u"1.5", u"2", u"2.5", u"8"}) {
        SCOPED_TRACE("XScale \"" + platform::WideToUtf8(scale) + "\"");
        if (app_)
            Close();
        SetXScaleSetting(scale);
        MapPoint start;
        CMainView* started = StartOnTheRoute(&start);
        ASSERT_NE(started, nullptr);
        CMainView& view = *started;
        Redraw(view);
        RECT client{};
        view.GetClientRect(&client);
        // The status box as drawn: its frame's picture keeps its own size at any scale.
        BITMAP frame{};
        ASSERT_NE(GetObjectW(g_statusBoxBitmap, sizeof frame, &frame), 0);
        const RECT status{client.right - std::max<int>(view.statBoxWidth, frame.bmWidth),
                          client.bottom - view.statBoxBottom - view.statBoxHeight, client.right,
                          client.bottom};
        EXPECT_GE(view.statBoxWidth, frame.bmWidth) << "the box is narrower than its frame";
        const std::pair<const char*, RECT> buttons[] = {
            {"the speaker", view.speakerRect},
            {"the - button", view.MapView().ZoomButtonBox(-1)},
            {"the + button", view.MapView().ZoomButtonBox(1)},
            {"the POI button", view.poiButtonRect}};
        for (size_t i = 0; i < std::size(buttons); ++i) {
            const auto& [name, box] = buttons[i];
            EXPECT_TRUE(box.left >= 0 && box.right <= client.right) << name << " off the screen";
            EXPECT_TRUE(Apart(box, status, "the status box")) << name;
            for (size_t j = i + 1; j < std::size(buttons); ++j)
                EXPECT_TRUE(Apart(box, buttons[j].second, buttons[j].first)) << name;
        }
        EXPECT_LE(view.StreetNameBand(client).right, view.poiButtonRect.left);
        // The name runs to the POI button, which stands by the status box.
        EXPECT_GE(view.poiButtonRect.right, status.left - ScaleX(12));
    }
    SetXScaleSetting(u"");
}

// A paint asked for a part of the map only (what a closed menu uncovered) after the
// map moved shows one frame: the map drawn anew reaches the whole view, not the part
// alone beside the frame before it, where "Set Start Location" left a street's name
// cut by the old picture until panning ended.
TEST_P(MapScreenGoldenTest, APaintOfAPartAfterTheMapMovedShowsOneFrame) {
    MapPoint start;
    CMainView* started = StartOnTheRoute(&start);
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    view.SetPanMode(TRUE);
    view.SetPanCentre(start.latitude, start.longitude);
    Redraw(view);
    // The map moves a quarter of its width, and a menu's place at the right is painted.
    CMapView& map = view.MapView();
    float longitude = 0, latitude = 0;
    map.ScreenToWorld(map.MapWidth() / 4, map.MapHeight() / 2, &longitude, &latitude);
    view.SetPanCentre(latitude, longitude);
    RECT client{};
    view.GetClientRect(&client);
    const RECT part{client.right / 2, client.bottom / 3, client.right, 2 * client.bottom / 3};
    ::InvalidateRect(view.GetSafeHwnd(), &part, FALSE);
    ::UpdateWindow(view.GetSafeHwnd());
    Pump();
    HDC screen = platform::CreateScreenDC();
    HDC back = map.GetBackBufferDC();
    POINT origin{0, 0};
    ::ClientToScreen(view.GetSafeHwnd(), &origin);
    long differing = 0;
    for (int y = 0; y < map.MapHeight(); y += 2)
        for (int x = 0; x < map.MapWidth(); x += 2)
            differing += GetPixel(screen, origin.x + x, origin.y + y) != GetPixel(back, x, y);
    DeleteDC(screen);
    EXPECT_EQ(differing, 0) << "of the map's pixels, the screen shows another frame's";
    view.SetPanMode(FALSE);
}

// The first drag in the 3D view moves the map with the pen: the vehicle the pen
// took up is drawn where the pen let go, as in 2D, not thrown up as panning begins.
TEST_P(MapScreenGoldenTest, TheFirstDragIn3DMovesTheMapWithThePen) {
    MapPoint start;
    CMainView* started = StartOnTheRoute(&start);
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    for (const bool view3D : {false, true}) {
        SCOPED_TRACE(view3D ? "3D" : "2D");
        ChooseView(view, view3D ? 1 : 0);
        view.SetPanMode(FALSE);
        Redraw(view);
        // Not a double click with the drag before.
        platform::AdvanceClockAndPump(1000);
        int x = 0, y = 0;
        ASSERT_TRUE(VehicleShown(view, &x, &y));
        // The pen takes the map just below the vehicle's point and drags it a fifth of
        // the map's height up.
        const int h = view.MapView().MapHeight();
        const POINT from{x, y + ScaleY(3)}, to{x, from.y - h / 5};
        float longitude = 0, latitude = 0;
        if (view3D)
            view.MapView().ScreenToWorld3D(from.x, from.y, &longitude, &latitude);
        else
            view.MapView().ScreenToWorld(from.x, from.y, &longitude, &latitude);
        POINT pen = from;
        ::ClientToScreen(view.GetSafeHwnd(), &pen);
        platform::PostPointerDown(pen);
        for (int step = 1; step <= 5; ++step) {
            POINT moved{from.x, from.y + (to.y - from.y) * step / 5};
            ::ClientToScreen(view.GetSafeHwnd(), &moved);
            platform::PostPointerMove(moved);
            pen = moved;
        }
        platform::PostPointerUp(pen);
        Pump();
        ASSERT_TRUE(view.panMode.load());
        Redraw(view);
        int px = 0, py = 0;
        ASSERT_TRUE(view.MapView().PointToScreen(longitude, latitude, &px, &py));
        EXPECT_NEAR(px, to.x, ScaleY(2));
        EXPECT_NEAR(py, to.y, ScaleY(2));
        // While panning the symbol stands on the matched position the pen carried.
        ASSERT_TRUE(VehicleShown(view, &x, &y));
        EXPECT_NEAR(x, to.x, ScaleY(2));
        EXPECT_NEAR(y, to.y - ScaleY(3), ScaleY(3));
    }
    view.SetPanMode(FALSE);
    ChooseView(view, 0);
}

// The wall clock `fromMidnight` minutes from the sun's lowest over the longitude on
// a winter night, whatever the host's hour.
void SetClockNearMidnightAt(float longitude, int fromMidnight) {
    // The sun is highest at 720 - 4 x longitude minutes UTC; midnight is half a turn on.
    const int minute =
        static_cast<int>(std::lround(std::fmod(1440.0 * 2 - 4 * longitude + fromMidnight, 1440.0)));
    SYSTEMTIME night{};
    night.wYear = 2005;
    night.wMonth = 1;
    night.wDay = 15;
    night.wHour = static_cast<WORD>(minute / 60 % 24);
    night.wMinute = static_cast<WORD>(minute % 60);
    FILETIME ticks{};
    ASSERT_TRUE(SystemTimeToFileTime(&night, &ticks));
    ASSERT_TRUE(platform::SetManualWallClock(ticks));
}

// Automatic colours follow the sun at a live fix; a played log keeps the day colours,
// whatever the hour at its place: the host's clock says nothing of when it was made.
// The map's land is drawn in the night colour (30,38,48) for a live fix in the town at
// night, in the day's white while a log plays there, at any hour of the night.
TEST_P(MapScreenGoldenTest, APlayedLogKeepsTheDayColours) {
    CMainView* started = StartProgram();
    ASSERT_NE(started, nullptr);
    CMainView& view = *started;
    const MapPoint town = TownPoint(0.5, 0.5);
    g_colorModeSetting.store(kColorModeAutomatic);
    const int w = view.MapView().MapWidth(), h = view.MapView().MapHeight();
    const RECT map{0, 0, w, h};
    for (const int fromMidnight : {-180, 0, 180}) {
        SetClockNearMidnightAt(town.longitude, fromMidnight);
        SYSTEMTIME now{};
        GetSystemTime(&now);
        CSunClock sun;
        sun.Compute(town.latitude, town.longitude, now);
        ASSERT_EQ(IsNightAt(now.wHour * 60 + now.wMinute, static_cast<int>(sun.GetSunrise(nullptr)),
                            static_cast<int>(sun.GetSunset(nullptr))),
                  1)
            << now.wHour << ":" << now.wMinute << " UTC";
        for (const bool played : {false, true}) {
            SCOPED_TRACE((played ? "a played log, " : "a live fix, ") +
                         std::to_string(fromMidnight) + " min from midnight");
            CNmeaReceiver* receiver =
                FixAt(town, true, kGpsMoved | (played ? kGpsReplayActive : 0));
            ASSERT_NE(receiver, nullptr);
            // The housekeeping tick's look at the sun, sentences coming each second
            // meanwhile: a silent receiver's fix is taken away.
            for (int second = 0; second < 11; ++second) {
                receiver->SetLastSentenceTick(GetTickCount());
                view.lastDataTick.store(GetTickCount());
                platform::AdvanceClockAndPump(1000);
            }
            Redraw(view);
            const COLORREF land = played ? RGB(255, 255, 255) : RGB(30, 38, 48);
            EXPECT_GT(BackBufferPixels(view, land, map), w * h / 2);
        }
    }
    g_colorModeSetting.store(0);
    SetColorMode(0);
}

INSTANTIATE_TEST_SUITE_P(ScreenSets, MapScreenGoldenTest, AllScreenForms(), ScreenSetName);

}  // namespace
}  // namespace shell_test
