#include "pathlume/mapdb/map_file_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/compressed_block.h"
#include "formats/link_info.h"
#include "formats/little_endian.h"
#include "formats/map_container.h"
#include "formats/map_file_lengths.h"
#include "formats/names.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/map_index_files.h"
#include "pathlume/mapdb/name_codes.h"
#include "platform/kernel/roots.h"
#include "tests/mapdb/grid_maps.h"
#include "tests/mapdb/mapdb_test_support.h"
#include "tests/support/temp_root.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/town.h"
#include "tools/mkmaps/mkmaps.h"

namespace {

namespace fs = std::filesystem;
namespace container = formats::map_container;
namespace li = formats::link_info;
namespace mf = formats::map_files;

// A street that no other name shares a letter pair with: its name is the one made
// unpaired on the disc.
constexpr const char* kLoneStreet = "Qx";

// The folder check on a small town's device maps, and copies of them made wrong.
class MapFileCheckTest : public testing_support::RootsTest {
  protected:
    void SetUp() override {
        town_ = discmaker::BuildTown(3, 300);
        std::string renamed;
        for (const discmaker::Link& link : town_.links) {
            if (renamed.empty() && !link.name->base.empty())
                renamed = link.name->base;
        }
        for (discmaker::Link& link : town_.links) {
            if (link.name->base == renamed) {
                discmaker::StreetName name = link.name;
                name.base = kLoneStreet;
                link.name = name;
            }
        }
        ASSERT_NO_FATAL_FAILURE(Generate(whole_, [](const fs::path&) {}));
    }
    void TearDown() override { mapdb_test::SetDataFolder({}); }

    // Device maps of the town in `maps`, with the disc changed by `edit` first.
    template <class Edit>
    void Generate(const fs::path& maps, Edit edit) {
        const fs::path disc = roots_.base() / "disc";
        fs::remove_all(disc);
        discmaker::BuildDiscs(town_, disc);
        edit(disc);
        std::ostringstream out, err;
        fs::remove_all(maps);
        ASSERT_TRUE(mkmaps::Generate({disc, maps, {}}, out, err).completed)
            << out.str() << err.str();
        platform::SetCurrentSide(platform::Side::Device);
    }
    // The whole maps copied to maps_, for a test to change.
    void CopyWhole() {
        fs::remove_all(maps_);
        fs::copy(whole_, maps_);
    }
    // The check's verdict on each file that is not whole.
    static std::vector<std::string> NotWhole(const fs::path& folder,
                                             const mf::BlockInflater& inflate = {}) {
        std::vector<std::string> said;
        for (const mf::LengthCheck& check : mf::CheckHostMapFolder(folder, inflate)) {
            if (check.state != mf::State::kWhole)
                said.push_back(mf::DescribeCheck(check));
        }
        return said;
    }

