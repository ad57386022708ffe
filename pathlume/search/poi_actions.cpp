/*
 * Turns a found place of interest into the app's actions: navigating to it, saving it as a
 * favourite, or making it the vehicle's origin. PoiPlaceOf copies a search result into a PoiPlace;
 * Locate then loads the map around the place and snaps it to its road, and Store writes it to the
 * favourite (kind 0) or recent (kind 1) list through the main view. NavigateToPoi also fills the
 * caller's RouteTarget and the global destination text and rewrites the itinerary, while
 * MakePoiTheOrigin clears the route before moving the vehicle.
 */
#include "pathlume/search/poi_actions.h"

#include <cstdio>
#include <cstring>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/geocoder.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/poi_file.h"
#include "pathlume/mapdb/router_services.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/mapdb/street_texts.h"
#include "pathlume/search/poi_rows.h"

namespace {

constexpr FLOAT kPoiAreaRadius = 0.0068528596f;
constexpr int kRouteLayer = 3;
constexpr int kOriginLayer = 4;
constexpr uint32_t kFindFlags = 7;

// The place's road on the loaded map, with the nearest point of it.
struct Located {
    MapLink* link = nullptr;
    uint32_t segment = 0;
    MapPoint point{};
    uint32_t cellWord = 0;
};

Located Locate(CMapDatabase& database, const PoiPlace& place, int layer) {
    // Without a link id, or without a road found, the result keeps the place's own coordinates, a
    // null link and segment 0.
    Located found;
    found.point = MapPoint{place.lat, place.lon};
    if (place.linkId <= 0)
        return found;
    LinkInfoRecord record;
    // ReadRecord returns 0 on success; on failure cellWord stays 0 and the area is still loaded
    // with it.
    if (g_linkInfo.ReadRecord(place.linkId, record, false) == 0)
        found.cellWord = record.cellWord;
    int loaded = 0;
    database.LoadAreaAroundPoint(layer, found.cellWord, found.point, kPoiAreaRadius, &loaded);
    found.link = database.FindLink(loaded, found.point, place.linkId, kFindFlags, 0);
    if (found.link)
        found.segment = found.link->NearestPoint(place.lat, place.lon, &found.point);
    return found;
}

// The street line ("12 MAIN ST") and area line of the place's road; false when
// either cannot be read or is empty.
bool StreetAndArea(const PoiPlace& place, std::string* street, std::string* area) {
    // City centres and places with no link have no street line.
    if (place.cityCentre || place.linkId <= 0)
        return false;
    LinkInfoRecord record;
    if (g_linkInfo.ReadRecord(place.linkId, record, false) != 0)
        return false;
    char name[kStreetTextSize] = "";
    GetLinkStreetName(g_linkInfo, place.linkId, 0, 0, name, sizeof name, false);
    char place_[kPlaceTextSize] = "";
    g_areaZones.FormatPlaceText(record, place_, sizeof place_, place.side, false);
    if (!name[0] || !place_[0])
        return false;
    *street = place.house >= 1 ? std::to_string(place.house) + " " + name : name;
    *area = place_;
    return true;
}

std::string HouseText(int32_t house) {
    // House numbers below 1 give an empty text.
    return house >= 1 ? std::to_string(house) : std::string();
}

// Stores the place in list kind 0 (favourites, asking) or 1 (recent, at the front).
void Store(const PoiPlace& place, const Located& located, int kind, IMainView* view) {
    if (!view)
        return;
    std::string street, area;
    const std::string name = PoiListName(place.name);
    const AddressHit hit{place.linkId, located.cellWord, place.side, located.point.latitude,
                         located.point.longitude};
    const std::string shortName = std::to_string(place.house);
    // With both lines readable the entry's text is street and area, with the list name as its
    // third text; otherwise the list name alone is the text and no third text is passed.
    if (StreetAndArea(place, &street, &area)) {
        const std::string lines = street + "\n" + area;
        view->AddToFavorites(hit, kind, lines.c_str(), shortName.c_str(), name.c_str(), TRUE,
                             FALSE);
    } else {
        view->AddToFavorites(hit, kind, name.c_str(), shortName.c_str(), nullptr, TRUE, FALSE);
    }
}

}  // namespace

