/*
 * Builds a made-up town as a discmaker network: named areas, a 6 x 6 grid of crossings joined by
 * street links, a few points of interest and three regions. It turns that network once per test
 * program into device maps in a folder. At maps each grid position (column, row) to latitude and
 * longitude, and Build uses it for nodes, area centres, outlines and POIs. SearchTown and
 * SearchMapsFolder keep the network and the generated maps in function statics, so the network is
 * built once and the maps are generated once. SearchMapsTest points the data folder at those maps,
 * opens the index files for each test and the map database once per program. Other helpers find
 * region indexes and names.bin offsets, pick a street row as the screen does, and measure
 * distances.
 */
#include "tests/search/search_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/name_text.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/map_index_files.h"
#include "pathlume/mapdb/name_codes.h"
#include "pathlume/mapdb/street_name_list_file.h"
#include "pathlume/search/street_match.h"
#include "tests/support/device_maps.h"

namespace search_test {

// Stored as UTF-8, so the accented letters take two bytes each.
const char* const kRowStreets[kRows] = {
    "Avinguda Meritxell",       "Carrer Major", "Carrer Francesc Escud\xC3\xA9",
    "Carrer de la Uni\xC3\xB3", "Carrer Nou",   "Carrer Prat"};
const char* const kColumnStreets[kColumns] = {"Carrer del Bisbe",       "Carrer Sant Antoni",
                                              "Carrer Doctor Vilanova", "Carrer Bonaventura",
                                              "Carrer Santa Anna",      "Carrer de les Canals"};

namespace {

constexpr double kLat0 = 42.40;
constexpr double kLon0 = 1.40;
constexpr double kDLat = 0.0015;
// Grid steps in degrees. For example At(2, 3) is (42.4045, 1.4038).
constexpr double kDLon = 0.0019;

discmaker::LatLon At(double c, double r) {
    return {kLat0 + r * kDLat, kLon0 + c * kDLon};
}

std::vector<discmaker::LatLon> Box(double c0, double r0, double c1, double r1) {
    // Corners run south-west, south-east, north-east, north-west, in grid units that may be
    // fractional or negative.
    return {At(c0, r0), At(c1, r0), At(c1, r1), At(c0, r1)};
}

discmaker::Network Build() {
    using namespace discmaker;
    Network net;
    const uint32_t alpha = net.AddArea({AreaKind::State, "Alpha", "AL", kNone, At(0, 0), {}});
    // Its name begins with the whole of "Alpha", so a region row can begin with another region's
    // name.
    const uint32_t beta = net.AddArea({AreaKind::State, "Alpha Beta", "AB", kNone, At(4, 0), {}});
    const uint32_t gamma = net.AddArea({AreaKind::State, "Gamma", "GM", kNone, At(9, 9), {}});
    const uint32_t north = net.AddArea({AreaKind::County, "North County", "", alpha, At(0, 4), {}});
    const uint32_t south = net.AddArea({AreaKind::County, "South County", "", alpha, At(0, 1), {}});
    // City outlines split the grid at column 1.5, column 3.5 and row 2.5, and the same cuts are
    // used by areaAt below.
    const uint32_t santJulia = net.AddArea({AreaKind::City, "Sant Juli\xC3\xA0 de L\xC3\xB2ria", "",
                                            south, At(0.5, 1), Box(-0.5, -0.5, 1.5, 2.5)});
    // Two cities named Ribera, one in each county, so the city list has to tell them apart.
    const uint32_t riberaNorth =
        net.AddArea({AreaKind::City, "Ribera", "", north, At(0.5, 4), Box(-0.5, 2.5, 1.5, 5.5)});
    const uint32_t riberaSouth =
        net.AddArea({AreaKind::City, "Ribera", "", south, At(2.5, 1), Box(1.5, -0.5, 3.5, 2.5)});
    const uint32_t massana =
        net.AddArea({AreaKind::City, "La Massana", "", north, At(2.5, 4), Box(1.5, 2.5, 3.5, 5.5)});
    // A place named La Massana inside La Massana, with no outline of its own.
    net.AddArea({AreaKind::City, "La Massana", "", massana, At(2.5, 4.5), {}});
    const uint32_t encamp =
        net.AddArea({AreaKind::City, "Encamp", "", beta, At(4.5, 2.5), Box(3.5, -0.5, 5.5, 5.5)});
    (void)gamma;

    // Gives the city whose outline holds the point. A row link from column 1 to 2 has its middle
    // at c = 1.5, which is not below 1.5, so it goes to the southern Ribera, or to La Massana from
    // row 3 up.
    auto areaAt = [&](double c, double r) {
        if (c >= 3.5)
            return encamp;
        if (c < 1.5)
            return r < 2.5 ? santJulia : riberaNorth;
        return r < 2.5 ? riberaSouth : massana;
    };
    // Indexed [column][row], so nodes[c][r] lies at At(c, r).
    std::vector<std::vector<uint32_t>> nodes(kColumns, std::vector<uint32_t>(kRows));
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < kRows; ++r)
            nodes[c][r] = net.AddNode(At(c, r));
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c + 1 < kColumns; ++c) {
            Link link;
            link.from = nodes[c][r];
            link.to = nodes[c + 1][r];
            link.name = StreetName{{}, {}, kRowStreets[r], {}, {}};
            // CARRER MAJOR restarts at 1 on each link. On another row the link from column 2 has
            // base 40, so 41 to 59 odd on the left and 42 to 60 even on the right.
            const int32_t base = r == kMajorRow ? 0 : 20 * c;
            link.left = {base + 1, base + 19, Parity::Odd};
            link.right = {base + 2, base + 20, Parity::Even};
            link.leftArea = link.rightArea = areaAt(c + 0.5, r);
            link.roadClass = RoadClass::Street;
            net.AddLink(std::move(link));
        }
    }
    // Column links get no address ranges, so column streets have no house numbers.
    for (int c = 0; c < kColumns; ++c) {
        for (int r = 0; r + 1 < kRows; ++r) {
            Link link;
            link.from = nodes[c][r];
            link.to = nodes[c][r + 1];
            link.name = StreetName{{}, {}, kColumnStreets[c], {}, {}};
            link.leftArea = link.rightArea = areaAt(c, r + 0.5);
            link.roadClass = RoadClass::Street;
            net.AddLink(std::move(link));
        }
    }
    // Points of interest: restaurants (one chain at two places, a number of ten
    // digits and one of six), a bank and the cities' centres.
    auto addPoi = [&](PoiCategory category, uint8_t sub, const char* name, const char* phone,
                      uint32_t house, double c, double r) {
        Poi poi;
        poi.category = category;
        poi.subCategory = sub;
        poi.name = name;
        poi.phone = phone;
        poi.houseNumber = house;
        poi.position = At(c, r);
        net.pois.push_back(poi);
    };
    // Ten-digit phone, house number 12, near column 1, row 4.
    addPoi(PoiCategory::Restaurant, 9, "Pizzeria Nou", "5551234567", 12, 1.3, 4.1);
    addPoi(PoiCategory::Restaurant, 27, "Cafe Central", "", 5, 0.6, 1.1);
    addPoi(PoiCategory::Restaurant, 27, "Cafe Central", "", 0, 2.4, 3.9);
    addPoi(PoiCategory::Restaurant, 3, "Bakery", "", 0, 0.3, 0.1);
    // A six-digit phone, so both phone lengths reach the maps.
    addPoi(PoiCategory::Business, 1, "Banc Agricol", "376123", 3, 4.4, 2.1);
    addPoi(PoiCategory::City, poi_sub::kCity, "Sant Juli\xC3\xA0 de L\xC3\xB2ria", "", 0, 0.5, 1);
    addPoi(PoiCategory::City, poi_sub::kCity, "Encamp", "", 0, 4.5, 2.5);

    Region a;
    a.number = 1;
    a.name = "Alpha";
    a.area = alpha;
    // Alpha's outline ends at column 3.5 and Beta's starts there, the same line where Encamp's
    // outline begins. Gamma lies far away at 8 to 10, where there are no nodes or links.
    a.outline = Box(-2, -2, 3.5, 7);
    net.regions.push_back(a);
    Region b;
    b.number = 2;
    b.name = "Alpha Beta";
    b.area = beta;
    b.outline = Box(3.5, -2, 7, 7);
    net.regions.push_back(b);
    Region g;
    g.number = 3;
    g.name = "Gamma";
    g.area = gamma;
    g.outline = Box(8, 8, 10, 10);
    net.regions.push_back(g);
    return net;
}

}  // namespace

