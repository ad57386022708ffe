/*
 * Tests the converter that rewrites per-cell block containers from a set of data discs into a
 * temporary folder. HandDisc writes a small overview grid, a detailed grid spread over three discs
 * and the two ini files. A CMapCut picks the window and rows to convert, and a link-information
 * table says which link records are kept and what they become. ReadContainer decodes each output
 * file cell by cell so it can be compared with the source. Every test calls Open before WritePart;
 * failing cases check the result code, the one message box shown and that no output or temporary
 * folder is left.
 */
#include "mapferry/convert/map_container_files.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/chunk_payload.h"
#include "formats/map_container.h"
#include "mapferry/convert/file_services.h"
#include "mapferry/convert/installer_services.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/paths.h"
#include "platform/user/user.h"
#include "tests/mapferry/convert/disc_fixture_maps.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/mapdata_writer.h"
#include "tools/discmaker/osm.h"
#include "tools/discmaker/town.h"

namespace {

namespace fs = std::filesystem;
namespace container = formats::map_container;
namespace payload = formats::chunk_payload;
using maps_fixture::ChunkBuilder;
using maps_fixture::kRoad;
using maps_fixture::P;

// A missing or unreadable file gives an empty string, because the stream fails and both iterators
// compare equal at once.
std::string ReadFileString(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Parent folders are made first so fixtures can go into disc folders that do not exist yet; the
// temporary ofstream is flushed and closed at the end of the statement.
void WriteFileString(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A container file decoded: its head, its table and every non-empty cell's chunk.
struct Decoded {
    container::GridHeader header;
    // One entry per cell in table order; 0 marks a cell with no block.
    std::vector<uint32_t> offsets;
    std::map<uint32_t, payload::Chunk> chunks;
    // Starts at the end of the table and grows to the furthest block end read; when it equals
    // size, nothing trails the last block, which is how the tests show that dropped cells left no
    // bytes behind.
    uint64_t blocksEnd = 0;  // where the last block ends
    uint64_t size = 0;
};

// Reads the head and table straight from the bytes, but reads each block through CFile and
// CBlockReader at its offset, since blocks must be unpacked before DecodeChunk can read them.
// Checks use EXPECT, so one bad cell is reported and the rest are still read; a file shorter than
// a head returns with only size set.
Decoded ReadContainer(const fs::path& path) {
    Decoded decoded;
    const std::string bytes = ReadFileString(path);
    decoded.size = bytes.size();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_GE(bytes.size(), container::kHeaderSize) << path;
    if (bytes.size() < container::kHeaderSize)
        return decoded;
    decoded.header = container::DecodeHeader(data);
    EXPECT_TRUE(container::HasMagic(decoded.header, container::kMagic));
    EXPECT_GE(bytes.size(), container::TableEnd(decoded.header));
    // Starting at the table end means a container with no blocks at all still satisfies size ==
    // blocksEnd when nothing follows its table.
    decoded.blocksEnd = container::TableEnd(decoded.header);
    CFile file;
    EXPECT_TRUE(file.Open(platform::HostPathText(path).c_str(), CFile::modeRead));
    CBlockReader reader(&file);
    for (uint32_t index = 0; index < container::CellCount(decoded.header); ++index) {
        const uint32_t offset = container::LoadU32(data + container::CellEntryOffset(index));
        decoded.offsets.push_back(offset);
        // The zero offset is still pushed above, so offsets keeps one entry per cell even for
        // empty cells.
        if (offset == 0)
            continue;
        file.Seek(offset, CFile::begin);
        EXPECT_EQ(reader.ReadBlock(), 0) << path << " cell " << index;
        // After ReadBlock the file position is the end of that block; the maximum is taken because
        // blocks need not lie in cell order.
        decoded.blocksEnd = std::max<uint64_t>(decoded.blocksEnd, file.GetPosition());
        payload::Chunk chunk;
        // DecodeChunk returns the bytes it consumed; requiring the raw size means each block holds
        // exactly one chunk with nothing left over.
        EXPECT_EQ(payload::DecodeChunk(reader.GetData(), reader.GetRawSize(), chunk),
                  reader.GetRawSize())
            << path << " cell " << index << " is not one whole chunk";
        decoded.chunks[index] = std::move(chunk);
    }
    return decoded;
}

// Every fixture grid shares this origin, so the fixture points near latitude 45.0x and longitude
// -99.9x lie in its first cells; width and height are equal, giving square cells.
container::GridHeader Grid(float cellSize, int32_t columns, int32_t rows) {
    container::GridHeader grid;
    std::memcpy(grid.magic, container::kMagic, 4);
    grid.originLongitude = -100.0f;
    grid.originLatitude = 45.0f;
    grid.columns = columns;
    grid.rows = rows;
    grid.cellWidth = cellSize;
    grid.cellHeight = cellSize;
    return grid;
}

// A hand-made set of data discs: an overview grid of 2 x 2 cells and a detailed
// grid of 4 x 4, whose columns 0 | 1 | 2, 3 lie on discs 1 | 2 | 3.
struct HandDisc {
    fs::path base;
    // Both grids span the same area: 2 × 0.04 = 4 × 0.02 = 0.08 degrees each way.
    container::GridHeader overview = Grid(0.04f, 2, 2);
    container::GridHeader detailed = Grid(0.02f, 4, 4);
    // Keyed by cell index; a missing key means that cell gets no block.
    std::map<uint32_t, std::vector<uint8_t>> overviewCells;
    // Index 0 holds disc 1's cells, index 2 disc 3's.
    std::array<std::map<uint32_t, std::vector<uint8_t>>, 3> detailedCells;
    // One head per disc, each a copy of detailed, so a test can give a single disc a different
    // grid before Write.
    std::array<container::GridHeader, 3> detailedHeads{detailed, detailed, detailed};

    fs::path MapData(int disc) const { return base / ("CD" + std::to_string(disc)) / "mapdata"; }
    fs::path OverviewFile() const { return MapData(1) / "mapdata1.raz"; }
    // The disc number is part of the name, e.g. disc 2 gives "mapdata22.raz", the name the
    // disc-failure box reports.
    fs::path DetailedFile(int disc) const {
        return MapData(disc) / ("mapdata2" + std::to_string(disc) + ".raz");
    }

    // Rewrites every container and both ini files from the current fields, so tests call it after
    // filling cells and again after any change to them.
    void Write() {
        for (int disc = 1; disc <= 3; ++disc)
            fs::create_directories(MapData(disc));
        discmaker::WriteBlockContainer(OverviewFile(), overview, container::kMagic, overviewCells);
        for (int disc = 1; disc <= 3; ++disc)
            discmaker::WriteBlockContainer(DetailedFile(disc), detailedHeads[disc - 1],
                                           container::kMagic, detailedCells[disc - 1]);
        WriteFileString(base / "cdinfo.ini", "1 1 2 4");
        // "mh.ini" holds the two 36-byte heads back to back, overview at 0 and detailed at 36, 72
        // bytes in all; the tests compare output heads with these slices.
        std::string heads(72, '\0');
        container::EncodeHeader(overview, reinterpret_cast<uint8_t*>(heads.data()));
        container::EncodeHeader(detailed, reinterpret_cast<uint8_t*>(heads.data()) + 36);
        WriteFileString(base / "mh.ini", heads);
        // The disc information read back from the folder must carry a nonzero data version before
        // the converter is used.
        ASSERT_NE(LoadDiscInformation(platform::HostPathText(base).c_str()).dataVersion, 0);
        SetDiscInUse({1, 0, 1, platform::HostPathText(MapData(1))});
    }
};

// One span per row starting at firstRow, so rowCount follows the span count: Range(0, {{0, 2}, {0,
// 2}}) covers rows 0 and 1, each from column 0 over 2 columns.
BinRange Range(int32_t firstRow, std::vector<ColumnSpan> spans, uint32_t reduced = 0) {
    BinRange range;
    range.reducedDetail = reduced;
    range.firstRow = firstRow;
    range.rowCount = static_cast<int32_t>(spans.size());
    range.spans = std::move(spans);
    return range;
}

// Record r of "linkinfo.raz" lies at 1000 + 100 r in "linkinfo.bin", when kept.
LinkInfoOffsetTable LinkInfo(std::vector<uint32_t> kept) {
    // Only records below 20 can be kept. LinkInfo({1, 4}) maps record 1 to 1100 and record 4 to
    // 1400, the link ids the overview test expects, and leaves every other record as
    // kNotRenumbered.
    LinkInfoOffsetTable table(20, kNotRenumbered);
    for (uint32_t record : kept)
        table[record] = 1000 + 100 * record;
    return table;
}

class MapContainerTest : public testing_support::RootsTest {
  protected:
    // Each test starts on the desktop side with no recorded boxes, no cancel request and no
    // temporary folder set; the temp folder is made up front because some failure tests expect the
    // converter to delete it.
    void SetUp() override {
        platform::SetCurrentSide(platform::Side::Desktop);
        platform::ClearMessageBoxes();
        g_cancelFlag.store(0);
        SetTemporaryFolder(u"");
        disc_.base = roots_.base() / "discs";
        temp_ = roots_.base() / "tmp";
        fs::create_directories(temp_);
    }
    // Undoes every piece of shared state SetUp or the tests change, ending on the device side, so
    // no later test sees a cancel flag, folder or disc in use left behind.
    void TearDown() override {
        g_cancelFlag.store(0);
        SetTemporaryFolder(u"");
        SetDiscInUse({});
        platform::SetCurrentSide(platform::Side::Device);
    }

    // The converter takes folders as UTF-16 host path text, so both paths are passed through
    // HostPathText.
    std::u16string Temp() const { return platform::HostPathText(temp_); }
    std::u16string Source() const { return platform::HostPathText(disc_.MapData(1)); }

    // The cut the overview tests convert with.
    static CMapCut OverviewCut() {
        CMapCut cut;
        // Layer 0 is the overview; the window is all 2 × 2 cells and the one range covers both
        // rows over both columns.
        cut.m_window[0] = CutWindow{0, 2, 0, 2};
        cut.m_binRanges[0] = {Range(0, {{0, 2}, {0, 2}})};
        return cut;
    }

    // Open must report kMapOpenOk before WritePart; the result of WritePart is returned so each
    // test can check its own expected code.
    int Convert(CMapDataConverter& converter, int part) {
        EXPECT_EQ(converter.Open(Source().c_str(), Temp().c_str()), kMapOpenOk);
        return converter.WritePart(Temp().c_str(), part);
    }

    HandDisc disc_;
    fs::path temp_;
};

// ---- The overview part -------------------------------------------------------------

// Cell 0: two nodes, a link of record 1 with two shape points and an ed link of
// record 5 to a border node; cell 1: only a link of record 2; cell 3: record 4.
void FillOverview(HandDisc& disc) {
    // Node returns the index each link uses for its ends.
    ChunkBuilder a;
    const uint16_t n0 = a.Node(P(45.01f, -99.99f));
    const uint16_t n1 = a.Node(P(45.02f, -99.97f));
    a.Sc(n0, n1, 1, kRoad, {P(45.015f, -99.99f), P(45.02f, -99.98f)});
    a.Border(payload::kSideEast, P(45.02f, -99.96f));
    a.Ed(n1, 2, 5, kRoad, {P(45.02f, -99.965f)});
    payload::Chunk chunk = a.Finish();
    // With the node's low nibble at 1, (0x?1 | 0xF0) & 0x4F gives 0x41, the value the first test
    // checks.
    chunk.nodes[0].countByte |= 0xF0;  // 0x40 is kept, 0xB0 is not
    // A wrong value on purpose, so the test can see it recomputed to 1.
    chunk.header.slotWords = 99;       // recomputed from the nodes
    disc.overviewCells[0] = payload::EncodeChunk(chunk);

    // Cell 1 holds only record 2, which LinkInfo({1, 4}) does not keep, so this cell is the one
    // dropped; cell 2 is never filled and has no source block.
    ChunkBuilder b;
    b.Sc(b.Node(P(45.01f, -99.95f)), b.Node(P(45.02f, -99.95f)), 2);
    disc.overviewCells[1] = b.Bytes();
    ChunkBuilder d;
    d.Sc(d.Node(P(45.05f, -99.95f)), d.Node(P(45.06f, -99.95f)), 4);
    disc.overviewCells[3] = d.Bytes();
}

TEST_F(MapContainerTest, OverviewCellsAreRewrittenRenumberedAndDropped) {
    FillOverview(disc_);
    disc_.Write();
    const CMapCut cut = OverviewCut();
    // Records 1 and 4 are kept, so cells 0 and 3 survive and cell 0's ed link to record 5 loses
    // its link information.
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 4});
    CMapDataConverter converter(&cut, &linkInfo);
    ASSERT_EQ(Convert(converter, kMapPartOverview), kMapWriteOk);

    const Decoded main = ReadContainer(temp_ / "mapdata1.bin");
    // The head is "mh.ini"'s overview head, its window the cut's.
    const std::string heads = ReadFileString(disc_.base / "mh.ini");
    // The first 36 bytes match byte for byte because the cut's window equals the whole source
    // grid.
    EXPECT_EQ(ReadFileString(temp_ / "mapdata1.bin").substr(0, 36), heads.substr(0, 36));
    // Cell 1 has no kept link and cell 2 no source block.
    ASSERT_EQ(main.offsets.size(), 4u);
    EXPECT_NE(main.offsets[0], 0u);
    EXPECT_EQ(main.offsets[1], 0u);
    EXPECT_EQ(main.offsets[2], 0u);
    EXPECT_NE(main.offsets[3], 0u);
    // The dropped cell must leave no bytes after the last written block.
    EXPECT_EQ(main.size, main.blocksEnd) << "the dropped cell's bytes were overwritten";

    const payload::Chunk& first = main.chunks.at(0);
    ASSERT_EQ(first.scLinks.size(), 1u);
    EXPECT_EQ(first.scLinks[0].body.linkId, 1100);
    EXPECT_EQ(first.auxPoints.size(), 2u);
    EXPECT_EQ(first.nodes[0].countByte, 0x41) << "count byte kept with 0x4F";
    EXPECT_EQ(first.header.slotWords, 1);
    ASSERT_EQ(first.edLinks.size(), 1u);
    // Record 5 is not kept, so the ed link gets -1 and its shape points go, yet the cell stays
    // because record 1 is kept.
    EXPECT_EQ(first.edLinks[0].body.linkId, -1);
    EXPECT_EQ(first.edLinks[0].ShapeCount(), 0u) << "an ed link without link information";
    EXPECT_EQ(main.chunks.at(3).scLinks[0].body.linkId, 1400);

    // The companion has the same head and a block for each kept cell.
    const Decoded companion = ReadContainer(temp_ / "mapdatat.biz");
    EXPECT_EQ(ReadFileString(temp_ / "mapdatat.biz").substr(0, 36), heads.substr(0, 36));
    ASSERT_EQ(companion.offsets.size(), 4u);
    for (uint32_t cell = 0; cell < 4; ++cell)
        EXPECT_EQ(companion.offsets[cell] != 0, main.offsets[cell] != 0) << "cell " << cell;
    EXPECT_EQ(companion.size, companion.blocksEnd);
    EXPECT_EQ(companion.chunks.at(0).scLinks.size(), 1u);
    const MapPartFigures& figures = converter.Figures(kMapPartOverview);
    // Cell 2 counts neither as written nor dropped, since it had no source block: 2 written, 1
    // dropped.
    EXPECT_EQ(figures.cellsWritten, 2u);
    EXPECT_EQ(figures.cellsDropped, 1u);
    EXPECT_EQ(figures.companionCells, 2u);
}

TEST_F(MapContainerTest, OutputWindowIsTheCutsWindow) {
    FillOverview(disc_);
    disc_.Write();
    struct Case {
        const char* what;
        CutWindow window;
        std::vector<BinRange> ranges;
        std::vector<bool> filled;
    };
    // In the first case the window is column 1 over two rows, so its cells are source cell 1,
    // dropped, and source cell 3, kept, giving {false, true}; in the other two cases every cell is
    // empty, but the files are still written with the window as their head.
    const Case cases[] = {
        {"the east column", {1, 1, 0, 2}, {Range(0, {{0, 2}, {0, 2}})}, {false, true}},
        {"a range wholly outside the source grid",
         {5, 2, 5, 2},
         {Range(5, {{5, 2}, {5, 2}})},
         {false, false, false, false}},
        {"no range at all", {0, 2, 0, 2}, {}, {false, false, false, false}},
    };
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 4});
    // The disc is written once; each converter writes the same output names in temp, overwriting
    // the previous case's files.
    for (const Case& c : cases) {
        CMapCut cut;
        cut.m_window[0] = c.window;
        cut.m_binRanges[0] = c.ranges;
        CMapDataConverter converter(&cut, &linkInfo);
        ASSERT_EQ(Convert(converter, kMapPartOverview), kMapWriteOk) << c.what;
        for (const char* name : {"mapdata1.bin", "mapdatat.biz"}) {
            const Decoded out = ReadContainer(temp_ / name);
            EXPECT_EQ(out.header.firstColumn, c.window.firstColumn) << c.what;
            EXPECT_EQ(out.header.firstRow, c.window.firstRow) << c.what;
            EXPECT_EQ(out.header.columns, c.window.columnCount) << c.what;
            EXPECT_EQ(out.header.rows, c.window.rowCount) << c.what;
            // Only the window fields change; cell size and origin come from the source head.
            EXPECT_EQ(out.header.cellWidth, disc_.overview.cellWidth);
            EXPECT_EQ(out.header.originLongitude, disc_.overview.originLongitude);
            std::vector<bool> filled;
            for (uint32_t offset : out.offsets)
                filled.push_back(offset != 0);
            EXPECT_EQ(filled, c.filled) << c.what << " in " << name;
            EXPECT_EQ(out.size, out.blocksEnd) << c.what;
        }
    }
}

