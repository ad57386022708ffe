/*
 * Gives the menu screens their key handling and their button ending: PreTranslateMessage routes
 * every key-down to OnKeyDown before the dialog manager, and a command from 500 to 999 ends the
 * modal loop with that id as the result.
 */
#include "pathlume/search/menu_screen_dlg.h"

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/screen_fit.h"

BEGIN_MESSAGE_MAP(CMenuScreenDlg, CDialog)
ON_WM_KEYDOWN()
ON_WM_VSCROLL()
ON_COMMAND_RANGE(500, 999, OnButton)
END_MESSAGE_MAP()

CMenuScreenDlg::CMenuScreenDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {
    RegisterSearchTemplates();
}

BOOL CMenuScreenDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN) {
        OnKeyDown(static_cast<UINT>(msg->wParam), LOWORD(msg->lParam), HIWORD(msg->lParam));
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CMenuScreenDlg::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Home sets the flag first, then cancels like Escape.
    if (key == VK_HOME)
        g_homeKeyPressed.store(1);
    if (key == VK_ESCAPE || key == VK_HOME) {
        OnCancel();
        return;
    }
    PassKeyOn(m_pParentWnd, key, repeat, flags);
}

void CMenuScreenDlg::OnButton(UINT id) {
    EndDialog(static_cast<int>(id));
}

void CMenuScreenDlg::OnVScroll(UINT code, UINT, CScrollBar*) {
    ScrollScreen(*this, code);
}
