/*
 * Starts the real program for each test at a chosen screen size, on the town's maps with voice
 * files, a serial port that isn't there and message boxes answered without being drawn, then pumps
 * it and keeps its frame and view. TearDown closes it and restores the default screen, the message
 * boxes and the Home key count. The free helpers read settings, send taps and inspect recorded
 * text.
 */
#include "tests/shell/option_dialog_fixture.h"

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/msgbox.h"
#include "tests/route/route_test_maps.h"
#include "tests/support/shared_data.h"

namespace shell_test {

void OptionDialogTest::SetUpTestSuite() {
    route_test::RouteTownMaps();
}

void OptionDialogTest::SetUp() {
    // QVGA portrait at 96 dpi, the same mode TearDown restores.
    StartAt(240, 320, 96);
}

void OptionDialogTest::StartAt(int width, int height, int dpi) {
    // Closing a running program first lets a derived SetUp call StartAt again at another size.
    if (app_)
        Close();
    platform::SetScreenMode(width, height, dpi);
    InstallTownMaps();
    InstallVoiceFiles();
    // A serial port that is not there: no Bluetooth radio to wait for.
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"CommPort", 3);
    ASSERT_TRUE(Start(u"nowarning", std::vector<UINT>{}));
    // The program's own boxes shown from the dialogs are answered as message boxes
    // and recorded: nobody taps them.
    screen_testing::DrawOwnBoxes(false);
    Pump();
    // If the main window is not a CMainFrame, the assertion returns from SetUp with view_ still
    // null.
    frame_ = dynamic_cast<CMainFrame*>(app_->m_pMainWnd);
    ASSERT_NE(frame_, nullptr);
    view_ = &frame_->View();
}

void OptionDialogTest::TearDown() {
    if (app_)
        Close();
    platform::ClearMessageBoxes();
    platform::SetScreenMode(240, 320, 96);
    // Reset so Home presses counted in the next test start from zero.
    g_homeKeyPressed.store(0);
}

DWORD Setting(LPCWSTR name) {
    // The default kUnsetSetting tells a missing value apart from any stored one.
    return RegGetDword(HKEY_CURRENT_USER, kSettingsKey, name, kUnsetSetting);
}

void Press(CWnd& dialog, UINT id) {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

std::vector<std::u16string> DrawnTexts(const platform::TextRecording& recording) {
    std::vector<std::u16string> texts;
    for (const platform::DrawnText& text : recording.Texts())
        texts.push_back(text.text);
    return texts;
}

bool Drew(const platform::TextRecording& recording, const std::u16string& part) {
    for (const platform::DrawnText& text : recording.Texts()) {
        // Matches substrings, so a part inside a longer drawn line counts.
        if (text.text.find(part) != std::u16string::npos)
            return true;
    }
    return false;
}

testing::AssertionResult ShellScreenMatchesGolden(const std::string& name) {
    return screen_testing::ScreenMatchesGolden(
        testing_support::RepositoryFolder() / "tests" / "shell" / "golden", name);
}

}  // namespace shell_test