TEST_F(MapContainerTest, ACellWithoutCompanionChunkHasNoCompanionOffset) {
    ChunkBuilder bad;  // a link to a node the chunk does not have: no companion
    bad.Sc(bad.Node(P(45.01f, -99.99f)), bad.Node(P(45.02f, -99.99f)), 1);
    // toRef 7 names a node the two-node chunk lacks; the main file still keeps the cell, but the
    // companion does not.
    bad.chunk.scLinks[0].toRef = 7;
    FillOverview(disc_);
    disc_.overviewCells[0] = bad.Bytes();
    disc_.Write();
    const CMapCut cut = OverviewCut();
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 4});
    CMapDataConverter converter(&cut, &linkInfo);
    ASSERT_EQ(Convert(converter, kMapPartOverview), kMapWriteOk);
    const Decoded main = ReadContainer(temp_ / "mapdata1.bin");
    const Decoded companion = ReadContainer(temp_ / "mapdatat.biz");
    EXPECT_NE(main.offsets[0], 0u);
    EXPECT_EQ(companion.offsets[0], 0u) << "no offset that would lead to the next cell's block";
    // Cell 3 still gets a companion block, so one bad cell does not stop the rest.
    EXPECT_NE(companion.offsets[3], 0u);
    EXPECT_EQ(companion.size, companion.blocksEnd);
}

