/*
 * Tests three converters that turn raw name sources into output files: a names converter
 * (names.raw to names.bin), a street list converter (nameidx.bin and stnl.raw to stnl.bin,
 * filtered by a map cut), and one for paired records and their texts (lsr.raw and lsrs.raw to
 * lsr.bin and lsrs.bin). Each section builds source bytes with small helpers and places them in
 * the fixture's source directory with Source. It then runs the converter and compares Output bytes
 * against a hand-built expectation. Damaged inputs are checked with ExpectRunEnds, which expects
 * the call to end the run with the given message rather than return.
 */
#include "mapferry/convert/name_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "formats/names.h"
#include "tests/mapferry/convert/disc_fixture_names.h"

namespace {

using namespace names_fixture;
namespace nm = formats::names;

// ---- "names.bin" -------------------------------------------------------------------

Bytes NamesRaw(const std::vector<std::string>& names) {
    Bytes bytes;
    // The raw names file is the magic followed directly by the texts, with no count field.
    PutMagic(bytes, "NM00");
    for (const std::string& name : names) {
        PutText(bytes, name);
    }
    return bytes;
}

class NamesTest : public ConverterTest {
  protected:
    // Reads and writes against the same source directory; the tests treat a return of 0 as
    // success.
    int Convert(const UsedNameFlags& used) {
        converter_.ReadSource(src_.c_str());
        return converter_.Write(src_.c_str(), tmp_.c_str(), used);
    }
    CNamesConverter converter_;
};

TEST_F(NamesTest, UsedNamesAreWrittenInSourceOrderWithTheirIndex) {
    // Name 6's second byte has no letter code; name 7 lies beyond the last used
    // name and is cut short, which must not matter.
    Bytes raw = NamesRaw({"", "A", "AB", "AC", "AD", "AD E", "Ab"});
    // These bytes form a name 7 that is cut short; only used names up to index 6 must be readable.
    raw.insert(raw.end(), {9, 'Z', 'Z'});
    Source("names.raw", raw);
    // Name 3 ("AC") is unused, so it gets offset kMinus1 and size 0, and its pair gets no index
    // entry.
    ASSERT_EQ(Convert({1, 1, 1, 0, 1, 1, 1}), 0);

    Bytes expected;
    PutMagic(expected, "NM02");
    // The index area is zero-filled up to kDeviceNamesOffset, and only pairs holding used names
    // get entries.
    expected.resize(nm::kDeviceNamesOffset, 0);
    // Each entry holds the pair's first name offset, its name count and their summed sizes, e.g.
    // "AD" and "AD E" give 2 names and 3 + 5 = 8 bytes.
    auto entry = [&](int pair, uint32_t first, uint32_t count, uint32_t bytes) {
        nm::EncodeIndexEntry({first, count, bytes}, expected.data() + nm::IndexEntryOffset(pair));
    };
    entry(0, 19540, 1, 1);             // "": first and second code 0, one zero byte
    entry(11 * 44 + 0, 19541, 1, 2);   // "A": second code of the terminator
    entry(11 * 44 + 19, 19543, 1, 3);  // "AB"
    entry(11 * 44 + 21, 19546, 2, 8);  // "AD" and "AD E"
    // Texts follow in source order, skipping unused "AC" but keeping "Ab" even though it has no
    // index entry.
    for (const char* name : {"", "A", "AB", "AD", "AD E", "Ab"}) {
        PutText(expected, name);
    }
    EXPECT_EQ(Output("names.bin"), expected);
    // Each offset is the previous one plus that name's size: 19541 = 19540 + 1, and 19546 = 19543
    // + 3, with unused name 3 skipped.
    EXPECT_EQ(converter_.NameOffsets(),
              (NameOffsetTable{19540, 19541, 19543, kMinus1, 19546, 19549, 19554}));
    // Each size is the text length plus one, e.g. 1 for "" and 5 for "AD E".
    EXPECT_EQ(converter_.NameSizes(), (NameSizeTable{1, 2, 3, 0, 3, 5, 3}));
}

TEST_F(NamesTest, NothingUsedGivesTheEmptyIndexAndAMissingSourceOne) {
    Source("names.raw", NamesRaw({"A", "B"}));
    // With no used names, only the magic and the zeroed index are written, and the offset table
    // stays empty.
    ASSERT_EQ(Convert({}), 0);
    Bytes expected;
    PutMagic(expected, "NM02");
    expected.resize(nm::kDeviceNamesOffset, 0);
    EXPECT_EQ(Output("names.bin"), expected);
    EXPECT_TRUE(converter_.NameOffsets().empty());

    CNamesConverter missing;
    // A source directory that does not exist makes Write return 1 instead of ending the run.
    missing.ReadSource((src_ + u"/nowhere").c_str());
    EXPECT_EQ(missing.Write(src_.c_str(), tmp_.c_str(), {1}), 1);

    // The flag is already set before Write, so Write returns kConvertCancelled.
    std::atomic<int> cancel{1};
    CNamesConverter cancelled;
    cancelled.SetCancelFlag(&cancel);
    cancelled.ReadSource(src_.c_str());
    EXPECT_EQ(cancelled.Write(src_.c_str(), tmp_.c_str(), {1}), convert_io::kConvertCancelled);
}

TEST_F(NamesTest, DamagedSourcesEndTheRun) {
    struct Case {
        const char* what;
        Bytes raw;
        UsedNameFlags used;
        std::u16string text;
    };
    Bytes shortName = NamesRaw({"A", "B"});
    // The appended name is the used name 2, and it is cut short.
    shortName.insert(shortName.end(), {5, 'C', 'D'});
    Bytes longName = NamesRaw({"A", std::string(72, 'X'), "B"});
    // The long unused name still ends the run, so names are checked even when they are skipped.
    const Case cases[] = {
        {"ends before the last used name", NamesRaw({"A", "B"}), {1, 0, 1}, InternalError(5057)},
        {"ends inside a used name", shortName, {0, 0, 1}, InternalError(5057)},
        {"an unused name longer than 71", longName, {1, 0, 1}, InternalError(5057)},
        {"wrong magic", {'N', 'M', '0', '2', 1, 'A'}, {1}, u"Corrupted file: NM00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source("names.raw", c.raw);
        ExpectRunEnds(
            [&] {
                CNamesConverter converter;
                converter.ReadSource(src_.c_str());
                converter.Write(src_.c_str(), tmp_.c_str(), c.used);
            },
            c.text);
    }
}

// ---- "stnl.bin" --------------------------------------------------------------------

// "nameidx.bin" with a name count and per entry its name numbers.
Bytes NameIdx(uint32_t nameCount, const std::vector<std::vector<uint32_t>>& entries) {
    // Layout: magic, name count and entry count (12 bytes), then an 8-byte offset and count per
    // entry, then all the 4-byte name numbers.
    Bytes bytes;
    PutMagic(bytes, "NI00");
    Put32(bytes, nameCount);
    Put32(bytes, static_cast<uint32_t>(entries.size()));
    // With three entries, the first name list starts at 12 + 8 * 3 = 36.
    uint32_t at = 12 + 8 * static_cast<uint32_t>(entries.size());
    for (const auto& names : entries) {
        Put32(bytes, at);
        Put32(bytes, static_cast<uint32_t>(names.size()));
        at += 4 * static_cast<uint32_t>(names.size());
    }
    for (const auto& names : entries) {
        for (uint32_t name : names) {
            Put32(bytes, name);
        }
    }
    return bytes;
}

// One street list item: a name number with its low and high house numbers.
struct Item {
    uint32_t name;
    uint32_t low;
    uint32_t high;
};
struct StnlEntry {
    std::vector<Item> items;
    // Summed byte size of the entry's names, stored per entry.
    uint32_t nameBytes;
};

// "stnl.raw" or the expected "stnl.bin": entries, then their items in order.
Bytes Stnl(const std::vector<StnlEntry>& entries) {
    Bytes bytes;
    PutMagic(bytes, "SN01");
    Put32(bytes, static_cast<uint32_t>(entries.size()));
    // The items start after the 8-byte header and a 12-byte record per entry; with three entries
    // that is 44, matching the expected table.
    uint32_t at = 8 + 12 * static_cast<uint32_t>(entries.size());
    for (const StnlEntry& entry : entries) {
        Put32(bytes, at);
        Put32(bytes, static_cast<uint32_t>(entry.items.size()));
        Put32(bytes, entry.nameBytes);
        at += 12 * static_cast<uint32_t>(entry.items.size());
    }
    for (const StnlEntry& entry : entries) {
        for (const Item& item : entry.items) {
            Put32(bytes, item.name);
            Put32(bytes, item.low);
            Put32(bytes, item.high);
        }
    }
    return bytes;
}

class StnlTest : public ConverterTest {
  protected:
    void SetUp() override {
        ConverterTest::SetUp();
        // The name count is 10, so name 9 is valid; name 7 appears in stnl.raw but in no
        // name-index entry.
        Source("nameidx.bin", NameIdx(10, {{1, 2}, {3, 9}, {2, 4, 5}}));
        Source("stnl.raw", Stnl({
                               {{{1, 10, 20}, {2, kNoNumber, kNoNumber}, {7, 1, 2}}, 99},
                               {{{3, 5, 6}}, 7},
                               {{{2, 0, 0}, {4, 0, 0}, {5, 0, 0}}, 55},
                           }));
    }
};

TEST_F(StnlTest, WhollyChosenEntriesAreCopiedAndPartlyChosenOnesKeepWhatTheLinksUse) {
    // Entry 0 is wholly chosen, while entries 1 and 2 carry kPartlyChosenBit.
    const CMapCut cut = MakeCut({0, 1 | kPartlyChosenBit, 2 | kPartlyChosenBit});
    CStnlConverter converter(cut);
    converter.ReadNameIndex(src_.c_str());
    // Used names are the union of the chosen entries' name-index lists (1, 2, 3, 9, 2, 4, 5),
    // which is why 7 stays unset.
    EXPECT_EQ(converter.UsedNames(), (UsedNameFlags{0, 1, 1, 1, 1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(converter.HighestUsedName(), 9);

    // Names 1, 2, 4, 5 written; 7 lies beyond the written names.
    const NameOffsetTable offsets{kMinus1, 100, 200, kMinus1, 300, 400};
    const NameSizeTable sizes{0, 5, 6, 0, 7, 8};
    KeptLinkNames kept;
    kept.used = {0, 0, 1, 0, 0, 1};
    kept.lowest = {kNoNumber, kNoNumber, 3, kNoNumber, kNoNumber, kNoNumber};
    kept.highest = {kNoNumber, kNoNumber, 40, kNoNumber, kNoNumber, kNoNumber};
    // Only names 2 and 5 are kept by the links, so partly chosen entries keep nothing else.
    ASSERT_EQ(converter.Write(src_.c_str(), tmp_.c_str(), offsets, sizes, kept), 0);

    Bytes expected;
    PutMagic(expected, "SN01");
    Put32(expected, 3);
    // Entry table: (44, 3, 99) keeps the source sum; entry 1 is (80, 0, 0); entry 2 at 80 has 2
    // items and 6 + 8 = 14 bytes.
    for (uint32_t value : {44u, 3u, 99u, 80u, 0u, 0u, 80u, 2u, 14u}) {
        Put32(expected, value);
    }
    // Entry 0 keeps its count and byte sum; the partly chosen entry 1 keeps no item;
    // entry 2 keeps names 2 and 5, with the kept records' house numbers.
    for (uint32_t value : {100u, 10u, 20u, 200u, kNoNumber, kNoNumber, kMinus2, 1u, 2u,  //
                           200u, 3u, 40u, 400u, kNoNumber, kNoNumber}) {
        // Name 7 is past the six-entry offset table and gets kMinus2; name 4 is dropped because
        // kept.used[4] is 0; kept items take lowest and highest from kept, replacing the source
        // zeros.
        Put32(expected, value);
    }
    EXPECT_EQ(Output("stnl.bin"), expected);
}

TEST_F(StnlTest, DamagedSourcesEndTheRun) {
    struct Case {
        const char* what;
        std::vector<uint32_t> chosen;
        const char* file;
        Bytes bytes;
        bool write;  // fails only when writing
        std::u16string text;
    };
    Bytes shortIndex = NameIdx(10, {{1, 2}, {3}});
    // Removing two bytes cuts off entry 1's name list.
    shortIndex.resize(shortIndex.size() - 2);
    const Case cases[] = {
        {"chosen entry beyond the name index",
         {0, 3},
         nullptr,
         {},
         false,
         InternalError(u"State count error.", 7409)},
        {"name number beyond the name count",
         {0},
         "nameidx.bin",
         NameIdx(2, {{1, 2}}),
         false,
         InternalError(u"Name count error.", 7427)},
        {"names beyond the end of the index",
         {1},
         "nameidx.bin",
         shortIndex,
         false,
         InternalError(7418)},
        {"entry table beyond the end",
         {0},
         "nameidx.bin",
         {'N', 'I', '0', '0', 9, 0, 0, 0, 9},
         false,
         InternalError(7368)},
        {"wrong street list magic",
         {0},
         "stnl.raw",
         {'S', 'N', '0', '0', 0, 0, 0, 0},
         false,
         u"Corrupted file: SN01"},
        {"street list entries beyond the end",
         {0},
         "stnl.raw",
         {'S', 'N', '0', '1', 3, 0, 0, 0},
         false,
         InternalError(7236)},
        {"items beyond the end",
         {0},
         "stnl.raw",
         Stnl({{{{1, 0, 0}}, 2}, {{}, 0}, {{}, 0}}),
         true,
         InternalError(7271)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the default sources that an earlier case replaced.
        SetUp();
        if (c.file) {
            Bytes bytes = c.bytes;
            if (c.write) {
                // Write cases lose their last byte, so only the final item is cut short.
                bytes.resize(bytes.size() - 1);
            }
            Source(c.file, bytes);
        }
        const CMapCut cut = MakeCut(c.chosen);
        ExpectRunEnds(
            [&] {
                CStnlConverter converter(cut);
                converter.ReadNameIndex(src_.c_str());
                // Cases marked as read failures must end the run inside ReadNameIndex; reaching
                // this line fails with "read".
                ASSERT_TRUE(c.write) << "read";
                converter.Write(src_.c_str(), tmp_.c_str(), {}, {}, {});
            },
            c.text);
    }
}

TEST_F(StnlTest, MissingSourcesAreNamed) {
    const CMapCut cut = MakeCut({0});
    std::filesystem::remove(source_ / "nameidx.bin");
    ExpectRunEnds([&] { CStnlConverter(cut).ReadNameIndex(src_.c_str()); },
                  InternalError(u"Error opening nameidx.bin.", 7352));
    std::filesystem::remove(source_ / "stnl.raw");
    // nameidx.bin is still missing here, yet stnl.raw is named, so stnl.raw is opened first.
    ExpectRunEnds([&] { CStnlConverter(cut).ReadNameIndex(src_.c_str()); },
                  InternalError(u"Error opening stnl.raw.", 7332));
}

// ---- "lsr.bin" and "lsrs.bin" ------------------------------------------------------

Bytes LsrRaw(const std::vector<std::pair<int32_t, int32_t>>& records, int extraCount = 0) {
    Bytes bytes;
    // Layout: magic, a record count inflated by extraCount, then 4-byte name and exit pairs.
    PutMagic(bytes, "LN00");
    Put32(bytes, static_cast<uint32_t>(records.size() + extraCount));
    for (const auto& [name, exit] : records) {
        Put32(bytes, static_cast<uint32_t>(name));
        Put32(bytes, static_cast<uint32_t>(exit));
    }
    return bytes;
}

Bytes LsrsRaw(const std::vector<std::string>& texts, int extraCount = 0) {
    Bytes bytes;
    PutMagic(bytes, "LS00");
    // Layout: magic, a text count inflated by extraCount, then the texts.
    Put32(bytes, static_cast<uint32_t>(texts.size() + extraCount));
    for (const std::string& text : texts) {
        PutText(bytes, text);
    }
    return bytes;
}

class LsrTest : public ConverterTest {
  protected:
    void SetUp() override {
        ConverterTest::SetUp();
        // Record 1 names text 3 with exit -1; text 2 is used by no record.
        Source("lsr.raw", LsrRaw({{0, 1}, {3, -1}, {2, 2}}));
        Source("lsrs.raw", LsrsRaw({"MAIN ST", "12A", "UNUSED", "I-5 N"}));
    }
};

TEST_F(LsrTest, AddedRecordsKeepTheirOrderAndOnlyTheirTextsAreCopied) {
    CLsrConverter converter;
    converter.ReadSource(src_.c_str());
    // AddRecord returns the new pair's offset in lsr.bin, 4 + 8 * its position, so 4, 12, 20; a
    // repeated record is added again.
    EXPECT_EQ(converter.AddRecord(1), 4u);
    EXPECT_EQ(converter.AddRecord(0), 12u);
    EXPECT_EQ(converter.AddRecord(1), 20u);
    EXPECT_EQ(converter.AddedRecords(), (NamePairTable{1, 0, 1}));
    ASSERT_EQ(converter.Write(tmp_.c_str()), 0);

    Bytes pairs;
    PutMagic(pairs, "LN00");
    // Texts are mapped to their lsrs.bin offsets: record 1 becomes (16, -1) and record 0 becomes
    // (4, 12), while exit -1 stays kMinus1.
    for (uint32_t value : {16u, kMinus1, 4u, 12u, 16u, kMinus1}) {
        Put32(pairs, value);
    }
    EXPECT_EQ(Output("lsr.bin"), pairs);
    // Texts are written once each, in source order rather than add order; "UNUSED" is left out,
    // and no count follows the magic.
    Bytes texts;
    PutMagic(texts, "LS00");
    PutText(texts, "MAIN ST");  // at 4
    PutText(texts, "12A");      // at 12
    PutText(texts, "I-5 N");    // at 16
    EXPECT_EQ(Output("lsrs.bin"), texts);

    CLsrConverter empty;
    empty.ReadSource(src_.c_str());
    // With no added records, each output holds only its magic.
    ASSERT_EQ(empty.Write(tmp_.c_str()), 0);
    EXPECT_EQ(Output("lsr.bin"), (Bytes{'L', 'N', '0', '0'}));
    EXPECT_EQ(Output("lsrs.bin"), (Bytes{'L', 'S', '0', '0'}));
}

TEST_F(LsrTest, DamagedSourcesEndTheRun) {
    struct Case {
        const char* what;
        Bytes pairs;
        Bytes texts;
        uint32_t record;
        std::u16string text;
    };
    const Bytes pairs = LsrRaw({{0, 1}, {3, -1}});
    const Bytes texts = LsrsRaw({"A", "B", "C", "D"});
    // Record 0 points past the texts: a text index of 4 with four texts, or -2, fails, while -1 as
    // an exit is accepted; a 72-byte text 0 fails even though record 1 only uses text 3.
    const Case cases[] = {
        {"record beyond the count", pairs, texts, 2, InternalError(1112)},
        {"record count beyond the file", LsrRaw({{0, 1}}, 1), texts, 1, InternalError(1112)},
        {"text beyond the count", LsrRaw({{4, -1}}), texts, 0, InternalError(1150)},
        {"negative text", LsrRaw({{-2, -1}}), texts, 0, InternalError(1150)},
        {"texts cut short", pairs, LsrsRaw({"A", "B"}, 2), 1, InternalError(1150)},
        {"text over 71 bytes", pairs, LsrsRaw({std::string(72, 'A'), "B", "C", "D"}), 1,
         InternalError(1150)},
        {"wrong pair magic", {'L', 'S', '0', '0', 0, 0, 0, 0}, texts, 0, u"Corrupted file: LN00"},
        {"wrong text magic", pairs, {'L', 'N', '0', '0', 0, 0, 0, 0}, 0, u"Corrupted file: LS00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source("lsr.raw", c.pairs);
        Source("lsrs.raw", c.texts);
        ExpectRunEnds(
            [&] {
                CLsrConverter converter;
                converter.ReadSource(src_.c_str());
                converter.AddRecord(c.record);
                converter.Write(tmp_.c_str());
            },
            c.text);
    }
    std::filesystem::remove(source_ / "lsrs.raw");
    // A missing lsrs.raw already ends the run in ReadSource, before any record is added.
    ExpectRunEnds([&] { CLsrConverter().ReadSource(src_.c_str()); }, InternalError(1034));
}

}  // namespace
