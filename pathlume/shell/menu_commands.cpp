// The map screen's menu commands: the option dialogs with what comes around them,
// the units, the keyboard, the GPS port and baud rate, zoom, the hold menu's
// commands, the menu screen, the spoken repeat, the recorded location and the
// view's 2D/3D layout.
#include <cmath>
#include <cstdio>

#include "pathlume/display/map_theme.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/street_texts.h"
#include "pathlume/position/gps_ports.h"
#include "pathlume/position/nmea_receiver.h"
#include "pathlume/route/route_hooks.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/destination_search.h"
#include "pathlume/shell/main_frame.h"
#include "pathlume/shell/main_view.h"
#include "pathlume/shell/option_dialogs.h"
#include "pathlume/shell/receiver_control.h"
#include "pathlume/shell/ring_menu_dlg.h"

namespace {

// The command ids 3021, 3031 and 3068 are the menu items whose text UpdateMenus swaps between a
// start string and a stop string.
constexpr UINT kCommandPlayTrack = 3021;
constexpr UINT kCommandRecordTrack = 3031;
constexpr UINT kCommandDemoRoute = 3068;
constexpr UINT kStringPlayTrack = 6012;
constexpr UINT kStringStopRecording = 6013;
constexpr UINT kStringRecordTrack = 6014;
constexpr UINT kStringStopPlayback = 6022;
constexpr UINT kStringDemoRoute = 6224;
constexpr UINT kStringStopDemo = 6225;
// Port commands count up from here, the first being COM1: (3036 gives port 1, 3043 gives port 8).
constexpr UINT kFirstPortCommand = 3036;
constexpr UINT kFirstBaudCommand = 3052;
// A baud command indexes this table by its distance from kFirstBaudCommand: 3052 gives 4800, 3054
// gives 19200, 3057 gives 115200.
constexpr DWORD kBauds[] = {4800, 9600, 19200, 38400, 57600, 115200};
// Taken as the previous port when no port value is stored, so a failed switch then falls back to
// COM8:.
constexpr DWORD kDefaultCommPort = 8;
// π/180. Multiplying a latitude in degrees by it gives radians for std::cos.
constexpr double kRadiansPerDegree = 0.017453292519943295;
// The prompt word the street-name guidance repeats.
constexpr int kWordRepeatStreetGuidance = 70;

}  // namespace

// Leaves the full-screen layout first so the dialog appears over the normal layout. The call is
// bracketed by BeginModalScreen and EndModalScreen so it counts as a modal screen. The dialog's
// result is returned as is.
int CMainView::RunModalDialog(const std::function<int()>& dialog) {
    if (fullScreen)
        LayoutWindow(0);
    BeginModalScreen();
    const int result = dialog();
    EndModalScreen(FALSE);
    return result;
}

void CMainView::OnRouteOptions() {
    RunModalDialog([this] { return RunRouteOptions(this); });
    UpdateMenus();
}

void CMainView::OnDisplayOptions() {
    // The icons button leads to the point-of-interest filter and back, until the
    // driver leaves the display options another way or Home ends the chain.
    g_homeKeyPressed.store(0);
    // The icons button sets the icon mode at once, and the options reopened after the
    // filter take it as the mode they found: a Cancel there puts back the one the
    // driver had before the first.
    const DWORD iconModeBefore = g_poiIconMode.load();
    // Each pass shows the display options. Only the icons button goes on to the filter and round
    // again, so any other result ends the loop after the zoom check.
    for (;;) {
        const int result = RunModalDialog([this] { return RunDisplayOptions(this); });
        // Cancel restores the mode from before the first pass, not from the latest pass, because
        // the icons button has already stored its mode.
        if (result == IDCANCEL)
            g_poiIconMode.store(iconModeBefore);
        // A 3D view has fewer zoom steps than the flat one.
        const int count =
            g_map3DMode.load() != 0 ? g_mapTheme.zoomLevelCount2 : g_mapTheme.zoomLevelCount;
        // Zoom indexes run from 0 to count − 1. With 10 steps in 3D, an index of 12 left from the
        // flat view is pulled back to 9.
        if (count > 0 && mapView.GetZoomIndex() >= count)
            mapView.SetZoom(count - 1);
        if (result != kDisplayOptionsIcons)
            break;
        RunModalDialog([this] { return RunPoiFilter(this); });
        // The flag was cleared before the loop, so only a Home press during this chain stops it.
        if (g_homeKeyPressed.load())
            break;
    }
    UpdateMenus();
}

void CMainView::OnGuidanceVolume() {
    RunModalDialog([this] { return RunGuidanceVolume(this); });
}

