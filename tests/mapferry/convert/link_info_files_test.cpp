/*
 * Tests the link information converter and the lfoidx converter on hand-built sources, then the
 * whole converter chain on discs built by the disc maker. The hand-built cases write a
 * "linkinfo.raz" or "lfoidx.raz" into the source folder. They run ReadSource and Write against
 * fixed name and place offset tables and compare the output in the temporary folder byte for byte.
 * They also check the tables the converters hand on: record offsets, used places, added name pairs
 * and kept names. Damaged sources are patched one word at a time and must end the run through
 * ExpectRunEnds. RunChain calls the converters in the order their inputs require, and
 * CheckWrittenFiles reads every written file back to check that each reference points at something
 * written.
 */
#include "mapferry/convert/link_info_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/areas.h"
#include "formats/link_info.h"
#include "formats/name_index.h"
#include "formats/names.h"
#include "mapferry/convert/compressed_block.h"
#include "mapferry/convert/name_files.h"
#include "mapferry/convert/region_data.h"
#include "tests/mapferry/convert/disc_fixture_names.h"
#include "tests/support/shared_data.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/osm.h"
#include "tools/discmaker/town.h"

namespace {

using namespace names_fixture;
namespace li = formats::link_info;
namespace nm = formats::names;
namespace ni = formats::name_index;

// Source grids: overview 4 x 3 cells, detailed 8 x 6.
const SourceGrids kGrids = {SourceGrid{4, 3}, SourceGrid{8, 6}};
// Flag in a cell word that marks a detailed cell; the rest is column plus columns times row in
// that layer's grid, so kDetailed | (5 + 8 * 4) is detailed column 5, row 4.
constexpr uint32_t kDetailed = li::kDetailedCell;

// Pair-table slots used to spread records over several pairs; AB, AD and AE ascend, so MainSource
// can list records grouped by pair in ascending order.
constexpr int kPairAB = 11 * 44 + 19;  // "AB..."
constexpr int kPairAD = 11 * 44 + 21;
constexpr int kPairAE = 11 * 44 + 22;

// The raw bytes compressed as one block.
Bytes Compress(const Bytes& raw, const std::filesystem::path& scratch) {
    // WriteCompressedBlock works on an open file, so the raw bytes go through a scratch file and
    // are packed in place; each call overwrites the same scratch file.
    WriteBytes(scratch, raw);
    CFile file(platform::HostPathText(scratch).c_str(), CFile::modeReadWrite);
    EXPECT_EQ(WriteCompressedBlock(&file, static_cast<DWORD>(raw.size()), nullptr, nullptr),
              kBlockWriteOk);
    file.Close();
    Bytes block = ReadBytes(scratch);
    // The file still holds raw bytes past the shorter block; the block's total size is 8 plus its
    // first word, so only that much is kept.
    block.resize(8 + formats::LoadU32(block.data()));
    return block;
}

// A source record with the pair-table slot it is filed under.
struct SourceRecord {
    int pair;
    li::Record record;
};

li::Record MakeRecord(uint32_t cellWord, int32_t leftPlace, int32_t rightPlace,
                      std::vector<li::NameItem> items = {}) {
    li::Record record;
    record.cellWord = cellWord;
    record.leftPlace = leftPlace;
    record.rightPlace = rightPlace;
    record.items = std::move(items);
    return record;
}

// "linkinfo.raz": per entry, its records in pair order, as one compressed block.
Bytes LinkInfoRaz(const std::vector<std::vector<SourceRecord>>& entries,
                  const std::filesystem::path& scratch) {
    // Head: magic, entry count, then per entry its block offset in the file and its record count;
    // the packed blocks follow the head in entry order.
    Bytes head;
    PutMagic(head, "LI07");
    Put32(head, static_cast<uint32_t>(entries.size()));
    Bytes blocks;
    // Blocks start after the 8 bytes of magic and count and an 8-byte index slot per entry, e.g.
    // at 32 for three entries.
    const uint32_t blocksAt = 8 + 8 * static_cast<uint32_t>(entries.size());
    for (const auto& records : entries) {
        std::vector<li::PairEntry> pairs(li::kPairEntries);
        Bytes body;
        for (const SourceRecord& r : records) {
            // Only a pair's first record sets its first field, as an offset from the block start
            // past the table, so records must come grouped by pair for first and count to describe
            // one run.
            if (pairs[r.pair].count++ == 0) {
                pairs[r.pair].first = static_cast<uint32_t>(li::kPairTableSize + body.size());
            }
            li::EncodeRecord(r.record, body);
        }
        // The unpacked block is the pair table followed by the records; pairs never met keep a
        // default PairEntry.
        Bytes raw(li::kPairTableSize);
        for (int p = 0; p < li::kPairEntries; ++p) {
            li::EncodePairEntry(pairs[p], raw.data() + li::PairEntryOffset(p));
        }
        raw.insert(raw.end(), body.begin(), body.end());
        // This entry's block starts where the packed blocks so far end.
        Put32(head, blocksAt + static_cast<uint32_t>(blocks.size()));
        Put32(head, static_cast<uint32_t>(records.size()));
        const Bytes block = Compress(raw, scratch);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    head.insert(head.end(), blocks.begin(), blocks.end());
    return head;
}

// The hand-made source of the main case. Cut: overview window columns 1-2, rows
// 1-2, keeping row 1 columns 1-2; detailed window columns 2-5, rows 2-4, keeping
// row 2 columns 2-3 and row 3 column 4.
CMapCut MainCut() {
    // Window fields read first column, column count, first row, row count; a span is first column
    // and count, so {4, 1} keeps detailed row 3 column 4 only. Entry 0 is wholly and entry 2
    // partly chosen.
    return MakeCut({0, 2 | kPartlyChosenBit}, {{1, 2, 1, 2}, 1, {{1, 2}}},
                   {{2, 4, 2, 3}, 2, {{2, 2}, {4, 1}}});
}

// Records are numbered 0 to 9 across all three entries, and these numbers index RecordOffsets; in
// the partly chosen entry r6 and r9 fall outside the kept cells.
std::vector<std::vector<SourceRecord>> MainSource() {
    // Entry 0, wholly chosen: records 0 to 2.
    li::Record r0 = MakeRecord(2 + 4 * 2, 0, 0);  // overview (2, 2)
    // Detailed (5, 4) lies in the window columns 2-5, rows 2-4 and becomes local cell 3 + 4 * 2 =
    // 11; its items are name 2 with house numbers and name 7, which kNames cannot place.
    li::Record r1 = MakeRecord(kDetailed | (5 + 8 * 4), 1, 2,
                               {{2, li::kItemHouseNumbers | li::kItemPrimary, 0}, {7, 0x0200, 0}});
    r1.addressWord = li::AddressWord(li::kLeftRangeKind, li::kParityOdd, 0, li::kParityNone, true);
    r1.left = {1, 9};
    r1.leftAlternative = 1;
    r1.leftExtra = 3;
    r1.rightExtra = 3;
    r1.namePair = 5;
    li::Record r2 = MakeRecord(1 + 4 * 2, -1, 4, {{3, 0, 0}});  // overview (1, 2)
    // Entry 1, not chosen: records 3 and 4.
    li::Record other = MakeRecord(0, 0, 0);
    // Entry 2, partly chosen: records 5 to 9.
    li::Record r5 =
        MakeRecord(kDetailed | (2 + 8 * 2), -1, -1, {{4, li::kItemHouseNumbers, 0}, {5, 0, 0}});
    r5.addressWord = li::AddressWord(li::kLeftRangeKind, li::kParityEven, li::kRightRangeKind,
                                     li::kParityOdd, false);
    r5.left = {10, 20};
    r5.right = {25, 5};
    // Detailed (4, 2): row 2 keeps only columns 2-3, so r6 and its name 6 drop out of the partly
    // chosen entry.
    li::Record r6 = MakeRecord(kDetailed | (4 + 8 * 2), -1, -1, {{6, li::kItemHouseNumbers, 0}});
    r6.addressWord =
        li::AddressWord(li::kLeftRangeKind, li::kParityEven, 0, li::kParityNone, false);
    r6.left = {1, 1000};
    // Detailed (4, 3) is row 3's one kept column, local cell 2 + 4 * 1 = 6; its name pair 2 is the
    // second one met while writing.
    li::Record r7 = MakeRecord(kDetailed | (4 + 8 * 3), 0, -1, {{4, li::kItemHouseNumbers, 0}});
    r7.addressWord =
        li::AddressWord(0, li::kParityNone, li::kRightRangeKind, li::kParityBoth, true);
    r7.right = {100, 102};
    r7.namePair = 2;
    li::Record r8 = MakeRecord(1 + 4 * 1, -1, -1);  // overview (1, 1)
    li::Record r9 = MakeRecord(1 + 4 * 2, -1, -1);  // overview (1, 2): not in the range
    // Entry 1 is not chosen by MainCut, but its two records still take numbers 3 and 4.
    return {
        {{0, r0}, {kPairAB, r1}, {kPairAB, r2}},
        {{0, other}, {0, other}},
        {{0, r5}, {0, r6}, {kPairAB, r7}, {kPairAD, r8}, {kPairAE, r9}},
    };
}

// Name n is written at kNames[n]; a name with no slot comes out as kMinus2.
const NameOffsetTable kNames{500, 510, 520, 530, 540, 550, 560};  // name 7 lies beyond
// A kMinus1 place is unwritten: records do not mark it used and use another of their places
// instead.
const PlaceOffsetTable kPlaces{1000, 2000, kMinus1, 3000, 4000};  // place 2 not written

// Each test converts against an lsr converter read from a minimal lsr.raw and lsrs.raw, so the
// name pairs added while writing show in AddedRecords.
class LinkInfoTest : public ConverterTest {
  protected:
    void SetUp() override {
        ConverterTest::SetUp();
        Source("lsr.raw", LsrSource());
        // A magic followed by one zero word.
        Source("lsrs.raw", {'L', 'S', '0', '0', 0, 0, 0, 0});
        lsr_.ReadSource(src_.c_str());
    }
    static Bytes LsrSource() {
        Bytes bytes;
        PutMagic(bytes, "LN00");
        Put32(bytes, 6);
        // Six slots, every byte 0xFF, covering the name pair numbers up to 5 that MainSource uses.
        bytes.resize(bytes.size() + 6 * 8, 0xFF);
        return bytes;
    }
    // Returns Write's result: 0 when written; 1 when linkinfo.raz is missing, as
    // DamagedSourcesEndTheRun expects.
    int Convert(CLinkInfoConverter& converter) {
        converter.ReadSource(src_.c_str());
        return converter.Write(src_.c_str(), tmp_.c_str(), kNames, kPlaces, kGrids, lsr_);
    }
    std::filesystem::path Scratch() const { return roots_.base() / "scratch.bin"; }

    CLsrConverter lsr_;
};

// The expected pair table: the given pairs {count, first}, all others {0, -1}.
Bytes PairTable(const std::map<int, std::pair<uint32_t, uint32_t>>& pairs) {
    Bytes table(li::kPairTableSize);
    for (int p = 0; p < li::kPairEntries; ++p) {
        li::PairEntry entry;
        if (auto it = pairs.find(p); it != pairs.end()) {
            entry = {it->second.first, it->second.second};
        }
        li::EncodePairEntry(entry, table.data() + li::PairEntryOffset(p));
    }
    return table;
}

void Append(Bytes& bytes, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) {
        Put32(bytes, word);
    }
}
// Output name item: name offset, 16-bit flags and a direction byte, 7 bytes in all.
void AppendItem(Bytes& bytes, uint32_t name, uint16_t flags, uint8_t direction = 0) {
    Put32(bytes, name);
    Put16(bytes, flags);
    bytes.push_back(direction);
}

// A written record is 12 bytes with one place word, 4 more per extra word and 7 per item: r1 is 8
// + 20 + 14 = 42 bytes, so r2 starts at 13068 + 42 = 13110.
TEST_F(LinkInfoTest, ChosenEntriesAreRenumberedAndRecompressed) {
    Source("linkinfo.raz", LinkInfoRaz(MainSource(), Scratch()));
    const CMapCut cut = MainCut();
    CLinkInfoConverter converter(cut);
    ASSERT_EQ(Convert(converter), 0);

    Bytes expected;
    PutMagic(expected, "LI07");
    // Two entries: entry 0 at 24 (8 + 8 * 2) with 3 records, and entry 2 at 13129, where entry 0's
    // block ends, with the 3 records it keeps.
    Append(expected, {2, 24, 3, 13129, 3});
    // Entry 0: every record, in source order.
    Bytes table0 = PairTable({{0, {1, 13056}}, {kPairAB, {2, 13068}}});
    expected.insert(expected.end(), table0.begin(), table0.end());
    // r0: both places 0.
    Append(expected, {3});
    // Cell 3 is overview (2, 2) against the window's first column 1 and row 1 in a two-column
    // window: 1 + 2 * 1. The low bits of this word hold the item count: 0x0400 here, 0x0401 for
    // r2's one item.
    Put16(expected, 0x0400);
    Put16(expected, 0);
    Append(expected, {1000});
    // r1: place 2 is not written, so the right place repeats the left; the left
    // alternative equals the left place, the extras each other.
    Append(expected, {kDetailed | 11});
    Put16(expected, 2 | 0x0400 | 0x8000 | 0x0100 | 0x2000 | 0x0200 | 0x1000);
    Put16(expected, 0xC102);
    // Left range 1 to 9, left place 2000 (place 1), extra place 3000 (place 3); name pair 5
    // becomes 4, the first lsr.bin slot, since added pairs lie 8 bytes apart from offset 4.
    Append(expected, {1, 9, 2000, 3000, /*name pair*/ 4});
    // Name 2 is written as kNames[2] = 520; its house-number and primary flags come out as 0x6000.
    AppendItem(expected, 520, 0x6000);
    // Name 7 has no slot in kNames, so it is written as kMinus2 with its flags kept.
    AppendItem(expected, kMinus2, 0x0200);
    // r2: the left place takes the right one.
    Append(expected, {2});
    // r2 is overview (1, 2): local column 0, row 1, cell 0 + 2 * 1 = 2; its one place word is
    // place 4's 4000.
    Put16(expected, 0x0401);
    Put16(expected, 0);
    Append(expected, {4000});
    AppendItem(expected, 530, 0);
    // Entry 0's block ends here, which is why entry 2's index slot reads 13129.
    ASSERT_EQ(expected.size(), 13129u);
    // Entry 2: records 5, 7 and 8 lie in the kept cells.
    Bytes table2 = PairTable({{0, {1, 26161}}, {kPairAB, {1, 26203}}, {kPairAD, {1, 26234}}});
    expected.insert(expected.end(), table2.begin(), table2.end());
    // r5, detailed (2, 2), is the window's first cell; both of its places are -1, so its place
    // word is kMinus1.
    Append(expected, {kDetailed | 0});
    Put16(expected, 0x0402);
    Put16(expected, 0x7104);
    Append(expected, {10, 20, 25, 5, kMinus1});
    AppendItem(expected, 540, 0x2000);
    AppendItem(expected, 550, 0);
    // r7 keeps only place 0 (1000), and its name pair 2 becomes 12, the second lsr.bin slot.
    Append(expected, {kDetailed | 6});
    Put16(expected, 0x0401);
    Put16(expected, 0x2006);
    Append(expected, {100, 102, 1000, /*name pair*/ 12});
    AppendItem(expected, 540, 0x2000);
    // r8, overview (1, 1), is local cell 0 and has no place.
    Append(expected, {0});
    Put16(expected, 0x0400);
    Put16(expected, 0);
    Append(expected, {kMinus1});
    ASSERT_EQ(expected.size(), 26246u);
    EXPECT_EQ(Output("linkinfo.bin"), expected);

    // Indexed by source record number over all entries, unchosen ones included; dropped and
    // unchosen records read kMinus1.
    EXPECT_EQ(converter.RecordOffsets(),
              (LinkInfoOffsetTable{13056, 13068, 13110, kMinus1, kMinus1, 26161, kMinus1, 26203,
                                   26234, kMinus1}));
    // Places 0, 1, 3 and 4 are named by written records; place 2 is only r1's right place and is
    // unwritten in kPlaces, so it stays 0.
    EXPECT_EQ(converter.UsedPlaces(), (UsedPlaceFlags{1, 1, 0, 1, 1}));
    // Name pairs in the order written: r1's 5, then r7's 2.
    EXPECT_EQ(lsr_.AddedRecords(), (NamePairTable{5, 2}));
    // Only the kept records of the partly chosen entry tell the street list.
    const KeptLinkNames& kept = converter.KeptNames();
    // Names 4 and 5 come from r5 and r7; name 6 comes only from the dropped r6, and names of the
    // wholly chosen entry are not counted.
    EXPECT_EQ(kept.used, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 0}));
    // Name 4's numbers span r5's ranges 10-20 and 25-5 and r7's 100-102, so the lowest is 5 and
    // the highest 102; name 5's item lacks kItemHouseNumbers and keeps kNoNumber.
    EXPECT_EQ(kept.lowest[4], 5);
    EXPECT_EQ(kept.highest[4], 102);
    EXPECT_EQ(kept.lowest[5], static_cast<int32_t>(kNoNumber));
    EXPECT_EQ(kept.highest[6], static_cast<int32_t>(kNoNumber));
}

