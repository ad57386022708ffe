// The polygon file and its area drawers on small "polygons.biz" files written with
// formats/polygons.h: a 3 x 3 grid of 1/64-degree cells drawn into a 300 x 300
// bitmap by a flat north-up view, so that each cell is 100 x 100 pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formats/compressed_block.h"
#include "formats/map_container.h"
#include "formats/polygons.h"
#include "pathlume/mapdb/area_feature_view.h"
#include "pathlume/mapdb/chunk_stream.h"
#include "pathlume/mapdb/geometry.h"
#include "pathlume/mapdb/mapdb_memory.h"
#include "pathlume/mapdb/polygon_file.h"
#include "platform/kernel/msgbox.h"
#include "tests/mapdb/flat_area_view.h"
#include "tests/mapdb/grid_maps.h"
#include "tests/mapdb/mapdb_test_support.h"
#include "tests/platform/gdi/surface.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
namespace container = formats::map_container;
namespace polygons = formats::polygons;
using gdi_testing::Surface;
using mapdb_test::FlatAreaView;
using polygons::Feature;
using polygons::Position;

constexpr float kCell = 1.0f / 64;
constexpr float kWest = 10.0f;
constexpr float kSouth = 50.0f;
constexpr int32_t kColumns = 3;
constexpr int32_t kRows = 3;
constexpr int kPixels = 300;  // 100 per cell
// A colour no kind uses, filled in before every draw, so that any pixel not equal to it was
// painted by a drawer; a count of 300 * 300 paper pixels means nothing was drawn.
constexpr COLORREF kPaper = RGB(1, 2, 3);

// The grid under the polygons magic, with its south-west corner at (kWest, kSouth) and 3 x 3 cells
// of kCell degrees; fields not set keep the header's defaults.
container::GridHeader TestGrid() {
    container::GridHeader header;
    std::memcpy(header.magic, polygons::kMagic, sizeof header.magic);
    header.originLongitude = kWest;
    header.originLatitude = kSouth;
    header.columns = kColumns;
    header.rows = kRows;
    header.cellWidth = kCell;
    header.cellHeight = kCell;
    return header;
}

// Exactly the area of the 3 x 3 grid, which the flat view maps onto the whole 300 x 300 bitmap, so
// one pixel is 1/6400 of a degree.
const GeoRect kGridRect{kWest, kSouth, kWest + kColumns* kCell, kSouth + kRows* kCell};

// Cells are named by column from the west and row from the south, as CellCentre draws them.
uint32_t CellAt(int32_t column, int32_t row) {
    return container::CellIndex(column, row, kColumns);
}

// Points of the map by pixel of the 300 x 300 bitmap.
Position AtPixel(double x, double y) {
    // Bitmap y runs down from the north edge, so it is flipped against latitude: pixel (150, 150)
    // gives latitude 50 + 1.5/64 and longitude 10 + 1.5/64, the centre of cell (1, 1). The braces
    // fill latitude first, then longitude.
    return {static_cast<float>(kSouth + (kPixels - y) / 100.0 * kCell),
            static_cast<float>(kWest + x / 100.0 * kCell)};
}

Feature ShapeFeature(uint32_t kind, uint32_t level, std::vector<Position> points,
                     bool line = false) {
    // Unlike Whole, this feature has points, and its box is worked out from them.
    Feature feature;
    feature.kind = kind;
    feature.level = level;
    feature.openLine = line;
    feature.points = std::move(points);
    // The box starts inverted at +-1e9 so that the first point replaces both bounds; a feature
    // with no points keeps that inverted box.
    feature.minLongitude = feature.minLatitude = 1e9f;
    feature.maxLongitude = feature.maxLatitude = -1e9f;
    for (const Position& p : feature.points) {
        feature.minLongitude = std::min(feature.minLongitude, p.longitude);
        feature.maxLongitude = std::max(feature.maxLongitude, p.longitude);
        feature.minLatitude = std::min(feature.minLatitude, p.latitude);
        feature.maxLatitude = std::max(feature.maxLatitude, p.latitude);
    }
    return feature;
}

// A pixel rectangle as an area (or its outline as a line).
Feature Box(uint32_t kind, int x0, int y0, int x1, int y1, bool line = false) {
    // The corners go south-west, south-east, north-east, north-west, because y1 is the larger
    // pixel y and so the southern edge; Box(3, 120, 120, 180, 180) is a 60 x 60 pixel square
    // inside cell (1, 1).
    return ShapeFeature(kind, 0,
                        {AtPixel(x0, y1), AtPixel(x1, y1), AtPixel(x1, y0), AtPixel(x0, y0)}, line);
}

// A feature with no points: its whole cell.
Feature Whole(uint32_t kind, uint32_t level = 0, bool line = false) {
    // Nothing is set beyond kind, level and the line flag, so the box stays at the feature's
    // defaults.
    Feature feature;
    feature.kind = kind;
    feature.level = level;
    feature.openLine = line;
    return feature;
}

