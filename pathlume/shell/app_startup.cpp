/*
 * Wires the program's parts together at start and takes them apart at exit. InstallProgramObjects
 * creates the router and hands it to the map route drawing. It then registers the destination
 * router object, the search, list and naming screens, the option dialogs and the screen makers,
 * loads the map matcher's settings and creates the GPS shared memory. ReleaseProgramObjects clears
 * the same hooks and closes the map database before the router is destroyed. One flag pairs the
 * two calls: a repeated install, or a release without an install, returns at once.
 */
#include "pathlume/shell/app_startup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "pathlume/display/router_map_route.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/foundation/message_dlg.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/guidance/guidance_update.h"
#include "pathlume/mapdb/geocoder.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/place_queries.h"
#include "pathlume/position/gps_info_shm.h"
#include "pathlume/position/map_matcher.h"
#include "pathlume/route/router.h"
#include "pathlume/search/dest_record_actions.h"
#include "pathlume/search/destination_screens.h"
#include "pathlume/search/favorite_name_dlg.h"
#include "pathlume/shell/almanac.h"
#include "pathlume/shell/destination_search.h"
#include "pathlume/shell/display_options.h"
#include "pathlume/shell/favorites.h"
#include "pathlume/shell/gps_info_view.h"
#include "pathlume/shell/guidance_view.h"
#include "pathlume/shell/main_view.h"
#include "pathlume/shell/option_dialogs.h"
#include "pathlume/shell/route_dialogs.h"
#include "pathlume/shell/route_list_view.h"
#include "pathlume/shell/speed_alert.h"
#include "pathlume/shell/volume_dialog.h"
#include "platform/afx/afx.h"

namespace {

// Layer and mode handed to DescribePosition when a record's stored link cannot be used.
constexpr int kDestinationLayer = 3;
constexpr int kDestinationMode = 0;

// The destination records' way to the router: the detour state, and a route to a
// stored record along the street nearest to it that holds its house number.
class DestinationRouter final : public IDestinationRouter {
  public:
    // A missing router counts as no detour: && binds before ?:, so the test reads (g_router &&
    // bit) ? TRUE : FALSE.
    BOOL IsDetourActive() override {
        return g_router && (g_router->state & kRouterDetourActive) ? TRUE : FALSE;
    }

    // 0 when a route was set up by the stored link or by the nearest road; 1 when the start was
    // not confirmed or no road was found.
    int RouteTo(DestRecord& record) override {
        int32_t startLinkId = 0;
        if (!ConfirmRouteStart(&startLinkId))
            return 1;
        CWaitCursor wait;
        // The stored link first: a corner address keeps its own street. Only when the
        // link is gone or no longer holds the number is the nearest road taken.
        if (RouteToRecordLink(g_mapDatabase, record, startLinkId))
            return 0;
        const MapPoint position{record.lat, record.lon};
        const int32_t linkId =
            DescribePosition(kDestinationLayer, position, 0, kDestinationMode,
                             static_cast<int>(record.areaCode), record.shortName, TRUE, FALSE);
        if (linkId == kNoLinkFound) {
            ShowNoRouteToDestination();
            return 1;
        }
        // The found link replaces the stored one before the record is added to the recent list, so
        // that entry carries the link that worked.
        record.linkId = static_cast<DWORD>(linkId);
        WCHAR recent[MAX_PATH] = {};
        CDestList::Add(record, FormatDataFilePath(kListRecent, recent), FALSE, TRUE);
        return 0;
    }
};

// The one instance whose address SetDestinationRouter receives; it lives as long as the program,
// and ReleaseProgramObjects clears the pointer.
DestinationRouter g_destinationRouter;
// Set by InstallProgramObjects and cleared by ReleaseProgramObjects; each of them checks it first.
bool g_installed = false;

int NameWithKeyboard(CWnd* parent, const DestRecord& record, std::string* name) {
    const int answer = RunFavoriteNameScreen(parent, record, name);
    // The name screen's home answer becomes the name entry's home code; every other answer passes
    // through unchanged.
    return answer == kNameScreenHome ? kNameEntryHome : answer;
}

// Example: 7 stays 7; -1, 255 and 300 all become 255.
uint8_t RegionOf(int region) {
    return region >= 0 && region < 255 ? static_cast<uint8_t>(region) : uint8_t{255};
}

void InstallDestinationScreens() {
    DestinationSearch search;
    search.runSearch = [](CMainView& view, int region) {
        return RunDestinationSearchScreens(&view, &view, RegionOf(region));
    };
    search.runList = [](CMainView& view, int kind) {
        return RunDestinationListScreen(&view, &view, kind);
    };
    SetDestinationSearch(std::move(search));
    SetAddressListHook([](CWnd* parent, const AddressListRequest& request) {
        return RunAddressListScreen(parent, request.nameId, request.cityPlace, request.houseNumber,
                                    request.areaIndex);
    });
    SetFavoriteNameHook(NameWithKeyboard);
}

// Empty hooks and a null name hook leave no search, list or naming screen reachable after release.
void RemoveDestinationScreens() {
    SetDestinationSearch({});
    SetAddressListHook({});
    SetFavoriteNameHook(nullptr);
}

}  // namespace

void InstallProgramObjects() {
    // A second call would create a second router over the first.
    if (g_installed)
        return;
    g_installed = true;
    // The router must exist first: the map route drawing and the guidance that follow use
    // g_router.
    CreateRouter();
    InstallRouterMapRoute(g_router);
    SetDestinationRouter(&g_destinationRouter);
    InstallDestinationScreens();
    g_mapMatcher.LoadSettings();
    g_gpsInfoShm.Create();
    InstallGuidance();
    OptionDialogs dialogs;
    dialogs.routeManagement = RunRouteManagementDialog;
    dialogs.detourOptions = RunDetourOptionsDialog;
    dialogs.avoidRoads = RunAvoidRoadsDialog;
    dialogs.routeOptions = RunRouteOptionsDialog;
    dialogs.displayOptions = RunDisplayOptionsDialog;
    dialogs.poiFilter = RunPoiFilterDialog;
    dialogs.guidanceVolume = RunGuidanceVolumeDialog;
    dialogs.speedAlert = RunSpeedAlertDialog;
    SetOptionDialogs(std::move(dialogs));
    SetScreenMaker(kScreenGpsInfo, MakeGpsInfoScreen);
    SetScreenMaker(kScreenGuidance, MakeGuidanceScreen);
    SetScreenMaker(kScreenRouteList, MakeRouteListScreen);
    SetScreenMaker(kScreenAlmanac, MakeAlmanacScreen);
}

void ReleaseProgramObjects() {
    if (!g_installed)
        return;
    g_installed = false;
    // The option dialogs go first, while everything they reach still exists.
    SetOptionDialogs({});
    // The avoid list names chunk records of the database that closes here.
    g_avoidList.Clear();
    g_mapDatabase.Close();
    UninstallGuidance();
    g_gpsInfoShm.Close();
    RemoveDestinationScreens();
    SetDestinationRouter(nullptr);
    InstallRouterMapRoute(nullptr);
    // Destroyed last, after the map route drawing and the destination router no longer point at
    // it.
    DestroyRouter();
}
