/*
 * Test helpers for the map database: an in-memory chunk input, compressed blocks built with zlib
 * in the writers' shape, setup of the global chunk stream and inflate arena, hand-made chunk
 * payloads and row containers, and a held link copy. MakeBlock feeds both DecodePayload and
 * WriteRowContainer. ThreeCellRoad is built from Pos, RoadLink, LengthThrough and
 * EncodeSharedChunk. EnsureStream must run before the global stream inflates; InflateBlock and
 * DecodePayload call it themselves. HoldCopy puts a counted link on the map heap, and the returned
 * location refers to it.
 */
#include "tests/mapdb/mapdb_test_support.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "formats/compressed_block.h"
#include "formats/little_endian.h"
#include "formats/map_container.h"
#include "pathlume/mapdb/geodesy.h"
#include "pathlume/mapdb/mapdb_memory.h"
#include "tools/discmaker/network.h"

namespace mapdb_test {

int MemoryInput::Read(void* buffer, int count) {
    // Clamps the read to the bytes left after the cursor. With 10 bytes, at_ at 8 and count 5, it
    // copies 2 and returns 2; at the end it returns 0.
    const size_t n = std::min<size_t>(static_cast<size_t>(count), bytes_.size() - at_);
    if (n > 0)
        std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<int>(n);
}

bool MemoryInput::Seek(uint32_t offset) {
    // Seeking to exactly the end is allowed, and later reads return 0; seeking past the end is
    // refused and leaves the cursor where it was.
    if (offset > bytes_.size())
        return false;
    at_ = offset;
    return true;
}

std::vector<uint8_t> MakeBlock(const std::vector<uint8_t>& raw, int64_t rawSizeOverride) {
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK)
        throw std::runtime_error("deflateInit");
    // The buffer is sized from deflateBound plus slack, so the single deflate call below can take
    // all the input at once.
    std::vector<uint8_t> packed(deflateBound(&stream, raw.size()) + 64);
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    // Z_SYNC_FLUSH flushes to a byte boundary without writing a final block, so the stream stays
    // unfinished as the writers leave it; success is Z_OK, not Z_STREAM_END.
    if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK)
        throw std::runtime_error("deflate");
    // total_out is the packed length, which is shorter than the bound-sized buffer.
    packed.resize(stream.total_out);
    deflateEnd(&stream);

    // The head holds the packed size at offset 0 and the raw size at offset 4, followed by the
    // packed bytes. For example, 100 raw bytes packed to 40 give a head of {40, 100} and a block
    // of kHeadSize + 40 bytes.
    std::vector<uint8_t> block(formats::compressed_block::kHeadSize);
    formats::StoreU32(block.data(), static_cast<uint32_t>(packed.size()));
    // A non-negative override lets a test write a raw size that does not match the data.
    formats::StoreU32(block.data() + 4, rawSizeOverride >= 0
                                            ? static_cast<uint32_t>(rawSizeOverride)
                                            : static_cast<uint32_t>(raw.size()));
    block.insert(block.end(), packed.begin(), packed.end());
    return block;
}

void EnsureStream() {
    // The input buffer and arena are set up once per process, but the current-stream pointer is
    // reset on every call.
    static bool ready = false;
    g_currentChunkStream = &g_chunkStream;
    if (ready)
        return;
    ready = true;
    g_chunkStream.SetInputBuffer(ChunkStream::kInputBufferSize);
    InflateArena::Init(InflateArena::kInitialBlockSize);
}

long StreamReadyBaseline() {
    EnsureStream();
    // The arena is initialised again because a destroyed database releases its first block. Only
    // after that is the live-block count a fair baseline for leak checks.
    InflateArena::Init(InflateArena::kInitialBlockSize);
    return mapdb::LiveBlocks();
}

int InflateBlock(MemoryInput& input) {
    EnsureStream();
    // The stream keeps this pointer, so `input` must outlive the Inflate call.
    g_chunkStream.file = &input;
    return g_chunkStream.Inflate();
}