// A "polygons.biz" of the grid whose cells inflate to the given bytes.
std::vector<uint8_t> PolygonFileBytes(const container::GridHeader& header,
                                      const std::map<uint32_t, std::vector<uint8_t>>& cells) {
    // The head is followed by one zeroed entry per cell, so every cell left out of the map keeps
    // an empty entry of 0.
    std::vector<uint8_t> bytes(container::kHeaderSize +
                               container::kCellEntrySize * container::CellCount(header));
    container::EncodeHeader(header, bytes.data());
    // The std::map walks cells in ascending index order. Each entry gets the current file size,
    // which is where that cell's compressed block is appended next, so blocks lie in the file in
    // cell order.
    for (const auto& [index, raw] : cells) {
        container::StoreU32(bytes.data() + container::CellEntryOffset(index),
                            static_cast<uint32_t>(bytes.size()));
        const std::vector<uint8_t> block = mapdb_test::MakeBlock(raw);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

// Encodes each cell's features into the raw bytes a block inflates to, then lays them out on the
// test grid.
std::vector<uint8_t> PolygonFileBytes(const std::map<uint32_t, std::vector<Feature>>& cells) {
    std::map<uint32_t, std::vector<uint8_t>> raw;
    for (const auto& [index, features] : cells)
        raw[index] = polygons::EncodeCell(features);
    return PolygonFileBytes(TestGrid(), raw);
}

class PolygonFileTest : public testing_support::RootsTest {
  protected:
    // The feature buffer is released before the baseline is taken, so a buffer kept from an
    // earlier test is neither counted in it nor reported as left over. The view is installed last,
    // and the drawers project through it.
    void SetUp() override {
        folder_ = roots_.base() / "Maps";
        fs::create_directories(folder_);
        mapdb_test::SetDataFolder(folder_);
        platform::ClearMessageBoxes();
        g_polygonFeatureBuffer.Release();
        baseline_ = mapdb_test::StreamReadyBaseline();
        SetAreaFeatureView(&view_);
    }
    // The view is detached and the shared buffer released before live blocks are compared, so a
    // buffer the drawers keep between calls is not counted as left behind.
    void TearDown() override {
        SetAreaFeatureView(nullptr);
        mapdb::FailAllocationAfter(0);
        g_polygonFeatureBuffer.Release();
        EXPECT_EQ(mapdb::LiveBlocks(), baseline_) << "heap blocks left";
        mapdb_test::SetDataFolder({});
    }

    void Write(const std::vector<uint8_t>& bytes) {
        // Every test uses this one name, the same name each Open is given.
        mapdb_test::WriteBytes(folder_ / "polygons.biz", bytes);
    }

    // Writes the file, opens it and draws the whole grid in 2D.
    void Draw(const std::vector<uint8_t>& bytes, int detail = 320, int zoom = 0) {
        Write(bytes);
        PolygonFile file;
        ASSERT_EQ(file.Open(u"polygons.biz"), 0);
        DrawOpened(file, detail, zoom);
    }
    // The canvas is filled with paper first, so each draw is judged on its own. The cell range
    // comes from CellsUnder for the whole grid, and the drawer must return 0.
    void DrawOpened(PolygonFile& file, int detail = 320, int zoom = 0) {
        file.SetDetailThresholds(detail);
        canvas_.Fill(kPaper);
        const PolygonCellRange cells = file.CellsUnder(kGridRect);
        EXPECT_EQ(DrawAreaFeatures2D(file, canvas_.dc(), cells.c0, cells.r0, cells.c1, cells.r1,
                                     detail, zoom),
                  0);
    }

    COLORREF Colour(int kind) const { return mapdb_test::kAreaTestColours[kind]; }
    // Row 0 is the bottom row, so y is flipped: cell (1, 1) is pixel (150, 150), cell (2, 0) is
    // (250, 250) and cell (0, 2) is (50, 50).
    COLORREF CellCentre(int32_t column, int32_t row) const {
        return canvas_.At(100 * column + 50, kPixels - 100 * row - 50);
    }

    fs::path folder_;
    // Live heap blocks counted in SetUp; TearDown expects the same count again.
    long baseline_ = 0;
    FlatAreaView view_{kGridRect, kPixels, kPixels};
    Surface canvas_{kPixels, kPixels, kPaper};
};

TEST_F(PolygonFileTest, OpenReadsTheHeadAndRefusesFilesItCannotWalk) {
    // A good file with one whole-cell feature; each case below changes only its head or replaces
    // it outright.
    const std::vector<uint8_t> good = PolygonFileBytes({{CellAt(1, 1), {Whole(3)}}});
    // The changed head is written over the good bytes, so the table and the block stay as they
    // were and only the head can make Open refuse.
    auto withHead = [&](const std::function<void(container::GridHeader&)>& change) {
        container::GridHeader header = TestGrid();
        change(header);
        std::vector<uint8_t> bytes = good;
        container::EncodeHeader(header, bytes.data());
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: no file
        bool message;
    };
    const std::vector<Case> cases = {
        {"missing", {}, false},
        {"shorter than its head", std::vector<uint8_t>(good.begin(), good.begin() + 20), false},
        {"another magic", withHead([](auto& h) { h.magic[3] = '1'; }), true},
        {"cells 0 wide", withHead([](auto& h) { h.cellWidth = 0; }), false},
        {"cells NaN high", withHead([](auto& h) { h.cellHeight = std::nanf(""); }), false},
        {"cells infinitely wide", withHead([](auto& h) { h.cellWidth = INFINITY; }), false},
        {"negative cell height", withHead([](auto& h) { h.cellHeight = -kCell; }), false},
        {"negative columns", withHead([](auto& h) { h.columns = -3; }), false},
        {"negative rows", withHead([](auto& h) { h.rows = -1; }), false},
    };
    // The good file is opened first with the same object, so a refusal must also throw away a head
    // that was read before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(good);
        PolygonFile file;
        ASSERT_EQ(file.Open(u"polygons.biz"), 0);
        EXPECT_EQ(file.header.columns, kColumns);
        EXPECT_EQ(file.header.cellHeight, kCell);
        // The reopen after a power resume finds another file.
        if (c.bytes.empty())
            fs::remove(folder_ / "polygons.biz");
        else
            Write(c.bytes);
        platform::ClearMessageBoxes();
        // Open returns 1 for every case. Only the wrong magic shows a message box; the others are
        // refused silently.
        EXPECT_EQ(file.Open(u"polygons.biz"), 1);
        EXPECT_EQ(platform::ShownMessageBoxes().size(), c.message ? 1u : 0u);
        // Nothing of either file is kept: the grid is empty and nothing is drawn.
        EXPECT_EQ(file.header.columns, 0);
        EXPECT_EQ(file.header.rows, 0);
        EXPECT_EQ(file.header.cellWidth, 0.0f);
        EXPECT_EQ(file.header.originLongitude, 0.0f);
        EXPECT_FALSE(file.file.IsOpen());
        DrawOpened(file);
        EXPECT_EQ(canvas_.Count(kPaper), kPixels * kPixels);
    }
}

TEST_F(PolygonFileTest, KindLevelDetailAndZoomDecideWhatIsDrawn) {
    struct Case {
        uint32_t kind;
        uint32_t level;
        int detail;
        int zoom;
        bool drawn;
    };
    // Each row is one whole-cell feature in cell (1, 1). For kind 3, a level of 5 is hidden at
    // detail 127 while 6 is drawn, and level 0 needs detail 256, so lower levels need more detail.
    // Zoom cuts both ways: kind 12 shows at zoom 2 but not 3, while kind 15 needs zoom 4. Kinds 9,
    // 16, 17, 20 and 31 never show here.
    const Case cases[] = {
        {0, 0, 0, 8, true},  // shore lines as the coast and border lines: always
        {1, 0, 0, 8, true},      {10, 0, 0, 8, true},     {11, 0, 0, 8, true},
        {3, 5, 127, 0, false},   {3, 6, 127, 0, true},    {3, 1, 128, 0, false},
        {3, 2, 255, 0, true},    {3, 1, 255, 0, false},   {3, 0, 256, 0, true},
        {2, 4, 127, 0, false},   {2, 5, 127, 0, true},    {2, 1, 192, 0, false},
        {2, 2, 192, 0, true},    {4, 15, 191, 0, false},  {4, 0, 192, 0, true},
        {18, 15, 127, 0, false}, {18, 2, 128, 0, false},  {18, 3, 191, 0, true},
        {13, 15, 255, 0, false}, {13, 0, 256, 0, true},   {19, 15, 255, 0, false},
        {19, 0, 256, 0, true},  // industrial land in the urban colour
        {12, 15, 319, 0, false}, {12, 0, 320, 2, true},   {12, 0, 320, 3, false},
        {15, 15, 320, 3, false}, {15, 0, 320, 4, true},   {15, 3, 128, 8, false},
        {15, 4, 128, 8, true},   {9, 15, 320, 5, false},  {16, 15, 320, 5, false},
        {17, 15, 320, 5, false}, {20, 15, 320, 5, false}, {31, 15, 320, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " level " + std::to_string(c.level) +
                     " detail " + std::to_string(c.detail) + " zoom " + std::to_string(c.zoom));
        Draw(PolygonFileBytes({{CellAt(1, 1), {Whole(c.kind, c.level)}}}), c.detail, c.zoom);
        // Kind 19 takes the colour of kind 4; every other drawn kind takes its own colour.
        const COLORREF expected = !c.drawn       ? kPaper
                                  : c.kind == 19 ? Colour(4)
                                                 : Colour(static_cast<int>(c.kind));
        EXPECT_EQ(CellCentre(1, 1), expected);
    }
}

TEST_F(PolygonFileTest, WholeCellFeaturesFillOrOutlineExactlyTheirCell) {
    // Cell (0, 0) has an empty entry; the walk goes on with the cells after it.
    Draw(PolygonFileBytes({{CellAt(2, 0), {Whole(2)}}, {CellAt(0, 2), {Whole(10, 0, true)}}}));
    EXPECT_EQ(CellCentre(0, 0), kPaper);
    // The fill: exactly the cell's 100 x 100 pixels, x and y 200-299 (the right and
    // bottom edges belong to the next cells).
    EXPECT_EQ(canvas_.Count(Colour(2)), 100 * 100);
    // The corners 200 and 299 are both in; pixels 199 on either axis belong to the neighbouring
    // cells and stay paper.
    EXPECT_EQ(canvas_.At(200, 200), Colour(2));
    EXPECT_EQ(canvas_.At(299, 299), Colour(2));
    EXPECT_EQ(canvas_.At(199, 250), kPaper);
    EXPECT_EQ(canvas_.At(250, 199), kPaper);
    // The line, dashed: along all four sides of cell (0, 2), x and y 0-100, and
    // nowhere inside.
    auto dashesAlong = [&](bool vertical, int at) {
        // Counts pixels of the line's colour in a band three pixels wide (two at the bitmap's
        // edge) over the first 100 pixels along the given edge. A dashed outline covers more than
        // 50 of them.
        int count = 0;
        for (int along = 0; along < 100; ++along) {
            for (int across = std::max(at - 1, 0); across <= at + 1; ++across)
                count += (vertical ? canvas_.At(across, along) : canvas_.At(along, across)) ==
                         Colour(10);
        }
        return count;
    };
    EXPECT_GT(dashesAlong(false, 0), 50);
    EXPECT_GT(dashesAlong(true, 100), 50);
    EXPECT_GT(dashesAlong(false, 100), 50);
    EXPECT_GT(dashesAlong(true, 0), 50);
    // A three-pixel margin inside the outline keeps the dashes' width out of the count, so
    // anything found here was painted inside the cell.
    int inside = 0;
    for (int y = 3; y < 98; ++y) {
        for (int x = 3; x < 98; ++x)
            inside += canvas_.At(x, y) != kPaper;
    }
    EXPECT_EQ(inside, 0);
}

TEST_F(PolygonFileTest, PointsAreReadLatitudeFirst) {
    Draw(PolygonFileBytes({{CellAt(1, 1), {Box(3, 120, 120, 180, 180)}}}));
    EXPECT_EQ(CellCentre(1, 1), Colour(3));
    // 60 x 60 pixels, with up to 120 pixels of slack for how the edges are rasterised.
    EXPECT_NEAR(canvas_.Count(Colour(3)), 60 * 60, 2 * 60);

    // The same area with each point's words swapped: its box still says where it
    // is, but its points lie far off the map, so nothing is drawn there.
    Feature swapped = Box(3, 120, 120, 180, 180);
    // The swapped points read as latitude 10 and longitude 50, far outside a grid at latitude 50
    // and longitude 10.
    for (Position& p : swapped.points)
        std::swap(p.latitude, p.longitude);
    // 1.2 cells is pixel 120, so the box is the one Box gave before the swap and cannot be what
    // keeps the area off the map.
    swapped.minLongitude = kWest + 1.2f * kCell;  // the box as it was
    swapped.maxLongitude = kWest + 1.8f * kCell;
    swapped.minLatitude = kSouth + 1.2f * kCell;
    swapped.maxLatitude = kSouth + 1.8f * kCell;
    Draw(PolygonFileBytes({{CellAt(1, 1), {swapped}}}));
    EXPECT_EQ(CellCentre(1, 1), kPaper);
}

TEST_F(PolygonFileTest, TheBackgroundEntryDrawsInTheBackgroundColour) {
    // Kind 19 draws with entry 4, as the table test shows, so both cells use the view's background
    // entry.
    view_.colours[3] = kAreaColourBackground;
    view_.colours[4] = kAreaColourBackground;
    Draw(PolygonFileBytes({{CellAt(0, 0), {Whole(3)}}, {CellAt(1, 0), {Whole(19)}}}));
    // Both cells take the view's background colour instead of the colour of kind 3 or 4.
    EXPECT_EQ(CellCentre(0, 0), mapdb_test::kTestBackground);
    EXPECT_EQ(CellCentre(1, 0), mapdb_test::kTestBackground);
}

TEST_F(PolygonFileTest, PointsBeyondOneEdgeCollapseAndNearPointsThin) {
    // An area east of the view, from below its south edge to above its north edge,
    // whose box (as a corrupt or careless writer might give it) reaches into the view.
    std::vector<Position> beyond;
    // A zigzag up between pixel x 500 and 520, from y -100 to 400 in steps of 12.5 (41 points),
    // then back down along x 540: all of it east of the 300-pixel view, past its south and north
    // edges.
    for (int i = 0; i <= 40; ++i)
        beyond.push_back(AtPixel(i % 2 == 0 ? 500 : 520, -100 + 12.5 * i));
    for (int i = 40; i >= 0; --i)
        beyond.push_back(AtPixel(540, -100 + 12.5 * i));
    Feature east = ShapeFeature(2, 0, beyond);
    // 2.5 cells is pixel x 250, inside the view, so the box alone does not keep this area from
    // being drawn.
    east.minLongitude = kWest + 2.5f * kCell;
    // A ring of 200 points one pixel apart around the centre of cell (0, 2).
    std::vector<Position> ring;
    // The circumference is 2 * pi * 32, about 201 pixels, so 200 points lie about one pixel apart.
    for (int i = 0; i < 200; ++i) {
        const double angle = i * 2 * M_PI / 200;
        ring.push_back(AtPixel(50 + 32 * std::cos(angle), 50 + 32 * std::sin(angle)));
    }
    const std::vector<uint8_t> bytes =
        PolygonFileBytes({{CellAt(2, 1), {east}}, {CellAt(0, 2), {ShapeFeature(3, 0, ring)}}});

    Draw(bytes);
    EXPECT_EQ(canvas_.Count(Colour(2)), 0);
    EXPECT_EQ(canvas_.At(50, 50), Colour(3));
    // The filled disc is pi * 32 * 32, about 3217 pixels, give or take 250.
    EXPECT_NEAR(canvas_.Count(Colour(3)), M_PI * 32 * 32, 250);

    // In 3D mode the flat drawer hands its points to the near-plane clipper: what the
    // reduction left of each area.
    view_.mode3D = true;
    Draw(bytes);
    // A call with three points or fewer could only be the collapsed eastern area, and it is
    // skipped; the count below requires that only the ring arrived.
    ASSERT_FALSE(view_.clipCalls.empty());
    for (const mapdb_test::ClipCall& call : view_.clipCalls) {
        EXPECT_FALSE(call.ribbon);
        if (call.points.size() <= 3)
            continue;  // all that is left of the area beyond the edge
        // The ring: fewer points, none of them more than a pixel or two off the circle.
        EXPECT_LT(call.points.size(), 100u);
        EXPECT_GE(call.points.size(), 12u);
        for (const POINT& p : call.points)
            EXPECT_NEAR(std::hypot(p.x - 50, p.y - 50), 32, 2);
    }
    EXPECT_EQ(view_.clipCalls.size(), 1u) << "the area beyond the edge reached the clipper";
}

TEST_F(PolygonFileTest, TheDrawerIn3DHandsTheRibbonClipperTheProjectedPoints) {
    // A closed area in cell (1, 1) and an open line in cell (0, 0), both of kind 5.
    const Feature area = Box(5, 120, 130, 170, 180);
    const Feature line = ShapeFeature(5, 0, {AtPixel(20, 250), AtPixel(80, 210)}, true);
    Write(PolygonFileBytes({{CellAt(1, 1), {area}}, {CellAt(0, 0), {line}}}));
    PolygonFile file;
    ASSERT_EQ(file.Open(u"polygons.biz"), 0);
    file.SetDetailThresholds(320);
    view_.mode3D = true;
    const FLOAT tilt = 0.5f, depth = 0.25f;
    // 7.0f is the ribbon value and tilt and depth go with it; the clipper must receive exactly
    // these.
    EXPECT_EQ(DrawAreaFeatures3D(file, canvas_.dc(), 0, 0, 2, 2, 320, 0, 7.0f, tilt, depth,
                                 kGridRect.west, kGridRect.north, kGridRect.east, kGridRect.south),
              0);
    // Only the area reaches the ribbon clipper; the line is drawn by the drawer itself.
    ASSERT_EQ(view_.clipCalls.size(), 1u);
    const mapdb_test::ClipCall& call = view_.clipCalls[0];
    EXPECT_TRUE(call.ribbon);
    EXPECT_EQ(call.ribbonValue, 7.0f);
    EXPECT_EQ(call.tilt, tilt);
    EXPECT_EQ(call.depth, depth);
    // The closed area comes round to its first point from its last.
    ASSERT_EQ(call.points.size(), area.points.size());
    const MapViewValues& values = view_.GetViewValues();
    // Each point the clipper gets is that corner run through ProjectToScreen3D with the view's
    // values.
    for (size_t i = 0; i < area.points.size(); ++i) {
        int32_t x, y;
        FLOAT fx, fy;
        ProjectToScreen3D(values, area.points[i].longitude, area.points[i].latitude, &x, &y, &fx,
                          &fy);
        EXPECT_EQ(call.points[i].x, x) << i;
        EXPECT_EQ(call.points[i].y, y) << i;
    }
    // The line goes through the perspective projection and is drawn by the drawer.
    POINT ends[2];
    // Each end goes through ProjectToScreen3D and then the perspective ProjectToScreen with the
    // same tilt and depth; the midpoint of the two results must lie on the drawn line.
    for (int i = 0; i < 2; ++i) {
        int32_t x, y;
        FLOAT fx, fy;
        ProjectToScreen3D(values, line.points[i].longitude, line.points[i].latitude, &x, &y, &fx,
                          &fy);
        ProjectToScreen(values, static_cast<FLOAT>(x), static_cast<FLOAT>(y), &ends[i].x,
                        &ends[i].y, 0, tilt, depth);
    }
    EXPECT_EQ(canvas_.At((ends[0].x + ends[1].x) / 2, (ends[0].y + ends[1].y) / 2), Colour(5));
}

// Cells whose blocks are broken: each draws what it read before the fault and nothing
// after it, the other cells are drawn, and nothing crashes or hangs.
TEST_F(PolygonFileTest, CorruptAndTruncatedCellsDrawNothingMore) {
    // Three boxes side by side in cell (1, 1): before at x 110-140, broken at 145-155, after at
    // 160-190. Pixels 125, 150 and 175 on row 150 tell which were drawn.
    const Feature before = Box(2, 110, 110, 140, 190);
    const Feature broken = Box(8, 145, 110, 155, 190);
    const Feature after = Box(3, 160, 110, 190, 190);
    std::vector<uint8_t> good = polygons::EncodeCell({before, broken, after});
    // The offset of the broken feature's header: the feature count, before's header and its four
    // points.
    const size_t brokenAt = polygons::kFeatureCountSize + polygons::kFeatureHeaderSize +
                            before.points.size() * polygons::kPointSize;
    auto cellWith = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
        std::vector<uint8_t> raw = good;
        change(raw);
        return raw;
    };
    auto setWord = [&](std::vector<uint8_t>& raw, uint32_t count) {
        // Only the point count changes; kind 8, level 0 and the closed-area flag stay as
        // EncodeCell wrote them.
        container::StoreU32(raw.data() + brokenAt, polygons::FeatureWord(count, 0, 8, false));
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> raw;
        bool drawsBefore;
    };
    // Cell (2, 2) is drawn in every case, so a fault in one cell never stops the cells after it.
    const std::vector<Case> cases = {
        {"point count of 1,048,575",
         cellWith([&](auto& raw) { setWord(raw, polygons::kMaxPointCount); }), true},
        {"point count past the block's end", cellWith([&](auto& raw) {
             // The bytes left after the 20-byte header, divided by 8 per point, plus one: a count
             // just one point more than the block holds.
             setWord(raw, static_cast<uint32_t>((raw.size() - brokenAt - 20) / 8 + 1));
         }),
         true},
        {"block ends inside a feature header",
         cellWith([&](auto& raw) { raw.resize(brokenAt + 12); }), true},
        {"block ends inside the points", cellWith([&](auto& raw) { raw.resize(brokenAt + 36); }),
         true},
        {"feature count near 2^31 on a short block", cellWith([&](auto& raw) {
             // A feature count near 2^31 at the start of a block that then ends 12 bytes into the
             // broken feature's header.
             container::StoreI32(raw.data(), 0x7FFFFFFF);
             raw.resize(brokenAt + 12);
         }),
         true},
        {"block shorter than the feature count", {1, 0}, false},
    };
    // Every case expects the broken feature and all after it to stay paper, and only the two-byte
    // block loses the first feature too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<uint32_t, std::vector<uint8_t>> cells = {
            {CellAt(1, 1), c.raw}, {CellAt(2, 2), polygons::EncodeCell({Whole(18)})}};
        Draw(PolygonFileBytes(TestGrid(), cells));
        EXPECT_EQ(canvas_.At(125, 150), c.drawsBefore ? Colour(2) : kPaper);
        EXPECT_EQ(canvas_.At(150, 150), kPaper);
        EXPECT_EQ(canvas_.At(175, 150), kPaper);
        EXPECT_EQ(CellCentre(2, 2), Colour(18));
        // No point buffer was made for a count the block cannot hold.
        EXPECT_LT(g_polygonFeatureBuffer.capacity, 64);
    }
}