TEST_F(LinkInfoTest, PartlyChosenEntryWithoutKeptRecordsIsEmpty) {
    auto source = MainSource();
    Source("linkinfo.raz", LinkInfoRaz(source, Scratch()));
    // Only entry 1, partly chosen, whose cells lie outside the kept ranges.
    const CMapCut cut = MakeCut({1 | kPartlyChosenBit}, {{0, 4, 0, 3}, 1, {{1, 2}}});
    CLinkInfoConverter converter(cut);
    ASSERT_EQ(Convert(converter), 0);
    Bytes expected;
    PutMagic(expected, "LI07");
    // One entry at 16 (8 + 8) with 0 records; its block is only a pair table with every slot
    // empty.
    Append(expected, {1, 16, 0});
    Bytes table = PairTable({});
    expected.insert(expected.end(), table.begin(), table.end());
    EXPECT_EQ(Output("linkinfo.bin"), expected);
    EXPECT_TRUE(std::all_of(converter.RecordOffsets().begin(), converter.RecordOffsets().end(),
                            [](uint32_t offset) { return offset == kMinus1; }));
}

// A wholly chosen entry may hold a record of a cell outside the installed grid
// (links in no state's area go with the first entry): its cell word could not be
// written truly and no installed link refers to it, so it is left out.
TEST_F(LinkInfoTest, WhollyChosenRecordOutsideTheWindowIsLeftOut) {
    Source(
        "linkinfo.raz",
        LinkInfoRaz({{{0, MakeRecord(0, -1, -1)}, {0, MakeRecord(1 + 4 * 1, -1, -1)}}}, Scratch()));
    // Cell 0 is overview (0, 0), outside the window columns 1-2, rows 1-2; (1, 1) is inside and
    // becomes local cell 0.
    const CMapCut cut = MakeCut({0}, {{1, 2, 1, 2}, 1, {{1, 2}}});
    CLinkInfoConverter converter(cut);
    ASSERT_EQ(Convert(converter), 0);
    Bytes expected;
    PutMagic(expected, "LI07");
    Append(expected, {1, 16, 1});
    // 13048 is 16 plus the 13032-byte pair table: the one kept record starts right after it.
    Bytes table = PairTable({{0, {1, 13048}}});
    expected.insert(expected.end(), table.begin(), table.end());
    Append(expected, {0});
    Put16(expected, 0x0400);
    Put16(expected, 0);
    Append(expected, {kMinus1});
    EXPECT_EQ(Output("linkinfo.bin"), expected);
    // The left-out record reads kMinus1 like any record not written.
    EXPECT_EQ(converter.RecordOffsets(), (LinkInfoOffsetTable{kMinus1, 13048}));
}

