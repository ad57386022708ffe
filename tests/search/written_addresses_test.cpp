// Address lines as drivers and contacts write them, on maps made from a small extract
// written here: the geocoder (the geocode tool, the contacts screen) and the keys (the
// street list's match, the house-number screen, the address list) read them alike and
// place the house at one point.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/names.h"
#include "pathlume/foundation/name_text.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/map_index_files.h"
#include "pathlume/search/address_list.h"
#include "pathlume/search/house_number_check.h"
#include "pathlume/search/street_list.h"
#include "pathlume/search/street_match.h"
#include "platform/kernel/text.h"
#include "tests/search/search_maps.h"
#include "tests/support/device_maps.h"
#include "tools/discmaker/osm.h"
#include "tools/geocode/geocode.h"

namespace search_test {
namespace {

namespace fs = std::filesystem;

// Three villages: Monaco's streets keep their type word in front in full
// ("Boulevard", "Avenue"), Krems's glue "straße" to the name, and Riverton has an
// Oak Avenue (odd numbers 1201-1211) beside an Oak Terrace (even, 1200-1210), each
// kept as the name OAK with its type apart.
const char kWritten[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="43.7300" lon="7.4200"><tag k="place" v="village"/><tag k="name" v="Monaco"/></node>
  <node id="2" lat="48.4100" lon="15.6100"><tag k="place" v="village"/><tag k="name" v="Krems"/></node>
  <node id="3" lat="39.1000" lon="-120.3000"><tag k="place" v="village"/><tag k="name" v="Riverton"/></node>
  <node id="11" lat="43.7300" lon="7.4200"/><node id="12" lat="43.7300" lon="7.4240"/>
  <node id="21" lat="43.7320" lon="7.4200"/><node id="22" lat="43.7320" lon="7.4240"/>
  <node id="31" lat="43.7340" lon="7.4200"/><node id="32" lat="43.7340" lon="7.4240"/>
  <node id="41" lat="48.4100" lon="15.6100"/><node id="42" lat="48.4100" lon="15.6140"/>
  <node id="51" lat="48.4120" lon="15.6100"/><node id="52" lat="48.4120" lon="15.6140"/>
  <node id="61" lat="39.1040" lon="-120.3000"/><node id="62" lat="39.1040" lon="-120.2960"/>
  <node id="71" lat="39.1000" lon="-120.3000"/><node id="72" lat="39.1000" lon="-120.2960"/>
  <node id="81" lat="39.1020" lon="-120.3000"/><node id="82" lat="39.1020" lon="-120.2960"/>
  <node id="101" lat="43.7302" lon="7.4205"><tag k="addr:housenumber" v="1"/><tag k="addr:street" v="Boulevard Albert 1er"/></node>
  <node id="103" lat="43.7302" lon="7.4215"><tag k="addr:housenumber" v="3"/><tag k="addr:street" v="Boulevard Albert 1er"/></node>
  <node id="105" lat="43.7302" lon="7.4225"><tag k="addr:housenumber" v="5"/><tag k="addr:street" v="Boulevard Albert 1er"/></node>
  <node id="107" lat="43.7302" lon="7.4235"><tag k="addr:housenumber" v="7"/><tag k="addr:street" v="Boulevard Albert 1er"/></node>
  <node id="202" lat="43.7322" lon="7.4210"><tag k="addr:housenumber" v="2"/><tag k="addr:street" v="Boulevard des Moulins"/></node>
  <node id="204" lat="43.7322" lon="7.4230"><tag k="addr:housenumber" v="4"/><tag k="addr:street" v="Boulevard des Moulins"/></node>
  <node id="302" lat="43.7342" lon="7.4205"><tag k="addr:housenumber" v="2"/><tag k="addr:street" v="Avenue Albert II"/></node>
  <node id="304" lat="43.7342" lon="7.4215"><tag k="addr:housenumber" v="4"/><tag k="addr:street" v="Avenue Albert II"/></node>
  <node id="306" lat="43.7342" lon="7.4225"><tag k="addr:housenumber" v="6"/><tag k="addr:street" v="Avenue Albert II"/></node>
  <node id="308" lat="43.7342" lon="7.4235"><tag k="addr:housenumber" v="8"/><tag k="addr:street" v="Avenue Albert II"/></node>
  <node id="431" lat="48.4102" lon="15.6105"><tag k="addr:housenumber" v="31"/><tag k="addr:street" v="Austraße"/></node>
  <node id="433" lat="48.4102" lon="15.6115"><tag k="addr:housenumber" v="33"/><tag k="addr:street" v="Austraße"/></node>
  <node id="435" lat="48.4102" lon="15.6125"><tag k="addr:housenumber" v="35"/><tag k="addr:street" v="Austraße"/></node>
  <node id="437" lat="48.4102" lon="15.6135"><tag k="addr:housenumber" v="37"/><tag k="addr:street" v="Austraße"/></node>
  <node id="501" lat="48.4122" lon="15.6103"><tag k="addr:housenumber" v="1"/><tag k="addr:street" v="Mitteraustraße"/></node>
  <node id="505" lat="48.4122" lon="15.6110"><tag k="addr:housenumber" v="5"/><tag k="addr:street" v="Mitteraustraße"/></node>
  <node id="515" lat="48.4122" lon="15.6120"><tag k="addr:housenumber" v="15"/><tag k="addr:street" v="Mitteraustraße"/></node>
  <node id="517" lat="48.4122" lon="15.6125"><tag k="addr:housenumber" v="17"/><tag k="addr:street" v="Mitteraustraße"/></node>
  <node id="519" lat="48.4122" lon="15.6130"><tag k="addr:housenumber" v="19"/><tag k="addr:street" v="Mitteraustraße"/></node>
  <node id="521" lat="48.4122" lon="15.6135"><tag k="addr:housenumber" v="21"/><tag k="addr:street" v="Mitteraustraße"/></node>
  <node id="601" lat="39.1042" lon="-120.2995"><tag k="addr:housenumber" v="101"/><tag k="addr:street" v="B Street"/></node>
  <node id="611" lat="39.1042" lon="-120.2965"><tag k="addr:housenumber" v="111"/><tag k="addr:street" v="B Street"/></node>
  <node id="701" lat="39.1002" lon="-120.2995"><tag k="addr:housenumber" v="1201"/><tag k="addr:street" v="Oak Avenue"/></node>
  <node id="711" lat="39.1002" lon="-120.2965"><tag k="addr:housenumber" v="1211"/><tag k="addr:street" v="Oak Avenue"/></node>
  <node id="800" lat="39.1022" lon="-120.2995"><tag k="addr:housenumber" v="1200"/><tag k="addr:street" v="Oak Terrace"/></node>
  <node id="810" lat="39.1022" lon="-120.2965"><tag k="addr:housenumber" v="1210"/><tag k="addr:street" v="Oak Terrace"/></node>
  <way id="10"><nd ref="11"/><nd ref="12"/><tag k="highway" v="residential"/><tag k="name" v="Boulevard Albert 1er"/></way>
  <way id="20"><nd ref="21"/><nd ref="22"/><tag k="highway" v="residential"/><tag k="name" v="Boulevard des Moulins"/></way>
  <way id="30"><nd ref="31"/><nd ref="32"/><tag k="highway" v="residential"/><tag k="name" v="Avenue Albert II"/></way>
  <way id="40"><nd ref="41"/><nd ref="42"/><tag k="highway" v="residential"/><tag k="name" v="Austraße"/></way>
  <way id="50"><nd ref="51"/><nd ref="52"/><tag k="highway" v="residential"/><tag k="name" v="Mitteraustraße"/></way>
  <way id="60"><nd ref="61"/><nd ref="62"/><tag k="highway" v="residential"/><tag k="name" v="B Street"/></way>
  <way id="70"><nd ref="71"/><nd ref="72"/><tag k="highway" v="residential"/><tag k="name" v="Oak Avenue"/></way>
  <way id="80"><nd ref="81"/><nd ref="82"/><tag k="highway" v="residential"/><tag k="name" v="Oak Terrace"/></way>
  <way id="91"><nd ref="11"/><nd ref="21"/><nd ref="31"/><tag k="highway" v="residential"/></way>
  <way id="92"><nd ref="41"/><nd ref="51"/><tag k="highway" v="residential"/></way>
  <way id="93"><nd ref="71"/><nd ref="81"/><tag k="highway" v="residential"/></way>
  <way id="94"><nd ref="81"/><nd ref="61"/><tag k="highway" v="residential"/></way>
</osm>
)";

class WrittenAddressesTest : public SearchMapsTest {
  protected:
    void SetUp() override {
        SearchMapsTest::SetUp();
        const fs::path path = roots_.base() / "written.osm";
        std::ofstream(path, std::ios::binary) << kWritten;
        discmaker::Network net = discmaker::ReadOsm(path, "ON");
        // Riverton's streets keep their type apart from the name, as a map of
        // American streets does.
        for (discmaker::Link& link : net.links) {
            discmaker::StreetName name = link.name;
            for (const auto& [full, type] :
                 {std::pair{"Oak Avenue", "Ave"}, {"Oak Terrace", "Ter"}, {"B Street", "St"}}) {
                if (name.base == full) {
                    name.base = std::string(full).substr(0, std::string(full).find(' '));
                    name.suffixType = type;
                }
            }
            link.name = name;
        }
        maps_ = std::make_unique<testing_support::GeneratedDeviceMaps>(
            std::move(net), discmaker::BuildOptions{}, "written");
    }
    void TearDown() override {
        CloseMaps();
        SearchMapsTest::TearDown();
        maps_.reset();
    }
    void OpenMaps() {
        CloseMapIndexFiles();
        testing_support::SetDataFolder(maps_->folder());
        ASSERT_EQ(OpenMapIndexFiles(), 0);
        database_ = std::make_unique<CMapDatabase>();
        ASSERT_EQ(database_->Open(), 0);
    }
    void CloseMaps() {
        database_.reset();
        CloseMapIndexFiles();
        testing_support::SetDataFolder(SearchMapsFolder());
        OpenMapIndexFiles();
    }
    // The address list's rows for the street and house typed on the keys, each located
    // as Nav locates it; empty when a screen refuses what was typed.
    std::vector<std::pair<AddressRow, LocatedAddress>> OnTheKeys(const std::string& street,
                                                                 const std::u16string& house) {
        std::vector<std::pair<AddressRow, LocatedAddress>> found;
        StreetList streets;
        streets.LoadRegion(0);
        const std::string typed = formats::names::ToNameText(street, 79);
        const char* row = TypedRow(streets, typed);
        AddressListQuery query;
        if (!row || streets.GetSelectedName(row, query.first) != 0)
            return found;
        const HouseNumberEntry entry = CheckHouseNumber(house, query.first);
        if (!entry.accepted)
            return found;
        query.houseNumber = entry.number;
        query.streetType = TypedStreetType(SearchKeyOf(typed), SearchKeyOf(row));
        for (const AddressRow& address : BuildAddressRows(*database_, query)) {
            LocatedAddress located;
            if (LocateAddress(*database_, address, query, 3, located))
                found.push_back({address, located});
        }
        return found;
    }

