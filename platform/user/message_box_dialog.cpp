// The drawn message box: a modal dialog of the window system's own whose icon, text and
// buttons it draws itself, so that it needs no control classes.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "platform/user/dialogs_internal.h"

namespace platform::user {
namespace {

// Holds one dialog's state: its text, its MB_ style bits, the button ids, and their layout.
// ShowMessageBoxDialog fills one and WM_INITDIALOG copies it into the registry. From then on,
// readers get copies through BoxOf and writers go through UpdateBox.
struct Box {
    // LayOut overwrites this with the text after its long words are broken, so that measuring and
    // painting see the same line breaks.
    std::u16string text;
    UINT type = 0;
    // Holds the button ids in left-to-right order. buttonRects, focus and pressed all index into
    // this vector, never by id.
    std::vector<int> buttons;
    std::vector<RECT> buttonRects;  // client coordinates
    RECT textRect{};
    RECT iconRect{};
    // Marks the button drawn with the thicker edge and reported as the default to DM_GETDEFID, so
    // Enter chooses it. MoveFocus wraps it at both ends.
    size_t focus = 0;
    int pressed = -1;  // the button held down, by index
};

// Registers every open drawn box by its dialog handle. An entry is added at WM_INITDIALOG and
// erased at WM_NCDESTROY, and every access to the map holds the mutex.
struct Boxes {
    std::mutex lock;
    std::map<HWND, Box> boxes;
};

Boxes& TheBoxes() {
    // The registry is allocated once and never deleted, so it stays usable even while other
    // statics are being destroyed.
    static auto* boxes = new Boxes;
    return *boxes;
}

// Any id not listed here gets an empty label, and its button is drawn blank.
LPCWSTR LabelOf(int id) {
    switch (id) {
        case IDOK:
            return u"OK";
        case IDCANCEL:
            return u"Cancel";
        case IDABORT:
            return u"Abort";
        case IDRETRY:
            return u"Retry";
        case IDIGNORE:
            return u"Ignore";
        case IDYES:
            return u"Yes";
        case IDNO:
            return u"No";
        default:
            return u"";
    }
}

// Returns a copy taken under the lock, so callers can read it without holding the lock. Changes to
// the copy never reach the registry; use UpdateBox for those. Gives nothing when the handle is not
// registered, for example before WM_INITDIALOG or after WM_NCDESTROY.
std::optional<Box> BoxOf(HWND hwnd) {
    Boxes& all = TheBoxes();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.boxes.find(hwnd);
    if (found == all.boxes.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Runs `change` on the stored box while holding the lock, and does nothing for an unregistered
// handle. Because std::mutex is not recursive, `change` must not call BoxOf or UpdateBox.
template <typename F>
void UpdateBox(HWND hwnd, F change) {
    Boxes& all = TheBoxes();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.boxes.find(hwnd);
    if (found != all.boxes.end()) {
        change(found->second);
    }
}

// The text with each word wider than `width` broken onto lines of its own, after a
// path separator where one falls in the line, since a word is never broken by the
// drawing's wrap and a long path would be cut at the box's edge.
std::u16string BreakWordsWiderThan(HDC dc, const std::u16string& text, int width) {
    std::u16string broken;
    size_t i = 0;
    // Each pass handles one word, which is the run up to the next space, tab, CR or LF. The
    // separator after the word is copied unchanged.
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() &&
               std::u16string_view(u" \t\r\n").find(text[end]) == std::u16string_view::npos) {
            ++end;
        }
        size_t start = i;
        // A piece of a single character is never split further. Each round measures the rest of
        // the word and cuts off the part that fits.
        while (end - start > 1) {
            int fit = 0;
            SIZE size{};
            GetTextExtentExPointW(dc, text.c_str() + start, static_cast<int>(end - start), width,
                                  &fit, nullptr, &size);
            if (fit >= static_cast<int>(end - start)) {
                break;
            }
            // Every line takes at least one character, so a glyph wider than `width` still lets
            // the loop advance. The loop then looks back for the last slash or backslash after the
            // line's first character. Example: for "C:\dir\longname" with fit 9, the cut moves
            // back to 7, giving "C:\dir\" and then "longname".
            size_t cut = start + static_cast<size_t>(std::max(fit, 1));
            for (size_t at = cut; at > start + 1; --at) {
                if (text[at - 1] == u'\\' || text[at - 1] == u'/') {
                    cut = at;
                    break;
                }
            }
            broken.append(text, start, cut - start);
            broken += u'\n';
            start = cut;
        }
        broken.append(text, start, end - start);
        if (end < text.size()) {
            broken += text[end];
        }
        // Skips the separator already appended. After the last word, i passes text.size() and the
        // loop ends.
        i = end + 1;
    }
    return broken;
}

// Lays the box out; returns its client size.
SIZE LayOut(Box& box) {
    const int margin = Scaled(8);
    // Space for the icon is reserved only when some MB_ICONMASK bit is set.
    const int iconSize = (box.type & MB_ICONMASK) ? Scaled(32) : 0;
    const int buttonWidth = Scaled(60);
    const int buttonHeight = Scaled(22);
    const int gap = Scaled(6);
    const RECT frame = FrameInsets(WS_POPUP | WS_CAPTION | WS_BORDER, 0);
    // The client width is 300 scaled pixels unless the screen minus its margins and frame is
    // narrower, and it never drops below 120. At unit scale on a 1024-pixel screen the result is
    // 300.
    const int maxClientWidth =
        std::max(Scaled(120), ScreenWidth() - 2 * margin - frame.left - frame.right);
    const int clientWidth = std::min(maxClientWidth, Scaled(300));
    const int textLeft = margin + (iconSize ? iconSize + margin : 0);
    // The text column gets whatever width is left after the margins and the icon, with a floor of
    // 40. At unit scale with an icon: textLeft = 8 + 32 + 8 = 48, and textWidth = 300 - 48 - 8 =
    // 244.
    const int textWidth = std::max(Scaled(40), clientWidth - textLeft - margin);

    HDC dc = CreateCompatibleDC(nullptr);
    // Measures with the same font that Paint selects, so the measured height matches the drawn
    // text.
    HGDIOBJ old = SelectObject(dc, SystemUiFont(9));
    box.text = BreakWordsWiderThan(dc, box.text, textWidth);
    RECT measured{0, 0, textWidth, 0};
    DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    DeleteDC(dc);

    // Text that does not fit on the screen is cut at the bottom.
    const int maxTextHeight =
        std::max(Scaled(16), ScreenHeight() - frame.top - frame.bottom - buttonHeight - 4 * margin);
    const int textHeight = std::min<int>(measured.bottom - measured.top, maxTextHeight);
    // The body is as tall as the taller of the text and the icon, and the text is centred against
    // the icon. For example, 16-pixel text beside a 32-pixel icon starts at 8 + (32 - 16) / 2 =
    // 16.
    const int bodyHeight = std::max(textHeight, iconSize);
    box.iconRect = RECT{margin, margin, margin + iconSize, margin + iconSize};
    box.textRect = RECT{textLeft, margin + (bodyHeight - textHeight) / 2, textLeft + textWidth,
                        margin + (bodyHeight - textHeight) / 2 + textHeight};
    const int count = static_cast<int>(box.buttons.size());
    // Centres the button row. For two buttons at unit scale: rowWidth = 120 + 6 = 126, so the
    // first button starts at x = (300 - 126) / 2 = 87.
    const int rowWidth = count * buttonWidth + (count - 1) * gap;
    int x = (clientWidth - rowWidth) / 2;
    const int y = margin + bodyHeight + margin;
    box.buttonRects.clear();
    for (int i = 0; i < count; ++i) {
        box.buttonRects.push_back(RECT{x, y, x + buttonWidth, y + buttonHeight});
        x += buttonWidth + gap;
    }
    // The height adds up, top to bottom, as margin, body, margin, button row, margin.
    return SIZE{clientWidth, y + buttonHeight + margin};
}

// Paints the icon from a shape and a glyph. The default is a blue circle with "i", used for any
// icon value not named below. MB_ICONHAND gets red with a cross, MB_ICONQUESTION gets blue with
// "?", and MB_ICONEXCLAMATION gets a yellow triangle with "!".
void DrawIcon(HDC dc, UINT type, const RECT& r) {
    const UINT icon = type & MB_ICONMASK;
    if (!icon) {
        return;
    }
    COLORREF fill = RGB(0, 90, 200);
    LPCWSTR mark = u"i";
    if (icon == MB_ICONHAND) {
        fill = RGB(210, 30, 30);
        mark = u"\u00D7";
    } else if (icon == MB_ICONQUESTION) {
        mark = u"?";
    } else if (icon == MB_ICONEXCLAMATION) {
        fill = RGB(240, 190, 0);
        mark = u"!";
    }
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // Selecting NULL_PEN means the shape is filled without an outline.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    if (icon == MB_ICONEXCLAMATION) {
        POINT triangle[3] = {
            {(r.left + r.right) / 2, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
        Polygon(dc, triangle, 3);
    } else {
        Ellipse(dc, r.left, r.top, r.right, r.bottom);
    }
    SelectObject(dc, oldPen);
    // The old brush is selected back first, so the DC no longer holds the brush when it is
    // deleted.
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    HGDIOBJ oldFont = SelectObject(dc, SystemUiFont(14, true));
    SetTextColor(dc, icon == MB_ICONEXCLAMATION ? RGB(0, 0, 0) : RGB(255, 255, 255));
    RECT text = r;
    if (icon == MB_ICONEXCLAMATION) {
        // Moves the "!" down into the wider lower part of the triangle.
        text.top += Scaled(6);
    }
    DrawTextW(dc, mark, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
}

void Paint(HWND hwnd) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc) {
        return;
    }
    // Paints from a copy of the box. When no box is registered, the BeginPaint/EndPaint pair still
    // runs, so the invalid area is still consumed.
    auto box = BoxOf(hwnd);
    if (box) {
        SetBkMode(dc, TRANSPARENT);
        DrawIcon(dc, box->type, box->iconRect);
        HGDIOBJ oldFont = SelectObject(dc, SystemUiFont(9));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        RECT text = box->textRect;
        DrawTextW(dc, box->text.c_str(), static_cast<int>(box->text.size()), &text,
                  DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        for (size_t i = 0; i < box->buttons.size(); ++i) {
            RECT r = box->buttonRects[i];
            const bool pressed = box->pressed == static_cast<int>(i);
            FillRect(dc, &r, GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
            HBRUSH edge = GetSysColorBrush(COLOR_WINDOWFRAME);
            const int thickness = i == box->focus ? 2 : 1;  // the focused button is the default
            // Draws the edges as four bands inside the button's rectangle, each 1 or 2 pixels
            // thick, so the label area is the same for every button.
            RECT sides[4] = {{r.left, r.top, r.right, r.top + thickness},
                             {r.left, r.bottom - thickness, r.right, r.bottom},
                             {r.left, r.top, r.left + thickness, r.bottom},
                             {r.right - thickness, r.top, r.right, r.bottom}};
            for (const RECT& side : sides) {
                FillRect(dc, &side, edge);
            }
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            DrawTextW(dc, LabelOf(box->buttons[i]), -1, &r,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        SelectObject(dc, oldFont);
    }
    EndPaint(hwnd, &paint);
}

// Returns a button index, not an id, or -1 when the point lies outside every button.
int ButtonAt(const Box& box, POINT p) {
    for (size_t i = 0; i < box.buttonRects.size(); ++i) {
        if (PtInRect(&box.buttonRects[i], p)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void MoveFocus(HWND hwnd, int step) {
    UpdateBox(hwnd, [step](Box& box) {
        const int count = static_cast<int>(box.buttons.size());
        // Wraps in both directions. With three buttons, focus 0 and step -1 give (0 - 1 + 3) % 3 =
        // 2.
        box.focus = static_cast<size_t>((static_cast<int>(box.focus) + step + count) % count);
    });
    InvalidateRect(hwnd, nullptr, TRUE);
}

// A WM_COMMAND from the dialog manager (Enter, Escape, WM_CLOSE) or from a tap.
void Choose(HWND hwnd, int id) {
    auto box = BoxOf(hwnd);
    if (!box) {
        return;
    }
    const auto& buttons = box->buttons;
    // Only the ids of this box's own buttons end the dialog. Any other command is ignored, apart
    // from the Escape case below.
    if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) {
        EndDialog(hwnd, id);
    } else if (id == IDCANCEL && buttons.size() == 1 && buttons.front() == IDOK) {
        EndDialog(hwnd, IDOK);  // Escape closes a box that only informs
    }
}

INT_PTR CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            Boxes& all = TheBoxes();
            std::lock_guard<std::mutex> guard(all.lock);
            // lParam points at the Box local to ShowMessageBoxDialog. It is copied here, and from
            // then on only the registry's copy is used.
            all.boxes[hwnd] = *reinterpret_cast<const Box*>(lParam);
            return FALSE;
        }
        case WM_PAINT:
            Paint(hwnd);
            return TRUE;
        // Reports the focused button's id as the default through DWLP_MSGRESULT, with DC_HASDEFID
        // in the high word.
        case DM_GETDEFID: {
            auto box = BoxOf(hwnd);
            if (!box) {
                return FALSE;
            }
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT,
                              MAKELRESULT(box->buttons[box->focus], DC_HASDEFID));
            return TRUE;
        }
        case WM_NEXTDLGCTL:
            // A nonzero wParam asks for the previous control, so it moves the focus back by one.
            MoveFocus(hwnd, wParam ? -1 : 1);
            return TRUE;
        case WM_KEYDOWN:
            if (wParam == VK_LEFT || wParam == VK_UP) {
                MoveFocus(hwnd, -1);
                return TRUE;
            }
            if (wParam == VK_RIGHT || wParam == VK_DOWN) {
                MoveFocus(hwnd, 1);
                return TRUE;
            }
            return FALSE;
        case WM_COMMAND:
            // The low word of wParam is the command id.
            Choose(hwnd, LOWORD(wParam));
            return TRUE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {  // a quick second tap is a tap too
            auto box = BoxOf(hwnd);
            int index =
                box ? ButtonAt(*box, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) : -1;
            if (index >= 0) {
                // Pressing a button also focuses it. Capturing the mouse makes the button-up
                // arrive even if it is released outside the window.
                UpdateBox(hwnd, [index](Box& b) {
                    b.pressed = index;
                    b.focus = static_cast<size_t>(index);
                });
                SetCapture(hwnd);
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return TRUE;
        }
        case WM_LBUTTONUP: {
            if (GetCapture() == hwnd) {
                ReleaseCapture();
            }
            auto box = BoxOf(hwnd);
            // Ignores a button-up that no button-down on a button came before.
            if (!box || box->pressed < 0) {
                return TRUE;
            }
            UpdateBox(hwnd, [](Box& b) { b.pressed = -1; });
            InvalidateRect(hwnd, nullptr, TRUE);
            // Compares against the copy taken before `pressed` was cleared. Releasing away from
            // the pressed button cancels the press without ending the dialog.
            if (ButtonAt(*box, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) == box->pressed) {
                EndDialog(hwnd, box->buttons[static_cast<size_t>(box->pressed)]);
            }
            return TRUE;
        }
        case WM_NCDESTROY: {
            Boxes& all = TheBoxes();
            std::lock_guard<std::mutex> guard(all.lock);
            // Dropping the entry at the window's last message means a later window reusing this
            // handle never finds a stale box.
            all.boxes.erase(hwnd);
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

// The screen rectangle of the box's button, empty when it has none.
RECT MessageBoxButtonRectOf(HWND hwnd, int buttonId) {
    auto box = BoxOf(hwnd);
    for (size_t i = 0; box && i < box->buttons.size(); ++i) {
        if (box->buttons[i] == buttonId) {
            RECT r = box->buttonRects[i];
            // Maps both corner points of the RECT from client to screen coordinates.
            MapWindowPoints(hwnd, nullptr, reinterpret_cast<LPPOINT>(&r), 2);
            return r;
        }
    }
    return RECT{};
}

}  // namespace platform::user

using namespace platform::user;

// Shows a drawn box modally and returns the chosen button's id. It returns 0 with
// ERROR_INVALID_PARAMETER when `type` yields no buttons, and DefaultMessageBoxAnswer(type) when
// the dialog cannot be created.
int platform::ShowMessageBoxDialog(HWND owner, const std::u16string& text,
                                   const std::u16string& caption, UINT type) {
    Box box;
    box.text = text;
    box.type = type;
    box.buttons = MessageBoxButtons(type);
    if (box.buttons.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (owner && !IsWindow(owner)) {
        owner = nullptr;  // the box still shows; it just has no owner to disable
    }
    // The MB_DEFMASK bits shifted right by 8 give the default button's index: MB_DEFBUTTON2
    // (0x100) gives 1. An index past the last button falls back to the first.
    size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    box.focus = defaultIndex < box.buttons.size() ? defaultIndex : 0;
    // Lays out before creating the window so its size is known. This call also rewrites box.text
    // with the line breaks.
    SIZE client = LayOut(box);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_BORDER | DS_MODALFRAME;
    RECT frame = FrameInsets(style, 0);
    int width = client.cx + frame.left + frame.right;
    int height = client.cy + frame.top + frame.bottom;
    // Centres the box, clamped at 0 so a box larger than the screen keeps its top-left corner
    // visible.
    int x = std::max(0, (ScreenWidth() - width) / 2);
    int y = std::max(0, (ScreenHeight() - height) / 2);
    // `box` lives in this frame until RunModalDialog returns, so the pointer stays valid through
    // WM_INITDIALOG.
    HWND dialog = CreateOwnDialog(style, WS_EX_TOPMOST | WS_EX_DLGMODALFRAME,
                                  RECT{x, y, x + width, y + height}, caption, owner, BoxProc,
                                  reinterpret_cast<LPARAM>(&box));
    if (!dialog) {
        return DefaultMessageBoxAnswer(type);
    }
    if (CurrentBoxUser() != BoxUser::Person) {
        // When the user is not a person, the caption and text are also written to stderr.
        SayBoxOnStderr(caption + u": " + text);
    }
    WatchBox(
        dialog,
        [type](HWND hwnd) {
            // Takes a queued answer first. Failing that, it uses the type's default answer, but
            // only when the user is Nobody. It then taps the centre of that button, and reports a
            // refusal when there is no such button or the tap is not taken.
            int answer = 0;
            if (!TakeQueuedMessageBoxAnswer(&answer)) {
                if (CurrentBoxUser() != BoxUser::Nobody) {
                    return;  // someone will tap
                }
                answer = DefaultMessageBoxAnswer(type);
            }
            const RECT r = MessageBoxButtonRectOf(hwnd, answer);
            if (IsRectEmpty(&r) ||
                !TapInBox(hwnd, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2})) {
                BoxRefuses(hwnd, "answer " + std::to_string(answer) + ": \"" + TitleOfWindow(hwnd) +
                                     "\" shows no such button that a tap reaches");
            }
        },
        MessageBoxAnswerQueued);
    // Blocks until EndDialog runs and returns the id passed to it.
    return static_cast<int>(RunModalDialog(dialog, owner));
}

namespace {
// Set by UseDrawnMessageBox and read by IsDrawnMessageBox.
std::atomic<bool> g_drawnMessageBox{false};
}

bool platform::IsDrawnMessageBox() {
    // A window still opening decides it: the program's own boxes ask before they show.
    RunBeforeBoxHandler();
    return g_drawnMessageBox.load();
}

// Turning this on routes message boxes to ShowMessageBoxDialog and queued answers to
// LookAtBoxesSoon. Turning it off clears both handlers.
void platform::UseDrawnMessageBox(bool use) {
    g_drawnMessageBox.store(use);
    SetMessageBoxAnswerQueuedHandler(use ? LookAtBoxesSoon : nullptr);
    if (use) {
        SetMessageBoxHandler(
            [](HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
                return ShowMessageBoxDialog(owner, text, caption, type);
            });
    } else {
        SetMessageBoxHandler(nullptr);
    }
}

RECT platform::MessageBoxButtonRect(int buttonId) {
    HWND hwnd = nullptr;
    {
        Boxes& all = TheBoxes();
        std::lock_guard<std::mutex> guard(all.lock);
        if (all.boxes.empty()) {
            return RECT{};
        }
        // Picks the registered box whose handle sorts last in the map, which need not be the
        // newest. The lock is released before MessageBoxButtonRectOf, because that call takes it
        // again. With no box open, the result is an empty rectangle.
        hwnd = all.boxes.rbegin()->first;
    }
    return MessageBoxButtonRectOf(hwnd, buttonId);
}
