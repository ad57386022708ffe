// The geocode tool: the recorded addresses of the shared extracts both ways, and the
// program run on the built-in town with bad arguments, unknown streets and missing
// or corrupt index files.
#include "tools/geocode/geocode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/names.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/tools/recorded_addresses.h"
#include "tests/tools/written_names.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/osm.h"
#include "tools/discmaker/town.h"
#include "tools/mkmaps/mkmaps.h"

namespace {

namespace fs = std::filesystem;
namespace nm = formats::names;

using testing_support::RecordedAddress;

double Metres(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRadians = M_PI / 180;
    const double dLat = (lat2 - lat1) * kRadians, dLon = (lon2 - lon1) * kRadians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    return 2 * 6371000.0 * std::asin(std::sqrt(a));
}

// The device maps of a network, in the test's roots.
fs::path MakeMaps(discmaker::Network net, const fs::path& base) {
    const fs::path disc = base / "disc", maps = base / "maps";
    discmaker::BuildDiscs(net, disc);
    std::ostringstream out, err;
    EXPECT_TRUE(mkmaps::Generate({disc, maps, {}}, out, err).completed) << err.str();
    return maps;
}

// The device maps of a shared extract, in `base`; empty when the extract is not here.
fs::path ExtractMaps(const std::string& extract, const fs::path& base) {
    const fs::path file = testing_support::SharedOsmFolder() / extract;
    return fs::exists(file) ? MakeMaps(discmaker::ReadOsm(file), base) : fs::path();
}

const std::set<std::string> kOnCarFreeStreets = {"node 607053358", "node 607076718"};

class ExtractGeocodeTest : public testing_support::RootsTest,
                           public testing::WithParamInterface<const char*> {};

TEST_P(ExtractGeocodeTest, RecordedAddressesAreFoundBothWays) {
    const fs::path maps = ExtractMaps(GetParam(), roots_.base());
    if (maps.empty())
        GTEST_SKIP() << "no " << GetParam() << ": the shared OpenStreetMap data is not here";
    const std::vector<RecordedAddress> recorded = testing_support::RecordedAddresses()[GetParam()];
    ASSERT_EQ(recorded.size(), 10u);

    std::vector<geocode::Query> forward, reverse;
    for (const RecordedAddress& r : recorded) {
        // The number as written: a range is its first number ("7-9" is 7, as the disc
        // builder took it), a letter follows it ("14b").
        forward.push_back({false, r.number + " " + r.street + ", " + r.city, 0, 0});
        reverse.push_back({true, r.element, r.latitude, r.longitude});
    }
    const geocode::Report there = geocode::Run(maps, forward);
    const geocode::Report back = geocode::Run(maps, reverse);
    int near = 0, named = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const RecordedAddress& r = recorded[i];
        const std::string street = nm::ToNameText(discmaker::ParseStreetName(r.street).FullText(),
                                                  nm::kMaxWrittenNameLength);
        const std::string city = nm::ToNameText(r.city, nm::kMaxWrittenNameLength);
        const geocode::Answer& a = there.answers[i];
        ASSERT_TRUE(a.Found()) << a.query.text << ": " << a.result;
        const geocode::Answer& b = back.answers[i];
        ASSERT_TRUE(b.Found()) << r.element;
        EXPECT_LT(b.distanceMetres, 150) << r.element;
        // Two buildings of Krems stand in a pedestrian zone, which the map does not
        // hold: their street's one drivable piece and the nearest road stand in.
        const bool carFree = kOnCarFreeStreets.count(r.element) != 0;
        double nearest = 1e9;
        bool onBuildingsLink = false;
        for (const geocode::Candidate& c : a.candidates) {
            EXPECT_NE(c.street.find(street), std::string::npos) << a.query.text << ": " << c.street;
            // The side's place is the city the address names.
            EXPECT_EQ(c.place.rfind(city, 0), 0u) << a.query.text << ": " << c.place;
            nearest = std::min(nearest, Metres(c.latitude, c.longitude, r.latitude, r.longitude));
            onBuildingsLink |= c.link == b.link;
        }
        EXPECT_LT(nearest, carFree ? 300 : 150) << a.query.text;
        near += nearest < 150 ? 1 : 0;
        // Where the building's nearest road is the address's own link, the point
        // names the address's street (the place is the left side's).
        if (onBuildingsLink) {
            EXPECT_EQ(b.street, street) << r.element;
        }
        const bool namesIt = b.street == street && b.city.rfind(city, 0) == 0;
        EXPECT_TRUE(namesIt || carFree) << r.element << ": " << b.street << ", " << b.city;
        named += namesIt ? 1 : 0;
        std::printf("%s: %.0f m; at the building: %s, %s (%.0f m)\n", a.query.text.c_str(), nearest,
                    b.street.c_str(), b.city.c_str(), b.distanceMetres);
    }
    std::printf(
        "%s: %d of 10 within 150 m, %d of 10 named at the building\n%s forward: %s\n"
        "%s reverse: %s\n",
        GetParam(), near, named, GetParam(), geocode::FiguresLine(there).c_str(), GetParam(),
        geocode::FiguresLine(back).c_str());