TEST_F(LinkInfoTest, DamagedSourcesEndTheRun) {
    const Bytes good = LinkInfoRaz(MainSource(), Scratch());
    // Copies the good file with one word overwritten at `offset`.
    auto patched = [&](size_t offset, uint32_t value) {
        Bytes bytes = good;
        formats::StoreU32(bytes.data() + offset, value);
        return bytes;
    };
    // Entry 2's block holds five records; a count of six runs past its end.
    Bytes shortBlock = LinkInfoRaz(MainSource(), Scratch());
    {
        // Entry 2's block is rebuilt with pair counts summing to six over five encoded records and
        // put in place of the old one, and entry 2's record count is set to 6.
        auto source = MainSource();
        Bytes pairs(li::kPairTableSize);
        std::vector<li::PairEntry> entries(li::kPairEntries);
        entries[0].count = 3;  // one more than the block holds
        entries[kPairAB].count = 1;
        entries[kPairAD].count = 1;
        entries[kPairAE].count = 1;
        for (int p = 0; p < li::kPairEntries; ++p) {
            li::EncodePairEntry(entries[p], pairs.data() + li::PairEntryOffset(p));
        }
        for (const SourceRecord& r : source[2]) {
            li::EncodeRecord(r.record, pairs);
        }
        const Bytes block = Compress(pairs, Scratch());
        // Entry 2's block is the last in the file, so cutting at its offset drops only that block.
        const uint32_t at = formats::LoadU32(good.data() + li::EntryOffset(2));
        shortBlock.resize(at);
        shortBlock.insert(shortBlock.end(), block.begin(), block.end());
        formats::StoreU32(shortBlock.data() + li::EntryOffset(2) + 4, 6);
    }
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<uint32_t> chosen;
        std::u16string text;
    };
    // Each case must end the run with one message box; the chosen entries replace MainCut's but
    // keep its windows and ranges.
    const Case cases[] = {
        {"wrong magic", patched(0, 0x3630494C), {0}, u"Corrupted file: LI07"},
        {"index beyond the file", patched(4, 1000), {0}, InternalError(6011)},
        {"chosen entry beyond the count", good, {3}, InternalError(6185)},
        {"block beyond the file", patched(li::EntryOffset(0), 1u << 30), {0}, InternalError(6185)},
        {"block head damaged", patched(li::EntryOffset(0), 9), {0}, InternalError(6185)},
        {"counts of the index and the pairs differ",
         patched(li::EntryOffset(0) + 4, 4),
         {0},
         InternalError(6011)},
        {"records run past a partly chosen block",
         shortBlock,
         {2 | kPartlyChosenBit},
         InternalError(6119)},
        {"record count no file could hold",
         patched(li::EntryOffset(1) + 4, 0x7FFFFFF0),
         {0},
         InternalError(5823)},
    };
    const CMapCut base = MainCut();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source("linkinfo.raz", c.bytes);
        CMapCut cut = base;
        cut.m_chosen = c.chosen;
        // ExpectRunEnds remakes the temporary folder and sets it again before each case, since the
        // report deletes it.
        ExpectRunEnds(
            [&] {
                CLinkInfoConverter converter(cut);
                Convert(converter);
            },
            c.text);
    }
    // A missing source does not end the run: Convert returns 1.
    std::filesystem::remove(source_ / "linkinfo.raz");
    CLinkInfoConverter missing(base);
    EXPECT_EQ(Convert(missing), 1);
}

