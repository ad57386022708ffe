// Destinations chosen from the address list (Street First) and from a point of
// interest: Nav without a position changes nothing, and what was stored routes to
// the same place again after a restart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/geocoder.h"
#include "pathlume/mapdb/geodesy.h"
#include "pathlume/mapdb/house_numbers.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/mapdb/street_texts.h"
#include "pathlume/position/gps_device.h"
#include "pathlume/route/router.h"
#include "pathlume/search/address_list.h"
#include "pathlume/search/dest_record_actions.h"
#include "pathlume/search/poi_actions.h"
#include "pathlume/shell/main_frame.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/text.h"
#include "tests/route/route_test_maps.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/town_route.h"
#include "tests/support/test_files.h"
#include "tools/discmaker/network.h"

namespace shell_test {
namespace {

class StoredDestinationTest : public AppTest {
  protected:
    void SetUp() override {
        InstallTownMaps();
        InstallVoiceFiles();
        StartProgram();
    }
    void TearDown() override {
        platform::UseDrawnMessageBox(true);
        Close();
    }
    void StartProgram() {
        ASSERT_TRUE(Start(u"nowarning", std::vector<UINT>{}));
        Pump();
        auto* frame = dynamic_cast<CMainFrame*>(app_->m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        view_ = &frame->View();
    }
    static std::string ListBytes(int kind) {
        WCHAR path[MAX_PATH] = {};
        return testing_support::ReadTestFile(FormatDataFilePath(kind, path));
    }
    // The address the vehicle stands at, as "Street First" lists it (any city).
    static bool AddressHere(AddressListQuery& query, AddressRow& found) {
        AddressHit hit{};
        char line[kStreetTextSize] = {};
        char number[16] = {};
        LinkInfoRecord record;
        if (FormatAddressText(&hit, line, sizeof line, number, sizeof number, false) != 0 ||
            !number[0] || g_linkInfo.ReadRecord(hit.linkId, record, true) != 0)
            return false;
        query.first = {record.firstItem.name, 0, 0};
        query.houseNumber = std::atoi(number);
        for (int region = 0; region < 255; ++region) {
            query.region = static_cast<uint8_t>(region);
            for (const AddressRow& row : BuildAddressRows(g_mapDatabase, query)) {
                if (row.hit.linkId == hit.linkId) {
                    found = row;
                    return true;
                }
            }
        }
        return false;
    }
    // A point of interest without a number on that address's road, at the vehicle.
    static PoiPlace PoiHere(const AddressRow& row) {
        PoiPlace place;
        place.linkId = row.hit.linkId;
        place.lat = g_vehicleLocation.lat;
        place.lon = g_vehicleLocation.scaledLon / g_vehicleLocation.cosLat;
        place.side = row.hit.side;
        place.name = "TOWN BAKERY";
        return place;
    }
    // The address and the place at the far end of the route across the town, with
    // the vehicle at its start.
    bool PlacesAcrossTown(AddressListQuery& query, AddressRow& row, PoiPlace& poi) {
        if (!RouteBetween(*view_, TownPoint(0.55, 0.6), TownPoint(0.45, 0.4), 1) ||
            !AddressHere(query, row))
            return false;
        poi = PoiHere(row);
        return RouteAcrossTown(*view_, 1);
    }
    // Nav to the address across the town, as its list does: the route and the lists.
    void NavToTheAddress() {
        ASSERT_TRUE(PlacesAcrossTown(query_, row_, poi_));
        ASSERT_TRUE(NavigateToAddress(g_mapDatabase, row_, query_, view_));
        Pump();
        ASSERT_TRUE(g_router->state & kRouterRouteState);
    }

    CMainView* view_ = nullptr;
    AddressListQuery query_;
    AddressRow row_;
    PoiPlace poi_;
};

TEST_F(StoredDestinationTest, NavWithoutAPositionSaysWhyAndKeepsTheRouteAndTheLists) {
    ASSERT_NO_FATAL_FAILURE(NavToTheAddress());
    const int32_t routedTo = g_router->request.link->linkId;
    const std::string recent = ListBytes(kListRecent);
    const std::string itinerary = ListBytes(kListItinerary);
    ASSERT_FALSE(recent.empty());
    ASSERT_FALSE(itinerary.empty());
    CDestList stored;
    WCHAR path[MAX_PATH] = {};
    stored.path = FormatDataFilePath(kListRecent, path);
    ASSERT_EQ(stored.Load(0, 0), 0);

    // A fresh device: no receiver, no last position.
    g_vehicleLocation.Set(nullptr, MapLocation::kNoTag);
    platform::UseDrawnMessageBox(false);
    platform::ClearMessageBoxes();
    EXPECT_FALSE(NavigateToAddress(g_mapDatabase, row_, query_, view_));
    RouteTarget target;
    EXPECT_FALSE(NavigateToPoi(g_mapDatabase, poi_, view_, false, &target));
    EXPECT_EQ(stored.records[0]->RouteTo(), 1);
    Pump();
    const auto boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes)
        EXPECT_EQ(box.text.rfind(u"No current position.", 0), 0u) << platform::WideToAnsi(box.text);
    EXPECT_TRUE(g_router->state & kRouterRouteState);
    EXPECT_EQ(g_router->request.link->linkId, routedTo);
    EXPECT_EQ(ListBytes(kListRecent), recent);
    EXPECT_EQ(ListBytes(kListItinerary), itinerary);
}

TEST_F(StoredDestinationTest, StreetFirstAndPoiRecordsRouteToTheirOwnRoadAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(NavToTheAddress());
    RouteTarget target;
    ASSERT_TRUE(NavigateToPoi(g_mapDatabase, poi_, view_, false, &target));
    Pump();

    Close();
    StartProgram();
    ASSERT_TRUE(RouteAcrossTown(*view_, 1));
    CDestList recent;
    WCHAR path[MAX_PATH] = {};
    recent.path = FormatDataFilePath(kListRecent, path);
    ASSERT_EQ(recent.Load(0, 0), 0);
    ASSERT_EQ(recent.records.size(), 2u);
    for (DestRecord* record : recent.records) {
        SCOPED_TRACE(record->line3 ? record->line3 : record->line1);
        EXPECT_EQ(static_cast<int32_t>(record->linkId), row_.hit.linkId);
        // Its own stored link is found again and routed to, not the nearest road.
        EXPECT_NE(FindRecordLink(g_mapDatabase, *record, kRecordRouteLayer, false), nullptr);
        EXPECT_EQ(record->RouteTo(), 0);
        Pump();
        ASSERT_NE(g_router->request.link, nullptr);
        EXPECT_EQ(g_router->request.link->linkId, row_.hit.linkId);
    }
}

// A last position beside the road (a car park 51 m off it), which the matcher does not
// take: Nav routes from the nearest road, as from any start; it said "No current
// position".
// Nav to a place of interest at the snapped point, the boxes it shows recorded.
bool NavToPlaceAt(const LinkSnap& at, const char* name, IMainView* view) {
    PoiPlace poi;
    poi.linkId = at.link->linkId;
    poi.lat = at.point.latitude;
    poi.lon = at.point.longitude;
    poi.name = name;
    platform::UseDrawnMessageBox(false);
    platform::ClearMessageBoxes();
    RouteTarget target;
    return NavigateToPoi(g_mapDatabase, poi, view, false, &target);
}

class LastPositionTest : public AppTest {};

TEST_F(LastPositionTest, BesideTheRoadNavRoutesFromTheNearestRoad) {
    InstallTownMaps();
    InstallVoiceFiles();
    // A point 51 m from a town road and farther from every other.
    const discmaker::Network& town = route_test::RouteTown();
    auto metresTo = [&](uint32_t i, double lat, double lon) {
        const std::vector<discmaker::LatLon> points = town.LinkPoints(i);
        double best = 1e18;
        const double scale = std::cos(lat * M_PI / 180) * 111194.9, y = 111194.9;
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            const double ax = (points[k].lon - lon) * scale, ay = (points[k].lat - lat) * y;
            const double dx = (points[k + 1].lon - points[k].lon) * scale,
                         dy = (points[k + 1].lat - points[k].lat) * y;
            const double l2 = dx * dx + dy * dy;
            const double t = l2 > 0 ? std::clamp(-(ax * dx + ay * dy) / l2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
        }
        return best;
    };
    MapPoint beside{};
    for (uint32_t i = 0; i < town.links.size() && beside.latitude == 0; ++i) {
        const std::vector<discmaker::LatLon> points = town.LinkPoints(i);
        if (town.links[i].carFree || town.LinkLengthKm(i) < 0.15 || points.size() != 2)
            continue;
        const double lat = (points[0].lat + points[1].lat) / 2,
                     lon = (points[0].lon + points[1].lon) / 2;
        const double scale = std::cos(lat * M_PI / 180) * 111194.9, y = 111194.9;
        const double dx = (points[1].lon - points[0].lon) * scale,
                     dy = (points[1].lat - points[0].lat) * y;
        const double length = std::hypot(dx, dy);
        const double offLat = lat + 51 * dx / length / y, offLon = lon - 51 * dy / length / scale;
        bool clear = true;
        for (uint32_t j = 0; j < town.links.size() && clear; ++j)
            clear = metresTo(j, offLat, offLon) > 50;
        if (clear)
            beside = MapPoint{static_cast<FLOAT>(offLat), static_cast<FLOAT>(offLon)};
    }
    ASSERT_NE(beside.latitude, 0) << "no town road with room beside it";
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kLastLatValue,
                std::bit_cast<DWORD>(beside.latitude));
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kLastLonValue,
                std::bit_cast<DWORD>(beside.longitude));
    ASSERT_TRUE(Start(u"nowarning", std::vector<UINT>{}));
    Pump();
    ASSERT_EQ(g_vehicleLocation.GetLink(true), nullptr) << "the matcher took the position";

