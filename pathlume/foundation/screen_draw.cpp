/*
 * Draws the shared parts of the full-screen screens: background bitmaps, a title bar whose text
 * colour contrasts with what is behind it, and single lines shrunk through three bold fonts until
 * they fit. It also draws a column of icons, filled polygons and a rotated copy of a bitmap. The
 * drawing functions put back whatever they select into the device context and delete the GDI
 * objects they create. Sizes come from ScaleX and ScaleY, and RotateBitmap reads g_map3DMode to
 * choose a flat copy or one squeezed to half height.
 */
#include "pathlume/foundation/screen_draw.h"

#include <cmath>
#include <string>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"

// Kept on the heap on purpose: a font destroyed during static destruction could
// outlive the drawing objects' own tables.
CFont& g_fontBold21 = *new CFont;
CFont& g_fontBold18 = *new CFont;
CFont& g_fontBold14 = *new CFont;
CFont& g_fontRegular14 = *new CFont;
CFont& g_fontBold12 = *new CFont;
CFont& g_fontRegular12 = *new CFont;

namespace {

// A null text has length 0, so measuring and drawing it do nothing.
int TextLength(LPCWSTR text) {
    return text ? static_cast<int>(std::char_traits<WCHAR>::length(text)) : 0;
}

SIZE MeasureText(HDC dc, LPCWSTR text, int length) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text, length, &size);
    return size;
}

// Dark when at most one of the three bytes is above 0x80.
bool IsDark(COLORREF colour) {
    // Example: RGB(0x90, 0x90, 0x20) has two bytes above 0x80, so it is not dark. A byte of
    // exactly 0x80 does not count as bright.
    int bright =
        (GetRValue(colour) > 0x80) + (GetGValue(colour) > 0x80) + (GetBValue(colour) > 0x80);
    return bright <= 1;
}

void CopyBitmap(HDC dc, HBITMAP bitmap, int width, int height) {
    HDC memory = CreateCompatibleDC(dc);
    // The DC's previous bitmap is put back before DeleteDC, so the caller can still delete the
    // bitmap afterwards.
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
}

}  // namespace

// The colour argument is ignored, and nothing is drawn when the bitmap fails to load.
void PaintScreenBackground(HDC dc, UINT bitmapId, COLORREF) {
    // The screens and dialogs that paint it cover the whole screen; the map-size
    // globals leave out the command bar under the map.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    UINT id = bitmapId >= 1
                  ? bitmapId
                  : (IsLandscapeScreen() ? kBitmapBackgroundLandscape : kBitmapBackgroundPortrait);
    HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
    if (bitmap == nullptr) {
        return;
    }
    CopyBitmap(dc, bitmap, width, height);
    DeleteObject(bitmap);
}

void DrawTitleBar(HDC dc, HWND window, LPCWSTR title) {
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;

    // The strip is copied from its top-left corner over the client size; a missing strip leaves
    // the title on whatever is already there.
    HBITMAP strip = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kBitmapTitleBar));
    if (strip != nullptr) {
        CopyBitmap(dc, strip, width, height);
        DeleteObject(strip);
    }

    // A given title may be two lines (as on the buttons); the window text is taken as it is.
    std::u16string text;
    if (title != nullptr) {
        text = title;
        // Only the first newline becomes a space.
        ReplaceMarkerWithSpace(text.data());
    } else {
        WCHAR buffer[257] = {};
        GetWindowTextW(window, buffer, 257);
        text = buffer;
    }
    const int length = static_cast<int>(text.size());

    CFont font;
    CreateScaledFont(&font, 16, FW_BOLD, nullptr);
    HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(font));
    int y = ScaleY(2);
    SIZE size = MeasureText(dc, text.c_str(), length);
    // A title wider than ScaleY(220) in the 16-pixel bold font falls back to g_fontBold12 and
    // moves down to ScaleY(4).
    if (size.cx > ScaleY(220)) {
        SelectObject(dc, static_cast<HFONT>(g_fontBold12));
        y = ScaleY(4);
        size = MeasureText(dc, text.c_str(), length);
    }

    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldBack = GetBkColor(dc);
    // Sampled after the strip is drawn, so the text colour follows the strip at the centre column,
    // ScaleY(10) down.
    COLORREF sample = GetPixel(dc, width / 2, ScaleY(10));
    COLORREF oldText = SetTextColor(dc, IsDark(sample) ? RGB(255, 255, 255) : RGB(0, 0, 0));
    ExtTextOutW(dc, (width - size.cx) / 2, y, 0, nullptr, text.c_str(), static_cast<UINT>(length),
                nullptr);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    SelectObject(dc, oldFont);
    SetBkMode(dc, oldMode);
}

