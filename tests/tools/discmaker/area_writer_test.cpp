/*
 * Tests the area writer in two layers. First, the place record and street value encodings of
 * formats::areas are round-tripped on their own. Then a small network is built through the
 * discmaker steps, and the written "az.raw" and "azbc.raw" are decoded and checked against the
 * tables the writer returns. That network has a province with three counties, two cities named
 * Springfield, a city inside a city, a city with aliases and a state without places. DecodeAz
 * reads az.raw strictly in file order: header, area entries, names lists, place records. The
 * fixture's tests share CheckAreasAndPlaces and CheckStreetLists.
 */
#include "tools/discmaker/area_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "formats/areas.h"
#include "tests/support/temp_root.h"
#include "tests/tools/discmaker/written_files.h"
#include "tools/discmaker/town.h"

namespace discmaker {
namespace {

namespace az = formats::areas;
using Bytes = std::vector<uint8_t>;

using discmaker_test::ReadBytes;

// Each case writes "ELGIN" (five letters) with one parent form. Every record has one head byte;
// the forms with bit 0x80 set carry four more bytes for the parent, hence 5 + 5. The alias case
// sets both flags and still keeps the parent field.
TEST(PlaceRecord, ParentFormsReadBack) {
    struct Case {
        int32_t parent;
        bool alias;
        uint8_t head;  // flag bits of the head byte
        size_t size;
    };
    const Case cases[] = {
        {az::kNoParent, false, 0x00, 1 + 5},
        {az::kUnknownParent, false, 0x40, 1 + 5},
        {0, false, 0x80, 5 + 5},  // names-list name 0
        {static_cast<int32_t>(3u | az::kParentIsPlace), false, 0x80, 5 + 5},
        // Another name of place 3: both flags, the parent field kept.
        {static_cast<int32_t>(3u | az::kParentIsPlace), true, 0xC0, 5 + 5},
    };
    for (const Case& c : cases) {
        uint8_t bytes[80];
        // EncodePlaceRecord returns the number of bytes it wrote, which must match the expected
        // record size.
        ASSERT_EQ(az::EncodePlaceRecord(c.parent, "ELGIN", bytes, c.alias), c.size);
        // The head byte is the flag bits ORed with the text length, here 5.
        EXPECT_EQ(bytes[0], c.head | 5);
        az::PlaceRecord back;
        ASSERT_TRUE(az::DecodePlaceRecord(bytes, c.size, back));
        EXPECT_EQ(back.parent, c.parent);
        EXPECT_EQ(back.alias, c.alias);
        EXPECT_EQ(back.text, "ELGIN");
        EXPECT_EQ(back.size, c.size);
        // Every shorter buffer must be refused, from 0 bytes (no head byte) up to one byte short.
        // So the decoder checks the size the head declares against the bytes it is given.
        for (size_t cut = 0; cut < c.size; ++cut) {
            EXPECT_FALSE(az::DecodePlaceRecord(bytes, cut, back)) << cut;
        }
    }
    // The length has six bits: a longer text is cut, never spilled into the flags.
    uint8_t bytes[80];
    // 70 letters are cut to 63, the largest six-bit length, giving 1 + 63 = 64 bytes. The head
    // byte is then 63, with no flags for kNoParent.
    EXPECT_EQ(az::EncodePlaceRecord(az::kNoParent, std::string(70, 'X'), bytes), 1 + 63u);
    EXPECT_EQ(bytes[0], 63);
}

// The source value packs the name number in its low 24 bits and the length in its top byte: 11 is
// 0x0B, so the value is 0x0B123456. The device value takes a new offset, 0x0ABCDEF, keeps the
// length 11, and is read back only through its own accessors.
TEST(StreetValue, LengthMovesFromTheSourceBitsToTheDeviceBits) {
    const uint32_t source = az::SourceStreetValue(0x123456, 11);
    EXPECT_EQ(source, 0x0B123456u);
    EXPECT_EQ(az::SourceValueName(source), 0x123456u);
    const uint32_t device = az::DeviceStreetValue(0x0ABCDEF, source);
    EXPECT_EQ(az::DeviceValueOffset(device), 0x0ABCDEFu);
    EXPECT_EQ(az::DeviceValueLength(device), 11u);
}

// ---- The files ------------------------------------------------------------------

struct DecodedPlace {
    // Byte offset of the record within az.raw.
    uint32_t offset = 0;
    int32_t parent = az::kNoParent;
    std::string text;
    bool alias = false;
};

// One area entry as read back: its name text and its fixed fields.
struct DecodedArea {
    std::string name;
    az::AreaEntry fixed;
};

struct DecodedAz {
    std::vector<DecodedArea> areas;
    std::vector<std::string> listNames;  // by names-list number
    std::vector<DecodedPlace> places;    // by place record number
    // Length of the whole file. It serves as the end offset after the last area's places.
    size_t size = 0;
};

// Reads "az.raw" whole, checking that the names lists and the place records follow
// each other area by area and fill the file.
DecodedAz DecodeAz(const std::filesystem::path& path) {
    DecodedAz out;
    const Bytes file = ReadBytes(path);
    out.size = file.size();
    // The file must open with the four magic bytes.
    EXPECT_TRUE(std::equal(az::kAzMagic, az::kAzMagic + 4, file.begin()));
    const uint16_t count = az::LoadU16(file.data() + az::kAreaCountOffset);
    size_t at = az::kAreaEntriesOffset;
    for (uint16_t a = 0; a < count; ++a) {
        DecodedArea area;
        // An area entry is a length byte, kFixedSize bytes of fixed fields, then the name.
        // AreaEntrySize(length) gives the step to the next entry.
        const uint8_t length = file[at];
        area.fixed = az::DecodeAreaFixed(file.data() + at + 1);
        area.name.assign(reinterpret_cast<const char*>(file.data() + at + 1 + az::kFixedSize),
                         length);
        at += az::AreaEntrySize(length);
        out.areas.push_back(area);
    }
    // The names lists follow all the area entries, area by area with no gap. Each area's
    // namesListOffset must equal the running offset.
    for (const DecodedArea& area : out.areas) {
        EXPECT_EQ(area.fixed.namesListOffset, at);
        for (uint32_t n = 0; n < area.fixed.nameCount; ++n) {
            const uint8_t length = file[at];
            EXPECT_LE(length, az::kMaxWrittenListNameLength);
            out.listNames.emplace_back(reinterpret_cast<const char*>(file.data() + at + 1), length);
            at += 1 + length;
        }
    }
    // The place records follow the names lists in the same way. Each area's firstPlaceOffset must
    // equal the running offset.
    for (const DecodedArea& area : out.areas) {
        EXPECT_EQ(area.fixed.firstPlaceOffset, static_cast<int32_t>(at));
        // The written files never set kNoPlaceUsed. The count of places is read from the bits
        // under kPlaceCountMask.
        EXPECT_EQ(area.fixed.placeWord & az::kNoPlaceUsed, 0u);
        for (uint32_t n = 0; n < (area.fixed.placeWord & az::kPlaceCountMask); ++n) {
            az::PlaceRecord record;
            EXPECT_TRUE(az::DecodePlaceRecord(file.data() + at, file.size() - at, record));
            // A record of size zero would leave `at` unchanged, so decoding stops here rather than
            // reading the same offset again.
            if (record.size == 0)
                return out;
            out.places.push_back(
                {static_cast<uint32_t>(at), record.parent, std::string(record.text), record.alias});
            at += record.size;
        }
    }
    // After the last record the offset must reach the end of the file, so nothing trails the
    // records.
    EXPECT_EQ(at, file.size());
    return out;
}

// A network taken through the builder's steps up to the area files.
struct Built {
    Network network;
    DiscLayout layout;
    NameTables names;
    AreaTables tables;
    DecodedAz az;
};

// The steps run in the builder's order. The layout is planned before links are fitted to its grid.
// Folders exist before any file is written. The name tables are written before the area files,
// which take them as input. mapData[0] is the folder that az.raw is then read from.
void Build(Built& built, const std::filesystem::path& out) {
    ValidateNetwork(built.network);
    built.layout = PlanDiscLayout(built.network, out);
    FitLinksToGrid(built.network, built.layout);
    CreateFolders(built.layout);
    built.names = WriteNameFiles(built.network, built.layout, built.layout.mapData[0]);
    built.tables =
        WriteAreaFiles(built.network, built.layout, built.names, built.layout.mapData[0]);
    built.az = DecodeAz(built.layout.mapData[0] / "az.raw");
}

// Checks "az.raw": one area per list entry, and every county and city a place of its
// state's entry.
void CheckAreasAndPlaces(const Built& b) {
    // One decoded area per layout entry. One decoded place per entry of areaOfPlace, aliases
    // included.
    ASSERT_EQ(b.az.areas.size(), b.layout.entries.size());
    ASSERT_EQ(b.az.places.size(), b.tables.areaOfPlace.size());
    for (size_t e = 0; e < b.layout.entries.size(); ++e) {
        const Area& state = b.network.areas[b.layout.entries[e].area];
        const DecodedArea& area = b.az.areas[e];
        // Area names are cut at 255 bytes and place texts at 63, the six-bit limit of a place
        // record.
        EXPECT_EQ(area.name, ToNameText(state.name, 255));
        EXPECT_EQ(std::string(area.fixed.code, 2), state.code);
        const uint16_t region = b.layout.entries[e].regionNumber;
        // Region numbers from 51 up are shifted by 9 in the code number. Ontario's region 59
        // becomes 68, as the first fixture test checks.
        EXPECT_EQ(area.fixed.codeNumber, region >= 51 ? region + 9u : region);
        // placeWord equals the place count exactly, so none of its flag bits are set.
        EXPECT_EQ(area.fixed.placeWord, b.tables.placeCountOfEntry[e]);
        // Each entry's places start where the previous entry's end, and the last entry ends at the
        // number of places.
        EXPECT_EQ(b.tables.firstPlaceOfEntry[e] + b.tables.placeCountOfEntry[e],
                  e + 1 < b.layout.entries.size() ? b.tables.firstPlaceOfEntry[e + 1]
                                                  : b.az.places.size());
    }
    for (uint32_t a = 0; a < b.network.areas.size(); ++a) {
        const Area& area = b.network.areas[a];
        const uint32_t e = b.layout.EntryOfArea(b.network, a);
        // States, and areas under no list entry, get no place of their own.
        if (area.kind == AreaKind::State || e == kNone) {
            EXPECT_EQ(b.tables.placeOfArea[a], kNone);
            continue;
        }
        const uint32_t place = b.tables.placeOfArea[a];
        ASSERT_NE(place, kNone) << area.name;
        EXPECT_EQ(b.tables.areaOfPlace[place], a);
        EXPECT_GE(place, b.tables.firstPlaceOfEntry[e]);
        EXPECT_LT(place, b.tables.firstPlaceOfEntry[e] + b.tables.placeCountOfEntry[e]);
        EXPECT_EQ(b.az.places[place].text, ToNameText(area.name, 63));
    }
}

// Checks "azbc.raw": per place, the names of the links on either side of it.
// Returns the number of lists.
size_t CheckStreetLists(const Built& b) {
    const Bytes file = ReadBytes(b.layout.mapData[0] / "azbc.raw");
    EXPECT_TRUE(std::equal(az::kAzbcMagic, az::kAzbcMagic + 4, file.begin()));
    // The list file holds one entry per layout entry.
    EXPECT_EQ(az::LoadU16(file.data() + az::kAzbcCountOffset), b.layout.entries.size());

    // For each place, the name numbers of every link with that place on its left or right side. A
    // std::set keeps them ascending and once each. So a link with the same city on both sides,
    // like links[1] for Old Town, counts once, and the written list must be in this order.
    std::vector<std::set<uint32_t>> expected(b.az.places.size());
    for (uint32_t l = 0; l < b.network.links.size(); ++l) {
        for (uint32_t area : {b.network.links[l].leftArea, b.network.links[l].rightArea}) {
            if (area == kNone || b.tables.placeOfArea[area] == kNone)
                continue;
            for (const LinkName& name : b.names.linkNames[l]) {
                expected[b.tables.placeOfArea[area]].insert(name.nameNumber);
            }
        }
    }
    size_t lists = 0;
    for (uint32_t e = 0; e < b.layout.entries.size(); ++e) {
        const az::AzbcEntry entry = az::DecodeAzbcEntry(file.data() + az::AzbcEntryOffset(e));
        EXPECT_EQ(entry.pointerCount, b.tables.placeCountOfEntry[e]);
        // An entry without places has no pointer table: its offset is 0xFFFFFFFF.
        if (entry.pointerCount == 0) {
            EXPECT_EQ(entry.pointerTable, 0xFFFFFFFFu);
            continue;
        }
        // The pointer table holds one u32 per place of the entry, in place number order from
        // firstPlaceOfEntry.
        for (uint32_t k = 0; k < entry.pointerCount; ++k) {
            const uint32_t place = b.tables.firstPlaceOfEntry[e] + k;
            const uint32_t list = az::LoadU32(file.data() + entry.pointerTable + 4 * k);
            // A place that no link names, such as an alias, has 0xFFFFFFFF instead of a list.
            if (expected[place].empty()) {
                EXPECT_EQ(list, 0xFFFFFFFFu) << b.az.places[place].text;
                continue;
            }
            // This guard keeps the loads below inside the buffer when a pointer is out of range.
            if (list >= file.size()) {
                ADD_FAILURE() << "list outside the file";
                continue;
            }
            // A list is a u32 count followed by that many u32 source values.
            const uint32_t count = az::LoadU32(file.data() + list);
            std::vector<uint32_t> got;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t value = az::LoadU32(file.data() + list + 4 + 4 * i);
                const uint32_t number = az::SourceValueName(value);
                EXPECT_LT(number, b.names.names.size());
                if (number < b.names.names.size()) {
                    // Each value's length field must equal the byte length of the name it numbers.
                    EXPECT_EQ(az::SourceValueLength(value), b.names.names[number].size());
                }
                got.push_back(number);
            }
            EXPECT_EQ(got, std::vector<uint32_t>(expected[place].begin(), expected[place].end()))
                << b.az.places[place].text;
            // Only places with a written list are counted.
            ++lists;
        }
    }
    return lists;
}

class AreaFilesTest : public testing_support::RootsTest {
  protected:
    // A 5 by 4 grid with a province and its counties and cities, some links placed in those
    // cities, and an empty state; then the network is built into a temporary folder.
    void SetUp() override {
        Network& network = b_.network;
        network = MakeTestGrid(5, 4);
        const LatLon at = network.nodes[0].position;
        province_ = network.AddArea({AreaKind::State, "Ontario", "ON", kNone, at, {}});
        greene_ = network.AddArea({AreaKind::County, "Greene", "", province_, at, {}});
        clark_ = network.AddArea({AreaKind::County, "Clark", "", province_, at, {}});
        longCounty_ = network.AddArea({AreaKind::County, kLongName, "", province_, at, {}});
        springfieldGreene_ = network.AddArea({AreaKind::City, "Springfield", "", greene_, at, {}});
        springfieldClark_ = network.AddArea({AreaKind::City, "Springfield", "", clark_, at, {}});
        // Its parent city comes later in the file.
        oldTown_ = network.AddArea({AreaKind::City, "Old Town", "", kNone, at, {}});
        riverside_ = network.AddArea({AreaKind::City, "Riverside", "", province_, at, {}});
        // The parent is set only after Riverside exists, so Riverside has the higher area number
        // and, as the parents test checks, the later place record.
        network.areas[oldTown_].parent = riverside_;
        // Its own name, a repeat and one past the four written are not written.
        network.areas[riverside_].aliases = {"Rivière", "Riverside", "Flussufer", "RIVIERE",
                                             "Bordo",   "Ribera",    "Orilla"};
        empty_ = network.AddArea({AreaKind::State, "Colorado", "CO", kNone, at, {}});
        // Ontario gets region 59 (at least 51, so code number 68) and Colorado gets region 5. Both
        // borrow the grid's first region outline.
        for (auto [area, number] :
             {std::pair{province_, uint16_t{59}}, std::pair{empty_, uint16_t{5}}}) {
            Region region;
            region.number = number;
            region.name = network.areas[area].name;
            region.area = area;
            region.outline = network.regions[0].outline;
            network.regions.push_back(region);
        }
        // Link 0 names Springfield in Greene and Riverside. Link 1 has Old Town on both sides.
        // Link 2 has Springfield in Clark on its left side only.
        network.links[0].leftArea = springfieldGreene_;
        network.links[0].rightArea = riverside_;
        network.links[1].leftArea = network.links[1].rightArea = oldTown_;
        network.links[2].leftArea = springfieldClark_;  // right side stays in the grid's city
        Build(b_, roots_.base() / "out");
    }