void CMainView::OnSpeedAlert() {
    RunModalDialog([this] { return RunSpeedAlert(this); });
    // The dialog stored its settings; the view follows what is stored.
    g_speedLimitMi.store(static_cast<LONG>(RegGetDword(
        HKEY_CURRENT_USER, kSettingsKey, u"SpeedLimitMI", static_cast<DWORD>(g_speedLimitMi))));
    g_speedLimitKm.store(static_cast<LONG>(RegGetDword(
        HKEY_CURRENT_USER, kSettingsKey, u"SpeedLimitKM", static_cast<DWORD>(g_speedLimitKm))));
    g_autoSpeedLimit.store(
        RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"AutoSpeedLimit", g_autoSpeedLimit));
    // Once any limit is set, a running alert is dropped. The status box goes back to its saved
    // mode, and the alert state is reset so it is judged afresh against the new limits.
    if (g_speedLimitMi.load() > 0 || g_speedLimitKm.load() > 0) {
        if (speedAlert.active)
            statBoxMode = savedStatBoxMode;
        speedAlert = SpeedAlertState{};
    }
    UpdateMenus();
}

void CMainView::OnPoiFilter() {
    RunModalDialog([this] { return RunPoiFilter(this); });
    mapView.RefreshPois();
}

void CMainView::OnAvoidRoads() {
    RunModalDialog([this] { return RunAvoidRoads(this); });
}

void CMainView::OnFogDriving() {
    // The flag is only view state. UpdateMenus passes it to MarkMainMenu, which reflects it in the
    // menu.
    fogDriving = !fogDriving;
    UpdateMenus();
}

namespace {

// Sets (on) or clears the option bit when it is not so already: true when it changed.
bool SetOption(DWORD bit, bool on) {
    // Compares the bit's current state with the wanted one. Toggling is used only after a mismatch
    // is seen, so the flip always lands on the wanted state.
    if (((g_options.load() & bit) != 0) == on)
        return false;
    ToggleOptionFlag(bit);
    return true;
}

}  // namespace

void CMainView::OnUnitsKm() {
    // The units are two bits: metric alone is km, neither bit is miles and feet, and yards alone
    // is miles and yards. Each handler sets both bits so any earlier combination ends on the
    // chosen one, and it redraws only if a bit changed.
    const bool yards = SetOption(kOptionYards, false);
    const bool metric = SetOption(kOptionMetric, true);
    if (yards || metric)
        Refresh();
    UpdateMenus();
}

void CMainView::OnUnitsMileFeet() {
    const bool metric = SetOption(kOptionMetric, false);
    const bool yards = SetOption(kOptionYards, false);
    if (yards || metric)
        Refresh();
    UpdateMenus();
}

void CMainView::OnUnitsMileYards() {
    const bool metric = SetOption(kOptionMetric, false);
    const bool yards = SetOption(kOptionYards, true);
    if (yards || metric)
        Refresh();
    UpdateMenus();
}

void CMainView::OnSystemKeyboard() {
    // The system keyboard is chosen by setting the "own keyboard off" bit, and the own keyboard by
    // clearing it.
    SetOption(kOptionOwnKeyboardOff, true);
    UpdateMenus();
}

void CMainView::OnOwnKeyboard() {
    SetOption(kOptionOwnKeyboardOff, false);
    UpdateMenus();
}

namespace {

std::u16string PortName(int port) {
    char text[16];
    // Port 3 gives "COM3:". Sixteen bytes fit "COM", any int, the colon and the terminator.
    std::snprintf(text, sizeof text, "COM%d:", port);
    // Each ASCII byte is widened to one char16_t.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

void CMainView::OnComPort(UINT id) {
    // For example, id 3038 gives port 3.
    const int port = static_cast<int>(id - kFirstPortCommand) + 1;
    const int old = static_cast<int>(
        RegGetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, kDefaultCommPort));
    // When the choice is the Bluetooth port, its browser is enabled for the open and disabled
    // again only after a successful open.
    const bool bluetooth = port == g_btPort.number.load();
    if (bluetooth)
        SetBtBrowserEnabled(g_btPort, TRUE);
    const std::u16string name = PortName(port);
    // Only a zero result stores the new port in the registry and the shared name. Otherwise the
    // stored port is reopened, unless it is the very port that just failed.
    if (OpenReceiverPort(name.c_str(), g_gpsBaud.load(), TRUE) == 0) {
        RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, static_cast<DWORD>(port));
        g_gpsPortName.Set(name);
        if (bluetooth)
            SetBtBrowserEnabled(g_btPort, FALSE);
    } else if (port != old) {
        const std::u16string previous = PortName(old);
        OpenReceiverPort(previous.c_str(), g_gpsBaud.load(), FALSE);
    }
    UpdateMenus();
}

