/*
 * Shows the start-up warning while the map loader thread runs, and decides with it whether that
 * thread is waited for or asked to stop. Acceptance waits for the loader while serving sent
 * messages, and refusal asks the map view to stop loading. The warning is skipped when this start
 * was marked to skip it or the registry's ShowWarning is 0. Either way ShowWarning is written back
 * as 1, so the next start asks again. DoModal shows either a plain message box, where the
 * program's own boxes are answered as message boxes, or the owner-drawn dialog laid out by LayOut
 * and painted by OnPaint.
 */
#include "pathlume/shell/disclaimer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "pathlume/display/map_view.h"
#include "pathlume/foundation/message_dlg.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/dialog_parts.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/registry.h"
#include "platform/shell/shell.h"
#include "platform/user/dialogs.h"

namespace {

constexpr UINT kAcceptFaceBitmap = 367;
constexpr UINT kCloseFaceBitmap = 369;
constexpr UINT kPictureControl = 611;
constexpr UINT kPictureBitmap = 251;
constexpr COLORREF kGrey = 0x666666;
constexpr COLORREF kTitleRed = 0x0000FF;
// Swallowed by PreTranslateMessage like Enter, Escape and Home; OnKeyDown hands it to the base
// class.
constexpr UINT kSelectKey = 41;
constexpr UINT kButtonTextCentred = 18;
// The text's font: its own height, or smaller down to the last where a form is
// too small for all of it.
constexpr int kTextFontHeights[] = {13, 12, 11, 10, 9};
// The picture gives way before the text grows smaller than this.
constexpr int kSmallestFontWithPicture = 11;

// The template is registered once per process, on the first dialog's construction.
std::once_flag g_templateRegistered;
// Set through SetDisclaimerSkippedThisStart and cleared in OnInitDialog once it has been used, so
// it skips a single showing.
std::atomic<bool> g_skippedThisStart{false};

// "nowarning" for this start, or a stored "ShowWarning" of 0: accepted once.
bool AcceptsWithoutAsking() {
    // A missing value reads as 1, so the warning is shown.
    return g_skippedThisStart.load() ||
           RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"ShowWarning", 1) == 0;
}

void RegisterDisclaimerTemplate() {
    // 160 x 200 dialog units, with both buttons on one row at y 182.
    platform::DialogTemplate box = FullScreenDialogTemplate(160, 200);
    auto button = [](UINT id, const char16_t* text, short x) {
        return ImageButtonItem(static_cast<WORD>(id), text, x, 182, 40, 15, WS_VISIBLE);
    };
    box.items.push_back(button(IDOK, u"I Accept", 10));
    box.items.push_back(button(IDCANCEL, u"Cancel", 120));
    box.items.push_back(PictureItem(kPictureControl, 60, 150, 40, 25));
    platform::RegisterDialogTemplate(nullptr, static_cast<WORD>(kDisclaimerTemplateId), box);
}

}  // namespace

// Returns only once the object is signalled. MsgWaitForMultipleObjects also wakes for sent
// messages, so the UI thread keeps answering SendMessage calls from other threads while it waits.
void WaitServingSentMessages(HANDLE object) {
    while (MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_SENDMESSAGE) !=
           WAIT_OBJECT_0) {
        MSG ignored;
        // Serves the sent messages; posted ones stay queued for the loop outside.
        PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);
    }
}

BEGIN_MESSAGE_MAP(CDisclaimerDlg, CDialog)
ON_WM_PAINT()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CDisclaimerDlg::CDisclaimerDlg(HANDLE mapLoader, CMapView* mapView, CWnd* parent)
    : CDialog(kDisclaimerTemplateId, parent), mapLoader_(mapLoader), mapView_(mapView) {
    // Registered before CDialog looks the template up by its id in DoModal.
    std::call_once(g_templateRegistered, RegisterDisclaimerTemplate);
}

void CDisclaimerDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, acceptButton_);
    DDX_Control(dx, IDCANCEL, closeButton_);
}

BOOL CDisclaimerDlg::OnInitDialog() {
    // Sizes the dialog to the screen before the base class initialises it.
    SHINITDLGINFO info{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&info);
    CDialog::OnInitDialog();
    // Read before the write below: once ShowWarning is set to 1, a stored 0 could no longer be
    // seen.
    const bool accepted = AcceptsWithoutAsking();
    // Saved only when it is not 1 already: the next start asks again.
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"ShowWarning", 1);
    if (accepted) {
        // Accepted once and never shown: nothing of it is drawn or laid out.
        g_skippedThisStart.store(false);
        // Ends through OnOK, so a skipped warning still waits for the loader.
        OnOK();
        return TRUE;
    }
    // Pens and fonts are made only for a dialog that is actually shown.
    greyPen_.CreatePen(PS_SOLID, 1, kGrey);
    CreateScaledFont(&boldFont_, 14, FW_BOLD, nullptr);
    CreateScaledFont(&normalFont_, 13, FW_NORMAL, nullptr);
    acceptButton_.SetImages(kAcceptFaceBitmap, &boldFont_, 0, 0, 0, kButtonTextCentred, 1);
    // The buttons take their bitmaps' sizes before LayOut reads their rectangles.
    acceptButton_.SizeToBitmap();
    closeButton_.SetImages(kCloseFaceBitmap, &boldFont_, 0, 0, 0, kButtonTextCentred, 1);
    closeButton_.SizeToBitmap();
    ShowPicture(*this, kPictureControl, kPictureBitmap);
    LayOut();
    SetWindowText(u"Travona");
    // Nobody to answer: the refusal, as the undrawn box answers.
    platform::AnswerAsMessageBox(
        m_hWnd, [](int answer) { return answer == IDOK || answer == IDCANCEL ? answer : 0; },
        IDCANCEL, LoadResStringOr(6007, u"Warning"),
        LoadResStringOr(6058, u"") + LoadResStringOr(6218, u""), MB_OKCANCEL | MB_DEFBUTTON2);
    // The keys come to the dialog itself: a focused image button would take Enter.
    SetFocus();
    // FALSE because the focus was set above; TRUE would let the dialog manager move it to a
    // control.
    return FALSE;
}

