#include "formats/map_file_lengths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/chunk_payload.h"
#include "formats/link_info.h"
#include "formats/little_endian.h"
#include "formats/name_index.h"
#include "formats/names.h"

namespace {

namespace li = formats::link_info;
namespace mf = formats::map_files;

// A file's bytes from memory, counting the bytes read.
class CountingSource : public mf::ByteSource {
  public:
    CountingSource(const std::vector<uint8_t>& bytes, uint64_t& read)
        : bytes_(bytes), read_(read) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, void* out, size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            return false;
        std::memcpy(out, bytes_.data() + offset, count);
        read_ += count;
        return true;
    }

  private:
    const std::vector<uint8_t>& bytes_;
    uint64_t& read_;
};

// A "linkinfo.bin" of `entries` index entries that all name one block: an empty
// letter-pair table and, when `records` is 1, one bare record after it, which the
// table's unpaired entry names. The file ends where its structure does.
std::vector<uint8_t> SharedBlockLinkInfo(uint32_t entries, uint32_t records) {
    const uint64_t block = li::EntryOffset(entries);
    std::vector<uint8_t> bytes(
        block + li::kPairTableSize + (li::kBaseSize + li::StoredFieldsSize(0, 0)) * records, 0);
    std::memcpy(bytes.data(), li::kLinkInfoMagic, li::kMagicSize);
    formats::StoreU32(bytes.data() + li::kEntryCountOffset, entries);
    for (uint32_t entry = 0; entry < entries; ++entry)
        li::EncodeEntry({static_cast<uint32_t>(block), records},
                        bytes.data() + li::EntryOffset(entry));
    for (int pair = 0; pair < li::kPairEntries; ++pair)
        li::EncodePairEntry({}, bytes.data() + block + li::PairEntryOffset(pair));
    if (records > 0)
        li::EncodePairEntry({records, static_cast<uint32_t>(block + li::kPairTableSize)},
                            bytes.data() + block + li::PairEntryOffset(li::kUnpairedEntry));
    return bytes;
}

// Each index entry costs the check its letter-pair table, whatever it holds: many
// entries naming one block are walked no further than the file's size pays for,
// where each read and decoded the 13,032-byte table again.
TEST(MapFileLengthsTest, IndexEntriesSharingABlockCostNoMoreThanTheFileHolds) {
    for (uint32_t records : {0u, 1u}) {
        SCOPED_TRACE(std::to_string(records) + " record(s) per entry");
        const std::vector<uint8_t> links = SharedBlockLinkInfo(20000, records);
        uint64_t read = 0;
        const std::vector<mf::LengthCheck> checks =
            mf::CheckMapFiles([&](std::u16string_view name) -> std::unique_ptr<mf::ByteSource> {
                if (name != u"linkinfo.bin")
                    return nullptr;
                return std::make_unique<CountingSource>(links, read);
            });
        for (const mf::LengthCheck& check : checks) {
            if (check.name == u"linkinfo.bin") {
                EXPECT_EQ(check.state, mf::State::kWhole) << mf::DescribeCheck(check);
            }
        }
        // The index and the block are read a few times over, never once per entry.
        EXPECT_LE(read, 4 * links.size());
    }
}

