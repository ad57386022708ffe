/*
 * Draws the guidance screen and decides what a tap on it does. Each DrawPanel pass composes a
 * GuidancePanel from the router's banner state (text, rounded distance, arrow bitmap), then paints
 * into an off-screen bitmap in a fixed order: map, navy columns and green banner, the main view's
 * frame, speed, street name, buttons and speaker, the distance bar, the turn-distance box and the
 * arrow, then one BitBlt to the window. The arrow and centre rectangles recorded while drawing are
 * what TapZones hands to ClassifyGuidanceTap, so taps follow the last picture drawn. A pass that
 * finds the vehicle off the route ends the screen through LeaveToMap, which acts only once.
 */
#include "pathlume/shell/guidance_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_draw.h"
#include "pathlume/guidance/guidance_update.h"
#include "pathlume/mapdb/geodesy.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/street_texts.h"
#include "pathlume/route/maneuver_texts.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/banner_state.h"

// Read on every tap; while it is non-zero, taps on the banner and the bottom strip fall through to
// the status box.
std::atomic<DWORD> g_screenChangeBlock{0};

namespace {

constexpr UINT kStringCaption = 6142;
constexpr UINT kStringNoDestination = 6141;
constexpr UINT kStringOffRoad = 6192;
constexpr UINT kBitmapWaiting = 220;
// Road names are shortened to this many characters before they reach the banner.
constexpr size_t kBannerMaxChars = 28;
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kBannerGreen = RGB(0, 128, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kShadow = 0x101010;
// Multiplies a distance in radians of arc into feet or metres; the metre factor is the feet factor
// times 0.3048.
constexpr double kFeetPerRadian = 20902143.302568;
constexpr double kMetresPerRadian = 6370973.27862;

// Shorthand for the vertical screen scale; some horizontal lengths below use it too.
int S(int n) {
    return ScaleY(n);
}

// Half-open test: a point on the right or bottom edge is outside, as GDI leaves those edges
// unfilled.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// snprintf with "%s" truncates to size - 1 characters and always writes a terminator when size is
// non-zero.
void CopyText(char* target, size_t size, const char* text) {
    std::snprintf(target, size, "%s", text);
}

// Reads the shared option bits on each call, so a change of units shows on the next pass.
bool MetricUnits() {
    return (g_options.load() & kOptionMetric) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The bar.

CBarGauge::~CBarGauge() {
    // Frees the pen and brush that Init made; the fill brush lives only inside Draw.
    if (pen_)
        DeleteObject(pen_);
    if (brush_)
        DeleteObject(brush_);
}

void CBarGauge::Init(const RECT& rect, int minimum, int maximum, COLORREF outline, COLORREF frame,
                     COLORREF fill, int direction) {
    rect_ = rect;
    minimum_ = minimum;
    maximum_ = maximum;
    direction_ = direction;
    // Init may run again on the same gauge: the earlier pen and brush are deleted first, so at
    // most one of each is held.
    if (pen_)
        DeleteObject(pen_);
    if (brush_)
        DeleteObject(brush_);
    // The pen outlines the frame, and the frame brush paints its whole inside before the filled
    // part goes over it.
    pen_ = CreatePen(PS_SOLID, 1, outline);
    brush_ = CreateSolidBrush(frame);
    fill_ = fill;
}

void CBarGauge::SetRect(int left, int top, int right, int bottom) {
    rect_ = {left, top, right, bottom};
}

// Example: top 60, bottom 250 gives 188 inner pixels; with scale 0..800 a value of 400 fills 188 *
// 400 / 800 = 94. Values below the minimum fill 0 and values above the maximum fill all 188.
int CBarGauge::FilledHeight(int value) const {
    // A scale of no span would divide by zero: nothing is filled.
    if (maximum_ <= minimum_)
        return 0;
    // Two pixels go to the one-pixel frame lines at top and bottom; a rectangle of two pixels or
    // less fills nothing. 64-bit arithmetic keeps inner * part from overflowing.
    const int64_t inner = std::max<LONG>(rect_.bottom - rect_.top - 2, 0);
    const int64_t span = static_cast<int64_t>(maximum_) - minimum_;
    const int64_t part = std::clamp<int64_t>(static_cast<int64_t>(value) - minimum_, 0, span);
    return static_cast<int>(inner * part / span);
}

void CBarGauge::Draw(HDC dc, int value) {
    // The context's pen and brush are restored before the fill, so the caller's selections survive
    // the call.
    HGDIOBJ oldPen = SelectObject(dc, pen_);
    HGDIOBJ oldBrush = SelectObject(dc, brush_);
    Rectangle(dc, rect_.left, rect_.top, rect_.right, rect_.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    const int filled = FilledHeight(value);
    if (filled <= 0)
        return;
    RECT inside{rect_.left + 1, rect_.top + 1, rect_.right - 1, rect_.bottom - 1};
    // Direction 0 grows the fill down from the top edge; any other value grows it up from the
    // bottom.
    if (direction_ == 0)
        inside.bottom = inside.top + filled;
    else
        inside.top = inside.bottom - filled;
    // A fresh brush per call, deleted at once, so fill_ needs no GDI object of its own.
    HBRUSH fill = CreateSolidBrush(fill_);
    FillRect(dc, &inside, fill);
    DeleteObject(fill);
}

// Covers the whole rectangle, frame included, in whatever background colour the context has now.
void CBarGauge::Erase(HDC dc) {
    HBRUSH background = CreateSolidBrush(GetBkColor(dc));
    FillRect(dc, &rect_, background);
    DeleteObject(background);
}

// ---------------------------------------------------------------------------------
// What a pass shows.

int32_t GuidanceBarScale(int32_t switchDistance, bool metric) {
    // Example: a switch distance of 0 or below in metric units gives 243; a switch distance of 500
    // gives 500 whatever the units.
    if (switchDistance > 0)
        return switchDistance;
    return metric ? kGuidanceBarMetres : kGuidanceBarFeet;
}

GuidancePanel ComposeGuidancePanel() {
    GuidancePanel p;
    CRouter* router = g_router;
    // Without a router or a route the panel carries only the "no destination" text: hasRoute stays
    // false, no distance, no arrow.
    if (!router || !(router->state & kRouterRouteState)) {
        WCHAR none[GuidancePanel::kTextSize];
        if (!LoadResString(kStringNoDestination, none, GuidancePanel::kTextSize, FALSE))
            none[0] = 0;
        size_t i = 0;
        // The wide resource text is narrowed unit by unit, keeping the low byte of each, and stops
        // one short of the buffer for the terminator.
        for (; none[i] && i + 1 < GuidancePanel::kTextSize; ++i)
            p.text[i] = static_cast<char>(none[i]);
        p.text[i] = 0;
        return p;
    }
    p.hasRoute = true;
    const BannerState b = GetBannerState(router);
    // Banner hidden: a route exists but the panel has no text, the no-distance value and no arrow.
    if (!b.show)
        return p;
    const CRouter& r = *router;
    const Maneuver& maneuver = r.maneuvers[b.maneuver];
    p.hasManeuver = true;
    // Waiting means the vehicle is not yet placed on the route; then no distance is measured and
    // no turn arrow is chosen.
    p.waiting = !b.placed;
    char line[kManeuverTextSize] = {};
    if (!p.waiting) {
        // The distance is converted only when finite and under a billion units, so rounding it to
        // int32 stays in range; otherwise kGuidanceNoDistance remains.
        const double radians = r.GetFirstManeuverDistance();
        const double units = radians * (MetricUnits() ? kMetresPerRadian : kFeetPerRadian);
        if (std::isfinite(units) && std::fabs(units) < 1e9)
            p.distance = RoundHalfAway(static_cast<float>(units));
        // The formatted distance becomes the banner text whenever no branch below overwrites it,
        // for example when placed, at a phase other than 0 and not at the next maneuver.
        FormatDistance(static_cast<FLOAT>(radians), line, sizeof line);
    }
    // In the name variant the banner names the current link, else shows the off-road string, else
    // the fixed instruction.
    if (b.nameVariant) {
        if (b.current) {
            GetLinkStreetName(g_linkInfo, b.current->linkId, b.current->attributes, kPrimaryNames,
                              line, sizeof line, false);
        } else if (b.offRoadIndication) {
            LoadStringText(kStringOffRoad, line, sizeof line);
        } else {
            CopyText(line, sizeof line, "PROCEED TO THE NEAREST ROAD");
        }
    } else if (!p.waiting || !b.promptOn) {
        if (b.phase == 0 || b.atNext) {
            if (!FormatManeuverRoadName(r, line, maneuver, false, sizeof line))
                line[0] = 0;
        }
    } else if (!b.current) {
        line[0] = 0;
        if (b.lastLink)
            GetLinkStreetName(g_linkInfo, b.lastLink->linkId, b.lastLink->attributes, kPrimaryNames,
                              line, sizeof line, false);
    } else {
        CopyText(line, sizeof line,
                 b.fixValid ? "PLEASE START DRIVING..." : "WAITING FOR GPS SIGNAL...");
    }
    // Forces a terminator at the end of the buffer whatever the writers above left there.
    line[sizeof line - 1] = 0;
    ShortenRoadName(line, kBannerMaxChars);
    CopyText(p.text, sizeof p.text, line);
    if (!p.waiting) {
        // The name variant always shows the U-turn icon; otherwise the icon of the kind the router
        // shows for this maneuver.
        const uint32_t kind = b.nameVariant ? kManeuverUTurn : ShownManeuverKind(r, b.maneuver);
        p.arrowId = static_cast<UINT>(ManeuverIconId(kind));
    } else if (b.fixValid) {
        p.arrowId = kBitmapWaiting;
    }
    return p;
}

// Zones are tested in a fixed order and the first hit wins, so overlaps go to the earlier zone.
// Without a route the centre, arrow and banner are skipped; example: a banner tap while changes
// are blocked falls through to StatusBox.
GuidanceTap ClassifyGuidanceTap(const GuidanceTapZones& z, POINT p, bool routeExists,
                                bool changeBlocked) {
    if (Inside(z.menuButton, p))
        return GuidanceTap::MenuButton;
    if (Inside(z.speaker, p))
        return GuidanceTap::Speaker;
    if (routeExists) {
        if (Inside(z.centre, p))
            return GuidanceTap::BackToMap;
        if (Inside(z.arrow, p))
            return GuidanceTap::RepeatPrompt;
        if (Inside(z.banner, p) && !changeBlocked)
            return GuidanceTap::RouteList;
    }
    if (Inside(z.bottomStrip, p) && !changeBlocked)
        return GuidanceTap::LocationInfo;
    return GuidanceTap::StatusBox;
}

// ---------------------------------------------------------------------------------
// The window.

BEGIN_MESSAGE_MAP(CGuidanceView, CFullScreenChild)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
END_MESSAGE_MAP()

CGuidanceView::CGuidanceView(CMainView& view) : CFullScreenChild(view) {
    // The scale by units is only a start; OnCreate replaces it with the guidance update's switch
    // distance when there is one.
    bannerBrush_ = CreateSolidBrush(kBannerGreen);
    fullScale_ = MetricUnits() ? kGuidanceBarMetres : kGuidanceBarFeet;
    bannerHeight_ = S(36);
}

CGuidanceView::~CGuidanceView() {
    if (m_hWnd)
        DestroyWindow();
    // The buffer's original bitmap is put back before the context is deleted, so memBitmap_ is no
    // longer selected when it is freed.
    if (memDC_) {
        SelectObject(memDC_, memOldBitmap_);
        DeleteDC(memDC_);
    }
    if (memBitmap_)
        DeleteObject(memBitmap_);
    DeleteObject(bannerBrush_);
}

BOOL CGuidanceView::Create(UINT controlId) {
    return CreateScreen(kStringCaption, controlId);
}

int CGuidanceView::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    const int w = cs->cx;
    // The full-screen layout runs the bar to 250 scaled pixels, the normal one to 200; both sit in
    // a column 25 pixels wide at the right edge.
    barRectFull_ = {w - ScaleX(27), S(60), w - ScaleX(2), S(250)};
    barRectNormal_ = {w - ScaleX(27), S(60), w - ScaleX(2), S(200)};
    // FitBar then stops the bar above the status box of this window's size.
    barRect_ = FitBar(view_.fullScreen ? barRectFull_ : barRectNormal_, RECT{0, 0, cs->cx, cs->cy});
    fullScale_ = GuidanceBarScale(g_guidanceSwitchDistance, MetricUnits());
    // Scale from 0 to the full scale, white outline, navy inside, yellow fill growing down from
    // the top.
    bar_.Init(barRect_, 0, fullScale_, kWhite, barFrame_, kYellow, 0);
    return 0;
}

// The window is resized to the view's client area. The bar takes a layout ending at 190, which
// DrawPanel replaces with the full or normal layout on its next pass, since their heights differ.
void CGuidanceView::Relayout() {
    RECT client{};
    view_.GetClientRect(&client);
    MoveWindow(0, 0, client.right, client.bottom, TRUE);
    barRect_ = FitBar({client.right - ScaleX(27), S(60), client.right - ScaleX(2), S(190)}, client);
    bar_.SetRect(barRect_.left, barRect_.top, barRect_.right, barRect_.bottom);
}

// Rectangles of this screen that lie over the map; with no window or an empty client none are
// added.
void CGuidanceView::GetMapCovers(std::vector<RECT>* covers) {
    RECT client{};
    if (m_hWnd)
        GetClientRect(&client);
    const int w = client.right, b = client.bottom;
    if (w <= 0 || b <= 0)
        return;
    // The navy columns either side of the map column, the banner with the turn arrow
    // under it, the distance box at the column's right, the band at the bottom, and
    // the speaker and street name over the bottom bar.
    const int column = RoundHalfAway(0.75f * w);
    const int margin = (w - column) / 2;
    covers->push_back({0, 0, margin, b});
    covers->push_back({w - margin, 0, w, b});
    covers->push_back({0, 0, w, bannerHeight_});
    covers->push_back({0, bannerHeight_, S(48), bannerHeight_ + S(48)});
    covers->push_back({0, BandTop(b), w, b});
    // At scale 1 and width 240 the distance box ends at (240 + 180) / 2 - 4 = 206 and spans
    // 146..206, 22 pixels tall under the banner.
    const int distanceRight = (w + column) / 2 - ScaleX(4);
    covers->push_back(
        {distanceRight - ScaleX(60), bannerHeight_, distanceRight, bannerHeight_ + S(22)});
    // The street's band and the speaker where the view draws them: the speaker's place
    // stood 20 pixels above it, and beside it at a horizontal scale below 2.
    covers->push_back(view_.StreetNameBand(client));
    const int speakerLeft = view_.SpeakerLeft();
    const int speakerBottom = SpeakerArea(client).bottom;
    covers->push_back({speakerLeft - ScaleX(2), speakerBottom - S(45), speakerLeft + ScaleX(25),
                       speakerBottom - S(18)});
    covers->push_back(view_.MenuButtonArea());
}

int CGuidanceView::GetZoomIndex() {
    // The zoom is the map view's own, so this screen and the map share it.
    return view_.MapView().GetUserZoomIndex();
}

// The background is never erased: each pass covers the whole client with one BitBlt, and an erase
// would show as flicker.
BOOL CGuidanceView::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CGuidanceView::OnPaint() {
    CPaintDC paint(this);
    // While the application is active, each paint brings the view's frame window to the foreground
    // before drawing.
    if (g_windowActive.load()) {
        if (CWnd* frame = view_.GetParent())
            ::SetForegroundWindow(frame->m_hWnd);
    }
    DrawPanel(paint.GetSafeHdc());
}

void CGuidanceView::LeaveToMap() {
    // leaving_ also makes every later DrawPanel return at once, so the screen is not painted while
    // the view tears it down.
    if (leaving_)
        return;
    leaving_ = true;
    CloseScreen();
}

void CGuidanceView::DrawMap(HDC target, const RECT& client) {
    CMapView& map = view_.MapView();
    HDC back = map.GetBackBufferDC();
    // While maps are loading or the map has no back buffer, the client is filled navy instead of a
    // map.
    if (g_mapsLoading.load() != 0 || !back) {
        HBRUSH navy = CreateSolidBrush(kNavy);
        FillRect(target, &client, navy);
        DeleteObject(navy);
        return;
    }
    SetBkMode(back, OPAQUE);
    float longitude = 0, latitude = 0, heading = 0;
    // The centre and heading worked out here feed UpdateView; a forced redraw is requested once
    // and the flag cleared.
    map.UpdateCentreAndHeading(&longitude, &latitude, &heading, 0, 1);
    if (view_.forceRedraw) {
        map.Force();
        view_.forceRedraw = FALSE;
    }
    map.UpdateView(longitude, latitude, heading, back, 1);
    map.DrawVehicle(nullptr, back);
    // The map's back buffer is copied whole into the target, which every later drawing step paints
    // over.
    BitBlt(target, 0, 0, client.right, client.bottom, back, 0, 0, SRCCOPY);
}

RECT CGuidanceView::SpeakerArea(const RECT& client) {
    // Example at scale 1 on a 320-pixel client: the area ends at 300, leaving the bottom 20 pixels
    // out.
    return {client.left, client.top, client.right, client.bottom - S(20)};
}

// Example at scale 1: a bar from 60 to 250 with the status box at 230 ends at 226; a status box
// above the bar's top leaves a bar of zero height rather than an inverted one.
RECT CGuidanceView::FitBar(RECT bar, const RECT& client) const {
    // The bar ends above the status box: on a screen shorter than the portrait one
    // (landscape, square) it ran down over the box's right half.
    bar.bottom =
        std::max<LONG>(bar.top, std::min<LONG>(bar.bottom, view_.StatusBoxTop(client) - S(4)));
    return bar;
}

int CGuidanceView::BandTop(int clientHeight) const {
    // Example in the normal layout at scale 1: banner 36 on a 320-pixel client gives 36 + 262 + 2
    // = 300. Full screen uses a fixed 268 scaled.
    return view_.fullScreen ? RoundHalfAway(268 * g_screenScaleY.load())
                            : bannerHeight_ + (clientHeight - S(58)) + 2;
}

void CGuidanceView::DrawBanner(HDC dc, const RECT& client) {
    HBRUSH navy = CreateSolidBrush(kNavy);
    // The map column is three quarters of the width, centred; navy either side.
    const int column = RoundHalfAway(0.75f * client.right);
    const int margin = (client.right - column) / 2;
    const RECT left{0, 0, margin, client.bottom};
    const RECT right{client.right - margin, 0, client.right, client.bottom};
    FillRect(dc, &left, navy);
    FillRect(dc, &right, navy);
    const RECT band{0, BandTop(client.bottom), client.right, client.bottom};
    FillRect(dc, &band, navy);
    DeleteObject(navy);

    // The banner is a white-outlined rectangle in the green brush, drawn over the map across the
    // full width.
    HGDIOBJ oldBrush = SelectObject(dc, bannerBrush_);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    Rectangle(dc, 0, 0, client.right, bannerHeight_);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);

    WCHAR text[GuidancePanel::kTextSize];
    size_t i = 0;
    // Each byte widens through unsigned char, so a byte above 127 becomes the same code point
    // rather than a negative value.
    for (; panel_.text[i] && i + 1 < GuidancePanel::kTextSize; ++i)
        text[i] = static_cast<unsigned char>(panel_.text[i]);
    text[i] = 0;
    // An empty text still leaves the green banner drawn, only without words.
    if (!text[0])
        return;
    const int inset = 3;
    const int x = inset, y = inset, width = client.right - 2 * inset,
              height = bannerHeight_ - 2 * inset;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    // A dark copy two pixels down and right goes first, then the white text over it; each
    // DrawFittedLine returns the font it replaced, which is put back.
    const COLORREF oldColour = SetTextColor(dc, kShadow);
    HGDIOBJ oldFont = DrawFittedLine(text, dc, x + 2, y + 2, width, height, FALSE, FALSE);
    SelectObject(dc, oldFont);
    SetTextColor(dc, kWhite);
    oldFont = DrawFittedLine(text, dc, x, y, width, height, FALSE, FALSE);
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}

void CGuidanceView::DrawArrow(HDC dc) {
    // Reset on every pass, so a pass without an arrow leaves no arrow zone for taps.
    arrowRect_ = {};
    if (panel_.arrowId == 0)
        return;
    // The bitmap is loaded and freed on each pass; a failed load leaves the zone empty.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadScaledImage(panel_.arrowId, IMAGE_BITMAP, 0, 0, 0));
    if (!bitmap)
        return;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    // The arrow is tapped where it is drawn, under the banner.
    arrowRect_ = {0, bannerHeight_, info.bmWidth, bannerHeight_ + info.bmHeight};
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    BitBlt(dc, 0, bannerHeight_, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(bitmap);
    // The white square is 48 scaled pixels at the banner's lower left, whatever the bitmap's size.
    const int side = S(48);
    const POINT square[5] = {{0, bannerHeight_},
                             {side, bannerHeight_},
                             {side, bannerHeight_ + side},
                             {0, bannerHeight_ + side},
                             {0, bannerHeight_}};
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    Polyline(dc, square, 5);
    SelectObject(dc, oldPen);
}

void CGuidanceView::DrawPanel(HDC paintDC) {
    // Drawing stops once leaving has begun or before the window exists.
    if (leaving_ || !m_hWnd)
        return;
    // Off the route: back to the map, which shows the new route once it is made.
    if (g_router && g_router->offRouteCount != 0) {
        LeaveToMap();
        return;
    }
    RECT client{};
    GetClientRect(&client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    // Without a paint context a window context is taken, and each return path below releases it.
    HDC dc = paintDC ? paintDC : ::GetDC(m_hWnd);
    if (!dc)
        return;
    // The buffer is rebuilt whenever the client size changes; the first bitmap the new context
    // held is kept for the destructor.
    if (!memDC_ || memSize_.cx != client.right || memSize_.cy != client.bottom) {
        if (!memDC_) {
            memDC_ = CreateCompatibleDC(dc);
            memOldBitmap_ = nullptr;
        }
        HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
        // On failure the pass draws nothing and keeps any older buffer, and the next pass tries
        // again.
        if (!memDC_ || !bitmap) {
            if (bitmap)
                DeleteObject(bitmap);
            if (!paintDC)
                ::ReleaseDC(m_hWnd, dc);
            return;
        }
        HGDIOBJ previous = SelectObject(memDC_, bitmap);
        if (!memOldBitmap_)
            memOldBitmap_ = previous;
        if (memBitmap_)
            DeleteObject(memBitmap_);
        memBitmap_ = bitmap;
        memSize_ = {client.right, client.bottom};
    }
    // The earlier distance lets the bar be erased once when the distance rises past the scale, for
    // example from 700 to 900 on a scale of 800.
    const int32_t previous = distance_;
    panel_ = ComposeGuidancePanel();
    distance_ = panel_.distance;

    DrawMap(memDC_, client);
    HGDIOBJ oldFont = SelectObject(memDC_, static_cast<HFONT>(g_fontBold21));
    DrawBanner(memDC_, client);
    SelectObject(memDC_, oldFont);
    if (previous <= fullScale_ && distance_ > fullScale_)
        bar_.Erase(memDC_);

    view_.DrawFrameBitmaps(client, FALSE, memDC_);
    view_.DrawSpeedEta(memDC_, client);
    view_.DrawStreetName(memDC_, client);
    view_.LayoutMapButtons(client, memDC_);
    view_.DrawSpeakerIcon(SpeakerArea(client), memDC_, TRUE);

    // Checked again after the view's drawing; leaving here skips the final copy to the window.
    if (g_router && g_router->offRouteCount != 0) {
        if (!paintDC)
            ::ReleaseDC(m_hWnd, dc);
        LeaveToMap();
        return;
    }
    // The bar is reset only when its height differs from the current layout's, which also undoes
    // the rectangle Relayout set.
    const RECT layout = FitBar(view_.fullScreen ? barRectFull_ : barRectNormal_, client);
    const RECT& current = bar_.Rect();
    if (current.bottom - current.top != layout.bottom - layout.top)
        bar_.SetRect(layout.left, layout.top, layout.right, layout.bottom);
    // Above the full scale the bar is not drawn at all.
    if (distance_ <= fullScale_)
        bar_.Draw(memDC_, distance_);
    // The distance box shows only with a route and the vehicle placed on it.
    if (panel_.hasRoute && !panel_.waiting) {
        // The distance box just under the banner, at the map column's right.
        const int column = RoundHalfAway(0.75f * client.right);
        const RECT box{0, bannerHeight_ - S(20), (client.right + column) / 2, client.bottom};
        view_.DrawTurnDistance(memDC_, box, true);
    }
    const int mapHeight = view_.GetMapHeight();
    // The centre zone is the map area inset by 50 and 40 scaled pixels, stored here for TapZones.
    centreRect_ = {S(50), S(40), client.right - S(50), mapHeight - S(40)};
    DrawArrow(memDC_);

    BitBlt(dc, 0, 0, client.right, client.bottom, memDC_, 0, 0, SRCCOPY);
    if (!paintDC)
        ::ReleaseDC(m_hWnd, dc);
}

// The centre and arrow zones are the ones the last pass drew; the bottom strip runs from the menu
// button's right to the status box, 20 pixels tall.
GuidanceTapZones CGuidanceView::TapZones() const {
    RECT client{};
    GetClientRect(&client);
    GuidanceTapZones z{};
    z.menuButton = view_.menuButtonRect;
    z.speaker = view_.speakerRect;
    z.centre = centreRect_;
    z.arrow = arrowRect_;
    z.banner = {0, 0, client.right, bannerHeight_};
    z.bottomStrip = {view_.menuButtonRect.right, client.bottom - S(20),
                     client.right - view_.statBoxWidth, client.bottom};
    return z;
}

void CGuidanceView::OnLButtonDown(UINT flags, CPoint point) {
    const POINT p{point.x, point.y};
    const bool routeExists = g_router && (g_router->state & kRouterRouteState);
    BOOL handled = TRUE;
    // Any outcome but a status box step the view declines counts as handled for the view.
    switch (ClassifyGuidanceTap(TapZones(), p, routeExists, g_screenChangeBlock.load() != 0)) {
        case GuidanceTap::MenuButton:
            // The map first; the view then takes the press on its own menu button.
            LeaveToMap();
            // The press goes on to the view after this screen has asked to leave, so the view's
            // own menu button takes it.
            view_.PostMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
            break;
        case GuidanceTap::Speaker:
            view_.ToggleMute(FALSE);
            DrawPanel(nullptr);
            break;
        case GuidanceTap::BackToMap:
            // The map then takes the press on: a drag begun here pans it, as on the map.
            LeaveToMap();
            // kInputHandedOn marks the press as handed on from this screen.
            view_.PostMessage(WM_LBUTTONDOWN, kInputHandedOn, MAKELPARAM(point.x, point.y));
            break;
        case GuidanceTap::RepeatPrompt:
            view_.RepeatGuidance();
            break;
        case GuidanceTap::RouteList:
            // The route list is asked for by message, so the switch happens after this handler
            // returns.
            view_.PostMessage(WM_USER, kViewSwitchScreen, kScreenRouteList);
            break;
        case GuidanceTap::LocationInfo:
            view_.ShowLocationInfo();
            break;
        case GuidanceTap::StatusBox:
            // A status box that takes no step leaves the tap unhandled.
            if (view_.CycleStatBoxMode(m_hWnd, point.x, point.y, 1) == 0)
                handled = FALSE;
            break;
    }
    view_.tapHandled = handled;
}

void CGuidanceView::OnLButtonUp(UINT flags, CPoint point) {
    // Releases go to the view, which receives the presses this screen hands on.
    view_.OnLButtonUp(flags, point);
}

void CGuidanceView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    switch (key) {
        // Up, Down and Return are swallowed here; all other keys go to the base screen.
        case VK_UP:
        case VK_DOWN:
        case VK_RETURN:
            return;
        default:
            CFullScreenChild::OnKeyDown(key, repeat, flags);
            return;
    }
}

CChildScreen* MakeGuidanceScreen(CMainView& view, UINT controlId) {
    return MakeChildScreen<CGuidanceView>(view, controlId);
}