    // Hauenreuth 1 stands 180 m along its road, where the road's numbers begin: it lay
    // at the road's start, 184 m off, while no range could start before its link.
    if (std::string(GetParam()) == "north-bayreuth.osm.gz") {
        const geocode::Report first = geocode::Run(maps, {{false, "1 Hauenreuth, Bindlach", 0, 0}});
        ASSERT_TRUE(first.answers.at(0).Found()) << first.answers[0].result;
        const geocode::Candidate& c = first.answers[0].candidates.at(0);
        EXPECT_LT(Metres(c.latitude, c.longitude, 50.003758, 11.579588), 60);
    }
}

INSTANTIATE_TEST_SUITE_P(Extracts, ExtractGeocodeTest,
                         testing::Values("north-bayreuth.osm.gz", "krems.osm.gz"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 5) == "north"
                                        ? "NorthBayreuth"
                                        : "Krems";
                         });

// A number is placed along its road's whole shape, as the program places it, also
// where the tool loaded the road's overview chunk with part of its shape points:
// Krems's Mitteraustraße 7 lay 47 m from its house on the straight line between the
// link's ends, and Hohensteinstraße 60 39 m.
TEST(GeocodeShapesTest, ANumberLiesOnTheRoadsWholeShape) {
    testing_support::TempRoots roots;
    const fs::path maps = ExtractMaps("krems.osm.gz", roots.base());
    if (maps.empty())
        GTEST_SKIP() << "no krems.osm.gz: the shared OpenStreetMap data is not here";
    const struct {
        const char* typed;
        double lat, lon;  // the house's outline's middle
    } cases[] = {
        {"7 Mitteraustraße, Krems", 48.4077122, 15.6162417},
        {"60 Hohensteinstraße, Krems", 48.4109067, 15.6141004},
    };
    std::vector<geocode::Query> queries;
    for (const auto& c : cases)
        queries.push_back({false, c.typed, 0, 0});
    const geocode::Report report = geocode::Run(maps, queries);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const geocode::Answer& a = report.answers.at(i);
        ASSERT_EQ(a.candidates.size(), 1u) << cases[i].typed << ": " << a.result;
        EXPECT_LT(
            Metres(a.candidates[0].latitude, a.candidates[0].longitude, cases[i].lat, cases[i].lon),
            25)
            << cases[i].typed;
    }
}

// The point the geocoder gives a house number reads back as that number on that link
// and side. Seen failing: Monaco's Avenue Saint-Laurent 3 was placed on the straight
// line between its link's ends, 29 m off the road and nearer to Boulevard des Moulins,
// as its link's shape came with its to-node's chunk.
TEST(GeocodeShapesTest, ANumbersPointReadsBackAsTheNumber) {
    testing_support::TempRoots roots;
    const fs::path maps = ExtractMaps("monaco.osm.gz", roots.base());
    if (maps.empty())
        GTEST_SKIP() << "no monaco.osm.gz: the shared OpenStreetMap data is not here";
    const struct {
        const char* typed;
        int number;
    } cases[] = {
        {"3 Avenue saint laurent, Monaco", 3},    {"5 Boulevard Albert 1er, Monaco", 5},
        {"4 Avenue Albert II, Monaco", 4},        {"11 Rue du Gabian, Monaco", 11},
        {"24 Avenue de Fontvieille, Monaco", 24}, {"8 Avenue des Papalins, Monaco", 8},
    };
    std::vector<geocode::Query> forward;
    for (const auto& c : cases)
        forward.push_back({false, c.typed, 0, 0});
    const geocode::Report there = geocode::Run(maps, forward);
    std::vector<geocode::Query> reverse;
    std::vector<const geocode::Candidate*> placed;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const geocode::Answer& a = there.answers.at(i);
        ASSERT_FALSE(a.candidates.empty()) << cases[i].typed << ": " << a.result;
        for (const geocode::Candidate& c : a.candidates) {
            reverse.push_back({true, cases[i].typed, c.latitude, c.longitude});
            placed.push_back(&c);
        }
    }
    const geocode::Report back = geocode::Run(maps, reverse);
    for (size_t i = 0; i < reverse.size(); ++i) {
        const geocode::Answer& b = back.answers.at(i);
        SCOPED_TRACE(reverse[i].text + " at " + std::to_string(reverse[i].latitude) + "," +
                     std::to_string(reverse[i].longitude));
        ASSERT_TRUE(b.Found());
        EXPECT_EQ(b.link, placed[i]->link) << b.range;
        EXPECT_LT(b.distanceMetres, 1.0);
        const int32_t number = placed[i]->side == 1 ? b.left : b.right;
        const int wanted = std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) {
                               return reverse[i].text == c.typed;
                           })->number;
        EXPECT_EQ(number, wanted);
    }
}

