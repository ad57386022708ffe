/*
 * Base for full-screen dialogs, covering screen setup, scrolling, painting, title display and key
 * handling. BeginScreen sizes the dialog to the screen and makes m_labelFont, which SetFace,
 * SetLabelFonts and DrawLabels fall back on. FinishScreen fits the form and, for a scrolling
 * screen, moves the title into a separate CTitleBand popup above the dialog. Each paint draws into
 * an offscreen buffer kept between paints: background, then the title unless the band shows it,
 * then the subclass's DrawScreen, then one copy to the window. Keys chosen by TakenKeys are taken
 * before the controls see them; escape and home close the screen, and other keys can be posted to
 * the parent.
 */
#include "pathlume/foundation/full_screen_dialog.h"

#include <string>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_background.h"
#include "pathlume/foundation/screen_draw.h"
#include "pathlume/foundation/screen_fit.h"
#include "platform/shell/shell.h"
#include "platform/user/dialogs.h"

namespace {

// SetLabelFonts starts at this height and steps one unit at a time down to the smallest height
// below.
constexpr int kLabelFontHeight = 14;
constexpr int kSmallestLabelFontHeight = 10;

constexpr UINT kPressedFaceBitmap = 348;
constexpr UINT kTextCentred = 18;
constexpr COLORREF kWhite = RGB(255, 255, 255);

bool Taken(CFullScreenDialog::TakenKeys taken, WPARAM key) {
    const bool navigation = key >= VK_HOME && key <= VK_SELECT;
    switch (taken) {
        case CFullScreenDialog::TakenKeys::kEscapeAndHome:
            return key == VK_ESCAPE || key == VK_HOME;
        case CFullScreenDialog::TakenKeys::kNavigation:
            return key == VK_SPACE || key == VK_RETURN || key == VK_ESCAPE || navigation;
        case CFullScreenDialog::TakenKeys::kEnterAndNavigation:
            return key == VK_RETURN || key == VK_ESCAPE || navigation;
    }
    // Reached only for a value outside the three kinds, which takes no key.
    return false;
}

}  // namespace