    std::unique_ptr<testing_support::GeneratedDeviceMaps> maps_;
    std::unique_ptr<CMapDatabase> database_;
};

struct WrittenCase {
    const char* line;       // as the geocode tool and a contact give it
    const char* street;     // as typed on the street screen's keys
    const char16_t* house;  // as typed on the house-number screen's keys
    const char* houseText;  // as the geocoder reads it
    double lat, lon;        // the house's
};

// Type words abbreviated otherwise than the map writes them, a glued ending on a short
// name, house numbers written as ranges and with their letter apart, in front and
// behind, a street named by one letter behind its number: the geocoder and the keys
// find the house, at one point.
TEST_F(WrittenAddressesTest, AddressLinesAreReadAlikeByTheGeocoderAndTheKeys) {
    const WrittenCase cases[] = {
        {"5 bd albert 1er, Monaco", "bd albert 1er", u"5", "5", 43.7302, 7.4225},
        {"5 blvd albert 1er, Monaco", "blvd albert 1er", u"5", "5", 43.7302, 7.4225},
        {"5 Boulevard Albert 1er, Monaco", "Boulevard Albert 1er", u"5", "5", 43.7302, 7.4225},
        {"austr. 33, Krems", "austr.", u"33", "33", 48.4102, 15.6115},
        {"33 Austraße, Krems", "Austraße", u"33", "33", 48.4102, 15.6115},
        {"4-6 Avenue Albert II, Monaco", "Avenue Albert II", u"4-6", "4-6", 43.7342, 7.4215},
        {"Avenue Albert II 4-6, Monaco", "av albert II", u"4-6", "4-6", 43.7342, 7.4215},
        {"17-19 Mitteraustraße, Krems", "Mitteraustraße", u"17-19", "17-19", 48.4122, 15.6125},
        {"17 a Mitteraustraße, Krems", "Mitteraustr", u"17 a", "17A", 48.4122, 15.6125},
        {"Mitteraustraße 17 a, Krems", "Mitteraustraße", u"17a", "17A", 48.4122, 15.6125},
        {"1205 Oak Ave, Riverton", "Oak Avenue", u"1205", "1205", 39.1002, -120.2980},
        {"1200 Oak Ter, Riverton", "Oak Terrace", u"1200", "1200", 39.1022, -120.2995},
        {"105 B St, Riverton", "B St", u"105", "105", 39.1042, -120.2983},
        {"105 B Street, Riverton", "B Street", u"105", "105", 39.1042, -120.2983},
        {"B St 105, Riverton", "B St", u"105", "105", 39.1042, -120.2983},
    };
    std::vector<geocode::Query> queries;
    for (const WrittenCase& c : cases)
        queries.push_back({false, c.line, 0, 0});
    queries.push_back({false, "bd des moulins, Monaco", 0, 0});
    const geocode::Report report = geocode::Run(maps_->folder(), queries);
    ASSERT_EQ(report.answers.size(), std::size(cases) + 1);
    const geocode::Answer& moulins = report.answers.back();
    EXPECT_TRUE(moulins.Found()) << moulins.query.text << ": " << moulins.result;

    OpenMaps();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const WrittenCase& c = cases[i];
        SCOPED_TRACE(c.line);
        const geocode::Answer& a = report.answers[i];
        EXPECT_EQ(a.houseText, c.houseText);
        const auto keys = OnTheKeys(c.street, c.house);
        EXPECT_EQ(keys.size(), 1u) << "typed on the keys: " << c.street;
        if (a.candidates.size() != 1) {
            ADD_FAILURE() << a.result << ": " << a.message << ", " << a.candidates.size()
                          << " candidates";
            continue;
        }
        const geocode::Candidate& placed = a.candidates[0];
        EXPECT_LT(Metres(placed.latitude, placed.longitude, c.lat, c.lon), 60);
        if (keys.size() != 1)
            continue;
        EXPECT_EQ(keys[0].first.hit.linkId, placed.link);
        EXPECT_EQ(keys[0].first.hit.side, placed.side);
        EXPECT_NEAR(keys[0].second.point.latitude, placed.latitude, 1e-6);
        EXPECT_NEAR(keys[0].second.point.longitude, placed.longitude, 1e-6);
    }
    EXPECT_FALSE(OnTheKeys("bd des moulins", u"").empty());
}

// A line that is no "STREET LINE, CITY" is answered as such, never read past its parts.
TEST_F(WrittenAddressesTest, ALineWithoutItsCityIsAParseError) {
    const geocode::Report report = geocode::Run(
        maps_->folder(), {{false, "1200 Oak Ave", 0, 0}, {false, "1200 Oak Ave, ", 0, 0}});
    ASSERT_EQ(report.answers.size(), 2u);
    for (const geocode::Answer& a : report.answers)
        EXPECT_EQ(a.result, "parse error") << a.query.text;
}

// A type written with the name is the street asked for: Oak Avenue has no house 1200,
// which Oak Terrace has, and neither the geocoder nor the address list answers with
// the terrace; the geocoder says the type is not found.
TEST_F(WrittenAddressesTest, AStreetOfAnotherTypeIsNotTaken) {
    const geocode::Report report =
        geocode::Run(maps_->folder(), {{false, "1200 Oak Ave, Riverton", 0, 0},
                                       {false, "Oak Avenue 1200, Riverton", 0, 0},
                                       {false, "1200 Oak Terrace, Riverton", 0, 0}});
    ASSERT_EQ(report.answers.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        const geocode::Answer& a = report.answers[i];
        EXPECT_EQ(a.result, "type not found")
            << a.query.text << ": " << a.candidates.size() << " candidates, the first "
            << (a.candidates.empty() ? "" : a.candidates[0].street);
    }
    EXPECT_TRUE(report.answers[2].Found()) << report.answers[2].result;

    OpenMaps();
    for (const char* typed : {"Oak Avenue", "Oak Ave"}) {
        for (const auto& [row, located] : OnTheKeys(typed, u"1200"))
            ADD_FAILURE() << typed << " 1200 lists " << row.text;
    }
    const auto terrace = OnTheKeys("Oak Ter", u"1200");
    ASSERT_EQ(terrace.size(), 1u);
    EXPECT_EQ(terrace[0].first.text.rfind("1200 OAK TER\n", 0), 0u) << terrace[0].first.text;
}

// A number that cannot be read is refused, in front of the street or behind it, and
// never dropped: a dash, minus or plus-minus sign before it (a house is never
// negative), letters that are no house's ("17 b-c"), numerals that are no digits. Seen
// failing: "Mitteraustraße −5" and "... 17 b-c" said no street had the name the number
// made, "二百五十 Oak Ter" answered the street without its number and "±1200" was 1200.
TEST_F(WrittenAddressesTest, ANumberThatCannotBeReadIsRefusedNeverDropped) {
    const char* const lines[] = {"-5 Mitteraustraße, Krems",
                                 "Mitteraustraße \u2212"
                                 "5, Krems",
                                 "Mitteraustraße 17 b-c, Krems",
                                 "\u4E8C\u767E\u4E94\u5341 Oak Ter, Riverton",
                                 "Oak Ter \u5343\u4E8C\u767E, Riverton",
                                 "\u00B1"
                                 "1200 Oak Ter, Riverton"};
    std::vector<geocode::Query> queries;
    for (const char* line : lines)
        queries.push_back({false, line, 0, 0});
    const geocode::Report report = geocode::Run(maps_->folder(), queries);
    ASSERT_EQ(report.answers.size(), std::size(lines));
    for (const geocode::Answer& a : report.answers) {
        SCOPED_TRACE(a.query.text);
        EXPECT_EQ(a.result, "parse error");
        EXPECT_NE(a.message.find("Street number is missing or it is non-numeric"),
                  std::string::npos)
            << a.message;
        EXPECT_TRUE(a.candidates.empty());
    }
}
}  // namespace
}  // namespace search_test