// A city of its country's name in a region of that name (the boundary carries the code
// MC), a street beyond every place's reach, which lies in the nearest place as the
// extract has no county, and a street whose stored name keeps its type word ("carrer
// Major", which the source writes in lower case) beside another stored without it
// ("Carrer Major" is MAJOR): each is found when typed as the map shows it.
TEST(GeocodePlacesTest, ACityOfItsRegionsNameAndANameThatKeepsItsTypeWord) {
    testing_support::TempRoots roots;
    const fs::path extract = roots.base() / "places.osm";
    std::ofstream(extract) << R"(<?xml version='1.0'?><osm version="0.6">
      <node id="1" lat="42.90" lon="6.90"/><node id="2" lat="42.90" lon="7.30"/>
      <node id="3" lat="43.20" lon="7.30"/><node id="4" lat="43.20" lon="6.90"/>
      <way id="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/><nd ref="4"/><nd ref="1"/>
        <tag k="boundary" v="administrative"/><tag k="admin_level" v="2"/>
        <tag k="name" v="Monaco"/><tag k="ISO3166-1" v="MC"/></way>
      <node id="10" lat="43.000" lon="7.000"><tag k="place" v="city"/><tag k="name" v="Monaco"/></node>
      <node id="11" lat="43.000" lon="7.200"><tag k="place" v="village"/><tag k="name" v="Vila"/></node>
      <node id="20" lat="43.000" lon="7.000"/><node id="21" lat="43.000" lon="7.003"/>
      <node id="22" lat="43.000" lon="7.200"/><node id="23" lat="43.000" lon="7.203"/>
      <node id="24" lat="43.100" lon="7.100"/><node id="25" lat="43.100" lon="7.103"/>
      <way id="2"><nd ref="20"/><nd ref="21"/><tag k="highway" v="residential"/><tag k="name" v="carrer Major"/></way>
      <way id="3"><nd ref="22"/><nd ref="23"/><tag k="highway" v="residential"/><tag k="name" v="Carrer Major"/></way>
      <way id="4"><nd ref="24"/><nd ref="25"/><tag k="highway" v="residential"/><tag k="name" v="Cami Llunya"/></way>
      </osm>)";
    const fs::path maps = MakeMaps(discmaker::ReadOsm(extract), roots.base());
    const geocode::Report report = geocode::Run(maps, {{false, "Carrer Major, Monaco", 0, 0},
                                                       {false, "Carrer Major, Vila", 0, 0},
                                                       {false, "Cami Llunya, Vila", 0, 0}});
    const std::string wanted[] = {"MONACO, MC", "VILA, MC", "VILA, MC"};
    for (size_t i = 0; i < report.answers.size(); ++i) {
        const geocode::Answer& a = report.answers[i];
        ASSERT_TRUE(a.Found()) << a.query.text << ": " << a.result;
        ASSERT_EQ(a.candidates.size(), 1u) << a.query.text;
        EXPECT_EQ(a.candidates[0].place.rfind(wanted[i], 0), 0u)
            << a.query.text << ": " << a.candidates[0].place;
    }
}

// Streets and towns as their houses name them: "Edmund-Hofbauer-Straße" for the road
// signed "Edmund-Hofbauerstraße", the town "Krems an der Donau" as "Krems" too, and
// "Bindlach", a town the map has no place of, around the village Gemein. Each is found
// under either name, and a stored address's place is the town its houses name.
TEST(GeocodePlacesTest, AStreetAndATownUnderTheNamesTheirHousesGive) {
    testing_support::TempRoots roots;
    const fs::path extract = roots.base() / "names.osm";
    std::ofstream(extract, std::ios::binary) << testing_support::kWrittenNames;
    const fs::path maps = MakeMaps(discmaker::ReadOsm(extract, "ON"), roots.base());
    const struct {
        const char* typed;
        const char* place;
    } cases[] = {
        {"1 Edmund-Hofbauer-Straße, Krems an der Donau", "KREMS AN DER DONAU, "},
        {"3 Edmund Hofbauerstrasse, Krems", "KREMS AN DER DONAU, "},
        {"1 Edmund-Hofbauerstraße, Krems", "KREMS AN DER DONAU, "},
        {"10 Pointgasse, Krems", "KREMS AN DER DONAU, "},
        {"12 Pointgasse, Krems an der Donau", "KREMS AN DER DONAU, "},
        {"1 Hauptstraße, Bindlach", "BINDLACH, "},
    };
    std::vector<geocode::Query> queries;
    for (const auto& c : cases)
        queries.push_back({false, c.typed, 0, 0});
    const geocode::Report report = geocode::Run(maps, queries);
    ASSERT_EQ(report.answers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const geocode::Answer& a = report.answers[i];
        ASSERT_TRUE(a.Found()) << cases[i].typed << ": " << a.result;
        ASSERT_FALSE(a.candidates.empty()) << cases[i].typed;
        EXPECT_EQ(a.candidates[0].place.rfind(cases[i].place, 0), 0u)
            << cases[i].typed << ": " << a.candidates[0].place;
    }
}

