/*
 * Finds a stored destination record's road again on the loaded map and acts on it. FindRecordLink
 * loads the area around the record, looks up its link and, when the short name holds a house
 * number, checks that number against the link's ranges and the record's side. Routing starts from
 * that link, snaps to a drivable road and writes the destination text, the recent list and the
 * itinerary before asking for the route. Setting the origin places the vehicle on the link, or
 * falls back to a position search.
 */
#include "pathlume/search/dest_record_actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/link_info.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/geocoder.h"
#include "pathlume/mapdb/house_numbers.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/place_queries.h"
#include "pathlume/mapdb/router_services.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/mapdb/street_texts.h"

namespace {

constexpr FLOAT kRecordAreaRadius = 0.00685286f;
constexpr int kOriginMode = 1;

// Skips a leading 0x01 marker byte; a null line stays null.
const char* WithoutMarker(const char* line) {
    return line && line[0] == 0x01 ? line + 1 : line;
}

// The short name's house number, 0 when it is none.
int32_t HouseNumberOf(const DestRecord& record) {
    if (!record.shortName[0] || record.shortName[0] == '-')
        return 0;
    // strtol reads the leading digits only, so "12B" gives 12 and "A12" gives 0.
    return static_cast<int32_t>(std::strtol(record.shortName, nullptr, 10));
}

void CopyText(const std::string& text) {
    // The text is cut to fit the buffer and always ends with a zero.
    std::snprintf(g_destinationText, sizeof g_destinationText, "%s", text.c_str());
}

// The destination text of a record on its link.
std::string DestinationText(const DestRecord& record, int32_t linkId, int side) {
    const char* line1 = WithoutMarker(record.line1);
    // A record with only line1 is described by its link. For example, line1 "Cafe", short name
    // "12", street "MAIN ST" and area "SPRINGFIELD" give "Cafe\n12 MAIN ST\nSPRINGFIELD". Without
    // both a street and an area, the text is line1 alone.
    if (line1 && !record.line2 && !record.line3) {
        char street[kStreetTextSize] = "";
        GetLinkStreetName(g_linkInfo, linkId, 0, 0, street, sizeof street, false);
        char area[kPlaceTextSize] = "";
        LinkInfoRecord info;
        if (g_linkInfo.ReadRecord(linkId, info, false) == 0)
            g_areaZones.FormatPlaceText(info, area, sizeof area, side == kSideRight ? -1 : 1,
                                        false);
        if (street[0] && area[0]) {
            const bool noNumber = !record.shortName[0] || record.shortName[0] == '-';
            return noNumber
                       ? std::string(line1) + "\n" + street + "\n" + area
                       : std::string(line1) + "\n" + record.shortName + " " + street + "\n" + area;
        }
        return line1;
    }
    // Otherwise line3 comes first, then line1 unless it repeats line3, then line2. For example,
    // "Mum", "12 MAIN ST" and "SPRINGFIELD" give "Mum\n12 MAIN ST\nSPRINGFIELD".
    std::string text = record.line3 ? record.line3 : "";
    if (line1 && !(record.line3 && std::strcmp(record.line3, line1) == 0))
        text += std::string("\n") + line1;
    if (record.line2)
        text += std::string("\n") + record.line2;
    return text;
}

// Whether the side's own range holds the number.
bool SideHoldsNumber(const LinkInfoRecord& info, int32_t number, int side) {
    LinkInfoRecord oneSide = info;
    // Clears the other side's kind bits, so the match can only find the number in this side's
    // range. The result is true only when the match succeeds and reports this side.
    oneSide.addressWord &=
        static_cast<uint16_t>(side == kSideLeft ? ~formats::link_info::kRightKindMask
                                                : ~formats::link_info::kLeftKindMask);
    int found = kSideEither;
    return MatchHouseNumberOnLink(number, oneSide, &found, 0, false) == 1 && found == side;
}

}  // namespace

