// Invalid areas, WM_PAINT, window DCs, the default frame and background, and the
// system colours.
#include <algorithm>
#include <array>

#include "platform/gdi/window_dc.h"
#include "platform/user/dialogs_internal.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

// A rectangle with zero or negative width or height counts as empty, so inverted rectangles are
// empty too.
bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Returns the client rectangle moved to the origin, in client coordinates.
RECT ClientSizeLocked(const Window* window) {
    RECT client = ClientRectOnScreenLocked(window);
    return RECT{0, 0, client.right - client.left, client.bottom - client.top};
}

bool HasFrame(const Window* window) {
    RECT insets = WindowInsetsLocked(window);
    return insets.left || insets.top || insets.right || insets.bottom;
}

// The windows in front of `window` (not its children) paint again over `screenArea`.
void CoverInFrontLocked(Window* window, const RECT& screenArea) {
    // Climbs through each ancestor in turn. At every level, the siblings listed before `w` in the
    // parent's children are the ones in front of it, which is why the scan stops at `w`.
    for (Window* w = window; w->parent; w = w->parent) {
        for (Window* sibling : w->parent->children) {
            if (sibling == w) {
                break;
            }
            if (sibling->style & WS_VISIBLE) {
                InvalidateOnScreenLocked(sibling, screenArea, true);
            }
        }
    }
}

// A window painted `screenArea`: what lies above it there, and its own children,
// must paint again over it (a window DC cannot leave them out).
void CoverAboveLocked(Window* window, const RECT& screenArea) {
    for (Window* child : window->children) {
        if (child->style & WS_VISIBLE) {
            InvalidateOnScreenLocked(child, screenArea, true);
        }
    }
    CoverInFrontLocked(window, screenArea);
}

// Adds the window's handle, then all its descendants depth-first, each parent before its children.
void AddWithDescendantsLocked(const Window* window, std::vector<HWND>* windows) {
    windows->push_back(window->handle);
    for (const Window* child : window->children) {
        AddWithDescendantsLocked(child, windows);
    }
}

// The shown top-level windows in front of `window`'s own that reach into `area`
// (screen pixels): their windows at any depth, and where they show there.
struct InFront {
    std::vector<HWND> windows;
    std::vector<RECT> areas;
};

// First walks up to the window's top-level ancestor, the one whose parent is the desktop. Each
// visible top-level listed before it that overlaps `area` adds every handle in its tree but only
// one area, its window rectangle cut to `area`. So `windows` and `areas` are not index-parallel.
InFront InFrontLocked(const Window* window, const RECT& area) {
    const Window* desktop = StateLocked().desktop;
    const Window* top = window;
    while (top->parent && top->parent != desktop) {
        top = top->parent;
    }
    InFront front;
    for (const Window* above : desktop->children) {
        if (above == top) {
            break;
        }
        const RECT shown = WindowRectOnScreenLocked(above);
        RECT common{};
        if ((above->style & WS_VISIBLE) && IntersectRect(&common, &shown, &area)) {
            AddWithDescendantsLocked(above, &front.windows);
            front.areas.push_back(common);
        }
    }
    return front;
}

// A null filter lets every window through. Otherwise the window must lie under the filter's
// window, and when the filter handle no longer exists, nothing passes.
bool PassesFilterLocked(const Window* window, HWND filter) {
    if (!filter) {
        return true;
    }
    Window* ancestor = FindLocked(filter);
    return ancestor && IsDescendantLocked(ancestor, window);
}

// A hidden window hides its whole subtree. The window itself is tried before its children, and the
// children are tried from the back of the list forward. Only windows on `threadId` that are not
// being destroyed qualify.
Window* FirstToPaintLocked(Window* window, DWORD threadId, HWND filter) {
    if (!(window->style & WS_VISIBLE)) {
        return nullptr;
    }
    if (window->threadId == threadId && !window->destroying && NeedsPaintLocked(window) &&
        PassesFilterLocked(window, filter)) {
        return window;
    }
    for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
        if (Window* found = FirstToPaintLocked(*it, threadId, filter)) {
            return found;
        }
    }
    return nullptr;
}

// A brush value can take three forms: the flag bit with the index in the low byte, a small value
// holding an index plus 1, or a real brush. For example, the value 6 (COLOR_WINDOW + 1) resolves
// to GetSysColorBrush(5).
HBRUSH ResolveBrush(HBRUSH brush) {
    auto value = reinterpret_cast<ULONG_PTR>(brush);
    if (value & SYS_COLOR_INDEX_FLAG) {
        return GetSysColorBrush(static_cast<int>(value & 0xFF));
    }
    if (value != 0 && value <= COLOR_STATICTEXT + 1) {
        return GetSysColorBrush(static_cast<int>(value - 1));
    }
    return brush;
}

}  // namespace