// Streets of two villages as their houses and contacts write them: the number behind
// the street ("Neuenreuther Straße 17"), a saint's street whose period joins ST to the
// name, and a street whose own name ends in a number ("Straße 2", houses 5 and 7).
const char kWrittenAsInEurope[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="49.9800" lon="11.5000"><tag k="place" v="village"/><tag k="name" v="Neudrossenfeld"/></node>
  <node id="2" lat="49.9800" lon="11.6000"><tag k="place" v="village"/><tag k="name" v="Bindlach"/></node>
  <node id="11" lat="49.9800" lon="11.5000"/><node id="12" lat="49.9800" lon="11.5040"/>
  <node id="21" lat="49.9800" lon="11.6000"/><node id="22" lat="49.9800" lon="11.6040"/>
  <node id="31" lat="49.9810" lon="11.6000"/><node id="32" lat="49.9810" lon="11.6040"/>
  <node id="111" lat="49.9802" lon="11.5010"><tag k="addr:housenumber" v="15"/><tag k="addr:street" v="Neuenreuther Straße"/><tag k="addr:city" v="Neudrossenfeld"/></node>
  <node id="112" lat="49.9802" lon="11.5030"><tag k="addr:housenumber" v="17"/><tag k="addr:street" v="Neuenreuther Straße"/><tag k="addr:city" v="Neudrossenfeld"/></node>
  <node id="211" lat="49.9802" lon="11.6010"><tag k="addr:housenumber" v="1"/><tag k="addr:street" v="St.-Georgen-Straße"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="212" lat="49.9802" lon="11.6030"><tag k="addr:housenumber" v="3"/><tag k="addr:street" v="St.-Georgen-Straße"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="311" lat="49.9812" lon="11.6010"><tag k="addr:housenumber" v="5"/><tag k="addr:street" v="Straße 2"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="312" lat="49.9812" lon="11.6030"><tag k="addr:housenumber" v="7"/><tag k="addr:street" v="Straße 2"/><tag k="addr:city" v="Bindlach"/></node>
  <way id="10"><nd ref="11"/><nd ref="12"/><tag k="highway" v="residential"/><tag k="name" v="Neuenreuther Straße"/></way>
  <way id="20"><nd ref="21"/><nd ref="22"/><tag k="highway" v="residential"/><tag k="name" v="St.-Georgen-Straße"/></way>
  <way id="30"><nd ref="31"/><nd ref="32"/><tag k="highway" v="residential"/><tag k="name" v="Straße 2"/></way>
</osm>
)";

// Each address is found by its house, written with the number behind the street or
// in front, and the saint's street however ST is joined to its name; "Straße 2" is
// the street of that name, not house 2 of a "Straße".
TEST(GeocodePlacesTest, AddressesAsEuropeWritesThemAreFoundAtTheirHouse) {
    testing_support::TempRoots roots;
    const fs::path extract = roots.base() / "europe.osm";
    std::ofstream(extract, std::ios::binary) << kWrittenAsInEurope;
    const fs::path maps = MakeMaps(discmaker::ReadOsm(extract, "ON"), roots.base());
    const struct {
        const char* typed;
        const char* house;
        double lat, lon;  // the house's
    } cases[] = {
        {"Neuenreuther Straße 17, Neudrossenfeld", "17", 49.9802, 11.5030},
        {"Neuenreuther Straße 17a, Neudrossenfeld", "17A", 49.9802, 11.5030},
        {"Neuenreuther Str. 15, Neudrossenfeld", "15", 49.9802, 11.5010},
        {"17 Neuenreuther Straße, Neudrossenfeld", "17", 49.9802, 11.5030},
        {"3 ST.GEORGEN-STRASSE, Bindlach", "3", 49.9802, 11.6030},
        {"3 ST.GEORGEN-STR., Bindlach", "3", 49.9802, 11.6030},
        {"3 STGEORGEN-STRASSE, Bindlach", "3", 49.9802, 11.6030},
        {"3 ST GEORGEN-STRASSE, Bindlach", "3", 49.9802, 11.6030},
        {"ST.-GEORGEN-STRASSE 3, Bindlach", "3", 49.9802, 11.6030},
        {"Straße 2 7, Bindlach", "7", 49.9812, 11.6030},
    };
    std::vector<geocode::Query> queries;
    for (const auto& c : cases)
        queries.push_back({false, c.typed, 0, 0});
    queries.push_back({false, "Straße 2, Bindlach", 0, 0});
    const geocode::Report report = geocode::Run(maps, queries);
    ASSERT_EQ(report.answers.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const geocode::Answer& a = report.answers[i];
        ASSERT_TRUE(a.Found()) << cases[i].typed << ": " << a.result;
        EXPECT_EQ(a.houseText, cases[i].house) << cases[i].typed;
        ASSERT_EQ(a.candidates.size(), 1u) << cases[i].typed;
        EXPECT_LT(
            Metres(a.candidates[0].latitude, a.candidates[0].longitude, cases[i].lat, cases[i].lon),
            100)
            << cases[i].typed;
    }
    const geocode::Answer& named = report.answers.back();
    ASSERT_TRUE(named.Found()) << named.result;
    EXPECT_EQ(named.houseText, "");
    EXPECT_EQ(named.street, "STRASSE 2");
}