const discmaker::Network& SearchTown() {
    // A function-local static, so Build runs on the first call only, and C++ makes that first
    // initialisation happen once.
    static const discmaker::Network network = Build();
    return network;
}

const std::filesystem::path& SearchMapsFolder() {
    // The generated maps live in a static for the rest of the program. SetUpTestSuite calls this
    // so the maps exist before the suite's first test.
    static const std::unique_ptr<testing_support::GeneratedDeviceMaps> maps =
        std::make_unique<testing_support::GeneratedDeviceMaps>(SearchTown(),
                                                               discmaker::BuildOptions{}, "search");
    return maps->folder();
}

MapPoint GridPoint(int column, int row) {
    const discmaker::LatLon p = At(column, row);
    return {static_cast<FLOAT>(p.lat), static_cast<FLOAT>(p.lon)};
}

// Mirrors the list's choice in two passes. First comes the first non-message row whose search key
// starts with the typed key (rfind at 0 is a prefix test). Only when no row does is the matcher
// tried, row by row, and nullptr means neither found one.
const char* TypedRow(const StreetList& list, const std::string& typed) {
    StreetMatcher matcher;
    matcher.SetRows(list.Rows());
    const std::string key = SearchKeyOf(typed);
    for (const char* row : list.Rows())
        if (!list.IsMessageRow(row) && SearchKeyOf(row).rfind(key, 0) == 0)
            return row;
    for (size_t i = 0; i < list.Rows().size(); ++i) {
        const char* row = list.Rows()[i];
        if (!list.IsMessageRow(row) && matcher.Matches(i, SearchKeyOf(row), key))
            return row;
    }
    return nullptr;
}

