/*
 * Drives modal property sheets and checks the order in which their pages are initialised,
 * activated, deactivated and sent OK or Cancel. Each LoggingPage appends "<name> <event>" to the
 * shared PageLog, which SheetTest's SetUp clears after registering the two page templates. A
 * page's onShown hook runs from a posted WM_APP, so it acts only once DoModal's loop is running,
 * and it steers the sheet with posted taps, key presses or PressButton. EscapeProofSheet stops
 * Escape key messages before the base sheet can translate them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx_test_support.h"
#include "platform/afx/afx.h"
#include "platform/user/tab_control.h"

namespace {

constexpr WORD kPageA = 3200;
constexpr WORD kPageB = 3201;

// A function-local static, so every page and test shares one log that exists on first use; SetUp
// empties it between tests.
std::vector<std::string>& PageLog() {
    static std::vector<std::string> log;
    return log;
}

// Each page is a child dialog with one bordered edit, 150 wide; only the height differs (60 for A,
// 90 for B), which lets a test check that the sheet fits the taller page.
void RegisterPage(WORD id, short height) {
    platform::DialogTemplate page;
    page.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
    page.cx = 150;
    page.cy = height;
    platform::DialogItemTemplate edit;
    edit.className = u"EDIT";
    edit.id = 1000;
    edit.style = WS_VISIBLE | WS_TABSTOP | WS_BORDER;
    edit.x = 5, edit.y = 5, edit.cx = 100, edit.cy = 12;
    page.items = {edit};
    platform::RegisterDialogTemplate(nullptr, id, page);
}

// Logs what the sheet asks of it; the hook runs when the page is shown.
class LoggingPage : public CPropertyPage {
  public:
    LoggingPage(WORD id, const char* name, const char16_t* title) : CPropertyPage(id), name_(name) {
        // PSP_USETITLE makes the tab show pszTitle, so the tabs read "First" and "Second" and the
        // tab-width check has a known string to measure.
        m_psp.dwFlags |= PSP_USETITLE;
        m_psp.pszTitle = title;
    }
    std::function<void(LoggingPage*)> onShown;

    BOOL OnInitDialog() override {
        PageLog().push_back(name_ + " init");
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        PageLog().push_back(name_ + " active");
        if (onShown)
            PostMessage(WM_APP);  // after the sheet is fully up
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        PageLog().push_back(name_ + " kill");
        return CPropertyPage::OnKillActive();
    }
    void OnOK() override { PageLog().push_back(name_ + " ok"); }
    void OnCancel() override { PageLog().push_back(name_ + " cancel"); }
    LRESULT OnShown(WPARAM, LPARAM) {
        // The hook is moved out and explicitly cleared before it runs, since a moved-from
        // std::function is left unspecified; a later activation of the page then posts nothing and
        // the hook runs at most once.
        auto hook = std::move(onShown);
        onShown = nullptr;
        if (hook)
            hook(this);
        return 0;
    }

  private:
    std::string name_;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LoggingPage, CPropertyPage)
ON_MESSAGE(WM_APP, OnShown)
END_MESSAGE_MAP()

// Keeps Escape from closing the sheet, as a sheet may.
class EscapeProofSheet : public CPropertySheet {
  public:
    using CPropertySheet::CPropertySheet;
    BOOL PreTranslateMessage(MSG* msg) override {
        // Returning FALSE for both the down and up of Escape skips the base class's dialog
        // handling, so Escape never becomes the sheet's cancel.
        if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == VK_ESCAPE) {
            return FALSE;
        }
        return CPropertySheet::PreTranslateMessage(msg);
    }
};

class SheetTest : public afx_testing::AfxTest {
  protected:
    void SetUp() override {
        AfxTest::SetUp();
        RegisterPage(kPageA, 60);
        RegisterPage(kPageB, 90);
        PageLog().clear();
    }
};

TEST_F(SheetTest, TabsSwitchPagesAndApplyRunsEveryPagesOk) {
    LoggingPage a(kPageA, "A", u"First");
    LoggingPage b(kPageB, "B", u"Second");
    CPropertySheet sheet(u"Sheet");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    // Set inside B's hook and checked after DoModal returns, once the modal loop has ended.
    bool applyEnabledAfterChange = false;
    a.onShown = [&](LoggingPage*) {
        // Tap the second tab, whose left edge follows the first tab's width.
        CWnd* tabs = sheet.GetDlgItem(0x3020);  // the sheet's tab control
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->SendMessage(TCM_GETITEMCOUNT), 2);
        CRect second;
        ASSERT_TRUE(tabs->SendMessage(TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
        CClientDC dc(tabs);
        dc.SelectObject(sheet.GetFont());
        // The second tab starts 16 pixels past the width of "First" in the sheet's font: if
        // "First" measures 24 pixels, second.left is 40.
        EXPECT_EQ(second.left, dc.GetTextExtent(CString(u"First")).cx + 16);
        // Four pixels inside the second tab and six down, made screen-relative because the tap is
        // posted at a screen point.
        CPoint point(second.left + 4, 6);
        tabs->ClientToScreen(&point);
        platform::PostTap(point);
    };
    b.onShown = [&](LoggingPage* page) {
        EXPECT_EQ(sheet.GetActivePage(), page);
        // Apply stays disabled until a page reports a change; SetModified enables it.
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW)));
        page->SetModified();
        applyEnabledAfterChange = ::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW));
        EXPECT_FALSE(::IsWindowVisible(a.m_hWnd));
        EXPECT_TRUE(::IsWindowVisible(b.m_hWnd));
        // Enter presses the default button: the sheet deactivates B, then sends OnOK to every page
        // in the order they were added.
        platform::PostKeyPress(VK_RETURN);
    };
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(applyEnabledAfterChange);
    // Both pages are created before any is activated; the tap gives "A kill" then "B active", and
    // closing gives "B kill" before each page's "ok".
    EXPECT_EQ(PageLog(), (std::vector<std::string>{"A init", "B init", "A active", "A kill",
                                                   "B active", "B kill", "A ok", "B ok"}));
    // Once DoModal returns, the page and sheet windows are gone and their handles are null.
    EXPECT_EQ(a.m_hWnd, nullptr);
    EXPECT_EQ(sheet.m_hWnd, nullptr);
}

TEST_F(SheetTest, TheLargestPageSetsTheSheetAndTheStartPageIsShown) {
    LoggingPage a(kPageA, "A", u"First");
    LoggingPage b(kPageB, "B", u"Second");
    // The third argument is the start page's index, so B is shown first and A is never activated:
    // the log has no "A active".
    CPropertySheet sheet(u"Sheet", nullptr, 1);
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    b.onShown = [&](LoggingPage*) {
        CRect pageA, pageB, client;
        a.GetWindowRect(pageA);
        b.GetWindowRect(pageB);
        sheet.GetClientRect(client);
        EXPECT_GT(pageB.Height(), pageA.Height());
        // The client area holds the tallest page plus the tabs and buttons, so it must exceed B's
        // height.
        EXPECT_GT(client.Height(), pageB.Height());
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        // Cancel ends DoModal with IDCANCEL and sends OnCancel to each page in add order, without
        // a "kill".
        sheet.PressButton(PSBTN_CANCEL);
    };
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(PageLog(),
              (std::vector<std::string>{"A init", "B init", "B active", "A cancel", "B cancel"}));
}

TEST_F(SheetTest, ASheetCanKeepEscapeFromClosingIt) {
    LoggingPage a(kPageA, "A", u"Only");
    EscapeProofSheet sheet(u"Sheet");
    sheet.AddPage(&a);
    // Keys posted before DoModal wait in the queue and are read once the modal loop runs: Escape
    // is swallowed, and Enter closes with IDOK.
    platform::PostKeyPress(VK_ESCAPE);
    platform::PostKeyPress(VK_RETURN);
    EXPECT_EQ(sheet.DoModal(), IDOK);

    CPropertySheet plain(u"Plain");
    LoggingPage b(kPageB, "B", u"Only");
    plain.AddPage(&b);
    platform::PostKeyPress(VK_ESCAPE);
    // Without the override, Escape alone cancels the sheet.
    EXPECT_EQ(plain.DoModal(), IDCANCEL);

    CPropertySheet empty(u"Empty");
    // A sheet with no pages does not open; DoModal returns -1.
    EXPECT_EQ(empty.DoModal(), -1);
}

}  // namespace
