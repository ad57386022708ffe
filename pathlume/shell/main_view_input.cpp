// The map screen's stylus and key input: taps on the buttons and boxes, drags that
// pan the map, and the direction keys.
#include <algorithm>
#include <cstdlib>

#include "pathlume/display/map_theme.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/poi_file.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/mapdb/timeout_record.h"
#include "pathlume/route/router.h"
#include "pathlume/search/poi_here_list_dlg.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/hotkey_table.h"
#include "pathlume/shell/main_view.h"

namespace {

// A press moved this far (pixels, the larger axis) is a drag; panning already on
// takes a shorter one.
constexpr int kDragThreshold = 25;
constexpr int kDragThresholdPanning = 15;
// Sentinel kept in dragStart when no press is in progress. It is set after every release, and
// OnMouseMove and OnLButtonUp test only its x.
constexpr int kNoPress = -500;

// Half-open test: the right and bottom edges are outside, so a point at x == rect.right misses. An
// empty or inverted rect contains nothing.
bool Inside(const RECT& rect, POINT p) {
    return p.x >= rect.left && p.x < rect.right && p.y >= rect.top && p.y < rect.bottom;
}

}  // namespace

// Builds the zones again on each call, from the current client size, the stat box width and
// g_screenScaleY, so they follow layout changes. The bottom strip stops short of the stat box, so
// taps on the stat box never fall into it.
CMainView::TapZones CMainView::GetTapZones() const {
    const float s = g_screenScaleY.load();
    const int w = clientRect.right;
    const int h = clientRect.bottom;
    TapZones zones;
    zones.heading = {w - ScaleSize(36, s), ScaleSize(50, s), w,
                     ScaleSize(50, s) + ScaleSize(34, s)};
    zones.topLeft = {0, ScaleSize(20, s), ScaleSize(48, s), ScaleSize(68, s)};
    zones.banner = {ScaleSize(48, s), 0, w - ScaleSize(26, s), ScaleSize(20, s)};
    zones.bottomStrip = {0, h - ScaleSize(20, s), w - statBoxWidth, h};
    return zones;
}

void CMainView::OnLButtonDown(UINT flags, CPoint point) {
    if (!g_autoPanTimeout.IsIdle())
        g_autoPanTimeout.Start(0, FALSE);
    if (g_router && (g_router->state & kRouterTimer6Running)) {
        // A tap dismisses the pedestrian-zone notice.
        KillTimer(kTimerRecalcMark);
        g_router->state &= ~kRouterTimer6Running;
        Refresh();
    }
    // Checked after the router notice, so a press during a resume still dismisses the notice but
    // does nothing else.
    if (resumePending.load())
        return;
    const POINT p = {point.x, point.y};
    if (flags == kInputHandedOn) {
        TakeHandedOnPress(p);
        return;
    }
    // Synthetic presses come from code with no stylus behind them (OnEscape sends kInputLeavePan
    // at 0,0), so they take no capture; OnLButtonUp likewise releases none for them.
    const bool synthetic = flags == kInputOpenMenu || flags == kInputLeavePan;
    if (!synthetic)
        ::SetCapture(m_hWnd);
    // Cleared here so OnLButtonUp can tell whether this press already acted and must not also
    // count as a map tap.
    tapHandled = FALSE;
    if (flags == kInputOpenMenu || Inside(menuButtonRect, p)) {
        tapHandled = TRUE;
        // menuFromTap holds the full-screen state only for the length of the OnMenuScreen call.
        menuFromTap = fullScreen;
        OnMenuScreen();
        menuFromTap = FALSE;
    } else if (flags == kInputLeavePan || (panMode.load() && OnPanExit(p))) {
        forceRedraw = TRUE;
        SetPanMode(FALSE);
        // panMode is read again after SetPanMode(FALSE). Only when pan really ended does an active
        // detour without route state get SetDetour(0); every other case just refreshes.
        if (!panMode.load() && g_router && (g_router->state & kRouterDetourActive) &&
            !(g_router->state & kRouterRouteState))
            g_router->SetDetour(0);
        else
            Refresh();
        tapHandled = TRUE;
    } else if (Inside(poiButtonRect, p)) {
        TogglePoiIcons(TRUE);
        tapHandled = TRUE;
    } else {
        // Anywhere else the press may become a tap or a drag: record its start and arm a 500 ms
        // long-press timer, except in full screen.
        dragState = 0;
        dragStart = dragLast = p;
        longPressHandled = FALSE;
        if (!fullScreen)
            SetTimer(kTimerLongPress, 500, nullptr);
    }
}

