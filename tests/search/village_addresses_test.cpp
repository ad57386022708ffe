// Address rows on maps made from small extracts written here, where houses are
// numbered as villages number them: the row a driver picks ends at the house.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/names.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/map_index_files.h"
#include "pathlume/search/address_list.h"
#include "tests/search/search_maps.h"
#include "tests/support/device_maps.h"
#include "tools/discmaker/osm.h"

namespace search_test {
namespace {

namespace fs = std::filesystem;
namespace nm = formats::names;

class VillageAddressesTest : public SearchMapsTest {
  protected:
    // The extract's device maps, opened as the program opens them in place of the
    // search maps.
    void OpenMapsOf(const char* osm) {
        const fs::path path = roots_.base() / "village.osm";
        std::ofstream(path, std::ios::binary) << osm;
        maps_ = std::make_unique<testing_support::GeneratedDeviceMaps>(
            discmaker::ReadOsm(path, "ON"), discmaker::BuildOptions{}, "village");
        CloseMapIndexFiles();
        testing_support::SetDataFolder(maps_->folder());
        ASSERT_EQ(OpenMapIndexFiles(), 0);
        ASSERT_EQ(g_areaZones.AreaCount(), 1u);
        database_ = std::make_unique<CMapDatabase>();
        ASSERT_EQ(database_->Open(), 0);
    }
    void TearDown() override {
        database_.reset();
        SearchMapsTest::TearDown();
        maps_.reset();
    }
    // The rows of the street and number, each with the metres from where it is
    // located to (lat, lon).
    std::vector<std::pair<std::string, double>> Rows(const std::string& street, int32_t number,
                                                     double lat, double lon) {
        AddressListQuery query;
        query.first.nameOffset = NameOffset(nm::ToNameText(street, nm::kMaxWrittenNameLength));
        EXPECT_NE(query.first.nameOffset, 0u) << street;
        query.houseNumber = number;
        std::vector<std::pair<std::string, double>> rows;
        for (const AddressRow& row : BuildAddressRows(*database_, query)) {
            LocatedAddress located;
            const bool found = LocateAddress(*database_, row, query, 3, located);
            rows.push_back(
                {row.text, found ? Metres(lat, lon, located.point.latitude, located.point.longitude)
                                 : INFINITY});
        }
        return rows;
    }
    std::unique_ptr<testing_support::GeneratedDeviceMaps> maps_;
    std::unique_ptr<CMapDatabase> database_;
};

// Two pieces of one street in one village, 555 m apart, drawn west to east: the first
// has 10 and 28 side by side, so its range holds every even number between; the
// second has 22 and 24, 24 near its east end.
const char kNumbersAcrossRoads[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="49.0000" lon="11.0000"/><node id="2" lat="49.0000" lon="11.0100"/>
  <node id="3" lat="49.0050" lon="11.0000"/><node id="4" lat="49.0050" lon="11.0040"/>
  <node id="5" lat="49.0025" lon="11.0050"><tag k="place" v="village"/><tag k="name" v="Dorf"/></node>
  <node id="11" lat="49.0002" lon="11.0010"><tag k="addr:housenumber" v="10"/><tag k="addr:street" v="Dorfstraße"/><tag k="addr:city" v="Dorf"/></node>
  <node id="12" lat="49.0002" lon="11.0012"><tag k="addr:housenumber" v="28"/><tag k="addr:street" v="Dorfstraße"/><tag k="addr:city" v="Dorf"/></node>
  <node id="13" lat="49.0052" lon="11.0010"><tag k="addr:housenumber" v="22"/><tag k="addr:street" v="Dorfstraße"/><tag k="addr:city" v="Dorf"/></node>
  <node id="14" lat="49.0052" lon="11.0035"><tag k="addr:housenumber" v="24"/><tag k="addr:street" v="Dorfstraße"/><tag k="addr:city" v="Dorf"/></node>
  <way id="10"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/><tag k="name" v="Dorfstraße"/></way>
  <way id="20"><nd ref="3"/><nd ref="4"/><tag k="highway" v="residential"/><tag k="name" v="Dorfstraße"/></way>
  <way id="30"><nd ref="1"/><nd ref="3"/><tag k="highway" v="residential"/></way>
</osm>
)";

// 24 lies in the ranges of both pieces, which read as one row: the row is the piece
// whose range holds fewest numbers, where the house stands, not the first piece.
TEST_F(VillageAddressesTest, ANumberOnTwoPiecesOfItsStreetIsTheOneWhoseRangeIsNarrowest) {
    OpenMapsOf(kNumbersAcrossRoads);
    const auto rows = Rows("Dorfstraße", 24, 49.0052, 11.0035);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, "24 DORFSTRASSE\nDORF");
    EXPECT_LT(rows[0].second, 60);
    // A number only the first piece holds stays there.
    const auto ten = Rows("Dorfstraße", 10, 49.0002, 11.0010);
    ASSERT_EQ(ten.size(), 1u);
    EXPECT_LT(ten[0].second, 150);
}

}  // namespace
}  // namespace search_test