    discmaker::Network town_;
    const fs::path whole_ = roots_.base() / "whole";
    const fs::path maps_ = roots_.base() / "maps";
};

// "mapdatat.biz" copied over "mapdata1.biz" with every cell naming one block: the
// block is inflated and judged once, where each cell inflated it again (a few
// kilobytes of file took minutes with a block of 8 MiB).
TEST_F(MapFileCheckTest, CellsSharingABlockAreJudgedOnce) {
    CopyWhole();
    std::vector<uint8_t> bytes = mapdb_test::FileBytes(whole_ / "mapdatat.biz");
    const container::GridHeader grid = container::DecodeHeader(bytes.data());
    const uint32_t cells = container::CellCount(grid);
    ASSERT_GE(cells, 4u);
    uint32_t block = 0;
    for (uint32_t cell = 0; cell < cells && block == 0; ++cell)
        block = formats::LoadU32(bytes.data() + container::CellEntryOffset(cell));
    ASSERT_NE(block, 0u);
    for (uint32_t cell = 0; cell < cells; ++cell)
        formats::StoreU32(bytes.data() + container::CellEntryOffset(cell), block);
    // The file ends with that block, as its structure now says.
    bytes.resize(block + formats::compressed_block::kHeadSize +
                 formats::LoadU32(bytes.data() + block));
    mapdb_test::WriteBytes(maps_ / "mapdata1.biz", bytes);
    mapdb_test::WriteBytes(maps_ / "mapdatat.biz", bytes);

    int inflations = 0;
    const mf::BlockInflater inflate = CheckedBlockInflater();
    const std::vector<std::string> said =
        NotWhole(maps_, [&](mf::ByteSource& file, uint64_t offset, std::vector<uint8_t>* chunk) {
            if (offset == block && file.Size() == bytes.size())
                ++inflations;
            return inflate(file, offset, chunk);
        });
    // Once to tell the two apart, once where the blocks of "mapdatat.biz" are read.
    EXPECT_EQ(inflations, 2);
    // The links the other cells held are missing from it: the reduced network.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("mapdata1.biz"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("reduced network"), std::string::npos) << said[0];
}

// The records of the letter-pair table's last entry, the one that takes no pair,
// come last in a block: they are not taken for the last pair's, whose run of names
// does not hold their names.
TEST_F(MapFileCheckTest, RecordsOfTheUnpairedEntryAreNotTakenForThePairBefore) {
    CopyWhole();
    std::vector<uint8_t> bytes = mapdb_test::FileBytes(whole_ / "linkinfo.bin");
    const uint32_t entries = formats::LoadU32(bytes.data() + li::kEntryCountOffset);
    int moved = 0;
    for (uint32_t e = 0; e < entries; ++e) {
        const li::Entry entry = li::DecodeEntry(bytes.data() + li::EntryOffset(e));
        if (entry.recordCount == 0)
            continue;
        uint8_t* table = bytes.data() + entry.blockOffset;
        int last = -1, runs = 0;
        for (int pair = 0; pair < formats::names::kLetterPairs; ++pair) {
            const li::PairEntry run = li::DecodePairEntry(table + li::PairEntryOffset(pair));
            if (run.count == 0)
                continue;
            ++runs;
            if (last < 0 ||
                run.first > li::DecodePairEntry(table + li::PairEntryOffset(last)).first)
                last = pair;
        }
        if (runs < 2)
            continue;
        // The last pair's records filed under the unpaired entry instead.
        li::EncodePairEntry(li::DecodePairEntry(table + li::PairEntryOffset(last)),
                            table + li::PairEntryOffset(li::kUnpairedEntry));
        li::EncodePairEntry({}, table + li::PairEntryOffset(last));
        ++moved;
    }
    ASSERT_GT(moved, 0);
    mapdb_test::WriteBytes(maps_ / "linkinfo.bin", bytes);
    EXPECT_EQ(NotWhole(maps_), std::vector<std::string>{});
}

// A name whose second byte has no letter code stays out of "names.bin"'s index, and
// its records are filed under a pair whose run does not hold it: the map is sound,
// opens, and the street's name reads back.
TEST_F(MapFileCheckTest, ANameWithoutALetterPairIsNoSignOfAnotherMap) {
    ASSERT_NO_FATAL_FAILURE(Generate(maps_, [](const fs::path& disc) {
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(disc)) {
            if (file.path().filename() != "names.raw")
                continue;
            std::vector<uint8_t> names = mapdb_test::FileBytes(file.path());
            int changed = 0;
            for (size_t at = 4; at < names.size(); at += 1 + names[at]) {
                if (names[at] == 2 && names[at + 1] == 'Q' && names[at + 2] == 'X') {
                    names[at + 2] = '#';
                    ++changed;
                }
            }
            ASSERT_EQ(changed, 1);
            mapdb_test::WriteBytes(file.path(), names);
        }
    }));
    EXPECT_EQ(NotWhole(maps_, CheckedBlockInflater()), std::vector<std::string>{});

    mapdb_test::SetDataFolder(maps_);
    EXPECT_TRUE(FirstRefusedMapFile(ContainerCheck::kWith).name.empty());
    ASSERT_EQ(OpenMapIndexFiles(), 0);
    int found = 0;
    mapdb_test::ForEachLinkInfoRecord(
        [&](int32_t, uint32_t, const LinkInfoRecord& record, const NameItem* items) {
            char name[kNameBufferSize];
            if (record.ItemCount() > 0 && ReadNamesBinString(items[0].name, name) == 2 &&
                std::string(name) == "Q#")
                ++found;
        });
    CloseMapIndexFiles();
    EXPECT_GT(found, 0);
}

}  // namespace