// A null `clientRect` means the whole client area. The update area is a single rectangle, so two
// far-apart invalidations grow it to their bounding box. `erase` stays set until the area is
// painted. The counter lets CallPaint see whether anything was invalidated again.
void InvalidateClientLocked(Window* window, const RECT* clientRect, bool erase) {
    RECT client = ClientSizeLocked(window);
    RECT part = client;
    if (clientRect && !IntersectRect(&part, clientRect, &client)) {
        return;
    }
    if (Empty(part)) {
        return;
    }
    UnionRect(&window->update, &window->update, &part);
    window->erase = window->erase || erase;
    window->invalidations++;
    NotifyWaitersLocked();
}

// The part inside the client area is invalidated in client coordinates. The frame is marked dirty
// only when the rectangle reaches the window's non-client part; a rectangle wholly inside the
// client area leaves inClient equal to onWindow and the frame untouched.
void InvalidateOnScreenLocked(Window* window, const RECT& screenRect, bool erase) {
    RECT client = ClientRectOnScreenLocked(window);
    RECT part{};
    if (IntersectRect(&part, &screenRect, &client)) {
        OffsetRect(&part, -client.left, -client.top);
        InvalidateClientLocked(window, &part, erase);
    }
    RECT whole = WindowRectOnScreenLocked(window);
    RECT onWindow{};
    if (HasFrame(window) && IntersectRect(&onWindow, &screenRect, &whole)) {
        RECT inClient{};
        IntersectRect(&inClient, &onWindow, &client);
        if (!EqualRect(&inClient, &onWindow)) {
            window->frameDirty = true;
            window->invalidations++;
            NotifyWaitersLocked();
        }
    }
}

// A window with a parent is simply invalidated there, and the result is empty. For the desktop,
// every visible top-level window is invalidated there, and screenRect itself is returned.
RECT ExposeLocked(Window* parent, const RECT& screenRect) {
    if (Empty(screenRect) || !parent) {
        return RECT{};
    }
    if (parent->parent) {
        InvalidateOnScreenLocked(parent, screenRect, true);
        return RECT{};
    }
    for (Window* top : parent->children) {
        if (top->style & WS_VISIBLE) {
            InvalidateOnScreenLocked(top, screenRect, true);
        }
    }
    return screenRect;
}

void FillDesktop(const RECT& screenRect) {
    if (Empty(screenRect)) {
        return;
    }
    // Fills directly on the screen and then bumps the generation, so watchers of the screen see
    // the change.
    HDC dc = CreateScreenDC();
    FillRect(dc, &screenRect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DeleteDC(dc);
    BumpScreenGeneration();
}

bool NeedsPaintLocked(const Window* window) {
    // A window needs painting only when its client area or frame is dirty and it is shown.
    return (!Empty(window->update) || window->frameDirty) && IsShownLocked(window);
}

Window* NextWindowToPaintLocked(DWORD threadId, HWND filter) {
    // A filter of -1 never yields a window.
    if (filter == reinterpret_cast<HWND>(-1)) {
        return nullptr;
    }
    const auto& tops = StateLocked().desktop->children;
    // Searches the top-levels from the back of the list, so windows behind are painted before the
    // ones in front of them.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (Window* found = FirstToPaintLocked(*it, threadId, filter)) {
            return found;
        }
    }
    return nullptr;
}

namespace {
// Holds the handler set by SetScreenChangedHandler, called after every bump.
std::atomic<void (*)()> g_screenChanged{nullptr};
}  // namespace

// Counts screen changes. FillDesktop, EndPaint and ReleaseDC each bump it once.
void BumpScreenGeneration() {
    ScreenGenerationCounter().fetch_add(1);
    if (void (*handler)() = g_screenChanged.load()) {
        handler();
    }
}

// Calls the procedure directly rather than through the queue. The lock is released for the call,
// because the procedure's own BeginPaint and InvalidateRect take it again.
LRESULT CallPaint(HWND hwnd, WNDPROC proc) {
    uint64_t before = 0;
    {
        Lock lock = TakeLock();
        Window* window = FindLocked(hwnd);
        if (!window) {
            return 0;
        }
        before = window->invalidations;
    }
    LRESULT result = CallWindowProcW(proc, hwnd, WM_PAINT, 0, 0);
    // A WM_PAINT handler that neither painted nor invalidated again would be asked
    // to paint forever: take it as painted.
    Lock lock = TakeLock();
    Window* window = FindLocked(hwnd);
    // If BeginPaint ran, the state is already cleared. If the procedure invalidated again, the
    // counter moved and the new request is kept.
    if (window && window->invalidations == before) {
        window->update = RECT{};
        window->erase = false;
        window->frameDirty = false;
    }
    return result;
}