// Streets of Bindlach, each one link drawn west to east, whose north (left) side
// holds both parities because a house of the other parity stands among its houses,
// so that its range admits the south side's numbers too and the program takes those
// on the south side. Hofweg, 110 m: north 1, 3, 5 and the corner's 6 past its east
// end, south 2 21 m and 4 60 m along. Angerzeile, 300 m: north 2, 4, 8 and 11 every
// 30 m or so, south 1 10 m and 7 100 m along. Wiesenweg, 58 m, has 13 on both sides:
// north 13 12 m along, south 15 and 13a at its east end. Talweg runs 4.4 km north, so
// that the map's cells are wider than the streets.
const char kMixedSides[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="49.9800" lon="11.6000"><tag k="place" v="village"/><tag k="name" v="Bindlach"/></node>
  <node id="11" lat="49.9800" lon="11.600000"/><node id="12" lat="49.9800" lon="11.601537"/>
  <node id="21" lat="49.9810" lon="11.600000"/><node id="22" lat="49.9810" lon="11.604191"/>
  <node id="31" lat="50.0200" lon="11.600000"/>
  <node id="41" lat="49.9820" lon="11.600000"/><node id="42" lat="49.9820" lon="11.600810"/>
  <node id="101" lat="49.98015" lon="11.600349"><tag k="addr:housenumber" v="1"/><tag k="addr:street" v="Hofweg"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="103" lat="49.98015" lon="11.600531"><tag k="addr:housenumber" v="3"/><tag k="addr:street" v="Hofweg"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="105" lat="49.98015" lon="11.600852"><tag k="addr:housenumber" v="5"/><tag k="addr:street" v="Hofweg"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="106" lat="49.98015" lon="11.601606"><tag k="addr:housenumber" v="6"/><tag k="addr:street" v="Hofweg"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="102" lat="49.97985" lon="11.600293"><tag k="addr:housenumber" v="2"/><tag k="addr:street" v="Hofweg"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="104" lat="49.97985" lon="11.600838"><tag k="addr:housenumber" v="4"/><tag k="addr:street" v="Hofweg"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="202" lat="49.98115" lon="11.600419"><tag k="addr:housenumber" v="2"/><tag k="addr:street" v="Angerzeile"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="204" lat="49.98115" lon="11.600838"><tag k="addr:housenumber" v="4"/><tag k="addr:street" v="Angerzeile"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="208" lat="49.98115" lon="11.601676"><tag k="addr:housenumber" v="8"/><tag k="addr:street" v="Angerzeile"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="211" lat="49.98115" lon="11.602654"><tag k="addr:housenumber" v="11"/><tag k="addr:street" v="Angerzeile"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="201" lat="49.98085" lon="11.600140"><tag k="addr:housenumber" v="1"/><tag k="addr:street" v="Angerzeile"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="207" lat="49.98085" lon="11.601397"><tag k="addr:housenumber" v="7"/><tag k="addr:street" v="Angerzeile"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="313" lat="49.98215" lon="11.600168"><tag k="addr:housenumber" v="13"/><tag k="addr:street" v="Wiesenweg"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="314" lat="49.98185" lon="11.600810"><tag k="addr:housenumber" v="13a"/><tag k="addr:street" v="Wiesenweg"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="315" lat="49.98185" lon="11.600489"><tag k="addr:housenumber" v="15"/><tag k="addr:street" v="Wiesenweg"/><tag k="addr:city" v="Bindlach"/></node>
  <way id="10"><nd ref="11"/><nd ref="12"/><tag k="highway" v="residential"/><tag k="name" v="Hofweg"/></way>
  <way id="20"><nd ref="21"/><nd ref="22"/><tag k="highway" v="residential"/><tag k="name" v="Angerzeile"/></way>
  <way id="30"><nd ref="11"/><nd ref="31"/><tag k="highway" v="residential"/><tag k="name" v="Talweg"/></way>
  <way id="40"><nd ref="41"/><nd ref="42"/><tag k="highway" v="residential"/><tag k="name" v="Wiesenweg"/></way>
</osm>
)";

