// Zoom steps, the scale bar under the map and the two zoom buttons beside it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pathlume/display/map_theme.h"
#include "pathlume/display/map_view.h"
#include "pathlume/foundation/registry_helpers.h"

namespace {

// The feet radius is the metres radius divided by 0.3048, so a metric and an imperial bar for the
// same distance come out the same length.
constexpr double kEarthRadiusMetres = 6370973.27862;
constexpr double kEarthRadiusFeet = 20902143.302568;
constexpr int kFeetPerMile = 5280;

// A zoom value below a mile in Mile/Yards units, in whole yards: the distances are in
// yards there, and a bar in feet beside them read "500 ft" where the route list said
// "160 yd". The bar is drawn as long as the yards it names.
bool YardsBelowAMile(int feet) {
    // Metric always wins: yards appear only when the metric option is off, the yards option is on
    // and the value is under 5280 feet.
    const DWORD options = g_options.load();
    return !(options & kOptionMetric) && (options & kOptionYards) && feet < kFeetPerMile;
}
int WholeYards(int feet) {
    // For example, 500 ft gives 500 / 3 = 166.67, which RoundHalfAway turns into the whole yard
    // count shown on the bar.
    return RoundHalfAway(static_cast<float>(feet) / 3.0f);
}

}  // namespace

// Returns 1 without touching any state when the index is already current or outside the level
// count for the current 2D/3D mode, and 0 after a change. The old index is saved before the new
// one is stored.
int CMapView::SetZoom(int index) {
    const int count =
        g_map3DMode.load() != 0 ? g_mapTheme.zoomLevelCount2 : g_mapTheme.zoomLevelCount;
    if (index == zoomIndex_ || index < 0 || index > count - 1)
        return 1;
    savedZoomIndex_ = zoomIndex_;
    StoreZoomIndex(index);
    span_ = ZoomSpan(index);
    return 0;
}

// A lower index is a closer zoom, so zooming in steps down and stops at index 0.
int CMapView::ZoomIn() {
    if (zoomIndex_ <= 0)
        return 1;
    return SetZoom(zoomIndex_ - 1);
}

int CMapView::ZoomOut() {
    const int count =
        g_map3DMode.load() != 0 ? g_mapTheme.zoomLevelCount2 : g_mapTheme.zoomLevelCount;
    if (zoomIndex_ >= count - 1)
        return 1;
    return SetZoom(zoomIndex_ + 1);
}

// A negative side gives the first button and any other value gives the second. Both boxes take
// their size from the zoom-in picture, and their position is whatever the last DrawScaleBar
// stored.
RECT CMapView::ZoomButtonBox(int side) const {
    const int left = side < 0 ? firstButtonLeft_ : secondButtonLeft_;
    return {left, buttonRow_, left + zoomInImage_.width, buttonRow_ + zoomInImage_.height};
}

// Each box is grown by 8 scaled pixels on every side. The first button is tested first, so it wins
// where the grown boxes overlap.
int CMapView::HitTest(int x, int y) const {
    const int growX = RoundHalfAway(8 * g_screenScaleX.load());
    const int growY = RoundHalfAway(8 * g_screenScaleY.load());
    auto inside = [&](int side) {
        const RECT box = ZoomButtonBox(side);
        return x >= box.left - growX && x < box.right + growX && y >= box.top - growY &&
               y < box.bottom + growY;
    };
    if (inside(-1))
        return -1;
    if (inside(1))
        return 1;
    return 0;
}

// For example, at scale 0.6 with a 30-wide picture: first = 52, and second = max(68, 52 + 30 + 2)
// = 84.
void CMapView::ZoomButtonLefts(int* first, int* second) const {
    const float scaleX = g_screenScaleX.load();
    const int width = zoomInImage_.bitmap ? zoomInImage_.width : RoundHalfAway(23 * scaleX);
    // The second stands clear of the first: at a horizontal scale below the pictures'
    // own they lay on each other.
    *first = RoundHalfAway(87 * scaleX);
    *second = std::max(RoundHalfAway(114 * scaleX), *first + width + RoundHalfAway(4 * scaleX));
}