void CMainView::TakeHandedOnPress(POINT p) {
    // Taken only while the stylus is still down on the map: a press whose release has
    // already gone would pan at the next move of a pointer with no button held.
    if (::GetKeyState(VK_LBUTTON) >= 0 || screenMode.load() != kScreenMap)
        return;
    // The map's own picture first: the shift and the pan centre read the map view's
    // transform, which the guidance screen's picture had left at its own zoom.
    Refresh();
    ::SetCapture(m_hWnd);
    // Marked handled so the release makes no map tap; only a drag started from here pans.
    tapHandled = TRUE;
    dragState = 0;
    dragStart = dragLast = p;
}

void CMainView::OnMouseMove(UINT, CPoint point) {
    // dragState 1 blocks movement handling, and kNoPress means no press was recorded.
    if (resumePending.load() || dragState == 1 || dragStart.x == kNoPress)
        return;
    // Larger-axis distance from the press, e.g. a press at (100,100) and a point at (110,130) give
    // 30, which passes 25; in pan mode 15 is enough.
    const int moved = std::max(std::abs(point.x - dragStart.x), std::abs(point.y - dragStart.y));
    const bool panning = panMode.load() != 0;
    if (moved < (panning ? kDragThresholdPanning : kDragThreshold)) {
        dragLast = {point.x, point.y};
        return;
    }
    // dragState 2 tells OnLButtonUp to pan rather than tap. The long-press timer is killed so it
    // cannot fire mid-drag.
    dragState = 2;
    KillTimer(kTimerLongPress);
    if (!panning)
        SetPanMode(TRUE);
    // The offset is always from the press point, not the last move, because each call blits the
    // unchanged back buffer afresh.
    ShowShiftedMap(point.x - dragStart.x, point.y - dragStart.y);
    dragLast = {point.x, point.y};
}

// Shifts the back buffer by (dx,dy) on screen and paints the uncovered edges in the theme
// background. Example: w=240, h=300, dx=-30, dy=20 fills the above strip (0,0,240,20) and the
// right strip (210,0,240,300); the below and left strips come out empty and are skipped.
void CMainView::ShowShiftedMap(int dx, int dy) {
    HDC back = mapView.GetBackBufferDC();
    if (!back || !m_hWnd)
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Uses the map height when it is positive, so whatever lies below the map is not drawn over.
    const int w = client.right, h = GetMapHeight() > 0 ? GetMapHeight() : client.bottom;
    HDC dc = ::GetDC(m_hWnd);
    BitBlt(dc, dx, dy, w, h, back, 0, 0, SRCCOPY);
    HBRUSH brush = CreateSolidBrush(g_mapTheme.BackgroundColour());
    const RECT strips[] = {
        {0, 0, w, std::clamp(dy, 0, h)},      // above
        {0, std::clamp(h + dy, 0, h), w, h},  // below
        {0, 0, std::clamp(dx, 0, w), h},      // left
        {std::clamp(w + dx, 0, w), 0, w, h},  // right
    };
    for (const RECT& strip : strips)
        if (strip.right > strip.left && strip.bottom > strip.top)
            FillRect(dc, &strip, brush);
    DeleteObject(brush);
    ::ReleaseDC(m_hWnd, dc);
}

// The pan exit button and the pan legend both end pan mode; the legend is placed from the current
// client rect.
bool CMainView::OnPanExit(POINT p) const {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    return Inside(panExitRect, p) || Inside(PanLegendRect(client), p);
}

