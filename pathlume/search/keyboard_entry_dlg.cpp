/*
 * Runs the shared text-entry screen: a field, an optional list, and a drawn key grid whose keys
 * are hit-tested and drawn here. Pen presses, releases and paints all go through HandleKeyAction,
 * which tries the list's scroll buttons first and then the grid cells. A release acts only on the
 * key pressed before it, and OK, page toggle and cancel are carried out after the key loop. Each
 * change to the field's text moves the list to the first match. Holding a scroll button starts a
 * timer that steps the selection, first after firstScrollStepMs and then every kScrollStepMs.
 * Derived screens can replace FieldRect and OnOK.
 */
#include "pathlume/search/keyboard_entry_dlg.h"

#include <algorithm>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_draw.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/text.h"
#include "platform/shell/shell.h"

namespace {

constexpr COLORREF kTransparent = RGB(255, 255, 255);
constexpr UINT kLabelFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
// This is the list's bottom when the driver's own keyboard is off. It is used unscaled unless the
// setup asks for a scaled short list.
constexpr int kShortListBottom = 188;
// The field is read into 256 characters plus a terminator; GetWindowTextW cuts longer text.
constexpr size_t kFieldChars = 256;

// When this option bit is set, the grid shrinks to the minimal page and the system keyboard is
// raised.
bool OwnKeyboardOff() {
    return (g_options.load() & kOptionOwnKeyboardOff) != 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(KeyboardEntryDlg, CDialog)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
// A second tap soon after one at the same key comes as a double click: a press too.
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
ON_WM_KEYDOWN()
ON_WM_CTLCOLOR()
ON_EN_CHANGE(kKeyboardFieldId, OnEditChange)
ON_LBN_SELCHANGE(kKeyboardListId, OnListSelChange)
END_MESSAGE_MAP()

KeyboardEntryDlg::KeyboardEntryDlg(CWnd* parent, const KeyboardSetup& setup)
    : CDialog(kKeyboardTemplate, parent), setup_(setup) {
    RegisterSearchTemplates();
    const float x = g_screenScaleX.load();
    const float y = g_screenScaleY.load();
    m_grid = KeyGridGeometry::ForScale(x, y, setup.gridLeft, GetSystemMetrics(SM_CYSCREEN));
    m_listBottom = ScaleY(88);
    m_fieldRight = ScaleX(240);
    m_listRight = ScaleX(208);
    m_fieldTop = ScaleY(18);
    m_fieldBottom = ScaleY(36);
    // The repeat period starts at the first step, so OnTimer can tell the first tick from later
    // ones.
    m_repeatPeriod = setup.firstScrollStepMs;
}

KeyboardEntryDlg::~KeyboardEntryDlg() {
    // The list exists only when the setup has one. Its window is destroyed before the object is
    // deleted.
    if (m_list) {
        if (m_list->GetSafeHwnd())
            m_list->DestroyWindow();
        delete m_list;
    }
}

RECT KeyboardEntryDlg::FieldRect() const {
    return RECT{m_grid.gridLeft, m_fieldTop, m_fieldRight, m_fieldBottom};
}

BOOL KeyboardEntryDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    StartScreen(*this);
    // With only OK and cancel on the grid, the list runs lower, to kShortListBottom.
    if (OwnKeyboardOff())
        m_listBottom = setup_.scaledShortList ? ScaleY(kShortListBottom) : kShortListBottom;
    for (size_t i = 0; i < kKeyImageCount; ++i)
        m_images[i].LoadBitmap(kKeyImageBitmaps[i]);
    Field().Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, FieldRect(), this, kKeyboardFieldId);
    const float scaleY = g_screenScaleY.load();
    LOGFONTW font{};
    // A negative height asks for character height: 13 units up to scale 1, 14 × scale above it.
    // For example, scale 2 gives -28.
    font.lfHeight = RoundHalfAway((scaleY > 1.0f ? -14.0f : -13.0f) * scaleY);
    font.lfWeight = FW_BOLD;
    // Copies 7 characters: the six letters of the face name and its terminator.
    std::char_traits<char16_t>::copy(font.lfFaceName, u"Tahoma", 7);
    m_fieldFont.CreateFontIndirect(&font);
    Field().SetFont(&m_fieldFont);
    if (setup_.hasList) {
        m_list = new CTextListWnd();
        const RECT rect{m_grid.gridLeft, ScaleY(20) + m_fieldTop, m_listRight, m_listBottom};
        m_list->Create(WS_VSCROLL, rect, this, kKeyboardListId);
        m_list->listFont = static_cast<HFONT>(m_fieldFont.GetSafeHandle());
        m_list->ShowWindow(SW_SHOW);
    }
    {
        CWaitCursor wait;
        FillList();
    }
    Field().SetFocus();
    SetWindowText(kProductName);
    // FALSE keeps the focus just given to the field; TRUE would let the dialog move it to its
    // first control.
    return FALSE;
}