// Each house lies near where it meets its road. Seen failing: the south side's range,
// held by the north side's numbers to its own, put Hofweg's 2 at the west end and 4
// at the east end (21 and 50 m off) and Angerzeile's 7 at the east end (200 m off),
// where the north side's range puts each within a few metres. Wiesenweg's 13 stays
// on the north side, where the program takes it, though the south side's 13a would
// lie nearer its own house there (it lay 46 m off when the north side left it).
TEST(GeocodePlacesTest, AMixedSidesRangeKeepsTheNumbersItPutsNearerTheirHouses) {
    testing_support::TempRoots roots;
    const fs::path extract = roots.base() / "mixed.osm";
    std::ofstream(extract, std::ios::binary) << kMixedSides;
    const fs::path maps = MakeMaps(discmaker::ReadOsm(extract, "ON"), roots.base());
    const struct {
        const char* typed;
        double lat, lon;  // where the house meets its road
        double metres;    // how far off it may lie
    } cases[] = {
        {"2 Hofweg, Bindlach", 49.98, 11.600293, 8},
        {"4 Hofweg, Bindlach", 49.98, 11.600838, 8},
        {"1 Angerzeile, Bindlach", 49.981, 11.600140, 12},
        {"7 Angerzeile, Bindlach", 49.981, 11.601397, 20},
        {"13 Wiesenweg, Bindlach", 49.982, 11.600168, 15},
    };
    std::vector<geocode::Query> queries;
    for (const auto& c : cases)
        queries.push_back({false, c.typed, 0, 0});
    const geocode::Report report = geocode::Run(maps, queries);
    ASSERT_EQ(report.answers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const geocode::Answer& a = report.answers[i];
        ASSERT_TRUE(a.Found()) << cases[i].typed << ": " << a.result;
        ASSERT_EQ(a.candidates.size(), 1u) << cases[i].typed;
        const double off =
            Metres(a.candidates[0].latitude, a.candidates[0].longitude, cases[i].lat, cases[i].lon);
        std::printf("%s: %.1f m from its house\n", cases[i].typed, off);
        EXPECT_LT(off, cases[i].metres) << cases[i].typed;
    }
}

// Every place name the program shows beside a street (a side's place and its other
// name) finds that street when typed back as the city, with a number of the side's
// range where it has one; and a numbered street is also found under the name of the
// city whose boundary holds it, which the map shows around it. Krems's addresses
// name "Krems", while the map names the town around them "Krems an der Donau": the
// recorded addresses are found under both. Seen failing: Monaco's city shares its
// name with the county, and "Carrer de les Escoles, Sant Julià de Lòria" lost to
// the name "DE LES ESCOLES" of another street.
class PlaceNamesTest : public testing_support::RootsTest,
                       public testing::WithParamInterface<const char*> {};

bool InsideRing(const std::vector<discmaker::LatLon>& ring, const discmaker::LatLon& p) {
    bool inside = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        if ((ring[i].lat > p.lat) != (ring[j].lat > p.lat) &&
            p.lon <
                (ring[j].lon - ring[i].lon) * (p.lat - ring[i].lat) / (ring[j].lat - ring[i].lat) +
                    ring[i].lon)
            inside = !inside;
    }
    return inside;
}