// Fills outside the lock. With no class brush it returns 0, meaning not erased, so BeginPaint
// leaves fErase TRUE.
LRESULT EraseBackground(HWND hwnd, HDC dc) {
    HBRUSH brush = nullptr;
    RECT client{};
    {
        Lock lock = TakeLock();
        Window* window = FindLocked(hwnd);
        if (!window) {
            return 0;
        }
        brush = window->windowClass->info.hbrBackground;
        client = ClientSizeLocked(window);
    }
    brush = ResolveBrush(brush);
    if (!brush) {
        return 0;
    }
    FillRect(dc, &client, brush);
    return 1;
}

// Reads everything under the lock, then draws without it. The parts are drawn in order: outer
// border, caption band, client edge, scroll bar, menu bar. `inner` shrinks past each part as it is
// drawn.
void DrawFrame(HWND hwnd) {
    RECT insets{};
    RECT whole{};
    std::u16string title;
    bool active = false;
    bool caption = false;
    bool clientEdge = false;
    bool scrollBar = false;
    bool menuBar = false;
    {
        Lock lock = TakeLock();
        Window* window = FindLocked(hwnd);
        if (!window) {
            return;
        }
        insets = FrameInsets(window->style, window->exStyle);
        scrollBar = HasFrameScrollBarLocked(window);
        menuBar = MenuBarHeightLocked(window) > 0;
        RECT r = WindowRectOnScreenLocked(window);
        whole = RECT{0, 0, r.right - r.left, r.bottom - r.top};
        title = window->text;
        active = StateLocked().active == TopLevelOfLocked(window)->handle;
        caption = (window->style & WS_CAPTION) == WS_CAPTION;
        clientEdge = window->exStyle & WS_EX_CLIENTEDGE;
    }
    if (!insets.left && !insets.top && !scrollBar && !menuBar) {
        return;
    }
    HDC dc = GetWindowDC(hwnd);
    auto fillBand = [&](RECT band, int color) { FillRect(dc, &band, GetSysColorBrush(color)); };
    auto outline = [&](RECT r, int color) {
        fillBand(RECT{r.left, r.top, r.right, r.top + 1}, color);
        fillBand(RECT{r.left, r.bottom - 1, r.right, r.bottom}, color);
        fillBand(RECT{r.left, r.top, r.left + 1, r.bottom}, color);
        fillBand(RECT{r.right - 1, r.top, r.right, r.bottom}, color);
    };
    RECT inner = whole;
    // The 1-pixel border is drawn only when the left inset is wider than the client edge's 2
    // pixels. A client edge alone gives 2 - 2 = 0, so no outer line is drawn.
    if (insets.left - (clientEdge ? 2 : 0) > 0) {
        outline(inner, COLOR_WINDOWFRAME);
        InflateRect(&inner, -1, -1);
    }
    if (caption) {
        // The caption band sits just inside the border and is SM_CYCAPTION tall.
        RECT band{inner.left, inner.top, inner.right, inner.top + GetSystemMetrics(SM_CYCAPTION)};
        fillBand(band, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        // The boxes' body font, which grows with the screen's dpi as the band does.
        HGDIOBJ oldFont = SelectObject(dc, SystemUiFont(9));
        band.left += Scaled(4);
        DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &band,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        inner.top = band.bottom;
    }
    if (clientEdge) {
        outline(inner, COLOR_BTNSHADOW);
        InflateRect(&inner, -1, -1);
        outline(inner, COLOR_3DDKSHADOW);
    }
    if (scrollBar) {
        DrawFrameScrollBar(hwnd, dc);
    }
    if (menuBar) {
        DrawMenuBarFrame(hwnd, dc);
    }
    ReleaseDC(hwnd, dc);
}

// Sets the DC's text and background colours and returns the matching system brush. Messages not
// listed here get the button-face colours.
LRESULT DefaultControlColor(UINT message, HDC dc) {
    int background = COLOR_BTNFACE;
    int text = COLOR_BTNTEXT;
    switch (message) {
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
            background = COLOR_WINDOW;
            text = COLOR_WINDOWTEXT;
            break;
        case WM_CTLCOLORSTATIC:
            background = COLOR_STATIC;
            text = COLOR_STATICTEXT;
            break;
        case WM_CTLCOLORSCROLLBAR:
            background = COLOR_SCROLLBAR;
            break;
        default:
            break;
    }
    SetTextColor(dc, GetSysColor(text));
    SetBkColor(dc, GetSysColor(background));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

void platform::SetScreenChangedHandler(void (*handler)()) {
    platform::user::g_screenChanged.store(handler);
}

// Callers can compare two readings to tell whether anything was drawn in between.
uint64_t platform::ScreenGeneration() {
    return ScreenGenerationCounter().load();
}

// The update state is taken and cleared in one locked step, so invalidations made during the paint
// wait for the next WM_PAINT. A window with no parent gets no DC. rcPaint is the update area cut
// to the client area; `clip` is that area on screen, cut to the visible part.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT rcPaint{};
    RECT clip{};
    POINT origin{};
    InFront front;
    bool erase = false;
    bool frame = false;
    {
        Lock lock = TakeLock();
        Window* window = FindOrFailLocked(hwnd);
        if (!window || !window->parent) {
            return nullptr;
        }
        RECT client = ClientSizeLocked(window);
        IntersectRect(&rcPaint, &window->update, &client);
        erase = window->erase;
        frame = window->frameDirty;
        window->update = RECT{};
        window->erase = false;
        window->frameDirty = false;
        origin = ClientOriginLocked(window);
        RECT onScreen = rcPaint;
        OffsetRect(&onScreen, origin.x, origin.y);
        RECT visible = VisibleRectLocked(window, true);
        IntersectRect(&clip, &onScreen, &visible);
        RECT area = clip;
        if (frame) {
            RECT whole = VisibleRectLocked(window, false);
            UnionRect(&area, &area, &whole);
        }
        if (!Empty(area)) {
            // The DC draws over the window's children and over later-painted windows in front, so
            // they are invalidated over the painted area, plus the whole visible window when the
            // frame was dirty.
            CoverAboveLocked(window, area);
        }
        front = InFrontLocked(window, clip);
    }
    if (frame) {
        // The frame is painted before the DC for the client area is made.
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    }
    HDC dc = platform::CreateScreenDC(hwnd, origin, clip, std::move(front.windows),
                                      std::move(front.areas));
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = rcPaint;
    paint->fErase = erase ? TRUE : FALSE;
    if (erase) {
        // fErase ends up TRUE only when WM_ERASEBKGND returned 0, that is, when the background
        // still needs erasing.
        paint->fErase =
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    }
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc) {
        return FALSE;
    }
    {
        // The windows in front again, now that the paint is done: one on another thread,
        // asked at BeginPaint, may have painted while this one still drew under it.
        Lock lock = TakeLock();
        if (Window* window = FindLocked(hwnd); window && window->parent) {
            RECT painted = paint->rcPaint;
            const POINT origin = ClientOriginLocked(window);
            OffsetRect(&painted, origin.x, origin.y);
            const RECT visible = VisibleRectLocked(window, true);
            if (IntersectRect(&painted, &painted, &visible)) {
                CoverInFrontLocked(window, painted);
            }
        }
    }
    // Deletes the DC and then bumps the generation. A null paint or null hdc returns FALSE before
    // either happens.
    DeleteDC(paint->hdc);
    BumpScreenGeneration();
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Lock lock = TakeLock();
    // A null handle invalidates every top-level window, taking `rect` in screen coordinates or the
    // whole screen when `rect` is null. For a real window, `rect` is in client coordinates.
    if (!hwnd) {
        RECT screen{0, 0, ScreenWidth(), ScreenHeight()};
        for (Window* top : StateLocked().desktop->children) {
            InvalidateOnScreenLocked(top, rect ? *rect : screen, erase != FALSE);
        }
        return TRUE;
    }
    Window* window = FindOrFailLocked(hwnd);
    if (!window || !window->parent) {
        return FALSE;
    }
    InvalidateClientLocked(window, rect, erase != FALSE);
    return TRUE;
}

