/*
 * Builds the rows of the address list and carries out what is done with a chosen row.
 * BuildAddressRows fills the rows in one of two ways: from the cross-street listing for an
 * intersection, or, for an address, through RowCollector. The collector filters each link record
 * by street type, house number, side and place, and merges rows whose text is the same. The rows
 * are then sorted by their place line. LocateAddress turns a row back into a link and a point on
 * the loaded map, and the Nav, Fav and Origin actions each start from it.
 */
#include "pathlume/search/address_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/link_info.h"
#include "formats/street_words.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/name_text.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/geocoder.h"
#include "pathlume/mapdb/house_numbers.h"
#include "pathlume/mapdb/lfo_index_file.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/name_codes.h"
#include "pathlume/mapdb/router_services.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/mapdb/street_texts.h"
#include "pathlume/mapdb/street_types.h"
#include "platform/afx/afx.h"

namespace {

namespace li = formats::link_info;

// The map layers LocateAddress loads: 3 for a route's destination and for favourites, 4 for the
// origin.
constexpr int kRouteLayer = 3;
constexpr int kOriginLayer = 4;
// Room for both texts, a house number, a space, the newline and the terminator; snprintf cuts
// anything longer.
constexpr size_t kRowTextSize = kStreetTextSize + kPlaceTextSize + 16;

// Turns the link records offered for one street into rows. It appends to the caller's list and
// keeps a count per row in a parallel vector, used to choose among rows with the same text.
class RowCollector {
  public:
    RowCollector(const AddressListQuery& query, std::vector<AddressRow>& rows)
        : query_(query), rows_(rows) {}

    // A record of the street whose item `item` names it.
    void Offer(int32_t offset, const LinkInfoRecord& record, int item, const NameItem& named) {
        // When a type was typed, an item of another type gives no row; with no type asked, every
        // item passes.
        if (!query_.streetType.empty() && !IsTypeAskedFor(named))
            return;
        int side = kSideEither;
        // Only a result of 1 counts as a match. The call may set side to the side whose range
        // holds the number; a city of -1 or 0 is passed as 0.
        if (MatchHouseNumberOnLink(query_.houseNumber, record, &side,
                                   query_.city > 0 ? query_.city : 0, false) != 1)
            return;
        if (query_.areaCode != -1 && side != query_.areaCode)
            return;
        if (query_.city > 0 && !record.HasPlace(query_.city))
            return;
        char street[kStreetTextSize];
        FormatHouseRange(g_linkInfo, offset, item, street, sizeof street, nullptr, false);
        char place[kPlaceTextSize];
        // The place text comes from the matched side; with no side known, from the left if it has
        // a place, else from the right.
        const int placeSide =
            side != kSideEither ? side : (record.leftPlace > 0 ? kSideLeft : kSideRight);
        g_areaZones.FormatPlaceText(record, place, sizeof place, placeSide, false);
        // A link whose street text comes out empty gives no row.
        if (!street[0])
            return;
        char text[kRowTextSize];
        // The number leads the text only when it was asked for and fell on a known side, as in "12
        // STREET\nPLACE".
        if (query_.houseNumber >= 0 && side != kSideEither)
            std::snprintf(text, sizeof text, "%d %s\n%s", query_.houseNumber, street, place);
        else
            std::snprintf(text, sizeof text, "%s\n%s", street, place);
        // Rows that read the same are one row. Where a village numbers its houses
        // across its roads, one number lies in the ranges of several links: the
        // side whose range holds the fewest numbers places it surest.
        const AddressHit hit{offset, record.cellWord, side, 0, 0};
        // With no side there is no count (0), so such a hit never replaces a row's hit.
        const int64_t held = side != kSideEither ? NumbersOnSide(record, side) : 0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].text != text)
                continue;
            // Example: a row whose side held 40 numbers meets a link whose side holds 10, so the
            // row takes this hit and the count 10. A row with count 0 takes any positive count.
            if (held > 0 && i < held_.size() && (held_[i] == 0 || held < held_[i])) {
                rows_[i].hit = hit;
                held_[i] = held;
            }
            return;
        }
        // Pads the counts for rows the caller's list already held, so held_[i] stays paired with
        // rows_[i].
        held_.resize(rows_.size());
        held_.push_back(held);
        rows_.push_back({hit, text});
    }

  private:
    // Whether the item's stored type is the typed one, read as type words are
    // compared; a type of no type word is its own.
    bool IsTypeAskedFor(const NameItem& named) const {
        // The type id is the masked bits of the item's flags, and its name is compared in its
        // type-word form when it has one.
        const std::string type = g_streetTypes.GetName(named.flags & li::kItemTypeMask);
        const std::string form = formats::street_words::TypeWordForm(type);
        return (form.empty() ? type : form) == query_.streetType;
    }

    const AddressListQuery& query_;
    std::vector<AddressRow>& rows_;
    std::vector<int64_t> held_;  // per row: the numbers its side's range holds
};

