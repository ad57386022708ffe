/*
 * Gives the library's dialogs and their data exchange on top of the window core. A DDX helper
 * finds a control by id through CDataExchange, then either copies the control's text or check
 * state into a variable (save) or writes the variable into the control (load), and marks the
 * exchange failed on a missing control or a rejected number. CDialog makes its window from a named
 * or in-memory template. It hands its object to the window through the thread-local t_dialogInit,
 * or through WM_INITDIALOG's lParam, which AfxDlgProc takes at the first dialog-procedure call.
 * DoModal runs PreModal to find the owner, disables that owner, creates the window, and pumps
 * messages in RunModalLoop until EndDialog clears m_bContinueModal; PostModal then re-enables the
 * owner and destroys the window. UpdateData wraps DoDataExchange, and OnOK closes the dialog only
 * when saving succeeds.
 */
#include <limits>
#include <type_traits>

#include "platform/afx/afx_internal.h"
#include "platform/user/shown_windows.h"

namespace {

// The dialog being made on this thread, attached at its first dialog-procedure call.
thread_local CDialog* t_dialogInit = nullptr;

// A whole decimal number with optional blanks around it and a sign; false for
// anything else or a value beyond 32 bits.
bool ParseWhole(CString text, bool isSigned, long long* value) {
    // Trimmed first, so " 42 " parses as 42. A sign is accepted only as the first character.
    text.Trim();
    int at = 0;
    bool negative = false;
    // For "-5", negative is set and at moves to 1. For a lone "+", at reaches the length and the
    // next test fails it.
    if (at < text.GetLength() && (text[at] == u'-' || text[at] == u'+')) {
        negative = text[at] == u'-';
        ++at;
    }
    // An empty string or a lone sign fails, and so does any minus when the caller wants an
    // unsigned value, even "-0".
    if (at == text.GetLength() || (negative && !isSigned))
        return false;
    long long parsed = 0;
    for (; at < text.GetLength(); ++at) {
        if (text[at] < u'0' || text[at] > u'9')
            return false;
        // Digits accumulate left to right: "123" goes 0, 1, 12, 123.
        parsed = parsed * 10 + (text[at] - u'0');
        // Tested after every digit, so parsed never grows far past 32 bits: "4294967296" fails on
        // its last digit. The same bound holds for signed callers; ExchangeWhole then narrows the
        // value to T's own range.
        if (parsed > 0xFFFFFFFFLL)
            return false;
    }
    *value = negative ? -parsed : parsed;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Data exchange

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), id);
    if (control == nullptr) {
        // A missing control fails the exchange without moving focus, and the later DDX calls in
        // the same DoDataExchange still run.
        m_bFailed = TRUE;
        return nullptr;
    }
    // Remembered so that Fail can put focus back on the control whose value was just rejected.
    m_hWndLastControl = control;
    return control;
}

void CDataExchange::Fail() {
    m_bFailed = TRUE;
    // Focus moves only when saving, where the user's entry was refused; a failed load leaves focus
    // alone.
    if (m_bSaveAndValidate && m_hWndLastControl != nullptr)
        ::SetFocus(m_hWndLastControl);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // DoDataExchange runs on every UpdateData, at init and again at OK, so an already attached
    // control is skipped rather than subclassed twice.
    if (control.m_hWnd != nullptr)
        return;
    HWND hwnd = dx->PrepareCtrl(id);
    if (hwnd != nullptr && !control.SubclassWindow(hwnd))
        dx->Fail();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND hwnd = dx->PrepareCtrl(id);
    if (hwnd == nullptr)
        return;
    // Text goes through unchecked in both directions; only the whole-number overloads validate.
    if (dx->m_bSaveAndValidate) {
        CWnd::FromHandle(hwnd)->GetWindowText(value);
    } else {
        ::SetWindowTextW(hwnd, value);
    }
}