void CMainView::OnBaudRate(UINT id) {
    const size_t index = id - kFirstBaudCommand;
    // size_t makes ids below the first baud command wrap to huge values, so this single check also
    // rejects those ids.
    if (index >= std::size(kBauds))
        return;
    const DWORD baud = kBauds[index];
    const std::u16string port = g_gpsPortName.Get();
    // On failure the port is reopened at the stored rate, so the receiver returns to its last
    // working setting and nothing is stored.
    if (OpenReceiverPort(port.c_str(), baud, TRUE) == 0) {
        RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kNmeaBaudValue, baud);
        g_gpsBaud.store(baud);
    } else {
        OpenReceiverPort(port.c_str(), g_gpsBaud.load(), FALSE);
    }
    UpdateMenus();
}

void CMainView::OnZoomIn() {
    // The guidance screen ignores zoom. A redraw follows only when ZoomIn returns 0.
    if (screenMode.load() != kScreenGuidance && mapView.ZoomIn() == 0)
        Refresh();
}

void CMainView::OnZoomOut() {
    if (screenMode.load() != kScreenGuidance && mapView.ZoomOut() == 0)
        Refresh();
}

void CMainView::OnToggleGpsPort() {
    CNmeaReceiver* receiver = g_gpsReceiver.load();
    if (!receiver)
        return;
    // Closing the port marks the fix invalid and redraws, unless the fix colour already shows no
    // fix, so the map stops presenting the last fix as current.
    if (receiver->IsPortOpen()) {
        CloseReceiverPort();
        if (GetFixColor(TRUE) != kFixColorNone) {
            receiver->UpdateFix([](GpsFix& fix) { fix.valid = false; });
            Refresh();
        }
        return;
    }
    // With the port closed during a replay, the command goes to OnPlayTrack instead of opening the
    // port.
    if (receiver->GetFlags() & kGpsReplayActive) {
        OnPlayTrack();
        return;
    }
    // Otherwise the stored port is reopened at the stored rate.
    const std::u16string port = g_gpsPortName.Get();
    OpenReceiverPort(port.c_str(), g_gpsBaud.load(), TRUE);
}

void CMainView::OnMapPopupCommand(UINT id) {
    // A command with no road held (from a script or a stale menu) acts on nothing;
    // the route actions would otherwise reset the route first.
    if (!mapView.Held().Held())
        return;
    switch (id) {
        // Destination and stopover both route to the held point. Destination first releases
        // capture and clears the detour bit and detour. Stopover only sets the detour to 1.
        case kHoldCommandDestination:
            if (::GetCapture() == m_hWnd)
                ::ReleaseCapture();
            if (g_router) {
                g_router->SetDetourBit(0);
                g_router->SetDetour(0);
            }
            mapView.RouteToHeldPoint();
            break;
        case kHoldCommandStopover:
            if (g_router)
                g_router->SetDetour(1);
            mapView.RouteToHeldPoint();
            break;
        // Start clears the detour in the same way, then makes the held point the location and
        // redraws.
        case kHoldCommandStart:
            if (g_router) {
                g_router->SetDetourBit(0);
                g_router->SetDetour(0);
            }
            mapView.SetLocationAsPoint();
            Refresh();
            break;
        case kHoldCommandSave:
            mapView.FormatPointInfo(kListFavorites);
            break;
        case kHoldCommandInfo:
            mapView.FormatBlockInfo(nullptr);
            break;
        // Any other command id loads the detailed chunks.
        default:
            mapView.LoadDetailedChunks();
            break;
    }
}

void CMainView::OnMenuScreen() {
    // The modal bracket opens before leaving full screen. Handlers chosen from the ring nest their
    // own brackets inside it.
    BeginModalScreen();
    if (fullScreen)
        LayoutWindow(0);
    CRingMenuDlg menu(this);
    const int result = static_cast<int>(menu.DoModal());
    switch (result) {
        case kRingDestinations:
            EnterDestination();
            break;
        case kRingDisplayOptions:
        case kRingDisplayOptionsOther:
            OnDisplayOptions();
            break;
        case kRingRouteOptions:
            OnRouteOptions();
            break;
        case kRingGpsInfo:
            ToggleGpsInfo();
            break;
        case kRingVolume:
            OnGuidanceVolume();
            break;
        case kRingSpeedAlert:
            OnSpeedAlert();
            break;
        case kRingRecord:
            OnRecordTrack();
            break;
        default:
            break;
    }
    // Cleared after the chosen handler, so no Home press from its chain is left over for later.
    g_homeKeyPressed.store(0);
    EndModalScreen(FALSE);
}

int CMainView::OpenDestinationList(int kind) {
    BeginModalScreen();
    int result = 0;
    // Only the recent and favourites lists yield a result. Kinds 4 to 10 open their screens and
    // return 0, as does any unknown kind.
    switch (kind) {
        case kListKindRecent:
        case kListKindFavorites:
            result = RunDestinationList(*this, kind);
            break;
        case 4:
            OnRouteOptions();
            break;
        case 5:
            OnDisplayOptions();
            break;
        case 6:
            ToggleGpsInfo();
            break;
        case 7:
            OnSpeedAlert();
            break;
        case 9:
            OnGuidanceVolume();
            break;
        case 10:
            ToggleRouteList();
            break;
        default:
            break;
    }
    EndModalScreen(FALSE);
    return result;
}

