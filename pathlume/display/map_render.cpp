// One frame of the map into the view's off-screen buffer: background, roads, the
// destination flag and the next-maneuver arrow, the notice for a fix outside the
// map and, in 3D, the sky band. The pens and brushes of the road classes come from
// the theme's current colour set.
#include "pathlume/display/map_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pathlume/display/map_labels.h"
#include "pathlume/display/map_theme.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_draw.h"
#include "pathlume/mapdb/geodesy.h"

// Brushes are created only in 3D, so a 2D set leaves those slots null; the null checks let either
// kind of set be destroyed, and each handle is deleted once when the set goes out of scope at the
// end of RenderMap.
MapGdiSet::~MapGdiSet() {
    for (auto& group : pens)
        for (HPEN& pen : group)
            if (pen)
                DeleteObject(pen);
    if (dashed)
        DeleteObject(dashed);
    for (HBRUSH& brush : brushes)
        if (brush)
            DeleteObject(brush);
}

// Fills the set from the theme's current colour set, so RenderMap must select that colour set
// first. The set gets class colours, special colours and their casings, then eight pens per road
// class, the 3D brushes and the dashed pen.
void CMapView::BuildThemeGdi(MapGdiSet& set) {
    const DWORD colourTheme = RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"ColorTheme", 0);
    const int mode = g_mapTheme.ColourMode();
    // The theme numbers road classes 1 to 5; the set's arrays hold them at 0 to 4.
    for (int c = 1; c <= 5; ++c) {
        set.classFill[c - 1] = g_mapTheme.RoadColour(c);
        set.classCasing[c - 1] = g_mapTheme.RoadBorderColour(c);
        // Colour theme 2 draws the minor classes in their casing colour.
        if (colourTheme == 2 && c >= 4)
            set.classFill[c - 1] = set.classCasing[c - 1];
    }
    // The mode's first four map colours are the special line colours and the next four their
    // casings.
    for (int i = 0; i < 4; ++i) {
        set.special[i] = g_mapTheme.MapColour(mode, i);
        set.specialCasing[i] = g_mapTheme.MapColour(mode, 4 + i);
    }
    const bool view3D = g_map3DMode.load() != 0;
    const float scale = g_screenScaleY.load();
    // In 2D the casing pens are the line width plus this margin: at scale 1.5 with a selected
    // width of 3 the margin is 3 and the casing 6. In 3D the widths come from the scale alone: 1.5
    // gives lines of 2 and casings of 5.
    const int casingExtra = RoundHalfAway(scale * 2.0f);
    for (int c = 0; c < 5; ++c) {
        const int w = view3D ? RoundHalfAway(scale) : g_mapTheme.SelectedWidth(c + 1);
        const int wide = view3D ? RoundHalfAway(scale * 3.0f) : w + casingExtra;
        set.pens[kPenA][c] = CreatePen(PS_SOLID, w, set.classFill[c]);
        set.pens[kPenB][c] = CreatePen(PS_SOLID, w, set.special[kSpecialB]);
        // In 2D the narrow pen is half the width but at least one pixel: width 1 gives 1, width 5
        // gives 2.
        set.pens[kPenC][c] =
            CreatePen(PS_SOLID, view3D ? w : std::max(w / 2, 1), set.special[kSpecialNarrow]);
        set.pens[kPenD][c] = CreatePen(PS_SOLID, w, set.special[kSpecialNoType]);
        set.pens[kPenE][c] = CreatePen(PS_SOLID, wide, set.classCasing[c]);
        set.pens[kPenF][c] = CreatePen(PS_SOLID, wide, set.specialCasing[kSpecialB]);
        set.pens[kPenG][c] = CreatePen(PS_SOLID, wide, set.specialCasing[kSpecialB]);
        set.pens[kPenH][c] = CreatePen(PS_SOLID, wide, set.specialCasing[kSpecialNoType]);
    }
    // Brush slots 0 to 3 hold the special colours and 4 to 8 the five road classes; in 2D no brush
    // is made.
    if (view3D) {
        for (int i = 0; i < 4; ++i)
            set.brushes[i] = CreateSolidBrush(set.special[i]);
        for (int c = 0; c < 5; ++c)
            set.brushes[4 + c] = CreateSolidBrush(set.classFill[c]);
    }
    set.dashed = CreatePen(PS_DASH, 1, 0x00C000);
}