int CMapView::ScaleBarRow(const RECT& rect) const {
    // The bar sits 53 scaled pixels above the bottom while panning, and 33 otherwise.
    return rect.bottom - RoundHalfAway((Panning() ? 53 : 33) * g_screenScaleY.load());
}

int CMapView::ScaleBarTextTop(const RECT& rect) const {
    return ScaleBarRow(rect) - RoundHalfAway(6 * g_screenScaleY.load());
}

// Division is whole-number, so 1500 m reads "1 km" and 7000 ft reads "1 mi". In 3D mode the label
// is the 1-based zoom step instead of a distance.
std::string CMapView::ScaleBarText() const {
    char text[32];
    const int v = static_cast<int>(g_mapTheme.GetZoomValue(zoomIndex_));
    if (g_map3DMode.load() != 0)
        std::snprintf(text, sizeof text, "Zoom %d", zoomIndex_ + 1);
    else if (g_options.load() & kOptionMetric)
        std::snprintf(text, sizeof text, "%d %s", v < 1000 ? v : v / 1000, v < 1000 ? "m" : "km");
    else if (YardsBelowAMile(v))
        std::snprintf(text, sizeof text, "%d yd", WholeYards(v));
    else
        std::snprintf(text, sizeof text, "%d %s", v < kFeetPerMile ? v : v / kFeetPerMile,
                      v < kFeetPerMile ? "ft" : "mi");
    return text;
}

// Pixels per unit of distance come from the view width over the arc that span_ degrees make on the
// earth. For example, with a 480-pixel width, span_ 0.1 and 1000 m: the arc is about 11119 m, so
// the bar is about 43 pixels long. If longitudeSpan_ is not positive, the result is 0.
int CMapView::ScaleBarLength() const {
    const int feetOrMetres = static_cast<int>(g_mapTheme.GetZoomValue(zoomIndex_));
    // Yards go back to feet so the bar matches the rounded label: 500 ft becomes 167 yd, and the
    // bar is drawn for 501 ft.
    const double v = g_map3DMode.load() == 0 && YardsBelowAMile(feetOrMetres)
                         ? 3.0 * WholeYards(feetOrMetres)
                         : feetOrMetres;
    const double radius =
        (g_options.load() & kOptionMetric) ? kEarthRadiusMetres : kEarthRadiusFeet;
    const double pixelsPerDegreeLongitude =
        longitudeSpan_ > 0 ? (viewRect_.right - viewRect_.left) / longitudeSpan_ : 0;
    if (span_ <= 0)
        return 0;
    return static_cast<int>(v * longitudeSpan_ * pixelsPerDegreeLongitude /
                            (span_ * 0.0174532924 * radius));
}

// Gives one padded rectangle holding the bar, its label and both buttons. It repeats
// DrawScaleBar's geometry but works out the button lefts itself, so it does not depend on a
// previous draw.
RECT CMapView::ScaleBarCover(const RECT& rect) const {
    const float scaleX = g_screenScaleX.load(), scaleY = g_screenScaleY.load();
    const int length = ScaleBarLength();
    const int x0 = ((rect.right - rect.left) - length) / 2, x1 = x0 + length;
    const int y = ScaleBarRow(rect);
    const int row = y + RoundHalfAway(10 * scaleY);
    const int width = zoomInImage_.bitmap ? zoomInImage_.width : RoundHalfAway(23 * scaleX);
    const int height = zoomInImage_.bitmap ? zoomInImage_.height : RoundHalfAway(23 * scaleY);
    // The text is centred on the bar and may stand out past a short one.
    const int textReach = RoundHalfAway(30 * scaleX);
    const int mid = (x0 + x1) / 2;
    const int pad = RoundHalfAway(2 * scaleX);
    int first = 0, second = 0;
    ZoomButtonLefts(&first, &second);
    return {std::min({x0, mid - textReach, first}) - pad, y - RoundHalfAway(8 * scaleY) - pad,
            std::max({x1, mid + textReach, second + width}) + pad, row + height + pad};
}

