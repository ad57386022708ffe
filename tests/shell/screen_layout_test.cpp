// Every screen of the navigation program whole on every form of its screen (portrait,
// landscape and square, QVGA and VGA, and VGA at the horizontal scale 1.5): each dialog
// made from a template is checked as it opens, the view's full-screen children as they
// show, and every template the program registered must have been opened and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/message_dlg.h"
#include "pathlume/foundation/prompt_dlg.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/route/router.h"
#include "pathlume/search/address_list_dlg.h"
#include "pathlume/search/city_entry_dlg.h"
#include "pathlume/search/destination_list_dlg.h"
#include "pathlume/search/input_method_dlg.h"
#include "pathlume/search/set_destination_dlg.h"
#include "pathlume/shell/almanac.h"
#include "pathlume/shell/disclaimer.h"
#include "pathlume/shell/display_options.h"
#include "pathlume/shell/gps_info_view.h"
#include "pathlume/shell/hotkey_dialog.h"
#include "pathlume/shell/main_view.h"
#include "pathlume/shell/nav_app.h"
#include "pathlume/shell/ring_menu_dlg.h"
#include "pathlume/shell/route_dialogs.h"
#include "pathlume/shell/speed_alert.h"
#include "pathlume/shell/volume_dialog.h"
#include "platform/kernel/text.h"
#include "platform/user/dialog_watch.h"
#include "tests/foundation/program_layout.h"
#include "tests/shell/option_dialog_fixture.h"
#include "tests/shell/town_route.h"

namespace shell_test {

namespace {

// A form and the horizontal scale the settings give ("XScale"; null: the form's own).
struct LayoutForm {
    ScreenSet set;
    const char16_t* xScale = nullptr;
};

std::string LayoutFormName(const testing::TestParamInfo<LayoutForm>& info) {
    return info.param.set.name;
}

class ScreenLayoutTest : public OptionDialogTest, public testing::WithParamInterface<LayoutForm> {
  protected:
    void SetUp() override {
        const LayoutForm form = GetParam();
        if (form.xScale)
            SetXScaleSetting(form.xScale);
        StartAt(form.set.width, form.set.height, form.set.dpi);
        watch_.emplace(form.set.name);
    }
    void TearDown() override {
        watch_.reset();
        OptionDialogTest::TearDown();
    }
    void Check(HWND screen, const std::string& what) {
        screen_testing::ExpectWholeLayout(screen, std::string(GetParam().set.name) + ", " + what);
    }
    // What a screen draws itself (client rectangles) inside its client area (above the
    // command bar) unless the screen scrolls.
    void ExpectDrawnInside(CWnd& screen, const std::vector<std::pair<std::string, RECT>>& drawn) {
        RECT client{};
        screen.GetClientRect(&client);
        const bool scrolls = (screen.GetStyle() & WS_VSCROLL) != 0;
        for (const auto& [name, rect] : drawn) {
            RECT both{};
            UnionRect(&both, &client, &rect);
            EXPECT_TRUE(scrolls || EqualRect(&both, &client))
                << GetParam().set.name << ": " << name << " runs off the screen's bottom or "
                << "side at " << rect.bottom << " of " << client.bottom;
        }
    }
    // ... and clear of its child windows.
    void ExpectDrawnClear(CWnd& screen, const std::vector<std::pair<std::string, RECT>>& drawn) {
        const std::string form = GetParam().set.name;
        for (const auto& [name, rect] : drawn) {
            for (HWND child = ::GetWindow(screen.GetSafeHwnd(), GW_CHILD); child;
                 child = ::GetWindow(child, GW_HWNDNEXT)) {
                if (!::IsWindowVisible(child))
                    continue;
                CRect control;
                ::GetWindowRect(child, &control);
                screen.ScreenToClient(&control);
                RECT common{};
                EXPECT_FALSE(IntersectRect(&common, &rect, &control))
                    << form << ": " << name << " under control " << ::GetDlgCtrlID(child);
            }
        }
    }
    template <class Dialog, class... Args>
    void Open(Args&&... args) {
        Run<Dialog>([](Dialog& dialog) { dialog.EndDialog(IDCANCEL); },
                    std::forward<Args>(args)...);
    }