// Boxes the labels must keep clear of. They are the host's own covers, then the scale bar's cover
// and the vehicle's cover, in that order.
std::vector<RECT> CMapView::MapCovers() const {
    std::vector<RECT> covers;
    if (host_)
        host_->GetMapCovers(&covers);
    // Where the bar was last drawn; before the first, the map area's bottom.
    const RECT bar = scaleBarRect_.right > scaleBarRect_.left ? scaleBarRect_
                                                              : RECT{0, 0, MapWidth(), MapHeight()};
    covers.push_back(ScaleBarCover(bar));
    covers.push_back(VehicleCover(nullptr));
    return covers;
}

// Sky rows for the 3D modes 1 to 3, chosen by full screen, portrait and mode, then scaled. For
// example, full screen in portrait with mode 3 gives 60 times the vertical scale, and a landscape
// window in mode 1 gives 0. Any other mode gives 0.
int CMapView::GetSkyBandHeight() const {
    const int mode = static_cast<int>(g_map3DMode.load());
    if (mode < 1 || mode > 3)
        return 0;
    const bool full = host_ && host_->IsFullScreen();
    const bool portrait = MapHeight() > MapWidth();
    static constexpr int kBand[2][2][3] = {{{0, 0, 20}, {0, 20, 40}}, {{0, 20, 40}, {0, 40, 60}}};
    return RoundHalfAway(g_screenScaleY.load() *
                         static_cast<float>(kBand[full ? 1 : 0][portrait ? 1 : 0][mode - 1]));
}

// Paints the band grey, then a gradient of one-pixel rows from `start` down to the band's end. By
// day each row keeps green and blue full and raises red from 0 toward 255; at night only blue
// rises toward 170. In a 40-row day band, row 20 has red 127.
void CMapView::DrawSky(HDC dc, int band, int full) {
    if (band <= 0)
        return;
    const int width = MapWidth();
    HBRUSH grey = CreateSolidBrush(0x808080);
    RECT all = {0, 0, width, band};
    FillRect(dc, &all, grey);
    DeleteObject(grey);
    int start = 0;
    IMapRoute& route = GetMapRoute();
    const bool routed = (route.GetState() & kRouteStateRouteExists) && route.GetManeuverCount() > 0;
    const int phase = route.GetGuidancePhase();
    // Phases 1 and 2 without the street-name variant exclude the strip while the link guidance
    // waits for is not the vehicle's current link.
    const bool excluded = (phase == 1 || phase == 2) && !route.IsStreetNameVariant() &&
                          route.GetNextRouteLink() &&
                          route.GetNextRouteLink() != g_vehicleLocation.GetLink(false);
    // With a fresh vehicle position and a route, outside full screen and not panning, the top 20
    // scaled rows stay plain grey.
    if (!full && !g_vehicleLocation.stale && routed && !Panning() && !excluded)
        start = RoundHalfAway(20 * g_screenScaleY.load());
    const bool night = g_mapTheme.ColourMode() == 1;
    // Each row gets its own brush, deleted straight after its fill.
    for (int row = start; row < band; ++row) {
        const COLORREF colour = night ? static_cast<COLORREF>((row * 170 / band) << 16)
                                      : static_cast<COLORREF>((row * 255 / band) | 0xFFFF00);
        HBRUSH brush = CreateSolidBrush(colour);
        RECT line = {0, row, width, row + 1};
        FillRect(dc, &line, brush);
        DeleteObject(brush);
    }
}

