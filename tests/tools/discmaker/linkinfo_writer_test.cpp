/*
 * Tests the link information writer at two levels. The first checks one record's coding on its
 * own: which place fields are written for which sharing of values, which bits the address word
 * holds, and that a cut record decodes to nothing. The second builds a small network through the
 * builder's steps in order, each writer taking the tables of the ones before. It then decodes
 * "linkinfo.raz" and "lfoidx.raz" by hand and checks every record and index list against the
 * network and the returned tables. The fixture adds the awkward links these checks need, and a
 * guard test keeps them present.
 */
#include "tools/discmaker/linkinfo_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/link_info.h"
#include "mapferry/convert/compressed_block.h"
#include "platform/kernel/paths.h"
#include "tests/support/temp_root.h"
#include "tests/tools/discmaker/written_files.h"
#include "tools/discmaker/area_writer.h"
#include "tools/discmaker/mapdata_writer.h"
#include "tools/discmaker/town.h"

namespace discmaker {
namespace {

namespace li = formats::link_info;
namespace nm = formats::names;
using Bytes = std::vector<uint8_t>;

using discmaker_test::ReadBytes;

// Inflates the compressed block at `offset` of a file as the converters do.
Bytes InflateBlockAt(const std::filesystem::path& path, uint64_t offset) {
    CFile file(platform::HostPathText(path).c_str(), CFile::modeRead);
    file.Seek(static_cast<LONGLONG>(offset), CFile::begin);
    // Seeks to the offset and reads one block. A nonzero result fails the test, but the bytes read
    // are still returned; the callers' size checks catch a short block.
    CBlockReader reader(&file);
    EXPECT_EQ(reader.ReadBlock(), 0) << path << " at " << offset;
    return Bytes(reader.GetData(), reader.GetData() + reader.GetRawSize());
}

// ---- Record coding --------------------------------------------------------------

li::Record SampleRecord() {
    li::Record record;
    record.cellWord = 0x80000123;
    record.addressWord = li::AddressWord(li::kLeftRangeKind, li::kParityOdd, li::kRightRangeKind,
                                         li::kParityEven, true);
    // The left range rises and the right range falls, so a decoder that swapped from and to would
    // fail the round-trip checks on left.from and right.to.
    record.left = {101, 199};
    record.right = {198, 100};
    record.leftPlace = 7;
    record.rightPlace = 9;
    record.namePair = 44;
    // Two name items, which is why the expected size below counts two kNameItemSize. The 0x6003
    // flags split as ExpectedItemFlags lays them out: 0x4000 primary, 0x2000 house numbers, low
    // bits 3.
    record.items = {{12, 0x6003, 0x20}, {13, 0x0200, 0}};
    return record;
}

// Each case sets the six places, with -1 meaning absent. Values that repeat are coded as flags and
// written once, so the record shrinks. "all distinct" writes six fields, while "right = left =
// left alt" writes a single 5 and sets flags for the rest. Two absent places still cost one field
// in "all absent" but none in "left place absent".
TEST(LinkInfoRecord, EveryPlaceCombinationReadsBackAsWritten) {
    struct Case {
        const char* what;
        int32_t place[6];  // left, right, left alt, right alt, left extra, right extra
        uint16_t flags;    // the place flags expected
        size_t placeFields;
    };
    const Case cases[] = {
        {"all absent", {-1, -1, -1, -1, -1, -1}, 0x0400, 1},
        {"right = left = left alt", {5, 5, 5, -1, -1, -1}, 0x0400 | 0x8000 | 0x0100, 1},
        {"all distinct", {1, 2, 3, 4, 5, 6}, 0x8000 | 0x4000 | 0x2000 | 0x1000, 6},
        {"right alt = left alt", {1, 2, 3, 3, -1, -1}, 0x8000 | 0x0800 | 0x4000, 3},
        {"right alt = right place", {1, 2, -1, 2, -1, -1}, 0x4000 | 0x0080, 2},
        {"right alt = left alt = right place",
         {1, 2, 2, 2, -1, -1},
         0x8000 | 0x0800 | 0x4000 | 0x0080,
         3},
        {"right extra = left extra", {1, 2, -1, -1, 8, 8}, 0x2000 | 0x0200 | 0x1000, 3},
        {"only the right extra", {1, 2, -1, -1, -1, 8}, 0x1000, 3},
        {"left place absent", {-1, 4, -1, -1, -1, -1}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        li::Record record = SampleRecord();
        record.leftPlace = c.place[0];
        record.rightPlace = c.place[1];
        record.leftAlternative = c.place[2];
        record.rightAlternative = c.place[3];
        record.leftExtra = c.place[4];
        record.rightExtra = c.place[5];
        Bytes bytes;
        li::EncodeRecord(record, bytes);
        // The 2 bit is expected in the flags word in every case, whatever the places are.
        EXPECT_EQ(li::LoadU16(bytes.data() + li::kFlagsOffset), c.flags | 2);
        // The size is base + both ranges + the place fields + name pair + two items. For example,
        // "right alt = left alt" {1,2,3,3} needs three place fields: left, right, and one shared
        // alternative.
        const size_t size = li::kBaseSize + 2 * li::kRangeSize + c.placeFields * li::kPlaceSize +
                            li::kNamePairSize + 2 * li::kNameItemSize;
        ASSERT_EQ(bytes.size(), size);

        li::Record back;
        // DecodeRecord returns the bytes it consumed, which must equal the encoded size exactly.
        ASSERT_EQ(li::DecodeRecord(bytes.data(), bytes.size(), back), size);
        EXPECT_EQ(back.cellWord, record.cellWord);
        EXPECT_EQ(back.addressWord, record.addressWord);
        EXPECT_EQ(back.left.from, 101);
        EXPECT_EQ(back.right.to, 100);
        const int32_t got[6] = {back.leftPlace,        back.rightPlace, back.leftAlternative,
                                back.rightAlternative, back.leftExtra,  back.rightExtra};
        // All six slots are compared, absents included, so every flag must put its shared value
        // back in the right slot.
        EXPECT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(c.place)));
        EXPECT_EQ(back.namePair, 44u);
        ASSERT_EQ(back.items.size(), 2u);
        EXPECT_EQ(back.items[0].name, 12u);
        EXPECT_EQ(back.items[0].flags, 0x6003);
        EXPECT_EQ(back.items[0].direction, 0x20);
    }
}

// The masks show the word's layout: left kind in 0x0F80, right kind in 0x007C, left parity in
// 0xC000, right parity in 0x3000, and the final bool in 0x0002.
TEST(LinkInfoRecord, AddressWordHoldsWhatTheGeocoderTests) {
    const uint16_t word = li::AddressWord(li::kLeftRangeKind, li::kParityEven, li::kRightRangeKind,
                                          li::kParityOdd, false);
    EXPECT_EQ(word & 0x0F80, 0x0100);  // left side usable
    EXPECT_EQ(word & 0x007C, 0x0004);  // right side usable
    EXPECT_EQ(word & 0xC000, 0x4000);  // left even
    EXPECT_EQ(word & 0x3000, 0x3000);  // right odd
    EXPECT_EQ(word & 0x0002, 0);
    EXPECT_EQ(
        li::AddressWord(li::kLeftRangeKind, li::kParityBoth, 0, li::kParityNone, true) & 0xC002,
        0x8002);
}

// Setting an alternative and an extra adds optional place fields, so some cut points fall inside
// them. Every length short of the full record must decode to 0.
TEST(LinkInfoRecord, TruncatedRecordIsRefused) {
    li::Record record = SampleRecord();
    record.leftAlternative = 3;
    record.rightExtra = 4;
    Bytes bytes;
    li::EncodeRecord(record, bytes);
    li::Record back;
    for (size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_EQ(li::DecodeRecord(bytes.data(), size, back), 0u) << size;
    }
    EXPECT_EQ(li::DecodeRecord(bytes.data(), bytes.size(), back), bytes.size());
}

// ---- The files ------------------------------------------------------------------

struct DecodedRecord {
    // The record's number counted across all entries in file order, the numbering LinkInfoTables
    // uses.
    uint32_t number = 0;
    // The index of the pair-table slot whose run holds this record.
    int pair = 0;
    li::Record record;
};

struct DecodedLinkInfo {
    std::vector<li::Entry> entries;
    std::vector<std::vector<DecodedRecord>> records;  // per entry, in block order
};

// Reads "linkinfo.raz" whole, checking its structure: every pair's run lies where
// its table entry says, the runs follow each other in table order, and the records
// fill the block exactly.
DecodedLinkInfo DecodeLinkInfo(const std::filesystem::path& path) {
    // Reads the header: magic, then the entry count. Each entry points at a compressed block that
    // starts with a fixed pair table of kPairEntries slots. Record runs follow the table, starting
    // at kPairTableSize.
    DecodedLinkInfo out;
    const Bytes file = ReadBytes(path);
    EXPECT_GE(file.size(), li::kEntriesOffset);
    EXPECT_TRUE(std::equal(li::kLinkInfoMagic, li::kLinkInfoMagic + 4, file.begin()));
    const uint32_t count = li::LoadU32(file.data() + li::kEntryCountOffset);
    // Declared outside the entry loop so that numbers keep counting from one entry's block into
    // the next.
    uint32_t number = 0;
    for (uint32_t e = 0; e < count; ++e) {
        const li::Entry entry = li::DecodeEntry(file.data() + li::EntryOffset(e));
        out.entries.push_back(entry);
        const Bytes block = InflateBlockAt(path, entry.blockOffset);
        std::vector<DecodedRecord> records;
        size_t at = li::kPairTableSize;
        for (int p = 0; p < li::kPairEntries; ++p) {
            const li::PairEntry pair = li::DecodePairEntry(block.data() + li::PairEntryOffset(p));
            // An empty pair must point nowhere (0xFFFFFFFF) and adds no bytes.
            if (pair.count == 0) {
                EXPECT_EQ(pair.first, 0xFFFFFFFFu) << "pair " << p;
                continue;
            }
            // A run must start where the previous one ended, so runs come in table order with no
            // gaps.
            EXPECT_EQ(pair.first, at) << "pair " << p;
            for (uint32_t i = 0; i < pair.count; ++i) {
                DecodedRecord decoded;
                decoded.number = number++;
                decoded.pair = p;
                const size_t size =
                    li::DecodeRecord(block.data() + at, block.size() - at, decoded.record);
                EXPECT_GT(size, 0u);
                // After a failed decode the offsets of the following records cannot be found, so
                // decoding stops and the partial result is returned.
                if (size == 0)
                    return out;
                at += size;
                records.push_back(decoded);
            }
        }
        // Once every pair is read, the offset must reach the block's end, so no stray bytes
        // remain.
        EXPECT_EQ(at, block.size());
        EXPECT_EQ(records.size(), entry.recordCount);
        out.records.push_back(std::move(records));
    }
    return out;
}

// "lfoidx.raz" as name -> items, per entry.
std::vector<std::map<uint32_t, std::vector<li::LfoItem>>> DecodeLfoIndex(
    const std::filesystem::path& path, size_t* blockLists) {
    // Each entry has a table of names, each pointing at a list that starts with a u32 item count.
    // `blockLists` must point at a counter; it is raised for each list stored as a compressed
    // block.
    std::vector<std::map<uint32_t, std::vector<li::LfoItem>>> out;
    const Bytes file = ReadBytes(path);
    EXPECT_TRUE(std::equal(li::kLfoIndexMagic, li::kLfoIndexMagic + 4, file.begin()));
    const uint32_t count = li::LoadU32(file.data() + li::kLfoCountOffset);
    for (uint32_t e = 0; e < count; ++e) {
        const li::LfoEntry entry = li::DecodeLfoEntry(file.data() + li::LfoEntryOffset(e));
        std::map<uint32_t, std::vector<li::LfoItem>> names;
        if (entry.nameCount == 0) {
            // An entry with no names must point its name table nowhere.
            EXPECT_EQ(entry.nameTable, 0xFFFFFFFFu);
        }
        // This is int64 and starts at -1, so name 0 passes the strict ascending check and any
        // uint32 name compares without wrapping. Because the check is strict, a repeated name
        // fails it.
        int64_t previous = -1;
        for (uint32_t n = 0; n < entry.nameCount; ++n) {
            const li::LfoName name =
                li::DecodeLfoName(file.data() + entry.nameTable + n * li::kLfoNameSize);
            EXPECT_GT(static_cast<int64_t>(name.name), previous) << "names in ascending order";
            previous = name.name;
            const uint32_t items = li::LoadU32(file.data() + name.list);
            EXPECT_GT(items, 0u);
            Bytes raw;
            // Lists longer than kMaxPlainListItems are a compressed block after the count; shorter
            // ones are plain items right after it.
            if (items > li::kMaxPlainListItems) {
                raw = InflateBlockAt(path, name.list + li::kListCountSize);
                ++*blockLists;
            } else {
                const uint8_t* begin = file.data() + name.list + li::kListCountSize;
                raw.assign(begin, begin + items * li::kLfoItemSize);
            }
            // An inflated block must hold exactly `items` entries.
            EXPECT_EQ(raw.size(), items * li::kLfoItemSize);
            for (size_t i = 0; i + li::kLfoItemSize <= raw.size(); i += li::kLfoItemSize) {
                names[name.name].push_back(li::DecodeLfoItem(raw.data() + i));
            }
        }
        out.push_back(std::move(names));
    }
    return out;
}

// Rebuilds an index item's flags word. typeCode is in the low bits, routeClass is shifted up by 9,
// then 0x2000 house numbers, 0x4000 primary, 0x8000 type before name.
uint16_t ExpectedItemFlags(const LinkName& name) {
    return static_cast<uint16_t>(name.typeCode | static_cast<uint16_t>(name.routeClass) << 9 |
                                 (name.houseNumbers ? 0x2000 : 0) | (name.primary ? 0x4000 : 0) |
                                 (name.typeBeforeName ? 0x8000 : 0));
}

// A network taken through the builder's steps up to the link information files.
struct BuiltToLinkInfo {
    Network network;
    DiscLayout layout;
    NameTables names;
    AreaTables areas;
    LinkInfoTables tables;
};

// The order matters: the layout gives the entries and mapData folders, links are fitted to its
// grid, and folders exist before writing. The name tables feed the area writer, and both feed the
// link info writer. All files go to the first map data folder.
void BuildToLinkInfo(BuiltToLinkInfo& built, const std::filesystem::path& out) {
    ValidateNetwork(built.network);
    built.layout = PlanDiscLayout(built.network, out);
    FitLinksToGrid(built.network, built.layout);
    CreateFolders(built.layout);
    const std::filesystem::path& disc1 = built.layout.mapData[0];
    built.names = WriteNameFiles(built.network, built.layout, disc1);
    built.areas = WriteAreaFiles(built.network, built.layout, built.names, disc1);
    built.tables = WriteLinkInfoFiles(built.network, built.layout, built.names, built.areas, disc1);
}

// A link in no entry (kNone) is expected under entry 0. The fixture's link 2 has no entry, yet
// every link must have a record.
uint32_t EntryOfRecordLink(const BuiltToLinkInfo& b, uint32_t link) {
    const uint32_t entry = b.layout.EntryOfLink(b.network, link);
    return entry == kNone ? 0 : entry;
}

// Mixed maps to both parities. None leaves the switch and falls through to kParityNone.
li::Parity ExpectedParity(Parity parity) {
    switch (parity) {
        case Parity::Even:
            return li::kParityEven;
        case Parity::Odd:
            return li::kParityOdd;
        case Parity::Mixed:
            return li::kParityBoth;
        case Parity::None:
            break;
    }
    return li::kParityNone;
}

// Decodes "linkinfo.raz" and checks every record against the link it describes.
void CheckRecords(const BuiltToLinkInfo& b) {
    const DecodedLinkInfo file = DecodeLinkInfo(b.layout.mapData[0] / "linkinfo.raz");
    ASSERT_EQ(file.entries.size(), b.layout.entries.size());
    // There is one record per link, so the record-to-link table has the links' size.
    ASSERT_EQ(b.tables.linkOfRecord.size(), b.network.links.size());
    const std::vector<uint32_t> cells = LinkCellWords(b.network, b.layout);

    std::set<uint32_t> seen;
    for (size_t e = 0; e < file.records.size(); ++e) {
        EXPECT_EQ(b.tables.recordCountOfEntry[e], file.records[e].size());
        if (!file.records[e].empty()) {
            EXPECT_EQ(b.tables.firstRecordOfEntry[e], file.records[e].front().number);
        }
        const DecodedRecord* previous = nullptr;
        for (const DecodedRecord& decoded : file.records[e]) {
            const uint32_t l = b.tables.linkOfRecord[decoded.number];
            ASSERT_LT(l, b.network.links.size());
            EXPECT_EQ(b.tables.recordOfLink[l], decoded.number);
            // Together with the count check at the end, this proves each link has exactly one
            // record.
            EXPECT_TRUE(seen.insert(l).second) << "link " << l << " has two records";
            EXPECT_EQ(e, EntryOfRecordLink(b, l)) << "link " << l;

            const Link& link = b.network.links[l];
            const li::Record& r = decoded.record;
            SCOPED_TRACE("link " + std::to_string(l));
            EXPECT_EQ(r.cellWord, cells[l]);
            // The detailed-cell bit is set exactly for links whose class is not major.
            EXPECT_EQ(r.cellWord & li::kDetailedCell ? 1 : 0, IsMajorClass(link.roadClass) ? 0 : 1);
            // A side with numbers has left kind 2 and right kind 1; an empty side has 0.
            EXPECT_EQ(li::LeftKind(r.addressWord), link.left.Empty() ? 0 : 2);
            EXPECT_EQ(li::RightKind(r.addressWord), link.right.Empty() ? 0 : 1);
            EXPECT_EQ(li::LeftParity(r.addressWord), ExpectedParity(link.left.parity));
            EXPECT_EQ(li::RightParity(r.addressWord), ExpectedParity(link.right.parity));
            if (!link.left.Empty()) {
                EXPECT_EQ(r.left.from, static_cast<int32_t>(link.left.first));
                EXPECT_EQ(r.left.to, static_cast<int32_t>(link.left.last));
            }
            if (!link.right.Empty()) {
                EXPECT_EQ(r.right.from, static_cast<int32_t>(link.right.first));
                EXPECT_EQ(r.right.to, static_cast<int32_t>(link.right.last));
            }
            EXPECT_EQ(r.leftPlace, b.areas.PlaceValue(link.leftArea));
            EXPECT_EQ(r.rightPlace, b.areas.PlaceValue(link.rightArea));
            // The writer leaves these two places absent on every record.
            EXPECT_EQ(r.leftAlternative, -1);
            EXPECT_EQ(r.rightExtra, -1);
            const uint32_t pairRecord = b.names.linkNamePair[l];
            // The name pair bit is set if and only if the link has a name pair.
            EXPECT_EQ((r.addressWord & li::kHasNamePair) != 0, pairRecord != kNone);
            if (pairRecord != kNone) {
                EXPECT_EQ(r.namePair, pairRecord);
                EXPECT_LT(pairRecord, b.names.namePairCount);
            }
            const std::vector<LinkName>& expected = b.names.linkNames[l];
            ASSERT_EQ(r.items.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(r.items[i].name, expected[i].nameNumber);
                ASSERT_LT(r.items[i].name, b.names.names.size());
                EXPECT_EQ(r.items[i].flags, ExpectedItemFlags(expected[i]));
                EXPECT_EQ(r.items[i].direction, expected[i].directions);
            }

            // Filed under its first name's letters, in ascending first name.
            const std::string first =
                r.items.empty() ? std::string() : b.names.names[r.items[0].name];
            // An unnamed record is filed under the letter pair of the empty name.
            EXPECT_EQ(decoded.pair, nm::LetterPairOfName(first));
            // Within one pair run, first-name numbers must not decrease, and equal names are
            // allowed. `previous` is reset per entry and moves past unnamed records, so no
            // comparison crosses one.
            if (previous != nullptr && previous->pair == decoded.pair && !r.items.empty() &&
                !previous->record.items.empty()) {
                EXPECT_LE(previous->record.items[0].name, r.items[0].name);
            }
            previous = &decoded;
        }
    }
    EXPECT_EQ(seen.size(), b.network.links.size());
}

// Decodes "lfoidx.raz" and checks that it lists, per entry, each name a record
// carries after its first, with those records in record order. Returns the number
// of items.
size_t CheckNameIndex(const BuiltToLinkInfo& b, size_t* blockLists) {
    const auto index = DecodeLfoIndex(b.layout.mapData[0] / "lfoidx.raz", blockLists);
    EXPECT_EQ(index.size(), b.layout.entries.size());

    // Expected index: per entry, per name after a record's first, the record numbers that carry
    // it. The loop runs in record order, so lists come out ascending.
    std::vector<std::map<uint32_t, std::vector<uint32_t>>> expected(b.layout.entries.size());
    for (uint32_t number = 0; number < b.tables.linkOfRecord.size(); ++number) {
        const uint32_t l = b.tables.linkOfRecord[number];
        const std::vector<LinkName>& linkNames = b.names.linkNames[l];
        for (size_t i = 1; i < linkNames.size(); ++i) {
            auto& records = expected[EntryOfRecordLink(b, l)][linkNames[i].nameNumber];
            // A record carrying the same later name twice is listed once.
            if (records.empty() || records.back() != number)
                records.push_back(number);
        }
    }
    size_t items = 0;
    for (size_t e = 0; e < index.size() && e < expected.size(); ++e) {
        std::map<uint32_t, std::vector<uint32_t>> got;
        for (const auto& [name, list] : index[e]) {
            for (const li::LfoItem& item : list) {
                got[name].push_back(item.record);
                ++items;
                const uint32_t l = b.tables.linkOfRecord.at(item.record);
                const Link& link = b.network.links[l];
                const bool numbered = std::any_of(
                    b.names.linkNames[l].begin(), b.names.linkNames[l].end(),
                    [&](const LinkName& n) { return n.nameNumber == name && n.houseNumbers; });
                // An item carries a low..high range only if the link bears that name with house
                // numbers and has numbers on a side. Otherwise both are -1.
                if (numbered && !(link.left.Empty() && link.right.Empty())) {
                    EXPECT_LE(item.low, item.high);
                    EXPECT_GE(item.low, 0);
                } else {
                    EXPECT_EQ(item.low, -1);
                    EXPECT_EQ(item.high, -1);
                }
            }
        }
        EXPECT_EQ(got, expected[e]) << "entry " << e;
    }
    return items;
}

class LinkInfoFilesTest : public testing_support::RootsTest {
  protected:
    // The test grid with what its streets lack: a second state and region, a link
    // without a name, one with numbers on one side only, one in no area, a short
    // route (plain list) beside the long one of the grid's highway (block list),
    // and names that share a letter pair.
    void SetUp() override {
        Network& network = b_.network;
        // A 6 by 5 grid is the base; the changes below give it each case listed above.
        network = MakeTestGrid(6, 5);
        const uint32_t province =
            network.AddArea({AreaKind::State, "Ontario", "ON", kNone, {45, -100}, {}});
        const uint32_t town =
            network.AddArea({AreaKind::City, "Lakeside", "", province, {45, -100}, {}});
        Region region;
        region.number = 59;
        region.name = "Ontario";
        region.area = province;
        // The new region reuses region 0's outline and is tied to the new state.
        region.outline = network.regions[0].outline;
        network.regions.push_back(region);

        // Link 0 loses both its name and its numbers, so its record has no items and no ranges.
        Link& unnamed = network.links[0];
        unnamed.name = {};
        unnamed.left = unnamed.right = {};
        // Link 1 keeps numbers on the left only.
        network.links[1].right = {};
        network.links[2].leftArea = network.links[2].rightArea = kNone;
        // Link 3 lies in the town on both sides and link 4 on its left only, which puts a second
        // area's places into records.
        network.links[3].leftArea = town;
        network.links[3].rightArea = town;
        network.links[4].leftArea = town;
        for (uint32_t l : {6u, 7u}) {
            // Gives links 6 and 7 a highway number: the short route whose index list stays plain.
            network.links[l].signs = LinkSigns{.highwayNumber = "SD 34"};
        }
        // Two names of one letter pair, not in name order by link.
        for (auto [link, base] : {std::pair{5, "Oakwood"}, std::pair{8, "Oak"}}) {
            StreetName name = network.links[link].name;
            name.base = base;
            network.links[link].name = name;
        }
        BuildToLinkInfo(b_, roots_.base() / "out");
    }