TEST_F(LinkInfoTest, FailedWriteIsTheLowDiskSpaceReport) {
    Source("linkinfo.raz", LinkInfoRaz(MainSource(), Scratch()));
    const CMapCut cut = MainCut();
    // Sets the free-space figures the report quotes; 10 << 20 bytes prints as 10.00 MB.
    ASSERT_TRUE(platform::SetDiskFreeSpace(tmp_.c_str(), {10u << 20, 100u << 20, 10u << 20}));
    platform::FailWritesAfter(20000);
    ExpectRunEnds(
        [&] {
            CLinkInfoConverter converter(cut);
            Convert(converter);
        },
        u"Error writing temporary file - low on disk space 10.00 MB.");
    // Clears both settings so that later tests write normally.
    platform::ClearWriteFailure();
    platform::ClearDiskFreeSpace();
}

// ---- "lfoidx.bin" ------------------------------------------------------------------

struct LfoName {
    uint32_t name;
    std::vector<li::LfoItem> items;
};

// "lfoidx.raz": per entry its names (none: table -1), lists of more than three
// items compressed.
Bytes LfoIdxRaz(const std::vector<std::vector<LfoName>>& entries,
                const std::filesystem::path& scratch) {
    // Layout: magic, entry count and an 8-byte slot per entry, then per entry a table of 8-byte
    // name slots followed by those names' lists.
    Bytes bytes;
    PutMagic(bytes, "LX01");
    Put32(bytes, static_cast<uint32_t>(entries.size()));
    // Reserves the entry slots; each is filled at the end of its entry's pass, once its table
    // offset is known.
    bytes.resize(8 + 8 * entries.size());
    for (size_t e = 0; e < entries.size(); ++e) {
        li::LfoEntry entry;
        if (!entries[e].empty()) {
            // The name table is reserved in full at the current end before any list is appended,
            // so each slot can take its list's offset.
            entry = {static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(entries[e].size())};
            const size_t table = bytes.size();
            bytes.resize(table + 8 * entries[e].size());
            for (size_t k = 0; k < entries[e].size(); ++k) {
                const LfoName& name = entries[e][k];
                li::EncodeLfoName({name.name, static_cast<uint32_t>(bytes.size())},
                                  bytes.data() + table + 8 * k);
                // A list is its item count followed by the items, either plain or as one
                // compressed block.
                Put32(bytes, static_cast<uint32_t>(name.items.size()));
                Bytes raw(name.items.size() * li::kLfoItemSize);
                for (size_t i = 0; i < name.items.size(); ++i) {
                    li::EncodeLfoItem(name.items[i], raw.data() + i * li::kLfoItemSize);
                }
                if (name.items.size() > 3) {
                    raw = Compress(raw, scratch);
                }
                bytes.insert(bytes.end(), raw.begin(), raw.end());
            }
        }
        // An entry with no names keeps the default LfoEntry.
        li::EncodeLfoEntry(entry, bytes.data() + li::LfoEntryOffset(static_cast<uint32_t>(e)));
    }
    return bytes;
}