void CMainView::OnLButtonUp(UINT flags, CPoint point) {
    const bool synthetic = flags == kInputOpenMenu || flags == kInputLeavePan;
    // The stylus is let go even while a resume ignores the tap itself.
    if (!synthetic && ::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    if (resumePending.load())
        return;
    // Stops the long-press timer for every release, tap or drag.
    KillTimer(kTimerLongPress);
    bool panned = false;
    const POINT p = {point.x, point.y};
    // A drag pans even from a press whose tap was taken (handed on by the guidance
    // screen); such a press makes no tap on the map.
    if (dragState == 2 && dragStart.x != kNoPress) {
        float startLon = 0, startLat = 0, endLon = 0, endLat = 0;
        if (g_map3DMode.load() == 0) {
            mapView.ScreenToWorld(dragStart.x, dragStart.y, &startLon, &startLat);
            mapView.ScreenToWorld(p.x, p.y, &endLon, &endLat);
        } else {
            mapView.ScreenToWorld3D(dragStart.x, dragStart.y, &startLon, &startLat);
            mapView.ScreenToWorld3D(p.x, p.y, &endLon, &endLat);
        }
        FLOAT lat = 0, lon = 0;
        GetPanCentre(&lat, &lon);
        // SetPanCentre takes latitude first, the same order GetPanCentre fills.
        SetPanCentre(lat + (startLat - endLat), lon + (startLon - endLon));
        panned = true;
    } else if (!tapHandled && dragState == 0 && dragStart.x != kNoPress) {
        // A handled tap resets fastTickCount; an unhandled one in full screen leaves full screen.
        if (TapOnMapScreen(p))
            fastTickCount = 0;
        else if (fullScreen)
            LayoutWindow(0);
    }
    tapHandled = FALSE;
    // Reset so later moves without a press are ignored by OnMouseMove.
    dragStart = {kNoPress, kNoPress};
    if (panned)
        Refresh();
}

// Tests run in priority order and the first match wins: zoom buttons, POI icons, then zones live
// only outside pan mode, and last the heading indicator. Returns false when nothing took the tap.
bool CMainView::TapOnMapScreen(POINT p) {
    const bool panning = panMode.load() != 0;
    const TapZones zones = GetTapZones();
    switch (mapView.HitTest(p.x, p.y)) {
        // HitTest gives -1 for zoom out and 1 for zoom in; the map is refreshed only when the zoom
        // call returns 0.
        case -1:
            if (mapView.ZoomOut() == 0)
                Refresh();
            return true;
        case 1:
            if (mapView.ZoomIn() == 0)
                Refresh();
            return true;
        default:
            break;
    }
    if (mapView.PoiHitTest(p.x, p.y, 1))
        return true;
    if (!panning) {
        if (Inside(speakerRect, p)) {
            ToggleOptionFlag(kOptionVoiceMuted);
            Refresh();
            return true;
        }
        // CycleStatBoxMode returning 0 means the stat box took the tap.
        if (CycleStatBoxMode(m_hWnd, p.x, p.y, 1) == 0)
            return true;
        if (screenMode.load() == kScreenGuidance) {
            SwitchScreen(kScreenMap);
            return true;
        }
        if (g_router && (g_router->state & kRouterRouteState) && Inside(zones.banner, p)) {
            RepeatGuidance();
            return true;
        }
        if (g_vehicleLocation.stale == 0 && Inside(zones.bottomStrip, p)) {
            SwitchScreen(kScreenRouteList);
            return true;
        }
        // The heading indicator stands on the map: its own test below takes it.
        if (p.y < GetMapHeight() && !Inside(zones.heading, dragLast)) {
            locationFromTap = fullScreen;
            ShowLocationInfo();
            locationFromTap = FALSE;
            return true;
        }
    }
    if (Inside(zones.heading, dragLast)) {
        ToggleOptionFlag(kOptionHeadingArrow);
        Invalidate(FALSE);
        return true;
    }
    return false;
}

void CMainView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Keys go through ExecuteCommand, so they get the same full-screen and busy handling as
    // hotkeys.
    switch (key) {
        case VK_RIGHT:
            ExecuteCommand(kHotkeyNextScreen);
            return;
        case VK_LEFT:
            ExecuteCommand(kHotkeyPreviousScreen);
            return;
        case VK_UP:
            ExecuteCommand(kHotkeyZoomIn);
            return;
        case VK_DOWN:
            ExecuteCommand(kHotkeyZoomOut);
            return;
        case '3':
            ExecuteCommand(kHotkey3DMode);
            return;
        case VK_ESCAPE:
            OnEscape();
            return;
        default:
            CWnd::OnKeyDown(key, repeat, flags);
            return;
    }
}

