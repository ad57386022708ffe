/*
 * Loads the map data on a worker thread and, frame by frame, turns the vehicle's position into a
 * map view. StartMapLoading runs LoadMaps on a new thread, which opens the database, polygons and
 * point layer, loads the pictures and places the vehicle, publishing its outcome through
 * g_mapsLoading. Each frame, UpdateCentreAndHeading picks the centre and heading and UpdateView
 * decides whether the view changed; if it did, RecomputeTransform builds the projection, corners
 * and bounds and LoadChunksAroundView pins the database cells they cover, and RenderMap draws
 * either way. The zoom step lives in zoomIndex_ and the registry, and StoreZoomIndex passes it on
 * to g_mapTheme and the polygon file.
 */
#include "pathlume/display/map_view.h"

#include <algorithm>
#include <cmath>

#include "pathlume/display/map_theme.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/position_services.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/threads.h"

namespace {

// Stands for no stored heading: GetHeadingForDrawing uses storedHeading_ only when it differs from
// this.
constexpr float kNoHeading = 5000.0f;
// pi / 180.
constexpr float kRadiansPerDegree = 0.017453292f;
// Resource id of the caption StartMapLoading shows when the load thread can't be created.
constexpr int kStringError = 6044;
// Radians of arc: the automatic zoom's thresholds (200 m, 500 ft, 500 m, 1320 ft) and
// half a mile, the reach of the widening towards a maneuver.
constexpr float kNearMetres = 3.1392377e-5f;
constexpr float kNearFeet = 2.3920991e-5f;
constexpr float kNearMajorMetres = 7.8480945e-5f;
constexpr float kNearMajorFeet = 6.3151419e-5f;
constexpr float kHalfMile = 1.2630284e-4f;
// The widening towards a maneuver stops after this many steps: near the top of
// the view it could otherwise never end.
constexpr int kMaxWidenings = 16;
// Pixels of road beyond the map's edges whose casing may still reach into it.
constexpr int kEdgeMarginPixels = 16;
// The 3D view's corners reach at most this many map heights ahead: near the
// horizon a pixel stands for an endless stretch of ground.
constexpr double kFarestFlatHeights = 6.0;

// Thread entry: parameter is the CMapView that StartMapLoading passes, and LoadMaps's result
// becomes the thread's exit code.
DWORD MapLoadThreadProc(LPVOID parameter) {
    return static_cast<DWORD>(static_cast<CMapView*>(parameter)->LoadMaps());
}

// The point of segment a-b nearest to p, in the flat frame of a's latitude
// (longitudes scaled by its cosine).
MapPoint FootOnSegment(const MapPoint& p, const MapPoint& a, const MapPoint& b) {
    // The cosine is held to at least 0.01 so a segment near a pole never divides by zero. t is p's
    // projection onto a-b as a fraction of its length, clamped to the segment, and a zero-length
    // segment gives a. At the equator, with a at longitude 0, b at longitude 1 and p at latitude
    // 0.5, longitude 0.5, t is 0.5 and the foot is latitude 0, longitude 0.5.
    const float c = std::max(std::cos(a.latitude * kRadiansPerDegree), 0.01f);
    const float ax = a.longitude * c, bx = b.longitude * c, px = p.longitude * c;
    const float dx = bx - ax, dy = b.latitude - a.latitude;
    const float length = dx * dx + dy * dy;
    float t = length > 0 ? ((px - ax) * dx + (p.latitude - a.latitude) * dy) / length : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return MapPoint{a.latitude + t * dy, (ax + t * dx) / c};
}

// Angles in radians (ComputeViewCorners feeds the tilt to sin and cos) for 3D modes 1, 2 and any
// other mode; in each mode a portrait map gets the larger angle.
float Tilt(int mode, bool portrait) {
    if (portrait)
        return mode == 1 ? 0.9738937616f : (mode == 2 ? 0.8482300639f : 0.7225663066f);
    return mode == 1 ? 0.7225663066f : (mode == 2 ? 0.5969026089f : 0.4712389112f);
}

}  // namespace