TEST_P(PlaceNamesTest, EveryPlaceNameShownFindsItsStreets) {
    const fs::path extract = testing_support::SharedOsmFolder() / GetParam();
    if (!fs::exists(extract))
        GTEST_SKIP() << "no " << extract << ": the shared OpenStreetMap data is not here";
    const discmaker::Network net = discmaker::ReadOsm(extract);
    const fs::path maps = MakeMaps(net, roots_.base());
    std::set<std::string> asked;
    std::vector<geocode::Query> queries;
    auto ask = [&](const std::string& street, uint32_t number, const std::string& city) {
        const std::string text =
            (number ? std::to_string(number) + " " : std::string()) + street + ", " + city;
        if (asked.insert(text).second)
            queries.push_back({false, text, 0, 0});
    };
    auto askArea = [&](const std::string& street, uint32_t area, uint32_t number) {
        if (area < net.areas.size())
            ask(street, number, net.areas[area].name);
    };
    for (uint32_t l = 0; l < net.links.size(); ++l) {
        const discmaker::Link& link = net.links[l];
        if (link.name->Empty())
            continue;
        const std::string street = link.name->FullText();
        const std::vector<discmaker::LatLon> points = net.LinkPoints(l);
        const discmaker::LatLon middle = points[points.size() / 2];
        for (const auto& [area, range] :
             {std::pair{link.leftArea, link.left}, std::pair{link.rightArea, link.right}}) {
            const uint32_t number = range.Empty() ? 0 : range.first;
            askArea(street, area, number);
            askArea(street, net.AlternativeOf(area), number);
            if (number == 0)
                continue;
            for (uint32_t city = 0; city < net.areas.size(); ++city) {
                const discmaker::Area& a = net.areas[city];
                if (a.kind == discmaker::AreaKind::City && a.outline.size() >= 3 &&
                    InsideRing(a.outline, middle))
                    askArea(street, city, number);
            }
        }
    }
    if (std::string(GetParam()) == "krems.osm.gz") {
        const std::vector<RecordedAddress> recorded =
            testing_support::RecordedAddresses()[GetParam()];
        for (const RecordedAddress& r : recorded) {
            if (r.city == "Krems" && !kOnCarFreeStreets.count(r.element))
                ask(r.street, r.LeadingNumber(), "Krems an der Donau");
        }
    }
    // Houses whose street the sign spells otherwise, and the town's short name for
    // a street whose houses give its full name.
    const std::vector<std::string> writtenOtherwise =
        std::string(GetParam()) == "krems.osm.gz"
            ? std::vector<std::string>{"3 Edmund-Hofbauer-Straße, Krems an der Donau",
                                       "3 Edmund-Hofbauer-Straße, Krems", "10 Pointgasse, Krems"}
            : std::vector<std::string>{};
    for (const std::string& text : writtenOtherwise) {
        if (asked.insert(text).second)
            queries.push_back({false, text, 0, 0});
    }
    const geocode::Report report = geocode::Run(maps, queries);
    for (const geocode::Answer& a : report.answers) {
        if (std::find(writtenOtherwise.begin(), writtenOtherwise.end(), a.query.text) !=
            writtenOtherwise.end()) {
            EXPECT_TRUE(a.Found()) << a.query.text << ": " << a.result;
        }
    }
    // A street name the parser reads otherwise ("km0 roundabout", two names joined
    // by ";") is no place's fault: those queries stop before the place is asked.
    size_t missed = 0, unreadStreets = 0;
    for (const geocode::Answer& a : report.answers) {
        if (a.result == "street not found" || a.result == "type not found" ||
            a.result == "parse error")
            ++unreadStreets;
        else if (!a.Found() && ++missed <= 20)
            ADD_FAILURE() << a.query.text << ": " << a.result;
    }
    EXPECT_EQ(missed, 0u) << "of " << queries.size();
    EXPECT_LT(unreadStreets * 20, queries.size());
    std::printf("%s: %zu of %zu place names typed back found, %zu street names not read\n",
                GetParam(), report.found, queries.size(), unreadStreets);
}

INSTANTIATE_TEST_SUITE_P(Extracts, PlaceNamesTest,
                         testing::Values("andorra.osm.pbf", "krems.osm.gz", "monaco.osm.gz",
                                         "north-bayreuth.osm.gz"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             return name == "north-bayreuth"
                                        ? std::string("NorthBayreuth")
                                        : std::string(1, static_cast<char>(name[0] - 32)) +
                                              name.substr(1);
                         });

// The tool itself on the town's maps.
class GeocodeToolTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        roots_ = new testing_support::TempRoots;
        town_ = new discmaker::Network(discmaker::BuildTown(5, 400));
        maps_ = new fs::path(MakeMaps(*town_, Base()));
    }
    static void TearDownTestSuite() {
        delete town_;
        town_ = nullptr;
        delete maps_;
        maps_ = nullptr;
        delete roots_;
        roots_ = nullptr;
    }
    static fs::path Base() { return roots_->base(); }
    // "LAT,LON" of a node of the town's network.
    static std::string NodePoint(size_t node) {
        const discmaker::LatLon at = town_->nodes.at(node).position;
        return std::to_string(at.lat) + "," + std::to_string(at.lon);
    }

    struct Outcome {
        int exit = -1;
        std::string out, err;
    };
    static Outcome Run(const std::string& arguments) {
        const fs::path out = Base() / "out.txt", err = Base() / "err.txt";
        const std::string command =
            std::string(GEOCODE_EXE) + " " + arguments + " >" + out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        auto read = [](const fs::path& path) {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        return {WEXITSTATUS(status), read(out), read(err)};
    }
    // A copy of the maps with one file replaced (empty bytes: removed).
    static fs::path MapsWith(const std::string& name, const std::string* bytes) {
        const fs::path copy = Base() / ("maps-" + name);
        fs::remove_all(copy);
        fs::copy(*maps_, copy);
        fs::remove(copy / name);
        if (bytes)
            std::ofstream(copy / name, std::ios::binary) << *bytes;
        return copy;
    }

    static inline testing_support::TempRoots* roots_ = nullptr;
    static inline fs::path* maps_ = nullptr;
    static inline discmaker::Network* town_ = nullptr;
};