TEST_F(MapContainerTest, AWindowBeyondAnyGridEndsThroughTheInternalErrorReport) {
    FillOverview(disc_);
    disc_.Write();
    CMapCut cut;
    cut.m_window[0] = CutWindow{0, 100000, 0, 100000};
    // An empty table is enough, since the window fails before any record is looked up.
    const LinkInfoOffsetTable linkInfo;
    CMapDataConverter converter(&cut, &linkInfo);
    try {
        Convert(converter, kMapPartOverview);
        ADD_FAILURE() << "the part returned";
    } catch (const platform::ProcessExit& exit) {
        EXPECT_EQ(exit.exitCode, kReportExitCode);
    }
    const auto boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Internal error line 4230 Please contact technical support");
}

TEST_F(MapContainerTest, ReducedDetailDropsShapesAndClassThreeLinks) {
    ChunkBuilder builder;
    const uint16_t a = builder.Node(P(45.01f, -99.99f));
    const uint16_t b = builder.Node(P(45.02f, -99.99f));
    const uint16_t c = builder.Node(P(45.03f, -99.98f));
    builder.Sc(a, b, 1, kRoad, {P(45.012f, -99.985f), P(45.015f, -99.99f), P(45.018f, -99.985f)});
    // Keeps every attribute bit outside the class mask and sets the class bits to 0xC0; the next
    // link uses 0x80.
    builder.Sc(b, c, 2, (kRoad & ~payload::kClassMask) | 0xC0, {P(45.025f, -99.99f)});
    builder.Sc(a, c, 3, (kRoad & ~payload::kClassMask) | 0x80);
    builder.Border(payload::kSideNorth, P(45.04f, -99.98f));
    builder.Ed(c, 3, 4, kRoad, {P(45.035f, -99.98f), P(45.038f, -99.98f)});
    disc_.overviewCells[0] = builder.Bytes();
    disc_.Write();
    CMapCut cut;
    cut.m_window[0] = CutWindow{0, 1, 0, 1};
    // The third argument of Range turns on reduced detail for this range.
    cut.m_binRanges[0] = {Range(0, {{0, 1}}, 1)};
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 2, 3, 4});
    CMapDataConverter converter(&cut, &linkInfo);
    // Every record is kept, so any link that disappears is dropped by reduced detail alone.
    ASSERT_EQ(Convert(converter, kMapPartOverview), kMapWriteOk);

    const payload::Chunk chunk = ReadContainer(temp_ / "mapdata1.bin").chunks.at(0);
    EXPECT_EQ(chunk.header.auxCount, 0);
    EXPECT_TRUE(chunk.auxPoints.empty());
    // Link 2 is kept in the table yet removed, while links 1 and 3 keep their order and become
    // 1100 and 1300.
    ASSERT_EQ(chunk.header.scLinkCount, 2) << "the class 0xC0 link is gone";
    EXPECT_EQ(chunk.scLinks[0].body.linkId, 1100);
    EXPECT_EQ(chunk.scLinks[1].body.linkId, 1300);
    ASSERT_EQ(chunk.edLinks.size(), 1u);
    // Each remaining link, ed link included, loses its shape points and carries
    // kReducedDetailLinkBit.
    for (const payload::LinkRecord* link :
         {&chunk.scLinks[0], &chunk.scLinks[1], &chunk.edLinks[0]}) {
        EXPECT_EQ(link->ShapeCount(), 0u);
        EXPECT_TRUE(link->body.attributes & kReducedDetailLinkBit);
    }
    EXPECT_TRUE(chunk.edLinks[0].inlinePoints.empty());
    EXPECT_EQ(chunk.edLinks[0].body.linkId, 1400);
}

