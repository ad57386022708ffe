// The route list and its step list: the row texts apart from the window, then the
// screen following guidance, scrolling, and "Map", in the running program.
#include "pathlume/shell/route_list_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pathlume/guidance/guidance_update.h"
#include "pathlume/route/maneuver_texts.h"
#include "pathlume/route/route_hooks.h"
#include "pathlume/route/router.h"
#include "tests/shell/screen_fixture.h"
#include "tests/shell/town_route.h"

namespace {

// Checks that SplitRouteRow splits only at the first two commas, so the comma in "MAIN ST, SUITE
// 5" stays in the street. A row of just "9" gives an empty distance and street, and an empty row
// gives code 0. The table pins StepArrowBitmap: 'C' shares '3''s bitmap, 'D' shares '4''s, and
// both '9' and the unknown code '?' give 201.
TEST(RouteRows, SplitAtTheFirstTwoCommasOnly) {
    const RouteRowFields f = SplitRouteRow("3,0.2 mi,MAIN ST, SUITE 5 turn right");
    EXPECT_EQ(f.code, '3');
    EXPECT_EQ(f.distance, "0.2 mi");
    EXPECT_EQ(f.street, "MAIN ST, SUITE 5 turn right");
    const RouteRowFields bare = SplitRouteRow("9");
    EXPECT_EQ(bare.code, '9');
    EXPECT_TRUE(bare.distance.empty() && bare.street.empty());
    EXPECT_EQ(SplitRouteRow("").code, 0);
    struct Arrow {
        char code;
        UINT bitmap;
    };
    for (const Arrow& a : {Arrow{'0', 219}, Arrow{'1', 217}, Arrow{'2', 221}, Arrow{'3', 227},
                           Arrow{'C', 227}, Arrow{'4', 229}, Arrow{'D', 229}, Arrow{'5', 223},
                           Arrow{'6', 225}, Arrow{'7', 235}, Arrow{'8', 237}, Arrow{'A', 231},
                           Arrow{'B', 233}, Arrow{'E', 240}, Arrow{'9', 201}, Arrow{'?', 201}})
        EXPECT_EQ(StepArrowBitmap(a.code), a.bitmap) << a.code;
}

// Each case fills a RouteRowParts and compares FormatRouteRow's whole row. For a maneuver, the
// sixty-character name loses its last slash part. For an arrival, it is cut at its first slash. A
// long name without a slash stays whole. A request of "-" or "" adds nothing, while "12" goes
// before the street. The action follows one space, so an action that starts with a space gives
// two.
TEST(RouteRows, NamesAreCutAtSlashesAndTheArrivalNamesItsRequest) {
    const char* sixty = "NORTH FIRST STREET EXTENSION/STATE HIGHWAY 82/OLD MILL ROAD";
    struct Case {
        const char* name;
        bool arrival;
        const char* action;
        const char* request;
        const char* row;
    };
    const Case cases[] = {
        {sixty, false, "turn left", "",
         "1,0.2 mi,NORTH FIRST STREET EXTENSION/STATE HIGHWAY 82 turn left"},
        {"A ROAD NAME OF SIXTY CHARACTERS WITHOUT ANY SLASH IN IT AT ALL", false, "bear right", "",
         "3,0.2 mi,A ROAD NAME OF SIXTY CHARACTERS WITHOUT ANY SLASH IN IT AT ALL bear right"},
        {sixty, true, "", "", "9,0.2 mi,NORTH FIRST STREET EXTENSION"},
        {"WALNUT TER", true, "", "-", "9,0.2 mi,WALNUT TER"},
        {"WALNUT TER", true, " on the right", "-", "9,0.2 mi,WALNUT TER  on the right"},
        {"WALNUT TER", true, "", "12", "9,0.2 mi,12 WALNUT TER"},
        {"WALNUT TER", true, " on the left", "12", "9,0.2 mi,12 WALNUT TER  on the left"},
        {"MAIN ST, SUITE 5", false, "turn right", "", "0,0.2 mi,MAIN ST, SUITE 5 turn right"},
    };
    for (const Case& c : cases) {
        RouteRowParts parts;
        // The code is taken from the expected row's first character, so each case writes it only
        // once.
        parts.symbol = c.row[0];
        parts.distance = "0.2 mi";
        parts.name = c.name;
        parts.action = c.action;
        parts.arrival = c.arrival;
        parts.request = c.request;
        // sizeof row gives FormatRouteRow the buffer's bound of kRouteRowSize characters.
        char row[kRouteRowSize];
        FormatRouteRow(parts, row, sizeof row);
        EXPECT_STREQ(row, c.row);
    }
}

}  // namespace