CMapView::CMapView(IMapViewHost* host) : host_(host) {
    // The projection starts with the default camera and near distances; UpdateView sets both again
    // before each transform.
    projection_.cameraDistance = cameraDistance_;
    projection_.nearDistance = nearDistance_;
}

CMapView::~CMapView() {
    // Unregisters only what still points at this view, so a registration made by another view
    // survives.
    if (&GetMapDisplayValues() == this)
        SetMapDisplayValues(nullptr);
    if (&GetAreaFeatureView() == &areaView_)
        SetAreaFeatureView(nullptr);
    ReleaseBackBuffer();
    if (redBrush_)
        DeleteObject(redBrush_);
    if (whiteBrush_)
        DeleteObject(whiteBrush_);
}

void CMapView::ReleaseBackBuffer() {
    if (offscreenBitmap_)
        DeleteObject(offscreenBitmap_);
    if (offscreenDC_)
        DeleteDC(offscreenDC_);
    // Both handles are cleared so a later call, or CreateBackBuffer, starts without stale objects.
    offscreenBitmap_ = nullptr;
    offscreenDC_ = nullptr;
}

bool CMapView::LoadStopped() {
    // Checked between the steps of LoadMaps; a stop request publishes kMapLoadStopped so code
    // waiting on g_mapsLoading sees the load end.
    if (!loadStop_.load())
        return false;
    g_mapsLoading.store(kMapLoadStopped);
    return true;
}

HANDLE CMapView::StartMapLoading() {
    // The stop request is cleared and loading marked in progress (1) before the thread exists, so
    // no reader sees an old result. The caller owns the returned handle.
    loadStop_.store(false);
    g_mapsLoading.store(1);
    HANDLE thread = CreateThread(nullptr, 0, MapLoadThreadProc, this, 0, nullptr);
    if (!thread) {
        // Nobody will publish a result: the disclaimer must not wait for one.
        g_mapsLoading.store(-1);
        HWND owner = host_ ? host_->GetViewWindow() : nullptr;
        MessageBoxW(owner, u"Couldn't load maps", LoadResStringOr(kStringError, u"Error").c_str(),
                    MB_OK);
        return nullptr;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
    return thread;
}

float CMapView::ZoomSpan(int index) const {
    // A span in degrees: the level's width in metres or feet, times the theme's view factor, times
    // degrees per unit. At index 3 in feet, the default 1000 ft gives 1000 times the factor times
    // kDegreesPerFoot.
    const double perUnit = (g_options.load() & kOptionMetric) ? kDegreesPerMetre : kDegreesPerFoot;
    return static_cast<float>(g_mapTheme.GetZoomValue(index) * g_mapTheme.GetViewFactor() *
                              perUnit);
}

int CMapView::LoadMaps() {
    // Runs on the load thread and publishes its result in g_mapsLoading: 0 on success, the
    // database's error code, or kMapLoadStopped when LoadStopped sees a stop request between
    // steps.
    guidanceFlag_ = 0;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    vehicleImage_.LoadFromResource(kBitmapVehicle, nullptr);
    vehicleImage_.SetTransparentColor(0xFFFFFF);
    vehicleBitmapId_ = kBitmapVehicle;
    // The destination's flag is loaded when one is first drawn: its picture depends
    // on the zoom and the colours then.
    int index = static_cast<int>(RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"ZoomIndex", 2));
    // A saved zoom index outside 0..3 becomes 3, so 5 and -1 both start at step 3.
    if (index > 3 || index < 0)
        index = 3;
    savedZoomIndex_ = index;
    StoreZoomIndex(index);
    ResetViewSpan();
    // Inverted bounds make IsInsideMapBounds false for every point until GetBounds fills in the
    // database's extent.
    mapWest_ = 500, mapEast_ = -500, mapSouth_ = 500, mapNorth_ = -500;
    lastZoomIndex_ = -1;

    SetMapDisplayValues(this);
    if (LoadStopped())
        return kMapLoadStopped;
    const int result = g_mapDatabase.Open();
    if (result != 0) {
        g_mapsLoading.store(result);
        return result;
    }
    mapsOpen_ = true;
    if (LoadStopped())
        return kMapLoadStopped;
    OpenPolygons();
    // The settings loader opened "poi.bin" before the maps: the layer reads its head
    // now, or the map would never show a point of interest. The layer, without a
    // centre then, collects at the first frame.
    ReopenPoiLayer();
    SetAreaFeatureView(&areaView_);
    g_mapDatabase.GetBounds(&mapSouth_, &mapNorth_, &mapWest_, &mapEast_);
    if (!whiteBrush_)
        whiteBrush_ = CreateSolidBrush(0xFFFFFF);
    if (!redBrush_)
        redBrush_ = CreateSolidBrush(0x0000FF);
    zoomInImage_.LoadFromResource(kBitmapZoomIn, nullptr);
    zoomInImage_.SetTransparentColor(0);
    zoomOutImage_.LoadFromResource(kBitmapZoomOut, nullptr);
    zoomOutImage_.SetTransparentColor(0);

    if (LoadStopped())
        return kMapLoadStopped;
    // A last position inside the map is kept and snapped; one outside is moved to the map's centre
    // with its fix marked invalid.
    IMapVehicle& vehicle = GetMapVehicle();
    vehicle.LoadLastPosition();
    VehicleFix fix = vehicle.GetFix();
    const bool inside = IsInsideMapBounds(fix.longitude, fix.latitude);
    if (inside) {
        vehicle.PushPosition();
        vehicle.Snap(1, 0, 0);
    } else {
        vehicle.SetPosition((mapWest_ + mapEast_) / 2, (mapSouth_ + mapNorth_) / 2);
        vehicle.ClearFixValid();
        vehicle.PushPosition();
        vehicle.Snap(1, 1, 128);
    }
    // With no matched link the fix is marked invalid and snapped again, whichever branch ran
    // above.
    if (!g_vehicleLocation.GetLink(false)) {
        vehicle.ClearFixValid();
        vehicle.Snap(1, 1, 128);
    }
    // Started outside the map: a matched position with both coordinates non-zero moves the vehicle
    // there, one with both zero takes the vehicle's position instead, and one with a single zero
    // coordinate changes neither. The span is then recomputed for the current step.
    if (!inside) {
        MapPoint& matched = g_vehicleLocation.position;
        fix = vehicle.GetFix();
        if (matched.longitude != 0 && matched.latitude != 0) {
            vehicle.SetPosition(matched.longitude, matched.latitude);
        } else if (matched.longitude == 0 && matched.latitude == 0) {
            matched.longitude = fix.longitude;
            matched.latitude = fix.latitude;
        }
        span_ = ZoomSpan(zoomIndex_);
    }
    g_mapsLoading.store(0);
    return 0;
}

