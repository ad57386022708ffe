// The map-screen commands the core needs: pan mode, cancelling a route, log
// playback and the route demonstration, reopening the GPS port, and the averaged
// speed that guidance reads.
#include <algorithm>

#include "pathlume/foundation/heap.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_draw.h"
#include "pathlume/mapdb/timeout_record.h"
#include "pathlume/position/fix_delivery.h"
#include "pathlume/position/gps_ports.h"
#include "pathlume/position/nmea_receiver.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/main_view.h"
#include "pathlume/shell/receiver_control.h"
#include "pathlume/shell/replay_control.h"

namespace {

// Menu commands and their texts.
constexpr UINT kCommandPlayTrack = 3021;
constexpr UINT kCommandRecordTrack = 3031;
constexpr UINT kCommandDemoRoute = 3068;
constexpr UINT kStringPlayTrack = 6012;
constexpr UINT kStringRecordTrack = 6014;
constexpr UINT kStringStopPlayback = 6022;
constexpr UINT kStringDemoRoute = 6224;
constexpr UINT kStringStopDemo = 6225;

// How far back, in GetTickCount milliseconds, EndRouteDemo sets the last-data tick when a
// demonstration stops.
constexpr DWORD kWatchdogMs = 5000;

}  // namespace

// Menu of the frame's command bar, or nullptr when the view has no parent frame or the frame has
// no command bar; SetMenuText returns quietly on nullptr.
HMENU CMainView::CommandMenu() const {
    CWnd* frame = GetParent();
    if (!frame)
        return nullptr;
    HWND bar = ::GetDlgItem(frame->m_hWnd, AFX_IDW_COMMAND_BAR);
    return bar ? CommandBar_GetMenu(bar, 0) : nullptr;
}

// Gives a menu item the text of a string resource, through a 64-character buffer with
// ReplaceMarkerWithSpace applied. A missing menu or an unloadable string leaves the item as it is,
// and the item is only rewritten when its current text differs, so repeated calls with the same
// string cost one lookup and no change.
void CMainView::SetMenuText(UINT commandId, UINT stringId) {
    HMENU menu = CommandMenu();
    if (!menu)
        return;
    WCHAR text[64];
    if (!LoadResString(stringId, text, 64, FALSE))
        return;
    ReplaceMarkerWithSpace(text);
    // Zeroed so that a failed GetMenuStringW reads as an empty text, which differs from any loaded
    // one and lets ModifyMenuW run.
    WCHAR current[64] = {};
    GetMenuStringW(menu, commandId, current, 64, MF_BYCOMMAND);
    if (lstrcmpW(current, text) != 0)
        ModifyMenuW(menu, commandId, MF_BYCOMMAND | MF_STRING, commandId, text);
}

// Enters or leaves map panning. The receiver gets SetPaused(0) on entry and SetPaused(1) on exit.
// Leaving clears g_positionHold and restarts the auto-pan timeout in its idle state; entering sets
// the hold and fixes the pan centre, falling back to the vehicle location's position.
void CMainView::SetPanMode(BOOL on) {
    panMode.store(on ? TRUE : FALSE);
    if (CNmeaReceiver* receiver = g_gpsReceiver.load())
        receiver->SetPaused(on ? 0 : 1);
    if (!on) {
        g_positionHold.store(0);
        g_autoPanTimeout.Start(kTimeoutIdle, TRUE);
        return;
    }
    g_positionHold.store(1);
    // The point the panned view centres on is the one it draws where the map already
    // shows it: the 3D view's panned centre lies above the middle of the screen, and
    // the middle's point taken there threw the map up as the first drag began.
    float longitude = 0, latitude = 0;
    mapView.PanAnchorPoint(&longitude, &latitude);
    // Before the first frame the view has no transform: the matched position stands
    // at the centre.
    if (!std::isfinite(longitude) || !std::isfinite(latitude) ||
        (longitude == 0 && latitude == 0)) {
        longitude = g_vehicleLocation.position.longitude;
        latitude = g_vehicleLocation.position.latitude;
    }
    SetPanCentre(latitude, longitude);
}

