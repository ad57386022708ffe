// Device contexts: the screen, memory DCs, their drawing state and its save stack.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/window_dc.h"

namespace platform::gdi {

namespace {

// The screen's mode, and its surface once something draws: asking for the screen's
// size alone (the map database sizes its cache by it) makes no surface.
struct ScreenState {
    // Null until Screen() first asks for a surface; SetScreenMode empties it again, so the next
    // Screen() builds one at the new size.
    std::shared_ptr<Bitmap> bitmap;
    // These defaults of 240x320 at 96 dpi hold until SetScreenMode accepts a new mode.
    int width = 240;
    int height = 320;
    int dpi = 96;
};

ScreenState& ScreenInfo() {
    // Allocated on first use and never deleted, so the state stays usable even during static
    // destruction.
    static ScreenState* state = new ScreenState;
    return *state;
}

// Screen and memory DCs both start from the stock bitmap, a black pen, a white brush and the
// system font.
void InitState(DcState& state) {
    state.bitmap = StockBitmap();
    state.pen = std::static_pointer_cast<Pen>(StockObject(BLACK_PEN));
    state.brush = std::static_pointer_cast<Brush>(StockObject(WHITE_BRUSH));
    state.font = std::static_pointer_cast<Font>(StockObject(SYSTEM_FONT));
}

}  // namespace

std::shared_ptr<Bitmap> Screen() {
    ScreenState& screen = ScreenInfo();
    // Built at the mode's current size on first call; every later caller shares the same bitmap
    // until SetScreenMode drops it.
    if (!screen.bitmap) {
        screen.bitmap = NewBitmap(screen.width, screen.height);
    }
    return screen.bitmap;
}

Dc::~Dc() {
    // The back-link is cleared only if this DC still holds the bitmap, so a bitmap that has
    // already moved to another DC keeps its link.
    if (state.bitmap && state.bitmap->selectedInto == this) {
        state.bitmap->selectedInto = nullptr;
    }
}

Bitmap& Dc::Target() {
    // Screen DCs go through Screen() each time, so after a mode change they draw on the new
    // surface rather than the dropped one.
    return memory ? *state.bitmap : *Screen();
}

RECT Dc::Clip() {
    Bitmap& target = Target();
    RECT bounds{0, 0, target.width, target.height};
    // A screen DC made by CreateScreenDC() has the clip {0,0,INT_MAX,INT_MAX}, which this
    // intersection cuts down to the screen's bounds.
    return memory ? bounds : Intersect(bounds, screenClip);
}

bool SelectBitmap(Dc& dc, const std::shared_ptr<Bitmap>& bitmap) {
    // A non-stock bitmap belongs to at most one DC at a time; reselecting it into the DC that
    // already holds it is allowed, and stock bitmaps are shared and never linked.
    if (!bitmap->stock && bitmap->selectedInto && bitmap->selectedInto != &dc) {
        return false;
    }
    // The old bitmap is released before the new one is linked, so the DC never owns two bitmaps at
    // once.
    if (dc.state.bitmap && dc.state.bitmap->selectedInto == &dc) {
        dc.state.bitmap->selectedInto = nullptr;
    }
    if (!bitmap->stock) {
        bitmap->selectedInto = &dc;
    }
    dc.state.bitmap = bitmap;
    return true;
}

}  // namespace platform::gdi

using namespace platform::gdi;

void platform::SetScreenMode(int width, int height, int dpi) {
    Guard guard(DrawingLock());
    // A rejected size or a dpi of zero or less leaves the current mode and surface untouched and
    // reports nothing.
    if (!SizeInRange(width, height) || dpi <= 0) {
        return;
    }
    // A new screen starts black, as a new bitmap does.
    ScreenState& screen = ScreenInfo();
    screen.bitmap.reset();
    screen.width = width;
    screen.height = height;
    screen.dpi = dpi;
}

int platform::ScreenWidth() {
    Guard guard(DrawingLock());
    return ScreenInfo().width;
}

int platform::ScreenHeight() {
    Guard guard(DrawingLock());
    return ScreenInfo().height;
}