void CMapView::OpenPolygons() {
    // Without the polygon file the map is drawn without areas.
    polygonFile_.Open(u"polygons.biz");
    // Polygon detail follows the road class limit that StoreZoomIndex last set.
    polygonFile_.SetDetailThresholds(static_cast<int>(roadClassLimit_));
}

void CMapView::ReopenPoiLayer() {
    poiLayer_.OpenPoiFile();
}

float CMapView::GetMapHeading() const {
    // North-up always reports heading 0; otherwise the heading UpdateCentreAndHeading last stored.
    return (g_options.load() & kOptionNorthUp) ? 0.0f : storedHeading_;
}

float CMapView::GetHeadingForDrawing() {
    // At 3 mph or slower the last stored heading is kept, if there is one; faster, or with none
    // stored, the fix's heading is used.
    if (GetPositionServices().GetSpeedMph() <= 3.0f && storedHeading_ != kNoHeading)
        return storedHeading_;
    return GetMapVehicle().GetFix().heading;
}

bool CMapView::IsInsideMapBounds(float longitude, float latitude) const {
    return longitude >= mapWest_ && longitude <= mapEast_ && latitude >= mapSouth_ &&
           latitude <= mapNorth_;
}

int CMapView::MapWidth() const {
    // Never below 1, so divisions by the map's width or height stay finite.
    const int width = host_ ? host_->GetMapWidth() : g_screenWidth.load();
    return width > 0 ? width : 1;
}

int CMapView::MapHeight() const {
    const int height = host_ ? host_->GetMapHeight() : g_viewHeight.load();
    return height > 0 ? height : 1;
}

