/*
 * Tests the polygon converter. It copies a source polygon file, made of a 36-byte head, a 32-bit
 * offset per cell and then cell blocks, into polygons.biz. Only the cells marked by the cut's
 * polygon-layer ranges inside its window are copied. A block runs from its cell's offset to the
 * next non-zero offset or to the file end. Copied blocks are packed after the new table, so their
 * offsets change. Hand-built sources are compared byte for byte, CopyCellData is tested on its
 * own, and damage, cancelling and a failing disk must end in a report or leave no output.
 */
#include "mapferry/convert/polygon_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/source_disc.h"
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
// Layer index into the cut's windows and bin ranges.
constexpr int kLayer = formats::source_disc::kLayerPolygons;

// Writes the 36-byte head: magic, two floats, first column and row, column and row counts and two
// 0.04 cell sizes. The cell table starts right after it, at 36.
ByteBuilder& PolygonHead(ByteBuilder& b, int32_t firstColumn, int32_t firstRow, int32_t columns,
                         int32_t rows) {
    return b.Text("PY00")
        .F32(-100.0f)
        .F32(45.0f)
        .I32(firstColumn)
        .I32(firstRow)
        .I32(columns)
        .I32(rows)
        .F32(0.04f)
        .F32(0.04f);
}

// A 3 x 2 source grid starting at column 4, row 7; cells 1 and 4 are empty, the
// last cell runs to the end of the file. The blocks are copied without being
// inflated, so any bytes do.
std::string PolygonsRaz() {
    // The table fills 36 to 60. The blocks are AAAA at 60-64 (cell 0), BBBBBB at 64-70 (cell 2),
    // CC at 70-72 (cell 3) and DDD at 72-75 (cell 5), so the file is 75 bytes.
    ByteBuilder b;
    PolygonHead(b, 4, 7, 3, 2);
    b.U32(60).U32(0).U32(64).U32(70).U32(0).U32(72);  // 36
    b.Text("AAAA").Text("BBBBBB").Text("CC").Text("DDD");
    return b.String();
}

// A non-zero reducedDetail gives a range that copies no polygons, as the first test shows.
BinRange PolygonRange(int32_t firstRow, std::vector<ColumnSpan> spans, uint32_t reduced = 0) {
    BinRange range;
    range.reducedDetail = reduced;
    range.firstRow = firstRow;
    range.rowCount = static_cast<int32_t>(spans.size());
    range.spans = std::move(spans);
    return range;
}

class PolygonFileTest : public AreaConverterTest {
  protected:
    void SetUp() override {
        AreaConverterTest::SetUp();
        // {0, 3, 0, 2} covers all three columns and both rows. The window test shows {1, 2, 1, 1}
        // moving the head to column 5, row 8, with 2 columns and 1 row.
        cut_.m_window[kLayer] = {0, 3, 0, 2};
    }
    // Calls ReadSource before Write, then returns the bytes of the written file.
    std::string Convert() {
        CPolygonsConverter converter(cut_);
        EXPECT_EQ(converter.ReadSource(areas_fixture::kSource), 0);
        EXPECT_EQ(converter.Write(areas_fixture::kSource, areas_fixture::kTemp), 0);
        return ReadTestFile(TempPath(u"polygons.biz"));
    }
    CMapCut cut_;
};

TEST_F(PolygonFileTest, MarkedCellsAreCopiedOnceUpToTheNextCellOrTheEnd) {
    WriteTestFile(SourcePath(u"polygons.raz"), PolygonsRaz());
    cut_.m_binRanges[kLayer] = {
        PolygonRange(0, {{1, 2}, {1, 2}}),     // cells 1, 2, 4, 5
        PolygonRange(1, {{2, 1}}),             // cell 5 again
        PolygonRange(0, {{0, 1}, {0, 1}}, 1),  // reduced detail: no polygons
    };
    ByteBuilder expected;
    PolygonHead(expected, 4, 7, 3, 2);
    // Empty source cells 1 and 4 stay 0. Cell 2 is copied first, to 60 (36 + 24), and cell 5
    // follows at 66, written once although two ranges mark it. Cell 2's block stops at cell 3's
    // offset 70, so CC is not copied.
    expected.U32(0).U32(0).U32(60).U32(0).U32(0).U32(66);
    expected.Text("BBBBBB").Text("DDD");
    EXPECT_EQ(Convert(), expected.String());
}