    BuiltToLinkInfo b_;
};

TEST_F(LinkInfoFilesTest, TheFixtureReachesTheCasesItWasBuiltFor) {
    // Guards the other tests against a fixture that no longer has what they check.
    EXPECT_TRUE(b_.names.linkNames[0].empty()) << b_.network.links[0].name->FullText();
    // Link 2, in no area, lands in no entry.
    EXPECT_EQ(b_.layout.EntryOfLink(b_.network, 2), kNone);
    EXPECT_EQ(b_.layout.entries.size(), 2u);
    // Links 3 and 5 fall in different entries, while 5 and 8 share one, so their names meet in one
    // pair run.
    EXPECT_NE(b_.layout.EntryOfLink(b_.network, 3), b_.layout.EntryOfLink(b_.network, 5));
    EXPECT_EQ(b_.layout.EntryOfLink(b_.network, 5), b_.layout.EntryOfLink(b_.network, 8));
    const std::string& oakwood = b_.names.names[b_.names.linkNames[5][0].nameNumber];
    const std::string& oak = b_.names.names[b_.names.linkNames[8][0].nameNumber];
    EXPECT_EQ(nm::LetterPairOfName(oakwood), nm::LetterPairOfName(oak));
    EXPECT_GT(b_.names.linkNames[5][0].nameNumber, b_.names.linkNames[8][0].nameNumber)
        << oakwood << " " << oak;
}

TEST_F(LinkInfoFilesTest, EveryLinkHasItsRecordAsTheNetworkDescribesIt) {
    CheckRecords(b_);
}

TEST_F(LinkInfoFilesTest, NameIndexListsEveryLaterNameOfEveryRecordOnce) {
    size_t blockLists = 0;
    const size_t items = CheckNameIndex(b_, &blockLists);
    EXPECT_GT(items, 0u);
    // At least one list must be long enough to be compressed, and not every list may be.
    EXPECT_GE(blockLists, 1u) << "a list of more than 3 items is a compressed block";
    EXPECT_LT(blockLists, items) << "short lists stay plain";
}

TEST_F(LinkInfoFilesTest, BuiltInTownReadsBack) {
    BuiltToLinkInfo town;
    // A larger generated town in its own folder, so its files do not collide with the fixture's.
    // It must span at least two entries.
    town.network = BuildTown(7, 400);
    BuildToLinkInfo(town, roots_.base() / "town");
    CheckRecords(town);
    size_t blockLists = 0;
    CheckNameIndex(town, &blockLists);
    EXPECT_GE(town.layout.entries.size(), 2u);
}

TEST_F(LinkInfoFilesTest, SameInputGivesTheSameBytes) {
    const std::filesystem::path again = roots_.base() / "again";
    std::filesystem::create_directories(again);
    // Rewrites only the area and link info files into a second folder, reusing the fixture's names
    // and layout. Equal bytes and tables show the output depends only on its input.
    const AreaTables areas = WriteAreaFiles(b_.network, b_.layout, b_.names, again);
    const LinkInfoTables tables = WriteLinkInfoFiles(b_.network, b_.layout, b_.names, areas, again);
    for (const char* file : {"linkinfo.raz", "lfoidx.raz"}) {
        EXPECT_EQ(ReadBytes(again / file), ReadBytes(b_.layout.mapData[0] / file)) << file;
    }
    EXPECT_EQ(tables.recordOfLink, b_.tables.recordOfLink);
    EXPECT_EQ(tables.bytesWritten, b_.tables.bytesWritten);
}

TEST_F(LinkInfoFilesTest, UnwritableFolderIsReported) {
    // Neither folder level exists, and the writer must throw rather than create them.
    EXPECT_THROW(WriteLinkInfoFiles(b_.network, b_.layout, b_.names, b_.areas,
                                    roots_.base() / "missing" / "folder"),
                 std::runtime_error);
}

}  // namespace
}  // namespace discmaker