PoiPlace PoiPlaceOf(const PoiResult& result) {
    PoiPlace place;
    place.linkId = static_cast<int32_t>(result.record.LinkRecord());
    place.lat = result.record.latitude;
    place.lon = result.record.longitude;
    place.house = PoiHouseNumber(result.record.addressWord);
    place.side = PoiSide(result.record.addressWord);
    // A null result name becomes an empty string.
    place.name = result.name ? result.name : "";
    place.phone = ReadPoiPhoneDigits(result.record);
    return place;
}

std::string PoiListName(const std::string& name) {
    // Keeps the text before the first '('; with none, find gives npos and the whole name is kept.
    // For example "Cafe (Downtown)" gives "Cafe ", trailing space included.
    return name.substr(0, name.find('('));
}

std::string PoiDestinationText(const PoiPlace& place) {
    if (place.cityCentre)
        return place.name;
    std::string text = place.name;
    std::string street, area;
    // An unnamed place gets no street or area lines, only its phone if it has one.
    if (!text.empty() && StreetAndArea(place, &street, &area)) {
        // Without a number the street line is the road's name alone.
        if (street != place.name) {
            text += '\n';
            text += street;
        }
        text += '\n';
        text += area;
    }
    if (!place.phone.empty()) {
        text += '\n';
        text += FormatPoiPhone(place.phone);
    }
    return text;
}

bool NavigateToPoi(CMapDatabase& database, const PoiPlace& place, IMainView* view,
                   bool callerRoutes, RouteTarget* target) {
    // Cleared first, so every false return leaves the target as Clear left it.
    target->Clear();
    int32_t startLinkId = 0;
    if (!ConfirmRouteStart(&startLinkId))
        return false;
    const Located located = Locate(database, place, kRouteLayer);
    // A place on a link no car may use or arrive on is reached by the nearest road a
    // car arrives on; with none near, nothing is written to the lists.
    const LinkSnap way = DrivableWayTo(database, located.link, located.segment, located.point,
                                       RouteEnd::kDestination, startLinkId);
    if (!way.Found()) {
        ShowNoRouteToDestination();
        return false;
    }
    target->link = way.link;
    target->segment = way.segment;
    target->lat = way.point.latitude;
    target->lon = way.point.longitude;
    // snprintf truncates to the fixed buffers; a place without a house number gets an empty short
    // name.
    std::snprintf(target->shortName, sizeof target->shortName, "%s",
                  HouseText(place.house).c_str());
    target->areaCode = static_cast<DWORD>(place.side);
    std::snprintf(g_destinationText, sizeof g_destinationText, "%s",
                  PoiDestinationText(place).c_str());
    // The place goes to the recent list (kind 1) with the located point, not the drivable way's
    // point.
    Store(place, located, 1, view);
    std::string street, area;
    const std::string name = PoiListName(place.name);
    const AddressHit hit{place.linkId, located.cellWord, place.side, located.point.latitude,
                         located.point.longitude};
    const DestPlace destination = hit.ToDestPlace();
    const std::string shortName = std::to_string(place.house);
    if (StreetAndArea(place, &street, &area)) {
        const std::string lines = street + "\n" + area;
        RewriteItinerary(nullptr, &destination, lines.c_str(), shortName.c_str(), name.c_str());
    } else {
        RewriteItinerary(nullptr, &destination, name.c_str(), shortName.c_str(), nullptr);
    }
    // When the caller routes itself only the target is filled; otherwise the route is requested
    // from the vehicle here.
    if (!callerRoutes)
        RequestRouteFromVehicle(*target);
    return true;
}

void AddPoiToFavorites(CMapDatabase& database, const PoiPlace& place, IMainView* view) {
    Store(place, Locate(database, place, kOriginLayer), 0, view);
}

bool MakePoiTheOrigin(CMapDatabase& database, const PoiPlace& place, IMainView* view) {
    // The avoid marks and the route are cleared before the place is located, so they stay cleared
    // even when no road is found.
    GetRouterServices().ClearAvoidMarks();
    GetRouterServices().ResetRoute();
    const Located located = Locate(database, place, kOriginLayer);
    if (!located.link)
        return false;
    PlaceVehicleAt(database, located.link, static_cast<int32_t>(located.segment), located.point);
    if (view) {
        view->SetPanMode(TRUE);
        view->SetPanCentre(located.point.latitude, located.point.longitude);
    }
    // The new origin is also written to the recent list.
    Store(place, located, 1, view);
    return true;
}