HGDIOBJ DrawFittedLine(LPCWSTR text, HDC dc, int x, int y, int width, int height, BOOL centre,
                       BOOL erase) {
    // Erasing fills the whole box with the DC's current background colour.
    if (erase) {
        RECT area{x, y, x + width, y + height};
        HBRUSH brush = CreateSolidBrush(GetBkColor(dc));
        FillRect(dc, &area, brush);
        DeleteObject(brush);
    }
    const int length = TextLength(text);
    // Tries the bold 21 font, then 14, then 12; the 12 is used even when the text is still too
    // wide.
    HGDIOBJ previous = SelectObject(dc, static_cast<HFONT>(g_fontBold21));
    SIZE size = MeasureText(dc, text, length);
    if (size.cx > width) {
        SelectObject(dc, static_cast<HFONT>(g_fontBold14));
        size = MeasureText(dc, text, length);
        if (size.cx > width) {
            SelectObject(dc, static_cast<HFONT>(g_fontBold12));
            size = MeasureText(dc, text, length);
        }
    }
    // Centres vertically only when the box is taller than the text, and horizontally only when
    // centre is set and the text is narrower; otherwise x or y stays at the box edge.
    if (height > size.cy) {
        y += (height - size.cy) / 2;
    }
    if (centre && width > size.cx) {
        x += (width - size.cx) / 2;
    }
    ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
    SelectObject(dc, previous);
    // The returned font is the one already selected back.
    return previous;
}

int DrawScaledIcon(int index, HDC dc, const HICON* icons, int count, int rowHeight, UINT row) {
    const int x = ScaleX(23);
    // Centres the column in ScaleY(268). Example at scale 1: count 5 and rowHeight 40 give free
    // 108 and top 54, so index 2 lands at y = 54 + 80 + 9 = 143.
    const int free = ScaleY(268) - (count - 1) * rowHeight;
    const int top = free / 2;
    // An index outside the table has no icon to draw.
    if (dc == nullptr || icons == nullptr || index < 0 || index >= count) {
        // The top is returned even when nothing is drawn.
        return top;
    }
    // A row of 0xFFFFFFFF places the icon at its own index; any other row overrides it.
    const int slot = row == 0xFFFFFFFFu ? index : static_cast<int>(row);
    const int y = top + rowHeight * slot + 9;
    // Icons are 32 pixels when the vertical scale is above 1, otherwise 16.
    const int side = g_screenScaleY.load() > 1.0f ? 32 : 16;
    DrawIconEx(dc, x, y, icons[index], side, side, 0, nullptr, DI_NORMAL);
    return top;
}

void ReplaceMarkerWithSpace(LPWSTR text) {
    if (text == nullptr) {
        return;
    }
    for (; *text != 0; ++text) {
        if (*text == u'\n') {
            *text = u' ';
            return;
        }
    }
}

void DrawFilledPolygon(HDC dc, const POINT* points, int count, COLORREF outline, COLORREF fill) {
    HPEN pen = CreatePen(PS_SOLID, 1, outline);
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Polygon(dc, points, count);
    // Both objects are deselected before deletion.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void RotateBitmap(HDC source, int width, int height, HBITMAP sourceBitmap, HDC destination,
                  HBITMAP destinationBitmap, float angle) {
    HGDIOBJ oldSource = SelectObject(source, sourceBitmap);
    HGDIOBJ oldDestination = SelectObject(destination, destinationBitmap);

    RECT whole{0, 0, width, height};
    // Pre-filled with the source's top-left colour, so destination pixels that map outside the
    // source keep that colour.
    HBRUSH fill = CreateSolidBrush(GetPixel(source, 0, 0));
    FillRect(destination, &whole, fill);
    DeleteObject(fill);

    // The centre uses integer halves: a width of 101 gives 50.
    const float cx = static_cast<float>(width / 2);
    const float cy = static_cast<float>(height / 2);
    const float sine = std::sin(angle);
    const float cosine = std::cos(angle);
    const bool flat = g_map3DMode.load() == 0;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            // Outside flat mode only even rows are sampled, since each pair of rows collapses into
            // one.
            if (!flat && (y & 1) != 0) {
                continue;
            }
            const float dx = static_cast<float>(x) - cx;
            const float dy = static_cast<float>(y) - cy;
            // Maps each destination pixel back to its source pixel by rotating around the centre,
            // which leaves no holes in the destination.
            int sx = RoundHalfAway(dy * sine + dx * cosine + cx);
            int sy = RoundHalfAway(dy * cosine - dx * sine + cy);
            COLORREF colour = GetPixel(source, sx, sy);
            // GetPixel answers CLR_INVALID outside the source, and such pixels keep the fill.
            if (colour == CLR_INVALID) {
                continue;
            }
            if (flat) {
                SetPixel(destination, x, y, colour);
            } else {
                // Squeezes to half height, centred: with a height of 100, row 0 goes to 25 and row
                // 98 to 74.
                SetPixel(destination, x, y / 2 + height / 4, colour);
            }
        }
    }
    SelectObject(source, oldSource);
    SelectObject(destination, oldDestination);
}