// ---- The detailed part over the discs ----------------------------------------------

class DiscFinderLog {
  public:
    // Records the first column of every disc the converter asks for; column 1 maps to disc 2's
    // folder and any other column to disc 3's, and failAtColumn makes that request return 2
    // without setting the folder.
    explicit DiscFinderLog(const HandDisc& disc, int failAtColumn = -1)
        : m_disc(disc), m_failAt(failAtColumn) {}
    MapDiscFinder Finder() {
        // The lambda captures this, so the log must outlive the converter's use of the finder.
        return [this](int firstColumn, std::u16string* folder) {
            columns.push_back(firstColumn);
            if (firstColumn == m_failAt)
                return 2;
            *folder = platform::HostPathText(m_disc.MapData(firstColumn == 1 ? 2 : 3));
            return 0;
        };
    }
    std::vector<int> columns;

  private:
    const HandDisc& m_disc;
    int m_failAt;
};

// One link between two nodes near the grid origin, named by its record, so each output cell shows
// which disc it came from.
std::vector<uint8_t> OneLinkChunk(int32_t record) {
    ChunkBuilder builder;
    builder.Sc(builder.Node(P(45.001f, -99.999f)), builder.Node(P(45.002f, -99.999f)), record);
    return builder.Bytes();
}

// Only row 0 is filled: disc 1 holds cells 0 and 1, disc 2 cell 1 and disc 3 cell 3.
void FillDetailed(HandDisc& disc) {
    disc.detailedCells[0][0] = OneLinkChunk(1);
    // The test expects 1200 in cell 1, record 2 from disc 2, so this copy of record 9 on disc 1 is
    // never read.
    disc.detailedCells[0][1] = OneLinkChunk(9);  // column 1 belongs to disc 2
    disc.detailedCells[1][1] = OneLinkChunk(2);
    disc.detailedCells[2][3] = OneLinkChunk(3);
}