// The arrow is 25 units in guidance and 19 otherwise, scaled per axis. In 3D it is also scaled by
// 1.5 minus the row's share of the map height: 1.5 at the top row and 1.0 halfway down a 320-row
// map.
void CMapView::DrawManeuverArrow(HDC dc, int x, int y, float angle) {
    const float size = guidanceFlag_ ? 25.0f : 19.0f;
    float width = size * g_screenScaleX.load();
    float height = size * g_screenScaleY.load();
    const bool view3D = g_map3DMode.load() != 0;
    if (view3D) {
        const float factor = 1.5f - static_cast<float>(y) / static_cast<float>(MapHeight());
        width *= factor;
        height *= factor;
    }
    // An upward arrowhead around (x, y): the tip at the full height, two wings on the base line,
    // and a notch a quarter of the height above the base.
    const float shape[4][2] = {{0, -height},
                               {width / 2, 0},
                               {0, -static_cast<float>(RoundHalfAway(height * 0.25f)) - 1},
                               {-width / 2, 0}};
    // A plain rotation by `angle`; an angle of 0 leaves the tip pointing up the screen.
    const float s = std::sin(angle), c = std::cos(angle);
    POINT points[4];
    for (int i = 0; i < 4; ++i) {
        const float px = shape[i][0] * c - shape[i][1] * s;
        const float py = shape[i][0] * s + shape[i][1] * c;
        points[i] = {RoundHalfAway(x + px), RoundHalfAway(y + py)};
        // In 3D the flat corners are passed through WorldToScreen, so the arrow lies in the tilted
        // view.
        if (view3D) {
            int sx = 0, sy = 0;
            WorldToScreen(static_cast<float>(points[i].x), static_cast<float>(points[i].y), &sx,
                          &sy, 0, 1, nullptr, nullptr);
            points[i] = {sx, sy};
        }
    }
    DrawFilledPolygon(dc, points, 4, 0, g_mapTheme.ColourMode() == 1 ? 0xC0C000 : 0x00FF00);
}

// Example lookups: a far 2D day view gives 202, and a close night view in 3D mode 2 or 3 gives
// 208. "Close" needs a host and a zoom index from 0 to 2.
int CMapView::FlagBitmapId() const {
    const bool close = host_ && zoomIndex_ >= 0 && zoomIndex_ <= 2;
    const bool night = g_mapTheme.ColourMode() == 1;
    const int mode = static_cast<int>(g_map3DMode.load());
    // Columns: 3D mode 1, 3D modes 2 and 3, 2D.
    static constexpr UINT kIds[2][2][3] = {{{213, 209, 202}, {210, 206, 204}},
                                           {{211, 207, 203}, {212, 208, 205}}};
    const int column = mode == 1 ? 0 : (mode == 0 ? 2 : 1);
    return static_cast<int>(kIds[close ? 1 : 0][night ? 1 : 0][column]);
}

// Draws the flag bitmap centred on the route's destination point. The link must be visible and the
// point must project onto the screen.
void CMapView::DrawDestinationFlag(HDC dc) {
    IMapRoute& route = GetMapRoute();
    MapLink* link = route.GetDestinationLink();
    if (!link || !IsLinkVisible(*link, 0))
        return;
    const UINT id = static_cast<UINT>(FlagBitmapId());
    // The bitmap is reloaded only when the chosen resource changes; flagBitmapId_ remembers the
    // one loaded.
    if (id != flagBitmapId_) {
        flagImage_.LoadFromResource(id, nullptr);
        flagImage_.SetTransparentColor(0xFFFFFF);
        flagBitmapId_ = id;
    }
    if (!flagImage_.bitmap)
        return;
    const MapPoint point = route.GetDestinationPoint();
    int x = 0, y = 0;
    if (!WorldToScreen(point.longitude, point.latitude, &x, &y, 0, 0, nullptr, nullptr))
        return;
    const int halfW = flagImage_.width / 2, halfH = flagImage_.height / 2;
    // The half-image margin lets a flag whose centre lies just off the view still show its visible
    // part.
    if (x < viewRect_.left - halfW || x > viewRect_.right + halfW || y < viewRect_.top - halfH ||
        y > viewRect_.bottom + halfH)
        return;
    flagImage_.Draw(dc, x - halfW, y - halfH, 0, 0, 0, 0);
}

