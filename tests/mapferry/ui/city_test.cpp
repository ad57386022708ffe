// The city page's figures: radius texts, size ranges and the rectangle of cells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mapferry/ui/city_page.h"
#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/surface.h"

namespace {

namespace mc = formats::map_container;

TEST(CityPageTest, RadiusTextsGiveMilesAndKilometres) {
    const char16_t* expected[] = {u"25 (40)",   u"50 (80)",   u"75 (121)",
                                  u"100 (161)", u"125 (201)", u"150 (241)"};
    for (int step = 1; step <= 6; ++step)
        EXPECT_EQ(RadiusText(step), expected[step - 1]) << step;
}

// Letters typed into a field that shows the page's words take their place, wherever
// the click left the caret: at the end, in the middle, over the words selected.
TEST(CityPageTest, LettersTypedOverThePagesWordsTakeTheirPlace) {
    const std::u16string words = u"Please select a region";
    const struct {
        const char16_t* text;
        size_t caret;
        const char16_t* typed;
    } cases[] = {
        {u"Please select a regionn", 23, u"n"},            // the caret at the end
        {u"Please selnect a region", 11, u"n"},            // in the middle
        {u"nPlease select a region", 1, u"n"},             // at the start
        {u"n", 1, u"n"},                                   // over the words selected (Tab)
        {u"Please select a regio", 21, u""},               // Backspace at the end
        {u"Please select a reg\u00E9ion", 20, u"\u00E9"},  // a letter of the words' own
        {u"Andorra", 7, u"Andorra"},                       // no longer the words around it
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypedOverWords(words, c.text, c.caret), c.typed) << c.caret;
}

TEST(CityPageTest, SizeRangesAndTheSpaceTheyNeed) {
    const struct {
        uint64_t bytes;
        const char16_t* text;
        unsigned long upper;
    } cases[] = {
        {0, u"1 - 2 MB", 0},
        {1000, u"1 - 2 MB", 0},
        {3ull << 20, u"3 - 4 MB", 3},
        {10ull << 20, u"12 - 14 MB", 13},
        {(100ull << 20) + 5, u"120 - 140 MB", 130},
    };
    for (const auto& c : cases) {
        const SizeRange range = SizeRangeOf(c.bytes);
        EXPECT_EQ(range.text, c.text) << c.bytes;
        EXPECT_EQ(range.upperMB, c.upper) << c.bytes;
    }
}

mc::GridHeader Grid(float cell, int32_t columns, int32_t rows) {
    mc::GridHeader grid;
    grid.originLongitude = 0.0f;
    grid.originLatitude = 40.0f;
    grid.columns = columns;
    grid.rows = rows;
    grid.cellWidth = cell;
    grid.cellHeight = cell;
    return grid;
}

TEST(CityPageTest, TheRectangleIsHeldToTheGridAndBadPositionsHaveNone) {
    const mc::GridHeader overview = Grid(1.0f, 4, 4);
    const mc::GridHeader detailed = Grid(0.1f, 40, 40);
    // 25 miles round (1.5, 42): about 0.36 degrees of latitude.
    const CityRectangle middle = CityCellRectangle(overview, detailed, 42.0f, 1.5f, 25);
    EXPECT_EQ(middle, (CityRectangle{1, 1, 1, 2, 11, 18, 17, 22}));
    // 150 miles reach past the west edge of the grid and every edge of the overview.
    const CityRectangle wide = CityCellRectangle(overview, detailed, 42.0f, 1.5f, 150);
    EXPECT_EQ(wide, (CityRectangle{0, 3, 0, 3, 0, 33, 6, 33}));
    // Far away, near the pole, or not a number: held to the edges, or no cells.
    const CityRectangle far = CityCellRectangle(overview, detailed, -80.0f, 170.0f, 25);
    EXPECT_EQ(far, (CityRectangle{3, 3, 0, 0, 39, 39, 0, 0}));
    const CityRectangle pole = CityCellRectangle(overview, detailed, 89.9999f, 1.5f, 25);
    EXPECT_EQ(pole[0], 0);
    EXPECT_EQ(pole[1], 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CityRectangle none;
    none.fill(-1);
    EXPECT_EQ(CityCellRectangle(overview, detailed, nan, 1.5f, 25), none);
    EXPECT_EQ(CityCellRectangle(overview, detailed, 42.0f, INFINITY, 25), none);
}

// The pixels of a text drawn in the page's label font.
std::vector<COLORREF> Drawn(const std::u16string& text) {
    gdi_testing::Surface surface(24, 20);
    LOGFONTW log{};
    log.lfHeight = -11;
    log.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Tahoma";
    std::copy(std::begin(face), std::end(face), log.lfFaceName);
    HFONT font = CreateFontIndirectW(&log);
    HGDIOBJ old = SelectObject(surface.dc(), font);
    ExtTextOutW(surface.dc(), 2, 2, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()),
                nullptr);
    SelectObject(surface.dc(), old);
    DeleteObject(font);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 24; ++x)
            pixels.push_back(surface.At(x, y));
    }
    return pixels;
}

TEST(CityPageTest, AccentedNamesDrawEveryLetter) {
    // A city list's "Aubinyà" keeps its letter; every Latin-1 letter is its own
    // character, never a sign-widened one that no font holds.
    EXPECT_EQ(ListedText("Aubiny\xE0"), u"Aubiny\u00E0");
    // A character no font holds draws the missing-glyph box; no Latin-1 letter does.
    const std::vector<COLORREF> box = Drawn(u"\uE000");
    for (int c = 0xC0; c <= 0xFF; ++c) {
        if (c == 0xD7 || c == 0xF7)
            continue;  // the multiplication and division signs
        const std::u16string text = ListedText(std::string(1, static_cast<char>(c)));
        ASSERT_EQ(text, std::u16string(1, static_cast<char16_t>(c)));
        EXPECT_NE(Drawn(text), box) << "letter " << c;
    }
}

}  // namespace
