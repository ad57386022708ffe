// The shared extracts' device maps name their region as the extract does, and every
// place the reverse geocoder names on a 10 x 10 grid over the extract is a row of the
// City First list, found by typing its name with or without its accents; a place's
// names in the map's other languages find it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "formats/names.h"
#include "pathlume/foundation/name_text.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/map_index_files.h"
#include "pathlume/search/city_list.h"
#include "platform/kernel/text.h"
#include "tests/support/device_maps.h"
#include "tests/support/shared_data.h"
#include "tools/discmaker/osm.h"
#include "tools/geocode/geocode.h"

namespace {

namespace fs = std::filesystem;

struct Extract {
    const char* file;
    const char* region;  // the label the input method screen shows, in the name alphabet
};

// The maps of an extract, made once per test program.
using ExtractMaps = testing_support::SharedExtractMaps;

ExtractMaps& MapsOf(const std::string& file) {
    return testing_support::MapsOfSharedExtract(file);
}

std::string Latin1(const std::string& utf8) {
    return platform::WideToAnsi(platform::Utf8ToWide(utf8));
}

std::string Key(const std::string& latin1) {
    return SearchKeyOf(latin1);
}

// The Latin-1 text without its accents, as a keyboard without them types it.
std::string Unaccented(const std::string& latin1) {
    std::string out;
    for (char c : latin1)
        out += static_cast<char>(FoldAccentedChar(static_cast<unsigned char>(c)));
    return out;
}

// The place name of a place text: "KREMS AN DER DONAU, AT" -> "KREMS AN DER DONAU";
// "KREMS (KREMS AN DER DONAU), AT" -> "KREMS".
std::string PlaceName(const std::string& placeText) {
    return placeText.substr(0, std::min(placeText.find(", "), placeText.find(" (")));
}

class ExtractPlacesTest : public testing::TestWithParam<Extract> {};

TEST_P(ExtractPlacesTest, RegionAndGridPlacesAreFoundByCityFirst) {
    const Extract extract = GetParam();
    if (!fs::exists(testing_support::SharedOsmFolder() / extract.file))
        GTEST_SKIP() << "no " << extract.file << ": the shared OpenStreetMap data is not here";
    const ExtractMaps& maps = MapsOf(extract.file);

    // The places the reverse geocoder names at the grid's points.
    const discmaker::Bounds bounds = discmaker::NetworkBounds(maps.network);
    std::vector<geocode::Query> grid;
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 10; ++column) {
            const double lat = bounds.minLat + (row + 0.5) * (bounds.maxLat - bounds.minLat) / 10;
            const double lon =
                bounds.minLon + (column + 0.5) * (bounds.maxLon - bounds.minLon) / 10;
            grid.push_back({true, "", lat, lon});
        }
    }
    const geocode::Report report = geocode::Run(maps.maps->folder(), grid);

    testing_support::SetDataFolder(maps.maps->folder());
    ASSERT_EQ(OpenMapIndexFiles(), 0);
    // One region, its name and code the extract's.
    ASSERT_EQ(g_areaZones.AreaCount(), 1u);
    char label[80] = "";
    g_areaZones.FormatAreaName(0, label, sizeof label);
    EXPECT_EQ(std::string(label), extract.region);
    const std::vector<CityEntry> cities = BuildCityList(g_areaZones, 0);
    CloseMapIndexFiles();
    testing_support::SetDataFolder({});

    // The region is no place of its own: a row of its name is a city of that name
    // (the municipality of Monaco).
    const std::string regionKey = Key(PlaceName(label));
    bool cityOfRegionName = false;
    for (const discmaker::Area& area : maps.network.areas) {
        cityOfRegionName |= area.kind == discmaker::AreaKind::City &&
                            Key(formats::names::ToNameText(area.name, 63)) == regionKey;
    }
    std::vector<std::string> rowKeys;
    for (const CityEntry& city : cities) {
        rowKeys.push_back(Key(city.displayName));
        EXPECT_TRUE(rowKeys.back() != regionKey || cityOfRegionName) << city.displayName;
    }

    std::map<std::string, bool> named;  // the place names, found or not
    for (const geocode::Answer& answer : report.answers) {
        if (!answer.Found() || answer.city.empty())
            continue;
        const std::string name = Latin1(PlaceName(answer.city));
        if (named.count(name))
            continue;
        // Typed as the geocoder prints it and without accents, the list's search finds
        // a row of that name.
        bool found = true;
        for (const std::string& typed : {name, Unaccented(name)}) {
            const std::string key = Key(typed);
            bool row = false;
            for (const std::string& rowKey : rowKeys)
                row = row || rowKey == key || rowKey.rfind(key + ",", 0) == 0 ||
                      rowKey.rfind(key + " ", 0) == 0;
            found = found && row;
        }
        named[name] = found;
        EXPECT_TRUE(found) << extract.file << ": " << answer.city << " is no row of the city list";
    }
    size_t found = 0;
    for (const auto& [name, ok] : named)
        found += ok ? 1 : 0;
    EXPECT_FALSE(named.empty());
    std::printf("%s: region %s; places found %zu / named %zu on the grid; %zu rows\n", extract.file,
                label, found, named.size(), cities.size());
}