TEST_F(PolygonFileTest, CopyCellDataCopiesOneCellOrRefuses) {
    WriteTestFile(SourcePath(u"polygons.raz"), PolygonsRaz());  // 75 bytes
    struct Case {
        std::vector<uint32_t> table;
        uint32_t index;
        int result;
        std::string copied;
    };
    // The table is passed in directly, so each case can test its own offsets against the same
    // 75-byte file. A result of 0 means copied and 1 means refused.
    const std::vector<uint32_t> table = {60, 0, 64, 70, 0, 72};
    const Case cases[] = {
        {table, 0, 0, "AAAA"},       {table, 2, 0, "BBBBBB"},  // up to the next non-zero offset
        {table, 5, 0, "DDD"},         // the last cell runs to the end of the file
        {table, 1, 1, ""},            // an empty cell
        {table, 6, 1, ""},            // beyond the table
        {{60, 0, 75, 70}, 2, 1, ""},  // offsets out of order
        {{60, 0, 80}, 2, 1, ""},      // the last cell begins beyond the file
        {{60, 0, 64, 90}, 2, 1, ""},  // the next cell begins beyond the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.table.size() << " cells, index " << c.index);
        CFile source;
        CFile destination;
        ASSERT_TRUE(source.Open(SourcePath(u"polygons.raz").c_str(), CFile::modeRead));
        ASSERT_TRUE(
            destination.Open(TempPath(u"cell").c_str(), CFile::modeCreate | CFile::modeReadWrite));
        EXPECT_EQ(CopyCellData(c.table.data(), c.index, static_cast<uint32_t>(c.table.size()),
                               source, destination),
                  c.result);
        // The copy is read back only for the cases that succeed.
        destination.Close();
        if (c.result == 0) {
            EXPECT_EQ(ReadTestFile(TempPath(u"cell")), c.copied);
        }
    }
}

TEST_F(PolygonFileTest, WindowMovesTheHeadAndClipsTheRanges) {
    WriteTestFile(SourcePath(u"polygons.raz"), PolygonsRaz());
    // The window starts one column and one row in, keeping source cells 4 and 5 only. The 9-column
    // span must be clipped to both the window and the grid.
    cut_.m_window[kLayer] = {1, 2, 1, 1};
    cut_.m_binRanges[kLayer] = {PolygonRange(0, {{0, 3}, {0, 9}})};  // runs past both grids
    ByteBuilder expected;
    PolygonHead(expected, 5, 8, 2, 1);
    // Two table entries end at 44, where DDD is placed.
    expected.U32(0).U32(44);  // cell (1, 1) is empty, (2, 1) the last
    expected.Text("DDD");
    EXPECT_EQ(Convert(), expected.String());
}

TEST_F(PolygonFileTest, NoRangesGiveHeadAndZeroTable) {
    WriteTestFile(SourcePath(u"polygons.raz"), PolygonsRaz());
    // With no ranges the head is unchanged, all six table entries are 0 and no blocks follow.
    ByteBuilder expected;
    PolygonHead(expected, 4, 7, 3, 2);
    for (int i = 0; i < 6; ++i) {
        expected.U32(0);
    }
    EXPECT_EQ(Convert(), expected.String());
}

TEST_F(PolygonFileTest, CancelStopsWithoutAFile) {
    WriteTestFile(SourcePath(u"polygons.raz"), PolygonsRaz());
    cut_.m_binRanges[kLayer] = {PolygonRange(0, {{0, 3}, {0, 3}})};
    // Write here runs without ReadSource, so it reads the source itself. With the flag set it must
    // return 1 and leave no file.
    g_cancelFlag.store(1);
    CPolygonsConverter converter(cut_);
    EXPECT_EQ(converter.Write(areas_fixture::kSource, areas_fixture::kTemp), 1);
    EXPECT_FALSE(areas_fixture::Exists(TempPath(u"polygons.biz")));
}