int DecodePayload(const std::vector<uint8_t>& payload, MapChunk& chunk,
                  ChunkDecodeContext& context) {
    MemoryInput input(MakeBlock(payload));
    if (InflateBlock(input) != 0)
        return 4;
    return chunk.Decode(context);
}

void WriteRowContainer(const std::filesystem::path& file, float cellWidth, float cellHeight,
                       int32_t columns, const std::vector<std::vector<uint8_t>>& payloads) {
    namespace container = formats::map_container;
    container::GridHeader head;
    std::memcpy(head.magic, container::kMagic, 4);
    head.originLongitude = -100.0f;
    head.originLatitude = 45.0f;
    head.columns = columns;
    head.rows = 1;
    head.cellWidth = cellWidth;
    head.cellHeight = cellHeight;
    // The header is followed by one 4-byte offset per cell. Every offset starts at zero, which is
    // how a cell with no payload stays empty.
    std::vector<uint8_t> bytes(container::kHeaderSize + 4 * columns);
    container::EncodeHeader(head, bytes.data());
    for (int32_t i = 0; i < columns; ++i) {
        if (i >= static_cast<int32_t>(payloads.size()) || payloads[i].empty())
            continue;
        // The cell entry takes the current file length, which is where its block is appended. With
        // 3 columns, the first block starts at kHeaderSize + 12.
        formats::StoreU32(bytes.data() + container::CellEntryOffset(i),
                          static_cast<uint32_t>(bytes.size()));
        const std::vector<uint8_t> block = MakeBlock(payloads[i]);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

formats::chunk_payload::Position Pos(float latitude, float longitude) {
    formats::chunk_payload::Position p;
    p.latitude = latitude;
    p.longitude = longitude;
    return p;
}

formats::chunk_payload::LinkRecord RoadLink(uint16_t fromRef, uint16_t toRef, int32_t id,
                                            std::vector<formats::chunk_payload::Position> points) {
    formats::chunk_payload::LinkRecord link;
    link.fromRef = fromRef;
    link.toRef = toRef;
    link.body.linkId = id;
    link.body.attributes = 0x40;
    link.body.shapeInfo = static_cast<uint16_t>(points.size());
    link.inlinePoints = std::move(points);
    return link;
}

std::vector<uint8_t> EncodeSharedChunk(formats::chunk_payload::Chunk chunk) {
    namespace payload = formats::chunk_payload;
    payload::ChunkHeader& h = chunk.header;
    h.nodeCount = static_cast<uint16_t>(chunk.nodes.size());
    h.scLinkCount = static_cast<uint16_t>(chunk.scLinks.size());
    h.auxCount = static_cast<uint16_t>(chunk.auxPoints.size());
    h.edLinkCount = static_cast<uint16_t>(chunk.edLinks.size());
    // The writers' sizing values: the slots past each node's first, the names'
    // bytes rounded up.
    h.slotWords = 0;
    h.extraBytes = 0;
    for (const payload::NodeRecord& node : chunk.nodes) {
        // Each node adds its slots past the first, and a node with no slots counts as one. Slot
        // counts 3, 1 and 0 give slotWords 2.
        h.slotWords = static_cast<uint16_t>(h.slotWords + std::max(node.SlotCount(), 1u) - 1);
        h.extraBytes = static_cast<uint16_t>(
            h.extraBytes + payload::RoundedNameBytes(static_cast<uint32_t>(node.name.size())));
    }
    for (int side = 0; side < payload::kSideCount; ++side) {
        h.sides[side].levelNodes = static_cast<uint16_t>(chunk.sideNodes[side].size());
        // No plain side links are counted, since every border node carries a shared entry.
        h.sides[side].levelLinks = 0;
    }
    return payload::EncodeChunk(chunk);
}

float LengthThrough(const std::vector<formats::chunk_payload::Position>& points) {
    double km = 0;
    for (size_t i = 1; i < points.size(); ++i)
        km += discmaker::DistanceKm({points[i - 1].latitude, points[i - 1].longitude},
                                    {points[i].latitude, points[i].longitude});
    // Kilometres divided by the earth's radius give the great-circle length in radians.
    return static_cast<float>(km / kEarthRadiusKm);
}

std::vector<std::vector<uint8_t>> ThreeCellRoad(
    std::vector<formats::chunk_payload::Position> middlePoints, bool ownPointsOnly) {
    namespace payload = formats::chunk_payload;
    const float lat = kRoadLatitude;
    const payload::Position a0 = Pos(lat, RoadLongitude(0.5f));
    const payload::Position c0 = Pos(lat, RoadLongitude(2.5f));
    const std::vector<payload::Position> inA = {Pos(lat, RoadLongitude(0.8f))};
    const std::vector<payload::Position> inC = {Pos(lat, RoadLongitude(2.2f))};
    std::vector<payload::Position> shape = inA;
    shape.insert(shape.end(), middlePoints.begin(), middlePoints.end());
    shape.insert(shape.end(), inC.begin(), inC.end());
    // The full path runs a0, then the A point, middlePoints, the C point, and c0. Its length is
    // set on every cell's piece, so all three record the whole road's length.
    std::vector<payload::Position> path = {a0};
    path.insert(path.end(), shape.begin(), shape.end());
    path.push_back(c0);
    const float length = LengthThrough(path);
    auto piece = [&](uint16_t from, uint16_t to, const std::vector<payload::Position>& own) {
        // Without ownPointsOnly, each piece carries the whole interior shape, not only the points
        // in its own cell.
        payload::LinkRecord link = RoadLink(from, to, 77, ownPointsOnly ? own : shape);
        link.body.length = length;
        return link;
    };
    // A: interior node a0; the road leaves it to the east border.
    payload::Chunk a;
    a.nodes.push_back({{}, 1, a0});
    a.sideNodes[payload::kSideEast] = {Pos(lat, RoadLongitude(1))};
    a.edLinks.push_back(piece(payload::kRefShared | 0, 1, inA));
    // B: no interior node; the road crosses from the west border to the east one.
    payload::Chunk b;
    b.sideNodes[payload::kSideEast] = {Pos(lat, RoadLongitude(2))};
    b.sideNodes[payload::kSideWest] = {Pos(lat, RoadLongitude(1))};
    b.edLinks.push_back(piece(payload::kRefShared | 1, 0, middlePoints));
    // C: from the west border to interior node c0.
    payload::Chunk c;
    c.nodes.push_back({{}, 1, c0});
    c.sideNodes[payload::kSideWest] = {Pos(lat, RoadLongitude(2))};
    c.edLinks.push_back(piece(payload::kRefShared | 1, 0, inC));
    return {EncodeSharedChunk(a), EncodeSharedChunk(b), EncodeSharedChunk(c)};
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // When the file cannot be opened, the iterator range is empty, so the result is an empty
    // vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // trunc makes a shorter write replace the old file entirely instead of leaving its old tail.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

MapLocation HoldCopy(const MapLink& real, int32_t id) {
    auto* counted = static_cast<CountedLink*>(mapdb::TryAllocZeroed(sizeof(CountedLink)));
    // A count of 1 is the returned location's own hold on the copy.
    counted->refCount = 1;
    counted->link = real;
    // The shape pointer is cleared so the copy does not share the real link's shape array.
    counted->link.shapePoints = nullptr;
    counted->link.linkId = id;
    counted->link.flags = kLinkCounted | kLinkHeld | kLinkEd;
    MapLocation location;
    location.Set(&counted->link, 0);
    location.lat = real.fromNode->position.latitude;
    // cosLat is cos of the latitude in radians (0.017453292 is pi/180); scaledLon is the longitude
    // scaled by it.
    location.cosLat = std::cos(location.lat * 0.017453292f);
    location.scaledLon = real.fromNode->position.longitude * location.cosLat;
    return location;
}

}  // namespace mapdb_test
