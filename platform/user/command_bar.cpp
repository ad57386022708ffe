// The command bar: a menu bar, buttons and adornments in one child window along the
// bottom of its parent, where the handheld's shell keeps its menu bar (within the
// stylus's reach, and clear of the map's banner at the top).
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "platform/user/dialogs_internal.h"

namespace platform::user {
namespace {

// Window class name shared by CommandBarClass, which registers the procedure under it, and
// CommandBar_Create, which makes windows of it; the two must stay equal.
constexpr char16_t kBarClass[] = u"CommandBar";

// One strip of equally sized images added by CommandBar_AddBitmap. Images are numbered across all
// strips in the order they were added, so a strip's first image number is the sum of the counts of
// the strips before it.
struct Images {
    HBITMAP bitmap = nullptr;
    int count = 0;
    int width = 0;
    int height = 0;
};

// Per-window state kept in TheBars under the bar's handle. Painting and pointer handling read a
// copy taken by BarOf; every change goes through UpdateBar.
struct Bar {
    HMENU menu = nullptr;
    // When true the bar destroys the menu itself, either when SetMenu replaces it with another
    // handle or at WM_NCDESTROY.
    bool ownsMenu = false;
    // Values past the last button put the menu after all buttons, because Layout clamps this with
    // std::min.
    size_t menuAt = 0;  // the menu bar stands before this button
    std::vector<TBBUTTON> buttons;
    std::vector<Images> images;
    std::vector<std::u16string> tips;
    // Only CMDBAR_OK and CMDBAR_HELP are read from these flags; the close adornment is shown
    // whenever hasAdornments is set.
    DWORD adornments = 0;
    bool hasAdornments = false;
    // Adornments are stored as -1 minus their PartKind value, so a held adornment is below -1 and
    // never clashes with a button index or the -1 for nothing held.
    int pressed = -1;  // the button held down, by index
};

// One mutex guards the map of all bars, so any thread may look a bar up.
struct Bars {
    std::mutex lock;
    std::map<HWND, Bar> bars;
};

// Allocated once and never deleted, so no destructor runs at exit while bar windows may still be
// handling messages.
Bars& TheBars() {
    static auto* bars = new Bars;
    return *bars;
}

// Fixed height of 26 pixels at 96 dpi; at 144 dpi Scaled gives 26*144/96 = 39.
int BarHeight() {
    return Scaled(26);
}

int ButtonWidth() {
    return Scaled(23);
}

int SeparatorWidth() {
    return Scaled(6);
}

// The order of these values matters: PointerDown records a held adornment as -1 - kind, giving
// Close -3, Ok -4 and Help -5.
enum class PartKind { MenuEntry, Button, Close, Ok, Help };

// One region the bar draws and hit-tests, in the bar's client coordinates.
struct Part {
    PartKind kind;
    int index;  // the menu position or the button index
    RECT rect;
};

// Returns a copy taken under the lock, so the caller reads it without holding the lock; nullopt
// for a window that is not a bar or has passed WM_NCDESTROY.
std::optional<Bar> BarOf(HWND hwnd) {
    Bars& all = TheBars();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.bars.find(hwnd);
    if (found == all.bars.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Runs change on the stored bar while holding the lock, so change must not call BarOf or anything
// else that takes the same non-recursive mutex. For an unknown window it sets
// ERROR_INVALID_WINDOW_HANDLE and returns false.
template <typename F>
bool UpdateBar(HWND hwnd, F change) {
    Bars& all = TheBars();
    std::lock_guard<std::mutex> guard(all.lock);
    auto found = all.bars.find(hwnd);
    if (found == all.bars.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    change(found->second);
    return true;
}

// Everything the bar shows, left to right, with the adornments at the right end.
std::vector<Part> Layout(HWND hwnd, const Bar& bar) {
    std::vector<Part> parts;
    RECT client;
    GetClientRect(hwnd, &client);
    // Every part spans the full client height.
    const int height = client.bottom;
    int x = 0;
    // Adds one part per top-level menu entry, using widths from MenuBarEntryWidths. Without a
    // menu, or when its items can't be read, it adds nothing and x does not move.
    auto addMenu = [&] {
        std::vector<MenuItem> items;
        if (!bar.menu || !MenuItems(bar.menu, &items)) {
            return;
        }
        const std::vector<int> widths = MenuBarEntryWidths(items);
        for (size_t i = 0; i < items.size(); ++i) {
            parts.push_back(
                Part{PartKind::MenuEntry, static_cast<int>(i), {x, 0, x + widths[i], height}});
            x += widths[i];
        }
    };
    // The loop runs one step past the last button so the menu can go after all of them. With 3
    // buttons and menuAt 5, the clamp gives 3, so the menu is added at i == 3 just before the
    // break.
    for (size_t i = 0; i <= bar.buttons.size(); ++i) {
        if (i == std::min(bar.menuAt, bar.buttons.size())) {
            addMenu();
        }
        if (i == bar.buttons.size()) {
            break;
        }
        const TBBUTTON& button = bar.buttons[i];
        // Hidden buttons take no room at all.
        if (button.fsState & TBSTATE_HIDDEN) {
            continue;
        }
        // A separator moves x on by SeparatorWidth but gets no Part, so it is neither drawn nor
        // hit.
        int width = (button.fsStyle & TBSTYLE_SEP) ? SeparatorWidth() : ButtonWidth();
        if (!(button.fsStyle & TBSTYLE_SEP)) {
            parts.push_back(Part{PartKind::Button, static_cast<int>(i), {x, 0, x + width, height}});
        }
        x += width;
    }
    // Adornments fill in from the right edge: Close is rightmost, then Ok to its left, then Help
    // to the left of that. Their part index is always 0.
    if (bar.hasAdornments) {
        int right = client.right;
        auto addAdornment = [&](PartKind kind) {
            parts.push_back(Part{kind, 0, {right - ButtonWidth(), 0, right, height}});
            right -= ButtonWidth();
        };
        addAdornment(PartKind::Close);
        if (bar.adornments & CMDBAR_OK) {
            addAdornment(PartKind::Ok);
        }
        if (bar.adornments & CMDBAR_HELP) {
            addAdornment(PartKind::Help);
        }
    }
    return parts;
}

// Returns the first part containing p. Parts are listed left to right and then the adornments, so
// where a crowded bar overlaps them the earlier part wins.
const Part* PartAt(const std::vector<Part>& parts, POINT p) {
    for (const Part& part : parts) {
        if (PtInRect(&part.rect, p)) {
            return &part;
        }
    }
    return nullptr;
}

// The bar's place: the bottom strip of the parent's client area, its whole width.
RECT PlaceInParent(HWND parent) {
    // Without a parent the rectangle stays all zero. std::max keeps the top at 0 when the parent
    // is shorter than the bar: with a parent 20 tall and a bar of 26, the bar gets top 0 and
    // height 20.
    RECT client{};
    if (parent) {
        GetClientRect(parent, &client);
    }
    return RECT{0, std::max<LONG>(0, client.bottom - BarHeight()), client.right, client.bottom};
}

// Moves and resizes the bar to its place in the parent's current client area and repaints it
// whole; CommandBar_Show calls it before showing.
void FitToParent(HWND hwnd) {
    const RECT place = PlaceInParent(GetParent(hwnd));
    SetWindowPos(hwnd, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Draws a 1-pixel bevel: a raised face is light on the top and left and dark on the bottom and
// right, and a sunken face swaps the two. Both pens are made and deleted on each call, after the
// old pen is selected back.
void DrawButtonFace(HDC dc, const RECT& r, bool sunken) {
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, sunken ? dark : light);
    MoveToEx(dc, r.left, r.bottom - 2, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, sunken ? light : dark);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
}

// image is a number across all strips. The loop subtracts each strip's count until the number
// falls inside one strip. With strips of 4 and 6 images, image 5 becomes 1 in the second strip and
// is copied from x = 1 * width. A number past all strips draws nothing. The image is centred in r.
void DrawImage(HDC dc, const Bar& bar, int image, const RECT& r, bool enabled) {
    for (const Images& strip : bar.images) {
        if (image >= strip.count) {
            image -= strip.count;
            continue;
        }
        if (image < 0 || !strip.bitmap) {
            return;
        }
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, strip.bitmap);
        int x = r.left + (r.right - r.left - strip.width) / 2;
        int y = r.top + (r.bottom - r.top - strip.height) / 2;
        BitBlt(dc, x, y, strip.width, strip.height, source, image * strip.width, 0, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
        if (!enabled) {
            // Greyed: every other pixel in the face colour.
            for (int py = y; py < y + strip.height; ++py) {
                // The start offset alternates with the row's parity, so the greyed pixels form a
                // checkerboard.
                for (int px = x + (py & 1); px < x + strip.width; px += 2) {
                    SetPixel(dc, px, py, GetSysColor(COLOR_BTNFACE));
                }
            }
        }
        return;
    }
}

// The face fill and the shadow line are painted even when the bar's state is already gone, so the
// window never shows stale content.
void Paint(HWND hwnd) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc) {
        return;
    }
    auto bar = BarOf(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    RECT edge{0, 0, client.right, 1};
    // A one-pixel shadow line along the top separates the bar from the parent's content above it.
    FillRect(dc, &edge, GetSysColorBrush(COLOR_BTNSHADOW));
    if (!bar) {
        EndPaint(hwnd, &paint);
        return;
    }
    // Layout reads the same menu from the same copy, so each MenuEntry part's index points into
    // these items.
    std::vector<MenuItem> items;
    if (bar->menu) {
        MenuItems(bar->menu, &items);
    }
    // SystemUiFont hands out a shared cached font, so it is only selected back out afterwards and
    // never deleted here.
    HGDIOBJ oldFont = SelectObject(dc, SystemUiFont(9));
    SetBkMode(dc, TRANSPARENT);
    for (const Part& part : Layout(hwnd, *bar)) {
        RECT r = part.rect;
        switch (part.kind) {
            case PartKind::MenuEntry: {
                const MenuItem& item = items[static_cast<size_t>(part.index)];
                bool grey = item.flags & (MF_GRAYED | MF_DISABLED);
                SetTextColor(dc, GetSysColor(grey ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
                DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r,
                          DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                break;
            }
            case PartKind::Button: {
                const TBBUTTON& button = bar->buttons[static_cast<size_t>(part.index)];
                // A button looks sunken while it is held down or while it is checked.
                bool sunken = bar->pressed == part.index || (button.fsState & TBSTATE_CHECKED);
                if (sunken) {
                    DrawButtonFace(dc, r, true);
                }
                DrawImage(dc, *bar, button.iBitmap, r, button.fsState & TBSTATE_ENABLED);
                break;
            }
            case PartKind::Close:
            case PartKind::Ok:
            case PartKind::Help: {
                DrawButtonFace(dc, r, false);
                SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
                LPCWSTR label = part.kind == PartKind::Close ? u"\u00D7"
                                : part.kind == PartKind::Ok  ? u"ok"
                                                             : u"?";
                DrawTextW(dc, label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                break;
            }
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// Menu entries act on the press. A disabled entry, a greyed entry or a separator does nothing. An
// entry without a popup posts its id as WM_COMMAND to the parent. An entry with a popup runs
// RunPopupMenu anchored at the entry's top-left corner on screen and bottom-aligned, so the menu
// opens upwards. A choice of 0 means nothing was chosen.
void OpenMenuEntry(HWND hwnd, const Bar& bar, const Part& part) {
    std::vector<MenuItem> items;
    if (!bar.menu || !MenuItems(bar.menu, &items) ||
        static_cast<size_t>(part.index) >= items.size()) {
        return;
    }
    const MenuItem& item = items[static_cast<size_t>(part.index)];
    if (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) {
        return;
    }
    HWND parent = GetParent(hwnd);
    if (!item.popup) {
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(item.id, 0), 0);
        return;
    }
    RECT barOnScreen;
    GetWindowRect(hwnd, &barOnScreen);
    // The menu opens upwards from the bar at the bottom.
    POINT at{part.rect.left, part.rect.top};
    ClientToScreen(hwnd, &at);
    UINT chosen =
        RunPopupMenu(item.popup, TPM_LEFTALIGN | TPM_BOTTOMALIGN, at, parent, &barOnScreen, false);
    // The parent may be destroyed while the popup runs, so it is checked again before posting.
    if (chosen && IsWindow(parent)) {
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    }
}

// Buttons and adornments act only on release, which PointerUp handles; here the press is recorded,
// the mouse is captured so the release still arrives outside the bar, and only the pressed part is
// repainted. Presses on disabled buttons are ignored.
void PointerDown(HWND hwnd, POINT p) {
    auto bar = BarOf(hwnd);
    if (!bar) {
        return;
    }
    std::vector<Part> parts = Layout(hwnd, *bar);
    const Part* part = PartAt(parts, p);
    if (!part) {
        return;
    }
    if (part->kind == PartKind::MenuEntry) {
        OpenMenuEntry(hwnd, *bar, *part);
        return;
    }
    if (part->kind == PartKind::Button &&
        !(bar->buttons[static_cast<size_t>(part->index)].fsState & TBSTATE_ENABLED)) {
        return;
    }
    // Encodes what is held: a button's index as it is, an adornment as -1 - kind.
    int pressed = part->kind == PartKind::Button ? part->index : -1 - static_cast<int>(part->kind);
    UpdateBar(hwnd, [pressed](Bar& b) { b.pressed = pressed; });
    SetCapture(hwnd);
    InvalidateRect(hwnd, &part->rect, TRUE);
}

// Capture is released first, whatever happens next. The copy in bar is taken before pressed is
// cleared, so bar->pressed still names what was held. The action runs only if the release lands on
// the same part as the press; releasing anywhere else cancels it.
void PointerUp(HWND hwnd, POINT p) {
    auto bar = BarOf(hwnd);
    if (GetCapture() == hwnd) {
        ReleaseCapture();
    }
    if (!bar || bar->pressed == -1) {
        return;
    }
    UpdateBar(hwnd, [](Bar& b) { b.pressed = -1; });
    InvalidateRect(hwnd, nullptr, TRUE);
    std::vector<Part> parts = Layout(hwnd, *bar);
    const Part* part = PartAt(parts, p);
    if (!part) {
        return;
    }
    HWND parent = GetParent(hwnd);
    if (part->kind == PartKind::Button && part->index == bar->pressed) {
        // A copy of the button, so idCommand is read from the state as it was before the check
        // toggle.
        TBBUTTON button = bar->buttons[static_cast<size_t>(part->index)];
        // A check-style button has TBSTATE_CHECKED flipped in the stored state before its
        // WM_COMMAND is posted, so the parent sees the new state. The command's lParam carries the
        // bar's own handle.
        if (button.fsStyle & TBSTYLE_CHECK) {
            UpdateBar(hwnd, [&](Bar& b) {
                b.buttons[static_cast<size_t>(part->index)].fsState ^= TBSTATE_CHECKED;
            });
        }
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(button.idCommand, BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
    } else if (part->kind != PartKind::Button &&
               bar->pressed == -1 - static_cast<int>(part->kind)) {
        // Close posts WM_CLOSE, Ok posts an IDOK click with the bar as the source, and Help posts
        // WM_HELP with both parameters 0.
        if (part->kind == PartKind::Close) {
            PostMessageW(parent, WM_CLOSE, 0, 0);
        } else if (part->kind == PartKind::Ok) {
            PostMessageW(parent, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(hwnd));
        } else {
            PostMessageW(parent, WM_HELP, 0, 0);
        }
    }
}

// WM_ERASEBKGND returns TRUE because Paint fills the whole client area itself. A double click
// counts as another press.
LRESULT CALLBACK BarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            Bars& all = TheBars();
            std::lock_guard<std::mutex> guard(all.lock);
            // Assigning a fresh Bar clears any state left under a reused handle.
            all.bars[hwnd] = Bar{};
            return 0;
        }
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return TRUE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            PointerDown(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONUP:
            PointerUp(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_NCDESTROY: {
            // The entry is taken out under the lock, and the menu and bitmaps are released only
            // after the lock is dropped.
            Bar gone;
            {
                Bars& all = TheBars();
                std::lock_guard<std::mutex> guard(all.lock);
                auto found = all.bars.find(hwnd);
                if (found != all.bars.end()) {
                    gone = found->second;
                    all.bars.erase(found);
                }
            }
            // Only a menu the bar owns is destroyed; every bitmap is deleted, since
            // CommandBar_AddBitmap loaded each one.
            if (gone.ownsMenu && gone.menu) {
                DestroyMenu(gone.menu);
            }
            for (const Images& strip : gone.images) {
                DeleteObject(strip.bitmap);
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Swaps the menu under the lock and sets menuAt to button. The previous menu is destroyed outside
// the lock only if it was owned and differs from the new one, so inserting the same owned menu
// again does not destroy it. If the bar is unknown, an owned new menu is destroyed here and false
// is returned.
bool SetMenu(HWND bar, HMENU menu, bool owns, WORD button) {
    HMENU previous = nullptr;
    bool ownedPrevious = false;
    bool known = UpdateBar(bar, [&](Bar& b) {
        previous = b.menu;
        ownedPrevious = b.ownsMenu;
        b.menu = menu;
        b.ownsMenu = owns;
        b.menuAt = button;
    });
    if (!known) {
        if (owns) {
            DestroyMenu(menu);
        }
        return false;
    }
    if (ownedPrevious && previous && previous != menu) {
        DestroyMenu(previous);
    }
    InvalidateRect(bar, nullptr, TRUE);
    return true;
}

}  // namespace

// The class sets no cursor and no background brush; Paint draws everything.
WNDCLASSW CommandBarClass() {
    WNDCLASSW info{};
    info.lpfnWndProc = BarProc;
    info.lpszClassName = kBarClass;
    return info;
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

// Creates the bar already at its place along the bottom of the parent, with id passed as the child
// window id through the menu parameter.
HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id) {
    if (!parent || !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const RECT place = PlaceInParent(parent);
    return CreateWindowExW(0, kBarClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                           place.left, place.top, place.right - place.left,
                           place.bottom - place.top, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

// The bar is checked before the menu is loaded. SetMenu checks it again, since the bar may be
// destroyed in between.
BOOL CommandBar_InsertMenubar(HWND bar, HINSTANCE instance, WORD menuId, WORD button) {
    if (!BarOf(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(menuId));
    return menu && SetMenu(bar, menu, true, button) ? TRUE : FALSE;
}

// A null instance with a non-integer menuName means menuName carries a menu handle. That menu
// stays the caller's (owns is false). Otherwise the menu is loaded by name or id, and the bar owns
// it.
BOOL CommandBar_InsertMenubarEx(HWND bar, HINSTANCE instance, LPWSTR menuName, WORD button) {
    if (!instance && menuName && !IS_INTRESOURCE(menuName)) {
        auto menu = reinterpret_cast<HMENU>(menuName);
        if (!IsMenu(menu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        return SetMenu(bar, menu, false, button) ? TRUE : FALSE;
    }
    if (!BarOf(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    HMENU menu = LoadMenuW(instance, menuName);
    return menu && SetMenu(bar, menu, true, button) ? TRUE : FALSE;
}

// The handle is read from a copy; an owned menu can still be destroyed later by SetMenu or at
// WM_NCDESTROY.
HMENU CommandBar_GetMenu(HWND bar, WORD) {
    auto found = BarOf(bar);
    return found ? found->menu : nullptr;
}

BOOL CommandBar_DrawMenuBar(HWND bar, WORD) {
    if (!BarOf(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return InvalidateRect(bar, nullptr, TRUE);
}

// The flags replace any earlier ones; the third argument is ignored.
BOOL CommandBar_AddAdornments(HWND bar, DWORD flags, DWORD) {
    if (!UpdateBar(bar, [flags](Bar& b) {
            b.hasAdornments = true;
            b.adornments = flags;
        })) {
        return FALSE;
    }
    InvalidateRect(bar, nullptr, TRUE);
    return TRUE;
}

// Returns the number of the strip's first image, or -1 on failure. After strips of 4 and 6 images,
// the next strip starts at 10.
int CommandBar_AddBitmap(HWND bar, HINSTANCE instance, int bitmapId, int count, int width,
                         int height) {
    if (!BarOf(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    if (count <= 0 || width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(bitmapId));
    if (!bitmap) {
        return -1;
    }
    // The size is given at 96 dpi; a screen set of a higher dpi carries its images
    // scaled up, and cutting them at the given size showed a corner of each.
    BITMAP strip{};
    // The scaled size is taken only when the bitmap is large enough for it. With 3 images of width
    // 16 at 144 dpi, Scaled gives 24, so the strip must be at least 72 pixels wide; a 48-pixel
    // strip keeps width 16.
    if (GetObjectW(bitmap, sizeof strip, &strip) && strip.bmWidth >= count * Scaled(width) &&
        strip.bmHeight >= Scaled(height)) {
        width = Scaled(width);
        height = Scaled(height);
    }
    // first is summed under the same lock as the push_back, so concurrent calls get separate
    // number ranges.
    int first = -1;
    UpdateBar(bar, [&](Bar& b) {
        first = 0;
        for (const Images& strip : b.images) {
            first += strip.count;
        }
        b.images.push_back(Images{bitmap, count, width, height});
    });
    return first;
}

// A negative or past-the-end index appends the button. menuAt is not adjusted, so inserting before
// it changes which button the menu follows.
BOOL CommandBar_InsertButton(HWND bar, int index, const TBBUTTON* button) {
    if (!button) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!UpdateBar(bar, [&](Bar& b) {
            size_t at = index < 0 ? b.buttons.size()
                                  : std::min(static_cast<size_t>(index), b.buttons.size());
            b.buttons.insert(b.buttons.begin() + static_cast<std::ptrdiff_t>(at), *button);
        })) {
        return FALSE;
    }
    InvalidateRect(bar, nullptr, TRUE);
    return TRUE;
}

// A null array with count 0 inserts nothing but still repaints.
BOOL CommandBar_AddButtons(HWND bar, UINT count, const TBBUTTON* buttons) {
    if (!buttons && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!UpdateBar(bar,
                   [&](Bar& b) { b.buttons.insert(b.buttons.end(), buttons, buttons + count); })) {
        return FALSE;
    }
    InvalidateRect(bar, nullptr, TRUE);
    return TRUE;
}

// Tips are appended in the order given, and a null entry is stored as an empty string.
BOOL CommandBar_AddToolTips(HWND bar, UINT count, LPWSTR* tips) {
    if (!tips && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return UpdateBar(bar,
                     [&](Bar& b) {
                         for (UINT i = 0; i < count; ++i) {
                             b.tips.emplace_back(tips[i] ? tips[i] : u"");
                         }
                     })
               ? TRUE
               : FALSE;
}

// Always the fixed scaled height, whatever the window's current size.
int CommandBar_Height(HWND bar) {
    if (!BarOf(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return BarHeight();
}

// The bar is refitted before showing so it matches the parent's current size; SW_SHOWNA shows it
// without activating it.
BOOL CommandBar_Show(HWND bar, BOOL show) {
    if (!BarOf(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (show) {
        FitToParent(bar);
    }
    ShowWindow(bar, show ? SW_SHOWNA : SW_HIDE);
    return TRUE;
}

BOOL CommandBar_IsVisible(HWND bar) {
    return BarOf(bar) && IsWindowVisible(bar) ? TRUE : FALSE;
}

// Returns the entry's rectangle in bar client coordinates, or an empty rectangle for an unknown
// bar or a position with no entry.
RECT platform::CommandBarMenuEntryRect(HWND bar, int position) {
    auto found = BarOf(bar);
    if (!found) {
        return RECT{};
    }
    for (const Part& part : Layout(bar, *found)) {
        if (part.kind == PartKind::MenuEntry && part.index == position) {
            return part.rect;
        }
    }
    return RECT{};
}

// Hidden buttons and separators have no Part, so they yield an empty rectangle, as do unknown bars
// and indices.
RECT platform::CommandBarButtonRect(HWND bar, int index) {
    auto found = BarOf(bar);
    if (!found) {
        return RECT{};
    }
    for (const Part& part : Layout(bar, *found)) {
        if (part.kind == PartKind::Button && part.index == index) {
            return part.rect;
        }
    }
    return RECT{};
}