TEST_F(MapContainerTest, DetailedPartWalksEachDiscThatHoldsTheCut) {
    FillDetailed(disc_);
    disc_.Write();
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 2, 3, 9});
    struct Case {
        const char* what;
        CutWindow window;
        std::vector<BinRange> ranges;
        std::vector<int> asked;  // first columns of the discs asked for
        std::vector<int32_t> linkInfo;
    };
    // Disc 1 is the opened source, so it is never asked for. "all three discs" asks for columns 1
    // and 2 and gets 0 for cell 2, which has no block; "discs 1 and 3" asks only for column 2;
    // "disc 3 only" has a one-cell window at column 3, giving {1300}.
    const Case cases[] = {
        {"all three discs", {0, 4, 0, 1}, {Range(0, {{0, 4}})}, {1, 2}, {1100, 1200, 0, 1300}},
        {"disc 1 only", {0, 1, 0, 1}, {Range(0, {{0, 1}})}, {}, {1100}},
        {"discs 1 and 3 with nothing of disc 2",
         {0, 4, 0, 1},
         {Range(0, {{0, 1}}), Range(0, {{3, 1}})},
         {2},
         {1100, 0, 0, 1300}},
        {"disc 3 only, from disc 1", {3, 1, 0, 1}, {Range(0, {{3, 1}})}, {2}, {1300}},
    };
    for (const Case& c : cases) {
        CMapCut cut;
        cut.m_window[1] = c.window;
        cut.m_binRanges[1] = c.ranges;
        DiscFinderLog log(disc_);
        CMapDataConverter converter(&cut, &linkInfo);
        converter.SetDiscFinder(log.Finder());
        ASSERT_EQ(Convert(converter, kMapPartDetailed), kMapWriteOk) << c.what;
        EXPECT_EQ(log.columns, c.asked) << c.what;
        const Decoded out = ReadContainer(temp_ / "mapdata2.bin");
        std::vector<int32_t> values;
        for (uint32_t cell = 0; cell < out.offsets.size(); ++cell)
            values.push_back(out.offsets[cell] ? out.chunks.at(cell).scLinks[0].body.linkId : 0);
        EXPECT_EQ(values, c.linkInfo) << c.what;
        EXPECT_EQ(out.size, out.blocksEnd) << c.what;
        EXPECT_FALSE(fs::exists(temp_ / "mapdatat.biz")) << "the detailed part has no companion";
    }
}

TEST_F(MapContainerTest, ADiscThatCannotBeOpenedFailsTheDetailedPart) {
    FillDetailed(disc_);
    // Disc 3's head now differs from disc 1's, which Open read.
    disc_.detailedHeads[2].originLatitude = 46.0f;  // disc 3 of another grid
    disc_.Write();
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 2, 3});
    struct Case {
        const char* what;
        int failAtColumn;
        std::vector<int> asked;
        std::u16string file;  // the disc's file the box names
    };
    // Failing at column 1 stops after one request and names disc 2's file; the other grid on disc
    // 3 is found only after both requests and names disc 3's file.
    const Case cases[] = {
        {"disc 2 not found", 1, {1}, u"mapdata22.raz"},
        {"disc 3 holds another grid", -1, {1, 2}, u"mapdata23.raz"},
    };
    for (const Case& c : cases) {
        platform::ClearMessageBoxes();
        CMapCut cut;
        cut.m_window[1] = CutWindow{0, 4, 0, 1};
        cut.m_binRanges[1] = {Range(0, {{0, 4}})};
        DiscFinderLog log(disc_, c.failAtColumn);
        CMapDataConverter converter(&cut, &linkInfo);
        converter.SetDiscFinder(log.Finder());
        EXPECT_EQ(Convert(converter, kMapPartDetailed), kMapWriteDiscFailed) << c.what;
        EXPECT_EQ(log.columns, c.asked) << c.what;
        const auto boxes = platform::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, std::u16string(kCorruptedMapDataText) + u": " + c.file);
        EXPECT_EQ(boxes[0].caption, kCorruptedMapDataCaption);
        // A failed disc leaves no detailed output behind.
        EXPECT_FALSE(fs::exists(temp_ / "mapdata2.bin")) << c.what;
    }
}

// ---- Bad sources ---------------------------------------------------------------------

TEST_F(MapContainerTest, ARecordThatCannotBeCopiedFailsThePartWithItsReport) {
    ChunkBuilder builder;
    // The extra argument gives the first node a one-byte name, so the two node records differ in
    // size.
    const uint16_t a = builder.Node(P(45.01f, -99.99f), {0x01});
    const uint16_t b = builder.Node(P(45.02f, -99.99f));
    builder.Sc(a, b, 1, kRoad, {P(45.015f, -99.99f)});
    builder.Sc(b, a, 2);
    const std::vector<uint8_t> good = builder.Bytes();
    // The node records begin 8 bytes past the chunk header, after link 1's single shape point, so
    // cutting at nodes - 3 ends inside the shape points.
    const size_t nodes = payload::kHeaderSize + 8;
    const size_t links = nodes + (1 + 1 + 1 + 8) + (1 + 1 + 8);  // two nodes, one named

    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
        std::u16string text;
    };
    std::vector<uint8_t> longName = good;
    // Overwrites the first node's first byte with 16, the case's 16-byte name.
    longName[nodes] = 16;
    // Each case cuts or damages cell 0 at a different place; only a cut inside the link records
    // gives the link message, all others give kMapNodeErrorText.
    Case cases[] = {
        {"a node name of 16 bytes", longName, kMapNodeErrorText},
        {"a chunk cut in its shape points",
         {good.begin(), good.begin() + nodes - 3},
         kMapNodeErrorText},
        {"a chunk cut in its second node",
         {good.begin(), good.begin() + links - 4},
         kMapNodeErrorText},
        {"a chunk cut in its second link",
         {good.begin(), good.begin() + links + payload::kLinkRecordSize + 5},
         u"Error reading map link 1\n"},
        {"a chunk shorter than its header", {good.begin(), good.begin() + 20}, kMapNodeErrorText},
    };
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 2});
    for (const Case& c : cases) {
        platform::ClearMessageBoxes();
        disc_.overviewCells[0] = c.chunk;
        // Cell 3 stays good, so the failure seen is cell 0's.
        disc_.overviewCells[3] = good;
        disc_.Write();
        const CMapCut cut = OverviewCut();
        CMapDataConverter converter(&cut, &linkInfo);
        EXPECT_EQ(Convert(converter, kMapPartOverview), kMapWriteRecordFailed) << c.what;
        const auto boxes = platform::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, c.text) << c.what;
        EXPECT_EQ(boxes[0].caption, kMapErrorCaption);
        EXPECT_TRUE(boxes[0].type & MB_SYSTEMMODAL);
        // A failed record removes both outputs, not just the one being written.
        EXPECT_FALSE(fs::exists(temp_ / "mapdata1.bin")) << c.what;
        EXPECT_FALSE(fs::exists(temp_ / "mapdatat.biz")) << c.what;
        // Without an application the quit request reaches the converting thread.
        MSG msg;
        // PM_REMOVE takes the quit message off the queue, so the next case starts without it.
        EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << c.what;
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT)) << c.what;
    }
}