// Normalises any non-zero flag to TRUE; EndRouteDemo, OnPlayTrack and OnDemoRoute read demoRunning
// to tell the demonstration from log playback.
void CMainView::SetReplayFlag(BOOL flag) {
    demoRunning.store(flag ? TRUE : FALSE);
}

// Reopens the live port from the stored name and baud rate and counts now as the last data time,
// so the watchdog gives the port its full interval before judging it silent. kNoDataTick stays
// reserved: a tick that happens to equal it is stored one lower.
void CMainView::ReopenGpsPort() {
    const std::u16string port = g_gpsPortName.Get();
    OpenReceiverPort(port.c_str(), g_gpsBaud.load(), FALSE);
    DWORD now = GetTickCount();
    lastDataTick.store(now == kNoDataTick ? now - 1 : now);
}

// Start-up variant of ReopenGpsPort: it first enables the Bluetooth browser for g_btPort and opens
// with TRUE as the third argument where the reopen passes FALSE.
void CMainView::OpenGpsPortAtStart() {
    SetBtBrowserEnabled(g_btPort, TRUE);
    const std::u16string port = g_gpsPortName.Get();
    OpenReceiverPort(port.c_str(), g_gpsBaud.load(), TRUE);
    const DWORD now = GetTickCount();
    lastDataTick.store(now == kNoDataTick ? now - 1 : now);
}

// Stops a running demonstration: its feed port is closed, the receiver's fix cleared and the flag
// dropped. The menu text is restored whether or not a demonstration ran, so CancelRoute can call
// it in every case.
void CMainView::EndRouteDemo() {
    if (demoRunning.load()) {
        CloseReceiverPort();
        if (CNmeaReceiver* receiver = g_gpsReceiver.load())
            receiver->ClearFix();
        SetReplayFlag(FALSE);
        // The next housekeeping tick finds the data old and reopens the real port.
        DWORD tick = GetTickCount() - kWatchdogMs;
        lastDataTick.store(tick == kNoDataTick ? tick - 1 : tick);
    }
    SetMenuText(kCommandDemoRoute, kStringDemoRoute);
}

// Puts both playback menu items back to their start texts and returns to the live receiver.
void CMainView::OnPlaybackEnded() {
    SetMenuText(kCommandPlayTrack, kStringPlayTrack);
    SetMenuText(kCommandDemoRoute, kStringDemoRoute);
    ReopenGpsPort();
}

// Toggles log playback. With a replay active and no demonstration running, the press stops the
// replay. Otherwise the demonstration flag, pan mode and recording are cleared, the port closed
// and the other two menu items reset before the file chooser opens; StartLogPlayback returning 0
// counts as success.
void CMainView::OnPlayTrack() {
    CNmeaReceiver* receiver = g_gpsReceiver.load();
    if (!receiver)
        return;
    // OnDemoRoute sets kGpsReplayActive too, so demoRunning is what tells a log replay from a
    // demonstration here.
    if (!demoRunning.load() && (receiver->GetFlags() & kGpsReplayActive)) {
        SetPanMode(FALSE);
        CloseReceiverPort();
        receiver->ClearFix();
        OnPlaybackEnded();
        return;
    }
    SetReplayFlag(FALSE);
    SetPanMode(FALSE);
    StopLogRecording();
    CloseReceiverPort();
    SetMenuText(kCommandRecordTrack, kStringRecordTrack);
    SetMenuText(kCommandDemoRoute, kStringDemoRoute);
    WCHAR path[MAX_PATH];
    // BeginModalScreen and EndModalScreen bracket the chooser; while modalCount is above zero
    // RedrawStatusBox draws nothing, and EndModalScreen(FALSE) catches up an owed paint without a
    // refresh.
    BeginModalScreen();
    const bool chosen = ChooseGpsLogFile(m_hWnd, path);
    EndModalScreen(FALSE);
    if (chosen && StartLogPlayback(path) == 0) {
        SetMenuText(kCommandPlayTrack, kStringStopPlayback);
        return;
    }
    // Cancelled or refused: the live port must not stay closed.
    ReopenGpsPort();
}

