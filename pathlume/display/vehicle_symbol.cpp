// The vehicle symbol over the finished map, and the redraw it asks for when the
// vehicle has left the area drawn.
#include <cmath>

#include "pathlume/display/map_theme.h"
#include "pathlume/display/map_view.h"
#include "pathlume/foundation/registry_helpers.h"

// Maps night mode, fix colour and view mode to a bitmap resource id from the table below. Any
// colour other than the four listed returns 182 at once, whatever the night and view arguments
// are.
UINT VehicleBitmapId(bool night, COLORREF status, int mode3D, bool northUp) {
    int row = -1;
    switch (status) {
        case 0x00FFFF:
            row = 0;
            break;  // yellow
        case 0x0000FF:
            row = 1;
            break;  // red
        case 0x00C000:
            row = 2;
            break;  // green
        case 0x404040:
            row = 3;
            break;  // grey
        default:
            return 182;
    }
    // Columns: 3D view 1, 3D views 2 and 3, flat (2D or north-up).
    static constexpr UINT kIds[2][4][3] = {
        {{197, 189, 181}, {195, 187, 180}, {193, 185, 182}, {199, 191, 183}},
        {{192, 184, 177}, {196, 188, 176}, {194, 186, 178}, {198, 190, 179}}};
    // The column is 2 whenever the view is flat or north up; otherwise mode 1 gives 0 and every
    // other mode gives 1. For example, mode3D 2 with heading up gives column 1.
    const int column = (mode3D == 0 || northUp) ? 2 : (mode3D == 1 ? 0 : 1);
    return kIds[night ? 1 : 0][row][column];
}

// With no device context given, it draws into the off-screen buffer and does nothing if that is
// null too. The symbol's map position is stored in symbolLongitude_ and symbolLatitude_.
void CMapView::DrawVehicle(const MapPoint* point, HDC dc) {
    if (!dc)
        dc = offscreenDC_;
    if (!dc)
        return;
    const bool northUp = (g_options.load() & kOptionNorthUp) != 0;
    SelectVehicleImage();
    float longitude = 0, latitude = 0;
    int x = 0, y = 0;
    VehicleSymbolPlace(point, &longitude, &latitude, &x, &y);
    symbolLongitude_ = longitude;
    symbolLatitude_ = latitude;
    if (vehicleImage_.bitmap) {
        if (!northUp) {
            vehicleImage_.angle = 0;
            // Heading up, the image is unrotated, centred across x and hung from the row above the
            // point. VehicleCover and VehicleReachBelow assume this same placement.
            vehicleImage_.Draw(dc, x - vehicleImage_.width / 2, y - 1, 0, 0, 0, 0);
        } else {
            // Converts the heading from degrees to radians (π/180). The turned image is centred on
            // the point.
            vehicleImage_.angle = GetHeadingForDrawing() * 0.0174532924f;
            vehicleImage_.Draw(dc, x - vehicleImage_.width / 2, y - vehicleImage_.height / 2, 0, 0,
                               0, 0);
        }
    }
    if (g_options.load() & kOptionMatchedCircles)
        DrawPositionCircles(dc);
    // A vehicle outside the area drawn asks for a new frame.
    const float* b = viewBounds_;
    // Latitude is negated before it is compared, because the bounds hold it with its sign flipped.
    // SegmentMayCrossRect compares its y values the same way.
    const bool outside =
        longitude < b[0] || longitude > b[2] || -latitude < b[1] || -latitude > b[3];
    // A new position is posted only outside startup, while the host window is visible, and when
    // neither panning nor the guidance flag is set.
    if (outside && !startFlag_ && host_ && host_->IsWindowVisible() && !Panning() && !guidanceFlag_)
        GetMapVehicle().PostPosition();
}

// Loads a bitmap only when the chosen id differs from the cached vehicleBitmapId_, so repeated
// frames reuse the image. Without a host, the grey fix colour is used. White pixels are made
// transparent.
void CMapView::SelectVehicleImage() {
    const bool northUp = (g_options.load() & kOptionNorthUp) != 0;
    const int mode = static_cast<int>(g_map3DMode.load());
    const COLORREF status = host_ ? host_->GetFixColor() : 0x404040;
    const UINT id = VehicleBitmapId(g_mapTheme.ColourMode() == 1, status, mode, northUp);
    if (id != vehicleBitmapId_) {
        vehicleImage_.Release();
        vehicleImage_.LoadFromResource(id, nullptr);
        vehicleImage_.SetTransparentColor(0xFFFFFF);
        vehicleBitmapId_ = id;
    }
}