// Makes two passes over the link-info file. The first reads the letter pair's records whose first
// name is the street; the second reads the records the name index lists for it under any item. One
// record may be offered twice, and the collector merges the repeated text. Nothing is collected
// when the file is closed or the name reads empty.
void CollectAddresses(const AddressListQuery& query, std::vector<AddressRow>& rows) {
    const uint32_t nameId = query.first.nameOffset;
    char name[kNameBufferSize];
    if (!g_linkInfo.IsOpen() || ReadNamesBinString(nameId, name) <= 0 || !name[0])
        return;
    RowCollector collector(query, rows);
    // The letter pair's records, in the order of their first name.
    uint32_t count = 0;
    // The pair is the name's first two bytes; a negative offset skips the pass.
    int32_t offset = g_linkInfo.FindLetterPair(name[0], name[1], &count);
    bool found = false;
    for (uint32_t k = 0; offset >= 0 && k < count; ++k) {
        LinkInfoRecord record;
        if (g_linkInfo.ReadRecord(offset, record, true) != 0)
            break;
        NameItem skipped[li::kMaxNameItems];
        bool whole = true;
        // The remaining items must be read past to reach the next record, in chunks of at most
        // kMaxNameItems: with chunks of 8, a record of 20 items reads 8, 8 and 3. A short read
        // ends the pass.
        for (int left = record.ItemCount() - 1; left > 0 && whole;) {
            const int n = std::min(left, li::kMaxNameItems);
            whole = g_linkInfo.ReadNameItems(skipped, n) == n;
            left -= n;
        }
        if (!whole)
            break;
        const int32_t here = offset;
        // The next record begins where reading stopped.
        offset = g_linkInfo.File().Tell();
        if (record.ItemCount() < 1)
            continue;
        // Records run in order of their first name id, so the pass ends at the first non-match
        // after a match, or at a first name past the street's.
        if (record.firstItem.name == nameId) {
            found = true;
            collector.Offer(here, record, 0, record.firstItem);
        } else if (found || record.firstItem.name > nameId) {
            break;
        }
    }
    // The records that carry the street as a later name.
    LfoIndexFile index;
    // A failed open keeps the first pass's rows.
    if (index.Open(query.region, nameId, query.houseNumber) != 0)
        return;
    // A position of 0 ends the list.
    while (const uint32_t position = index.NextRecord()) {
        LinkInfoRecord record;
        NameItem items[li::kMaxNameItems];
        if (g_linkInfo.ReadRecord(static_cast<int32_t>(position), record, false) != 0)
            continue;
        // At most kMaxNameItems items of a record are read and looked at.
        const int itemCount = std::min(record.ItemCount(), li::kMaxNameItems);
        if (g_linkInfo.ReadNameItems(items, itemCount) != itemCount)
            continue;
        for (int i = 0; i < itemCount; ++i) {
            // When a house number is asked, only items flagged as carrying house numbers are
            // offered.
            if (items[i].name == nameId &&
                (query.houseNumber < 0 || (items[i].flags & li::kItemHouseNumbers)))
                collector.Offer(static_cast<int32_t>(position), record, i, items[i]);
        }
    }
    index.Close();
}