TEST_F(PolygonFileTest, BrokenBlocksAndTablesSkipTheirCells) {
    const std::vector<uint8_t> bytes =
        PolygonFileBytes({{CellAt(0, 0), {Whole(3)}}, {CellAt(2, 2), {Whole(18)}}});
    // The offset of cell (2, 2)'s block. Cell (0, 0)'s block comes first, right after the head and
    // the nine table entries.
    const uint32_t lastBlock =
        container::LoadU32(bytes.data() + container::CellEntryOffset(CellAt(2, 2)));
    const size_t firstBlock = container::kHeaderSize + 9 * container::kCellEntrySize;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        bool drawsFirst;
        bool drawsLast;
    };
    // Cases that name firstBlock change cell (0, 0)'s block head at +4 or its stream from +8, and
    // lastBlock changes the first word of cell (2, 2)'s block. Open still succeeds in every case,
    // even with the table cut short.
    const std::vector<Case> cases = {
        {"file cut inside the last block", [&](auto& b) { b.resize(lastBlock + 10); }, true, false},
        {"file cut inside the cell table", [&](auto& b) { b.resize(container::kHeaderSize + 8); },
         false, false},
        {"entry past the file's end",
         [&](auto& b) {
             container::StoreU32(b.data() + container::CellEntryOffset(CellAt(0, 0)), 0x7FFFFF00);
         },
         false, true},
        {"entry above 2^31",
         [&](auto& b) {
             container::StoreU32(b.data() + container::CellEntryOffset(CellAt(0, 0)), 0x90000000);
         },
         false, true},
        {"raw size larger than the stream",
         [&](auto& b) { container::StoreU32(b.data() + firstBlock + 4, 4000); }, false, true},
        {"raw size beyond any block",
         [&](auto& b) { container::StoreU32(b.data() + firstBlock + 4, 0xFFFFFFF0); }, false, true},
        {"packed size beyond the file",
         [&](auto& b) { container::StoreU32(b.data() + lastBlock, 0x7FFFFFF0); }, true, false},
        {"garbage stream", [&](auto& b) { std::memset(b.data() + firstBlock + 8, 0x5A, 6); }, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> broken = bytes;
        c.change(broken);
        Draw(broken);
        EXPECT_EQ(CellCentre(0, 0), c.drawsFirst ? Colour(3) : kPaper);
        EXPECT_EQ(CellCentre(2, 2), c.drawsLast ? Colour(18) : kPaper);
    }
}