// Toggles the route demonstration. Stopping runs EndRouteDemo before clearing kGpsReplayActive.
// Starting requires a router holding a route; the flag is raised before StartRouteDemoFeed and
// taken back if that call returns non-zero.
void CMainView::OnDemoRoute() {
    CNmeaReceiver* receiver = g_gpsReceiver.load();
    if (!receiver)
        return;
    if (demoRunning.load()) {
        SetPanMode(FALSE);
        EndRouteDemo();
        receiver->ClearFlags(kGpsReplayActive);
        return;
    }
    if (!g_router || !(g_router->state & kRouterRouteState))
        return;
    SetReplayFlag(TRUE);
    if (StartRouteDemoFeed() == 0) {
        SetPanMode(FALSE);
        receiver->SetFlags(kGpsReplayActive);
        SetMenuText(kCommandDemoRoute, kStringStopDemo);
        return;
    }
    // The feed did not start: no demonstration runs, and the live port comes back.
    SetReplayFlag(FALSE);
    ReopenGpsPort();
}

// With a detour active only the detour is dropped and the route itself kept; otherwise the avoid
// marks are cleared and the route reset. In every case any demonstration ends and the map screen
// is shown and refreshed.
void CMainView::CancelRoute() {
    if (g_router && (g_router->state & kRouterRouteState)) {
        if (g_router->state & kRouterDetourActive) {
            g_router->SetDetour(0);
            EndRouteDemo();
            SwitchScreen(kScreenMap);
            Refresh();
            return;
        }
        g_router->SetAvoidMarks(0);
        g_router->ResetRoute(0, 0, 0);
    }
    EndRouteDemo();
    SwitchScreen(kScreenMap);
    Refresh();
}

// Runs at most once a second. The low three bits of the matched link's attributes give the road
// class, which indexes the eight-entry tables of class speeds in mph or km/h. speedFactor is a
// running average of class speed over current speed, weighted 0.995 old to about 0.005 new and
// capped at 2. Example: factor 1.0, class 2 in mph (55) at 27.5 mph gives ratio 2, and 2 × 0.005 +
// 1.0 × 0.995 = 1.005.
void CMainView::UpdateAverageSpeedRatio() {
    static constexpr int kRatioMph[8] = {80, 65, 55, 41, 31, 21, 6, 5};
    static constexpr int kRatioKmh[8] = {125, 105, 90, 65, 50, 35, 10, 8};
    const DWORD now = GetTickCount();
    if (ratioTicked && TickDiff(now, lastRatioTick) < 1000)
        return;
    ratioTicked = true;
    lastRatioTick = now;
    // Cleared first so that a pass with no matched link leaves it 0.
    classSpeedValue = 0;
    // GetLink(true) is preferred; GetLink(false) is the fallback.
    const MapLink* link = g_vehicleLocation.GetLink(true);
    if (!link)
        link = g_vehicleLocation.GetLink(false);
    if (!link)
        return;
    const int roadClass = static_cast<int>(link->attributes & 7);
    const bool metric = (g_options.load() & kOptionMetric) != 0;
    CNmeaReceiver* receiver = g_gpsReceiver.load();
    const float mph = receiver ? receiver->GetSpeed(FALSE) : 0.0f;
    // Only samples on an unchanged class feed the average; a new class resets the filter and its
    // first sample is dropped.
    if (roadClass == previousRoadClass) {
        // Above 5 the ratio's divisor stays well away from zero; this also means the receiver
        // exists, since a missing one gives 0.
        if (mph > 5.0f) {
            const float speed = receiver->GetSpeed(metric);
            const int table = (metric ? kRatioKmh : kRatioMph)[roadClass];
            speedFactor = std::min(
                static_cast<float>(table) / speed * 0.004999995f + speedFactor * 0.995f, 2.0f);
        }
    } else {
        ResetSpeedFilter();
        previousRoadClass = roadClass;
    }
    classSpeedValue = RoadClassSpeedLimit(static_cast<uint32_t>(roadClass), metric);
}

// Frees the buffer through g_heap and zeroes the pointer and count, so a second call finds nullptr
// and only zeroes the count again.
void CMainView::ReleaseHeapBuffer() {
    if (heapBuffer)
        g_heap.Free(heapBuffer);
    heapBuffer = nullptr;
    heapBufferCount = 0;
}