TEST_F(MapContainerTest, ABlockThatDoesNotInflateEndsThroughTheInternalErrorReport) {
    FillOverview(disc_);
    disc_.Write();
    const std::string good = ReadFileString(disc_.OverviewFile());
    // The offset of cell 0's block, read from the source table, anchors the damage below.
    const uint32_t firstBlock = container::LoadU32(reinterpret_cast<const uint8_t*>(good.data()) +
                                                   container::CellEntryOffset(0));
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string garbled = good;
    // Overwrites 30 bytes inside the packed stream of cell 0's block.
    for (size_t at = firstBlock + 10; at < firstBlock + 40; ++at)
        garbled[at] = static_cast<char>(0xA5);
    std::string beyond = good;
    container::StoreU32(reinterpret_cast<uint8_t*>(beyond.data()) + container::CellEntryOffset(0),
                        static_cast<uint32_t>(good.size() + 100));
    std::string huge = good;  // a raw size no reader accepts
    container::StoreU32(reinterpret_cast<uint8_t*>(huge.data()) + firstBlock + 4, 0xFFFFFFF0u);
    const Case cases[] = {
        {"a garbled stream", garbled},
        {"an offset beyond the file", beyond},
        {"an implausible raw size", huge},
        {"a table cut short", good.substr(0, 40)},
    };
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 2, 4});
    for (const Case& c : cases) {
        platform::ClearMessageBoxes();
        // Only the overview file is replaced; Write is not called again, so every other source
        // file stays as written.
        WriteFileString(disc_.OverviewFile(), c.bytes);
        // Each failing case deletes the temporary folder, so it is made and set again before every
        // case.
        fs::create_directories(temp_);
        SetTemporaryFolder(Temp());
        const CMapCut cut = OverviewCut();
        CMapDataConverter converter(&cut, &linkInfo);
        // Open reads only heads and tables, so every damaged file still opens; the damage shows
        // only when the part reads blocks.
        ASSERT_EQ(converter.Open(Source().c_str(), Temp().c_str()), kMapOpenOk) << c.what;
        try {
            converter.WritePart(Temp().c_str(), kMapPartOverview);
            ADD_FAILURE() << c.what << ": the part returned";
        } catch (const platform::ProcessExit& exit) {
            EXPECT_EQ(exit.exitCode, kReportExitCode);
        }
        const auto boxes = platform::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, u"Internal error line 4282 Please contact technical support");
        // Ending through the report also deletes the temporary folder.
        EXPECT_FALSE(fs::exists(temp_)) << c.what << ": the temporary folder is deleted";
    }
}

TEST_F(MapContainerTest, AFullDiskEndsThroughTheLowDiskSpaceReport) {
    FillOverview(disc_);
    disc_.Write();
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 4});
    // The heads and tables take 2 x 52 bytes; the cells come after them.
    for (ULONGLONG allowance : {ULONGLONG{40}, ULONGLONG{120}, ULONGLONG{300}}) {
        platform::ClearMessageBoxes();
        fs::create_directories(temp_);
        SetTemporaryFolder(Temp());
        // The 10.00 MB in the expected message matches the 10 × 1048576 bytes given here.
        ASSERT_TRUE(platform::SetDiskFreeSpace(Temp().c_str(),
                                               {10 * 1048576, 1000 * 1048576, 10 * 1048576}));
        const CMapCut cut = OverviewCut();
        CMapDataConverter converter(&cut, &linkInfo);
        ASSERT_EQ(converter.Open(Source().c_str(), Temp().c_str()), kMapOpenOk);
        platform::FailWritesAfter(allowance);
        try {
            converter.WritePart(Temp().c_str(), kMapPartOverview);
            ADD_FAILURE() << allowance << ": the part returned";
        } catch (const platform::ProcessExit& exit) {
            EXPECT_EQ(exit.exitCode, kReportExitCode);
        }
        // Both fakes are cleared before the next case so its writes and free-space reports are
        // normal again.
        platform::ClearWriteFailure();
        platform::ClearDiskFreeSpace();
        const auto boxes = platform::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << allowance;
        EXPECT_EQ(boxes[0].text, u"Error writing temporary file - low on disk space 10.00 MB.");
        EXPECT_FALSE(fs::exists(temp_)) << allowance;
    }
}