// Bytes of a whole file changed at random, in the head, the table, the blocks' heads
// and the compressed streams: both drawers, in both modes, survive each file and
// leave nothing behind (the sanitizers and the leak check in TearDown watch).
TEST_F(PolygonFileTest, RandomlyDamagedFilesNeverCrashTheDrawers) {
    std::vector<Position> ring;
    // 0.2094 is about 2 * pi / 30, so the 30 points go once round a circle of radius 40 at the
    // centre of cell (1, 1).
    for (int i = 0; i < 30; ++i)
        ring.push_back(AtPixel(150 + 40 * std::cos(i * 0.2094), 150 + 40 * std::sin(i * 0.2094)));
    const std::map<uint32_t, std::vector<Feature>> cells = {
        {CellAt(0, 0), {Whole(4), Box(3, 10, 210, 90, 290), Box(10, 5, 205, 95, 295, true)}},
        {CellAt(1, 1),
         {ShapeFeature(2, 0, ring),
          ShapeFeature(12, 0, {AtPixel(100, 100), AtPixel(200, 200)}, true)}},
        {CellAt(2, 2), {Whole(11, 0, true), Box(18, 210, 10, 290, 90)}}};
    std::map<uint32_t, std::vector<uint8_t>> raw;
    for (const auto& [index, features] : cells)
        raw[index] = polygons::EncodeCell(features);
    view_.passThrough = true;  // the clippers fill what they are handed
    // A fixed seed, so every run damages the same 400 files.
    std::mt19937 random(18);
    // From one to four changes per file: a random byte, a flipped bit, 0xFF, or a cut just after
    // the chosen byte.
    auto damage = [&](std::vector<uint8_t>& bytes) {
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes && !bytes.empty(); ++i) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0:
                    bytes[at] = static_cast<uint8_t>(random());
                    break;
                case 1:
                    bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                    break;
                case 2:
                    bytes[at] = 0xFF;  // counts and exponents at their largest
                    break;
                default:
                    bytes.resize(at + 1);  // cut short
                    break;
            }
        }
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes;
        // Even rounds damage the stored file, head, table, block heads and compressed streams. Odd
        // rounds damage one cell's inflated bytes and compress them again, so the damage gets past
        // inflation and reaches the feature reader.
        if (round % 2 == 0) {
            // The file as stored.
            bytes = PolygonFileBytes(TestGrid(), raw);
            damage(bytes);
        } else {
            // What a cell inflates to, well compressed.
            std::map<uint32_t, std::vector<uint8_t>> changed = raw;
            auto cell = changed.begin();
            std::advance(cell, random() % changed.size());
            damage(cell->second);
            bytes = PolygonFileBytes(TestGrid(), changed);
        }
        Write(bytes);
        PolygonFile file;
        // A file Open refuses has nothing to draw; return values are otherwise ignored, since only
        // crashes, hangs and leaks count here.
        if (file.Open(u"polygons.biz") != 0)
            continue;
        for (bool mode3D : {false, true}) {
            view_.mode3D = mode3D;
            file.SetDetailThresholds(320);
            // The 2D range reaches past the grid on every side.
            DrawAreaFeatures2D(file, canvas_.dc(), -1, -1, 4, 4, 320, 2);
            DrawAreaFeatures3D(file, canvas_.dc(), 0, 0, 2, 2, 320, 4, 1, 0.5f, 0.25f,
                               kGridRect.west, kGridRect.north, kGridRect.east, kGridRect.south);
        }
        // The view records every clipper call, so the record is emptied each round.
        view_.clipCalls.clear();
    }
    // A damaged magic shows a message box, so any left are cleared before the next test.
    platform::ClearMessageBoxes();
}

