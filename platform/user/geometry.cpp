// Window positions and sizes, showing and hiding, coordinates, hit-testing and the
// rectangle helpers.
#include <algorithm>

#include "platform/user/shown_windows.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

// Each size here is for 96 dpi and GetSystemMetrics scales it by ScreenDpi() / 96 with integer
// division, so at 144 dpi the caption is 24 * 144 / 96 = 36 pixels and the scroll bar 13 * 144 /
// 96 = 19.
constexpr int kCaptionHeightAt96Dpi = 24;
constexpr int kScrollBarWidthAt96Dpi = 13;
constexpr int kMenuBarHeightAt96Dpi = 20;

// A rectangle whose width or height is zero or negative counts as empty, so {5, 5, 5, 20} is
// empty.
bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Any empty overlap comes back as the all-zero RECT, so every empty result looks the same:
// {0,0,10,10} with {5,5,20,20} gives {5,5,10,10}, while {0,0,5,5} with {10,10,20,20} gives left 10
// and right 5, which becomes {}.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return Empty(r) ? RECT{} : r;
}

RECT Offset(RECT r, LONG dx, LONG dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Insets wider than the rectangle clamp the result to zero width or height instead of inverting
// it: a 10-wide rectangle with 8 on each side keeps left + 8 and sets right to the same value.
RECT Deflate(const RECT& r, const RECT& insets) {
    RECT out{r.left + insets.left, r.top + insets.top, r.right - insets.right,
             r.bottom - insets.bottom};
    out.right = std::max(out.right, out.left);
    out.bottom = std::max(out.bottom, out.top);
    return out;
}

// A group box is a frame drawn around other controls: they show through it.
bool IsSeeThroughLocked(const Window* window) {
    // Only the built-in "Button" class counts, and only when the button kind in the style's low
    // four bits is BS_GROUPBOX.
    return window->windowClass && window->windowClass->builtIn &&
           window->windowClass->name == u"Button" && (window->style & 0xF) == BS_GROUPBOX;
}

// The window under the point among `window` and its children; disabled children are
// passed over (a tap reaches their parent) unless `shown` asks for what is seen.
Window* DescendLocked(Window* window, POINT point, bool shown = false) {
    // A point outside the client area, such as on a caption or border, belongs to this window
    // itself, and its children are not checked.
    RECT client = ClientRectOnScreenLocked(window);
    if (!PtInRect(&client, point)) {
        return window;
    }
    // Children are scanned in list order, the front of the z-order first, and the first one
    // containing the point wins and is searched in turn.
    for (Window* child : window->children) {
        // In shown mode a group box is skipped, so the control inside it is found even when that
        // control lies behind the box.
        if (shown && IsSeeThroughLocked(child)) {
            continue;
        }
        // Hidden children are never hit; disabled ones only in shown mode.
        if ((child->style & WS_VISIBLE) && (shown || !(child->style & WS_DISABLED))) {
            RECT r = WindowRectOnScreenLocked(child);
            if (PtInRect(&r, point)) {
                return DescendLocked(child, point, shown);
            }
        }
    }
    return window;
}

// Moves a window in its parent's z-order. Returns whether it moved.
bool ReorderLocked(Window* window, HWND insertAfter) {
    // The window must have a parent, which SetWindowPos ensures by refusing the desktop.
    auto& siblings = window->parent->children;
    const bool topLevel = window->parent == StateLocked().desktop;
    // HWND_TOPMOST and HWND_NOTOPMOST only set or clear the flag for top-level windows and then
    // act as HWND_TOP; for a child they reach the last branch and are looked up as a handle.
    if (insertAfter == HWND_TOPMOST && topLevel) {
        window->exStyle |= WS_EX_TOPMOST;
        insertAfter = HWND_TOP;
    } else if (insertAfter == HWND_NOTOPMOST && topLevel) {
        window->exStyle &= ~WS_EX_TOPMOST;
        insertAfter = HWND_TOP;
    }
    // The old order is copied so that putting the window back where it was reports no move.
    std::vector<Window*> before = siblings;
    siblings.erase(std::find(siblings.begin(), siblings.end(), window));
    // topmostEnd is the first sibling that is not topmost; in a child list it is always begin, so
    // the topmost band at the front is empty there.
    auto topmostEnd = std::find_if(siblings.begin(), siblings.end(), [&](Window* w) {
        return !topLevel || !(w->exStyle & WS_EX_TOPMOST);
    });
    bool topmost = topLevel && (window->exStyle & WS_EX_TOPMOST);
    auto position = siblings.end();
    if (insertAfter == HWND_TOP) {
        position = topmost ? siblings.begin() : topmostEnd;
    } else if (insertAfter == HWND_BOTTOM) {
        position = topmost ? topmostEnd : siblings.end();
    } else {
        auto after = std::find_if(siblings.begin(), siblings.end(),
                                  [&](Window* w) { return w->handle == insertAfter; });
        // An unknown insertAfter handle acts like HWND_TOP; a known one puts the window just
        // behind it.
        position = after == siblings.end() ? (topmost ? siblings.begin() : topmostEnd) : after + 1;
        // A plain window never goes above a topmost one, nor the reverse.
        if (topLevel) {
            // With siblings [T1, T2, A, B] and topmostEnd at index 2, a plain window placed after
            // T1 would land at index 1 and is moved to 2, the front of the plain band.
            position = topmost ? std::min(position, topmostEnd) : std::max(position, topmostEnd);
        }
    }
    siblings.insert(position, window);
    return siblings != before;
}

// The frame is marked dirty only when the window has non-client parts; raising the count and
// waking waiters lets painting pick it up.
void InvalidateWholeLocked(Window* window) {
    InvalidateClientLocked(window, nullptr, true);
    RECT insets = WindowInsetsLocked(window);
    if (insets.left || insets.top || insets.right || insets.bottom) {
        window->frameDirty = true;
        window->invalidations++;
        NotifyWaitersLocked();
    }
}

}  // namespace