// A null dc falls back to offscreenDC_, and nothing is drawn if that is null too.
void CMapView::DrawScaleBar(const RECT& rect, HDC dc) {
    if (!dc)
        dc = offscreenDC_;
    if (!dc)
        return;
    scaleBarRect_ = rect;
    const float scaleX = g_screenScaleX.load(), scaleY = g_screenScaleY.load();
    const int length = ScaleBarLength();
    const COLORREF background = g_mapTheme.BackgroundColour();
    const int x0 = ((rect.right - rect.left) - length) / 2, x1 = x0 + length;
    const int y = ScaleBarRow(rect);
    const bool night = g_mapTheme.ColourMode() == 1;

    // A background-coloured pen 5 scaled pixels wide is drawn under the end ticks and the bar, so
    // they stay readable over the map.
    HPEN halo = CreatePen(PS_SOLID, RoundHalfAway(5 * scaleX), background);
    HGDIOBJ oldPen = SelectObject(dc, halo);
    const int t3 = RoundHalfAway(3 * scaleY), t4 = RoundHalfAway(4 * scaleY);
    MoveToEx(dc, x0, y - t3, nullptr);
    LineTo(dc, x0, y + t3);
    MoveToEx(dc, x0, y, nullptr);
    LineTo(dc, x1, y);
    MoveToEx(dc, x1, y - t3, nullptr);
    LineTo(dc, x1, y + t3);
    SelectObject(dc, GetStockObject(night ? WHITE_PEN : BLACK_PEN));
    // The dark ticks reach 4 scaled pixels, one beyond the halo's 3, and the dark horizontal line
    // is left for after the label so it can be split around it.
    MoveToEx(dc, x0, y - t4, nullptr);
    LineTo(dc, x0, y + t4);
    MoveToEx(dc, x1, y - t4, nullptr);
    LineTo(dc, x1, y + t4);

    // These stored positions are what ZoomButtonBox and HitTest use, so hit testing follows the
    // last draw.
    buttonRow_ = y + RoundHalfAway(10 * scaleY);
    ZoomButtonLefts(&firstButtonLeft_, &secondButtonLeft_);
    if (zoomOutImage_.bitmap)
        zoomOutImage_.Draw(dc, firstButtonLeft_, buttonRow_, 0, 0, 0, 0);
    if (zoomInImage_.bitmap)
        zoomInImage_.Draw(dc, secondButtonLeft_, buttonRow_, 0, 0, 0, 0);

    LOGFONTW spec{};
    spec.lfHeight = RoundHalfAway(12 * scaleY);
    spec.lfWeight = 700;
    spec.lfQuality = 5;
    std::memcpy(spec.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    HFONT font = CreateFontIndirectW(&spec);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const COLORREF oldColour = SetTextColor(dc, night ? 0xFFFFFF : 0x000000);
    const COLORREF oldBackground = SetBkColor(dc, background);
    const std::string narrow = ScaleBarText();
    const std::u16string text(narrow.begin(), narrow.end());
    SIZE extent{0, 0};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()),
                          static_cast<int>(text.size()), &extent);
    const int w = extent.cx;
    // The strip around the bar is cleared only when the zoom has changed since the last draw.
    if (zoomIndex_ != lastScaleZoom_) {
        HBRUSH brush = CreateSolidBrush(background);
        RECT strip = {x0 + 2, y - 4, x1, y + 4};
        FillRect(dc, &strip, brush);
        DeleteObject(brush);
        lastScaleZoom_ = zoomIndex_;
    }
    // With t6 at 6 scaled pixels, the label box is 12 scaled pixels tall, centred on the bar row.
    const int t6 = y - ScaleBarTextTop(rect);
    RECT box = {x0, y - t6, x1, y + t6};
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // For example, with a 100-pixel bar and 40-pixel text, the line runs to x0 + 29 and resumes at
    // x0 + 71, leaving the label in a gap.
    const int gap = x0 + (length - w) / 2;
    MoveToEx(dc, x0, y, nullptr);
    LineTo(dc, gap - 1, y);
    MoveToEx(dc, gap + w + 1, y, nullptr);
    LineTo(dc, x1, y);

    // The old objects are selected back before the pen and font are deleted, since GDI objects
    // must not be deleted while selected into a DC.
    SetBkColor(dc, oldBackground);
    SetTextColor(dc, oldColour);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldPen);
    DeleteObject(halo);
}