// Reads query.second, so it serves only intersection queries. The crossing rows come with their
// hit and text and skip the collector's filters and merging.
void CollectCrossings(CMapDatabase& database, const AddressListQuery& query,
                      std::vector<AddressRow>& rows) {
    LfoIndexFile index;
    for (CrossStreet& crossing :
         ListCrossStreets(database, index, query.region, query.first.nameOffset, query.city, true,
                          query.second->nameOffset)) {
        rows.push_back({crossing.hit, std::move(crossing.text)});
    }
}

// The text after the first newline, the place line used for sorting; empty when there is no
// newline.
const char* SecondLine(const std::string& text) {
    const size_t split = text.find('\n');
    return split == std::string::npos ? "" : text.c_str() + split + 1;
}

// 16 bytes hold any int32 with its sign; no number (-1) gives "-1".
std::string HouseText(int32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    return text;
}

// The row's hit with the position LocateAddress found, as the favourites and the itinerary take
// it.
AddressHit LocatedHit(const AddressRow& row, const LocatedAddress& located) {
    AddressHit hit = row.hit;
    hit.lat = located.point.latitude;
    hit.lon = located.point.longitude;
    return hit;
}

}  // namespace

// Gives no rows when the file is closed or the region cannot be sought; the seek comes before the
// collection, which reads that region's records.
std::vector<AddressRow> BuildAddressRows(CMapDatabase& database, const AddressListQuery& query) {
    std::vector<AddressRow> rows;
    if (!g_linkInfo.IsOpen() || g_linkInfo.Seek(query.region) != 0)
        return rows;
    if (query.IsIntersection())
        CollectCrossings(database, query, rows);
    else
        CollectAddresses(query, rows);
    // Case is ignored in both keys. The sort is stable, so rows equal by both keys keep their
    // collected order.
    std::stable_sort(rows.begin(), rows.end(), [](const AddressRow& a, const AddressRow& b) {
        const int byPlace = CompareNoCase(SecondLine(a.text), SecondLine(b.text), -1);
        if (byPlace != 0)
            return byPlace < 0;
        return CompareNoCase(a.text.c_str(), b.text.c_str(), -1) < 0;
    });
    return rows;
}

bool LocateAddress(CMapDatabase& database, const AddressRow& row, const AddressListQuery& query,
                   int layer, LocatedAddress& out) {
    // Reset first, so a false result leaves no link from an earlier call.
    out = LocatedAddress{};
    const AddressCandidate candidate{row.hit.linkId, row.hit.cellWord, row.hit.side};
    ResolvedAddress place;
    // A crossing is resolved without a house number.
    const int32_t number = query.IsIntersection() ? -1 : query.houseNumber;
    if (ResolveAddressHit(database, candidate, number, layer, place) != 0 || !place.link)
        return false;
    out.link = place.link;
    out.segment = place.shapeIndex;
    out.point = place.point;
    if (query.IsIntersection()) {
        // The crossing: the point of the link nearest to where the streets meet.
        MapPoint nearest;
        // The index NearestPoint returns and the point it finds replace the segment and point the
        // resolution gave.
        out.segment =
            static_cast<int32_t>(place.link->NearestPoint(row.hit.lat, row.hit.lon, &nearest));
        out.point = nearest;
    }
    return true;
}

std::string StoredAddressText(const AddressRow& row, const AddressListQuery& query) {
    // The leading byte 0x01 marks the stored text as an intersection's.
    return query.IsIntersection() ? "\x01" + row.text : row.text;
}

namespace {

// Where a car reaches the row's address: its own link, else the nearest drivable
// point within reach; not Found() when there is none.
LinkSnap WayToAddress(CMapDatabase& database, const AddressRow& row, const AddressListQuery& query,
                      int32_t startLinkId, LocatedAddress& located) {
    // Loads the map in the routing layer; DrivableWayTo then snaps the point to a way a car can
    // use, as a destination, with the start link passed.
    if (!LocateAddress(database, row, query, kRouteLayer, located))
        return LinkSnap{};
    return DrivableWayTo(database, located.link, static_cast<uint32_t>(located.segment),
                         located.point, RouteEnd::kDestination, startLinkId);
}

}  // namespace