// The update area is a single rectangle, so it can only shrink by a band spanning its full width
// or height. Example: update {0,0,100,100} validated with {0,0,100,30} becomes {0,30,100,100}.
// Other rectangles leave it unchanged, and a null rect clears both the client and frame state.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Lock lock = TakeLock();
    Window* window = FindOrFailLocked(hwnd);
    if (!window) {
        return FALSE;
    }
    RECT& update = window->update;
    if (!rect) {
        update = RECT{};
        window->frameDirty = false;
    } else if (rect->left <= update.left && rect->right >= update.right) {
        // A band across the whole width: cut from the top or the bottom.
        if (rect->top <= update.top) {
            update.top = std::max(update.top, rect->bottom);
        } else if (rect->bottom >= update.bottom) {
            update.bottom = std::min(update.bottom, rect->top);
        }
    } else if (rect->top <= update.top && rect->bottom >= update.bottom) {
        if (rect->left <= update.left) {
            update.left = std::max(update.left, rect->right);
        } else if (rect->right >= update.right) {
            update.right = std::min(update.right, rect->left);
        }
    }
    if (Empty(update)) {
        update = RECT{};
        // The erase request is dropped only once nothing is left to paint.
        window->erase = false;
    }
    return TRUE;
}

// The erase argument is ignored. The rectangle is the stored update area, in client coordinates.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    Lock lock = TakeLock();
    Window* window = FindOrFailLocked(hwnd);
    if (!window) {
        return FALSE;
    }
    if (rect) {
        *rect = window->update;
    }
    return !Empty(window->update);
}