void CMainView::RepeatGuidance() {
    // Repeating needs an active route with at least one maneuver.
    if (!g_router || !(g_router->state & kRouterRouteState) || g_router->maneuverCount <= 0)
        return;
    // Under street-name guidance a fixed word is spoken instead of the last announcement.
    if (g_router->state & kRouterStreetNameGuidance) {
        GetRouteGuidance().SpeakWord(kWordRepeatStreetGuidance);
        return;
    }
    GetRouteGuidance().RepeatAnnouncement(*g_router);
}

void CMainView::ShowLocationInfo() {
    // Reset first, so with no current link the location stays invalid.
    location = ViewLocation{};
    MapLink* link = g_vehicleLocation.GetLink(false);
    if (!link)
        return;
    location.valid = true;
    location.link = link;
    location.linkId = link->linkId;
    location.linkAttributes = link->attributes;
    GetLinkStreetName(g_linkInfo, link->linkId, link->attributes, 0, location.street,
                      sizeof location.street, false);
    MapPoint first{}, second{};
    link->GetEndPositions(0, &first, &second);
    // Cosine of the link's first end latitude: for example, 60° gives 0.5.
    location.cosLat = static_cast<FLOAT>(std::cos(first.latitude * kRadiansPerDegree));
    location.position = g_vehicleLocation.position;
    location.segment = g_vehicleLocation.segment;
}

void CMainView::ToggleMute(BOOL redraw) {
    ToggleOptionFlag(kOptionVoiceMuted);
    // The icon is drawn straight to the window only while the map screen shows with no modal
    // screen. Refresh follows in every case.
    if (redraw && m_hWnd && modalCount.load() == 0 && screenMode.load() == kScreenMap) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        HDC dc = ::GetDC(m_hWnd);
        DrawSpeakerIcon(client, dc, FALSE);
        ::ReleaseDC(m_hWnd, dc);
    }
    Refresh();
}

void CMainView::TogglePoiIcons(BOOL redraw) {
    DWORD mode = g_poiIconMode.load();
    // Any stored mode above 2 counts as 0.
    if (mode > 2)
        mode = 0;
    // Modes 0 and 2 become 1. Mode 1 becomes 2 when poiModeMemory is 2, otherwise 0.
    mode = mode != 1 ? 1 : (poiModeMemory == 2 ? 2 : 0);
    g_poiIconMode.store(mode);
    // Stored at once, so the choice survives a restart without waiting for the options dialog.
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"POIIconMode", mode);
    if (redraw && m_hWnd && modalCount.load() == 0 && screenMode.load() == kScreenMap) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        HDC dc = ::GetDC(m_hWnd);
        DrawPoiButton(client, dc);
        ::ReleaseDC(m_hWnd, dc);
    }
    mapView.RefreshPois();
    forceRedraw = TRUE;
    Refresh();
}

void CMainView::ApplyViewMode(BOOL redraw, BOOL resetSpan) {
    StoreScreenMetrics(m_hWnd);
    SetMap3DMode(g_map3DMode.load());
    // A negative zoom index skips the redraw steps. The metrics and the 3D mode are still applied.
    if (mapView.GetZoomIndex() < 0)
        return;
    forceRedraw = TRUE;
    mapView.Force();
    // Only callers passing resetSpan restore the default view span. The forced redraw happens
    // either way.
    if (resetSpan)
        mapView.ResetViewSpan();
    // The guidance screen is relaid out only while it is the one shown.
    if (guidanceScreen && screenMode.load() == kScreenGuidance)
        guidanceScreen->Relayout();
    if (redraw)
        Refresh();
}

void CMainView::UpdateMenus() {
    // Without a command menu nothing is marked.
    HMENU menu = CommandMenu();
    if (!menu)
        return;
    MarkMainMenu(menu, fogDriving);
    CNmeaReceiver* receiver = g_gpsReceiver.load();
    const DWORD flags = receiver ? receiver->GetFlags() : 0;
    // The record item offers "stop" while logging is on.
    SetMenuText(kCommandRecordTrack,
                (flags & kGpsLogging) ? kStringStopRecording : kStringRecordTrack);
    const bool demo = demoRunning.load() != 0;
    // While the demo runs, the play item keeps its play text even though replay is active, and
    // only the demo item shows stop.
    SetMenuText(kCommandPlayTrack,
                (flags & kGpsReplayActive) && !demo ? kStringStopPlayback : kStringPlayTrack);
    SetMenuText(kCommandDemoRoute, demo ? kStringStopDemo : kStringDemoRoute);
}