    const LinkSnap there = SnapToNearestLink(g_mapDatabase, TownPoint(0.55, 0.6), 1000);
    ASSERT_TRUE(there.Found());
    EXPECT_TRUE(NavToPlaceAt(there, "TOWN BAKERY", nullptr));
    Pump();
    EXPECT_TRUE(platform::ShownMessageBoxes().empty());
    ASSERT_TRUE(g_router->HasRouteToFollow());
    EXPECT_LT(GeoDistance(g_router->startPoint, beside) * 6370973.0, 52);
    platform::UseDrawnMessageBox(true);
    Close();
}

// Nav to a place whose road no road from the vehicle reaches (a grid of streets east
// of the town): the router says "No Route to Destination", and the place stays in
// the recent list and the itinerary, to be routed to again.
TEST_F(StoredDestinationTest, NavThatFindsNoRouteKeepsThePlaceInTheRecentList) {
    Close();
    MapPoint detached{};
    const std::filesystem::path grid = route_test::DetachedGridMaps(&detached);
    // The maps were made in roots of their own: this test's come back.
    platform::SetDeviceRoot(roots_.device());
    platform::SetDesktopRoot(roots_.desktop());
    for (const auto& entry : std::filesystem::directory_iterator(grid))
        std::filesystem::copy_file(entry.path(), InstallFolder() / "Maps" / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    StartProgram();
    const LinkSnap start = SnapToNearestLink(g_mapDatabase, TownPoint(0.45, 0.4), 1000);
    ASSERT_TRUE(start.Found());
    PlaceVehicleAt(g_mapDatabase, start.link, static_cast<int32_t>(start.segment), start.point);
    const LinkSnap there = SnapToNearestLink(g_mapDatabase, detached, 300);
    ASSERT_TRUE(there.Found());
    EXPECT_TRUE(NavToPlaceAt(there, "GRID BAKERY", view_));
    Pump();
    const auto boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(platform::WideToAnsi(boxes[0].text), "No Route to Destination");
    EXPECT_FALSE(g_router->HasRouteToFollow());
    EXPECT_NE(ListBytes(kListRecent).find("GRID BAKERY"), std::string::npos);
    EXPECT_NE(ListBytes(kListItinerary).find("GRID BAKERY"), std::string::npos);
}

// The same on a real extract's maps (Krems), where the town's records differ: an address on
// the right side of its street keeps the side code -1 (0xFFFFFFFF), and a place on
// a main road a link of the overview layer (no layer bit). Each is routed again
// from the recent list and from the favourites after a restart.
class StoredExtractDestinationTest : public StoredDestinationTest {
  protected:
    void SetUp() override {
        // Krems: Andorra's streets carry too few numbers for a street numbered on
        // its right side only.
        network_ = ExtractNetwork("krems.osm.gz");
        if (!network_ || !InstallExtractMaps("krems.osm.gz"))
            GTEST_SKIP() << "no shared OpenStreetMap data: Krems's maps are not made";
        InstallVoiceFiles();
        StartProgram();
    }
    // The middle of the first link the test accepts, at least `awayKm` from `other`
    // and, when `arrives` is set, on a road a car can arrive on.
    MapPoint LinkMiddle(const std::function<bool(const discmaker::Link&)>& wanted,
                        const MapPoint* other = nullptr, double awayKm = 0,
                        bool arrives = false) const {
        for (uint32_t i = 0; i < network_->links.size(); ++i) {
            if (!wanted(network_->links[i]) || network_->LinkLengthKm(i) < 0.1)
                continue;
            const std::vector<discmaker::LatLon> points = network_->LinkPoints(i);
            const discmaker::LatLon& a = points[(points.size() - 1) / 2];
            const discmaker::LatLon& b = points[points.size() / 2];
            const MapPoint middle{static_cast<FLOAT>((a.lat + b.lat) / 2),
                                  static_cast<FLOAT>((a.lon + b.lon) / 2)};
            if (other && GeoDistance(middle, *other) * 6370.97327862 < awayKm)
                continue;
            if (arrives) {
                const LinkSnap at = SnapToNearestLink(g_mapDatabase, middle, 5);
                if (!at.Found() || !CarCanArrive(*at.link))
                    continue;
            }
            return middle;
        }
        return {};
    }
    // The vehicle on the road nearest to the point.
    bool PlaceAt(const MapPoint& point) {
        const LinkSnap at = SnapToNearestLink(g_mapDatabase, point, 100);
        if (!at.Found())
            return false;
        PlaceVehicleAt(g_mapDatabase, at.link, static_cast<int32_t>(at.segment), at.point);
        view_->SetPanMode(FALSE);
        return g_vehicleLocation.GetLink(true) != nullptr;
    }
    const discmaker::Network* network_ = nullptr;
};

TEST_F(StoredExtractDestinationTest, RightSideAddressAndMainRoadPlaceRouteAgainAfterARestart) {
    // A street numbered on its right side only, a named main road, and a third road
    // the vehicle starts from after the restart. The street is one a car can arrive
    // on: Piaristengasse, the first such street, lies in the old town no car enters,
    // and a route to it ends on the nearest road a car arrives on (KremsArrivalTest).
    const MapPoint street = LinkMiddle(
        [](const discmaker::Link& l) {
            return !l.carFree && !l.right.Empty() && l.left.Empty() &&
                   l.roadClass == discmaker::RoadClass::Minor;
        },
        nullptr, 0, true);
    const MapPoint mainRoad = LinkMiddle(
        [](const discmaker::Link& l) {
            return l.roadClass == discmaker::RoadClass::Arterial && !l.name->Empty();
        },
        &street, 0.5);
    const MapPoint elsewhere = LinkMiddle(
        [](const discmaker::Link& l) { return l.roadClass == discmaker::RoadClass::Arterial; },
        &mainRoad, 0.5);
    ASSERT_TRUE(PlaceAt(street));
    ASSERT_TRUE(AddressHere(query_, row_));
    ASSERT_EQ(row_.hit.side, kSideRight);
    ASSERT_TRUE(PlaceAt(mainRoad));
    PoiPlace poi;
    poi.linkId = g_vehicleLocation.GetLink(true)->linkId;
    poi.lat = g_vehicleLocation.lat;
    poi.lon = g_vehicleLocation.scaledLon / g_vehicleLocation.cosLat;
    poi.name = "STADTBAECKEREI";
    ASSERT_TRUE(PlaceAt(elsewhere));
    ASSERT_TRUE(NavigateToAddress(g_mapDatabase, row_, query_, view_));
    Pump();
    RouteTarget target;
    ASSERT_TRUE(NavigateToPoi(g_mapDatabase, poi, view_, false, &target));
    Pump();
    // The favourites hold the same records (the list's Add, which the favourite
    // question ends in).
    {
        CDestList recent;
        WCHAR path[MAX_PATH] = {}, favourites[MAX_PATH] = {};
        recent.path = FormatDataFilePath(kListRecent, path);
        ASSERT_EQ(recent.Load(0, 0), 0);
        for (DestRecord* record : recent.records)
            ASSERT_EQ(
                CDestList::Add(*record, FormatDataFilePath(kListFavorites, favourites), TRUE, TRUE),
                0);
    }

    Close();
    StartProgram();
    ASSERT_TRUE(PlaceAt(elsewhere));
    for (int kind : {kListRecent, kListFavorites}) {
        CDestList list;
        WCHAR path[MAX_PATH] = {};
        list.path = FormatDataFilePath(kind, path);
        ASSERT_EQ(list.Load(0, 0), 0) << kind;
        ASSERT_EQ(list.records.size(), 2u) << kind;
        for (DestRecord* record : list.records) {
            const bool isPoi = record->line3 != nullptr;
            SCOPED_TRACE(std::string(kind == kListRecent ? "recent: " : "favourite: ") +
                         (isPoi ? record->line3 : record->line1));
            const int32_t own = isPoi ? poi.linkId : row_.hit.linkId;
            EXPECT_EQ(static_cast<int32_t>(record->linkId), own);
            if (isPoi) {
                EXPECT_EQ(record->linkRef & 0x80000000u, 0u) << "a main road's overview link";
            } else {
                EXPECT_EQ(record->areaCode, 0xFFFFFFFFu) << "the right side";
                EXPECT_NE(record->linkRef & 0x80000000u, 0u) << "a street's detailed link";
            }
            EXPECT_NE(FindRecordLink(g_mapDatabase, *record, kRecordRouteLayer, false), nullptr);
            EXPECT_EQ(record->RouteTo(), 0);
            Pump();
            ASSERT_NE(g_router->request.link, nullptr);
            EXPECT_EQ(g_router->request.link->linkId, own);
        }
    }
}

// Krems's old town: from the lane of Spitalgasse, which no car can leave but by the
// pedestrian streets, Nav to the café Schmankerl on the pedestrian Täglicher Markt
// routes (it said "No Route to Destination"); and from the café made the Origin, on
// the pedestrian street, Nav routes back to the lane's corner.
TEST_F(StoredExtractDestinationTest, KremsOldTownNavToAndFromTheCafeOnTheMarket) {
    const MapPoint lane{48.410393f, 15.599783f}, cafe{48.4108765f, 15.6007901f};
    ASSERT_TRUE(PlaceAt(lane));
    const LinkSnap market = SnapToNearestLink(g_mapDatabase, cafe, 100, SnapLinks::kAny);
    ASSERT_TRUE(market.Found());
    ASSERT_FALSE(IsDrivable(*market.link)) << "the market is a pedestrian street";
    PoiPlace poi;
    poi.linkId = market.link->linkId;
    poi.lat = cafe.latitude;
    poi.lon = cafe.longitude;
    poi.name = "SCHMANKERL";
    PoiPlace corner;
    corner.linkId = g_vehicleLocation.GetLink(true)->linkId;
    corner.lat = g_vehicleLocation.lat;
    corner.lon = g_vehicleLocation.scaledLon / g_vehicleLocation.cosLat;
    corner.name = "SPITALGASSE";
    platform::UseDrawnMessageBox(false);
    platform::ClearMessageBoxes();
    RouteTarget target;
    ASSERT_TRUE(NavigateToPoi(g_mapDatabase, poi, view_, false, &target));
    Pump();
    EXPECT_TRUE(g_router->HasRouteToFollow()) << "from the lane to the café";
    ASSERT_TRUE(MakePoiTheOrigin(g_mapDatabase, poi, view_));
    ASSERT_FALSE(IsDrivable(*g_vehicleLocation.GetLink(true))) << "the Origin is on the market";
    ASSERT_TRUE(NavigateToPoi(g_mapDatabase, corner, view_, false, &target));
    Pump();
    EXPECT_TRUE(g_router->HasRouteToFollow()) << "from the café to the lane";
    EXPECT_TRUE(platform::ShownMessageBoxes().empty());
}

// From the lane, Nav to a place 4 km away: the router's search for a road out of the
// lane loads the lane's area over the place's, and the route ends on the place's road
// (the router read the place's freed link and crashed).
TEST_F(StoredExtractDestinationTest, KremsOldTownLaneToAFarPlace) {
    const MapPoint lane{48.410393f, 15.599783f};
    ASSERT_TRUE(PlaceAt(lane));
    const MapPoint far = LinkMiddle(
        [](const discmaker::Link& l) {
            return !l.carFree && l.roadClass == discmaker::RoadClass::Minor && !l.name->Empty();
        },
        &lane, 4);
    ASSERT_NE(far.latitude, 0);
    const LinkSnap there = SnapToNearestLink(g_mapDatabase, far, 100);
    ASSERT_TRUE(there.Found());
    PoiPlace poi;
    poi.linkId = there.link->linkId;
    poi.lat = there.point.latitude;
    poi.lon = there.point.longitude;
    poi.name = "FAR";
    platform::UseDrawnMessageBox(false);
    platform::ClearMessageBoxes();
    RouteTarget target;
    ASSERT_TRUE(NavigateToPoi(g_mapDatabase, poi, view_, false, &target));
    Pump();
    ASSERT_TRUE(g_router->HasRouteToFollow());
    EXPECT_EQ(g_router->routeDestLink->linkId, poi.linkId);
    EXPECT_TRUE(platform::ShownMessageBoxes().empty());
}

}  // namespace
}  // namespace shell_test
