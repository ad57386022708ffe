// The screen in front keeps the keys and the close while the fixes change the screens
// behind it, and the command bar stays under its own open menu: each opened by taps
// on the bar, as a driver opens it, in the running program.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pathlume/guidance/guidance_update.h"
#include "pathlume/route/route_hooks.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/main_view.h"
#include "platform/user/dialogs.h"
#include "platform/user/shown_windows.h"
#include "tests/shell/screen_chain.h"
#include "tests/shell/screen_fixture.h"
#include "tests/shell/town_route.h"

namespace shell_test {
namespace {

// The bar's menus as the frame's menu 2000 holds them.
constexpr int kFileMenu = 0;
constexpr int kToolsMenu = 1;
// A menu's row at the tests' 96 dpi.
constexpr int kMenuRowHeight = 20;

class ScreenInFrontTest : public ChildScreenTest {
  protected:
    void SetUp() override {
        ChildScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        frameWindow_ = frame_->GetSafeHwnd();
        savedOptions_ = g_options.load();
    }
    void TearDown() override {
        g_options.store(savedOptions_);
        ChildScreenTest::TearDown();
    }

    // A route across the town with the vehicle at its start, whose first maneuver is
    // near: the guidance screen comes up by itself at the next guidance update, not
    // before.
    void RouteWithTheGuidanceScreenDue() {
        g_options.store(g_options.load() & ~kOptionAutoGuidance);
        MapPoint start;
        ASSERT_TRUE(RouteAcrossTown(*view_, 1, &start));
        receiver_->UpdateFix([&](GpsFix& fix) {
            fix.valid = true;
            fix.fixMode = kFixMode3D;
            fix.satellitesUsed = 8;
            fix.latitude = start.latitude;
            fix.longitude = start.longitude;
        });
        receiver_->SetFlags(kGpsMoved);
        Pump();
        ASSERT_EQ(view_->GetScreenMode(), kScreenMap);
    }
    // What the next fix's guidance update does with the first maneuver near.
    void GuidanceScreenComesUp() {
        g_options.store(g_options.load() | kOptionAutoGuidance);
        GetRouteGuidance().UpdateGuidance(*g_router, 0);
        ASSERT_EQ(view_->GetScreenMode(), kScreenGuidance) << "the first maneuver is not near";
    }

    // A tap on the bar's menu, then on its item (none separated from the first).
    void OpenFromTheBar(int menu, int item) {
        const HWND bar = ::GetDlgItem(frameWindow_, AFX_IDW_COMMAND_BAR);
        ASSERT_TRUE(bar && ::IsWindowVisible(bar));
        RECT entry = platform::CommandBarMenuEntryRect(bar, menu);
        ::MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&entry), 2);
        chain_.When(
            [] { return OpenMenu() != nullptr; },
            [item] {
                RECT popup{};
                ::GetWindowRect(OpenMenu(), &popup);
                platform::PostTap({(popup.left + popup.right) / 2,
                                   popup.top + 1 + item * kMenuRowHeight + kMenuRowHeight / 2});
            });
        platform::PostTap({(entry.left + entry.right) / 2, (entry.top + entry.bottom) / 2});
    }
    // The popup menu that shows, or null.
    static HWND OpenMenu() {
        const HWND menu = ::FindWindowW(u"#32768", nullptr);
        return menu && ::IsWindowVisible(menu) ? menu : nullptr;
    }
    // The modal dialog in front of the frame, or null.
    static HWND DialogInFront() { return platform::NewestModalDialog(); }

    HWND frameWindow_ = nullptr;
    DWORD savedOptions_ = 0;
    ScreenChain chain_;
};