TEST_F(PolygonFileTest, AFeatureReadTakesExactlyWhatTheBlockHolds) {
    // One feature header of 20 bytes and room for exactly three points of 8 bytes each.
    std::vector<uint8_t> raw(polygons::kFeatureHeaderSize + 3 * polygons::kPointSize);
    auto read = [&](uint32_t count) {
        // Count, level 7, kind 18 and the open-line flag are written into the feature's first
        // word; the first point follows at bytes 20 and 24.
        container::StoreU32(raw.data(), polygons::FeatureWord(count, 7, 18, true));
        container::StoreF32(raw.data() + 20, 50.25f);  // the first point's latitude
        container::StoreF32(raw.data() + 24, 10.5f);
        mapdb_test::MemoryInput input(mapdb_test::MakeBlock(raw));
        EXPECT_EQ(mapdb_test::InflateBlock(input), 0);
        // The block is inflated into g_chunkStream, and ReadPolygonFeature reads the feature from
        // there into g_polygonFeatureBuffer.
        return ReadPolygonFeature(g_chunkStream);
    };
    EXPECT_EQ(read(3), 0);
    EXPECT_EQ(g_polygonFeatureBuffer.header.Kind(), 18u);
    // The level is kept in the word shifted left by 20 bits.
    EXPECT_EQ(g_polygonFeatureBuffer.header.LevelBits(), 7u << 20);
    EXPECT_TRUE(g_polygonFeatureBuffer.header.IsOpenLine());
    EXPECT_EQ(g_polygonFeatureBuffer.capacity, 3);
    EXPECT_EQ(g_polygonFeatureBuffer.points[0].latitude, 50.25f);
    EXPECT_EQ(g_polygonFeatureBuffer.points[0].longitude, 10.5f);
    // A count of 4 needs 32 bytes of points where 24 remain, so the read fails before growing the
    // buffer.
    EXPECT_EQ(read(4), 1);
    EXPECT_EQ(g_polygonFeatureBuffer.capacity, 3);  // nothing allocated for the count
    EXPECT_EQ(read(0), 0);
}