TEST_F(MapContainerTest, OpenTellsWhichSourceFailed) {
    FillOverview(disc_);
    FillDetailed(disc_);
    disc_.Write();
    const std::string overview = ReadFileString(disc_.OverviewFile());
    std::string otherMagic = overview;
    // Changes the last byte of the four-byte magic.
    otherMagic[3] = '4';
    std::string badGrid = overview;
    // A negative column count is reported with the same code as a wrong magic.
    container::StoreI32(reinterpret_cast<uint8_t*>(badGrid.data()) + container::kColumnsOffset, -2);
    struct Case {
        const char* what;
        fs::path file;
        const char* bytes;  // null: the file is removed
        size_t size;
        int result;
    };
    const Case cases[] = {
        {"no overview source", disc_.OverviewFile(), nullptr, 0, kMapOpenSourceMissing},
        {"no detailed source", disc_.DetailedFile(1), nullptr, 0, kMapOpenSourceMissing},
        {"a head cut short", disc_.OverviewFile(), overview.data(), 30, kMapOpenHeaderUnread},
        {"another magic", disc_.OverviewFile(), otherMagic.data(), otherMagic.size(),
         kMapOpenBadMagic},
        {"a grid of negative columns", disc_.OverviewFile(), badGrid.data(), badGrid.size(),
         kMapOpenBadMagic},
    };
    CMapCut cut;
    const LinkInfoOffsetTable linkInfo;
    for (const Case& c : cases) {
        // Each case removes or damages one file, so all files are rewritten before the next case.
        disc_.Write();
        if (c.bytes)
            WriteFileString(c.file, std::string(c.bytes, c.size));
        else
            fs::remove(c.file);
        CMapDataConverter converter(&cut, &linkInfo);
        EXPECT_EQ(converter.Open(Source().c_str(), Temp().c_str()), c.result) << c.what;
        // After any failed Open, WritePart writes nothing and reports kMapWriteNotOpen.
        EXPECT_EQ(converter.WritePart(Temp().c_str(), kMapPartOverview), kMapWriteNotOpen)
            << c.what << ": a part without sources writes nothing";
    }
}

TEST_F(MapContainerTest, CancelStopsBetweenCellsAndLeavesNoOutput) {
    FillOverview(disc_);
    disc_.Write();
    const CMapCut cut = OverviewCut();
    const LinkInfoOffsetTable linkInfo = LinkInfo({1, 4});
    CMapDataConverter converter(&cut, &linkInfo);
    // The cancel flag is already set when the part starts, so no cell finishes and neither output
    // is left.
    g_cancelFlag.store(1);
    EXPECT_EQ(Convert(converter, kMapPartOverview), kMapWriteCancelled);
    EXPECT_FALSE(fs::exists(temp_ / "mapdata1.bin"));
    EXPECT_FALSE(fs::exists(temp_ / "mapdatat.biz"));
}

// ---- Whole discs --------------------------------------------------------------------

struct DiscRun {
    // Wall time of Open plus both parts.
    double seconds = 0;
    uint64_t overviewBytes = 0;
    uint64_t companionBytes = 0;
    uint64_t detailedBytes = 0;
    // Source cells checked, across both layers.
    uint32_t cells = 0;
    uint32_t dropped = 0;
};

