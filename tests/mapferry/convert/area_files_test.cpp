/*
 * Tests CAzConverter, which turns the source area files "az.raw" and "azbc.raw" into "az.bin" and
 * "azbc.bin" for the areas a CMapCut chooses. Build runs first: it reads the chosen areas and
 * yields PlaceOffsets (each source place's new offset, or kNotRenumbered) and AreaFirstPlaces.
 * WriteAz and WriteAzbc then use these tables together with per-place used flags; WriteAzbc also
 * takes a name offset table. The hand-made sources come from ByteBuilder, so every offset in the
 * expectations can be traced byte by byte, and failing inputs are run through ExpectReport. The
 * last test converts a whole built disc and parses input and output back to compare them.
 */
#include "mapferry/convert/area_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/areas.h"
#include "tests/mapferry/convert/disc_fixture_areas.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/town.h"

namespace {

using areas_fixture::AreaConverterTest;
using areas_fixture::ByteBuilder;
using areas_fixture::SourcePath;
using areas_fixture::TempPath;
using testing_support::ReadTestFile;
using testing_support::WriteTestFile;
namespace az = formats::areas;

// Top bit of a parent field: the remaining bits are a place number (an offset after conversion)
// rather than a names-list number.
constexpr uint32_t kPlace = 0x80000000u;
// Marks an absent pointer or list in the azbc tables.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Writes one 25-byte area entry: a length byte fixed at 2 (so `name` must have two characters),
// five words, the two code letters and the name. With the 6-byte header, entry i starts at 6 + 25
// * i.
ByteBuilder& Entry(ByteBuilder& b, const char* name, uint32_t namesList, uint32_t names,
                   uint32_t firstPlace, uint32_t placeWord, uint32_t code, const char* letters) {
    return b.U8(2)
        .U32(namesList)
        .U32(names)
        .U32(firstPlace)
        .U32(placeWord)
        .U32(code)
        .Text(letters)
        .Text(name);
}
// A place record without a parent field: the head byte, whose low bits hold the text length, then
// the text; 2 bytes for one letter.
ByteBuilder& Place(ByteBuilder& b, uint32_t head, const char* text) {
    return b.U8(head).Text(text);
}
// A place record with a parent field, used here with heads that have the 0x80 bit set: 1 + 4 +
// text bytes, so 6 bytes for one letter and 7 for two.
ByteBuilder& Place(ByteBuilder& b, uint32_t head, uint32_t parent, const char* text) {
    return b.U8(head).U32(parent).Text(text);
}

// "az.raw": four areas. Area 0 has the county name N0 and the places X (in county
// N0), Y (in place Z, which comes later) and Z; area 1 the name N1 and the place W
// (parent -2); area 2 no names and the places U (in W of area 1), V (in N1 of area
// 1), S (in U) and T (parent -2); area 3 nothing.
std::string AzRaw() {
    ByteBuilder b;
    // Magic and a 16-bit area count; the four entries then fill bytes 6 to 106.
    b.Text("AZE2").U16(4);
    Entry(b, "AA", 106, 1, 112, 3, 5, "AA");
    Entry(b, "BB", 109, 1, 126, 1, 6, "BB");
    Entry(b, "CC", 112, 0, 128, 4, 7, "CC");
    Entry(b, "DD", 112, 0, 148, 0, 8, "DD");
    // N0 lies at 106 and N1 at 109; the entries' names-list offsets point at them.
    b.U8(2).Text("N0").U8(2).Text("N1");  // 106
    Place(b, 0x81, 0, "X");               // p0 @112
    Place(b, 0x81, kPlace | 2, "Y");      // p1 @118
    Place(b, 0x01, "Z");                  // p2 @124
    Place(b, 0x41, "W");                  // p3 @126
    Place(b, 0x81, kPlace | 3, "U");      // p4 @128
    Place(b, 0x81, 1, "V");               // p5 @134
    Place(b, 0x81, kPlace | 4, "S");      // p6 @140
    Place(b, 0x41, "T");                  // p7 @146
    EXPECT_EQ(b.Size(), 148u);
    return b.String();
}

// "azbc.raw" for the same areas.
std::string AzbcRaw() {
    ByteBuilder b;
    b.Text("AC00").U16(4);
    // Entry table, one pair per area of pointer table offset and pointer count: area 0 has three
    // pointers at 38, area 1 one at 70, area 2 four at 82, and area 3 none.
    b.U32(38).U32(3).U32(70).U32(1).U32(82).U32(4).U32(kNone).U32(0);
    // One pointer per place of area 0: X's list at 50, none for Y, Z's list at 62.
    b.U32(50).U32(kNone).U32(62);                                                // 38
    b.U32(2).U32(az::SourceStreetValue(3, 4)).U32(az::SourceStreetValue(9, 5));  // 50
    b.U32(1).U32(az::SourceStreetValue(0, 2));                                   // 62
    b.U32(74).U32(1).U32(az::SourceStreetValue(1, 2));                           // 70
    // Area 2's pointers: none for U and V, S's list at 98 and T's at 106.
    b.U32(kNone).U32(kNone).U32(98).U32(106);                                    // 82
    b.U32(1).U32(az::SourceStreetValue(2, 3));                                   // 98
    b.U32(1).U32(az::SourceStreetValue(1, 2));                                   // 106
    EXPECT_EQ(b.Size(), 114u);
    return b.String();
}

// Fixture whose cut chooses areas 0, 2 and 3, with area 2 marked partly chosen; a test may change
// cut_ before making its converter.
class AreaFilesTest : public AreaConverterTest {
  protected:
    void SetUp() override {
        AreaConverterTest::SetUp();
        // Areas 0, 2 and 3; area 2 only partly.
        cut_.m_chosen = {0, 2 | kPartlyChosenBit, 3};
        cut_.m_whollyChosen = {0, 3};
    }
    // Passing a changed or shortened string for one argument feeds one corrupted file while the
    // other source stays valid.
    void WriteSources(const std::string& az = AzRaw(), const std::string& azbc = AzbcRaw()) {
        WriteTestFile(SourcePath(u"az.raw"), az);
        WriteTestFile(SourcePath(u"azbc.raw"), azbc);
    }
    CMapCut cut_;
};

TEST_F(AreaFilesTest, BuildRenumbersEveryParentAndHandsOnThePlaces) {
    WriteSources();
    CAzConverter converter(cut_);
    ASSERT_EQ(converter.Build(areas_fixture::kSource, areas_fixture::kTemp), 0);
    // X, Y and Z keep their sizes at 84, 90 and 96. W (place 3) is in the unchosen area 1, so it
    // gets no offset. U and V shrink to 2 bytes once their parents are dropped, which puts S at
    // 102 and T at 108.
    EXPECT_EQ(converter.PlaceOffsets(),
              (PlaceOffsetTable{84, 90, 96, kNotRenumbered, 98, 100, 102, 108}));
    // Area 2 starts at 98; area 3 has no places, so its start is the end of the records, 110.
    EXPECT_EQ(converter.AreaFirstPlaces(), (AreaFirstPlaceTable{84, 98, 110}));

    // Every place used: the file is the build itself.
    ASSERT_EQ(converter.WriteAz(areas_fixture::kTemp, UsedPlaceFlags(8, 1)), 0);
    // Three entries end at 81 and only N0 is written, so the records start at 84. Areas 2 and 3
    // have no names, and both of their names-list offsets point at 84.
    ByteBuilder expected;
    expected.Text("AZE2").U16(3);
    Entry(expected, "AA", 81, 1, 84, 3, 5, "AA");
    Entry(expected, "CC", 84, 0, 98, 4, 7, "CC");
    Entry(expected, "DD", 84, 0, 110, 0x80000000u, 8, "DD");  // no place, none used
    expected.U8(2).Text("N0");                                // 81
    Place(expected, 0x81, 81, "X");                           // 84: the county's offset
    Place(expected, 0x81, kPlace | 96, "Y");                  // 90: patched forward
    Place(expected, 0x01, "Z");                               // 96
    Place(expected, 0x01, "U");               // 98: its parent's area is not written
    Place(expected, 0x01, "V");               // 100: nor its parent name's
    Place(expected, 0x81, kPlace | 98, "S");  // 102: an earlier record
    Place(expected, 0x41, "T");               // 108: -2 kept
    EXPECT_EQ(ReadTestFile(TempPath(u"az.bin")), expected.String());
}

TEST_F(AreaFilesTest, UnusedPlacesReadEmptyAndAnAreaWithoutUseIsFlagged) {
    WriteSources();
    CAzConverter converter(cut_);
    ASSERT_EQ(converter.Build(areas_fixture::kSource, areas_fixture::kTemp), 0);
    // Only X and Z are used.
    UsedPlaceFlags used(8, 0);
    used[0] = used[2] = 1;  // area 2 keeps nothing
    ASSERT_EQ(converter.WriteAz(areas_fixture::kTemp, used), 0);
    const std::string az = ReadTestFile(TempPath(u"az.bin"));
    ASSERT_EQ(az.size(), 110u);
    // Reads the place word of an entry: 6 header bytes, 25 per earlier entry, the length byte,
    // then the three words before it.
    const auto word = [&](size_t entry) {
        return az::LoadU32(reinterpret_cast<const uint8_t*>(az.data()) + 6 + 25 * entry + 1 + 12);
    };
    EXPECT_EQ(word(0), 3u);
    // Area 2 keeps its count of 4 but gets the flag because none of its places is used; area 3
    // gets the flag with no places at all.
    EXPECT_EQ(word(1), 4u | az::kNoPlaceUsed);
    EXPECT_EQ(word(2), 0u | az::kNoPlaceUsed);
    // Text bytes of p0..p7 (p3 not written): lengths kept, unused texts zeroed.
    const std::pair<size_t, char> texts[] = {{89, 'X'}, {95, 0},  {97, 'Z'}, {99, 0},
                                             {101, 0},  {107, 0}, {109, 0}};
    // Each text byte sits just after its head and parent field: for Y, whose head is at 90, that
    // is 90 + 1 + 4 = 95.
    for (const auto& [at, text] : texts) {
        EXPECT_EQ(az[at], text) << "at " << at;
    }
    EXPECT_EQ(static_cast<uint8_t>(az[90]), 0x81) << "the head keeps its length";
}

TEST_F(AreaFilesTest, AnAliasKeepsItsMarkAndReadsWhileItsPlaceIsUsed) {
    // One area: the places A and B, then AL, another name of A, and BL of B.
    ByteBuilder b;
    b.Text("AZE2").U16(1);
    Entry(b, "AA", 31, 0, 31, 4, 5, "AA");
    Place(b, 0x01, "A");               // p0 @31
    Place(b, 0x01, "B");               // p1 @33
    Place(b, 0xC2, kPlace | 0, "AL");  // p2 @35
    Place(b, 0xC2, kPlace | 1, "BL");  // p3 @42
    WriteTestFile(SourcePath(u"az.raw"), b.String());
    cut_.m_chosen = {0};
    cut_.m_whollyChosen = {0};
    CAzConverter converter(cut_);
    ASSERT_EQ(converter.Build(areas_fixture::kSource, areas_fixture::kTemp), 0);
    // No link names an alias: only A is used.
    ASSERT_EQ(converter.WriteAz(areas_fixture::kTemp, UsedPlaceFlags{1, 0, 0, 0}), 0);
    // All alias flags are 0, yet AL is written readable because A is used, while BL is not because
    // B is unused.
    ByteBuilder expected;
    expected.Text("AZE2").U16(1);
    Entry(expected, "AA", 31, 0, 31, 4, 5, "AA");
    Place(expected, 0x01, "A");
    // Only the first text byte of an unused place is zeroed; the length stays in the head, which
    // is why BL below reads "\0L".
    expected.U8(0x01).U8(0);                                         // B: not used
    Place(expected, 0xC2, kPlace | 31, "AL");                        // read, naming A's offset
    expected.U8(0xC2).U32(kPlace | 33).Text(std::string("\0L", 2));  // B's alias is not
    EXPECT_EQ(ReadTestFile(TempPath(u"az.bin")), expected.String());
}

TEST_F(AreaFilesTest, AzbcListsOnlyUsedPlacesWithDeviceNameOffsets) {
    WriteSources();
    CAzConverter converter(cut_);
    ASSERT_EQ(converter.Build(areas_fixture::kSource, areas_fixture::kTemp), 0);
    UsedPlaceFlags used(8, 0);
    used[0] = used[2] = used[6] = 1;
    // Name 2 was not written, name 9 lies beyond the written names.
    const NameOffsetTable names = {4, 10, kNotRenumbered, 30};
    // Only X, Z and S are kept. Names are remapped through `names`: a device value holds the name
    // offset, with the length in the top 6 bits.
    ASSERT_EQ(converter.WriteAzbc(areas_fixture::kSource, areas_fixture::kTemp, used, names), 0);
    // The offset given to a name that has no offset in `names`, whether its entry is
    // kNotRenumbered or past the table's end.
    const uint32_t beyond = 0x03FFFFFE;
    ByteBuilder expected;
    // Three areas make the entry table span 6 to 30. Area 0's pointer table at 30 keeps all three
    // slots, area 2's at 62 keeps all four, and area 3's at 86 has none.
    expected.Text("AC00").U16(3).U32(30).U32(3).U32(62).U32(4).U32(86).U32(0);
    expected.U32(42).U32(kNone).U32(54);                        // 30
    expected.U32(2).U32(30 | 4u << 26).U32(beyond | 5u << 26);  // 42
    expected.U32(1).U32(4 | 2u << 26);                          // 54
    expected.U32(kNone).U32(kNone).U32(78).U32(kNone);          // 62: T is not used
    expected.U32(1).U32(beyond | 3u << 26);                     // 78
    // 86: area 3 has no places: an empty pointer table and count 0.
    EXPECT_EQ(ReadTestFile(TempPath(u"azbc.bin")), expected.String());
}

TEST_F(AreaFilesTest, AreaOfPlaceTakesTheLastAreaStartingAtOrBefore) {
    const AreaFirstPlaceTable areas = {84, 98, 98, 110};  // area 1 has no places
    EXPECT_EQ(AreaOfPlace(areas, 83), -1);
    EXPECT_EQ(AreaOfPlace(areas, 84), 0);
    EXPECT_EQ(AreaOfPlace(areas, 97), 0);
    // Equal starts resolve to the later area, so the empty area 1 is passed over.
    EXPECT_EQ(AreaOfPlace(areas, 98), 2);
    EXPECT_EQ(AreaOfPlace(areas, 500), 3);
    // An empty table and an offset before the first place both give -1.
    EXPECT_EQ(AreaOfPlace({}, 5), -1);
}

TEST_F(AreaFilesTest, CancelledBuildWritesNothing) {
    WriteSources();
    // With the cancel flag set before any step, Build and WriteAz both return 1 instead of 0.
    g_cancelFlag.store(1);
    CAzConverter converter(cut_);
    EXPECT_EQ(converter.Build(areas_fixture::kSource, areas_fixture::kTemp), 1);
    EXPECT_EQ(converter.WriteAz(areas_fixture::kTemp, {}), 1);
    EXPECT_FALSE(areas_fixture::Exists(TempPath(u"az.bin")));
}

TEST_F(AreaFilesTest, BadAzSourcesEndInTheirReports) {
    CAzConverter converter(cut_);
    auto build = [&] { converter.Build(areas_fixture::kSource, areas_fixture::kTemp); };

    ExpectReport(build, u"Error opening az.raw. " + InternalError(2281));
    std::string wrong = AzRaw();
    // Turns the magic into "AZE1".
    wrong[3] = '1';
    WriteSources(wrong);
    ExpectReport(build, u"Corrupted file: AZE2");

    // Every byte of the file is needed: each shorter copy fails (the last record
    // belongs to a chosen area).
    const std::string whole = AzRaw();
    // The cut-off points follow the layout. Under 4 bytes the magic is short, under 106 the entry
    // table, and under 109 area 0's names list (N0 ends at 109). N1 belongs to the unchosen area 1
    // and is not needed, so any longer cut ends inside a place record.
    for (size_t length = 0; length < whole.size(); ++length) {
        WriteSources(whole.substr(0, length));
        SCOPED_TRACE(length);
        ExpectReport(build, length < 4     ? u"Corrupted file: AZE2"
                            : length < 106 ? InternalError(2311)
                            : length < 109 ? InternalError(2330)
                                           : InternalError(2452));
    }

    // A parent record beyond the file's records, a count beyond the file, and a
    // chosen entry the file does not have.
    std::string badParent = AzRaw();
    // Byte 141 is the low byte of S's parent word, since S's head is at 140. The kPlace bit stays,
    // so the parent becomes place 9 when the file holds only 8 records.
    badParent[141] = 9;  // S's parent becomes place 9
    WriteSources(badParent);
    ExpectReport(build, InternalError(2452));
    std::string badCount = AzRaw();
    // Byte 22 is the top byte of area 0's place word, the fourth word after its length byte at 6.
    badCount[6 + 1 + 12 + 3] = 0x10;  // area 0 claims 0x10000003 places
    WriteSources(badCount);
    ExpectReport(build, InternalError(2534));
    WriteSources();
    // Area 4 is chosen, but the file has only four entries, 0 to 3.
    cut_.m_chosen.push_back(4);
    ExpectReport(build, InternalError(2320));
}

TEST_F(AreaFilesTest, BadAzbcSourcesEndInTheirReports) {
    WriteSources();
    CAzConverter converter(cut_);
    ASSERT_EQ(converter.Build(areas_fixture::kSource, areas_fixture::kTemp), 0);
    const UsedPlaceFlags used(8, 1);
    auto write = [&] {
        converter.WriteAzbc(areas_fixture::kSource, areas_fixture::kTemp, used, {});
    };
    const std::string whole = AzbcRaw();
    struct Case {
        std::string source;
        std::u16string report;
    };
    std::string pointerCount = whole;
    // Byte 10 is the low byte of area 0's pointer count; the four pointers at 38 to 54 still lie
    // inside the file.
    pointerCount[6 + 4] = 4;  // area 0 claims four pointers for three places
    std::string listCount = whole;
    // Byte 50 is the low byte of X's list count; 50 values would run far past the file's 114
    // bytes.
    listCount[50] = 50;  // list A claims 50 values
    // Each cut lands inside the part its comment names: 37 bytes stop short of the entry table's
    // end at 38, 45 fall inside area 0's pointer table (38 to 50), 52 inside X's count (50 to 54),
    // and 60 inside its values (54 to 62).
    const Case cases[] = {
        {"", u"Error opening azbc.raw. " + InternalError(2620)},
        {"AC01" + whole.substr(4), u"Corrupted file: AC00"},
        {whole.substr(0, 5), InternalError(2635)},
        {whole.substr(0, 37), InternalError(2635)},  // the entry table
        {whole.substr(0, 45), InternalError(2681)},  // a pointer table
        {whole.substr(0, 52), InternalError(2721)},  // a list's count
        {whole.substr(0, 60), InternalError(2759)},  // a list's values
        {pointerCount, InternalError(2681)},
        {listCount, InternalError(2759)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.size());
        // An empty source means deleting the file, so that the open error is reached.
        if (c.source.empty()) {
            DeleteFileW(SourcePath(u"azbc.raw").c_str());
        } else {
            WriteSources(AzRaw(), c.source);
        }
        ExpectReport(write, c.report);
    }
}

}  // namespace