void CDisclaimerDlg::LayOut() {
    CRect client;
    GetClientRect(&client);
    const int margin = ScaleX(14);
    const int gap = ScaleY(6);
    CRect accept, close;
    acceptButton_.GetWindowRect(&accept);
    closeButton_.GetWindowRect(&close);
    // The row's top is set by the taller of the two buttons.
    const int buttonTop = client.bottom - gap - std::max(accept.Height(), close.Height());
    // Each button in the middle of its half of the width.
    acceptButton_.SetWindowPos(nullptr, client.Width() / 4 - accept.Width() / 2, buttonTop, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER);
    // Example: a client 240 wide centres the accept button at x 60 and the close button at x 180.
    closeButton_.SetWindowPos(nullptr, client.Width() * 3 / 4 - close.Width() / 2, buttonTop, 0, 0,
                              SWP_NOSIZE | SWP_NOZORDER);

    // Starts below the title, which OnPaint draws between ScaleY(8) and ScaleY(30).
    textRect_ = CRect(margin, ScaleY(30), client.right - margin, buttonTop - gap);
    const std::u16string text = LoadResStringOr(6058, u"") + LoadResStringOr(6218, u"");
    CClientDC dc(this);
    // Each call deletes and recreates normalFont_, so the font left after the loops is the last
    // one measured, and OnPaint draws with it.
    auto textHeightAt = [&](int fontHeight) {
        normalFont_.DeleteObject();
        CreateScaledFont(&normalFont_, fontHeight, FW_NORMAL, nullptr);
        CFont* old = dc.SelectObject(&normalFont_);
        // The rectangle starts with no height; DT_CALCRECT moves its bottom down to the wrapped
        // text's height.
        CRect measured(textRect_.left, textRect_.top, textRect_.right, textRect_.top);
        dc.DrawText(text.c_str(), -1, &measured, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_CALCRECT);
        dc.SelectObject(old);
        return static_cast<int>(measured.Height());
    };
    CWnd* picture = GetDlgItem(static_cast<int>(kPictureControl));
    CRect shape;
    if (picture)
        picture->GetWindowRect(&shape);
    // With the picture below the text while a font near the text's own keeps it whole;
    // else the text alone, in the largest font that fits.
    const int withPicture = textRect_.Height() - (picture ? shape.Height() + gap : 0);
    int textHeight = 0;
    bool pictureShown = false;
    // Tries 13, 12 and 11 only; 10 and 9 end the loop, as does a dialog without the picture.
    for (int fontHeight : kTextFontHeights) {
        if (!picture || fontHeight < kSmallestFontWithPicture)
            break;
        textHeight = textHeightAt(fontHeight);
        if (textHeight <= withPicture) {
            pictureShown = true;
            break;
        }
    }
    // Runs only when the picture is not shown. If even height 9 is too tall, the loop ends with 9
    // measured and too tall.
    for (int fontHeight : kTextFontHeights) {
        if (pictureShown)
            break;
        textHeight = textHeightAt(fontHeight);
        if (textHeight <= textRect_.Height())
            break;
    }
    // Too tall a text keeps the bottom at the buttons' gap; a shorter one shrinks the rectangle to
    // what it needs.
    textRect_.bottom = std::min<LONG>(textRect_.bottom, textRect_.top + textHeight);
    if (!picture)
        return;
    if (!pictureShown) {
        picture->ShowWindow(SW_HIDE);
        return;
    }
    // In the middle of what is left between the text and the buttons.
    const int room = buttonTop - gap - textRect_.bottom - gap;
    picture->SetWindowPos(nullptr, (client.Width() - shape.Width()) / 2,
                          textRect_.bottom + gap + (room - shape.Height()) / 2, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER);
}

// A zero timeout only tests the handle: true while the thread has not ended, false for a null
// handle.
bool CDisclaimerDlg::LoaderRunning() const {
    return mapLoader_ && WaitForSingleObject(mapLoader_, 0) == WAIT_TIMEOUT;
}

