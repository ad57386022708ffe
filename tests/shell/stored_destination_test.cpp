// Destinations chosen from the address list (Street First) and from a point of
// interest: Nav without a position changes nothing, and what was stored routes to
// the same place again after a restart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/mapdb/street_texts.h"
#include "pathlume/route/router.h"
#include "pathlume/search/address_list.h"
#include "pathlume/search/dest_record_actions.h"
#include "pathlume/search/poi_actions.h"
#include "pathlume/shell/main_frame.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/text.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/town_route.h"
#include "tests/support/test_files.h"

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

}  // namespace
}  // namespace shell_test
