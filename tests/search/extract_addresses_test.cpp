// Addresses of the shared extracts (up to 20 nodes and buildings with addr:street and a numbered
// addr:housenumber, spread over the file), found as the address screens find them: the street typed
// as tagged, matched in the street list of the region ("Street First") and of the address's city
// ("City First"), the house number in the address list, the row located on the map and the route's
// end taken. 18 of 20 (every one of fewer) must end within 150 m of the building.
#include <gtest/gtest.h>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/names.h"
#include "pathlume/foundation/name_text.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/map_index_files.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/search/address_list.h"
#include "pathlume/search/city_list.h"
#include "pathlume/search/street_entry_dlg.h"
#include "pathlume/search/street_list.h"
#include "pathlume/search/street_match.h"
#include "tests/search/search_screen_test.h"
#include "tests/support/device_maps.h"
#include "tests/support/shared_data.h"
#include "tools/geocode/geocode.h"

namespace search_test {
namespace {

namespace fs = std::filesystem;
namespace nm = formats::names;

// The metres from the building to where a route to the address list's row ends:
// the number's place on its street, or, on a street no car may use, the nearest
// point a car reaches; the row of the address's city, or (an address without
// addr:city) the row the driver, who knows the place, picks; infinite when a step
// finds nothing.
double Reached(CMapDatabase& database, AddressListQuery query, const std::string& city, double lat,
               double lon) {
    double best = INFINITY;
    for (const AddressRow& row : BuildAddressRows(database, query)) {
        if (!city.empty() && row.text.find("\n" + city) == std::string::npos)
            continue;
        LocatedAddress located;
        if (!LocateAddress(database, row, query, 3, located))
            continue;
        const LinkSnap way = DrivableWayTo(database, located.link,
                                           static_cast<uint32_t>(located.segment), located.point);
        if (way.Found())
            best = std::min(best, Metres(lat, lon, way.point.latitude, way.point.longitude));
    }
    return best;
}

struct TaggedAddress {
    std::string element, street, city;
    int32_t number = 0;
    double latitude = 0, longitude = 0;
};

// Every address of the extract (nodes, and buildings at the middle of their
// outline), in its order.
std::vector<TaggedAddress> AllTaggedAddresses(const fs::path& extract) {
    struct Collect : osmium::handler::Handler {
        std::vector<TaggedAddress> all;
        void Add(const std::string& element, const osmium::TagList& tags, double lat, double lon) {
            const char* number = tags["addr:housenumber"];
            const char* street = tags["addr:street"];
            if (!number || !street || !std::isdigit(static_cast<unsigned char>(number[0])))
                return;
            const char* city = tags["addr:city"];
            all.push_back({element, street, city ? city : "", std::atoi(number), lat, lon});
        }
        void node(const osmium::Node& node) {
            if (node.location().valid())
                Add("node " + std::to_string(node.id()), node.tags(), node.location().lat(),
                    node.location().lon());
        }
        void way(const osmium::Way& way) {
            const osmium::WayNodeList& nodes = way.nodes();
            if (nodes.size() < 4 || !way.is_closed())
                return;
            double lat = 0, lon = 0;
            for (size_t i = 0; i + 1 < nodes.size(); ++i) {
                if (!nodes[i].location().valid())
                    return;
                lat += nodes[i].location().lat();
                lon += nodes[i].location().lon();
            }
            const double count = static_cast<double>(nodes.size() - 1);
            Add("way " + std::to_string(way.id()), way.tags(), lat / count, lon / count);
        }
    } collect;
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    locations.ignore_errors();
    osmium::io::Reader reader(extract.string(),
                              osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
    osmium::apply(reader, locations, collect);
    reader.close();
    return std::move(collect.all);
}

// Up to `wanted` of the addresses, spread over the extract's order.
std::vector<TaggedAddress> Spread(const std::vector<TaggedAddress>& all, size_t wanted) {
    if (all.size() <= wanted)
        return all;
    std::vector<TaggedAddress> spread;
    for (size_t i = 0; i < wanted; ++i)
        spread.push_back(all[i * all.size() / wanted]);
    return spread;
}

// Up to `wanted` others, drawn at random by `seed` from those the spread leaves.
std::vector<TaggedAddress> HeldOut(const std::vector<TaggedAddress>& all, size_t wanted,
                                   uint32_t seed) {
    std::set<std::string> spread;
    for (const TaggedAddress& a : Spread(all, wanted))
        spread.insert(a.element);
    std::vector<TaggedAddress> rest;
    for (const TaggedAddress& a : all) {
        if (!spread.count(a.element))
            rest.push_back(a);
    }
    std::mt19937 random(seed);
    std::shuffle(rest.begin(), rest.end(), random);
    rest.resize(std::min(rest.size(), wanted));
    return rest;
}

// The first addresses are also typed on the drawn keys of the street screen
// ("Street First"), which must select the street the list's match found.
constexpr int kDrawnPerExtract = 3;

class ExtractAddressesTest : public SearchScreenTest,
                             public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        SearchScreenTest::SetUp();
        platform::UseManualClock(true);
        platform::AdvanceClock(1000);
    }
    // The street the drawn screen hands on after the name was typed and OK tapped.
    static uint32_t TypedOnTheScreen(uint8_t region, const std::string& street) {
        Scripted<CStreetEntryDlg> screen(nullptr, nullptr, nullptr, CStreetEntryDlg::kStreet,
                                         region);
        auto steps = TypeSteps<CStreetEntryDlg>(street);
        steps.push_back([](auto& d) {
            platform::AdvanceClock(200);
            TapAt(KeyFor(d, 'e'));
        });
        StreetRecord chosen;
        if (screen.Run(steps) != IDOK || screen.GetSelectedName(&chosen) != 0)
            return 0;
        return chosen.nameOffset;
    }
    struct Tally {
        int streetFirst = 0, cityFirst = 0;  // found within 150 m
        int withCity = 0, drawn = 0;
    };
    // Each address found as the screens find it, the first `onScreen` streets also
    // typed on the drawn keys; a miss is printed with the metres of each way.
    Tally FindAll(const std::vector<TaggedAddress>& sample, int onScreen) {
        const testing_support::SharedExtractMaps& maps =
            testing_support::MapsOfSharedExtract(GetParam());
        CloseMapIndexFiles();
        testing_support::SetDataFolder(maps.maps->folder());
        EXPECT_EQ(OpenMapIndexFiles(), 0);
        auto database = std::make_unique<CMapDatabase>();
        EXPECT_EQ(database->Open(), 0);

        int streetFirst = 0, cityFirst = 0;
        int withCity = 0, drawn = 0;
        for (const TaggedAddress& r : sample) {
            const std::string street = nm::ToNameText(r.street, nm::kMaxWrittenNameLength);
            const std::string city = nm::ToNameText(r.city, nm::kMaxWrittenNameLength);
            const int32_t number = r.number;
            withCity += city.empty() ? 0 : 1;
            double streetMetres = INFINITY, cityMetres = INFINITY;
            for (size_t region = 0; region < g_areaZones.AreaCount() && region < 255; ++region) {
                StreetList streets;
                streets.LoadRegion(static_cast<uint8_t>(region));
                StreetRecord chosen;
                const char* row = TypedRow(streets, street);
                if (!row || streets.GetSelectedName(row, chosen) != 0)
                    continue;
                const bool typeable = street.find_first_of("/,&") == std::string::npos;
                if (drawn < onScreen && typeable) {
                    ++drawn;
                    const uint32_t typed = TypedOnTheScreen(static_cast<uint8_t>(region), street);
                    EXPECT_EQ(typed, chosen.nameOffset) << street << " typed on the street screen";
                    if (typed != chosen.nameOffset)
                        continue;
                }
                AddressListQuery query;
                query.first = chosen;
                query.houseNumber = number;
                query.region = static_cast<uint8_t>(region);
                streetMetres = std::min(streetMetres,
                                        Reached(*database, query, city, r.latitude, r.longitude));
                for (const CityEntry& entry :
                     BuildCityList(g_areaZones, static_cast<int>(region))) {
                    if (entry.displayName.rfind(city, 0) != 0)
                        continue;
                    CitySelection selection;
                    std::snprintf(selection.displayName, sizeof selection.displayName, "%s",
                                  entry.displayName.c_str());
                    selection.recordNumber = entry.recordNumber;
                    selection.fileOffset = entry.fileOffset;
                    StreetList cityStreets;
                    cityStreets.LoadCity(static_cast<uint8_t>(region), selection);
                    const char* cityRow = TypedRow(cityStreets, street);
                    StreetRecord ranged;
                    if (!cityRow ||
                        GetSelectedStreet(cityRow, &selection, static_cast<uint8_t>(region), false,
                                          ranged) != 0)
                        continue;
                    AddressListQuery inCity = query;
                    inCity.first = ranged;
                    inCity.city = static_cast<int32_t>(selection.fileOffset);
                    cityMetres = std::min(
                        cityMetres, Reached(*database, inCity, city, r.latitude, r.longitude));
                }
            }
            if (!(streetMetres < 150 && cityMetres < 150)) {
                std::printf("missed %s: %s %d, %s: Street First %.0f m, City First %.0f m\n",
                            r.element.c_str(), street.c_str(), number, city.c_str(), streetMetres,
                            cityMetres);
            }
            streetFirst += streetMetres < 150 ? 1 : 0;
            cityFirst += cityMetres < 150 ? 1 : 0;
        }
        database.reset();
        CloseMapIndexFiles();
        testing_support::SetDataFolder(SearchMapsFolder());
        OpenMapIndexFiles();
        return {streetFirst, cityFirst, withCity, drawn};
    }
};

TEST_P(ExtractAddressesTest, TypedAsTaggedTheyAreFoundCityFirstAndStreetFirst) {
    const fs::path extract = testing_support::SharedOsmFolder() / GetParam();
    if (!fs::exists(extract))
        GTEST_SKIP() << "no " << extract << ": the shared OpenStreetMap data is not here";
    const std::vector<TaggedAddress> recorded = Spread(AllTaggedAddresses(extract), 20);
    ASSERT_FALSE(recorded.empty());
    const Tally tally = FindAll(recorded, kDrawnPerExtract);
    std::printf(
        "%s: %zu addresses (%d with addr:city, %d typed on the drawn screen), Street "
        "First %d and City First %d within 150 m\n",
        GetParam(), recorded.size(), tally.withCity, tally.drawn, tally.streetFirst,
        tally.cityFirst);
    // 18 of 20, or every one where the extract has fewer.
    const int needed = recorded.size() < 20 ? static_cast<int>(recorded.size()) : 18;
    EXPECT_GE(tally.streetFirst, needed);
    EXPECT_GE(tally.cityFirst, needed);
}

// A held-out sample: 20 other addresses of each extract, drawn by another seed, each
// street typed on the drawn keys of the street screen (where its name has no sign the
// keys lack). 19 of 20 (every one of fewer) must end within 150 m; north-bayreuth's
// sample reaches 17, its three misses beyond what the map can hold: Unterkonnersreuth
// 17, a house whose nearest road a car may use is 167 m off (a track runs beside it;
// the route ends 301 m off); Unterkonnersreuth 1b, typed as 1, where the village's
// house 1 stands 780 m away: the two read as one row, which is house 1's (773 m); and
// Lindberghstraße 5, a street no road of the extract carries (its houses stand 20 m
// from Lilienthalstraße, which keeps its own name and numbers).
TEST_P(ExtractAddressesTest, AHeldOutSampleTypedOnTheDrawnKeysIsFound) {
    const fs::path extract = testing_support::SharedOsmFolder() / GetParam();
    if (!fs::exists(extract))
        GTEST_SKIP() << "no " << extract << ": the shared OpenStreetMap data is not here";
    constexpr uint32_t kHeldOutSeed = 20261212;
    const std::vector<TaggedAddress> sample =
        HeldOut(AllTaggedAddresses(extract), 20, kHeldOutSeed);
    const Tally tally = FindAll(sample, static_cast<int>(sample.size()));
    std::printf(
        "%s held out (seed %u): %zu addresses (%d with addr:city, %d typed on the drawn "
        "screen), Street First %d and City First %d within 150 m\n",
        GetParam(), kHeldOutSeed, sample.size(), tally.withCity, tally.drawn, tally.streetFirst,
        tally.cityFirst);
    const int needed = std::string(GetParam()) == "north-bayreuth.osm.gz" ? 17
                       : sample.size() < 20 ? static_cast<int>(sample.size())
                                            : 19;
    EXPECT_GE(tally.streetFirst, needed);
    EXPECT_GE(tally.cityFirst, needed);
}

// Hauenreuth 1 (north Bayreuth) stands 180 m along its road, where the road's numbers
// begin. Seen failing: both ways put it at the road's start, 184 m from its house, as
// no range could start before its link.
class NorthBayreuthAddressTest : public ExtractAddressesTest {};

TEST_P(NorthBayreuthAddressTest, AFirstNumberFarAlongItsRoadIsFoundAtItsHouse) {
    const fs::path extract = testing_support::SharedOsmFolder() / GetParam();
    if (!fs::exists(extract))
        GTEST_SKIP() << "no " << extract << ": the shared OpenStreetMap data is not here";
    std::vector<TaggedAddress> first;
    for (const TaggedAddress& a : AllTaggedAddresses(extract)) {
        if (a.street == "Hauenreuth" && a.number == 1)
            first.push_back(a);
    }
    ASSERT_EQ(first.size(), 1u);
    const Tally tally = FindAll(first, 1);
    EXPECT_EQ(tally.drawn, 1);
    EXPECT_EQ(tally.streetFirst, 1);
    EXPECT_EQ(tally.cityFirst, 1);
}

// City First Bindlach, the intersections of Bahnhofstraße: each crossing is one row,
// in Bindlach. Seen failing: a crossing whose links lie in Bindlach and in the
// village Gemein was listed twice, once as being in Gemein.
TEST(ExtractIntersectionsTest, ACrossingIsListedOnceInTheCityChosen) {
    const fs::path extract = testing_support::SharedOsmFolder() / "north-bayreuth.osm.gz";
    if (!fs::exists(extract))
        GTEST_SKIP() << "no " << extract << ": the shared OpenStreetMap data is not here";
    const testing_support::SharedExtractMaps& maps =
        testing_support::MapsOfSharedExtract("north-bayreuth.osm.gz");
    CloseMapIndexFiles();
    testing_support::SetDataFolder(maps.maps->folder());
    ASSERT_EQ(OpenMapIndexFiles(), 0);
    auto database = std::make_unique<CMapDatabase>();
    ASSERT_EQ(database->Open(), 0);

    CitySelection bindlach;
    for (const CityEntry& entry : BuildCityList(g_areaZones, 0)) {
        if (entry.displayName.rfind("BINDLACH", 0) != 0)
            continue;
        std::snprintf(bindlach.displayName, sizeof bindlach.displayName, "%s",
                      entry.displayName.c_str());
        bindlach.recordNumber = entry.recordNumber;
        bindlach.fileOffset = entry.fileOffset;
        break;
    }
    ASSERT_NE(bindlach.fileOffset, 0u);
    StreetList streets;
    streets.LoadCity(0, bindlach);
    const char* row = TypedRow(streets, "BAHNHOFSTRASSE");
    ASSERT_NE(row, nullptr);
    StreetRecord first;
    ASSERT_EQ(GetSelectedStreet(row, &bindlach, 0, true, first), 0);
    StreetList crossing;
    const auto city = static_cast<int32_t>(bindlach.fileOffset);
    crossing.LoadCrossStreets(*database, 0, first.nameOffset, city);
    ASSERT_EQ(crossing.MessageId(), 0u);
    size_t listed = 0;
    // Bahnhofstraße first, and each street that crosses it first.
    std::vector<AddressListQuery> queries;
    for (const char* second : crossing.Rows()) {
        const StreetRecord other{GetRowNameOffset(second), 0, 0};
        for (const auto& [one, two] : {std::pair{first, other}, std::pair{other, first}}) {
            AddressListQuery query;
            query.first = one;
            query.second = two;
            query.city = city;
            queries.push_back(query);
        }
    }
    for (const AddressListQuery& query : queries) {
        const std::vector<AddressRow> rows = BuildAddressRows(*database, query);
        for (size_t i = 0; i < rows.size(); ++i) {
            ++listed;
            const std::string place = rows[i].text.substr(rows[i].text.find(", ") + 2);
            EXPECT_EQ(place.rfind("BINDLACH", 0), 0u) << rows[i].text;
            for (size_t j = 0; j < i; ++j) {
                EXPECT_FALSE(rows[j].hit.lat == rows[i].hit.lat &&
                             rows[j].hit.lon == rows[i].hit.lon)
                    << "one crossing twice: " << rows[j].text << " and " << rows[i].text;
            }
            std::printf("%s\n", rows[i].text.c_str());
        }
    }
    EXPECT_GT(listed, 0u);
    database.reset();
    CloseMapIndexFiles();
    testing_support::SetDataFolder(SearchMapsFolder());
    OpenMapIndexFiles();
}

// Monaco's street screen, typed on the drawn keys: a name with a type word of its own
// lists only the streets of that type, as the geocoder finds them. Seen failing: QUAI,
// a word the type table did not know, made QUAI ALBERT 1ER a row without a type that
// "RUE ALBERT 1ER" and "BOULEVARD ALBERT 1ER" both listed, where geocode refuses
// "1 rue albert 1er".
class ExtractStreetScreenTest : public SearchScreenTest {
  protected:
    void SetUp() override {
        SearchScreenTest::SetUp();
        platform::UseManualClock(true);
        platform::AdvanceClock(1000);
    }
};

TEST_F(ExtractStreetScreenTest, ATypedTypeListsOnlyStreetsOfThatTypeAsTheGeocoderFindsThem) {
    const fs::path extract = testing_support::SharedOsmFolder() / "monaco.osm.gz";
    if (!fs::exists(extract))
        GTEST_SKIP() << "no " << extract << ": the shared OpenStreetMap data is not here";
    const fs::path folder = testing_support::MapsOfSharedExtract("monaco.osm.gz").maps->folder();
    struct Case {
        const char* typed;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"RUE ALBERT 1ER", {}},
        {"BOULEVARD ALBERT 1ER", {"BOULEVARD ALBERT 1ER"}},
        {"BD ALBERT 1ER", {"BOULEVARD ALBERT 1ER"}},
        {"QUAI ALBERT 1ER", {"QUAI ALBERT 1ER"}},
    };
    std::vector<geocode::Query> queries;
    for (const Case& c : cases)
        queries.push_back({false, std::string(c.typed) + ", Monaco", 0, 0});
    const geocode::Report report = geocode::Run(folder, queries);
    ASSERT_EQ(report.answers.size(), std::size(cases));