BEGIN_MESSAGE_MAP(CFullScreenDialog, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_KEYDOWN()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CFullScreenDialog::CFullScreenDialog(UINT templateId, CWnd* parent, TakenKeys taken,
                                     bool passKeysOn)
    : CDialog(templateId, parent), taken_(taken), passKeysOn_(passKeysOn) {}

CFullScreenDialog::~CFullScreenDialog() {
    ReleaseBuffer();
}

// Sizes the dialog to the screen and hides the shell's Done button.
void CFullScreenDialog::BeginScreen() {
    SHINITDLGINFO info{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&info);
    CDialog::OnInitDialog();
    SHDoneButton(m_hWnd, SHDB_HIDE);
    CreateScaledFont(&m_labelFont, kLabelFontHeight, FW_BOLD, nullptr);
}

void CFullScreenDialog::OnVScroll(UINT code, UINT, CScrollBar*) {
    ScrollScreen(*this, code);
}

void CFullScreenDialog::FinishScreen() {
    FitScreenToForm(*this);
    SetWindowText(u"Travona");
    // Returns if the screen does not scroll. Also returns if the band already exists, so a second
    // call cannot shift the children up by another strip.
    if (!(GetStyle() & WS_VSCROLL) || titleBand_.GetSafeHwnd())
        return;
    // A screen that scrolls starts below its title strip, which stays whole above the
    // rows and the scroll bar: the bar ran up beside the title.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_hWnd, SB_VERT, &info);
    // The window rectangle in screen coordinates before the move; it places both the dialog's new
    // position and the band.
    RECT window{};
    GetWindowRect(&window);
    const int strip = ScaleY(kTitleBarHeight);
    // Each child's screen rectangle is mapped to client coordinates as two points and raised by
    // one strip. With a strip of 26, a child at top 40 moves to 14.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::SetWindowPos(child, nullptr, r.left, r.top - strip, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Moving the window down by the same strip it raised the children keeps every child at its old
    // place on screen, while the strip above is freed.
    SetWindowPos(nullptr, window.left, window.top + strip, window.right - window.left,
                 window.bottom - window.top - strip, SWP_NOZORDER | SWP_NOACTIVATE);
    // The strip no longer scrolls, so the range shrinks by its height.
    MakeScreenScroll(*this, info.nMax - strip);
    titleBand_.Create(*this, {window.left, window.top, window.right, window.top + strip});
}

BEGIN_MESSAGE_MAP(CTitleBand, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CTitleBand::Create(CFullScreenDialog& screen, const RECT& onScreen) {
    // Kept so OnPaint can ask the screen for its title.
    screen_ = &screen;
    // Disabled: a tap on the strip goes nowhere and never takes the focus from the
    // screen.
    return CWnd::CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE | WS_DISABLED, onScreen, &screen,
                          0);
}

void CTitleBand::OnPaint() {
    CPaintDC paint(this);
    // The screen's own title: the dialog's window text is the product's name.
    LPCWSTR title = screen_ ? screen_->ScreenTitle() : nullptr;
    // Holds the fallback title, up to 256 characters.
    WCHAR text[257] = {};
    if (!title && screen_) {
        ::GetWindowTextW(screen_->m_hWnd, text, 257);
        title = text;
    }
    DrawTitleBar(paint.GetSafeHdc(), m_hWnd, title);
}

BOOL CTitleBand::OnEraseBkgnd(CDC*) {
    return TRUE;  // the strip covers every pixel
}

void CFullScreenDialog::BindControls(CDataExchange* dx,
                                     std::initializer_list<std::pair<int, CWnd*>> controls) {
    for (const auto& [id, control] : controls)
        DDX_Control(dx, id, *control);
}

// The rectangle from the template is recorded before SizeToBitmap, so the original width is still
// known afterwards.
void CFullScreenDialog::SetFace(CImageButton& button, UINT faceId, CFont* font) {
    button.SetImages(faceId, font ? font : &m_labelFont, 0, kWhite, kPressedFaceBitmap,
                     kTextCentred, 1);
    RECT placed{};
    ::GetWindowRect(button.m_hWnd, &placed);
    button.SizeToBitmap();
    // The faces are drawn for the resource set's own scale; at a narrower horizontal
    // scale ("XScale" 1.5 on VGA) a face keeps to the width the screen placed it in,
    // squeezed, because at its own width it ran over its neighbour in the row.
    RECT sized{};
    ::GetWindowRect(button.m_hWnd, &sized);
    const LONG room = placed.right - placed.left;
    const bool narrower = g_screenScaleX.load() < g_screenScaleY.load();
    // Only shrinks a face, never widens it. A zero-width placement is left alone. With room 100
    // and a face 120 wide, the face becomes 100 wide at the bitmap's height and is drawn
    // stretched.
    if (narrower && room > 0 && sized.right - sized.left > room) {
        button.SetWindowPos(nullptr, 0, 0, room, sized.bottom - sized.top,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        button.stretchFace = true;
    }
}

// Each label is measured with the current font. If too wide, a font one unit shorter is made and
// tried, from 13 down to 10. Example: a label 90 wide whose text is 100 at 14, 92 at 13 and 88 at
// 12 gets the 12 font, and two fonts are kept.
void CFullScreenDialog::SetLabelFonts(std::initializer_list<UINT> ids) {
    HDC dc = ::GetDC(m_hWnd);
    for (UINT id : ids) {
        HWND label = ::GetDlgItem(m_hWnd, static_cast<int>(id));
        RECT rect{};
        // Skips a missing label or one whose rectangle lookup answers non-zero.
        if (!label || GetDlgItemRect(m_hWnd, static_cast<int>(id), &rect) != 0)
            continue;
        WCHAR text[81] = {};
        const int length = ::GetWindowTextW(label, text, 81);
        CFont* font = &m_labelFont;
        // Down to the size of the map's smallest texts; a label that fits in none keeps
        // that one.
        for (int height = kLabelFontHeight - 1; height >= kSmallestLabelFontHeight; --height) {
            HGDIOBJ old = ::SelectObject(dc, static_cast<HFONT>(*font));
            SIZE size{};
            ::GetTextExtentPoint32W(dc, text, length, &size);
            ::SelectObject(dc, old);
            if (size.cx <= rect.right - rect.left)
                break;
            auto smaller = std::make_unique<CFont>();
            // If a smaller font cannot be made, the last one stays.
            if (!CreateScaledFont(smaller.get(), height, FW_BOLD, nullptr))
                break;
            font = smaller.get();
            // A label holds only the handle passed by WM_SETFONT, so the font object is kept alive
            // in m_fittedLabelFonts for as long as the dialog; each call adds more.
            m_fittedLabelFonts.push_back(std::move(smaller));
        }
        ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(*font)), 0);
    }
    ::ReleaseDC(m_hWnd, dc);
}