int CMapView::ClientHeight() const {
    return host_ ? host_->GetClientHeight() : MapHeight();
}

bool CMapView::Panning() const {
    return host_ && host_->IsPanMode();
}

void CMapView::StoreZoomIndex(int index) {
    // Each change of step updates the theme's selection, the road class limit and the polygon
    // detail together; callers recompute span_ themselves.
    zoomIndex_ = index;
    // The map's own step is kept: the guidance screen's zoom by the distance to the
    // maneuver is not, or a program closed on that screen opens on its step.
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"ZoomIndex",
                static_cast<DWORD>(GetUserZoomIndex()));
    // guidanceFlag_ asks for the route widths, which SelectColourSet applies only when a route
    // exists.
    g_mapTheme.SelectColourSet(guidanceFlag_, index, g_mapTheme.ColourMode());
    const int level = std::clamp(index, 0, CMapTheme::kLevels - 1);
    // The 3D view reads the second draw-class table; the step is clamped to the tables' range
    // first.
    roadClassLimit_ =
        static_cast<uint32_t>(g_map3DMode.load() != 0 ? g_mapTheme.levelDrawClass2[level]
                                                      : g_mapTheme.levelDrawClass[level]);
    polygonFile_.SetDetailThresholds(static_cast<int>(roadClassLimit_));
}

void CMapView::ResetViewSpan() {
    anchorFraction_ = g_map3DMode.load() != 0 ? kVehicleAnchor3D : kVehicleAnchor2D;
    anchorInUse_ = anchorFraction_;
    span_ = ZoomSpan(zoomIndex_);
    // A screen not yet measured has no width: 1 pixel keeps the aspect finite.
    const int width = std::max(g_screenWidth.load(), 1);
    const int height = std::max(g_viewHeight.load(), 1);
    viewRect_ = {0, 0, width, height};
    // The anchor row lies the fraction's share of the height above the bottom: with a height of
    // 480 and a fraction of 0.25 it is row 360.
    anchorRow_ = static_cast<int>((1 - anchorInUse_) * height);
    anchorColumn_ = width / 2;
    aspect_ = static_cast<float>(height) / static_cast<float>(width);
}

void CMapView::UpdateCentreAndHeading(float* longitude, float* latitude, float* heading,
                                      int panMode, int snap) {
    IMapVehicle& vehicle = GetMapVehicle();
    // The centre is the pan centre while panning; otherwise, in this order, a valid fix outside
    // the map, the matched position on a link, a valid fix, and lastly the last matched position.
    if (panMode && host_) {
        host_->GetPanCentre(latitude, longitude);
    } else {
        // The snapped position is posted only when the snap succeeds, the host is not panning and
        // its window is visible.
        if (snap && vehicle.SnapWithTimeout(1000) == 0 && host_ && !host_->IsPanMode() &&
            host_->IsWindowVisible())
            vehicle.PostPosition();
        const VehicleFix fix = vehicle.GetFix();
        MapLink* link = g_vehicleLocation.GetLink(true);
        if (fix.valid && !IsInsideMapBounds(fix.longitude, fix.latitude)) {
            *longitude = fix.longitude;
            *latitude = fix.latitude;
        } else if (link) {
            *longitude = g_vehicleLocation.position.longitude;
            *latitude = g_vehicleLocation.position.latitude;
            // Close in, the map follows the fix along the matched segment.
            if (zoomIndex_ >= 6 && g_vehicleLocation.segment != MapLocation::kNoSegment) {
                MapPoint a, b;
                link->GetEndPositions(g_vehicleLocation.segment, &a, &b);
                // p is built as latitude, longitude to match MapPoint's field order.
                const MapPoint foot = FootOnSegment({fix.latitude, fix.longitude}, a, b);
                *longitude = foot.longitude;
                *latitude = foot.latitude;
            }
        } else if (fix.valid) {
            *longitude = fix.longitude;
            *latitude = fix.latitude;
        } else {
            *longitude = g_vehicleLocation.position.longitude;
            *latitude = g_vehicleLocation.position.latitude;
        }
    }
    // North-up leaves storedHeading_ untouched, so the last tracked heading is still there when
    // north-up is turned off.
    if (g_options.load() & kOptionNorthUp) {
        *heading = 0;
    } else {
        *heading = GetHeadingForDrawing();
        storedHeading_ = *heading;
    }
}