    std::optional<screen_testing::LayoutWatch> watch_;
};

TEST_P(ScreenLayoutTest, EveryDialogTemplate) {
    ASSERT_TRUE(RouteAcrossTown(*view_, 1));
    std::snprintf(g_destinationText, kDestinationTextSize, "%s", "1200 HARBOUR ST\r\nGRANTHAM");
    Open<CRouteOptionsDlg>(view_);
    Open<CDetourOptionsDlg>(view_, g_router->routeLength);
    Open<CRouteManagementDlg>(view_);
    Open<CAvoidRoadsDlg>(view_);
    Open<CDisplayOptionsDlg>(view_);
    Open<CPoiFilterDlg>(view_);
    Open<CGuidanceVolumeDlg>(view_);
    Open<CSpeedAlertDlg>(view_);
    Open<CRingMenuDlg>(view_);
    Open<CHotkeyDlg>(view_);
    Open<CAboutDlg>(view_);
    Open<CSetDestinationDlg>(view_);
    Open<CInputMethodDlg>(view_, static_cast<uint8_t>(0));
    Open<CCityEntryDlg>(view_, static_cast<uint8_t>(0));
    Open<CFavoritesDlg>(view_, g_mapDatabase, view_);
    Open<CRecentDlg>(view_, g_mapDatabase, view_);
    Open<CAddressListDlg>(view_, AddressListQuery{}, g_mapDatabase, nullptr);
    screen_testing::DrawOwnBoxes(true);
    Open<CDisclaimerDlg>(nullptr, &view_->MapView(), view_);
    Open<CMessageDlg>(view_, u"Wayscribe", u"No route could be found to this destination.",
                      u"Route", u"OK", nullptr, 0);
    Open<CPromptDlg>(view_, u"Save Location", u"Save this location as a favourite?", u"Wayscribe",
                     u"Save", u"Edit", u"Cancel", nullptr);
    screen_testing::DrawOwnBoxes(false);

    for (WORD id : platform::RegisteredDialogTemplates(nullptr))
        EXPECT_TRUE(watch_->Checked().count(id)) << "template " << id << " was never opened here";
}

// The view's full-screen children, each with its buttons and list.
TEST_P(ScreenLayoutTest, TheViewsScreens) {
    ASSERT_TRUE(RouteAcrossTown(*view_, 1));
    Pump();
    for (DWORD mode : {kScreenRouteList, kScreenGuidance, kScreenGpsInfo, kScreenAlmanac}) {
        view_->SwitchScreen(static_cast<int>(mode));
        Pump();
        CChildScreen* screen = view_->ScreenOf(mode);
        ASSERT_NE(screen, nullptr) << "screen " << mode;
        Check(screen->GetSafeHwnd(), "screen " + std::to_string(mode));
        if (auto* gps = dynamic_cast<CGpsInfoView*>(screen)) {
            // The value boxes above the bottom (the command bar) where the page is shown
            // whole and clear of the bars, the plot and the close key, every text the page
            // draws clear of them too (the headings stand half above their boxes), and the
            // "Location" heading clear of the plot's disc.
            std::vector<std::pair<std::string, RECT>> boxes;
            for (const RECT& box : gps->Boxes())
                boxes.push_back({"a value box", box});
            ExpectDrawnInside(*screen, boxes);
            ExpectDrawnClear(*screen, boxes);
            platform::TextRecording recording;
            screen->Invalidate();
            screen->UpdateWindow();
            std::vector<std::pair<std::string, RECT>> texts;
            for (const platform::DrawnText& text : recording.Texts()) {
                if (text.bitmap || text.window != screen->GetSafeHwnd())
                    continue;
                CRect cell = text.cell;
                screen->ScreenToClient(&cell);
                texts.push_back({"\"" + platform::WideToUtf8(text.text) + "\"", cell});
            }
            ExpectDrawnClear(*screen, texts);
            POINT centre = gps->SkyPlot().Centre();
            ::ClientToScreen(gps->SkyPlot().GetSafeHwnd(), &centre);
            const double disc = gps->SkyPlot().Radius() + ScaleY(12);
            bool seen = false;
            for (const platform::DrawnText& text : recording.Texts()) {
                if (text.bitmap || text.text.find(u"Location") == std::u16string::npos)
                    continue;
                seen = true;
                const double dx = std::clamp(centre.x, text.cell.left, text.cell.right) - centre.x;
                const double dy = std::clamp(centre.y, text.cell.top, text.cell.bottom) - centre.y;
                EXPECT_GT(std::hypot(dx, dy), disc) << GetParam().set.name << ": the plot's disc "
                                                    << "covers the Location heading";
            }
            EXPECT_TRUE(seen);
        } else if (auto* almanac = dynamic_cast<CAlmanacWnd*>(screen)) {
            const CAlmanacWnd::PageLayout page = almanac->Layout();
            const POINT c = page.moonCentre;
            const int r = page.moonRadius;
            EXPECT_GE(r, ScaleY(6));
            const std::vector<std::pair<std::string, RECT>> drawn = {
                {"the sun's box", page.sunBox},
                {"the moon's box", page.moonBox},
                {"the moon", {c.x - r, c.y - r, c.x + r + 1, c.y + r + 1}}};
            ExpectDrawnInside(*screen, drawn);
            ExpectDrawnClear(*screen, drawn);
        }
    }
    view_->SwitchScreen(static_cast<int>(kScreenMap));
    Pump();
}

// Every form of the builds, and VGA's text in three quarters of its width ("XScale" 1.5).
std::vector<LayoutForm> LayoutForms() {
    std::vector<LayoutForm> forms;
    for (const ScreenSet& set : testing_support::ScreenFormList())
        forms.push_back({set});
    forms.push_back({{"vga_xscale_1_5", 480, 640, 192}, u"1.5"});
    return forms;
}

INSTANTIATE_TEST_SUITE_P(Forms, ScreenLayoutTest, testing::ValuesIn(LayoutForms()), LayoutFormName);

}  // namespace
}  // namespace shell_test