// A street list whose entries all name one list of items costs the check that list
// once: 6,000 entries of the same 6,000 items were 36 million name tests and 646 MB
// read, for a file of 144 KB.
TEST(MapFileLengthsTest, StreetListEntriesSharingTheirItemsAreWalkedOnce) {
    namespace ni = formats::name_index;
    namespace names = formats::names;
    std::vector<uint8_t> nameBytes(names::kDeviceNamesOffset + 2, 0);
    std::memcpy(nameBytes.data(), names::kDeviceMagic, names::kMagicSize);
    nameBytes[names::kDeviceNamesOffset] = 1;
    nameBytes[names::kDeviceNamesOffset + 1] = 'A';

    constexpr uint32_t kEntries = 6000;  // entries and items each longer than a read window
    const uint32_t items = ni::kStreetListEntriesOffset + kEntries * ni::kStreetEntrySize;
    std::vector<uint8_t> list(items + kEntries * ni::kStreetItemSize, 0);
    std::memcpy(list.data(), ni::kStreetListMagic, ni::kMagicSize);
    formats::StoreU32(list.data() + ni::kStreetListCountOffset, kEntries);
    for (uint32_t e = 0; e < kEntries; ++e) {
        ni::EncodeStreetEntry({items, kEntries, 2}, list.data() + ni::kStreetListEntriesOffset +
                                                        e * ni::kStreetEntrySize);
        ni::EncodeStreetItem({static_cast<uint32_t>(names::kDeviceNamesOffset)},
                             list.data() + items + e * ni::kStreetItemSize);
    }
    uint64_t read = 0, unused = 0;
    mf::CheckMapFiles([&](std::u16string_view name) -> std::unique_ptr<mf::ByteSource> {
        if (name == u"stnl.bin")
            return std::make_unique<CountingSource>(list, read);
        if (name == u"names.bin")
            return std::make_unique<CountingSource>(nameBytes, unused);
        return nullptr;
    });
    EXPECT_LE(read, 4 * list.size());
}

// The check reads the link ids of every chunk of the road containers; a chunk the
// map database's parser refuses gives none. Each chunk is cut at every length (and
// given a byte more): the ids read exactly where the chunk decodes, and are its links'.
TEST(MapFileLengthsTest, ChunkLinkIdsReadWhereTheChunkDecodes) {
    namespace payload = formats::chunk_payload;
    auto link = [](int32_t id, uint16_t points) {
        payload::LinkRecord record;
        record.body.linkId = id;
        record.body.shapeInfo = points;
        record.inlinePoints.resize(points);
        return record;
    };
    auto node = [](size_t nameLength) {
        payload::NodeRecord record;
        record.name.assign(nameLength, 0x12);
        return record;
    };
    payload::Chunk full;
    full.auxPoints.resize(3);
    full.nodes = {node(0), node(2), node(15)};
    full.scLinks = {link(100, 0), link(140, 0)};
    full.sideNodes[payload::kSideEast].resize(2);
    full.edLinks = {link(180, 2), link(-1, 0)};
    payload::Chunk longName = full;
    longName.nodes[1] = node(16);
    // Nodes alone, their count one more than they are: the bytes end where a node
    // would begin.
    payload::Chunk nodesOnly;
    nodesOnly.nodes = {node(1), node(3)};
    const struct {
        const char* name;
        payload::Chunk chunk;
        int extraNodes;
        bool decodes;
    } cases[] = {
        {"whole", full, 0, true},
        {"a name of 16 bytes", longName, 0, false},
        {"a node counted that is not there", nodesOnly, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        payload::Chunk chunk = c.chunk;
        chunk.header.nodeCount = static_cast<uint16_t>(chunk.nodes.size() + c.extraNodes);
        chunk.header.scLinkCount = static_cast<uint16_t>(chunk.scLinks.size());
        chunk.header.auxCount = static_cast<uint16_t>(chunk.auxPoints.size());
        chunk.header.edLinkCount = static_cast<uint16_t>(chunk.edLinks.size());
        for (int side = 0; side < payload::kSideCount; ++side)
            chunk.header.sides[side].levelNodes =
                static_cast<uint16_t>(chunk.sideNodes[side].size());
        std::vector<uint8_t> bytes = payload::EncodeChunk(chunk);
        const size_t size = bytes.size();
        bytes.push_back(0x5A);
        for (size_t length = 0; length <= bytes.size(); ++length) {
            SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(size));
            payload::Chunk decoded;
            const bool decodes = payload::DecodeChunk(bytes.data(), length, decoded) != 0;
            EXPECT_EQ(decodes, c.decodes && length >= size);
            std::vector<uint32_t> ids;
            EXPECT_EQ(payload::ChunkLinkIds(bytes.data(), length, ids), decodes);
            if (decodes) {
                EXPECT_EQ(ids, (std::vector<uint32_t>{100, 140, 180, 0xFFFFFFFFu}));
            }
        }
    }
}

}  // namespace