// Haversine distance on a sphere of radius 6371 km. One grid row apart, 0.0015 degrees of
// latitude, comes out near 167 m.
double Metres(double lat1, double lon1, double lat2, double lon2) {
    const double rad = 3.14159265358979323846 / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    const double a =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * 6371000.0 * std::asin(std::sqrt(a));
}

void SearchMapsTest::SetUp() {
    testing_support::SetDataFolder(SearchMapsFolder());
    OpenMapIndexFiles();
    ASSERT_TRUE(g_linkInfo.IsOpen());
    ASSERT_TRUE(g_areaZones.IsOpen());
    // The database is opened on the first test only. If that open fails, opened stays false and
    // every later test fails at the assert without trying again.
    static const bool opened = [] {
        const bool done = g_mapDatabase.Open() == 0;
        // Registered once, so the three map files are closed at program exit rather than in
        // TearDown.
        std::atexit([] {
            g_mapDatabase.mapFile1.Close();
            g_mapDatabase.mapFile2.Close();
            g_mapDatabase.mapFileT.Close();
        });
        return done;
    }();
    ASSERT_TRUE(opened);
    // Cleared for each test, so a Home press in one test is not seen by the next.
    g_homeKeyPressed.store(0);
}

void SearchMapsTest::TearDown() {
    // Only the index files close here; the map database stays open for the next test.
    CloseMapIndexFiles();
    testing_support::SetDataFolder({});
}

int SearchMapsTest::RegionIndex(const std::string& name) {
    // Exact comparison with the stored area name, which is upper case ("ALPHA"). The result is the
    // area's position in the area list, or -1 when no area matches.
    for (size_t i = 0; i < g_areaZones.AreaCount(); ++i) {
        if (g_areaZones.GetArea(i)->name == name)
            return static_cast<int>(i);
    }
    return -1;
}

uint32_t SearchMapsTest::NameOffset(const std::string& name) {
    // The first two characters pick a bigram entry, which gives where the names with that start
    // begin and how many there are.
    const auto entry = LookupNamesBigram(name[0], name[1]);
    if (!entry)
        return 0;
    uint32_t offset = entry->firstOffset;
    char stored[kNameBufferSize];
    // Names are stored back to back, each taking its length plus one byte. A name of length 10 at
    // offset 100 is followed by the next at 111. A failed read or no match within the count gives
    // 0.
    for (uint32_t k = 0; k < entry->count; ++k) {
        const int length = ReadNamesBinString(offset, stored);
        if (length <= 0)
            return 0;
        if (name == stored)
            return offset;
        offset += 1 + static_cast<uint32_t>(length);
    }
    return 0;
}

}  // namespace search_test