// A dialog up when a fix brings the guidance screen up under it keeps the keys:
// Escape closes it. The screen took the focus, and the frame the activation, and
// Escape went to the guidance screen: each dialog stayed (seen once in long runs with
// a live receiver, each time the guidance screen came up under it).
TEST_F(ScreenInFrontTest, EscapeClosesTheDialogAGuidanceScreenCameUpUnder) {
    struct Case {
        const char* dialog;
        int menu, item;
    };
    const Case cases[] = {
        {"Guidance Volume", kToolsMenu, 7},
        {"Hotkeys", kToolsMenu, 4},
        {"Add To Favorites", kFileMenu, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        view_->SwitchScreen(kScreenMap);
        RouteWithTheGuidanceScreenDue();
        chain_ = ScreenChain{};
        HWND dialog = nullptr;
        bool stayed = false;
        OpenFromTheBar(c.menu, c.item);
        chain_.When([] { return DialogInFront() != nullptr; },
                    [&] {
                        dialog = DialogInFront();
                        GuidanceScreenComesUp();
                        platform::PostKeyPress(VK_ESCAPE);
                    });
        // Once the key is taken: a dialog still up is ended, so the test goes on.
        chain_.When([] { return true; },
                    [&] {
                        stayed = ::IsWindow(dialog) && ::IsWindowVisible(dialog);
                        if (stayed)
                            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                    });
        chain_.Start(frameWindow_);
        Pump();
        ASSERT_TRUE(chain_.Done()) << "the dialog did not open from the bar";
        EXPECT_FALSE(stayed) << "Escape left the dialog up";
        EXPECT_EQ(view_->modalCount.load(), 0);
        // The guidance screen that came up under it has the keys now.
        platform::PostKeyPress(VK_ESCAPE);
        Pump();
        EXPECT_EQ(view_->GetScreenMode(), kScreenMap);
    }
}

// The program closed (as the desktop's devroot and the power button close it) while
// Route Management is up, the guidance screen having come up under it, cancels the
// dialog first and ends whole. The frame, active under the dialog, was taken for the
// screen in front and destroyed with its view while the dialog's loop ran in the
// view: the destination flow went on in a deleted view (a call through a stale
// pointer, 4 closes of 5 in a window).
TEST_F(ScreenInFrontTest, AClosingProgramCancelsRouteManagementWithAScreenUnderIt) {
    RouteWithTheGuidanceScreenDue();
    bool dialogShown = false;
    OpenFromTheBar(kFileMenu, 0);  // Enter Destination: Route Management, with a route
    chain_.When([] { return DialogInFront() != nullptr; },
                [&] {
                    dialogShown = true;
                    GuidanceScreenComesUp();
                    ::PostMessageW(frameWindow_, WM_CLOSE, 0, 0);
                });
    chain_.Start(frameWindow_);
    Pump();
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(::IsWindow(frameWindow_)) << "the program did not close";
    EXPECT_EQ(DialogInFront(), nullptr);
}

// The bar stays while its menu is open, however long the vehicle has gone fast, and
// the full-screen layout comes at the first tick after the menu closed: it hid the
// bar under the open menu, which then floated over the map, its commands still taken.
TEST_F(ScreenInFrontTest, TheBarStaysUnderItsOpenMenuAtSpeed) {
    g_options.store(g_options.load() & ~0x40u);  // the automatic full screen on
    const auto fast = [this] {
        receiver_->UpdateFix([](GpsFix& fix) {
            fix.valid = true;
            fix.satellitesUsed = 8;
            fix.speedMph = 30.0f;
        });
        view_->SetLastDataTime(GetTickCount());
    };
    const HWND bar = ::GetDlgItem(frameWindow_, AFX_IDW_COMMAND_BAR);
    bool barShown = false, fullScreen = true;
    // File opened; the taps on its items are never made.
    RECT entry = platform::CommandBarMenuEntryRect(bar, kFileMenu);
    ::MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&entry), 2);
    chain_.When([] { return OpenMenu() != nullptr; },
                [&] {
                    for (int tick = 0; tick < 12; ++tick) {
                        fast();
                        platform::AdvanceClockAndPump(1000);
                    }
                    barShown = ::IsWindowVisible(bar) && OpenMenu() != nullptr;
                    fullScreen = view_->fullScreen != FALSE;
                    platform::PostKeyPress(VK_ESCAPE);
                });
    chain_.Start(frameWindow_);
    platform::PostTap({(entry.left + entry.right) / 2, (entry.top + entry.bottom) / 2});
    Pump();
    ASSERT_TRUE(chain_.Done()) << "File's menu did not open";
    EXPECT_TRUE(barShown);
    EXPECT_FALSE(fullScreen);
    EXPECT_EQ(OpenMenu(), nullptr);
    fast();
    platform::AdvanceClockAndPump(1000);
    EXPECT_TRUE(view_->fullScreen);
    EXPECT_FALSE(::IsWindowVisible(bar));
}

}  // namespace
}  // namespace shell_test