// ---- A disc of the data disc builder, chosen whole --------------------------------

namespace {

// A parsed area file: for each area, its fixed entry, name, names list and each place record
// paired with its byte offset.
struct AzFile {
    struct Area {
        az::AreaEntry fixed;
        std::string name;
        std::vector<std::string> names;
        std::vector<std::pair<uint32_t, az::PlaceRecord>> places;  // offset, record
    };
    std::vector<Area> areas;
    // Built by appending each area's names in entry order, so a names-list number taken from a
    // parent value indexes it directly.
    std::vector<std::string> allNames;  // by names-list number
};

// Reads an area file as its readers do: entries, names lists, place records.
AzFile ParseAz(const std::string& file) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    AzFile az;
    size_t at = az::kAreaEntriesOffset;
    const uint32_t count = az::LoadU16(bytes + az::kAreaCountOffset);
    for (uint32_t i = 0; i < count; ++i) {
        AzFile::Area area;
        area.fixed = az::DecodeAreaFixed(bytes + at + 1);
        // The entry's length byte gives the name length; the name follows the fixed part.
        area.name = file.substr(at + 1 + az::kFixedSize, bytes[at]);
        at += az::AreaEntrySize(bytes[at]);
        size_t name = area.fixed.namesListOffset;
        for (uint32_t k = 0; k < area.fixed.nameCount; ++k) {
            area.names.push_back(file.substr(name + 1, bytes[name]));
            az.allNames.push_back(area.names.back());
            name += 1 + bytes[name];
        }
        size_t place = static_cast<uint32_t>(area.fixed.firstPlaceOffset);
        // The place word is masked with kPlaceCountMask, so the no-place-used flag is not counted
        // as places.
        for (uint32_t k = 0; k < (area.fixed.placeWord & az::kPlaceCountMask); ++k) {
            az::PlaceRecord record;
            // DecodePlaceRecord gets the bytes left in the file as its limit; record.size then
            // moves the offset to the next record.
            EXPECT_TRUE(az::DecodePlaceRecord(bytes + place, file.size() - place, record));
            area.places.emplace_back(static_cast<uint32_t>(place), record);
            place += record.size;
        }
        az.areas.push_back(std::move(area));
    }
    return az;
}