const KeyLayout& KeyboardEntryDlg::CurrentLayout() const {
    // While the own keyboard is off, the minimal page is shown whatever the page toggle says.
    if (OwnKeyboardOff())
        return kMinimalPage;
    return m_symbolsPage ? kSymbolsPage : *setup_.letters;
}

const char* KeyboardEntryDlg::SelectedRow() const {
    // A row counts only if the selection is in range and passes the list's current filter;
    // otherwise no row is chosen.
    if (!m_list || m_list->selection < 0 || m_list->selection >= m_list->GetCount() ||
        !m_list->Matches(m_list->selection))
        return nullptr;
    return static_cast<const char*>(m_list->GetSelectedItem());
}

std::u16string KeyboardEntryDlg::FieldText() const {
    WCHAR text[kFieldChars + 1] = {};
    ::GetWindowTextW(const_cast<KeyboardEntryDlg*>(this)->Field().GetSafeHwnd(), text,
                     static_cast<int>(kFieldChars + 1));
    return text;
}

void KeyboardEntryDlg::OnPaint() {
    CPaintDC dc(this);
    PaintScreenBackground(dc, 0, RGB(255, 255, 255));
    // HandleKeyAction with kPaint draws the title, every key and the scroll buttons.
    HandleKeyAction(dc, kPaint, POINT{});
}

HBRUSH KeyboardEntryDlg::OnCtlColor(CDC*, CWnd*, UINT) {
    return nullptr;
}

void KeyboardEntryDlg::HandleKeyAction(HDC dc, Action action, POINT point) {
    // Each call sets the system keyboard again: shown while the own keyboard is off, forced down
    // otherwise.
    SHSipPreference(m_hWnd, OwnKeyboardOff() ? SIP_UP : SIP_FORCEDOWN);
    const KeyLayout& layout = CurrentLayout();
    // OK, page toggle and cancel are only recorded inside the loop and run after the font is
    // restored, because they can end the dialog or repaint it with another layout.
    enum class Pending { kNone, kOk, kToggle, kCancel } pending = Pending::kNone;
    SetBkMode(dc, TRANSPARENT);
    // Capturing on press sends the release to this window even when the pen lifts off the key.
    if (action == kRelease)
        ReleaseCapture();
    else if (action == kPress)
        ::SetCapture(m_hWnd);
    else
        DrawTitleBar(dc, m_hWnd, ScreenText(TitleId()).c_str());

    CFont labelFont;
    CreateScaledFont(&labelFont, 20, FW_BOLD, nullptr);
    HGDIOBJ before = SelectObject(dc, labelFont.GetSafeHandle());
    if (action == kPaint)
        PaintExtras(dc);

    // A press or release on a scroll button is handled there and skips the keys. Painting draws
    // the buttons but returns false, so the keys are drawn too.
    if (!HandleScrollButtons(dc, action, point)) {
        for (int cell = 0; cell < kKeyCells; cell += KeyGridGeometry::SpanAt(layout, cell)) {
            const uint8_t code = layout[static_cast<size_t>(cell)];
            // On release, only the key pressed before is visited; empty cells are always skipped.
            if (code == 0 || (action == kRelease && cell != m_pressedKey))
                continue;
            // OnLButtonDown reset m_pressedKey, so a press that hits no key leaves no key to act
            // on at release.
            if (action == kPress && RectHolds(m_grid.KeyRect(layout, cell), point)) {
                m_pressedKey = cell;
                m_pressPoint = point;
            }
            // A press redraws only the key it hit, in its pressed state; a paint draws every key
            // in its idle state.
            if (action == kPaint || cell == m_pressedKey)
                DrawKey(dc, layout, cell, action == kPaint ? kKeyPainting : action);
            if (action != kRelease || cell != m_pressedKey)
                continue;
            switch (ActionOf(code)) {
                case KeyAction::kType:
                    // Characters are sent as WM_CHAR, so the edit control handles them as typed
                    // input; code 8 is backspace.
                    Field().SendMessage(WM_CHAR, KeyCharacter(code), 1);
                    break;
                case KeyAction::kBackspace:
                    Field().SendMessage(WM_CHAR, 8, 1);
                    break;
                case KeyAction::kSpace:
                    Field().SendMessage(WM_CHAR, u' ', 1);
                    break;
                case KeyAction::kSearch:
                    // Search selects the list's first row.
                    if (m_list && m_list->selection < m_list->GetCount())
                        m_list->SetSelection(0, TRUE, FALSE);
                    break;
                case KeyAction::kOk:
                    pending = Pending::kOk;
                    break;
                case KeyAction::kTogglePage:
                    pending = Pending::kToggle;
                    break;
                case KeyAction::kCancel:
                    pending = Pending::kCancel;
                    break;
                case KeyAction::kNone:
                    break;
            }
        }
    }
    SelectObject(dc, before);

    switch (pending) {
        case Pending::kOk:
            OnOK();
            break;
        case Pending::kToggle:
            // The full invalidate repaints every key from the other page.
            m_symbolsPage = !m_symbolsPage;
            Invalidate(TRUE);
            break;
        case Pending::kCancel:
            EndDialog(IDCANCEL);
            break;
        case Pending::kNone:
            break;
    }
}