// Returns how many pixels the symbol reaches below its point. Before any bitmap is loaded, a
// scaled 24-pixel size stands in. North up, the image may be turned to any angle, so half its
// diagonal is used: a 24×24 image gives ceil(33.94 / 2) = 17.
int CMapView::VehicleReachBelow() const {
    const int h = vehicleImage_.bitmap ? vehicleImage_.height : RoundHalfAway(24 * g_screenScaleY);
    // Heading up the symbol hangs from one row above its point; north up it is centred
    // on it, turned.
    if (!(g_options.load() & kOptionNorthUp))
        return h - 1;
    const int w = vehicleImage_.bitmap ? vehicleImage_.width : h;
    return static_cast<int>(std::ceil(std::hypot(w, h) / 2));
}

void CMapView::DrawPanCrossHair(HDC dc) {
    if (!dc)
        dc = offscreenDC_;
    if (!dc || !Panning())
        return;
    const COLORREF colour = g_mapTheme.ColourMode() == 1 ? 0xFFFFFF : 0x202020;
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // On the point panned to (the view's centre), wherever its view draws it: the 3D
    // views draw it above their anchor row.
    int x = 0, y = 0;
    PointToScreen(centreLongitude_, centreLatitude_, &x, &y);
    // At scale 1, the cross arms are 10 pixels and the square's half-side is 5.
    const int a = RoundHalfAway(10 * g_screenScaleX.load());
    const int b = RoundHalfAway(5 * g_screenScaleX.load());
    MoveToEx(dc, x, y - a, nullptr);
    LineTo(dc, x, y + a);
    MoveToEx(dc, x - a, y, nullptr);
    LineTo(dc, x + a, y);
    const POINT square[5] = {
        {x - b, y - b}, {x + b, y - b}, {x + b, y + b}, {x - b, y + b}, {x - b, y - b}};
    Polyline(dc, square, 5);
    // The old pen is selected back before the new one is deleted, because a pen still selected
    // into the DC must not be deleted.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void CMapView::VehicleSymbolPlace(const MapPoint* point, float* longitude, float* latitude, int* x,
                                  int* y) const {
    // Uses the given point if there is one. Otherwise it uses the view centre when not panning and
    // the vehicle location while panning.
    if (point) {
        *longitude = point->longitude;
        *latitude = point->latitude;
    } else if (!Panning()) {
        *longitude = centreLongitude_;
        *latitude = centreLatitude_;
    } else {
        *longitude = g_vehicleLocation.position.longitude;
        *latitude = g_vehicleLocation.position.latitude;
    }
    PointToScreen(*longitude, *latitude, x, y);
}

// Returns the symbol's rectangle padded by 3 scaled pixels, placed as DrawVehicle places it. For
// example, x = 100, y = 50, a 24×24 image, pad 3 and heading up give {85, 46, 115, 76}.
RECT CMapView::VehicleCover(const MapPoint* point) const {
    float longitude = 0, latitude = 0;
    int x = 0, y = 0;
    VehicleSymbolPlace(point, &longitude, &latitude, &x, &y);
    // The symbol of the frame before; before the first, one of its usual size.
    const int w = vehicleImage_.bitmap ? vehicleImage_.width : RoundHalfAway(24 * g_screenScaleX);
    const int h = vehicleImage_.bitmap ? vehicleImage_.height : RoundHalfAway(24 * g_screenScaleY);
    const int pad = RoundHalfAway(3 * g_screenScaleX.load());
    const bool northUp = (g_options.load() & kOptionNorthUp) != 0;
    const int top = northUp ? y - h / 2 : y - 1;
    return {x - w / 2 - pad, top - pad, x - w / 2 + w + pad, top + h + pad};
}

void CMapView::DrawPositionCircles(HDC dc) {
    const int radius = RoundHalfAway(5 * g_screenScaleX.load());
    // Each ring is drawn with a 3-pixel pen and the null brush, so it stays hollow. Green marks
    // the vehicle location and red marks the vehicle's fix.
    auto ring = [&](float longitude, float latitude, COLORREF colour) {
        int x = 0, y = 0;
        PointToScreen(longitude, latitude, &x, &y);
        HPEN pen = CreatePen(PS_SOLID, 3, colour);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Ellipse(dc, x - radius, y - radius, x + radius, y + radius);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    };
    ring(g_vehicleLocation.position.longitude, g_vehicleLocation.position.latitude, 0x00C000);
    const VehicleFix fix = GetMapVehicle().GetFix();
    ring(fix.longitude, fix.latitude, 0x0000FF);
}
