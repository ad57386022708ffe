// Window scroll bars: the values of a window's vertical bar, the bar drawn in its
// frame, and the pointer on it, which DefWindowProcW turns into WM_VSCROLL.
#include <algorithm>

#include "platform/user/controls_internal.h"

namespace platform::user {
namespace {

// The bar laid out in window coordinates; the thumb follows a drag.
ClientScrollBar LayOutLocked(const Window* window) {
    // Lays the bar out over the window's whole frame rectangle in window coordinates, below the
    // frame's top inset and the menu bar. The range goes to the bar as a count and the position as
    // an offset from min. For example, min 0, max 99, page 10 and pos 30 give a count of 100, a
    // page of 10 and an offset of 30. While the thumb is pressed, trackPos is shown instead of
    // pos, so the thumb moves before the window sets its position.
    const RECT whole = WindowRectOnScreenLocked(window);
    const RECT frame = FrameInsets(window->style, window->exStyle);
    const RECT area{0, frame.top + MenuBarHeightLocked(window),
                    whole.right - whole.left - frame.right,
                    whole.bottom - whole.top - frame.bottom};
    const FrameScrollBar& values = window->vscroll;
    const int shown = values.pressed == ScrollPart::Thumb ? values.trackPos : values.pos;
    ClientScrollBar bar;
    bar.Layout(area, values.max - values.min + 1, static_cast<int>(values.page), shown - values.min,
               true);
    return bar;
}

// Makes the screen point relative to the window's top-left corner, frame included, which is the
// space LayOutLocked uses. GET_X_LPARAM sign-extends, so points left of or above the screen stay
// negative.
POINT InWindowLocked(const Window* window, LPARAM screenPoint) {
    const RECT whole = WindowRectOnScreenLocked(window);
    return POINT{GET_X_LPARAM(screenPoint) - whole.left, GET_Y_LPARAM(screenPoint) - whole.top};
}

// The highest position: the last page starts there.
int MaxPosition(const FrameScrollBar& values) {
    // For min 0, max 99 and page 10 this gives 90. A page of 0 counts as 1 and gives 99. The outer
    // max keeps the result at or above min when the page is wider than the range.
    return std::max(values.min, values.max - std::max(static_cast<int>(values.page) - 1, 0));
}

void Clamp(FrameScrollBar& values) {
    // The span is computed in 64 bits, so a range such as INT_MIN..INT_MAX cannot overflow. The
    // page is clamped first because MaxPosition depends on it. For example, min 0, max 9 and page
    // 20 give page 10 and pos 0.
    const long long span = static_cast<long long>(values.max) - values.min + 1;
    values.page = static_cast<UINT>(std::min<long long>(values.page, span));
    values.pos = std::clamp(values.pos, values.min, MaxPosition(values));
}

void RedrawLocked(Window* window) {
    // Only a window whose bar lives in its frame is marked. The frame flag and the invalidation
    // count change together, and waiters are notified under the same lock.
    if (HasFrameScrollBarLocked(window)) {
        window->frameDirty = true;
        window->invalidations++;
        NotifyWaitersLocked();
    }
}

// The window's vertical bar; null (with the error set) for another bar or window.
Window* VerticalBarLocked(HWND hwnd, int bar) {
    // A missing window is left to FindOrFailLocked. SB_HORZ and SB_CTL fail with
    // ERROR_NOT_SUPPORTED.
    Window* window = FindOrFailLocked(hwnd);
    if (window && bar != SB_VERT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return window;
}

// Thumb and None map to SB_ENDSCROLL. A thumb press returns before this is called.
UINT CodeOf(ScrollPart part) {
    switch (part) {
        case ScrollPart::LineUp:
            return SB_LINEUP;
        case ScrollPart::LineDown:
            return SB_LINEDOWN;
        case ScrollPart::PageUp:
            return SB_PAGEUP;
        case ScrollPart::PageDown:
            return SB_PAGEDOWN;
        default:
            return SB_ENDSCROLL;
    }
}

}  // namespace

// Requires WS_VSCROLL. Among built-in classes only the dialog class qualifies. An application's
// window qualifies only when its parent field is set.
bool HasFrameScrollBarLocked(const Window* window) {
    if (!(window->style & WS_VSCROLL)) {
        return false;
    }
    // The built-in controls draw their own bars; a dialog (a full screen that scrolls)
    // has its bar in its frame as an application's window does.
    if (window->windowClass->builtIn) {
        return window->windowClass->name == u"#32770";
    }
    return window->parent != nullptr;
}

// The point goes through MAKELPARAM so that InWindowLocked can unpack it. Each coordinate is cut
// to 16 bits and sign-extended back.
bool OnFrameScrollBarLocked(const Window* window, POINT screenPoint) {
    if (!HasFrameScrollBarLocked(window)) {
        return false;
    }
    const ClientScrollBar bar = LayOutLocked(window);
    return PtInRect(&bar.Bar(), InWindowLocked(window, MAKELPARAM(screenPoint.x, screenPoint.y)));
}

// The layout is copied under the lock and drawn after the lock is released, since no drawing may
// happen while it is held.
void DrawFrameScrollBar(HWND hwnd, HDC windowDC) {
    ClientScrollBar bar;
    {
        Lock lock = TakeLock();
        Window* window = FindLocked(hwnd);
        if (!window || !HasFrameScrollBarLocked(window)) {
            return;
        }
        bar = LayOutLocked(window);
    }
    bar.Draw(windowDC);
}

// The press, each move and the release are decided under the lock. WM_VSCROLL is sent only after
// the lock is gone, because SendMessageW runs the window procedure. An arrow or track press sends
// its line or page code once. A thumb press sends nothing and only records trackPos and the grab
// offset inside the thumb.
LRESULT FrameScrollBarInput(HWND hwnd, UINT message, LPARAM screenPoint) {
    UINT code = SB_ENDSCROLL;
    int trackPos = 0;
    {
        Lock lock = TakeLock();
        Window* window = FindLocked(hwnd);
        if (!window || !HasFrameScrollBarLocked(window)) {
            return 0;
        }
        FrameScrollBar& values = window->vscroll;
        const POINT point = InWindowLocked(window, screenPoint);
        switch (message) {
            case WM_NCLBUTTONDOWN: {
                const ClientScrollBar bar = LayOutLocked(window);
                values.pressed = bar.PartAt(point);
                if (values.pressed == ScrollPart::None) {
                    return 0;
                }
                StateLocked().scrollTracking = hwnd;
                if (values.pressed == ScrollPart::Thumb) {
                    values.trackPos = values.pos;
                    values.grab = point.y - bar.Thumb().top;
                    return 0;
                }
                code = CodeOf(values.pressed);
                break;
            }
            // Only a thumb drag reacts. Subtracting grab keeps the grabbed point under the
            // pointer: with grab 5 and the pointer at y 105, the thumb top is asked to be at 100.
            // An unchanged position sends no repeated SB_THUMBTRACK.
            case WM_NCMOUSEMOVE: {
                if (values.pressed != ScrollPart::Thumb) {
                    return 0;
                }
                const ClientScrollBar bar = LayOutLocked(window);
                const int next = values.min + bar.TopForThumbAt(point.y - values.grab);
                if (next == values.trackPos) {
                    return 0;
                }
                values.trackPos = next;
                RedrawLocked(window);
                code = SB_THUMBTRACK;
                trackPos = next;
                break;
            }
            // scrollTracking is cleared only when this window holds it. A release with nothing
            // pressed sends nothing.
            default: {  // WM_NCLBUTTONUP
                if (StateLocked().scrollTracking == hwnd) {
                    StateLocked().scrollTracking = nullptr;
                }
                if (values.pressed == ScrollPart::None) {
                    return 0;
                }
                code = values.pressed == ScrollPart::Thumb ? SB_THUMBPOSITION : SB_ENDSCROLL;
                trackPos = values.trackPos;
                break;
            }
        }
    }
    // The high word carries the track position as a 16-bit value, and lParam is 0.
    SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(code, static_cast<WORD>(trackPos)), 0);
    // After the send, the window is looked up again because its handler may have destroyed it. For
    // arrows and the track, the single message already sent was SB_ENDSCROLL. For the thumb,
    // SB_ENDSCROLL follows the SB_THUMBPOSITION message.
    if (message == WM_NCLBUTTONUP) {
        {
            // The tracking position stays readable while SB_THUMBPOSITION is handled.
            Lock lock = TakeLock();
            if (Window* window = FindLocked(hwnd)) {
                window->vscroll.pressed = ScrollPart::None;
                RedrawLocked(window);
            }
        }
        if (code == SB_THUMBPOSITION) {
            SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        }
    }
    return 0;
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

// Max is raised to at least nMin, so nMin 10 with nMax 5 keeps the range 10..10. Clamp runs even
// with an empty mask, so a new range pulls an old position back inside it. The result is the
// clamped position, or 0 on failure.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    Lock lock = TakeLock();
    Window* window = VerticalBarLocked(hwnd, bar);
    if (!window || !info) {
        return 0;
    }
    FrameScrollBar& values = window->vscroll;
    if (info->fMask & SIF_RANGE) {
        values.min = info->nMin;
        values.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) {
        values.page = info->nPage;
    }
    if (info->fMask & SIF_POS) {
        values.pos = info->nPos;
    }
    Clamp(values);
    if (redraw) {
        RedrawLocked(window);
    }
    return values.pos;
}

// Only the fields named in fMask are written; all others are left as the caller had them.
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    Lock lock = TakeLock();
    Window* window = VerticalBarLocked(hwnd, bar);
    if (!window || !info) {
        return FALSE;
    }
    const FrameScrollBar& values = window->vscroll;
    if (info->fMask & SIF_RANGE) {
        info->nMin = values.min;
        info->nMax = values.max;
    }
    if (info->fMask & SIF_PAGE) {
        info->nPage = values.page;
    }
    if (info->fMask & SIF_POS) {
        info->nPos = values.pos;
    }
    if (info->fMask & SIF_TRACKPOS) {
        info->nTrackPos = values.pressed == ScrollPart::Thumb ? values.trackPos : values.pos;
    }
    return TRUE;
}

// The previous position is read first, in a separate locked call.
int SetScrollPos(HWND hwnd, int bar, int position, BOOL redraw) {
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
    const int previous = GetScrollPos(hwnd, bar);
    info.nPos = position;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

// The bar is checked under the lock so that failure can be reported: SetScrollInfo's result is a
// position, which can be 0. The lock is dropped because SetScrollInfo takes it again.
BOOL SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, BOOL redraw) {
    SCROLLINFO info{sizeof info, SIF_RANGE, minimum, maximum, 0, 0, 0};
    Lock lock = TakeLock();
    if (!VerticalBarLocked(hwnd, bar)) {
        return FALSE;
    }
    lock.unlock();
    SetScrollInfo(hwnd, bar, &info, redraw);
    return TRUE;
}

// Null output pointers fail before the bar is read.
BOOL GetScrollRange(HWND hwnd, int bar, int* minimum, int* maximum) {
    SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!minimum || !maximum || !GetScrollInfo(hwnd, bar, &info)) {
        return FALSE;
    }
    *minimum = info.nMin;
    *maximum = info.nMax;
    return TRUE;
}