bool KeyboardEntryDlg::HandleScrollButtons(HDC dc, Action action, POINT point) {
    // Without a list there are no scroll buttons.
    if (!m_list)
        return false;
    const float x = g_screenScaleX.load();
    const float y = g_screenScaleY.load();
    const RECT up = m_grid.ScrollButtonRect(true, x, y);
    const RECT down = m_grid.ScrollButtonRect(false, x, y);
    if (action == kPaint) {
        DrawScrollButton(dc, up, true, kKeyPainting);
        DrawScrollButton(dc, down, false, kKeyPainting);
        return false;
    }
    if (action == kRelease) {
        // Any running repeat is stopped, and the period is reset for the next hold.
        if (m_scrollDirection != 0) {
            m_scrollDirection = 0;
            KillTimer(kScrollTimer);
            m_repeatPeriod = setup_.firstScrollStepMs;
        }
        // Every tap moves at least one row.
        for (const bool isUp : {true, false}) {
            // The release is judged at the press point, so sliding off the button still scrolls.
            // After a hold, this adds one row to those the timer already moved.
            if (RectHolds(isUp ? up : down, m_pressPoint)) {
                isUp ? m_list->SelectPrev() : m_list->SelectNext();
                DrawScrollButton(dc, isUp ? up : down, isUp, kKeyReleased);
                return true;
            }
        }
        return false;
    }
    // A press on a scroll button starts the repeat.
    for (const bool isUp : {true, false}) {
        const RECT& rect = isUp ? up : down;
        if (!RectHolds(rect, point))
            continue;
        m_pressPoint = point;
        // -1 moves up the list and 1 down; OnTimer multiplies it by kScrollRowsPerStep.
        m_scrollDirection = isUp ? -1 : 1;
        m_repeatPeriod = setup_.firstScrollStepMs;
        SetTimer(kScrollTimer, m_repeatPeriod, nullptr);
        DrawScrollButton(dc, rect, isUp, kKeyPressed);
        return true;
    }
    return false;
}

void KeyboardEntryDlg::DrawScrollButton(HDC dc, const RECT& rect, bool up, int state) {
    // Drawn in the style of the page's first key, from the top and the bottom of its face.
    const KeyImage image = SelectKeyStyle(dc, CurrentLayout(), 0, state, *setup_.styles);
    const HBITMAP face = static_cast<HBITMAP>(m_images[static_cast<size_t>(image)].GetSafeHandle());
    // The button is scrollShortening shorter than a key image, so its top half is taken from the
    // image's top and its bottom half from the image's bottom, skipping the middle. For example,
    // imageHeight 29 and shortening 5 give height 24: rows 0–11 on top and rows 17–28 below.
    const int height = m_grid.imageHeight - m_grid.scrollShortening;
    const int top = height / 2;
    const int bottom = height - top;
    const int width = rect.right - rect.left;
    TransparentImage(dc, rect.left, rect.top, width, top, face, 0, 0, m_grid.imageWidth, top,
                     kTransparent);
    TransparentImage(dc, rect.left, rect.top + top, width, bottom, face, 0,
                     m_grid.imageHeight - bottom, m_grid.imageWidth, bottom, kTransparent);
    RECT label = rect;
    DrawTextW(dc, up ? u"^" : u"v", 1, &label, kLabelFormat);
}

void KeyboardEntryDlg::DrawKey(HDC dc, const KeyLayout& layout, int cell, int state) {
    const KeyImage image = SelectKeyStyle(dc, layout, cell, state, *setup_.styles);
    const HBITMAP face = static_cast<HBITMAP>(m_images[static_cast<size_t>(image)].GetSafeHandle());
    RECT rect = m_grid.KeyRect(layout, cell);
    const int width = rect.right - rect.left;
    // A key narrower than IsWide's threshold is drawn in one piece at the image's width.
    if (!m_grid.IsWide(width)) {
        TransparentImage(dc, rect.left, rect.top, m_grid.imageWidth, m_grid.keyHeight, face, 0, 0,
                         m_grid.imageWidth, m_grid.imageHeight, kTransparent);
    } else {
        // Stretched in four slices, so that the rounded ends keep their shape.
        for (const KeySlice& slice : kWideKeySlices) {
            TransparentImage(dc, rect.left + ScaleX(slice.destinationX), rect.top,
                             ScaleX(slice.width), m_grid.keyHeight, face, ScaleX(slice.sourceX), 0,
                             ScaleX(slice.width), m_grid.imageHeight, kTransparent);
        }
    }
    const std::u16string label = KeyLabel(layout[static_cast<size_t>(cell)], m_symbolsPage);
    if (!label.empty())
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &rect, kLabelFormat);
}