void CMapView::CreateBackBuffer(HDC dc, int width, int height) {
    // The memory DC is made once and reused, while each call makes a new bitmap of at least 1 by 1
    // pixel; without a dc the bitmap is made compatible with the memory DC. A failure exits
    // through FatalErrorExit with 2 for the DC and 1 for the bitmap.
    if (!offscreenDC_)
        offscreenDC_ = CreateCompatibleDC(dc);
    if (!offscreenDC_) {
        FatalErrorExit(2);
        return;
    }
    HBITMAP bitmap =
        CreateCompatibleBitmap(dc ? dc : offscreenDC_, std::max(width, 1), std::max(height, 1));
    if (!bitmap) {
        FatalErrorExit(1);
        return;
    }
    HGDIOBJ replaced = SelectObject(offscreenDC_, bitmap);
    // The old bitmap is deleted only when selecting the new one took it out of the DC.
    if (offscreenBitmap_ && replaced == offscreenBitmap_)
        DeleteObject(offscreenBitmap_);
    offscreenBitmap_ = bitmap;
}

void CMapView::ApplyGuidanceZoom(int guidance) {
    // Outside guidance the zoom band stays 0. Leaving guidance restores the step saved on entry,
    // and entering saves the current one. With no route the saved step returns; with one, the view
    // goes to a close step (2 on a major road or in 3D, else 1) and the band follows the distance
    // to the next maneuver.
    IMapRoute& route = GetMapRoute();
    if (guidance == guidanceFlag_ && guidance == 0) {
        route.SetZoomBand(0);
        return;
    }
    if (!guidance) {
        guidanceFlag_ = 0;
        StoreZoomIndex(savedZoomIndex_);
        span_ = ZoomSpan(zoomIndex_);
        zoomBand_ = 0;
        route.SetZoomBand(0);
        return;
    }
    if (!guidanceFlag_) {
        guidanceFlag_ = 1;
        savedZoomIndex_ = zoomIndex_;
    }
    if (!(route.GetState() & kRouteStateRouteExists)) {
        StoreZoomIndex(savedZoomIndex_);
        span_ = ZoomSpan(zoomIndex_);
        zoomBand_ = 0;
        route.SetZoomBand(0);
        return;
    }
    MapLink* link = g_vehicleLocation.GetLink(false);
    const bool major = link && (link->shapeInfo & kShapeMajorRoad);
    const float threshold = ManeuverThreshold();
    const int closeIndex = major ? 2 : (g_map3DMode.load() != 0 ? 2 : 1);
    const float d = route.GetDistanceToNextManeuver();
    if (zoomIndex_ != closeIndex)
        StoreZoomIndex(closeIndex);
    span_ = ZoomSpan(closeIndex);
    // At or beyond the threshold the band is 0, under a third of it 2, and in between 1 only when
    // coming from 0, so band 2 holds until the distance reaches the threshold again: at half the
    // threshold a band of 2 stays 2 and a band of 0 becomes 1.
    if (d >= threshold)
        zoomBand_ = 0;
    else if (d < threshold / 3)
        zoomBand_ = 2;
    else if (zoomBand_ == 0)
        zoomBand_ = 1;
    route.SetZoomBand(zoomBand_);
}

float CMapView::ManeuverThreshold() const {
    // Radians of arc, like the maneuver distance it is compared with; a major road gets the larger
    // threshold.
    const bool metric = (g_options.load() & kOptionMetric) != 0;
    MapLink* link = g_vehicleLocation.GetLink(false);
    if (link && (link->shapeInfo & kShapeMajorRoad))
        return metric ? kNearMajorMetres : kNearMajorFeet;
    return metric ? kNearMetres : kNearFeet;
}