// Returns, for each area and each pointer, the list's values. A kNone pointer gives an empty list,
// which looks the same as a list with count 0.
std::vector<std::vector<std::vector<uint32_t>>> ParseAzbc(const std::string& file) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    std::vector<std::vector<std::vector<uint32_t>>> lists;  // area, place, values
    const uint32_t count = az::LoadU16(bytes + az::kAzbcCountOffset);
    for (uint32_t i = 0; i < count; ++i) {
        const az::AzbcEntry entry = az::DecodeAzbcEntry(bytes + az::AzbcEntryOffset(i));
        lists.emplace_back();
        for (uint32_t k = 0; k < entry.pointerCount; ++k) {
            const uint32_t pointer = az::LoadU32(bytes + entry.pointerTable + 4 * k);
            std::vector<uint32_t> values;
            if (pointer != kNone) {
                const uint32_t n = az::LoadU32(bytes + pointer);
                for (uint32_t v = 0; v < n; ++v) {
                    values.push_back(az::LoadU32(bytes + pointer + 4 + 4 * v));
                }
            }
            lists.back().push_back(values);
        }
    }
    return lists;
}

class AreaDiscTest : public testing_support::RootsTest {};

// Builds a town disc, chooses it whole and converts it with every place used. It then checks that
// az.bin and azbc.bin hold the same areas, places and lists as the sources, with only offsets
// changed.
TEST_F(AreaDiscTest, WholeTownDiscReadsBackPlaceForPlace) {
    discmaker::Network town = discmaker::BuildTown(5, 300);
    const std::filesystem::path out = roots_.base() / "disc";
    discmaker::BuildDiscs(town, out);
    const areas_fixture::WholeDisc disc = areas_fixture::ChooseWholeDisc(out);
    const std::u16string temp = platform::HostPathText(roots_.base() / "tmp");
    std::filesystem::create_directories(roots_.base() / "tmp");

    CAzConverter converter(disc.cut);
    ASSERT_EQ(converter.Build(disc.disc1.c_str(), temp.c_str()), 0);
    // Indexed by a running place number over all areas in order; placeNumber below walks it the
    // same way.
    const PlaceOffsetTable& places = converter.PlaceOffsets();
    ASSERT_EQ(converter.WriteAz(temp.c_str(), UsedPlaceFlags(places.size(), 1)), 0);
    ASSERT_EQ(converter.WriteAzbc(disc.disc1.c_str(), temp.c_str(),
                                  UsedPlaceFlags(places.size(), 1), disc.names),
              0);

    const std::string rawBytes = areas_fixture::HostFile(out / "CD1" / "mapdata" / "az.raw");
    const std::string binBytes = areas_fixture::HostFile(roots_.base() / "tmp" / "az.bin");
    const AzFile raw = ParseAz(rawBytes);
    const AzFile bin = ParseAz(binBytes);
    ASSERT_EQ(bin.areas.size(), raw.areas.size());
    ASSERT_GE(raw.areas.size(), 2u) << "the town has two states";
    size_t placeNumber = 0;
    int withParent = 0;
    for (size_t i = 0; i < raw.areas.size(); ++i) {
        const AzFile::Area& from = raw.areas[i];
        const AzFile::Area& to = bin.areas[i];
        EXPECT_EQ(to.name, from.name);
        EXPECT_EQ(to.names, from.names);
        EXPECT_EQ(to.fixed.codeNumber, from.fixed.codeNumber);
        EXPECT_EQ(std::string(to.fixed.code, 2), std::string(from.fixed.code, 2));
        EXPECT_EQ(converter.AreaFirstPlaces()[i], static_cast<uint32_t>(to.fixed.firstPlaceOffset));
        ASSERT_EQ(to.places.size(), from.places.size());
        for (size_t k = 0; k < from.places.size(); ++k, ++placeNumber) {
            const az::PlaceRecord& a = from.places[k].second;
            const az::PlaceRecord& b = to.places[k].second;
            // With every place used, each record is written, and its new offset must be the one
            // Build reported.
            EXPECT_EQ(places[placeNumber], to.places[k].first);
            EXPECT_EQ(b.text, a.text);
            // Without a parent field, the parent value must pass through unchanged.
            if (!az::HasParentField(a.parent)) {
                EXPECT_EQ(b.parent, a.parent);
                continue;
            }
            ++withParent;
            const uint32_t value = static_cast<uint32_t>(a.parent);
            if (value & kPlace) {
                // A place parent becomes that place's new offset, keeping the kPlace bit.
                EXPECT_EQ(static_cast<uint32_t>(b.parent), places[value & ~kPlace] | kPlace);
            } else {
                // The parent offset points at the same county name.
                const uint32_t at = static_cast<uint32_t>(b.parent);
                // Otherwise the new parent is the byte offset of a length-prefixed name, and
                // reading it back must give the source name with that names-list number.
                ASSERT_LT(at, binBytes.size());
                EXPECT_EQ(binBytes.substr(at + 1, static_cast<uint8_t>(binBytes[at])),
                          raw.allNames[value]);
            }
        }
    }
    EXPECT_GT(withParent, 0) << "the town's cities lie in counties";

    const auto rawLists = ParseAzbc(areas_fixture::HostFile(out / "CD1" / "mapdata" / "azbc.raw"));
    const auto binLists = ParseAzbc(areas_fixture::HostFile(roots_.base() / "tmp" / "azbc.bin"));
    ASSERT_EQ(binLists.size(), rawLists.size());
    size_t values = 0;
    for (size_t i = 0; i < rawLists.size(); ++i) {
        ASSERT_EQ(binLists[i].size(), rawLists[i].size());
        for (size_t k = 0; k < rawLists[i].size(); ++k) {
            ASSERT_EQ(binLists[i][k].size(), rawLists[i][k].size());
            for (size_t v = 0; v < rawLists[i][k].size(); ++v, ++values) {
                const uint32_t source = rawLists[i][k][v];
                const uint32_t device = binLists[i][k][v];
                // Each device value must carry the device offset of its source name, taken from
                // disc.names, and the same length as the source value.
                EXPECT_EQ(az::DeviceValueOffset(device), disc.names[az::SourceValueName(source)]);
                EXPECT_EQ(az::DeviceValueLength(device), az::SourceValueLength(source));
            }
        }
    }
    EXPECT_GT(values, 0u);
}

}  // namespace