void KeyboardEntryDlg::OnLButtonDown(UINT, CPoint point) {
    // Reset first, so a press that is dropped as a bounce leaves no key for the release.
    m_pressedKey = kNoKeyPressed;
    CClientDC dc(this);
    const DWORD now = GetTickCount();
    // With debounce on, a press within kPenDebounceMs of the last accepted one is dropped together
    // with its release. The signed difference stays small across a GetTickCount wrap.
    if (setup_.debounce && m_anyPenDown &&
        static_cast<int32_t>(now - m_lastPenDown) < static_cast<int32_t>(kPenDebounceMs)) {
        m_ignoreRelease = true;
        return;
    }
    HandleKeyAction(dc, kPress, point);
    // Only accepted presses restart the debounce window.
    m_lastPenDown = now;
    m_anyPenDown = true;
    m_ignoreRelease = false;
}

void KeyboardEntryDlg::OnLButtonUp(UINT, CPoint) {
    if (m_ignoreRelease)
        return;
    CClientDC dc(this);
    // The release is handled at the press point, not where the pen lifted.
    HandleKeyAction(dc, kRelease, m_pressPoint);
    m_pressedKey = kNoKeyPressed;
}

void KeyboardEntryDlg::OnEditChange() {
    // m_suppressChange swallows exactly one change notification and then clears itself.
    if (m_suppressChange) {
        m_suppressChange = false;
        return;
    }
    OnTextChanged();
}

void KeyboardEntryDlg::OnTextChanged() {
    if (!m_list)
        return;
    const std::u16string text = FieldText();
    if (!text.empty()) {
        const std::string typed = platform::WideToAnsi(text);
        // The typed text is converted to ANSI and matched in the list, and the list scrolls so the
        // found row shows. Empty text instead clears the filter and returns to row 0.
        const int row = m_list->FindTyped(typed.c_str(), FALSE);
        m_list->EnsureVisibleUp(row, FALSE);
    } else {
        m_list->SetFilter(nullptr);
        m_list->SetSelection(0, FALSE, FALSE);
        m_list->EnsureVisibleUp(0, FALSE);
    }
}

void KeyboardEntryDlg::OnTimer(UINT_PTR id) {
    if (id != kScrollTimer || !m_list || m_scrollDirection == 0)
        return;
    // A list with no selection (-1) counts as row 0, and the target is clamped to the list's rows;
    // for example, from row 1 a step up of any size stops at row 0.
    const int selection = std::max(m_list->selection, 0);
    const int last = m_list->GetCount() - 1;
    const int target =
        std::clamp(selection + kScrollRowsPerStep * m_scrollDirection, 0, std::max(last, 0));
    // An empty list (last -1) is left alone.
    if (last >= 0 && target != m_list->selection)
        m_list->SetSelection(target, TRUE, FALSE);
    // The first tick restarts the timer at the steady kScrollStepMs period.
    if (m_repeatPeriod == setup_.firstScrollStepMs) {
        m_repeatPeriod = kScrollStepMs;
        SetTimer(kScrollTimer, kScrollStepMs, nullptr);
    }
}

BOOL KeyboardEntryDlg::PreTranslateMessage(MSG* msg) {
    // When the setup takes keys, a message that IsScreenKey accepts for VK_HOME is handled here as
    // a key-down before the dialog's own processing.
    if (setup_.takesKeys && IsScreenKey(*msg, VK_HOME)) {
        OnKeyDown(static_cast<UINT>(msg->wParam), LOWORD(msg->lParam), HIWORD(msg->lParam));
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void KeyboardEntryDlg::OnKeyDown(UINT key, UINT, UINT) {
    // The up and down keys move the list only when there is a list and the setup enables list
    // keys; otherwise empty functions are passed.
    const bool listKeys = m_list && setup_.listKeys;
    const ScreenKeys keys{
        listKeys ? std::function<void()>([this] { m_list->SelectPrev(); }) : nullptr,
        listKeys ? std::function<void()>([this] { m_list->SelectNext(); }) : nullptr,
        [this] { OnOK(); }, [this] { OnCancel(); }, setup_.homeCancels};
    // Keys that ActOnScreenKey does not take go to default processing.
    if (!ActOnScreenKey(key, keys))
        Default();
}