int platform::ScreenDpi() {
    Guard guard(DrawingLock());
    return ScreenInfo().dpi;
}

bool platform::ScreenModeFromEnvironment(int* width, int* height, int* dpi, std::string* error) {
    // When the variable is unset the outputs stay as they were and the call succeeds.
    const char* text = std::getenv("PATHLUME_SCREEN");
    if (!text)
        return true;
    // Each number whole and in range: one too large for an int must not wrap into a
    // screen a program serves.
    int values[3] = {};
    // The caps apply in order to width, height and dpi.
    const int limits[3] = {4096, 4096, 100000};
    // Width must be followed by 'x' and height by '@'; the zero means dpi must end the text.
    const char separators[] = {'x', '@', 0};
    const char* at = text;
    const char* end = text + std::strlen(text);
    for (int i = 0; i < 3; ++i) {
        // from_chars reports a number too large for an int as an error instead of wrapping; for
        // example "240x320@96" yields 240, 320 and 96, while "240x320" fails because '@' is
        // missing.
        const auto [next, failure] = std::from_chars(at, end, values[i]);
        // next == at rejects an empty field, and values[i] < 1 rejects zero and a leading minus
        // sign.
        if (failure != std::errc() || next == at || values[i] < 1 || values[i] > limits[i] ||
            (separators[i] ? next == end || *next != separators[i] : next != end)) {
            *error = std::string("PATHLUME_SCREEN: ") + text + " is not WxH@DPI";
            return false;
        }
        // This steps past the separator; after the dpi it points beyond the end, but the loop
        // stops there.
        at = next + 1;
    }
    *width = values[0];
    *height = values[1];
    *dpi = values[2];
    return true;
}

HDC platform::CreateScreenDC(HWND window, POINT origin, const RECT& clip) {
    return CreateScreenDC(window, origin, clip, {});
}

HDC platform::CreateScreenDC(HWND window, POINT origin, const RECT& clip, std::vector<HWND> over) {
    return CreateScreenDC(window, origin, clip, std::move(over), {});
}

HDC platform::CreateScreenDC(HWND window, POINT origin, const RECT& clip, std::vector<HWND> over,
                             std::vector<RECT> hidden) {
    Guard guard(DrawingLock());
    auto dc = std::make_shared<Dc>();
    InitState(dc->state);
    dc->window = window;
    dc->origin = origin;
    dc->screenClip = clip;
    std::sort(over.begin(), over.end());
    dc->over = std::move(over);
    // Only what the DC may touch at all needs keeping.
    for (const RECT& area : hidden) {
        // Parts of hidden areas that fall outside the clip are dropped, and so are areas left
        // empty by the cut.
        if (const RECT part = Intersect(area, clip); !IsEmpty(part)) {
            dc->hidden.push_back(part);
        }
    }
    // Only the left edge orders the list; std::sort leaves areas with equal left edges in no fixed
    // order.
    std::sort(dc->hidden.begin(), dc->hidden.end(),
              [](const RECT& a, const RECT& b) { return a.left < b.left; });
    return static_cast<HDC>(Insert(dc));
}

HDC platform::CreateScreenDC() {
    // No window, no offset, and a clip that Clip() trims to the whole screen.
    return CreateScreenDC(nullptr, POINT{0, 0}, RECT{0, 0, INT_MAX, INT_MAX});
}

HWND platform::WindowOfDC(HDC dcHandle) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    // Unknown handles give null, and so do DCs made without a window.
    return dc ? dc->window : nullptr;
}

HDC CreateCompatibleDC(HDC dcHandle) {
    Guard guard(DrawingLock());
    // A null handle is accepted; the new memory DC gets the stock state whatever DC it was given.
    if (dcHandle && !LookupDc(dcHandle)) {
        return nullptr;
    }
    auto dc = std::make_shared<Dc>();
    dc->memory = true;
    InitState(dc->state);
    return static_cast<HDC>(Insert(dc));
}