// Draws each label's text itself, black on a transparent background at the label's rectangle, in
// the font the label was given or m_labelFont.
void CFullScreenDialog::DrawLabels(CDC& dc, std::initializer_list<UINT> ids) {
    CFont* oldFont = dc.SelectObject(&m_labelFont);
    const COLORREF oldColour = dc.SetTextColor(RGB(0, 0, 0));
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    for (UINT id : ids) {
        RECT rect{};
        if (GetDlgItemRect(m_hWnd, static_cast<int>(id), &rect) != 0)
            continue;
        WCHAR text[81] = {};
        ::GetDlgItemTextW(m_hWnd, static_cast<int>(id), text, 81);
        const auto own = reinterpret_cast<HFONT>(
            ::SendDlgItemMessageW(m_hWnd, static_cast<int>(id), WM_GETFONT, 0, 0));
        ::SelectObject(dc.GetSafeHdc(), own ? own : static_cast<HFONT>(m_labelFont));
        dc.ExtTextOut(rect.left, rect.top, 0, nullptr, text,
                      static_cast<UINT>(std::char_traits<WCHAR>::length(text)), nullptr);
    }
    // Puts the DC's mode, colour and font back. The final SelectObject also undoes the per-label
    // font selections.
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldColour);
    dc.SelectObject(oldFont);
}

// A taken key goes to OnScreenKey ahead of the dialog's own key handling and is consumed even when
// OnScreenKey declines it. The low word of lParam is the repeat count and the high word the flags.
BOOL CFullScreenDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && Taken(taken_, msg->wParam)) {
        OnScreenKey(static_cast<UINT>(msg->wParam), LOWORD(msg->lParam), HIWORD(msg->lParam));
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CFullScreenDialog::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (!OnScreenKey(key, repeat, flags))
        Default();
}

// Escape closes the screen. Home sets g_homeKeyPressed to 1 before closing. With passKeysOn_, any
// other key is forwarded; otherwise false lets the caller decide.
bool CFullScreenDialog::OnScreenKey(UINT key, UINT repeat, UINT flags) {
    if (key == VK_ESCAPE) {
        OnCancel();
        return true;
    }
    if (key == VK_HOME) {
        g_homeKeyPressed.store(1);
        OnCancel();
        return true;
    }
    if (passKeysOn_) {
        PassKeyOn(m_pParentWnd, key, repeat, flags);
        return true;
    }
    return false;
}

// The old bitmap is selected back before the DC is deleted, and every handle is nulled so a
// repeated call does nothing.
void CFullScreenDialog::ReleaseBuffer() {
    if (bufferDC_) {
        SelectObject(bufferDC_, previousBitmap_);
        DeleteDC(bufferDC_);
    }
    if (bufferBitmap_)
        DeleteObject(bufferBitmap_);
    bufferDC_ = nullptr;
    bufferBitmap_ = nullptr;
    previousBitmap_ = nullptr;
}