    CloseMapIndexFiles();
    testing_support::SetDataFolder(folder);
    ASSERT_EQ(OpenMapIndexFiles(), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.typed);
        Scripted<CStreetEntryDlg> screen(nullptr, nullptr, nullptr, CStreetEntryDlg::kStreet, 0);
        auto steps = TypeSteps<CStreetEntryDlg>(c.typed);
        std::vector<std::string> listed;
        steps.push_back([&listed](auto& d) {
            CTextListWnd* list = d.List();
            for (int row = 0; list && row < list->GetCount(); ++row) {
                if (list->Matches(row))
                    listed.emplace_back(static_cast<const char*>(list->items[row]));
            }
            platform::PostKeyPress(VK_ESCAPE);
        });
        screen.Run(steps);
        EXPECT_EQ(listed, c.listed);
        // The geocoder finds the street (with or without a house 1) where the keys list it.
        const geocode::Answer& a = report.answers[i];
        EXPECT_EQ(a.result != "street not found", !c.listed.empty()) << a.result;
    }
    CloseMapIndexFiles();
    testing_support::SetDataFolder(SearchMapsFolder());
    OpenMapIndexFiles();
}

INSTANTIATE_TEST_SUITE_P(SharedExtract, NorthBayreuthAddressTest,
                         testing::Values("north-bayreuth.osm.gz"));

INSTANTIATE_TEST_SUITE_P(SharedExtracts, ExtractAddressesTest,
                         testing::Values("andorra.osm.pbf", "monaco.osm.gz", "krems.osm.gz",
                                         "north-bayreuth.osm.gz"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace search_test