void CMapView::DrawNextManeuverArrow(HDC dc) {
    IMapRoute& route = GetMapRoute();
    const int32_t current = route.GetCurrentManeuver();
    // The last maneuver is the arrival and gets no arrow.
    if (current < 0 || current >= route.GetManeuverCount() - 1)
        return;
    // The maneuver's route index is checked through the resolve: one past the route
    // (or the arrival's -1) resolves to nothing and draws no arrow.
    const int32_t index = route.GetManeuverRouteIndex(current);
    RouteStep step;
    if (index < 0 || !route.ResolveEntry(index, &step) || !step.node || !step.link)
        return;
    const MapNode* node = step.node;
    const MapLink& link = *step.link;
    const uint32_t shapes = link.GetShapePointCount();
    MapPoint beyond;
    // The arrow points from the maneuver node along the leaving link. If the link ends at the
    // node, the direction uses its last shape point; otherwise its first. A link without shape
    // points uses its other node, and the node itself when that is missing.
    if (link.toNode == node)
        beyond = shapes ? link.shapePoints[shapes - 1]
                        : (link.fromNode ? link.fromNode->position : node->position);
    else
        beyond =
            shapes ? link.shapePoints[0] : (link.toNode ? link.toNode->position : node->position);
    const MapPoint destination = route.GetDestinationPoint();
    // A maneuver node exactly on the destination point draws no arrow; the flag marks that place.
    if (node->position.latitude == destination.latitude &&
        node->position.longitude == destination.longitude)
        return;
    const float bearing = GeoBearing(node->position, beyond);
    int x = 0, y = 0;
    MapToScreen2D(node->position.longitude, node->position.latitude, &x, &y);
    // Subtracting the view heading keeps the arrow true to the map when the map is turned to the
    // vehicle's heading.
    DrawManeuverArrow(dc, x, y, bearing - headingRadians_);
}

// Only a valid fix can be outside; no fix never shows the notice.
bool CMapView::FixOutsideMap() {
    const VehicleFix fix = GetMapVehicle().GetFix();
    return fix.valid && !IsInsideMapBounds(fix.longitude, fix.latitude);
}

