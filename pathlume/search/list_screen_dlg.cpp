/*
 * Gives the list screens their shared parts: the constructor registers the search templates,
 * CreateList makes the destination list that the screen owns and the destructor frees, and screen
 * keys caught in PreTranslateMessage go through OnKeyDown to the list's selection, OK or Cancel.
 */
#include "pathlume/search/list_screen_dlg.h"

#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_fit.h"

BEGIN_MESSAGE_MAP(CListScreenDlg, CDialog)
ON_WM_CTLCOLOR()
ON_WM_KEYDOWN()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CListScreenDlg::CListScreenDlg(UINT templateId, CWnd* parent, bool homeCloses)
    : CDialog(templateId, parent), homeCloses_(homeCloses) {
    RegisterSearchTemplates();
}

CListScreenDlg::~CListScreenDlg() {
    // The list exists only once CreateList has run; its window is destroyed first if still open,
    // then the object is deleted.
    if (m_list) {
        if (m_list->GetSafeHwnd())
            m_list->DestroyWindow();
        delete m_list;
    }
}

void CListScreenDlg::CreateList() {
    m_list = new CDestListCtrl();
    m_list->Create(this, RECT{4, ScaleY(20), ScaleX(236), ScaleY(238)}, kDestinationListId,
                   WS_VSCROLL, FALSE);
}

void CListScreenDlg::StartWithNavFavOrigin(CImageButton& nav, CImageButton& fav,
                                           CImageButton& origin, CImageButton& close) {
    StartScreen(*this);
    CreateScaledFont(&m_buttonFont, 14, FW_BOLD, nullptr);
    SetUpImageButton(nav, 367, &m_buttonFont, RGB(255, 255, 255));
    SetUpImageButton(fav, 385, &m_buttonFont, RGB(255, 255, 255));
    SetUpImageButton(origin, 385, &m_buttonFont, RGB(255, 255, 255));
    SetUpImageButton(close, 246, &m_buttonFont, RGB(255, 255, 255));
}

HBRUSH CListScreenDlg::OnCtlColor(CDC*, CWnd* wnd, UINT) {
    // No brush is returned for the list itself, so it is not painted with the screen's brush.
    if (wnd && m_list && wnd->GetSafeHwnd() == m_list->GetSafeHwnd())
        return nullptr;
    return m_brush.Get();
}

BOOL CListScreenDlg::PreTranslateMessage(MSG* msg) {
    // Screen keys are handled here and TRUE is returned so the dialog manager never sees them; the
    // extra key checked is Home when the screen takes Home, VK_LEFT otherwise.
    if (IsScreenKey(*msg, homeCloses_ ? VK_HOME : VK_LEFT)) {
        OnKeyDown(static_cast<UINT>(msg->wParam), LOWORD(msg->lParam), HIWORD(msg->lParam));
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CListScreenDlg::OnKeyDown(UINT key, UINT, UINT) {
    const ScreenKeys keys{[this] { SelectPrev(); }, [this] { SelectNext(); }, [this] { OnOK(); },
                          [this] { OnCancel(); }, homeCloses_};
    // Keys that ActOnScreenKey does not take get default handling.
    if (!ActOnScreenKey(key, keys))
        Default();
}

void CListScreenDlg::OnVScroll(UINT code, UINT, CScrollBar*) {
    ScrollScreen(*this, code);
}
