// The guidance, route list, GPS information and almanac screens drawn by the running
// program at QVGA and VGA and compared with golden pictures (tests/shell/golden;
// PATHLUME_UPDATE_GOLDEN=1 rewrites them, on purpose and with a reason in the commit).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pathlume/guidance/guidance_update.h"
#include "pathlume/route/route_hooks.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/gps_info_view.h"
#include "pathlume/shell/guidance_view.h"
#include "pathlume/shell/route_list_view.h"
#include "tests/foundation/screen_test_support.h"
#include "tests/shell/screen_fixture.h"
#include "tests/shell/town_route.h"
#include "tests/support/host_time_zone.h"
#include "tests/support/shared_data.h"

namespace shell_test {
namespace {

class ScreensGoldenTest : public ChildScreenTest, public testing::WithParamInterface<ScreenSet> {
  protected:
    void BeforeStart() override {
        const ScreenSet set = GetParam();
        platform::SetScreenMode(set.width, set.height, set.dpi);
        // A fixed date for the clock the screens read: 4 July 2004, 09:05:07 UTC.
        SYSTEMTIME date{};
        date.wYear = 2004;
        date.wMonth = 7;
        date.wDay = 4;
        date.wHour = 9;
        date.wMinute = 5;
        date.wSecond = 7;
        FILETIME ticks{};
        SystemTimeToFileTime(&date, &ticks);
        platform::SetManualWallClock(ticks);
    }
    void TearDown() override {
        ChildScreenTest::TearDown();
        platform::SetScreenMode(240, 320, 96);
    }

    // A good fix at the point, on 4 July 2004, with eight satellites of which five are used.
    void SetFix(const MapPoint& at, bool moved) {
        receiver_->UpdateFix([&](GpsFix& fix) {
            fix.valid = true;
            fix.fixMode = kFixMode3D;
            fix.latitude = at.latitude;
            fix.longitude = at.longitude;
            fix.altitude = 212.0f;
            fix.headingDegrees = 30.0f;
            fix.speedMph = 0;
            fix.hdop = 1.2f;
            fix.vdop = 1.9f;
            fix.pdop = 2.3f;
            fix.year = 4;
            fix.month = 7;
            fix.day = 4;
            fix.hour = 9;
            fix.minute = 5;
            fix.second = 7;
            const SatelliteInView in[] = {{3, 62, 40, 44},   {6, 35, 110, 38}, {11, 12, 190, 31},
                                          {14, 48, 250, 41}, {19, 8, 320, 0},  {22, 25, 285, 27},
                                          {24, 77, 150, 46}, {31, 3, 20, 18}};
            fix.satellitesInView = 8;
            for (int i = 0; i < 8; ++i)
                fix.satellites[i] = in[i];
            fix.satellitesUsed = 5;
            const int used[] = {3, 6, 14, 24, 22};
            for (int i = 0; i < 5; ++i)
                fix.usedSatellites[i] = used[i];
        });
        if (moved)
            receiver_->SetFlags(kGpsMoved);
        else
            receiver_->ClearFlags(kGpsMoved);
        receiver_->SetLastSentenceTick(GetTickCount());
    }
    // The screen of the mode, drawn again.
    void Show(DWORD mode) {
        if (view_->GetScreenMode() != mode)
            view_->SwitchScreen(static_cast<int>(mode));
        view_->statBoxMode = kStatBoxRemaining;
        view_->forceRedraw = TRUE;
        if (CChildScreen* screen = view_->ScreenOf(mode))
            screen->Invalidate(TRUE);
        Pump();
    }
    // The screen of the mode, drawn again and compared.
    testing::AssertionResult Matches(DWORD mode, const std::string& name) {
        Show(mode);
        return screen_testing::ScreenMatchesGolden(
            testing_support::RepositoryFolder() / "tests" / "shell" / "golden",
            name + "_" + GetParam().name);
    }

