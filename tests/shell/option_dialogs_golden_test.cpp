// Each option dialog as the running program draws it at QVGA and VGA, on the town
// with a route, compared with golden pictures (tests/shell/golden;
// PATHLUME_UPDATE_GOLDEN=1 rewrites them, on purpose and with a reason in the commit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pathlume/foundation/dest_list.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/display_options.h"
#include "pathlume/shell/route_dialogs.h"
#include "pathlume/shell/speed_alert.h"
#include "pathlume/shell/volume_dialog.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "tests/shell/option_dialog_fixture.h"
#include "tests/shell/town_route.h"

namespace shell_test {
namespace {

class OptionDialogGoldenTest : public OptionDialogTest,
                               public testing::WithParamInterface<ScreenSet> {
  protected:
    void SetUp() override {
        const ScreenSet set = GetParam();
        StartAt(set.width, set.height, set.dpi);
    }
    // Shows the dialog and compares the screen with the golden of its name; the title
    // drawn is the dialog's own, not the product's window text.
    template <class Dialog, class... Args>
    void Compare(const std::string& name, const std::u16string& title, Args&&... args) {
        const std::string golden = name + "_" + GetParam().name;
        platform::TextRecording recording;
        Run<Dialog>(
            [&golden](Dialog& dialog) {
                EXPECT_TRUE(ShellScreenMatchesGolden(golden));
                dialog.EndDialog(IDCANCEL);
            },
            std::forward<Args>(args)...);
        bool titled = false, product = false;
        for (const platform::DrawnText& text : recording.Texts()) {
            titled = titled || text.text == title;
            product = product || text.text == u"Travona";
        }
        EXPECT_TRUE(titled) << name;
        EXPECT_FALSE(product) << name;
    }
    // Runs the steps on each screen laid out from a portrait template, on the route.
    void RunEachTemplateScreen(const std::function<void(CDialog&)>& steps) {
        Run<CRouteOptionsDlg>(steps, view_);
        Run<CDetourOptionsDlg>(steps, view_, g_router->routeLength);
        Run<CRouteManagementDlg>(steps, view_);
        Run<CAvoidRoadsDlg>(steps, view_);
        Run<CDisplayOptionsDlg>(steps, view_);
        Run<CPoiFilterDlg>(steps, view_);
        Run<CGuidanceVolumeDlg>(steps, view_);
        Run<CSpeedAlertDlg>(steps, view_);
    }
};

TEST_P(OptionDialogGoldenTest, EachDialog) {
    ASSERT_TRUE(RouteAcrossTown(*view_, 1));
    std::snprintf(g_destinationText, kDestinationTextSize, "%s", "1200 HARBOUR ST\r\nGRANTHAM");
    Compare<CRouteOptionsDlg>("route_options", u"Route Options", view_);
    Compare<CDetourOptionsDlg>("detour_options", u"Detour Options", view_, g_router->routeLength);
    Compare<CRouteManagementDlg>("route_management", u"Route Management", view_);
    Compare<CAvoidRoadsDlg>("roads_to_avoid", u"Select Roads to Avoid", view_);
    Compare<CDisplayOptionsDlg>("display_options", u"Display Options", view_);
    Compare<CPoiFilterDlg>("icons_to_display", u"Points of Interest Options", view_);
    Compare<CGuidanceVolumeDlg>("guidance_volume", u"Guidance Volume", view_);
    Compare<CSpeedAlertDlg>("speed_alert", u"Speed Alert", view_);
}

// Route Management shows every line of the destination whole, above its buttons, on
// every form: on the shorter forms the buttons came up over the city's line, and where
// the lines and buttons did not fit together (a long name wraps) the screen scrolled and
// drew the lines a title strip lower than the buttons, which cut off the last one.
TEST_P(OptionDialogGoldenTest, RouteManagementShowsTheDestinationsLinesAboveItsButtons) {
    ASSERT_TRUE(RouteAcrossTown(*view_, 1));
    const std::vector<std::vector<std::u16string>> destinations = {
        // A place's name over its address, three lines.
        {u"HARBOUR MARKET", u"1200 HARBOUR ST", u"SILVER COUNTY"},
        // A point of interest with its telephone number, four.
        {u"EAGLE STEAK HOUSE", u"553 OLIVE RD", u"CEDAR FALLS, PINE COUNTY", u"Tel: 555-7407"},
        // A name that wraps where each form's width ends it (its pieces go unchecked).
        {u"THE EAGLE STEAK HOUSE AND GRILL OF CEDAR FALLS AT THE OLD MILL", u"553 OLIVE RD",
         u"CEDAR FALLS, PINE COUNTY", u"Tel: (555)555-7407"}};
    for (const std::vector<std::u16string>& lines : destinations) {
        std::string text;
        for (const std::u16string& line : lines)
            text += (text.empty() ? "" : "\r\n") + std::string(line.begin(), line.end());
        SCOPED_TRACE(text);
        std::snprintf(g_destinationText, kDestinationTextSize, "%s", text.c_str());
        platform::TextRecording recording;
        RECT client{};
        int buttonsTop = 0;
        Run<CRouteManagementDlg>(
            [&](CRouteManagementDlg& d) {
                d.GetClientRect(&client);
                buttonsTop = client.bottom;
                for (HWND child = ::GetWindow(d.m_hWnd, GW_CHILD); child;
                     child = ::GetWindow(child, GW_HWNDNEXT)) {
                    RECT place{};
                    ::GetWindowRect(child, &place);
                    ::MapWindowPoints(nullptr, d.m_hWnd, reinterpret_cast<POINT*>(&place), 2);
                    if (::IsWindowVisible(child))
                        buttonsTop = std::min(buttonsTop, static_cast<int>(place.top));
                }
                d.EndDialog(IDCANCEL);
            },
            view_);
        const std::vector<platform::DrawnText> texts = recording.Texts();
        for (const std::u16string& line : lines) {
            if (line.size() > 40)
                continue;
            SCOPED_TRACE(std::string(line.begin(), line.end()));
            const platform::DrawnText* drawn = nullptr;
            for (const platform::DrawnText& text : texts)
                if (text.text == line)
                    drawn = &text;
            ASSERT_NE(drawn, nullptr);
            const int top = drawn->position.y;
            const int bottom = top + (drawn->cell.bottom - drawn->cell.top);
            EXPECT_GE(top, 0);
            EXPECT_LE(bottom, buttonsTop)
                << "the line runs from " << top << " under the buttons at " << buttonsTop;
        }
    }
}

// The screens laid out from a portrait template stand centred on every form's width: on
// landscape they kept to the portrait width at the screen's left.
TEST_P(OptionDialogGoldenTest, TemplateScreensStandCentredOnTheWidth) {
    ASSERT_TRUE(RouteAcrossTown(*view_, 1));
    auto centred = [](CDialog& dialog) {
        RECT client{};
        dialog.GetClientRect(&client);
        int left = client.right, right = 0;
        for (HWND child = ::GetWindow(dialog.m_hWnd, GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            RECT place{};
            ::GetWindowRect(child, &place);
            ::MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&place), 2);
            if (::IsWindowVisible(child) && !::IsRectEmpty(&place)) {
                left = std::min(left, static_cast<int>(place.left));
                right = std::max(right, static_cast<int>(place.right));
            }
        }
        const int rightMargin = static_cast<int>(client.right) - right;
        EXPECT_NEAR(left, rightMargin, ScaleX(12))
            << "the controls span " << left << " to " << right << " of " << client.right;
        dialog.EndDialog(IDCANCEL);
    };
    RunEachTemplateScreen(centred);
}

// The pixels of the screen's title strip, left of the scroll bar.
std::vector<COLORREF> TitleStrip(int width) {
    std::vector<COLORREF> pixels;
    HDC dc = ::GetDC(nullptr);
    for (int y = 0; y < ScaleY(20); ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(GetPixel(dc, x, y));
    ::ReleaseDC(nullptr, dc);
    return pixels;
}

// A screen that scrolls on a short form moves its rows under its title, which stays
// whole, when the driver taps its scroll bar's down arrow to the end.
TEST_P(OptionDialogGoldenTest, ScrolledScreensKeepTheirTitleWhole) {
    ASSERT_TRUE(RouteAcrossTown(*view_, 1));
    int scrolled = 0;
    auto scrollToTheEnd = [&scrolled](CDialog& dialog) {
        if (dialog.GetStyle() & WS_VSCROLL) {
            ++scrolled;
            CRect window, client;
            dialog.GetWindowRect(&window);
            dialog.GetClientRect(&client);
            dialog.ClientToScreen(&client);
            const std::vector<COLORREF> title = TitleStrip(client.right);
            const POINT arrow{(client.right + window.right) / 2,
                              window.bottom - GetSystemMetrics(SM_CYVSCROLL) / 2};
            for (int i = 0; i < 20; ++i) {
                platform::PostTap(arrow);
                platform::PumpUntilIdle();
            }
            SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
            ::GetScrollInfo(dialog.GetSafeHwnd(), SB_VERT, &info);
            EXPECT_GT(info.nPos, 0) << "the screen did not scroll";
            EXPECT_TRUE(TitleStrip(client.right) == title) << "the title is not whole";
            // The screen and its bar start below the title strip.
            EXPECT_GE(window.top, ScaleY(20)) << "the scroll bar runs up beside the title";
        }
        dialog.EndDialog(IDCANCEL);
    };
    RunEachTemplateScreen(scrollToTheEnd);
    const ScreenSet set = GetParam();
    // Display Options scrolls on the shorter forms.
    if (set.height < set.width * 4 / 3) {
        EXPECT_GT(scrolled, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, OptionDialogGoldenTest, AllScreenForms(), ScreenSetName);

}  // namespace
}  // namespace shell_test