bool NavigateToAddress(CMapDatabase& database, const AddressRow& row, const AddressListQuery& query,
                       IMainView* view) {
    int32_t startLinkId = 0;
    // Without a confirmed start, nothing is changed here.
    if (!ConfirmRouteStart(&startLinkId))
        return false;
    CWaitCursor wait;
    LocatedAddress located;
    // A house on a link no car may use is reached by the nearest road that a car may.
    // With none near, the route, the avoid marks and the lists stay as they were: that
    // is known before the reset, which drops the links located here.
    if (!WayToAddress(database, row, query, startLinkId, located).Found()) {
        ShowNoRouteToDestination();
        return false;
    }
    GetRouterServices().ClearAvoidMarks();
    GetRouterServices().ResetRoute();
    // Located again after the reset, because the reset drops the links the first call found; this
    // second call can still fail.
    const LinkSnap way = WayToAddress(database, row, query, startLinkId, located);
    if (!way.Found()) {
        ShowNoRouteToDestination();
        return false;
    }
    RouteTarget target;
    target.Clear();
    target.link = way.link;
    target.segment = way.segment;
    target.lat = way.point.latitude;
    target.lon = way.point.longitude;
    // The house number becomes the short name only for an address search with a number.
    if (query.houseNumber >= 0 && !query.IsIntersection())
        std::snprintf(target.shortName, sizeof target.shortName, "%d", query.houseNumber);
    // The row's side value becomes the target's area code.
    target.areaCode = static_cast<DWORD>(row.hit.side);
    std::snprintf(g_destinationText, sizeof g_destinationText, "%s", row.text.c_str());
    const std::string stored = StoredAddressText(row, query);
    const std::string house = HouseText(query.houseNumber);
    // Nav and Origin pass 1 here, where Fav passes 0.
    if (view)
        view->AddToFavorites(LocatedHit(row, located), 1, stored.c_str(), house.c_str(), nullptr,
                             TRUE, FALSE);
    // The itinerary gets the same located position as the favourite; the route is requested last.
    const DestPlace place = LocatedHit(row, located).ToDestPlace();
    RewriteItinerary(nullptr, &place, stored.c_str(), house.c_str(), nullptr);
    RequestRouteFromVehicle(target);
    return true;
}

bool AddAddressToFavorites(CMapDatabase& database, const AddressRow& row,
                           const AddressListQuery& query, IMainView* view) {
    LocatedAddress located;
    if (!LocateAddress(database, row, query, kRouteLayer, located))
        return false;
    if (view)
        view->AddToFavorites(LocatedHit(row, located), 0, StoredAddressText(row, query).c_str(),
                             HouseText(query.houseNumber).c_str(), nullptr, TRUE, FALSE);
    return true;
}

bool MakeAddressTheOrigin(CMapDatabase& database, const AddressRow& row,
                          const AddressListQuery& query, IMainView* view) {
    // Unlike Nav, the avoid marks are cleared and the route is reset before locating, so a row
    // that is not on the map still leaves the route reset.
    CWaitCursor wait;
    GetRouterServices().ClearAvoidMarks();
    GetRouterServices().ResetRoute();
    LocatedAddress located;
    if (!LocateAddress(database, row, query, kOriginLayer, located))
        return false;
    // The vehicle is placed first; the view then pans to the same point.
    PlaceVehicleAt(database, located.link, located.segment, located.point);
    if (view) {
        view->SetPanCentre(located.point.latitude, located.point.longitude);
        view->AddToFavorites(LocatedHit(row, located), 1, StoredAddressText(row, query).c_str(),
                             HouseText(query.houseNumber).c_str(), nullptr, TRUE, FALSE);
    }
    return true;
}