void CFullScreenDialog::OnPaint() {
    CPaintDC paint(this);
    RECT client{};
    GetClientRect(&client);
    // The picture is kept for later paints and made again when the screen turned.
    if (bufferDC_ && (bufferSize_.cx != client.right || bufferSize_.cy != client.bottom))
        ReleaseBuffer();
    if (!bufferDC_) {
        bufferDC_ = CreateCompatibleDC(paint);
        bufferBitmap_ =
            bufferDC_ ? CreateCompatibleBitmap(paint, client.right, client.bottom) : nullptr;
        // If the DC or bitmap cannot be made, whatever was made is released and nothing is
        // painted; the next paint tries again.
        if (!bufferBitmap_) {
            ReleaseBuffer();
            return;
        }
        previousBitmap_ = SelectObject(bufferDC_, bufferBitmap_);
        bufferSize_ = SIZE{client.right, client.bottom};
    }
    HBRUSH fill = CreateSolidBrush(GetBkColor(paint));
    FillRect(bufferDC_, &client, fill);
    DeleteObject(fill);
    PaintScreenBackground(bufferDC_, 0, kWhite);
    // A screen that scrolls has its title in a strip of its own above it.
    if (!titleBand_.GetSafeHwnd())
        DrawTitleBar(bufferDC_, m_hWnd, ScreenTitle());
    CDC* dc = CDC::FromHandle(bufferDC_);
    // Whatever DrawScreen selects or changes in the kept buffer DC is undone, so the next paint
    // starts from the same state.
    const int savedState = SaveDC(bufferDC_);
    DrawScreen(*dc);
    RestoreDC(bufferDC_, savedState);
    BitBlt(paint, 0, 0, client.right, client.bottom, bufferDC_, 0, 0, SRCCOPY);
}

BOOL CFullScreenDialog::OnEraseBkgnd(CDC*) {
    return TRUE;  // the paint covers every pixel
}

// Buttons get the screen's background brush; other kinds go to the base class.
HBRUSH CFullScreenDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
    if (kind == CTLCOLOR_BTN)
        return GetBackgroundBrush();
    return CDialog::OnCtlColor(dc, wnd, kind);
}

// Changes nothing when chosen is not in the group, null included. Otherwise it checks the chosen
// button and unchecks the rest.
void CheckRadioGroup(std::initializer_list<CMapButton*> group, const CMapButton* chosen) {
    bool inGroup = false;
    for (const CMapButton* button : group)
        inGroup = inGroup || button == chosen;
    if (!inGroup)
        return;
    for (CMapButton* button : group)
        button->SetChecked(button == chosen ? 1 : 0);
}

// Buttons without a window are skipped; the first with the ID wins. Answers false when none has
// it.
bool CheckRadioGroupById(std::initializer_list<CMapButton*> group, UINT id) {
    for (CMapButton* button : group) {
        if (button->GetSafeHwnd() && static_cast<UINT>(button->GetDlgCtrlID()) == id) {
            CheckRadioGroup(group, button);
            return true;
        }
    }
    return false;
}

// Answers the first button whose selected flag is set, or null.
CMapButton* CheckedButton(std::initializer_list<CMapButton*> group) {
    for (CMapButton* button : group) {
        if (button->selected)
            return button;
    }
    return nullptr;
}

// Posts the key to the parent window, or to the main view when there is no parent window. The
// repeat count and flags are rebuilt into the lParam that PreTranslateMessage split. Nothing is
// sent when neither window exists.
void PassKeyOn(CWnd* parent, UINT key, UINT repeat, UINT flags) {
    HWND target = parent ? parent->GetSafeHwnd() : nullptr;
    if (!target) {
        IMainView* view = g_mainView.load();
        target = view ? view->GetViewWindow() : nullptr;
    }
    if (target)
        ::PostMessageW(target, WM_KEYDOWN, key, static_cast<LPARAM>(repeat | (flags << 16)));
}