// WS_CAPTION holds both WS_BORDER and WS_DLGFRAME, so a caption is added only when both bits are
// set; with a caption and WS_EX_CLIENTEDGE at 96 dpi the edge is 1 + 2 = 3 and the top inset 3 +
// 24 = 27.
RECT FrameInsets(DWORD style, DWORD exStyle) {
    LONG edge = (style & (WS_BORDER | WS_DLGFRAME)) ? 1 : 0;
    if (exStyle & WS_EX_CLIENTEDGE) {
        edge += 2;
    }
    RECT insets{edge, edge, edge, edge};
    if ((style & WS_CAPTION) == WS_CAPTION) {
        insets.top += GetSystemMetrics(SM_CYCAPTION);
    }
    return insets;
}

// The menu bar adds to the top and a frame vertical scroll bar to the right, so both come out of
// the client area.
RECT WindowInsetsLocked(const Window* window) {
    RECT insets = FrameInsets(window->style, window->exStyle);
    insets.top += MenuBarHeightLocked(window);
    if (HasFrameScrollBarLocked(window)) {
        insets.right += GetSystemMetrics(SM_CXVSCROLL);
    }
    return insets;
}

// The desktop covers the whole screen; every other window keeps its rect relative to its parent's
// client origin, so this climbs through all ancestors.
RECT WindowRectOnScreenLocked(const Window* window) {
    if (!window->parent) {
        return RECT{0, 0, ScreenWidth(), ScreenHeight()};
    }
    POINT origin = ClientOriginLocked(window->parent);
    return Offset(window->rect, origin.x, origin.y);
}

RECT ClientRectOnScreenLocked(const Window* window) {
    return Deflate(WindowRectOnScreenLocked(window), WindowInsetsLocked(window));
}