// Every cell of both grids, with every third record of "linkinfo.raz" not kept
// when dropSome; checks each output cell against its source cell.
DiscRun ConvertWholeDisc(const fs::path& out, const fs::path& temp, bool dropSome) {
    DiscRun run;
    const DiscInformation info = LoadDiscInformation(platform::HostPathText(out).c_str());
    EXPECT_NE(info.dataVersion, 0);
    // Disc 1's mapdata folder is registered as in use, as in HandDisc::Write.
    SetDiscInUse({1, 0, info.disc2FirstColumn, platform::HostPathText(out / "CD1" / "mapdata")});
    auto discFolder = [&](int disc) { return out / ("CD" + std::to_string(disc)) / "mapdata"; };

    // The sources, decoded: the overview, and each detailed cell from its disc.
    std::array<Decoded, 2> sources;
    // sources[1] takes disc 1's head and table, then gathers every disc's chunks by cell index; a
    // cell found on two discs keeps the later disc's chunk.
    sources[0] = ReadContainer(discFolder(1) / "mapdata1.raz");
    for (int disc = 1; disc <= 3; ++disc) {
        Decoded part =
            ReadContainer(discFolder(disc) / ("mapdata2" + std::to_string(disc) + ".raz"));
        if (disc == 1)
            sources[1] = part;
        for (auto& [cell, chunk] : part.chunks)
            sources[1].chunks[cell] = chunk;
    }
    // The highest record id in either layer sizes the table to highest + 1, so each link's record
    // has an entry.
    int32_t highest = 0;
    for (const Decoded& source : sources)
        for (const auto& [cell, chunk] : source.chunks) {
            for (const auto& link : chunk.scLinks)
                highest = std::max(highest, link.body.linkId);
            for (const auto& link : chunk.edLinks)
                highest = std::max(highest, link.body.linkId);
        }
    LinkInfoOffsetTable linkInfo(static_cast<size_t>(highest) + 1);
    // Kept records map to 8 + 24 r, e.g. record 5 to 128; with dropSome, records 2, 5, 8 and so on
    // are not kept.
    for (size_t record = 0; record < linkInfo.size(); ++record)
        linkInfo[record] =
            dropSome && record % 3 == 2 ? kNotRenumbered : 8 + 24 * static_cast<uint32_t>(record);

    CMapCut cut;
    // Each layer is converted whole: the window is the full grid and the one range has a span over
    // every column for each row.
    for (int layer = 0; layer < 2; ++layer) {
        const container::GridHeader& grid = sources[layer].header;
        cut.m_window[layer] = CutWindow{0, grid.columns, 0, grid.rows};
        cut.m_binRanges[layer] = {
            Range(0, std::vector<ColumnSpan>(static_cast<size_t>(grid.rows), {0, grid.columns}))};
    }
    CMapDataConverter converter(&cut, &linkInfo);
    // The disc whose first column is disc2FirstColumn is disc 2; any other request goes to disc 3.
    converter.SetDiscFinder([&](int firstColumn, std::u16string* folder) {
        *folder = platform::HostPathText(discFolder(firstColumn == info.disc2FirstColumn ? 2 : 3));
        return 0;
    });
    const std::u16string tempText = platform::HostPathText(temp);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(converter.Open(platform::HostPathText(discFolder(1)).c_str(), tempText.c_str()),
              kMapOpenOk);
    EXPECT_EQ(converter.WritePart(tempText.c_str(), kMapPartOverview), kMapWriteOk);
    EXPECT_EQ(converter.WritePart(tempText.c_str(), kMapPartDetailed), kMapWriteOk);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::string heads = ReadFileString(out / "mh.ini");
    const char* names[2] = {"mapdata1.bin", "mapdata2.bin"};
    for (int layer = 0; layer < 2; ++layer) {
        const Decoded output = ReadContainer(temp / names[layer]);
        // Layer 0's head matches bytes 0 to 35 of "mh.ini", layer 1's bytes 36 to 71.
        EXPECT_EQ(ReadFileString(temp / names[layer]).substr(0, 36), heads.substr(36 * layer, 36));
        EXPECT_EQ(output.size, output.blocksEnd);
        for (const auto& [cell, source] : sources[layer].chunks) {
            auto mapped = [&](int32_t id) {
                return static_cast<int32_t>(LinkInfoOffsetOf(linkInfo, static_cast<uint32_t>(id)));
            };
            // A cell counts as kept when any of its links maps to a positive value; a cell with
            // none must have a zero offset.
            bool anyKept = false;
            for (const auto& link : source.scLinks)
                anyKept = anyKept || mapped(link.body.linkId) > 0;
            for (const auto& link : source.edLinks)
                anyKept = anyKept || mapped(link.body.linkId) > 0;
            ++run.cells;
            if (!anyKept) {
                EXPECT_EQ(output.offsets[cell], 0u) << names[layer] << " cell " << cell;
                ++run.dropped;
                continue;
            }
            if (!output.chunks.count(cell)) {
                ADD_FAILURE() << names[layer] << " cell " << cell << " is missing";
                continue;
            }
            const payload::Chunk& written = output.chunks.at(cell);
            // Nodes and links are kept in number even when their records are not, so a differing
            // count means records were lost, and the per-index checks below would be meaningless.
            if (written.nodes.size() != source.nodes.size() ||
                written.scLinks.size() != source.scLinks.size() ||
                written.edLinks.size() != source.edLinks.size()) {
                ADD_FAILURE() << names[layer] << " cell " << cell << " lost records";
                continue;
            }
            // Without reduced detail the shared shape points come through unchanged.
            EXPECT_EQ(written.auxPoints, source.auxPoints);
            for (size_t i = 0; i < source.scLinks.size(); ++i)
                EXPECT_EQ(written.scLinks[i].body.linkId, mapped(source.scLinks[i].body.linkId));
            for (size_t i = 0; i < source.edLinks.size(); ++i) {
                const int32_t value = mapped(source.edLinks[i].body.linkId);
                EXPECT_EQ(written.edLinks[i].body.linkId, value);
                // An ed link keeps its inline points only when its record is kept.
                EXPECT_EQ(written.edLinks[i].inlinePoints.size(),
                          value > 0 ? source.edLinks[i].inlinePoints.size() : 0u);
            }
            // The node-and-link block keeps its byte size through the rewrite.
            EXPECT_EQ(payload::NodeLinkBlockBytes(written.header),
                      payload::NodeLinkBlockBytes(source.header));
        }
    }
    const Decoded companion = ReadContainer(temp / "mapdatat.biz");
    const Decoded overview = ReadContainer(temp / "mapdata1.bin");
    // Every companion cell has a main cell, with no more links or nodes than it; each link's shape
    // count stays within kMaxShapePoints, and both node references, masked to their index, name a
    // node the companion chunk has.
    for (const auto& [cell, chunk] : companion.chunks) {
        const payload::Chunk& main = overview.chunks.at(cell);
        EXPECT_LE(chunk.scLinks.size(), main.scLinks.size());
        EXPECT_LE(chunk.nodes.size(), main.nodes.size());
        for (const auto& link : chunk.scLinks) {
            EXPECT_LE(link.ShapeCount(), payload::kMaxShapePoints);
            EXPECT_LT(link.fromRef & payload::kRefIndexMask, chunk.nodes.size());
            EXPECT_LT(link.toRef & payload::kRefIndexMask, chunk.nodes.size());
        }
    }
    run.overviewBytes = overview.size;
    run.companionBytes = companion.size;
    run.detailedBytes = converter.Figures(kMapPartDetailed).bytes;
    // The part's figure must equal the companion blocks actually written.
    EXPECT_EQ(converter.Figures(kMapPartOverview).companionCells, companion.chunks.size());
    return run;
}

TEST_F(MapContainerTest, TownDiscConvertsCellForCell) {
    discmaker::Network town = discmaker::BuildTown(7, 400);
    const fs::path out = roots_.base() / "town";
    discmaker::BuildDiscs(town, out);
    const DiscRun run = ConvertWholeDisc(out, temp_, true);
    // With every third record dropped, some cells lose every link, but most still keep at least
    // one.
    EXPECT_GT(run.cells, run.dropped);
    EXPECT_GT(run.dropped, 0u) << "some cells hold only links without link information";
}

using testing_support::SharedOsmFolder;

TEST_F(MapContainerTest, AndorraDiscConverts) {
    const fs::path file = SharedOsmFolder() / "andorra.osm.pbf";
    // The test is skipped, not failed, when the shared OpenStreetMap file is absent.
    if (!fs::exists(file))
        GTEST_SKIP() << "no " << file.string() << ": the shared OpenStreetMap data is not here";
    discmaker::Network network = discmaker::ReadOsm(file, "ON");
    const fs::path out = roots_.base() / "andorra";
    discmaker::BuildDiscs(network, out);
    const DiscRun run = ConvertWholeDisc(out, temp_, false);
    // Nothing is dropped when every record is kept, so no cell may lose its block.
    EXPECT_EQ(run.dropped, 0u);
    // Prints the sizes and time so runs over the same data can be compared by hand.
    std::printf(
        "andorra: %u cells (%u dropped), mapdata1.bin %llu bytes, mapdatat.biz %llu bytes, "
        "mapdata2.bin %llu bytes, %.2f s\n",
        run.cells, run.dropped, static_cast<unsigned long long>(run.overviewBytes),
        static_cast<unsigned long long>(run.companionBytes),
        static_cast<unsigned long long>(run.detailedBytes), run.seconds);
}

}  // namespace