namespace {

// DDX_Text for a whole number: a value outside T's range fails the exchange, and
// only a signed T takes a minus sign.
template <class T>
void ExchangeWhole(CDataExchange* dx, int id, T& value, LPCWSTR format) {
    HWND hwnd = dx->PrepareCtrl(id);
    if (hwnd == nullptr)
        return;
    if (dx->m_bSaveAndValidate) {
        CString text;
        CWnd::FromHandle(hwnd)->GetWindowText(text);
        long long parsed = 0;
        // For int, "3000000000" parses but exceeds INT_MAX and fails. For UINT, "-1" is refused
        // inside ParseWhole because T is unsigned.
        if (!ParseWhole(text, std::is_signed_v<T>, &parsed) ||
            parsed < static_cast<long long>(std::numeric_limits<T>::min()) ||
            parsed > static_cast<long long>(std::numeric_limits<T>::max())) {
            dx->Fail();
            return;
        }
        // Reached only after every check passed, so on failure the variable keeps its old value.
        value = static_cast<T>(parsed);
    } else {
        CString text;
        // The format is "%d" or "%u", chosen by the overload that called in.
        text.Format(format, value);
        ::SetWindowTextW(hwnd, text);
    }
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) {
    ExchangeWhole(dx, id, value, u"%d");
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
    ExchangeWhole(dx, id, value, u"%u");
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND hwnd = dx->PrepareCtrl(id);
    if (hwnd == nullptr)
        return;
    if (dx->m_bSaveAndValidate) {
        // BM_GETCHECK gives 0, 1 or 2 (the indeterminate state), stored as it comes.
        value = static_cast<int>(::SendMessageW(hwnd, BM_GETCHECK, 0, 0));
    } else {
        ::SendMessageW(hwnd, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
}

// ---------------------------------------------------------------------------------
// Dialogs

INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    // Every template dialog gets this procedure. The system's dialog procedure calls it for
    // messages that it receives before and after the object is attached.
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (wnd == nullptr) {
        CDialog* dialog = t_dialogInit;
        if (dialog == nullptr && message == WM_INITDIALOG) {
            // The this pointer that CreateFromTemplate passed as the creation parameter; used when
            // the thread pointer was already taken.
            dialog = reinterpret_cast<CDialog*>(lParam);
        }
        if (dialog == nullptr)
            return FALSE;
        // Cleared before subclassing, so a dialog created from inside this one's setup does not
        // pick up this object.
        t_dialogInit = nullptr;
        // From now on the window's messages pass first through AfxWndProc and the message map.
        // What the map leaves goes on to the previous procedure, which calls this one again.
        if (!dialog->SubclassWindow(hwnd))
            return FALSE;
        wnd = dialog;
    }
    if (message == WM_INITDIALOG) {
        auto* dialog = dynamic_cast<CDialog*>(wnd);
        // Returning TRUE lets the system give focus to the first tab-stop control.
        return dialog != nullptr ? dialog->OnInitDialog() : TRUE;
    }
    // FALSE for everything else hands the message to the default dialog processing.
    return FALSE;
}

// IDOK and IDCANCEL commands, from buttons or from Enter and Escape through IsDialogMessage, reach
// the virtual OnOK and OnCancel.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)),
      m_nIDHelp(templateId),
      m_pParentWnd(parent) {}

CDialog::CDialog(LPCWSTR templateName, CWnd* parent)
    : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

BOOL CDialog::CreateFromTemplate(CWnd* parent) {
    // Refuses a second window for the same object and a dialog that has neither a named nor an
    // in-memory template.
    if (m_hWnd != nullptr || (m_lpszTemplateName == nullptr && m_lpDialogTemplate == nullptr)) {
        return FALSE;
    }
    // The outer value is saved, so that a dialog created while another is still being created does
    // not wipe out that one's pointer.
    CDialog* previous = t_dialogInit;
    t_dialogInit = this;
    HWND owner = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
    HWND hwnd = m_lpDialogTemplate != nullptr
                    ? CreateDialogIndirectParamW(AfxGetResourceHandle(), m_lpDialogTemplate, owner,
                                                 AfxDlgProc, reinterpret_cast<LPARAM>(this))
                    : CreateDialogParamW(AfxGetResourceHandle(), m_lpszTemplateName, owner,
                                         AfxDlgProc, reinterpret_cast<LPARAM>(this));
    // AfxDlgProc clears the pointer when it attaches. If it still points here, no message came,
    // and the outer value goes back.
    if (t_dialogInit == this)
        t_dialogInit = previous;
    if (hwnd == nullptr)
        return FALSE;
    // When AfxDlgProc attached the object, m_hWnd already equals hwnd and OnInitDialog already ran
    // on WM_INITDIALOG.
    if (m_hWnd != hwnd) {
        // The dialog procedure was never asked anything: attach now.
        if (!SubclassWindow(hwnd)) {
            ::DestroyWindow(hwnd);
            return FALSE;
        }
        // The return value is ignored here, since there is no WM_INITDIALOG answer to give it to.
        OnInitDialog();
    }
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    return Create(MAKEINTRESOURCEW(templateId), parent);
}

BOOL CDialog::Create(LPCWSTR templateName, CWnd* parent) {
    m_lpszTemplateName = templateName;
    // Only a numeric template name can serve as the help id.
    if (IS_INTRESOURCE(templateName)) {
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(templateName));
    }
    m_pParentWnd = parent;
    // Marks the dialog modeless, so EndDialog calls the system's EndDialog instead of stopping
    // RunModalLoop.
    m_bModal = FALSE;
    return CreateFromTemplate(parent);
}

HWND CDialog::PreModal() {
    // Without a parent, the application's main window is used.
    CWnd* parent = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    HWND owner = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
    // The owner is the top-level window of the parent.
    while (owner != nullptr && (::GetWindowLongW(owner, GWL_STYLE) & WS_CHILD) != 0) {
        owner = ::GetParent(owner);
    }
    return owner;
}

void CDialog::PostModal(HWND owner) {
    // Re-enabled before the dialog goes, because a disabled window cannot take the activation that
    // the dialog is leaving behind.
    if (owner != nullptr && ::IsWindow(owner))
        ::EnableWindow(owner, TRUE);
    if (m_hWnd != nullptr) {
        // A dialog that is the program's main window goes as it is shown, so that the
        // host keeps its last picture; DestroyWindow hides it.
        if (platform::MainWindow() != m_hWnd)
            ::SetWindowPos(
                m_hWnd, nullptr, 0, 0, 0, 0,
                SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        DestroyWindow();
    }
    if (owner != nullptr && ::IsWindow(owner))
        ::SetActiveWindow(owner);
}

INT_PTR CDialog::DoModal() {
    HWND owner = PreModal();
    m_bModal = TRUE;
    // Stays -1 when the loop ends without EndDialog, for instance on a GetMessageW error or when
    // the window is destroyed some other way.
    m_nModalResult = -1;
    // Disabled first, as the platform's modal loop does, so nothing reaches the owner
    // while the dialog starts.
    bool disabledOwner = owner != nullptr && ::IsWindowEnabled(owner) &&
                         GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId();
    if (disabledOwner)
        ::EnableWindow(owner, FALSE);
    // Set before creation, so that an EndDialog in OnInitDialog ends it at once.
    m_bContinueModal = TRUE;
    // On failure everything DoModal changed is undone, and -1 is returned.
    if (!CreateFromTemplate(CWnd::FromHandle(owner))) {
        if (disabledOwner)
            ::EnableWindow(owner, TRUE);
        m_bModal = FALSE;
        m_bContinueModal = FALSE;
        return -1;
    }
    // When EndDialog ran inside OnInitDialog, the loop is skipped and its result is used directly.
    INT_PTR result = m_bContinueModal ? RunModalLoop() : m_nModalResult;
    PostModal(disabledOwner ? owner : nullptr);
    m_bModal = FALSE;
    return result;
}

INT_PTR CDialog::RunModalLoop() {
    HWND hwnd = m_hWnd;
    // A template without WS_VISIBLE would otherwise stay hidden for the whole modal run.
    if (hwnd != nullptr && !::IsWindowVisible(hwnd))
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
    const platform::ModalLoopScope running(hwnd);
    MSG msg;
    // IsWindow ends the loop when the window is destroyed elsewhere; the result is then whatever
    // EndDialog last set, or -1.
    while (m_bContinueModal && ::IsWindow(hwnd)) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT: the dialog is cancelled and the quit left for the loop outside.
            PostQuitMessage(static_cast<int>(msg.wParam));
            m_nModalResult = IDCANCEL;
            break;
        }
        if (got == -1)
            break;
        CWinThread* thread = AfxGetThread();
        // The thread's PreTranslateMessage, or else a walk up from msg.hwnd, lets
        // CDialog::PreTranslateMessage take Tab, Enter and Escape before normal dispatch.
        BOOL taken = thread != nullptr ? thread->PreTranslateMessage(&msg)
                                       : CWnd::WalkPreTranslateTree(nullptr, &msg);
        if (!taken) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    m_bContinueModal = FALSE;
    return m_nModalResult;
}

void CDialog::EndDialog(int result) {
    // For a modal dialog only flags change; the loop notices after the current message returns,
    // and PostModal destroys the window.
    if (m_bModal) {
        m_nModalResult = result;
        m_bContinueModal = FALSE;
        // Wakes the loop when this was called from another window's code.
        if (m_hWnd != nullptr)
            ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    } else if (m_hWnd != nullptr) {
        ::EndDialog(m_hWnd, result);
    }
}

BOOL CDialog::OnInitDialog() {
    // Fills the controls from the members; on this first run, DDX_Control also subclasses the
    // controls.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // When validation fails, the dialog stays open with focus on the refused control.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    // One missing control or bad number anywhere in DoDataExchange makes the whole exchange fail.
    return !dx.m_bFailed;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // Only keyboard messages are considered; mouse and all other messages are dispatched normally.
    if (m_hWnd == nullptr || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) {
        return FALSE;
    }
    // Keys aimed at windows outside this dialog, such as its owner, are not taken.
    if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd))
        return FALSE;
    // TRUE when IsDialogMessageW handled the key itself (Tab navigation, default button, Escape),
    // so the loop skips TranslateMessage and DispatchMessageW.
    return IsDialogMessageW(m_hWnd, msg);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    // With lParam TRUE, wParam is the handle of the control to focus.
    if (control != nullptr)
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}

void CDialog::NextDlgCtrl() const {
    // wParam 0 with lParam FALSE means the next tab stop; 1 means the previous one.
    SendMessage(WM_NEXTDLGCTL, 0, FALSE);
}

void CDialog::PrevDlgCtrl() const {
    SendMessage(WM_NEXTDLGCTL, 1, FALSE);
}

void CDialog::MapDialogRect(LPRECT rect) const {
    ::MapDialogRect(m_hWnd, rect);
}
