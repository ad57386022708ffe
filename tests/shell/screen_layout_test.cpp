// Every screen of the navigation program whole on every form of its screen (portrait,
// landscape and square, QVGA and VGA, and VGA at the horizontal scale 1.5): each dialog
// made from a template is checked as it opens, the view's full-screen children as they
// show, and every template the program registered must have been opened and checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/message_dlg.h"
#include "pathlume/foundation/prompt_dlg.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/route/router.h"
#include "pathlume/search/address_list_dlg.h"
#include "pathlume/search/city_entry_dlg.h"
#include "pathlume/search/destination_list_dlg.h"
#include "pathlume/search/input_method_dlg.h"
#include "pathlume/search/set_destination_dlg.h"
#include "pathlume/shell/disclaimer.h"
#include "pathlume/shell/display_options.h"
#include "pathlume/shell/hotkey_dialog.h"
#include "pathlume/shell/main_view.h"
#include "pathlume/shell/nav_app.h"
#include "pathlume/shell/ring_menu_dlg.h"
#include "pathlume/shell/route_dialogs.h"
#include "pathlume/shell/speed_alert.h"
#include "pathlume/shell/volume_dialog.h"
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