BOOL UpdateWindow(HWND hwnd) {
    WNDPROC proc = nullptr;
    {
        Lock lock = TakeLock();
        Window* window = FindOrFailLocked(hwnd);
        if (!window) {
            return FALSE;
        }
        if (!NeedsPaintLocked(window)) {
            return TRUE;
        }
        // On the window's own thread the procedure is called directly through CallPaint; from
        // another thread WM_PAINT is sent instead.
        if (IsOwnThreadLocked(window)) {
            proc = window->proc;
        }
    }
    if (proc) {
        CallPaint(hwnd, proc);
    } else {
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

// A null handle gets a DC for the whole screen. Otherwise the origin is the client corner and the
// clip is the visible client part. Unlike BeginPaint, this invalidates no window above.
HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        return platform::CreateScreenDC();
    }
    POINT origin{};
    RECT clip{};
    InFront front;
    {
        Lock lock = TakeLock();
        Window* window = FindOrFailLocked(hwnd);
        if (!window) {
            return nullptr;
        }
        origin = ClientOriginLocked(window);
        clip = VisibleRectLocked(window, true);
        front = InFrontLocked(window, clip);
    }
    return platform::CreateScreenDC(hwnd, origin, clip, std::move(front.windows),
                                    std::move(front.areas));
}

HDC GetWindowDC(HWND hwnd) {
    if (!hwnd) {
        return platform::CreateScreenDC();
    }
    POINT origin{};
    RECT clip{};
    InFront front;
    {
        Lock lock = TakeLock();
        Window* window = FindOrFailLocked(hwnd);
        if (!window) {
            return nullptr;
        }
        RECT whole = WindowRectOnScreenLocked(window);
        // The origin is the window's outer corner, and the clip includes the frame.
        origin = POINT{whole.left, whole.top};
        clip = VisibleRectLocked(window, false);
        front = InFrontLocked(window, clip);
    }
    return platform::CreateScreenDC(hwnd, origin, clip, std::move(front.windows),
                                    std::move(front.areas));
}

// The handle is ignored. The generation is bumped only when the DC is actually deleted.
int ReleaseDC(HWND, HDC dc) {
    if (!dc || !DeleteDC(dc)) {
        return 0;
    }
    BumpScreenGeneration();
    return 1;
}

// --- System colours -------------------------------------------------------------

namespace {

// The table is indexed by COLOR_ constant, in the order the comments give.
constexpr std::array<COLORREF, COLOR_STATICTEXT + 1> kSystemColors = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(224, 224, 224),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(255, 255, 255),  // COLOR_STATIC
    RGB(0, 0, 0),        // COLOR_STATICTEXT
};

int ColorIndex(int index) {
    // Strips the flag bit, so flagged and plain indexes map alike. Out-of-range indexes give -1.
    index &= ~SYS_COLOR_INDEX_FLAG;
    return index >= 0 && index < static_cast<int>(kSystemColors.size()) ? index : -1;
}

}  // namespace

DWORD GetSysColor(int index) {
    int i = ColorIndex(index);
    // An unknown index yields 0, which is black.
    return i < 0 ? 0 : kSystemColors[static_cast<size_t>(i)];
}

// One brush per colour is created on first request and kept for the life of the process. The mutex
// makes sure each brush is created only once. An unknown index returns null.
HBRUSH GetSysColorBrush(int index) {
    int i = ColorIndex(index);
    if (i < 0) {
        return nullptr;
    }
    static std::mutex lock;
    static std::array<HBRUSH, kSystemColors.size()> brushes{};
    std::lock_guard<std::mutex> guard(lock);
    HBRUSH& brush = brushes[static_cast<size_t>(i)];
    if (!brush) {
        brush = CreateSolidBrush(kSystemColors[static_cast<size_t>(i)]);
        platform::MakeStockObject(brush);
    }
    return brush;
}