void CMapView::UpdateView(float longitude, float latitude, float heading, HDC dc, int guidance) {
    // The heading terms and tilt are set first and kept even when the frame is then put off.
    g_homeKeyPressed.store(0);
    const bool view3D = g_map3DMode.load() != 0;
    anchorFraction_ = view3D ? kVehicleAnchor3D : kVehicleAnchor2D;
    const bool northUp = (g_options.load() & kOptionNorthUp) != 0;
    headingRadians_ = northUp ? 0.0f : heading * kRadiansPerDegree;
    headingSin_ = std::sin(headingRadians_);
    headingCos_ = std::cos(headingRadians_);
    cameraDistance_ = 50.0f;
    nearDistance_ = 25.0f;
    const bool portrait = MapWidth() < MapHeight();
    tilt_ = Tilt(static_cast<int>(g_map3DMode.load()), portrait);

    // The first frame after the guidance screen's is never put off for waiting input:
    // until it is drawn the back buffer and the transform are still that screen's, at
    // its own zoom, and a drag that begins then would move and pan by them.
    const bool leavingGuidance = guidanceFlag_ != 0 && guidance == 0;
    // A host that schedules a redraw takes this frame and nothing else is updated now; while
    // startFlag_ is set the frame is never put off, and it is cleared after each frame that gets
    // this far.
    if (!startFlag_ && !leavingGuidance && host_ && host_->ScheduleRedraw())
        return;

    // A change of centre, heading or step, guidance on this frame or the last, or panning, each
    // call for a new transform.
    bool changed = guidance != 0 || guidanceFlag_ != 0 || longitude != centreLongitude_ ||
                   latitude != centreLatitude_ || heading != headingUsed_ ||
                   zoomIndex_ != lastZoomIndex_ || Panning();
    ApplyGuidanceZoom(guidance);
    // forceFlag_ forces one recomputed frame and is consumed here.
    if (forceFlag_) {
        changed = true;
        forceFlag_ = 0;
    }
    // A position that is not a number cannot place the view: the last one stays.
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || !std::isfinite(heading))
        changed = false;
    if (changed) {
        RecomputeTransform(longitude, latitude, heading, guidance);
        LoadChunksAroundView(longitude, latitude);
    }
    // Drawn on every frame that isn't put off; 1 tells RenderMap the transform and chunks are new.
    RenderMap(changed ? 1 : 0);
    startFlag_ = 0;
    lastZoomIndex_ = zoomIndex_;
}