void CMainView::OnSysKeyDown(UINT key, UINT repeat, UINT flags) {
    // The Alt key alone opens the menu screen.
    if (key == VK_MENU) {
        OnMenuScreen();
        return;
    }
    CWnd::OnSysKeyDown(key, repeat, flags);
}

void CMainView::StepScreen(BOOL forward) {
    const bool route = g_router && (g_router->state & kRouterRouteState);
    DWORD mode = screenMode.load();
    // A zero or out-of-range mode restarts the walk from the map screen.
    if (mode == 0 || mode > kScreenAlmanac)
        mode = kScreenMap;
    // The GPS information and almanac screens are not in the round; the route list
    // only with a route.
    do {
        // Screens are stepped by doubling or halving the mode value, wrapping between kScreenMap
        // and kScreenAlmanac. Since the almanac is always skipped, a forward step that lands on it
        // goes round to the map on the next pass.
        if (forward)
            mode = mode == kScreenAlmanac ? kScreenMap : mode * 2;
        else
            mode = mode == kScreenMap ? kScreenAlmanac : mode / 2;
    } while (mode == kScreenGpsInfo || mode == kScreenAlmanac ||
             (mode == kScreenRouteList && !route));
    SwitchScreen(static_cast<int>(mode));
}

namespace {

// Codes that neither open a screen nor leave full screen: the view's own toggles.
bool KeepsFullScreen(int code) {
    switch (code) {
        case kHotkey3DMode:
        case kHotkeyFullscreen:
        case kHotkeyMute:
        case kHotkeyNorthUp:
        case kHotkeyPoiIcons:
        case kHotkeyRouteList:
        case kHotkeyRotateStatBox:
        case kHotkeyZoomIn:
        case kHotkeyZoomOut:
        case kHotkeyNextScreen:
        case kHotkeyPreviousScreen:
        case kHotkeyRepeatGuidance:
            return true;
        default:
            return false;
    }
}

}  // namespace

// True for the eight codes that open a modal screen.
bool OpensModalScreen(int code) {
    switch (code) {
        case kHotkeyCustomizePoiIcons:
        case kHotkeyDetour:
        case kHotkeyDisplayOptions:
        case kHotkeyEnterDestination:
        case kHotkeyMenu:
        case kHotkeyRouteOptions:
        case kHotkeySpeedAlert:
        case kHotkeyVolume:
            return true;
        default:
            return false;
    }
}