    // A linear search over the entries. A miss is reported and entry 0 returned, so the test
    // carries on.
    uint32_t EntryOf(uint32_t state) const {
        for (uint32_t e = 0; e < b_.layout.entries.size(); ++e) {
            if (b_.layout.entries[e].area == state)
                return e;
        }
        ADD_FAILURE() << "no entry for area " << state;
        return 0;
    }
    // Both lookups use at(), so an area with no place, or an index past the end, throws
    // std::out_of_range rather than reading out of bounds.
    const DecodedPlace& PlaceOf(uint32_t area) const {
        return b_.az.places.at(b_.tables.placeOfArea.at(area));
    }

    // 78 characters, longer than the 63 a place record holds.
    static constexpr const char* kLongName =
        "The Regional Municipality of the Very Long and Winding Northern Lakes District";

    Built b_;
    // Area numbers returned by AddArea in SetUp.
    uint32_t province_ = 0, greene_ = 0, clark_ = 0, longCounty_ = 0, springfieldGreene_ = 0,
             springfieldClark_ = 0, oldTown_ = 0, riverside_ = 0, empty_ = 0;
};

TEST_F(AreaFilesTest, OneAreaPerListEntryWithItsStatesPlaces) {
    CheckAreasAndPlaces(b_);
    EXPECT_EQ(b_.az.areas[EntryOf(province_)].fixed.codeNumber, 68u)
        << "Ontario is in the special zone";
    // The long county name is cut to the place limit.
    EXPECT_EQ(PlaceOf(longCounty_).text.size(), 63u);
    // Place texts are written in capitals.
    EXPECT_EQ(PlaceOf(riverside_).text, "RIVERSIDE");
}

TEST_F(AreaFilesTest, ParentsNameTheCountyOrTheEnclosingCity) {
    // A city names its county through the names list: that is what tells the two
    // Springfields apart.
    const DecodedPlace& greene = PlaceOf(springfieldGreene_);
    const DecodedPlace& clark = PlaceOf(springfieldClark_);
    ASSERT_GE(greene.parent, 0);
    ASSERT_GE(clark.parent, 0);
    EXPECT_EQ(b_.az.listNames.at(static_cast<uint32_t>(greene.parent)), "GREENE");
    EXPECT_EQ(b_.az.listNames.at(static_cast<uint32_t>(clark.parent)), "CLARK");
    // The province's names list holds its counties.
    EXPECT_EQ(b_.az.areas[EntryOf(province_)].fixed.nameCount, 3u);

    // A place in a city names the city's record, here one later in the file.
    const DecodedPlace& oldTown = PlaceOf(oldTown_);
    // A parent that names a place record has kParentIsPlace set, so as an int32_t it is negative.
    // kParentValueMask strips the flag to leave the place number.
    ASSERT_LT(oldTown.parent, 0);
    EXPECT_EQ(static_cast<uint32_t>(oldTown.parent) & az::kParentValueMask,
              b_.tables.placeOfArea[riverside_]);
    EXPECT_GT(b_.tables.placeOfArea[riverside_], b_.tables.placeOfArea[oldTown_]);

    // A city directly under the state, and a county, both have no parent.
    EXPECT_EQ(PlaceOf(riverside_).parent, az::kNoParent);
    EXPECT_EQ(PlaceOf(greene_).parent, az::kNoParent);
}

TEST_F(AreaFilesTest, AliasesFollowTheStatesPlacesAndNameTheirPlace) {
    const uint32_t e = EntryOf(province_);
    const uint32_t first = b_.tables.firstPlaceOfEntry[e];
    const uint32_t end = first + b_.tables.placeCountOfEntry[e];
    std::vector<std::string> aliases;
    bool aliasSeen = false;
    for (uint32_t place = first; place < end; ++place) {
        const DecodedPlace& record = b_.az.places.at(place);
        // Every place goes before every alias, so the places keep their numbers.
        EXPECT_TRUE(record.alias || !aliasSeen) << record.text;
        aliasSeen |= record.alias;
        if (!record.alias)
            continue;
        aliases.push_back(record.text);
        // Each alias points at Riverside's place record with the place flag set, and areaOfPlace
        // maps it back to Riverside.
        EXPECT_EQ(static_cast<uint32_t>(record.parent),
                  b_.tables.placeOfArea[riverside_] | az::kParentIsPlace);
        EXPECT_EQ(b_.tables.areaOfPlace[place], riverside_);
    }
    // Of the seven aliases, "Riverside" (its own name) and "RIVIERE" (the same text as "Rivière")
    // are dropped. The four kept are then written, so "Orilla" is left out.
    EXPECT_EQ(aliases, (std::vector<std::string>{"RIVIERE", "FLUSSUFER", "BORDO", "RIBERA"}));
    EXPECT_FALSE(PlaceOf(riverside_).alias);
    // An alias has no street list of its own (the check expects none for it).
    CheckStreetLists(b_);
}

// The empty state has neither places nor list names. Its firstPlaceOffset equals the next area's,
// or the file size when it is last, and no area's offset is lower than the one before.
TEST_F(AreaFilesTest, AreaWithoutPlacesKeepsTheOffsetsAscending) {
    const uint32_t e = EntryOf(empty_);
    const DecodedArea& area = b_.az.areas[e];
    EXPECT_EQ(area.fixed.placeWord, 0u);
    EXPECT_EQ(area.fixed.nameCount, 0u);
    const int32_t next = e + 1 < b_.az.areas.size() ? b_.az.areas[e + 1].fixed.firstPlaceOffset
                                                    : static_cast<int32_t>(b_.az.size);
    EXPECT_EQ(area.fixed.firstPlaceOffset, next);
    for (size_t i = 1; i < b_.az.areas.size(); ++i) {
        EXPECT_LE(b_.az.areas[i - 1].fixed.firstPlaceOffset, b_.az.areas[i].fixed.firstPlaceOffset);
    }
}

// The fixture's places with links: the grid's own city, both Springfields, Old Town and Riverside.
TEST_F(AreaFilesTest, StreetListsHoldTheNamesOfEachPlacesLinks) {
    // Gridton, both Springfields, Old Town and Riverside have streets.
    EXPECT_GE(CheckStreetLists(b_), 5u);
}

// A second network from the built-in town, built in its own folder and checked the same way.
TEST_F(AreaFilesTest, BuiltInTownReadsBack) {
    Built town;
    town.network = BuildTown(7, 400);
    Build(town, roots_.base() / "town");
    CheckAreasAndPlaces(town);
    EXPECT_GE(CheckStreetLists(town), 3u) << "the town's three cities have streets";
}

// Writing the fixture's tables into a folder that does not exist must throw std::runtime_error.
TEST_F(AreaFilesTest, UnwritableFolderIsReported) {
    EXPECT_THROW(
        WriteAreaFiles(b_.network, b_.layout, b_.names, roots_.base() / "missing" / "folder"),
        std::runtime_error);
}

}  // namespace
}  // namespace discmaker