void CMapView::RecomputeTransform(float longitude, float latitude, float heading, int guidance) {
    // Builds the forward projection and its inverse for the centre and heading, then the view's
    // corners and bounds. Under automatic guidance in 2D the span grows by 1.125 per pass while
    // the next maneuver is near and drawn at row 35 or above, for at most 16 passes, about 6.58
    // times the starting span.
    centreLongitude_ = longitude;
    centreLatitude_ = latitude;
    headingUsed_ = heading;
    const bool view3D = g_map3DMode.load() != 0;
    const bool northUpOrPanning = (g_options.load() & kOptionNorthUp) || Panning();
    // The longitude span is divided by the latitude's cosine so a degree of longitude covers as
    // much screen as the same ground in latitude; the 0.01 floor keeps polar views finite.
    const float c = std::max(std::cos(std::fabs(latitude) * kRadiansPerDegree), 0.01f);
    const int width = viewRect_.right - viewRect_.left;
    const int height = viewRect_.bottom - viewRect_.top;
    const int margin = host_ ? host_->GetFullScreenExtraHeight() : 0;
    IMapRoute& route = GetMapRoute();
    projection_.width = width;
    projection_.height = height;
    // The anchor's row reads the margin.
    projection_.bottomMargin = margin;
    projection_.clientHeight = ClientHeight();
    // The 3D anchor keeps the symbol clear of the controls: measured on the one drawn.
    if (view3D)
        SelectVehicleImage();
    for (int widening = 0;; ++widening) {
        anchorInUse_ = northUpOrPanning ? (view3D ? kPanAnchor3D : kPanAnchor2D) : anchorFraction_;
        // The anchor's row may fall between pixels: its integer part goes to screenCentreY and the
        // rest to offsetY, so rounding does not move the vehicle.
        const double flatRow = AnchorFlatRow(anchorInUse_);
        anchorRow_ = static_cast<int>(std::floor(flatRow));
        longitudeSpan_ = span_ / c;
        latitudeSpan_ = span_ * aspect_;
        // Pixels per degree on each axis; with the heading's sine and cosine they form the
        // rotation and scale in a..d, and inverse_ holds the reciprocal terms for going back from
        // screen to map.
        const float kx = width / longitudeSpan_;
        const float ky = height / latitudeSpan_;
        projection_.centreLongitude = longitude;
        projection_.centreLatitude = latitude;
        projection_.a = kx * headingCos_;
        projection_.d = kx * headingSin_;  // the rotation terms of the longitude and
        projection_.b = ky * headingSin_;  // the latitude difference
        projection_.c = ky * headingCos_;
        projection_.screenCentreX = anchorColumn_;
        projection_.screenCentreY = anchorRow_;
        projection_.offsetX = 0;
        projection_.offsetY = static_cast<float>(flatRow - anchorRow_);
        projection_.cameraDistance = cameraDistance_;
        projection_.nearDistance = nearDistance_;
        projection_.width = width;
        projection_.height = height;
        projection_.bottomMargin = margin;
        projection_.clientHeight = ClientHeight();
        inverse_[0] = headingCos_ / kx;
        inverse_[1] = headingCos_ / ky;
        inverse_[2] = headingSin_ / kx;
        inverse_[3] = headingSin_ / ky;
        ComputeViewCorners();
        ComputeViewBounds();

        // Widening needs guidance, the automatic guidance option, a 2D view and a route;
        // otherwise, or after kMaxWidenings passes, the transform just built stands.
        if (!(guidance && (g_options.load() & kOptionAutoGuidance) && !view3D &&
              (route.GetState() & kRouteStateRouteExists)) ||
            widening >= kMaxWidenings)
            break;
        const int32_t current = route.GetCurrentManeuver();
        if (current >= route.GetManeuverCount() - 1 ||
            !(route.GetDistanceToNextManeuver() < ManeuverThreshold()))
            break;
        RouteStep step;
        if (!route.ResolveEntry(route.GetManeuverRouteIndex(current), &step) || !step.node)
            break;
        const VehicleFix fix = GetMapVehicle().GetFix();
        const MapPoint at{fix.latitude, fix.longitude};
        // Only a maneuver within half a mile of the fix widens the view; a span that would stop
        // being finite ends the widening too.
        if (PointDistance(step.node->position, at, 0) > kHalfMile)
            break;
        int x = 0, y = 0;
        MapToScreen2D(step.node->position.longitude, step.node->position.latitude, &x, &y);
        const float wider = span_ * 1.125f;
        if (y > 35 || !std::isfinite(wider))
            break;
        span_ = wider;
    }
}

void CMapView::ComputeViewCorners() {
    const int width = viewRect_.right - viewRect_.left;
    const int height = viewRect_.bottom - viewRect_.top;
    // Corners lie kEdgeMarginPixels, scaled to the screen, outside the map, so roads just off
    // screen still load. In 3D the top corners move down to the first row whose ground is at most
    // kFarestFlatHeights map heights ahead, and never above the sky band.
    const int g = ScaleY(kEdgeMarginPixels);
    const int left = -g, right = width + g, bottom = height + g;
    int top = -g;
    const bool view3D = g_map3DMode.load() != 0;
    if (view3D) {
        // The first row below the sky whose ground lies no further than the limit.
        const double s = std::sin(double{tilt_}), k = std::cos(double{tilt_});
        const double v = kFarestFlatHeights * height;
        const double farRow = -width * v * s / (v * k + cameraDistance_) + (s + 1) * height * 0.5;
        top = std::max(GetSkyBandHeight(), static_cast<int>(std::ceil(farRow)));
    }
    // Corners run top-left, top-right, bottom-right, bottom-left, each stored in corners_ as a
    // longitude, latitude pair.
    const int xs[4] = {left, right, right, left};
    const int ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        if (view3D)
            ScreenToWorld3D(xs[i], ys[i], &corners_[2 * i], &corners_[2 * i + 1]);
        else
            ScreenToWorld(xs[i], ys[i], &corners_[2 * i], &corners_[2 * i + 1]);
    }
}