void CMainView::ExecuteCommand(int code) {
    // Any other code first leaves full screen, or else resets fastTickCount.
    if (!KeepsFullScreen(code)) {
        if (fullScreen)
            LayoutWindow(0);
        else
            fastTickCount = 0;
    }
    // A command that arrives while another runs, e.g. through messages pumped by a modal screen,
    // is dropped after the full-screen step.
    if (commandBusy)
        return;
    commandBusy = TRUE;
    switch (code) {
        case kHotkey3DMode: {
            DWORD mode = 0;
            // From 2D the remembered 3D mode is used, 2 when none is stored and 0 when it is 4 or
            // more. From 3D the mode stays 0, which switches 3D off.
            if (g_map3DMode.load() == 0) {
                // A remembered mode that is no 3D view switches 3D off.
                mode = threeDModeMemory == 0 ? 2 : threeDModeMemory;
                if (mode >= 4)
                    mode = 0;
            }
            // The mode is stored in the registry before it is applied.
            RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"3DMode", mode);
            SetMap3DMode(mode);
            const int count = mode != 0 ? g_mapTheme.zoomLevelCount2 : g_mapTheme.zoomLevelCount;
            // Clamps the zoom to the level count of the new mode, e.g. with 10 levels an index of
            // 12 becomes 9.
            if (count > 0 && mapView.GetZoomIndex() >= count)
                mapView.SetZoom(count - 1);
            ApplyViewMode(TRUE, FALSE);
            break;
        }
        case kHotkeyCurrentPosition:
            ShowLocationInfo();
            break;
        case kHotkeyCustomizePoiIcons:
            OnPoiFilter();
            break;
        case kHotkeyDetour:
            if (g_router && (g_router->state & kRouterRouteState))
                OnAvoidRoads();
            break;
        case kHotkeyDisplayOptions:
            OnDisplayOptions();
            break;
        case kHotkeyEnterDestination:
            EnterDestination();
            break;
        case kHotkeyFullscreen: {
            const DWORD mode = screenMode.load();
            CWnd* frame = GetParent();
            if (fullScreen) {
                fullScreenByUser = FALSE;
                LayoutWindow(0);
            } else if (frame && ::GetForegroundWindow() == frame->m_hWnd &&
                       (mode == kScreenMap || mode == kScreenGuidance ||
                        mode == kScreenRouteList)) {
                fullScreenByUser = TRUE;
                LayoutWindow(1);
            }
            break;
        }
        case kHotkeyGpsInfo:
            ToggleGpsInfo();
            break;
        case kHotkeyMenu:
            OnMenuScreen();
            break;
        case kHotkeyMute:
            ToggleMute(TRUE);
            break;
        case kHotkeyNorthUp:
            OnNorthUp();
            break;
        case kHotkeyPoiIcons:
            TogglePoiIcons(FALSE);
            break;
        case kHotkeyRouteList:
            ToggleRouteList();
            break;
        case kHotkeyRouteOptions:
            OnRouteOptions();
            break;
        case kHotkeyRotateStatBox:
            CycleStatBoxMode(m_hWnd, -1, -1, 1);
            break;
        case kHotkeySpeedAlert:
            OnSpeedAlert();
            break;
        case kHotkeyVolume:
            OnGuidanceVolume();
            break;
        case kHotkeyZoomIn:
            OnZoomIn();
            break;
        case kHotkeyZoomOut:
            OnZoomOut();
            break;
        case kHotkeyNextScreen:
            StepScreen(TRUE);
            break;
        case kHotkeyPreviousScreen:
            StepScreen(FALSE);
            break;
        case kHotkeyRepeatGuidance:
            RepeatGuidance();
            break;
        default:
            break;
    }
    commandBusy = FALSE;
}

void CMainView::OnEscape() {
    const DWORD mode = screenMode.load();
    // On these screens (bit 128 included) Escape posts WM_USER (2,1) to this view, to be handled
    // later.
    if (mode & (kScreenGpsInfo | kScreenGuidance | kScreenRouteList | kScreenAlmanac | 128)) {
        PostMessageW(m_hWnd, WM_USER, 2, 1);
        return;
    }
    if (panMode.load())
        OnLButtonDown(kInputLeavePan, CPoint(0, 0));
}

int CMainView::ShowPoiHereList(const std::vector<PoiRecord>& hits, int* chosen) {
    CPoiHereListDlg screen(nullptr, hits);
    // A modal screen, so that a close while it is up cancels it first: the tap that
    // opened it goes on in this view once it returns.
    BeginModalScreen();
    const int result = static_cast<int>(screen.DoModal());
    EndModalScreen(FALSE);
    *chosen = screen.Chosen();
    return result;
}

void CMainView::FormatPoiEntry(const PoiLayerEntry& entry, int action, const char* name) {
    ::FormatPoiEntry(entry, action, name);
}