POINT ClientOriginLocked(const Window* window) {
    RECT r = ClientRectOnScreenLocked(window);
    return POINT{r.left, r.top};
}

// Only windows below the desktop are checked, so the desktop's own style never hides anything, and
// a null window counts as shown.
bool IsShownLocked(const Window* window) {
    for (; window && window->parent; window = window->parent) {
        if (!(window->style & WS_VISIBLE)) {
            return false;
        }
    }
    return true;
}

// The rectangle is clipped by each ancestor's client area; once empty it stays the all-zero RECT.
RECT VisibleRectLocked(const Window* window, bool clientOnly) {
    if (!IsShownLocked(window)) {
        return RECT{};
    }
    RECT r = clientOnly ? ClientRectOnScreenLocked(window) : WindowRectOnScreenLocked(window);
    for (const Window* p = window->parent; p; p = p->parent) {
        r = Intersect(r, ClientRectOnScreenLocked(p));
    }
    return r;
}

// The first visible top-level window containing the point decides; a disabled one swallows the
// point with null instead of letting windows behind it be hit.
Window* HitTestLocked(POINT point) {
    for (Window* top : StateLocked().desktop->children) {
        if (!(top->style & WS_VISIBLE)) {
            continue;
        }
        RECT r = WindowRectOnScreenLocked(top);
        if (PtInRect(&r, point)) {
            return (top->style & WS_DISABLED) ? nullptr : DescendLocked(top, point);
        }
    }
    return nullptr;
}

// Size and position are read under the lock and the messages sent after it is released; the
// position is the client's top-left relative to the parent's client origin, and both are packed as
// 16-bit halves.
LRESULT SendSizeAndMove(HWND hwnd) {
    LPARAM size = 0;
    LPARAM position = 0;
    {
        Lock lock = TakeLock();
        Window* window = FindLocked(hwnd);
        if (!window) {
            return 0;
        }
        RECT client = ClientRectOnScreenLocked(window);
        POINT parentOrigin = ClientOriginLocked(window->parent);
        size = MAKELPARAM(client.right - client.left, client.bottom - client.top);
        position = MAKELPARAM(client.left - parentOrigin.x, client.top - parentOrigin.y);
    }
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, size);
    return SendMessageW(hwnd, WM_MOVE, 0, position);
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