void CMapView::ComputeViewBounds() {
    // Longitudes are clamped to plus or minus 180, latitudes are not. The bounds hold west, minus
    // north, east, minus south: corners at latitudes 10 to 12 give -12 in entry 1 and -10 in entry
    // 3.
    float west = 180, east = -180, south = 90, north = -90;
    for (int i = 0; i < 4; ++i) {
        const float lon = std::clamp(corners_[2 * i], -180.0f, 180.0f);
        west = std::min(west, lon);
        east = std::max(east, lon);
        south = std::min(south, corners_[2 * i + 1]);
        north = std::max(north, corners_[2 * i + 1]);
    }
    viewBounds_[0] = west;
    viewBounds_[1] = -north;
    viewBounds_[2] = east;
    viewBounds_[3] = -south;
}

void CMapView::LoadChunksAroundView(float longitude, float latitude) {
    // Skipped until the maps are open, and while the overview layer's window is empty.
    if (!mapsOpen_)
        return;
    CMapDatabase& db = g_mapDatabase;
    MapLayer& overview = db.layers[0];
    if (overview.windowW <= 0 || overview.windowH <= 0)
        return;
    // The pins of the last window go; those the new window needs are set again below,
    // and the refresh drops the rest. A window at cell 0 is a window too.
    if (hasWindow_)
        db.ReleaseLayerPin(1);
    const float west = viewBounds_[0], east = viewBounds_[2];
    const float south = -viewBounds_[3], north = -viewBounds_[1];
    // Cells are counted from the window's origin and clamped into it: with windowX0 100 and
    // windowW 8, file column 95 gives 0 and 112 gives 7.
    auto column = [&](float lon) {
        return static_cast<int32_t>(std::clamp<int64_t>(
            overview.FileColumnOf(lon) - overview.windowX0, 0, overview.windowW - 1));
    };
    auto row = [&](float lat) {
        return static_cast<int32_t>(std::clamp<int64_t>(overview.FileRowOf(lat) - overview.windowY0,
                                                        0, overview.windowH - 1));
    };
    cellBounds_[0] = column(west);
    cellBounds_[1] = column(east);
    cellBounds_[2] = row(south);
    cellBounds_[3] = row(north);
    // Close views above the major-road limit also load layer 1 around the view's middle; otherwise
    // layer 1 is emptied before the range is pinned.
    if (roadClassLimit_ > kRoadClassMajorLimit && IsCloseZoom()) {
        const MapPoint middle{(south + north) / 2, (west + east) / 2};
        db.LoadArea(1, middle, east - west, north - south, 0, 0, true, false);
    } else {
        db.layers[1].DropAll(true);
    }
    // The range is passed as west column, south row, east column, north row.
    db.LoadPinnedRange(1, cellBounds_[0], cellBounds_[2], cellBounds_[1], cellBounds_[3]);
    // Only after a previous window are there released chunks to refresh.
    if (hasWindow_)
        db.RefreshReleasedChunks(1, false);
    hasWindow_ = true;
    // The route's avoid marks are applied again after every window change.
    GetMapRoute().ApplyAvoidMarks();
}

// These forward to g_mapTheme; the view's own width and height come from MapWidth and MapHeight,
// never below 1.
int CMapView::FindLastLevelBelow() {
    return g_mapTheme.FindLastLevelBelow();
}

float CMapView::GetViewFactor() {
    return g_mapTheme.GetViewFactor();
}

int CMapView::GetZoomLevelCount() {
    return g_mapTheme.zoomLevelCount;
}

float CMapView::GetZoomWidthMetres(int level) {
    // The zoom widths clamp the level to the theme's tables, as GetZoomValue does.
    return g_mapTheme.zoomListMetres[std::clamp(level, 0, CMapTheme::kLevels - 1)];
}

float CMapView::GetZoomWidthFeet(int level) {
    return g_mapTheme.zoomListFeet[std::clamp(level, 0, CMapTheme::kLevels - 1)];
}

int CMapView::GetScreenWidth() {
    return MapWidth();
}

int CMapView::GetScreenHeight() {
    return MapHeight();
}