namespace shell_test {
namespace {

// Starts the shell through ChildScreenTest and plans a route across the test town before each
// test, so g_router holds the maneuvers the route list shows.
class RouteListScreenTest : public ChildScreenTest {
  protected:
    void SetUp() override {
        ChildScreenTest::SetUp();
        MapPoint start;
        // Without a route nothing below means anything, so a failed search ends the test here.
        ASSERT_TRUE(RouteAcrossTown(*view_, 1, &start));
        // Four maneuvers are the least the tests below use: they set currentManeuver to 2, read
        // Row(2) and step the selection to 3.
        ASSERT_GE(g_router->maneuverCount, 4) << "the town's route has too few maneuvers";
    }
    // Null while the route list screen is not open, which the Home test checks after switching to
    // the map.
    CRouteListView* RouteList() {
        return static_cast<CRouteListView*>(view_->ScreenOf(kScreenRouteList));
    }
    // A null item gives an empty string, so a row past the end reads as "" and its first character
    // as the terminator.
    std::string Row(int index) {
        const char* text = static_cast<const char*>(RouteList()->List()->GetItem(index));
        return text ? text : "";
    }
    // The sharp turns' arrows of the route list (32 pixels at QVGA) and of the banner
    // (48) read as a turn back: the road goes ahead into the top quarter, and across
    // the lower half the arrow coming back stands apart from it (two dark runs on a
    // row); nothing dark touches the picture's edge, where it would be cut.
    void ExpectSharpArrowsReadAsTurnsBack() {
        // Loads each bitmap scaled to the current screen; StepArrowBitmap's table gives 235 for
        // '7' and 237 for '8'.
        for (UINT id : {234u, 235u, 236u, 237u}) {
            auto* arrow = static_cast<HBITMAP>(LoadScaledImage(id, IMAGE_BITMAP, 0, 0, 0));
            ASSERT_NE(arrow, nullptr) << id;
            BITMAP info{};
            // bmWidth and bmHeight bound the pixel scan below.
            GetObjectW(arrow, sizeof info, &info);
            HDC dc = CreateCompatibleDC(nullptr);
            // GetPixel reads the bitmap only while it is selected into the memory DC; the old
            // object goes back in before the DC and the bitmap are freed.
            HGDIOBJ old = SelectObject(dc, arrow);
            const int w = info.bmWidth, h = info.bmHeight;
            auto dark = [&](int x, int y) {
                const COLORREF c = GetPixel(dc, x, y);
                // Dark means a channel sum under 288, an average under 96. RGB(90,90,90) sums to
                // 270 and is dark; RGB(100,100,100) sums to 300 and is not.
                return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 96;
            };
            bool ahead = false, apart = false, atEdge = false;
            for (int y = 0; y < h; ++y) {
                int runs = 0;
                for (int x = 0; x < w; ++x) {
                    if (!dark(x, y))
                        continue;
                    // A run starts at each dark pixel at x 0 or with a light left neighbour, so a
                    // row reading dark, light, dark counts two runs.
                    runs += x == 0 || !dark(x - 1, y);
                    // Any dark pixel above h/4 shows the road ahead; for a 32-pixel arrow that is
                    // rows 0 to 7.
                    ahead |= y < h / 4;
                    atEdge |= x == 0 || y == 0 || x == w - 1 || y == h - 1;
                }
                // Only rows from h/2 down can prove the way back stands apart; at 48 pixels that
                // is row 24 on.
                apart |= y >= h / 2 && runs >= 2;
            }
            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(arrow);
            EXPECT_TRUE(ahead) << "bitmap " << id << ": no road ahead";
            EXPECT_TRUE(apart) << "bitmap " << id << ": the way back runs into the road";
            EXPECT_FALSE(atEdge) << "bitmap " << id << ": cut at the edge";
        }
    }
    // A row with the longest road name a row keeps (50 characters) and a maneuver after
    // it is drawn whole inside its row: every word, the last ("left") too, and no line
    // below the row or past the list's right edge; its distance on one line.
    void ExpectLongRowsDrawnWhole() {
        // The list has to be open to reach its CTurnListView.
        ASSERT_NE(Show(kScreenRouteList), nullptr);
        CTurnListView* list = RouteList()->List();
        // Leaves only row 0, so each case overwrites one row and the recording holds that row
        // alone.
        while (list->GetCount() > 1)
            list->DeleteItem(1);
        RECT client{};
        list->GetClientRect(&client);
        // One row's height at the current scale; a street line whose bottom passes 1 + step lies
        // below the first row.
        const int step = ScaleY(43);
        const struct {
            char symbol;
            const char* distance;
            const char* name;
            const char* action;
        } cases[] = {
            {'B', "9.9 mi", "AVINGUDA DEL CONSELL GENERAL I SANT ERMENGOL", "sharp left"},
            {'A', "1200 ft", "CARRETERA DE LA COMELLA I DELS CAMPS DE SANT JULIA", "sharp right"},
            {'5', "490 yd", "NORTH FIRST STREET EXTENSION AT THE OLD MILL ROAD",
             "enter fwy on the right"},
            // Routes joined by '/', one long word after the exit's number.
            {'1', "990 m", "EXIT 24: B 85/KULMBACH/NEUDROSSENFELD/BAYREUTH-NORD", "exit right"},
        };
        for (const auto& c : cases) {
            RouteRowParts parts;
            parts.symbol = c.symbol;
            parts.distance = c.distance;
            parts.name = c.name;
            parts.action = c.action;
            char row[kRouteRowSize];
            FormatRouteRow(parts, row, sizeof row);
            // The street field, with the action appended, is what the drawn lines must join back
            // into.
            const std::string street(SplitRouteRow(row).street);
            list->SetItemText(0, row, TRUE);
            // Lets the list take the new text before recording starts, so the recording holds only
            // the repaint forced next.
            Pump();
            platform::TextRecording recording;
            ::InvalidateRect(list->GetSafeHwnd(), nullptr, FALSE);
            ::UpdateWindow(list->GetSafeHwnd());
            // The distance's lines stand left of the street's.
            std::vector<platform::DrawnText> texts;
            // Only recorded texts whose bitmap field is set take part in the checks below.
            for (const platform::DrawnText& text : recording.Texts())
                if (text.bitmap)
                    texts.push_back(text);
            ASSERT_FALSE(texts.empty());
            // The distance is found as the texts at the smallest left edge; every text further
            // right counts as a street line.
            LONG distanceLeft = texts[0].cell.left;
            for (const platform::DrawnText& text : texts)
                distanceLeft = std::min(distanceLeft, text.cell.left);
            std::string drawn;
            std::vector<std::string> distanceLines;
            int lines = 0;
            for (const platform::DrawnText& text : texts) {
                const std::string line(text.text.begin(), text.text.end());
                if (text.cell.left == distanceLeft) {
                    distanceLines.push_back(line);
                    continue;
                }
                ++lines;
                drawn += (drawn.empty() ? "" : " ") + line;
                // Each street line must start at y 1 or lower, end by 1 + step and stay left of
                // the client's right edge.
                EXPECT_GE(text.cell.top, 1) << line;
                EXPECT_LE(text.cell.bottom, 1 + step) << "\"" << line << "\" below the row";
                EXPECT_LE(text.cell.right, client.right) << line;
            }
            // The distance must be exactly one line equal to the case's text, e.g. "1200 ft" and
            // not "1200" above "ft".
            EXPECT_EQ(distanceLines, std::vector<std::string>{c.distance});
            // Whole, or the road name cut short with "..." before the maneuver, after a
            // word or at a '/', the row's lines filled.
            const size_t cut = drawn.find("... ");
            // Without "... " the joined street lines must equal the formatted street exactly.
            if (cut == std::string::npos) {
                EXPECT_EQ(drawn, street) << lines << " lines";
            } else {
                // With "... " the text before it must begin the street and be followed there by a
                // space or '/'. The text after it must be the action alone, and two or more lines
                // must be drawn. For example, "EXIT 24: B 85/KULMBACH... exit right" on two lines
                // would pass, since the street continues with '/'.
                const std::string kept = drawn.substr(0, cut);
                // rfind with position 0 returns 0 only when street begins with kept.
                EXPECT_EQ(street.rfind(kept, 0), 0u) << drawn;
                EXPECT_NE(std::string(" /").find(street[kept.size()]), std::string::npos) << drawn;
                EXPECT_EQ(drawn.substr(cut + 4), c.action) << drawn;
                EXPECT_GE(lines, 2) << "\"" << drawn << "\" leaves the row's second line empty";
            }
        }
    }
};

// Rows follow the router: one row per maneuver from currentManeuver on. Each row before the last
// starts with its maneuver's road name and has an arrow other than 201, and the last row is coded
// '9'.
TEST_F(RouteListScreenTest, RowsAreTheRemainingManeuversRoadsInOrder) {
    ASSERT_NE(Show(kScreenRouteList), nullptr);
    const CRouter& r = *g_router;
    // The loop pairs row i with maneuvers[i], which lines up only while currentManeuver is 0 after
    // the route search.
    ASSERT_EQ(RouteList()->List()->GetCount(), r.maneuverCount - r.currentManeuver);
    for (int i = 0; i + 1 < r.maneuverCount; ++i) {
        char road[kManeuverTextSize] = {};
        GetManeuverRoadName(r, r.maneuvers[i], road, sizeof road);
        const std::string row = Row(i);
        const RouteRowFields f = SplitRouteRow(row);
        // Only the street's start is compared, because the row appends the action after the road
        // name.
        EXPECT_EQ(f.street.substr(0, std::strlen(road)), road) << row;
        EXPECT_NE(StepArrowBitmap(f.code), 201u) << row;
    }
    EXPECT_EQ(Row(r.maneuverCount - 1)[0], '9');  // the arrival
    // The selection starts at row 0; two downs and one up leave it at 1.
    EXPECT_EQ(RouteList()->List()->selection, 0);
    // The keys move the selection; other keys go to the view.
    PressKey(VK_DOWN);
    PressKey(VK_DOWN);
    EXPECT_EQ(RouteList()->List()->selection, 2);
    PressKey(VK_UP);
    EXPECT_EQ(RouteList()->List()->selection, 1);
}

TEST_F(RouteListScreenTest, LongRowsKeepTheirLastWord) {
    ExpectLongRowsDrawnWhole();
}

TEST_F(RouteListScreenTest, SharpTurnArrowsReadAsTurnsBack) {
    ExpectSharpArrowsReadAsTurnsBack();
}

// At night the screen around the list is the night's dark, its caption light on it.
TEST_F(RouteListScreenTest, AtNightTheCaptionIsLightOnTheDark) {
    // Luminance with the usual red, green and blue weights on a 0 to 255 scale; white text on
    // black differs by 255.
    auto luminance = [](COLORREF c) {
        return 0.299 * GetRValue(c) + 0.587 * GetGValue(c) + 0.114 * GetBValue(c);
    };
    SetColorMode(1);
    // Recording begins before Show so the caption's first drawing is caught.
    platform::TextRecording recording;
    ASSERT_NE(Show(kScreenRouteList), nullptr);
    // Client pixel (1,1), turned into screen coordinates for reading through the desktop DC.
    POINT corner{1, 1};
    ::ClientToScreen(RouteList()->GetSafeHwnd(), &corner);
    HDC screen = ::GetDC(nullptr);
    const COLORREF background = GetPixel(screen, corner.x, corner.y);
    ::ReleaseDC(nullptr, screen);
    EXPECT_LT(luminance(background), 64) << std::hex << background;
    bool captioned = false;
    for (const platform::DrawnText& text : recording.Texts()) {
        if (text.text != u"Route List")
            continue;
        captioned = true;
        // The caption must be more than 128 brighter than the background, on top of the background
        // being under 64.
        EXPECT_GT(luminance(text.color) - luminance(background), 128) << std::hex << text.color;
    }
    EXPECT_TRUE(captioned);
    SetColorMode(0);
}

// Setting currentManeuver to 2 and refreshing drops two rows from the front, so the old third row
// becomes row 0 and Dropped reports 2.
TEST_F(RouteListScreenTest, PassedManeuversDropTheirRowsAndTheFirstRowFollows) {
    ASSERT_NE(Show(kScreenRouteList), nullptr);
    const int rows = RouteList()->List()->GetCount();
    const std::string third = Row(2);
    g_router->currentManeuver = 2;
    view_->RefreshRouteList();
    EXPECT_EQ(RouteList()->List()->GetCount(), rows - 2);
    EXPECT_EQ(RouteList()->Dropped(), 2);
    const std::string first = Row(0);
    EXPECT_EQ(SplitRouteRow(first).street, SplitRouteRow(third).street);
    // Never more rows than the list holds: a list emptied meanwhile stays empty.
    while (RouteList()->List()->GetCount() > 0)
        RouteList()->List()->DeleteItem(0);
    // With every row already deleted by hand, moving to the last maneuver must leave zero rows
    // rather than try to drop rows that are gone.
    g_router->currentManeuver = g_router->maneuverCount - 1;
    view_->RefreshRouteList();
    EXPECT_EQ(RouteList()->List()->GetCount(), 0);
    // After a route search the list is built again: at the arrival, one row.
    EXPECT_TRUE(view_->IsRouteListActive());
    ASSERT_EQ(RouteList()->List()->GetCount(), 1);
    EXPECT_EQ(Row(0)[0], '9');
}

// A press on the down rectangle steps once at once and captures the mouse. The next step waits the
// full 500 ms (499 is not enough), then one comes each 50 ms. Release frees the capture and stops
// the repeat.
TEST_F(RouteListScreenTest, AHeldScrollRectangleRepeatsAfterHalfASecondThenEveryFiftyMs) {
    ASSERT_NE(Show(kScreenRouteList), nullptr);
    CTurnListView* list = RouteList()->List();
    const HWND window = RouteList()->GetSafeHwnd();
    // The down rectangle depends on full screen; a point 5 pixels in from its top-left corner lies
    // inside it.
    const RECT down = CRouteListView::ScrollDownRect(view_->fullScreen != FALSE);
    const LPARAM at = MAKELPARAM(down.left + 5, down.top + 5);
    ::SendMessageW(window, WM_LBUTTONDOWN, 0, at);
    EXPECT_EQ(list->selection, 1);
    EXPECT_EQ(::GetCapture(), window);
    platform::AdvanceClockAndPump(499);
    EXPECT_EQ(list->selection, 1);
    platform::AdvanceClockAndPump(1);
    EXPECT_EQ(list->selection, 2);
    platform::AdvanceClockAndPump(50);
    EXPECT_EQ(list->selection, 3);
    ::SendMessageW(window, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(::GetCapture(), nullptr);
    // Another 500 ms after release leaves the selection at 3, so no repeat timer is left.
    platform::AdvanceClockAndPump(500);
    EXPECT_EQ(list->selection, 3);
    // Up goes back; a press elsewhere starts nothing.
    const RECT& up = CRouteListView::ScrollUpRect();
    ::SendMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(up.left + 5, up.top + 5));
    ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(up.left + 5, up.top + 5));
    EXPECT_EQ(list->selection, 2);
    ::SendMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
    platform::AdvanceClockAndPump(2000);
    EXPECT_EQ(list->selection, 2);
    ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    // The arrow buttons step too.
    ::SendMessageW(window, WM_COMMAND, kRouteListDownCommand, 0);
    // The down and up commands step the selection by one, like the keys.
    EXPECT_EQ(list->selection, 3);
    ::SendMessageW(window, WM_COMMAND, kRouteListUpCommand, 0);
    EXPECT_EQ(list->selection, 2);
}

// At VGA the list lies over the scroll rectangles: a press there still scrolls, and
// held, repeats.
class RouteListVgaTest : public RouteListScreenTest {
  protected:
    // The VGA mode (480 by 640, with 192 in place of 96) is set before the program starts.
    // TearDown restores the QVGA mode after the base TearDown, so later tests start as before.
    void BeforeStart() override { platform::SetScreenMode(480, 640, 192); }
    void TearDown() override {
        RouteListScreenTest::TearDown();
        platform::SetScreenMode(240, 320, 96);
    }
};

TEST_F(RouteListVgaTest, LongRowsKeepTheirLastWord) {
    ExpectLongRowsDrawnWhole();
}

// VGA's text in three quarters of its width ("XScale" 1.5): "920 ft" broke onto two
// lines.
class RouteListNarrowTest : public RouteListVgaTest {
  protected:
    // Adds the "1.5" XScale setting on top of the VGA mode, also before start.
    void BeforeStart() override {
        RouteListVgaTest::BeforeStart();
        SetXScaleSetting(u"1.5");
    }
};

TEST_F(RouteListNarrowTest, LongRowsKeepTheirLastWordAndDistancesOneLine) {
    ExpectLongRowsDrawnWhole();
}

TEST_F(RouteListVgaTest, SharpTurnArrowsReadAsTurnsBack) {
    ExpectSharpArrowsReadAsTurnsBack();
}

// At VGA the down rectangle lies inside the list window, so the press is sent to the list in its
// own coordinates. The screen must still step, take the capture and repeat.
TEST_F(RouteListVgaTest, TheScrollRectanglesUnderTheListScroll) {
    ASSERT_NE(Show(kScreenRouteList), nullptr);
    CTurnListView* list = RouteList()->List();
    const RECT down = CRouteListView::ScrollDownRect(view_->fullScreen != FALSE);
    POINT p = {down.left + 5, down.top + 5};
    RECT listPlace{};
    list->GetWindowRect(&listPlace);
    ::MapWindowPoints(nullptr, RouteList()->GetSafeHwnd(), reinterpret_cast<POINT*>(&listPlace), 2);
    ASSERT_TRUE(PtInRect(&listPlace, p)) << "the rectangle is clear of the list";
    ::MapWindowPoints(RouteList()->GetSafeHwnd(), list->GetSafeHwnd(), &p, 1);
    const LPARAM at = MAKELPARAM(p.x, p.y);
    ::SendMessageW(list->GetSafeHwnd(), WM_LBUTTONDOWN, 0, at);
    EXPECT_EQ(list->selection, 1);
    // Held, the screen takes the release wherever the stylus lifts.
    EXPECT_EQ(::GetCapture(), RouteList()->GetSafeHwnd());
    platform::AdvanceClockAndPump(500);
    EXPECT_EQ(list->selection, 2);
    // It comes to the screen, beside the list.
    ::SendMessageW(RouteList()->GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(::GetCapture(), nullptr);
    platform::AdvanceClockAndPump(500);
    EXPECT_EQ(list->selection, 2);
}

// "Map" on the last row centres the pan on the router's destPoint. On row 1 it centres on the node
// that routeList holds at that maneuver's routeIndex.
TEST_F(RouteListScreenTest, MapShowsTheSelectedPlaceInPanMode) {
    ASSERT_NE(Show(kScreenRouteList), nullptr);
    const CRouter& r = *g_router;
    // The last row is the destination point, not the last node.
    RouteList()->List()->SetSelection(RouteList()->List()->GetCount() - 1, FALSE, FALSE);
    ::SendMessageW(RouteList()->GetSafeHwnd(), WM_COMMAND, kRouteListMapCommand, 0);
    Pump();
    EXPECT_EQ(view_->GetScreenMode(), kScreenMap);
    EXPECT_TRUE(view_->IsPanMode());
    FLOAT lat = 0, lon = 0;
    view_->GetPanCentre(&lat, &lon);
    EXPECT_FLOAT_EQ(lat, r.destPoint.latitude);
    EXPECT_FLOAT_EQ(lon, r.destPoint.longitude);
    // The second row: the node where its maneuver's route entry begins.
    view_->SetPanMode(FALSE);
    ASSERT_NE(Show(kScreenRouteList), nullptr);
    RouteList()->List()->SetSelection(1, FALSE, FALSE);
    // A null node stops the test before the command is sent.
    const MapNode* node = ResolveNodeRef(r.routeList[r.maneuvers[1].routeIndex]);
    ASSERT_NE(node, nullptr);
    ::SendMessageW(RouteList()->GetSafeHwnd(), WM_COMMAND, kRouteListMapCommand, 0);
    Pump();
    view_->GetPanCentre(&lat, &lon);
    EXPECT_FLOAT_EQ(lat, node->position.latitude);
    EXPECT_FLOAT_EQ(lon, node->position.longitude);
    EXPECT_EQ(view_->GetScreenMode(), kScreenMap);
}

// Home sets g_homeKeyPressed to 1 and leaves a switch-screen request waiting. Meanwhile a refresh
// after moving to maneuver 2 keeps every row. Switching to the map then removes the route list
// screen.
TEST_F(RouteListScreenTest, HomeClosesLeavingTheFlagAndTheListStopsFollowing) {
    ASSERT_NE(Show(kScreenRouteList), nullptr);
    const int rows = RouteList()->List()->GetCount();
    // Cleared first so the check counts only this press.
    g_homeKeyPressed.store(0);
    ::SendMessageW(RouteList()->GetSafeHwnd(), WM_KEYDOWN, VK_HOME, 1);
    EXPECT_EQ(g_homeKeyPressed.load(), 1u);
    EXPECT_TRUE(ViewRequestWaits(kViewSwitchScreen, 1));
    g_router->currentManeuver = 2;
    view_->RefreshRouteList();
    EXPECT_EQ(RouteList()->List()->GetCount(), rows);
    view_->SwitchScreen(kScreenMap);
    EXPECT_EQ(view_->ScreenOf(kScreenRouteList), nullptr);
}

// The map's bottom strip and the guidance screen's banner lead here.
TEST_F(RouteListScreenTest, ReachedFromTheMapsBottomStrip) {
    // The bottom strip is tapped with the vehicle location not marked stale.
    g_vehicleLocation.stale = 0;
    RECT client{};
    view_->GetClientRect(&client);
    // 20 scaled pixels from the left and 5 above the client's bottom lie in the bottom strip;
    // PostTap takes screen coordinates.
    POINT at{ScaleX(20), client.bottom - ScaleY(5)};
    ::ClientToScreen(view_->GetSafeHwnd(), &at);
    platform::PostTap(at);
    Pump();
    EXPECT_EQ(view_->GetScreenMode(), kScreenRouteList);
    ASSERT_NE(RouteList(), nullptr);
    // Escape goes back to the map.
    PressKey(VK_ESCAPE);
    EXPECT_EQ(view_->GetScreenMode(), kScreenMap);
}

}  // namespace
}  // namespace shell_test