// Record offsets by source record number; records 1 and 5 are not written.
const LinkInfoOffsetTable kRecords{13056, kMinus1, 200, 300, 400, kMinus1, 600};

// An item's third field is a record number: name 2 lists only records 1 and 5, so none of its
// items survive; name 9's list is compressed and holds a -1 range.
std::vector<std::vector<LfoName>> LfoSource() {
    return {
        {
            {1, {{1, 2, 0}, {3, 4, 1}, {5, 6, 2}}},             // three, plain
            {2, {{0, 0, 1}, {0, 0, 5}, {0, 0, 1}, {0, 0, 5}}},  // four, none kept
            {9, {{-1, -1, 3}, {7, 8, 4}, {9, 9, 5}, {10, 12, 6}}},
        },
        {},
        {{0, {{0, 0, 0}}}},
        {{3, {{0, 0, 5}}}},
    };
}

class LfoIdxTest : public ConverterTest {};

TEST_F(LfoIdxTest, KeptNamesAndItemsAreRenumberedAndListsArePlain) {
    Source("lfoidx.raz", LfoIdxRaz(LfoSource(), roots_.base() / "scratch.bin"));
    // Entry 0 is wholly chosen and entries 1 and 3 partly; the four-name table passed to Write
    // leaves name 9 beyond it.
    const CMapCut cut = MakeCut({0, 1 | kPartlyChosenBit, 3 | kPartlyChosenBit});
    CLfoIdxConverter converter(cut);
    converter.ReadSource(src_.c_str());
    ASSERT_EQ(converter.Write(src_.c_str(), tmp_.c_str(), kRecords, {500, 510, 520, 530}), 0);

    Bytes expected;
    PutMagic(expected, "LX01");
    // Entry 0 keeps names 1 and 9; entry 1 has no names; entry 3 keeps none.
    Append(expected, {3, 32, 2, kMinus1, 0, kMinus1, 0});
    // Name 1 is 510 with its list at 48, right after the 16-byte table; name 9 is kMinus2 with its
    // list at 48 + 4 + 2 * 12 = 76.
    Append(expected, {510, 48, kMinus2, 76});
    // Name 1: the item of record 1 is dropped, and each kept item has its record number replaced
    // by the record's offset.
    Append(expected, {2, 1, 2, 13056, 5, 6, 200});
    // Name 9: the item of record 5 is dropped, and the source block is written back as a plain
    // list of three.
    Append(expected, {3, kMinus1, kMinus1, 300, 7, 8, 400, 10, 12, 600});
    EXPECT_EQ(Output("lfoidx.bin"), expected);
}