MapLink* FindRecordLink(CMapDatabase& database, const DestRecord& record, int layer,
                        bool strictSide, int* side) {
    const MapPoint position{record.lat, record.lon};
    int foundLayer = 0;
    database.LoadAreaAroundPoint(layer, record.linkRef, position, kRecordAreaRadius, &foundLayer);
    MapLink* link =
        database.FindLink(foundLayer, position, static_cast<int32_t>(record.linkId), 7, 0);
    // Until a house number has been checked, the side reported is the record's stored area code.
    if (side)
        *side = static_cast<int>(record.areaCode);
    const int32_t number = HouseNumberOf(record);
    // With no link, or no number to test, the search ends here without any side check, even when
    // strictSide is set.
    if (!link || number <= 0)
        return link;
    LinkInfoRecord info;
    int numberSide = kSideEither;
    if (g_linkInfo.ReadRecord(static_cast<int32_t>(record.linkId), info, false) != 0 ||
        MatchHouseNumberOnLink(number, info, &numberSide, 0, false) != 1)
        return nullptr;
    const auto code = static_cast<int32_t>(record.areaCode);
    // A number both sides' ranges hold is on the side the record keeps, whichever
    // the match prefers.
    if ((code == kSideLeft || code == kSideRight) && code != numberSide &&
        SideHoldsNumber(info, number, code))
        numberSide = code;
    // A code of 0 without strictSide accepts whichever side matched; in every other case the code
    // must equal that side. For example, with code left and a match on the right, a left range
    // that holds the number lets the override above keep the link.
    if ((code != 0 || strictSide) && code != numberSide)
        return nullptr;
    if (side)
        *side = numberSide;
    return link;
}

bool RouteToRecordLink(CMapDatabase& database, DestRecord& record, int32_t startLinkId) {
    int side = 0;
    MapLink* link = FindRecordLink(database, record, kRecordRouteLayer, false, &side);
    if (!link)
        return false;
    MapPoint nearest;
    const uint32_t segment = link->NearestPoint(record.lat, record.lon, &nearest);
    // As when it was first chosen: a link no car may use is reached by the nearest
    // road a car may.
    const LinkSnap way = DrivableWayTo(database, link, segment, MapPoint{record.lat, record.lon},
                                       RouteEnd::kDestination, startLinkId);
    if (!way.Found())
        return false;
    CopyText(DestinationText(record, static_cast<int32_t>(record.linkId), side));
    // The target is the snapped drivable point rather than the record's own position; it carries
    // the record's short name and area code.
    RouteTarget target;
    target.Clear();
    target.link = way.link;
    target.segment = way.segment;
    target.lat = way.point.latitude;
    target.lon = way.point.longitude;
    std::memcpy(target.shortName, record.shortName, sizeof target.shortName);
    target.areaCode = record.areaCode;
    WCHAR recent[MAX_PATH] = {};
    CDestList::Add(record, FormatDataFilePath(kListRecent, recent), FALSE, TRUE);
    RewriteItinerary(&record, nullptr, nullptr, nullptr, nullptr);
    RequestRouteFromVehicle(target);
    return true;
}

bool MakeRecordTheOrigin(CMapDatabase& database, DestRecord& record, IMainView* view) {
    // The route and the avoid marks are cleared before the search, so they are gone even when no
    // road is found.
    GetRouterServices().ClearAvoidMarks();
    GetRouterServices().ResetRoute();
    // With strictSide, even an area code of 0 must equal the side the house-number match reports.
    MapLink* link = FindRecordLink(database, record, kRecordOriginLayer, true);
    if (link) {
        MapPoint nearest;
        const uint32_t segment = link->NearestPoint(record.lat, record.lon, &nearest);
        PlaceVehicleAt(database, link, static_cast<int32_t>(segment), nearest);
        if (view)
            view->SetPanCentre(nearest.latitude, nearest.longitude);
    } else {
        // With no link, the road near the record is searched using its area code and short name.
        // The link id found replaces the stored one, so the recent entry points at that road.
        const int32_t found =
            DescribePosition(kRecordOriginLayer, MapPoint{record.lat, record.lon}, 0, kOriginMode,
                             static_cast<int>(record.areaCode), record.shortName, FALSE, FALSE);
        if (found == kNoLinkFound)
            return false;
        record.linkId = static_cast<DWORD>(found);
    }
    WCHAR recent[MAX_PATH] = {};
    CDestList::Add(record, FormatDataFilePath(kListRecent, recent), FALSE, TRUE);
    return true;
}