BOOL ShowWindow(HWND hwnd, int command) {
    // Only SW_HIDE and SW_MINIMIZE hide; every other command shows.
    const bool show = command != SW_HIDE && command != SW_MINIMIZE;
    bool wasVisible = false;
    bool topLevel = false;
    {
        Lock lock = TakeLock();
        Window* window = FindOrFailLocked(hwnd);
        if (!window || window == StateLocked().desktop) {
            return FALSE;
        }
        wasVisible = window->style & WS_VISIBLE;
        topLevel = !(window->style & WS_CHILD);
    }
    const bool activate = show && topLevel && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
    // WM_SHOWWINDOW and the style change happen only when visibility flips, with SWP_NOACTIVATE so
    // activation is decided below.
    if (show != wasVisible) {
        SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                     (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
    }
    if (activate && GetActiveWindow() != hwnd) {
        SetActiveWindow(hwnd);
    }
    // The shown handler runs only for a top-level window that was hidden before this call.
    if (show && !wasVisible && topLevel) {
        CallTopLevelShownHandler(hwnd);
    }
    // The result is the visibility before the call, not success.
    return wasVisible ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    // The going handler runs before any checks, even for a window already hidden.
    if (flags & SWP_HIDEWINDOW) {
        CallTopLevelGoingHandler(hwnd);
    }
    bool moved = false;
    bool sized = false;
    bool hidden = false;
    bool shownNow = false;
    bool topLevel = false;
    bool loseFocus = false;
    HWND nextActive = nullptr;
    bool wasActive = false;
    RECT fill{};
    {
        Lock lock = TakeLock();
        State& state = StateLocked();
        Window* window = FindOrFailLocked(hwnd);
        if (!window || window == state.desktop) {
            return FALSE;
        }
        topLevel = !(window->style & WS_CHILD);
        const bool wasShown = IsShownLocked(window);
        // The area covered before the change is kept so it can be exposed once the window has
        // moved, shrunk or hidden.
        const RECT oldArea = VisibleRectLocked(window, false);
        RECT rect = window->rect;
        if (!(flags & SWP_NOMOVE)) {
            // A move keeps the size: {10,10,110,60} moved to 50, 20 becomes {50,20,150,70}.
            rect = Offset(rect, x - rect.left, y - rect.top);
        }
        if (!(flags & SWP_NOSIZE)) {
            // Negative sizes clamp to zero.
            rect.right = rect.left + std::max(width, 0);
            rect.bottom = rect.top + std::max(height, 0);
        }
        moved = rect.left != window->rect.left || rect.top != window->rect.top;
        sized = (rect.right - rect.left) != (window->rect.right - window->rect.left) ||
                (rect.bottom - rect.top) != (window->rect.bottom - window->rect.top);
        window->rect = rect;
        bool reordered = !(flags & SWP_NOZORDER) && ReorderLocked(window, insertAfter);
        if ((flags & SWP_SHOWWINDOW) && !(window->style & WS_VISIBLE)) {
            window->style |= WS_VISIBLE;
        } else if ((flags & SWP_HIDEWINDOW) && (window->style & WS_VISIBLE)) {
            window->style &= ~WS_VISIBLE;
            hidden = true;
        }
        // Shown includes the ancestors, so showing a child of a hidden parent is not counted as
        // newly shown.
        const bool shown = IsShownLocked(window);
        shownNow = shown && !wasShown;
        if (flags & SWP_FRAMECHANGED) {
            window->frameDirty = true;
        }
        if (!(flags & SWP_NOREDRAW)) {
            if (wasShown && (moved || sized || hidden)) {
                // The exposed area is painted by FillDesktop after the lock is released.
                fill = ExposeLocked(window->parent, oldArea);
            }
            if (shown && (moved || sized || reordered || shownNow || (flags & SWP_FRAMECHANGED))) {
                InvalidateWholeLocked(window);
            }
        }
        // The focus leaves and the next active window is chosen while the tree is still locked,
        // before any messages go out.
        if (hidden) {
            Window* focus = FindLocked(state.focus);
            loseFocus = focus && IsDescendantLocked(window, focus);
            wasActive = state.active == hwnd;
            if (wasActive) {
                nextActive = NextActiveCandidateLocked(window);
            }
        }
        NotifyWaitersLocked();
    }
    // Messages and focus changes come after the lock is released, since their handlers may call
    // back into these functions.
    FillDesktop(fill);
    if (moved || sized) {
        SendSizeAndMove(hwnd);
    }
    if (loseFocus) {
        SetFocus(nullptr);
    }
    if (wasActive) {
        SetActiveWindow(nextActive);
    }
    // IsWindowVisible is checked after unlocking, so a window hidden meanwhile is not activated.
    if (topLevel && !(flags & SWP_NOACTIVATE) && !hidden && IsWindowVisible(hwnd)) {
        SetActiveWindow(hwnd);
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Lock lock = TakeLock();
    Window* window = FindOrFailLocked(hwnd);
    if (!window || !rect) {
        return FALSE;
    }
    RECT client = ClientRectOnScreenLocked(window);
    *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Lock lock = TakeLock();
    Window* window = FindOrFailLocked(hwnd);
    if (!window || !rect) {
        return FALSE;
    }
    *rect = WindowRectOnScreenLocked(window);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    Lock lock = TakeLock();
    Window* window = FindOrFailLocked(hwnd);
    if (!window || !point) {
        return FALSE;
    }
    POINT origin = ClientOriginLocked(window);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    Lock lock = TakeLock();
    Window* window = FindOrFailLocked(hwnd);
    if (!window || !point) {
        return FALSE;
    }
    POINT origin = ClientOriginLocked(window);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    Lock lock = TakeLock();
    POINT fromOrigin{};
    POINT toOrigin{};
    // A null handle stands for the screen, whose origin is 0, 0.
    if (from) {
        Window* window = FindOrFailLocked(from);
        if (!window) {
            return 0;
        }
        fromOrigin = ClientOriginLocked(window);
    }
    if (to) {
        Window* window = FindOrFailLocked(to);
        if (!window) {
            return 0;
        }
        toOrigin = ClientOriginLocked(window);
    }
    LONG dx = fromOrigin.x - toOrigin.x;
    LONG dy = fromOrigin.y - toOrigin.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The error is cleared so that a zero result from a zero offset can be told apart from
    // failure.
    SetLastError(ERROR_SUCCESS);
    // dx goes in the low word and dy in the high word.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Unlike WindowFromPoint this reports what is seen: disabled windows, including disabled top-level
// ones, are returned and group boxes are looked through.
HWND platform::WindowShownAt(POINT point) {
    Lock lock = TakeLock();
    for (Window* top : StateLocked().desktop->children) {
        RECT r = WindowRectOnScreenLocked(top);
        if ((top->style & WS_VISIBLE) && PtInRect(&r, point)) {
            return DescendLocked(top, point, true)->handle;
        }
    }
    return nullptr;
}

HWND WindowFromPoint(POINT point) {
    Lock lock = TakeLock();
    Window* window = HitTestLocked(point);
    return window ? window->handle : nullptr;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return ScreenWidth();
        case SM_CYSCREEN:
            return ScreenHeight();
        case SM_CYCAPTION:
            return kCaptionHeightAt96Dpi * ScreenDpi() / 96;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4 * ScreenDpi() / 96;
        case SM_CYMENU:
            return kMenuBarHeightAt96Dpi * ScreenDpi() / 96;
        case SM_CXVSCROLL:
        case SM_CYVSCROLL:
            return kScrollBarWidthAt96Dpi * ScreenDpi() / 96;
        // Any index not handled above gives 0.
        default:
            return 0;
    }
}

UINT GetDoubleClickTime() {
    return 500;
}

// --- Rectangles ---------------------------------------------------------------

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) {
        return FALSE;
    }
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) {
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT destination, const RECT* source) {
    if (!destination || !source) {
        return FALSE;
    }
    *destination = *source;
    return TRUE;
}