TEST_F(LfoIdxTest, DamagedSourcesEndTheRun) {
    const std::filesystem::path scratch = roots_.base() / "scratch.bin";
    const Bytes good = LfoIdxRaz(LfoSource(), scratch);
    // The first name's list (plain, three items) starts at 64, the second (a block)
    // at 104.
    ASSERT_EQ(U32At(good, 40 + 4), 64u);
    ASSERT_EQ(U32At(good, 48 + 4), 104u);
    auto patched = [&](size_t offset, uint32_t value) {
        Bytes bytes = good;
        formats::StoreU32(bytes.data() + offset, value);
        return bytes;
    };
    // Cut at 80, inside the first plain list, which runs to 104.
    Bytes cut = good;
    cut.resize(80);
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t entry;
        std::u16string text;
    };
    // Entry 4 is beyond the four entries; the word at 104 is the second list's item count, so 5
    // claims more items than its block of four holds.
    const Case cases[] = {
        {"wrong magic", patched(0, 0x3130584D), 0, u"Corrupted file: LX01"},
        {"index beyond the file", patched(4, 100), 0, InternalError(6517)},
        {"chosen entry beyond the count", good, 4, InternalError(6517)},
        {"name table beyond the file", patched(8 + 4, 1000), 0, InternalError(6517)},
        {"list beyond the file", patched(40 + 4, 1u << 20), 0, InternalError(6585)},
        {"plain list cut short", cut, 0, InternalError(6585)},
        {"block of the wrong size", patched(104, 5), 0, InternalError(6686)},
        {"block damaged", patched(104 + 4 + 4, 0xFFFFFFFF), 0, InternalError(6686)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source("lfoidx.raz", c.bytes);
        // Only c.entry, wholly chosen.
        const CMapCut chosen = MakeCut({c.entry});
        ExpectRunEnds(
            [&] {
                CLfoIdxConverter converter(chosen);
                converter.ReadSource(src_.c_str());
                converter.Write(src_.c_str(), tmp_.c_str(), kRecords, {500, 510, 520, 530});
            },
            c.text);
    }
    std::filesystem::remove(source_ / "lfoidx.raz");
    // Unlike a missing linkinfo.raz, a missing lfoidx.raz ends the run already in ReadSource.
    ExpectRunEnds([&] { CLfoIdxConverter(MakeCut({0})).ReadSource(src_.c_str()); },
                  InternalError(6437));
}

// ---- The whole chain on built discs --------------------------------------------------

namespace fs = std::filesystem;

struct Step {
    const char* files;
    double seconds;
};

struct ConverterChain {
    NameOffsetTable names;
    LinkInfoOffsetTable records;
    std::vector<Step> steps;
};