TEST_F(PolygonFileTest, AShortageOfMemorySkipsFeaturesAndDrawsTheRest) {
    std::vector<Position> ring;
    // A ring of 40 points, radius 30, around the centre of cell (0, 0).
    for (int i = 0; i < 40; ++i) {
        const double angle = i * 2 * M_PI / 40;
        ring.push_back(AtPixel(50 + 30 * std::cos(angle), 250 + 30 * std::sin(angle)));
    }
    // Cell (0, 0) is drawn first: its 40 points need the point buffer, then a larger
    // screen buffer.
    Write(PolygonFileBytes({{CellAt(0, 0), {ShapeFeature(4, 0, ring), Whole(3)}},
                            {CellAt(1, 1), {Whole(3), Box(2, 110, 110, 190, 190)}}}));
    struct Case {
        const char* name;
        long failing;  // the allocation that fails
        COLORREF firstCell;
    };
    // Failing the first allocation ends cell (0, 0), so even its whole-cell fill stays paper.
    // Failing the second drops only the ring, and the fill after it shows at the centre.
    const Case cases[] = {
        {"the point buffer: the cell ends", 1, kPaper},
        {"the screen buffer: the feature is skipped", 2, Colour(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonFile file;
        ASSERT_EQ(file.Open(u"polygons.biz"), 0);
        // Released before each case, so the first allocation really is the point buffer.
        g_polygonFeatureBuffer.Release();
        mapdb::FailAllocationAfter(c.failing);
        DrawOpened(file);
        EXPECT_EQ(CellCentre(0, 0), c.firstCell);
        // Cell (1, 1) is drawn in full both times: the box at its centre and the whole-cell fill
        // at its corner pixel (105, 195).
        EXPECT_EQ(CellCentre(1, 1), Colour(2));
        EXPECT_EQ(canvas_.At(105, 195), Colour(3));
    }
}

TEST_F(PolygonFileTest, CellRangesAreClampedToTheGrid) {
    Write(PolygonFileBytes({{CellAt(0, 0), {Whole(3)}}, {CellAt(2, 2), {Whole(18)}}}));
    PolygonFile file;
    ASSERT_EQ(file.Open(u"polygons.biz"), 0);
    file.SetDetailThresholds(320);
    // Clamped to the grid's three columns and rows.
    const PolygonCellRange cells = file.CellsUnder(kGridRect);
    EXPECT_EQ(cells.c0, 0);
    EXPECT_EQ(cells.r0, 0);
    EXPECT_EQ(cells.c1, 3);  // the east edge is the next cell's west edge
    EXPECT_EQ(cells.r1, 3);
    // A range far outside the grid is clamped, and both corner cells are drawn.
    DrawAreaFeatures2D(file, canvas_.dc(), -100, -100, 1000, 1000, 320, 0);
    EXPECT_EQ(CellCentre(0, 0), Colour(3));
    EXPECT_EQ(CellCentre(2, 2), Colour(18));
    canvas_.Fill(kPaper);
    DrawAreaFeatures2D(file, canvas_.dc(), 2, 0, 1, 2, 320, 0);  // empty
    DrawAreaFeatures2D(file, canvas_.dc(), 3, 3, 9, 9, 320, 0);  // beyond the grid
    EXPECT_EQ(canvas_.Count(kPaper), kPixels * kPixels);
}

}  // namespace