// A null pointer counts as empty.
BOOL IsRectEmpty(const RECT* rect) {
    return !rect || Empty(*rect);
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}

BOOL PtInRect(const RECT* rect, POINT point) {
    // Right and bottom are exclusive: a point with x equal to right is outside.
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
           point.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect) {
        return FALSE;
    }
    *rect = Offset(*rect, dx, dy);
    return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (!rect) {
        return FALSE;
    }
    *rect = RECT{rect->left - dx, rect->top - dy, rect->right + dx, rect->bottom + dy};
    return TRUE;
}

BOOL IntersectRect(LPRECT result, const RECT* a, const RECT* b) {
    if (!result || !a || !b) {
        return FALSE;
    }
    *result = Intersect(*a, *b);
    // With no overlap the result is the all-zero RECT and the return is FALSE.
    return !Empty(*result);
}

BOOL UnionRect(LPRECT result, const RECT* a, const RECT* b) {
    if (!result || !a || !b) {
        return FALSE;
    }
    // An empty operand is ignored, and when both are empty the result is the all-zero RECT and the
    // return is FALSE.
    if (Empty(*a)) {
        *result = Empty(*b) ? RECT{} : *b;
    } else if (Empty(*b)) {
        *result = *a;
    } else {
        *result = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                       std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    }
    return !Empty(*result);
}