// The converters in the generation's order, with the place offsets the area
// converter would hand on.
ConverterChain RunChain(const CMapCut& cut, const std::u16string& src, const std::u16string& tmp,
                        const PlaceOffsetTable& places) {
    ConverterChain chain;
    // Runs a step and records its wall time under the names of the files it writes.
    auto timed = [&](const char* files, const std::function<void()>& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        chain.steps.push_back(
            {files,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
    };
    CStnlConverter stnl(cut);
    CNamesConverter names;
    // stnl reads the name index first, so names.bin is written with only the names stnl reports as
    // used.
    timed("names.bin", [&] {
        stnl.ReadNameIndex(src.c_str());
        names.ReadSource(src.c_str());
        EXPECT_EQ(names.Write(src.c_str(), tmp.c_str(), stnl.UsedNames()), 0);
    });
    // The name offsets from names.bin feed the link information, lfoidx and stnl conversions.
    chain.names = names.NameOffsets();
    CLsrConverter lsr;
    CLinkInfoConverter linkInfo(cut);
    // lsr is read before linkinfo.bin is written, since writing adds name pairs to it.
    timed("linkinfo.bin", [&] {
        lsr.ReadSource(src.c_str());
        SourceGrids grids;
        ASSERT_TRUE(ReadSourceGrids(src.c_str(), &grids));
        linkInfo.ReadSource(src.c_str());
        EXPECT_EQ(linkInfo.Write(src.c_str(), tmp.c_str(), chain.names, places, grids, lsr), 0);
    });
    chain.records = linkInfo.RecordOffsets();
    // lfoidx needs the record offsets of linkinfo.bin.
    timed("lfoidx.bin", [&] {
        CLfoIdxConverter lfoIdx(cut);
        lfoIdx.ReadSource(src.c_str());
        EXPECT_EQ(lfoIdx.Write(src.c_str(), tmp.c_str(), chain.records, chain.names), 0);
    });
    // lsr is written only after linkinfo has added its name pairs.
    timed("lsr.bin, lsrs.bin", [&] { EXPECT_EQ(lsr.Write(tmp.c_str()), 0); });
    // stnl goes last: it needs the name offsets and sizes and the names kept by partly chosen link
    // records.
    timed("stnl.bin", [&] {
        EXPECT_EQ(stnl.Write(src.c_str(), tmp.c_str(), chain.names, names.NameSizes(),
                             linkInfo.KeptNames()),
                  0);
    });
    return chain;
}

// Place offsets for the places of the chosen areas of "az.raw", as distinct values.
PlaceOffsetTable PlacesOf(const fs::path& azRaw, const CMapCut& cut) {
    namespace az = formats::areas;
    const Bytes bytes = ReadBytes(azRaw);
    // Walks the variable-size area entries of az.raw; a place's number is its position over all
    // areas, chosen or not.
    const uint16_t count = formats::LoadU16(bytes.data() + az::kAreaCountOffset);
    std::set<uint32_t> chosen;
    for (int i = 0; i < cut.ChosenCount(); ++i) {
        chosen.insert(cut.ChosenEntry(i));
    }
    PlaceOffsetTable places;
    size_t at = az::kAreaEntriesOffset;
    for (uint32_t area = 0; area < count; ++area) {
        // The entry's first byte gives its size through AreaEntrySize; the fixed part starts after
        // it.
        const az::AreaEntry entry = az::DecodeAreaFixed(bytes.data() + at + 1);
        for (uint32_t k = 0; k < (entry.placeWord & az::kPlaceCountMask); ++k) {
            // Places of chosen areas get distinct offsets 0x100000 + 4 * number, e.g. place 3 gets
            // 0x10000C; all others get kMinus1.
            places.push_back(
                chosen.count(area) ? 0x100000 + 4 * static_cast<uint32_t>(places.size()) : kMinus1);
        }
        at += az::AreaEntrySize(bytes[at]);
    }
    return places;
}

// Reads the written files back and checks that every reference lands where it
// should; `counts` gets the record count of each entry of "linkinfo.bin".
void CheckWrittenFiles(const fs::path& src, const fs::path& tmp, const CMapCut& cut,
                       const ConverterChain& chain, std::vector<uint32_t>* counts = nullptr) {
    // names.raw holds length-prefixed names from offset 4, numbered in file order; each written
    // name must read back the same text at its offset.
    const Bytes namesRaw = ReadBytes(src / "names.raw");
    const Bytes names = ReadBytes(tmp / "names.bin");
    std::set<uint32_t> nameOffsets;
    for (size_t n = 0, at = 4; n < chain.names.size(); ++n) {
        const std::string text(namesRaw.begin() + at + 1, namesRaw.begin() + at + 1 + namesRaw[at]);
        if (chain.names[n] != kMinus1) {
            const uint32_t offset = chain.names[n];
            EXPECT_EQ(
                std::string(names.begin() + offset + 1, names.begin() + offset + 1 + names[offset]),
                text);
            nameOffsets.insert(offset);
        }
        at += 1 + namesRaw[at];
    }
    // Each letter-pair index entry must cover a contiguous run of names of that pair, and its byte
    // total must match.
    for (int pair = 0; pair < nm::kLetterPairs; ++pair) {
        const nm::IndexEntry entry =
            nm::DecodeIndexEntry(names.data() + nm::IndexEntryOffset(pair));
        uint32_t at = entry.firstOffset, bytes = 0;
        for (uint32_t k = 0; k < entry.count; ++k) {
            EXPECT_EQ(nm::LetterPairOfName(std::string_view(
                          reinterpret_cast<const char*>(names.data() + at + 1), names[at])),
                      pair);
            bytes += 1 + names[at];
            at += 1 + names[at];
        }
        EXPECT_EQ(bytes, entry.bytes);
    }
    // A name reference is valid if it is kMinus2 or the offset of a written name.
    auto validName = [&](uint32_t name) { return name == kMinus2 || nameOffsets.count(name) > 0; };

    const Bytes linkInfo = ReadBytes(tmp / "linkinfo.bin");
    std::set<uint32_t> recordOffsets;
    for (uint32_t offset : chain.records) {
        if (offset != kMinus1) {
            recordOffsets.insert(offset);
        }
    }
    const Bytes lsr = ReadBytes(tmp / "lsr.bin");
    const Bytes lsrs = ReadBytes(tmp / "lsrs.bin");
    size_t records = 0;
    EXPECT_EQ(U32At(linkInfo, 4), static_cast<uint32_t>(cut.ChosenCount()));
    for (int i = 0; i < cut.ChosenCount(); ++i) {
        const li::Entry entry = li::DecodeEntry(linkInfo.data() + li::EntryOffset(i));
        if (counts) {
            counts->push_back(entry.recordCount);
        }
        // Records follow the pair table back to back and pairs are walked in order, so each
        // nonempty pair must start where the previous one ended.
        uint32_t at = entry.blockOffset + static_cast<uint32_t>(li::kPairTableSize);
        for (int p = 0; p < li::kPairEntries; ++p) {
            const li::PairEntry pair =
                li::DecodePairEntry(linkInfo.data() + entry.blockOffset + li::PairEntryOffset(p));
            EXPECT_EQ(pair.first, pair.count ? at : kMinus1);
            for (uint32_t k = 0; k < pair.count; ++k, ++records) {
                EXPECT_TRUE(recordOffsets.count(at)) << at;
                li::Record record;
                const size_t size =
                    li::DecodeRecord(linkInfo.data() + at, linkInfo.size() - at, record);
                ASSERT_GT(size, 0u);
                for (const li::NameItem& item : record.items) {
                    EXPECT_TRUE(validName(item.name)) << item.name;
                }
                if (record.addressWord & li::kHasNamePair) {
                    const uint32_t pairAt = record.namePair;
                    // Name pair references point at 8-byte lsr.bin slots from offset 4; each
                    // slot's two words are kMinus1 or the offset of a length-prefixed string
                    // inside lsrs.bin.
                    ASSERT_EQ((pairAt - 4) % 8, 0u);
                    ASSERT_LE(pairAt + 8, lsr.size());
                    for (uint32_t text : {U32At(lsr, pairAt), U32At(lsr, pairAt + 4)}) {
                        EXPECT_TRUE(text == kMinus1 ||
                                    (text >= 4 && text + 1 + lsrs[text] <= lsrs.size()));
                    }
                }
                // Cell indexes are local to the cut's window of that layer, so each must be below
                // its column count times row count.
                const int layer = record.cellWord & li::kDetailedCell ? 1 : 0;
                EXPECT_LT(record.cellWord & li::kCellIndexMask,
                          static_cast<uint32_t>(cut.m_window[layer].columnCount *
                                                cut.m_window[layer].rowCount));
                at += static_cast<uint32_t>(size);
            }
        }
    }
    // Every record found is in the offset table and the counts match, so the table lists each
    // written record once.
    EXPECT_EQ(records, recordOffsets.size());

    const Bytes lfoIdx = ReadBytes(tmp / "lfoidx.bin");
    for (int i = 0; i < cut.ChosenCount(); ++i) {
        const li::LfoEntry entry = li::DecodeLfoEntry(lfoIdx.data() + li::LfoEntryOffset(i));
        uint32_t previous = 0;
        for (uint32_t k = 0; k < entry.nameCount; ++k) {
            const li::LfoName name = li::DecodeLfoName(lfoIdx.data() + entry.nameTable + 8 * k);
            EXPECT_TRUE(validName(name.name));
            // Names must ascend strictly within an entry.
            EXPECT_GT(name.name, previous) << "names ascend";
            previous = name.name;
            const uint32_t count = U32At(lfoIdx, name.list);
            EXPECT_GT(count, 0u);
            for (uint32_t item = 0; item < count; ++item) {
                // Items are 12 bytes after the count word; their third word must be a written
                // record's offset.
                EXPECT_TRUE(recordOffsets.count(U32At(lfoIdx, name.list + 4 + 12 * item + 8)));
            }
        }
    }

    const Bytes stnl = ReadBytes(tmp / "stnl.bin");
    for (int i = 0; i < cut.ChosenCount(); ++i) {
        // stnl.bin entries are 12 bytes from offset 8; the first word of each item must be a valid
        // name.
        const ni::StreetEntry entry = ni::DecodeStreetEntry(stnl.data() + 8 + 12 * i);
        for (uint32_t k = 0; k < entry.count; ++k) {
            EXPECT_TRUE(validName(U32At(stnl, entry.itemsOffset + 12 * k)));
        }
    }
}

class BuiltDiscTest : public ConverterTest {
  protected:
    // Builds the discs and loads the region tables of their program folder.
    void Build(discmaker::Network network) {
        // The first disc's mapdata folder is the source folder for the chain.
        out_ = roots_.base() / "disc";
        discmaker::BuildDiscs(network, out_);
        disc1_ = out_ / "CD1" / "mapdata";
        // Loads the region tables of all three layers from the discs' top folder; Cut needs them.
        for (int layer = 0; layer < 3; ++layer) {
            ASSERT_EQ(tables_[layer].Load(layer, platform::HostPathText(out_).c_str()), 0);
        }
    }
    // Turns choice words into a cut through ComputeMapCut, which must return 0.
    CMapCut Cut(std::vector<DWORD> choice) {
        CMapCut cut;
        CMapSelectionBase selection(&cut, {&tables_[0], &tables_[1], &tables_[2]});
        EXPECT_EQ(ComputeMapCut(&selection, choice.data(), static_cast<int>(choice.size())), 0);
        return cut;
    }
    ConverterChain Run(const CMapCut& cut) {
        // Empties the temporary folder so that files of an earlier run cannot pass for new ones.
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        return RunChain(cut, platform::HostPathText(disc1_), tmp_,
                        PlacesOf(disc1_ / "az.raw", cut));
    }

    fs::path out_;
    fs::path disc1_;
    CRegionData tables_[3];
};

TEST_F(BuiltDiscTest, TownConvertsWhollyAndByHalves) {
    Build(discmaker::BuildTown(7, 400));
    namespace sd = formats::source_disc;
    const Bytes source = ReadBytes(disc1_ / "linkinfo.raz");

    // California by both halves and Nevada: every record of both entries.
    const CMapCut whole = Cut({sd::ChoiceWord(4, 3), sd::ChoiceWord(28, 1)});
    ASSERT_EQ(whole.ChosenCount(), 2);
    ASSERT_TRUE(whole.IsWhollyChosen(0) && whole.IsWhollyChosen(1));
    const ConverterChain all = Run(whole);
    std::vector<uint32_t> counts;
    CheckWrittenFiles(disc1_, temp_, whole, all, &counts);
    ASSERT_EQ(counts.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // A wholly chosen entry keeps every record: its count matches the source index's record
        // count for the same entry.
        EXPECT_EQ(counts[i], U32At(source, li::EntryOffset(whole.ChosenEntry(i)) + 4));
    }

    // The northern half alone: fewer records, all of them in kept cells.
    const CMapCut north = Cut({sd::ChoiceWord(4, 1)});
    ASSERT_EQ(north.ChosenCount(), 1);
    ASSERT_FALSE(north.IsWhollyChosen(0));
    const ConverterChain half = Run(north);
    std::vector<uint32_t> halfCounts;
    CheckWrittenFiles(disc1_, temp_, north, half, &halfCounts);
    ASSERT_EQ(halfCounts.size(), 1u);
    EXPECT_GT(halfCounts[0], 0u);
    // Partly chosen: some records are dropped, but not all.
    EXPECT_LT(halfCounts[0], U32At(source, li::EntryOffset(north.ChosenEntry(0)) + 4));
    const Bytes stnl = ReadBytes(temp_ / "stnl.bin");
    // Word 12 of stnl.bin is the first street entry's count, compared with the same entry's count
    // in stnl.raw.
    EXPECT_LT(U32At(stnl, 12),
              U32At(ReadBytes(disc1_ / "stnl.raw"), 8 + 12 * north.ChosenEntry(0) + 4))
        << "the partly chosen street list keeps the streets of the kept records";
}

// Conversion time and size of each file for the Andorra extract, printed.
TEST_F(BuiltDiscTest, AndorraFigures) {
    // Runs only where the shared OpenStreetMap data is present.
    const fs::path file = testing_support::SharedOsmFolder() / "andorra.osm.pbf";
    if (!fs::exists(file)) {
        GTEST_SKIP() << "no " << file.string() << ": the shared OpenStreetMap data is not here";
    }
    discmaker::Network network = discmaker::ReadOsm(file, "ON");
    std::vector<DWORD> choice;
    for (const discmaker::Region& region : network.regions) {
        // Chooses every combinable region wholly: with n sub areas the mask is (1 << n) - 1, e.g.
        // 7 for three; without sub areas it is 1.
        if (region.combinable) {
            choice.push_back(formats::source_disc::ChoiceWord(
                region.number, region.subAreas.empty() ? 1 : (1u << region.subAreas.size()) - 1));
        }
    }
    Build(std::move(network));
    const CMapCut cut = Cut(choice);
    ASSERT_GT(cut.ChosenCount(), 0);
    const ConverterChain chain = Run(cut);
    CheckWrittenFiles(disc1_, temp_, cut, chain);
    for (const Step& step : chain.steps) {
        std::string sizes;
        for (const char* name :
             {"names.bin", "linkinfo.bin", "lfoidx.bin", "lsr.bin", "lsrs.bin", "stnl.bin"}) {
            // Sizes are printed for each file named in the step's label, so the lsr step prints
            // both lsr.bin and lsrs.bin.
            if (std::string(step.files).find(name) != std::string::npos) {
                sizes += std::string(" ") + name + " " +
                         std::to_string(fs::file_size(temp_ / name)) + " bytes";
            }
        }
        std::printf("andorra: %-18s %.4f s%s\n", step.files, step.seconds, sizes.c_str());
    }
}

}  // namespace