BOOL DeleteDC(HDC dcHandle) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc) {
        return FALSE;
    }
    // Unlinking lets the bitmap be selected elsewhere, and switching to the stock bitmap drops
    // this DC's hold on it before the handle goes.
    if (dc->state.bitmap->selectedInto == dc.get()) {
        dc->state.bitmap->selectedInto = nullptr;
    }
    dc->state.bitmap = StockBitmap();
    Remove(dcHandle);
    return TRUE;
}

int SaveDC(HDC dcHandle) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc) {
        return 0;
    }
    // The copy holds shared references, so saved objects stay alive; the result is the new depth,
    // 1 for the first save.
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dcHandle, int savedDC) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc) {
        return FALSE;
    }
    int depth = static_cast<int>(dc->saved.size());
    // Negative values count back from the top: at depth 3, -1 gives level 3 and -3 gives level 1.
    int level = savedDC < 0 ? depth + savedDC + 1 : savedDC;
    if (savedDC == 0 || level < 1 || level > depth) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DcState state = dc->saved[static_cast<size_t>(level - 1)];
    // The restored entry and every entry above it are discarded.
    dc->saved.resize(static_cast<size_t>(level - 1));
    auto bitmap = state.bitmap;
    // The bitmap is not copied back directly; it goes through SelectBitmap so the link between
    // bitmap and DC stays consistent.
    state.bitmap = dc->state.bitmap;
    dc->state = state;
    if (dc->memory) {
        // When the saved bitmap went into another DC meanwhile, the current one stays.
        SelectBitmap(*dc, bitmap);
    }
    return TRUE;
}

int GetDeviceCaps(HDC dcHandle, int index) {
    Guard guard(DrawingLock());
    if (!LookupDc(dcHandle)) {
        return 0;
    }
    // Every DC reports the screen's figures, as memory DCs do on the platform.
    const ScreenState& screen = ScreenInfo();
    switch (index) {
        case HORZRES:
            return screen.width;
        case VERTRES:
            return screen.height;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return screen.dpi;
        case HORZSIZE:
            // Size is in millimetres: 240 px at 96 dpi gives 63.5, which lround makes 64.
            return static_cast<int>(std::lround(screen.width * 25.4 / screen.dpi));
        case VERTSIZE:
            return static_cast<int>(std::lround(screen.height * 25.4 / screen.dpi));
        case BITSPIXEL:
            return 32;
        case PLANES:
            return 1;
        default:
            return 0;
    }
}

int SetBkMode(HDC dcHandle, int mode) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc) {
        return 0;
    }
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = dc->state.bkMode;
    dc->state.bkMode = mode;
    return previous;
}

int GetBkMode(HDC dcHandle) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    return dc ? dc->state.bkMode : 0;
}

COLORREF SetBkColor(HDC dcHandle, COLORREF color) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc) {
        return CLR_INVALID;
    }
    COLORREF previous = dc->state.bkColor;
    // Only the RGB bytes are kept; the top byte of the value passed in is dropped.
    dc->state.bkColor = color & 0xFFFFFF;
    return previous;
}

COLORREF GetBkColor(HDC dcHandle) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    return dc ? dc->state.bkColor : CLR_INVALID;
}

COLORREF SetTextColor(HDC dcHandle, COLORREF color) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc) {
        return CLR_INVALID;
    }
    COLORREF previous = dc->state.textColor;
    dc->state.textColor = color & 0xFFFFFF;
    return previous;
}

COLORREF GetTextColor(HDC dcHandle) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    return dc ? dc->state.textColor : CLR_INVALID;
}

int SetROP2(HDC dcHandle, int mode) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc) {
        return 0;
    }
    // This range check relies on the R2_ codes running without gaps from R2_BLACK to R2_WHITE.
    if (mode < R2_BLACK || mode > R2_WHITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = dc->state.rop2;
    dc->state.rop2 = mode;
    return previous;
}

int GetROP2(HDC dcHandle) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    return dc ? dc->state.rop2 : 0;
}

BOOL SetBrushOrgEx(HDC dcHandle, int x, int y, LPPOINT previous) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc) {
        return FALSE;
    }
    if (previous) {
        *previous = dc->state.brushOrigin;
    }
    // The origin is stored as given, with no reduction to the pattern size.
    dc->state.brushOrigin = {x, y};
    return TRUE;
}