INT_PTR CDisclaimerDlg::DoModal() {
    // "nowarning" accepts in OnInitDialog without showing anything.
    if (AcceptsWithoutAsking() || !OwnBoxesAnsweredAsMessageBoxes())
        return CDialog::DoModal();
    // The same write as in OnInitDialog: the next start asks again.
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"ShowWarning", 1);
    const std::u16string title = LoadResStringOr(6007, u"Warning");
    const std::u16string text = LoadResStringOr(6058, u"") + LoadResStringOr(6218, u"");
    // Cancel is the default button; only OK accepts and waits for the loader.
    if (MessageBoxW(MessageBoxOwner(m_pParentWnd), text.c_str(), title.c_str(),
                    MB_OKCANCEL | MB_DEFBUTTON2) == IDOK) {
        WaitForLoader();
        return IDOK;
    }
    StopLoader();
    return IDCANCEL;
}

void CDisclaimerDlg::WaitForLoader() {
    if (LoaderRunning()) {
        // Set to normal priority for the wait, so the loader is not left behind other threads
        // while the UI waits on it.
        SetThreadPriority(mapLoader_, THREAD_PRIORITY_NORMAL);
        WaitServingSentMessages(mapLoader_);
    }
}

void CDisclaimerDlg::StopLoader() {
    // The wait cursor stays up until StopMapLoading returns.
    CWaitCursor wait;
    // The loader is asked to stop, never killed: it may hold the map database's
    // locks. Whoever tears the database down waits for the thread first.
    if (LoaderRunning() && mapView_)
        mapView_->StopMapLoading();
}

// Waits before ending the dialog, so IDOK is returned only once the loader has finished.
void CDisclaimerDlg::OnOK() {
    WaitForLoader();
    EndDialog(IDOK);
}

void CDisclaimerDlg::OnCancel() {
    StopLoader();
    EndDialog(IDCANCEL);
}

BOOL CDisclaimerDlg::PreTranslateMessage(MSG* msg) {
    // Down and up of these keys are both swallowed, so neither the dialog manager nor a button
    // sees them; only key down acts.
    if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
        const UINT key = static_cast<UINT>(msg->wParam);
        if (key == VK_RETURN || key == VK_ESCAPE || key == VK_HOME || key == kSelectKey) {
            if (msg->message == WM_KEYDOWN)
                OnKeyDown(key, LOWORD(msg->lParam), HIWORD(msg->lParam));
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}

void CDisclaimerDlg::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    switch (key) {
        case VK_RETURN:
            OnOK();
            return;
        case VK_ESCAPE:
            OnCancel();
            return;
        case VK_HOME:
            // Recorded before the cancel, so whoever reads g_homeKeyPressed can tell Home from
            // Escape.
            g_homeKeyPressed.store(1);
            OnCancel();
            return;
        default:
            CDialog::OnKeyDown(key, repeat, flags);
    }
}

void CDisclaimerDlg::OnPaint() {
    // Drawn into a memory bitmap and copied in one BitBlt, so the window never shows a half-drawn
    // state; the buttons and the picture paint themselves as child windows.
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CDC buffer;
    buffer.CreateCompatibleDC(&paint);
    CBitmap picture;
    picture.CreateCompatibleBitmap(&paint, client.Width(), client.Height());
    CBitmap* oldBitmap = buffer.SelectObject(&picture);
    buffer.FillSolidRect(&client, RGB(255, 255, 255));
    buffer.SetBkMode(TRANSPARENT);
    CPen* oldPen = buffer.SelectObject(&greyPen_);

    CFont* oldFont = buffer.SelectObject(&boldFont_);
    buffer.SetTextColor(kTitleRed);
    const std::u16string title = LoadResStringOr(6007, u"Warning");
    CRect titleRect(0, ScaleY(8), client.right, ScaleY(30));
    buffer.DrawText(title.c_str(), -1, &titleRect, DT_CENTER | DT_TOP | DT_SINGLELINE);

    // normalFont_ holds the height that LayOut chose, and textRect_ the space it measured for that
    // font.
    buffer.SelectObject(&normalFont_);
    buffer.SetTextColor(0);
    const std::u16string text = LoadResStringOr(6058, u"") + LoadResStringOr(6218, u"");
    CRect textRect = textRect_;
    buffer.DrawText(text.c_str(), -1, &textRect, DT_LEFT | DT_TOP | DT_WORDBREAK);

    paint.BitBlt(0, 0, client.Width(), client.Height(), &buffer, 0, 0, SRCCOPY);
    // The old objects go back before the buffer and its bitmap are destroyed at scope end.
    buffer.SelectObject(oldFont);
    buffer.SelectObject(oldPen);
    buffer.SelectObject(oldBitmap);
}

void SetDisclaimerSkippedThisStart(bool skipped) {
    g_skippedThisStart.store(skipped);
}

int RunSafetyDisclaimer(CWnd* parent, HANDLE mapLoader, CMapView* mapView) {
    // Returns the dialog's result: IDOK when accepted, IDCANCEL when refused.
    CDisclaimerDlg dialog(mapLoader, mapView, parent);
    return static_cast<int>(dialog.DoModal());
}