    testing_support::HostTimeZone zone_{"UTC0"};
};

TEST_P(ScreensGoldenTest, GuidanceWithoutAndWithARoute) {
    SetFix(TownPoint(0.45, 0.4), false);
    EXPECT_TRUE(Matches(kScreenGuidance, "guidance_no_destination"));
    MapPoint start;
    ASSERT_TRUE(RouteAcrossTown(*view_, 1, &start));
    view_->SwitchScreen(kScreenGuidance);
    SetFix(start, false);
    GetRouteGuidance().UpdateGuidance(*g_router, 1);
    EXPECT_TRUE(Matches(kScreenGuidance, "guidance_waiting"));
    SetFix(start, true);
    GetRouteGuidance().UpdateGuidance(*g_router, 1);
    EXPECT_TRUE(Matches(kScreenGuidance, "guidance_driving"));
}

// What the guidance screen draws over its map (the speaker, the current street's band)
// lies under the places the map keeps free of labels, at the default horizontal scale
// and at 1.5: the speaker's place stood 20 scaled pixels above the speaker, and at 1.5
// to its right, so that a label could stand under most of it.
TEST_P(ScreensGoldenTest, GuidanceCoversHoldTheSpeakerAndTheStreetBand) {
    MapPoint start;
    ASSERT_TRUE(RouteAcrossTown(*view_, 1, &start));
    view_->SwitchScreen(kScreenGuidance);
    SetFix(start, true);
    GetRouteGuidance().UpdateGuidance(*g_router, 1);
    const float defaultScale = g_screenScaleX.load();
    for (const float scale : {defaultScale, 1.5f}) {
        SCOPED_TRACE("XScale " + std::to_string(scale));
        g_screenScaleX.store(scale);
        Show(kScreenGuidance);
        RECT client{};
        view_->ScreenOf(kScreenGuidance)->GetClientRect(&client);
        const std::vector<RECT> covers = view_->MapView().MapCovers();
        const std::pair<const char*, RECT> drawn[] = {
            {"the speaker", view_->speakerRect},
            {"the street's band", view_->StreetNameBand(client)}};
        for (const auto& [name, box] : drawn) {
            ASSERT_FALSE(IsRectEmpty(&box)) << name;
            int open = 0;
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x)
                    open += std::none_of(covers.begin(), covers.end(), [&](const RECT& c) {
                        return x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                    });
            EXPECT_EQ(open, 0) << name << "'s pixels a label may stand on, of "
                               << (box.right - box.left) * (box.bottom - box.top);
        }
    }
    g_screenScaleX.store(defaultScale);
}

// The guidance screen's distance bar ends above the status box on every form, in the
// normal layout and in full screen: on the landscape and square forms it ran down over
// the box's right half, where the label and value stand.
TEST_P(ScreensGoldenTest, GuidanceBarEndsAboveTheStatusBox) {
    MapPoint start;
    ASSERT_TRUE(RouteAcrossTown(*view_, 1, &start));
    view_->SwitchScreen(kScreenGuidance);
    SetFix(start, true);
    GetRouteGuidance().UpdateGuidance(*g_router, 1);
    for (const BOOL full : {FALSE, TRUE}) {
        SCOPED_TRACE(full ? "full screen" : "normal layout");
        view_->LayoutWindow(full);
        Show(kScreenGuidance);
        auto* screen = static_cast<CGuidanceView*>(view_->ScreenOf(kScreenGuidance));
        ASSERT_NE(screen, nullptr);
        RECT client{};
        screen->GetClientRect(&client);
        const RECT bar = screen->Bar().Rect();
        EXPECT_LT(bar.bottom, view_->StatusBoxTop(client))
            << "the bar ends at " << bar.bottom << " in a view " << client.bottom << " high";
        // Long enough to read as it fills.
        EXPECT_GE(bar.bottom - bar.top, ScaleY(80));
    }
    view_->LayoutWindow(FALSE);
}

TEST_P(ScreensGoldenTest, RouteList) {
    MapPoint start;
    ASSERT_TRUE(RouteAcrossTown(*view_, 1, &start));
    SetFix(start, true);
    GetRouteGuidance().UpdateGuidance(*g_router, 1);
    EXPECT_TRUE(Matches(kScreenRouteList, "route_list"));
    // The list spans the screen from its left margin to the right edge, on a wide screen
    // too (it stopped at the portrait width).
    CChildScreen* screen = view_->ScreenOf(kScreenRouteList);
    ASSERT_NE(screen, nullptr);
    CWnd* list = screen->GetDlgItem(kRouteListControlId);
    ASSERT_NE(list, nullptr);
    RECT client{}, place{};
    screen->GetClientRect(&client);
    list->GetWindowRect(&place);
    ::MapWindowPoints(nullptr, screen->GetSafeHwnd(), reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, ScaleX(4));
    EXPECT_EQ(place.right, client.right);
}

TEST_P(ScreensGoldenTest, GpsInformationAndAlmanac) {
    SetFix(TownPoint(0.45, 0.4), true);
    EXPECT_TRUE(Matches(kScreenGpsInfo, "gps_info"));
    EXPECT_TRUE(Matches(kScreenAlmanac, "almanac"));
}

// On the GPS information screen the heading stands above the sky plot's ring, and the
// DOP line stays in its box, clear of the close key in the corner.
TEST_P(ScreensGoldenTest, GpsInformationTextsKeepClear) {
    SetFix(TownPoint(0.45, 0.4), true);
    platform::TextRecording recording;
    view_->SwitchScreen(kScreenGpsInfo);
    Pump();
    auto* screen = static_cast<CGpsInfoView*>(view_->ScreenOf(kScreenGpsInfo));
    ASSERT_NE(screen, nullptr);
    auto onScreen = [](HWND window, RECT r) {
        ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    CSkyPlotWnd& plot = screen->SkyPlot();
    // The background disc reaches 12 scaled pixels past the horizon circle.
    const int ringTop = plot.Centre().y - plot.Radius() - ScaleY(12);
    const RECT ring = onScreen(plot.GetSafeHwnd(), {0, ringTop, 1, ringTop + 1});
    const RECT dop = onScreen(screen->GetSafeHwnd(), screen->DopBox());
    CWnd* close = screen->GetDlgItem(kScreenCloseCommand);
    ASSERT_NE(close, nullptr);
    RECT closeKey{};
    close->GetWindowRect(&closeKey);
    int headings = 0, dops = 0;
    for (const platform::DrawnText& text : recording.Texts()) {
        if (text.bitmap)
            continue;
        if (text.window == plot.GetSafeHwnd() &&
            text.text.find(u"\u00B0") != std::u16string::npos) {
            ++headings;
            EXPECT_LE(text.cell.bottom, ring.top) << "the heading runs into the ring";
        }
        if (text.text.rfind(u"HDOP:", 0) == 0) {
            ++dops;
            RECT meet{};
            EXPECT_FALSE(IntersectRect(&meet, &text.cell, &closeKey)) << "under the close key";
            EXPECT_TRUE(text.cell.left > dop.left && text.cell.right < dop.right)
                << "from " << text.cell.left << " to " << text.cell.right << " in a box from "
                << dop.left << " to " << dop.right;
        }
    }
    EXPECT_GT(headings, 0);
    EXPECT_GT(dops, 0);
}

// On every form the first view shows the position under the sky plot, and the close
// key in the view's corner covers none of the boxes wherever the page is scrolled: on
// the Phone it covered the end of the Speed box, on a landscape screen the plot filled
// the view and the key stood over "Location".
TEST_P(ScreensGoldenTest, GpsInformationBoxesShowClearOfTheCloseKey) {
    SetFix(TownPoint(0.45, 0.4), true);
    view_->SwitchScreen(kScreenGpsInfo);
    Pump();
    auto* screen = static_cast<CGpsInfoView*>(view_->ScreenOf(kScreenGpsInfo));
    ASSERT_NE(screen, nullptr);
    RECT client{};
    screen->GetClientRect(&client);
    const RECT first = screen->LocationBox();
    // Its heading and the latitude row.
    EXPECT_LE(first.top + ScaleY(7) + ScaleY(15), client.bottom)
        << "the Location box starts at " << first.top << " in a view " << client.bottom << " high";
    CWnd* close = screen->GetDlgItem(kScreenCloseCommand);
    ASSERT_NE(close, nullptr);
    for (int step = 0; step < 40; ++step) {
        RECT key{};
        close->GetWindowRect(&key);
        ::MapWindowPoints(nullptr, screen->GetSafeHwnd(), reinterpret_cast<POINT*>(&key), 2);
        const RECT location = screen->LocationBox();
        RECT meet{};
        EXPECT_FALSE(IntersectRect(&meet, &key, &location))
            << "the close key over the Location box, " << step << " steps down";
        const RECT dop = screen->DopBox();
        EXPECT_FALSE(IntersectRect(&meet, &key, &dop)) << step << " steps down";
        if (!(screen->GetStyle() & WS_VSCROLL))
            break;
        screen->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
        Pump();
    }
}

// The sky plot's ticks at E and W stop short of their letters: run up to the letter's
// middle, the tick read as a stroke through it on the small screens. Heading north, the
// ticks run level from the rim to the letters.
TEST_P(ScreensGoldenTest, SkyPlotTicksStopShortOfTheirLetters) {
    SetFix(TownPoint(0.45, 0.4), true);
    receiver_->UpdateFix([](GpsFix& fix) { fix.headingDegrees = 0; });
    platform::TextRecording recording;
    view_->SwitchScreen(kScreenGpsInfo);
    Pump();
    auto* screen = static_cast<CGpsInfoView*>(view_->ScreenOf(kScreenGpsInfo));
    ASSERT_NE(screen, nullptr);
    const HWND plot = screen->SkyPlot().GetSafeHwnd();
    HDC dc = ::GetDC(nullptr);
    int letters = 0;
    for (const platform::DrawnText& text : recording.Texts()) {
        if (text.window != plot || (text.text != u"E" && text.text != u"W"))
            continue;
        ++letters;
        // Right beside the letter's cell on the rim's side, about its middle row.
        const int x = text.text == u"E" ? text.cell.right : text.cell.left - 1;
        const int y = (text.cell.top + text.cell.bottom) / 2;
        int tick = 0;
        for (int dy = -1; dy <= 1; ++dy)
            tick += GetPixel(dc, x, y + dy) == RGB(102, 102, 102);
        EXPECT_EQ(tick, 0) << "the tick runs into the " << (text.text == u"E" ? "E" : "W");
    }
    ::ReleaseDC(nullptr, dc);
    EXPECT_GE(letters, 2);
}

INSTANTIATE_TEST_SUITE_P(ScreenSets, ScreensGoldenTest, AllScreenForms(), ScreenSetName);

}  // namespace
}  // namespace shell_test