INSTANTIATE_TEST_SUITE_P(Extracts, ExtractPlacesTest,
                         testing::Values(Extract{"andorra.osm.pbf", "ANDORRA (AD)"},
                                         Extract{"monaco.osm.gz", "MONACO (MC)"},
                                         Extract{"krems.osm.gz", "NIEDEROSTERREICH (AT)"},
                                         Extract{"north-bayreuth.osm.gz", "BAYERN (BY)"}),
                         [](const testing::TestParamInfo<Extract>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

namespace {

struct AliasCase {
    const char* file;
    const char* typed;  // UTF-8, as the place's other name is written
    const char* place;  // the row of the place's own name
};

void PrintTo(const AliasCase& c, std::ostream* out) {
    *out << c.file << ": " << c.typed;
}

// The row City First selects for a typed text: the first row that begins with it,
// else the first that holds it.
const CityEntry* SelectedRow(const std::vector<CityEntry>& rows, const std::string& typed) {
    const std::string key = Key(typed);
    const CityEntry* holding = nullptr;
    for (const CityEntry& row : rows) {
        const std::string rowKey = Key(row.displayName);
        if (rowKey.rfind(key, 0) == 0)
            return &row;
        if (!holding && rowKey.find(key) != std::string::npos)
            holding = &row;
    }
    return holding;
}

class ExtractAliasesTest : public testing::TestWithParam<AliasCase> {};

// A place's name in another of the map's languages, typed with or without its
// accents, selects a row that stands for the place itself: its record, its streets,
// and the geocoder's place for a typed city of that name.
TEST_P(ExtractAliasesTest, APlacesOtherNameFindsThePlace) {
    const AliasCase c = GetParam();
    if (!fs::exists(testing_support::SharedOsmFolder() / c.file))
        GTEST_SKIP() << "no " << c.file << ": the shared OpenStreetMap data is not here";
    const ExtractMaps& maps = MapsOf(c.file);
    testing_support::SetDataFolder(maps.maps->folder());
    ASSERT_EQ(OpenMapIndexFiles(), 0);
    const std::vector<CityEntry> rows = BuildCityList(g_areaZones, 0);
    const CityEntry* place = nullptr;
    for (const CityEntry& row : rows)
        place = row.displayName == c.place ? &row : place;
    ASSERT_NE(place, nullptr) << c.place << " is no row";
    const std::string typed = Latin1(c.typed);
    for (const std::string& text : {typed, Unaccented(typed)}) {
        const CityEntry* row = SelectedRow(rows, text);
        ASSERT_NE(row, nullptr) << text;
        EXPECT_EQ(row->displayName,
                  std::string(c.place) + " (" + formats::names::ToNameText(c.typed, 63) + ")");
        EXPECT_EQ(row->fileOffset, place->fileOffset) << text;
        EXPECT_EQ(row->recordNumber, place->recordNumber) << text;
    }
    EXPECT_FALSE(AreaZoneBcFile::Load(0, place->recordNumber).empty()) << "no streets";
    const std::string folded = formats::names::ToNameText(c.typed, 63);
    EXPECT_EQ(g_areaZones.FindPlace(folded.c_str(), 0), static_cast<int32_t>(place->fileOffset));
    CloseMapIndexFiles();
    testing_support::SetDataFolder({});
}

INSTANTIATE_TEST_SUITE_P(
    Extracts, ExtractAliasesTest,
    testing::Values(AliasCase{"andorra.osm.pbf", "Andorra la Vieja", "ANDORRA LA VELLA"},
                    AliasCase{"andorra.osm.pbf", "Andorre-la-Vieille", "ANDORRA LA VELLA"},
                    AliasCase{"andorra.osm.pbf", "Andòrra la Vièlha", "ANDORRA LA VELLA"},
                    AliasCase{"monaco.osm.gz", "Múnegu", "MONACO"},
                    AliasCase{"monaco.osm.gz", "Mónegue", "MONACO"},
                    AliasCase{"monaco.osm.gz", "Principatu de Múnegu", "MONACO"}));

}  // namespace