// A bold notice, centred across the map and at three-eighths of the client height: with a client
// height of 320 its middle is row 120. It is boxed with a 4-pixel margin using the DC's current
// pen and brush. The text colour, background mode and font are restored afterwards.
void CMapView::DrawOutsideNotice(HDC dc) {
    if (Panning() || !FixOutsideMap())
        return;
    WCHAR text[260];
    if (!LoadResString(kStringOutsideMapArea, text, 260, FALSE))
        return;
    LOGFONTW spec{};
    spec.lfHeight = ScaleY(12);
    spec.lfWeight = 700;
    // The copy includes the terminating zero of the face name.
    std::memcpy(spec.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    HFONT font = CreateFontIndirectW(&spec);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT box = {0, 0, 0, 0};
    DrawTextW(dc, text, -1, &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    const int textWidth = box.right - box.left, textHeight = box.bottom - box.top;
    const int left = (MapWidth() - textWidth) / 2;
    const int top = RoundHalfAway(ClientHeight() / 2.0f * 0.75f) - textHeight / 2;
    RECT place = {left, top, left + textWidth, top + textHeight};
    Rectangle(dc, place.left - 4, place.top - 4, place.right + 4, place.bottom + 4);
    const COLORREF oldColour = SetTextColor(dc, 0x0000C0);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, -1, &place, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// The frame in order: the sky height, the colour set and GDI objects, the background, POIs, areas,
// roads, the route, labels, icons, POI symbols, then the flag and arrow. g_mapRendering is 1 for
// the frame's duration. Without an off-screen DC nothing is drawn.
void CMapView::RenderMap(int changed) {
    HDC dc = offscreenDC_;
    if (!dc)
        return;
    const bool view3D = g_map3DMode.load() != 0;
    skyBand_ = view3D ? GetSkyBandHeight() : 0;
    // This must come before BuildThemeGdi and BackgroundColour, which read the selected colour
    // set.
    g_mapTheme.SelectColourSet(guidanceFlag_, zoomIndex_, g_mapTheme.ColourMode());
    const int close = IsCloseZoom() ? 1 : 0;
    MapGdiSet set;
    const COLORREF background = g_mapTheme.BackgroundColour();
    g_mapRendering.store(1);
    ZoomToDetailLevel();
    BuildThemeGdi(set);
    const int saved = SaveDC(dc);

    HBRUSH backgroundBrush = CreateSolidBrush(background);
    RECT client = {0, 0, MapWidth(), std::max(ClientHeight(), MapHeight())};
    FillRect(dc, &client, backgroundBrush);
    DeleteObject(backgroundBrush);

    // The labels are measured with the font they are drawn in.
    CMapLabels labels;
    labels.SetMargins(static_cast<float>(MapWidth()), static_cast<float>(MapHeight()));
    labels.SetCovers(MapCovers());
    IconLabelList icons;
    const int fontHeight = g_mapTheme.StreetTextSize(zoomIndex_);
    LOGFONTW spec{};
    spec.lfHeight = fontHeight;
    spec.lfWeight = 400;
    spec.lfQuality = 5;
    spec.lfPitchAndFamily = 0x20;
    std::memcpy(spec.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    HFONT labelFont = CreateFontIndirectW(&spec);
    HGDIOBJ oldFont = SelectObject(dc, labelFont);

    // The frame's figures start at zero and get the label and shield counts after the labels are
    // drawn.
    figures_ = {};
    const DWORD options2 = g_options2.load();
    // POI labels enter the label set before the roads add theirs. With POIs off, the layer forgets
    // its points; with POI labels off, it drops its labels.
    if (options2 & kOptions2NoPoi)
        poiLayer_.Forget();
    else
        CollectPois();
    if (!(options2 & kOptions2NoPoiLabels))
        poiLayer_.PlaceLabels(dc, *this, labels, skyBand_);
    else
        poiLayer_.DropLabels();
    if (!(options2 & kOptions2NoAreas))
        DrawAreas(dc);
    if (view3D)
        DrawRoads3D(changed, close, dc, set, labels, icons);
    else
        DrawRoads2D(changed, close, dc, set, labels, icons);

    DrawRoute(dc, 1);
    const bool night = g_mapTheme.ColourMode() == 1;
    // Labels are drawn opaque: on the map's own background colour they stay
    // readable over the roads in both colour sets (white boxes hide the night text).
    const COLORREF oldBackground = SetBkColor(dc, background);
    // The map below the sky is split into thirds for the labels. With a map height of 320 and a
    // 40-row sky, the bounds are 40, 133 and 226.
    const int below = MapHeight() - skyBand_;
    labels.Draw(dc, fontHeight, night ? 0xA0FFA0 : 0x000000, night ? 0xFF8000 : 0xFF0000, view3D,
                skyBand_, skyBand_ + below / 3, skyBand_ + 2 * below / 3);
    SetBkColor(dc, oldBackground);
    DrawIconLabels(icons, dc, fontHeight);
    roadRecords_.Age();
    figures_.labels = labels.Count();
    figures_.shields = static_cast<int>(icons.Entries().size());
    // The placed labels and shields are kept after the frame in placedLabels_ and placedIcons_.
    placedLabels_.clear();
    for (int i = 0; i < labels.Count(); ++i)
        placedLabels_.push_back(labels.SlotAt(i));
    placedIcons_ = icons.Entries();
    if (!(options2 & kOptions2NoPoi))
        poiLayer_.Draw(dc, *this, skyBand_);

    IMapRoute& route = GetMapRoute();
    // The flag and the arrow need a route; the arrow also needs guidance or a zoom index below 4.
    if (route.GetState() & kRouteStateRouteExists) {
        DrawDestinationFlag(dc);
        if (guidanceFlag_ || zoomIndex_ < 4)
            DrawNextManeuverArrow(dc);
    }
    SelectObject(dc, oldFont);
    DeleteObject(labelFont);
    // The notice and the sky are drawn after the restore, the sky last so it lies over the top of
    // the map.
    RestoreDC(dc, saved);
    DrawOutsideNotice(dc);
    if (view3D)
        DrawSky(dc, skyBand_, 0);
    g_mapRendering.store(0);
}

// Points are gathered again only on a refresh request, a move, a new zoom index or a change of 3D
// mode. The values just used are stored so the next frame can compare.
void CMapView::CollectPois() {
    // Moved far, or over cells the last collection did not read.
    const bool moved = poiLayer_.NeedsRecollect(centreLongitude_, centreLatitude_) != 0 ||
                       !poiLayer_.CoversView(*this);
    // The 3D view reaches far ahead of the flat one: its points are collected anew.
    const int viewMode = static_cast<int>(g_map3DMode.load());
    if (!poiRefresh_ && !moved && zoomIndex_ == poiZoomIndex_ && viewMode == poiViewMode_)
        return;
    uint32_t codes[kPoiSelectionRoom];
    int count = 0;
    const DWORD mode = RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"POIIconMode", 0);
    // POIIconMode 1 collects only the cities' code; any other mode reads a selection, with its
    // second argument 1 for mode 0.
    if (mode == 1)
        codes[count++] = kPoiCitiesCode;
    else
        count = LoadPoiSelection(codes, mode == 0 ? 1 : 0, 0, zoomIndex_);
    poiLayer_.CollectNear(codes, count, centreLongitude_, centreLatitude_, *this);
    poiRefresh_ = false;
    poiZoomIndex_ = zoomIndex_;
    poiViewMode_ = viewMode;
}

// Draws the polygon cells under the visible rectangle: flat in 2D, or in 3D with the tilt's sine
// and cosine and the rectangle's edges.
void CMapView::DrawAreas(HDC dc) {
    const PolygonCellRange cells = polygonFile_.CellsUnder(areaView_.GetVisibleRect());
    const int detail = static_cast<int>(roadClassLimit_);
    if (g_map3DMode.load() == 0) {
        DrawAreaFeatures2D(polygonFile_, dc, cells.c0, cells.r0, cells.c1, cells.r1, detail,
                           zoomIndex_);
        return;
    }
    const GeoRect rect = areaView_.GetVisibleRect();
    DrawAreaFeatures3D(polygonFile_, dc, cells.c0, cells.r0, cells.c1, cells.r1, detail, zoomIndex_,
                       0, std::sin(tilt_), std::cos(tilt_), rect.west, rect.north, rect.east,
                       rect.south);
}

// The view bounds hold latitudes negated; entries 3 and 1 become north and south with the sign
// turned back.
GeoRect CMapView::AreaView::GetVisibleRect() {
    const float* b = view_.viewBounds_;
    return GeoRect{b[0], -b[3], b[2], -b[1]};
}

bool CMapView::AreaView::Is3DMode() {
    return g_map3DMode.load() != 0;
}

void CMapView::AreaView::MapToScreen2D(FLOAT longitude, FLOAT latitude, int32_t* x, int32_t* y) {
    view_.MapToScreen2D(longitude, latitude, x, y);
}

COLORREF CMapView::AreaView::GetAreaColour(int kind) {
    return g_mapTheme.FillColour(g_mapTheme.ColourMode(), kind);
}

COLORREF CMapView::AreaView::GetBackgroundColour() {
    return g_mapTheme.BackgroundColour();
}

// The clip routine takes writable points, so it gets a copy. A negative count copies nothing, and
// an empty copy draws nothing.
void CMapView::AreaView::ClipPolygon3D(HDC dc, const POINT* points, int count) {
    std::vector<POINT> copy(points, points + std::max(count, 0));
    POINT first{};
    if (!copy.empty())
        ::ClipPolygon3D(view_, dc, copy.data(), &first, count, nullptr);
}

// Copies the points as ClipPolygon3D does and passes the ribbon's width, tilt and depth through
// unchanged.
void CMapView::AreaView::ClipRibbon3D(HDC dc, const POINT* points, int count, FLOAT ribbon,
                                      FLOAT tilt, FLOAT depth) {
    std::vector<POINT> copy(points, points + std::max(count, 0));
    POINT first{};
    if (!copy.empty())
        ::ClipRibbon3D(view_, dc, copy.data(), &first, count, nullptr, ribbon, tilt, depth);
}