// Damage that the walk meets ends the run: a copy never fails quietly and leaves a
// file that looks finished.
TEST_F(PolygonFileTest, BadSourcesEndInTheirReports) {
    cut_.m_binRanges[kLayer] = {PolygonRange(0, {{0, 3}, {0, 3}})};
    const std::string whole = PolygonsRaz();
    // Overwrites the table entry of the given cell, at 36 + 4 * cell, least significant byte
    // first.
    auto withCell = [&](int cell, uint32_t offset) {
        std::string source = whole;
        for (int i = 0; i < 4; ++i) {
            source[36 + 4 * cell + i] = static_cast<char>(offset >> (8 * i));
        }
        return source;
    };
    struct Case {
        std::string source;
        std::u16string report;
    };
    // An empty case deletes the file instead of writing it. withCell(3, 10) points into the head,
    // and withCell(2, 75) puts cell 2 after cell 3's 70. Cuts at 30 and 50 end inside the head and
    // the table.
    const Case cases[] = {
        {"", u"Error opening polygons.raz. " + InternalError(3605)},
        {"PY01" + whole.substr(4), u"Corrupted file: PY00"},
        {whole.substr(0, 30), InternalError(3614)},  // the head
        {whole.substr(0, 50), InternalError(3622)},  // the cell table
        {withCell(5, 200), InternalError(3702)},     // a cell beyond the file
        {withCell(3, 10), InternalError(3702)},      // a cell inside the table
        {withCell(2, 75), InternalError(3702)},      // offsets out of order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.size());
        if (c.source.empty()) {
            DeleteFileW(SourcePath(u"polygons.raz").c_str());
        } else {
            WriteTestFile(SourcePath(u"polygons.raz"), c.source);
        }
        CPolygonsConverter converter(cut_);
        ExpectReport([&] { converter.Write(areas_fixture::kSource, areas_fixture::kTemp); },
                     c.report);
    }
}

TEST_F(PolygonFileTest, FailedWriteEndsInTheLowDiskSpaceReport) {
    WriteTestFile(SourcePath(u"polygons.raz"), PolygonsRaz());
    cut_.m_binRanges[kLayer] = {PolygonRange(0, {{0, 3}, {0, 3}})};
    CPolygonsConverter converter(cut_);
    ASSERT_EQ(converter.ReadSource(areas_fixture::kSource), 0);
    // Arms a write failure. The converter must then end through ProcessExit, set the internal
    // error flag and leave no temp folder.
    platform::FailWritesAfter(64);
    bool ended = false;
    try {
        converter.Write(areas_fixture::kSource, areas_fixture::kTemp);
    } catch (const platform::ProcessExit&) {
        ended = true;
    }
    // Cleared right after the call, before any further file work, so later writes are not
    // affected.
    platform::ClearWriteFailure();
    EXPECT_TRUE(ended);
    EXPECT_EQ(g_internalErrorFlag.load(), 1);
    EXPECT_FALSE(areas_fixture::Exists(areas_fixture::kTemp));
}

}  // namespace

namespace {

class PolygonDiscTest : public testing_support::RootsTest {};

// Chosen whole, the file is its source: the blocks lie back to back in table order,
// so every offset stays where it was.
TEST_F(PolygonDiscTest, WholeTownDiscCopiesTheSourceUnchanged) {
    discmaker::Network town = discmaker::BuildTown(5, 300);
    const std::filesystem::path out = roots_.base() / "disc";
    discmaker::BuildDiscs(town, out);
    const areas_fixture::WholeDisc disc = areas_fixture::ChooseWholeDisc(out);
    std::filesystem::create_directories(roots_.base() / "tmp");
    const std::u16string temp = platform::HostPathText(roots_.base() / "tmp");

    CPolygonsConverter converter(disc.cut);
    ASSERT_EQ(converter.Write(disc.disc3.c_str(), temp.c_str()), 0);
    const std::string source = areas_fixture::HostFile(out / "CD3" / "mapdata" / "polygons.raz");
    // The source must hold more than its head and table, so the comparison covers real blocks.
    ASSERT_GT(source.size(),
              36u + 4u * static_cast<uint32_t>(disc.cut.m_window[kLayer].columnCount *
                                               disc.cut.m_window[kLayer].rowCount));
    EXPECT_TRUE(areas_fixture::HostFile(roots_.base() / "tmp" / "polygons.biz") == source);
}

}  // namespace