TEST_F(GeocodeToolTest, ArgumentsAndExitCodes) {
    const std::string maps = "--maps " + maps_->string();
    const struct {
        std::string arguments;
        int exit;
        const char* inOut;
    } cases[] = {
        {"--help", 0, "usage: geocode"},
        {"", 2, ""},
        {maps, 2, ""},
        {maps + " \"MAIN ST\"", 2, ""},
        {maps + " \"1, 2, 3, 4\"", 2, ""},
        {maps + " --at 91,0", 2, ""},
        {maps + " --at 12", 2, ""},
        {maps + " \"12 Zzyzx St, Cedar Falls\"", 1, "street not found"},
        {maps + " --json \"12 Zzyzx St, Cedar Falls\"", 1, "\"result\": \"street not found\""},
        {"--maps " + (Base() / "nothing").string() + " --at 1,1", 1, ""},
        // A state the map does not hold is named, never answered from the first area.
        {maps + " \"250 Oak Ter, Riverton, ZZ\"", 1, "state not found: The map has no state ZZ"},
        {maps + " --json \"250 Oak Ter, Riverton, ZZ\"", 1, "\"result\": \"state not found\""},
        // Each word after --at is a point: an address there is a bad point.
        {maps + " --at " + NodePoint(0) + " " + NodePoint(1), 0, "queries 2, found 2,"},
        {maps + " --at " + NodePoint(0) + " \"100 Main St, Cedar Falls\"", 2, ""},
    };
    for (const auto& c : cases) {
        const Outcome o = Run(c.arguments);
        EXPECT_EQ(o.exit, c.exit) << c.arguments << "\n" << o.err;
        EXPECT_NE(o.out.find(c.inOut), std::string::npos) << c.arguments << "\n" << o.out;
        if (c.exit == 1) {
            EXPECT_FALSE(o.err.empty()) << c.arguments;
        }
        if (c.exit == 1 && o.out.size() > 0 && c.arguments.find("--json") == std::string::npos) {
            EXPECT_NE(o.out.find("queries 1, found 0,"), std::string::npos) << o.out;
        }
    }
}

// A line holding bytes that are not UTF-8 (the address reads them as Latin-1, 0xA0 a
// no-break space) gets its answer inside the JSON beside the other lines', and the exit
// status is as the answers say. Seen failing: the JSON library's error and no JSON at
// all, exit 1, though text mode answered.
TEST_F(GeocodeToolTest, ALineNotUtf8IsAnsweredInsideTheJson) {
    const std::string json = "--json --maps " + maps_->string();
    const struct {
        std::string second;
        int exit;
        const char* result;  // the second line's
        const char* echoed;  // the second line as the JSON echoes it
    } cases[] = {
        {"250\xA0Oak Ln, Riverton", 0, "found", "250\uFFFDOak Ln, Riverton"},
        {"12 Zzyzx\xFF St, Cedar Falls", 1, "street not found", "12 Zzyzx\uFFFD St, Cedar Falls"},
    };
    for (const auto& c : cases) {
        const Outcome o = Run(json + " \"250 Oak Ln, Riverton\" \"" + c.second + "\"");
        EXPECT_EQ(o.exit, c.exit) << o.err;
        const nlohmann::json report = nlohmann::json::parse(o.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << o.out << o.err;
        ASSERT_EQ(report["queries"].size(), 2u);
        const nlohmann::json& first = report["queries"][0];
        const nlohmann::json& second = report["queries"][1];
        EXPECT_EQ(first["result"], "found");
        EXPECT_EQ(second["result"], c.result);
        EXPECT_EQ(second["query"], c.echoed);
        if (c.exit == 0) {
            EXPECT_EQ(second["candidates"], first["candidates"]);
        }
    }
}

TEST_F(GeocodeToolTest, MissingIndexFilesGiveNotFoundAndDamagedOnesAreRefused) {
    const std::string garbage(300, '\xAB');
    const std::string truncated = "LI07";
    for (const char* name : {"linkinfo.bin", "names.bin", "az.bin", "lfoidx.bin", "sttypes.bin"}) {
        for (const std::string* bytes :
             {static_cast<const std::string*>(nullptr), &garbage, &truncated}) {
            const fs::path maps = MapsWith(name, bytes);
            const Outcome o =
                Run("--maps " + maps.string() + " \"100 Main St, Cedar Falls\" --at 40.0,-100.0");
            if (!bytes) {
                EXPECT_TRUE(o.exit == 0 || o.exit == 1) << name << "\n" << o.err;
                EXPECT_NE(o.out.find("queries 2,"), std::string::npos) << name << "\n" << o.out;
                continue;
            }
            // A file of its own magic that ends there is cut short, one of another magic
            // of another kind: no map to search.
            EXPECT_EQ(o.exit, 1) << name;
            EXPECT_NE(o.err.find(std::string("cannot open ") + name), std::string::npos) << o.err;
        }
    }
    // Without the road network there is no usable map: one line names the missing file,
    // as the other map readers do.
    const Outcome o = Run("--maps " + MapsWith("mapdata1.biz", nullptr).string() + " --at 1,1");
    EXPECT_EQ(o.exit, 1);
    EXPECT_NE(o.err.find("mapdata1.biz: missing"), std::string::npos) << o.err;
}

}  // namespace
