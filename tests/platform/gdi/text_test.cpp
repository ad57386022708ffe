// Fonts and text: metrics against FreeType, the DejaVu fallback, drawing, DrawTextW
// layout and the recording of drawn text.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/text.h"
#include "tests/platform/gdi/surface.h"

namespace {

using gdi_testing::kBlack;
using gdi_testing::kBlue;
using gdi_testing::kRed;
using gdi_testing::kWhite;
using gdi_testing::Selected;
using gdi_testing::Surface;

const char* const kTahoma = "/usr/share/wine/fonts/tahoma.ttf";
const char* const kTahomaBold = "/usr/share/wine/fonts/tahomabd.ttf";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

HFONT MakeFont(LONG height, LONG weight = FW_NORMAL, const char16_t* face = u"Tahoma",
               LONG escapement = 0, BYTE quality = DEFAULT_QUALITY) {
    LOGFONTW log{};
    log.lfHeight = height;
    log.lfWeight = weight;
    log.lfEscapement = escapement;
    log.lfOrientation = escapement;
    log.lfQuality = quality;
    std::u16string name(face);
    std::copy(name.begin(), name.end(), log.lfFaceName);
    return CreateFontIndirectW(&log);
}

// The width FreeType gives a text at a whole pixel size: hinted outline advances (the
// font's bitmap strikes are not used) rounded to pixels, no kerning.
int FreeTypeWidth(const char* file, int pixels, const std::u32string& text) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, file, 0, &face), 0);
    FT_Set_Char_Size(face, 0, pixels * 64, 72, 72);
    int width = 0;
    for (char32_t c : text) {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP);
        width += static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return width;
}

// The fonts come from the packages scripts/setup-deps installs.
#define REQUIRE_TAHOMA()                                                                     \
    ASSERT_TRUE(std::filesystem::exists(kTahoma) && std::filesystem::exists(kTahomaBold))    \
        << "the Tahoma-metric fonts of Debian's fonts-wine are missing (" << kTahoma << ")"; \
    ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "DejaVu Sans is missing (" << kDejaVu << ")"

TEST(Text, ExtentsAreFreeTypesAdvancesOfTheTahomaMetricFont) {
    REQUIRE_TAHOMA();
    Surface s(10, 10);
    const std::u16string text = u"Route to Zürich, 12.5 km";
    const std::u32string text32 = U"Route to Zürich, 12.5 km";
    struct Case {
        LONG weight;
        const char* file;
        int pixels;
    };
    for (const Case& c : {Case{FW_NORMAL, kTahoma, 13}, Case{FW_BOLD, kTahomaBold, 13},
                          Case{FW_NORMAL, kTahoma, 24}, Case{FW_SEMIBOLD, kTahomaBold, 9}}) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.pixels));
        HFONT font = MakeFont(-c.pixels, c.weight);
        EXPECT_EQ(platform::FontFileOf(font), c.file);
        Selected selected(s.dc(), font);
        SIZE size{};
        ASSERT_TRUE(
            GetTextExtentPoint32W(s.dc(), text.data(), static_cast<int>(text.size()), &size));
        EXPECT_EQ(size.cx, FreeTypeWidth(c.file, c.pixels, text32));
        TEXTMETRICW tm{};
        GetTextMetricsW(s.dc(), &tm);
        EXPECT_EQ(size.cy, tm.tmHeight);
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.pixels);
        EXPECT_EQ(tm.tmWeight, c.weight);
    }
}

TEST(Text, PositiveHeightsAreCellHeights) {
    REQUIRE_TAHOMA();
    Surface s(10, 10);
    for (LONG height : {12, 14, 16, 21, 28, 42}) {
        Selected font(s.dc(), MakeFont(height, FW_BOLD));
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(s.dc(), &tm));
        EXPECT_EQ(tm.tmHeight, height);
        EXPECT_GT(tm.tmInternalLeading, 0);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    }
}

TEST(Text, DejaVuSansServesOtherFacesMissingTahomaAndMissingCharacters) {
    REQUIRE_TAHOMA();
    Surface s(10, 10);
    const std::u16string text = u"Exit 12";
    {
        Selected font(s.dc(), MakeFont(-15, FW_NORMAL, u"Arial"));
        SIZE size{};
        GetTextExtentPoint32W(s.dc(), text.data(), static_cast<int>(text.size()), &size);
        EXPECT_EQ(size.cx, FreeTypeWidth(kDejaVu, 15, U"Exit 12"));
    }
    // Without the Tahoma-metric files, Tahoma falls back to DejaVu Sans as well.
    platform::SetTahomaFontFiles("/nonexistent/tahoma.ttf", "/nonexistent/tahomabd.ttf");
    HFONT fallback = MakeFont(-15);
    platform::SetTahomaFontFiles("", "");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(platform::FontFileOf(fallback), kDejaVu);
    {
        Selected font(s.dc(), fallback);
        SIZE size{};
        GetTextExtentPoint32W(s.dc(), text.data(), static_cast<int>(text.size()), &size);
        EXPECT_EQ(size.cx, FreeTypeWidth(kDejaVu, 15, U"Exit 12"));
    }
    EXPECT_EQ(platform::FontFileOf(MakeFont(-15)), kTahoma);

    // An arrow Tahoma lacks is measured (and drawn) with DejaVu's glyph.
    Selected font(s.dc(), MakeFont(-15));
    const std::u16string arrow = u"A\u2192B";
    SIZE size{};
    GetTextExtentPoint32W(s.dc(), arrow.data(), 3, &size);
    EXPECT_EQ(size.cx, FreeTypeWidth(kTahoma, 15, U"AB") + FreeTypeWidth(kDejaVu, 15, U"\u2192"));
}

TEST(Text, ExtentExGivesPartialExtentsAndHowManyCharactersFit) {
    REQUIRE_TAHOMA();
    Surface s(10, 10);
    Selected font(s.dc(), MakeFont(-13));
    const std::u16string text = u"Wayside";
    int partial[7] = {};
    int fit = -1;
    SIZE size{};
    const int limit = FreeTypeWidth(kTahoma, 13, U"Way");
    ASSERT_TRUE(GetTextExtentExPointW(s.dc(), text.data(), 7, limit, &fit, partial, &size));
    EXPECT_EQ(fit, 3);
    EXPECT_EQ(partial[2], limit);
    EXPECT_EQ(partial[6], size.cx);
    for (int i = 1; i < 7; ++i) {
        EXPECT_GT(partial[i], partial[i - 1]);
    }
    ASSERT_TRUE(GetTextExtentExPointW(s.dc(), text.data(), 7, limit - 1, &fit, nullptr, nullptr));
    EXPECT_EQ(fit, 2);
    // A surrogate pair counts as two units with one advance.
    const std::u16string pair = u"a\U0001F600b";
    int pairPartial[4] = {};
    GetTextExtentExPointW(s.dc(), pair.data(), 4, 1000, &fit, pairPartial, &size);
    EXPECT_EQ(fit, 4);
    EXPECT_EQ(pairPartial[1], pairPartial[2]);
    EXPECT_FALSE(GetTextExtentPoint32W(s.dc(), text.data(), -1, &size));
}

// The box around every pixel that differs from the background.
RECT InkBox(const Surface& s, int width, int height, COLORREF background) {
    RECT box{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (s.At(x, y) != background) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
        }
    }
    return box;
}

// A white surface with `text` drawn black at (x, 2) in Tahoma at 15 pixels.
std::unique_ptr<Surface> Drawn(const std::u16string& text, int x) {
    auto s = std::make_unique<Surface>(160, 24);
    HGDIOBJ old = SelectObject(s->dc(), MakeFont(-15));
    SetBkMode(s->dc(), TRANSPARENT);
    ExtTextOutW(s->dc(), x, 2, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
    DeleteObject(SelectObject(s->dc(), old));
    return s;
}

int Width(const std::u16string& text) {
    Surface s(1, 1);
    Selected font(s.dc(), MakeFont(-15));
    SIZE size{};
    GetTextExtentPoint32W(s.dc(), text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// Column by column, the pixels of [from, to).
std::vector<COLORREF> Columns(const Surface& s, int from, int to) {
    std::vector<COLORREF> out;
    for (int x = from; x < to; ++x) {
        for (int y = 0; y < 24; ++y) {
            out.push_back(s.At(x, y));
        }
    }
    return out;
}

TEST(Text, RightToLeftRunsAreDrawnInTheirOrderAndArabicJoined) {
    REQUIRE_TAHOMA();
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string rightmost;  // the first right-to-left letter, drawn rightmost
        std::u16string latin;      // drawn at the left as it is alone
    };
    const Case cases[] = {
        {"Hebrew", u"\u05D9\u05E8\u05D5\u05E9\u05DC\u05D9\u05DD", u"\u05D9", u""},
        {"Arabic", u"\u0627\u0644\u0631\u0628\u0627\u0637", u"\u0627", u""},
        {"Latin and Arabic", u"Rue \u0627\u0644\u0631\u0628\u0627\u0637", u"\u0627", u"Rue"},
        // A bracket in a right-to-left run is mirrored; the number keeps its order.
        {"Hebrew with a number", u"\u05D0\u05D1 12 (\u05D2)", u"\u05D0", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = Width(c.text);
        platform::TextRecording recording;
        const auto whole = Drawn(c.text, 4);
        ASSERT_EQ(recording.Texts().size(), 1u);
        EXPECT_EQ(recording.Texts()[0].text, c.text) << "recorded as passed, in logical order";
        const RECT ink = InkBox(*whole, 160, 24, kWhite);
        EXPECT_GE(ink.left, 4);
        EXPECT_LE(ink.right, 4 + width + 1);
        {
            Surface s(1, 1);
            Selected font(s.dc(), MakeFont(-15));
            RECT calc{0, 0, 0, 0};
            DrawTextW(s.dc(), c.text.data(), -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            EXPECT_EQ(calc.right, width);
        }
        const int first = Width(c.rightmost);
        const auto alone = Drawn(c.rightmost, 4 + width - first);
        EXPECT_EQ(Columns(*whole, 4 + width - first, 4 + width),
                  Columns(*alone, 4 + width - first, 4 + width))
            << whole->Picture(kBlack) << "\n"
            << alone->Picture(kBlack);
        if (!c.latin.empty()) {
            const auto latin = Drawn(c.latin, 4);
            const int latinWidth = Width(c.latin);
            EXPECT_EQ(Columns(*whole, 4, 4 + latinWidth), Columns(*latin, 4, 4 + latinWidth));
        }
    }

    // Three behs joined: the middle one medial, none drawn as the letter alone.
    const std::u16string beh = u"\u0628";
    const auto joined = Drawn(beh + beh + beh, 4);
    const int isolated = Width(beh);
    Surface apart(160, 24);
    Selected font(apart.dc(), MakeFont(-15));
    SetBkMode(apart.dc(), TRANSPARENT);
    for (int i = 0; i < 3; ++i) {
        ExtTextOutW(apart.dc(), 4 + i * isolated, 2, 0, nullptr, beh.data(), 1, nullptr);
    }
    EXPECT_NE(Columns(*joined, 0, 160), Columns(apart, 0, 160)) << joined->Picture(kBlack);
    EXPECT_LT(Width(beh + beh + beh), 3 * isolated);
    // Lam and alef are one ligature, as wide as its own character.
    EXPECT_EQ(Width(u"\u0644\u0627"), Width(u"\uFEFB"));
}

// Whether any face fontconfig knows has the character.
bool SomeFaceHas(char32_t c) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    const bool found = set && set->nfont > 0;
    if (set) {
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return found;
}

TEST(Text, CharactersOurFontsLackComeFromAFaceThatHasThem) {
    REQUIRE_TAHOMA();
    // A private-use character no face has: the missing glyph's box.
    const auto box = Drawn(u"\U0010FFFD", 4);
    const std::u16string texts[] = {u"\u5317\u4EAC", u"\u0E01\u0E23\u0E38\u0E07\u0E40\u0E17\u0E1E"};
    for (const std::u16string& text : texts) {
        int sum = 0;
        for (char16_t c : text) {
            if (!SomeFaceHas(c)) {
                GTEST_SKIP() << "fontconfig knows no face with U+" << std::hex
                             << static_cast<int>(c) << " (scripts/setup-deps installs one)";
            }
            const std::u16string one(1, c);
            sum += Width(one);
            EXPECT_NE(Columns(*Drawn(one, 4), 0, 160), Columns(*box, 0, 160))
                << "U+" << std::hex << static_cast<int>(c) << " drawn as a box";
        }
        const int width = Width(text);
        EXPECT_EQ(width, sum);
        const RECT ink = InkBox(*Drawn(text, 4), 160, 24, kWhite);
        EXPECT_GE(ink.left, 3);
        EXPECT_LE(ink.right, 4 + width + 1);
    }
}

TEST(Text, TextIsDrawnSmoothedInsideItsCellInTheTextColour) {
    REQUIRE_TAHOMA();
    Surface s(120, 40);
    Selected font(s.dc(), MakeFont(-16, FW_BOLD));
    SetTextColor(s.dc(), kBlue);
    SetBkMode(s.dc(), TRANSPARENT);
    const std::u16string text = u"Main St";
    SIZE size{};
    GetTextExtentPoint32W(s.dc(), text.data(), 7, &size);
    ASSERT_TRUE(ExtTextOutW(s.dc(), 10, 5, 0, nullptr, text.data(), 7, nullptr));
    const RECT ink = InkBox(s, 120, 40, kWhite);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 10 + size.cx + 1);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 5 + size.cy);
    EXPECT_GT(s.Count(kBlue), 20);
    // Smoothing leaves pixels between the text colour and the background.
    int between = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x) {
            COLORREF c = s.At(x, y);
            between += c != kBlue && c != kWhite ? 1 : 0;
        }
    }
    EXPECT_GT(between, 10);

    // Without antialiasing only the two colours remain.
    Surface sharp(120, 40);
    Selected crisp(sharp.dc(), MakeFont(-16, FW_BOLD, u"Tahoma", 0, NONANTIALIASED_QUALITY));
    SetTextColor(sharp.dc(), kBlue);
    ExtTextOutW(sharp.dc(), 10, 5, 0, nullptr, text.data(), 7, nullptr);
    EXPECT_EQ(sharp.Count(kBlue) + sharp.Count(kWhite), 120 * 40);
}

TEST(Text, OpaqueModesAndClippingOfExtTextOut) {
    REQUIRE_TAHOMA();
    Surface s(100, 30);
    Selected font(s.dc(), MakeFont(-13));
    SetBkColor(s.dc(), kRed);
    const std::u16string text = u"Hello";
    SIZE size{};
    GetTextExtentPoint32W(s.dc(), text.data(), 5, &size);
    // OPAQUE (the default) fills the text cell with the background colour.
    ExtTextOutW(s.dc(), 3, 2, 0, nullptr, text.data(), 5, nullptr);
    EXPECT_EQ(s.At(3, 2), kRed);
    EXPECT_EQ(s.At(3 + size.cx - 1, 2 + size.cy - 1), kRed);
    EXPECT_EQ(s.At(3 + size.cx, 2), kWhite);
    EXPECT_EQ(s.At(2, 2), kWhite);

    // ETO_OPAQUE fills the rectangle; ETO_CLIPPED keeps the text inside it.
    s.Fill(kWhite);
    SetBkMode(s.dc(), TRANSPARENT);
    const RECT box{0, 0, 8, 30};
    ExtTextOutW(s.dc(), 3, 2, ETO_OPAQUE | ETO_CLIPPED, &box, text.data(), 5, nullptr);
    EXPECT_EQ(s.Count(kRed, box) + s.Count(kBlack, box) > 8 * 30 / 2, true);
    EXPECT_EQ(s.Count(kWhite, RECT{8, 0, 100, 30}), 92 * 30);
    EXPECT_TRUE(ExtTextOutW(s.dc(), 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr));
    EXPECT_FALSE(ExtTextOutW(s.dc(), 0, 0, 0, nullptr, nullptr, 3, nullptr));
}

TEST(Text, EscapementTurnsTheTextAboutItsReferencePoint) {
    REQUIRE_TAHOMA();
    Surface s(60, 120);
    SetBkMode(s.dc(), TRANSPARENT);
    const std::u16string text = u"Elm Road";
    {
        Selected font(s.dc(), MakeFont(-14, FW_NORMAL, u"Tahoma", 900));
        ExtTextOutW(s.dc(), 20, 110, 0, nullptr, text.data(), 8, nullptr);
    }
    // Turned a quarter counter-clockwise, the text runs upwards from the reference
    // point with its top to the left.
    const RECT ink = InkBox(s, 60, 120, kWhite);
    EXPECT_GT(ink.bottom - ink.top, 2 * (ink.right - ink.left)) << s.Picture(kBlack);
    EXPECT_LE(ink.bottom, 111);
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 20 + 17);
}

TEST(Text, DrawTextPlacesCalculatesAndWrapsLines) {
    REQUIRE_TAHOMA();
    Surface s(200, 100);
    Selected font(s.dc(), MakeFont(14, FW_BOLD));
    SetBkMode(s.dc(), TRANSPARENT);
    TEXTMETRICW tm{};
    GetTextMetricsW(s.dc(), &tm);
    const std::u16string ok = u"OK";
    SIZE size{};
    GetTextExtentPoint32W(s.dc(), ok.data(), 2, &size);

    platform::TextRecording recording;
    struct Case {
        UINT format;
        LONG x;
        LONG y;
        int result;
    };
    const RECT box{10, 20, 110, 60};
    const Case cases[] = {
        {DT_SINGLELINE, 10, 20, 14},
        {DT_CENTER | DT_VCENTER | DT_SINGLELINE, 10 + (100 - size.cx) / 2, 20 + (40 - 14) / 2,
         (40 - 14) / 2 + 14},
        {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 110 - size.cx, 60 - 14, 40},
        // The vertical flags need a single line.
        {DT_VCENTER, 10, 20, 14},
    };
    for (const Case& c : cases) {
        recording.Clear();
        RECT r = box;
        EXPECT_EQ(DrawTextW(s.dc(), ok.data(), -1, &r, c.format), c.result) << c.format;
        auto texts = recording.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].position.x, c.x) << c.format;
        EXPECT_EQ(texts[0].position.y, c.y) << c.format;
        EXPECT_EQ(texts[0].text, u"OK");
    }

    // DT_CALCRECT measures without drawing.
    recording.Clear();
    RECT calc{5, 5, 6, 6};
    EXPECT_EQ(DrawTextW(s.dc(), ok.data(), 2, &calc, DT_SINGLELINE | DT_CALCRECT), 14);
    EXPECT_EQ(calc.right, 5 + size.cx);
    EXPECT_EQ(calc.bottom, 5 + 14);
    EXPECT_TRUE(recording.Texts().empty());

    // Word breaks: each line as wide as fits, broken at blanks; a line feed breaks too.
    const std::u16string words = u"one two three four\nfive";
    SIZE oneTwo{};
    GetTextExtentPoint32W(s.dc(), u"one two", 7, &oneTwo);
    RECT narrow{0, 0, oneTwo.cx + 2, 0};
    const int height =
        DrawTextW(s.dc(), words.data(), -1, &narrow, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(height, 4 * 14);
    EXPECT_EQ(narrow.bottom, 4 * 14);
    EXPECT_LE(narrow.right, oneTwo.cx + 2);
    narrow.bottom = 100;
    DrawTextW(s.dc(), words.data(), -1, &narrow, DT_WORDBREAK | DT_NOPREFIX);
    auto lines = recording.Texts();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, u"one two");
    EXPECT_EQ(lines[1].text, u"three");
    EXPECT_EQ(lines[2].text, u"four");
    EXPECT_EQ(lines[3].text, u"five");
    EXPECT_EQ(lines[3].position.y, 3 * 14);

    // Centred lines of a wrapped block are centred one by one.
    recording.Clear();
    RECT wide{0, 0, 200, 100};
    DrawTextW(s.dc(), u"a\nbbbbbb", -1, &wide, DT_CENTER | DT_WORDBREAK);
    lines = recording.Texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GT(lines[0].position.x, lines[1].position.x);
}

TEST(Text, ExpandedTabsAreBlankAndReachTheNextStop) {
    REQUIRE_TAHOMA();
    Surface s(300, 60);
    Selected font(s.dc(), MakeFont(-11));
    SetBkMode(s.dc(), TRANSPARENT);
    TEXTMETRICW tm{};
    GetTextMetricsW(s.dc(), &tm);
    const int stop = 8 * tm.tmAveCharWidth;
    SIZE ab{};
    GetTextExtentPoint32W(s.dc(), u"ab", 2, &ab);
    platform::TextRecording recording;

    // Each run after a tab starts at the next stop from the line's start; the tab
    // itself draws nothing.
    RECT r{10, 0, 300, 60};
    DrawTextW(s.dc(), u"\tAndorra\nab\tMonaco", -1, &r, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    auto texts = recording.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, u"Andorra");
    EXPECT_EQ(texts[0].position.x, 10 + stop);
    EXPECT_EQ(texts[1].text, u"ab");
    EXPECT_EQ(texts[2].text, u"Monaco");
    EXPECT_EQ(texts[2].position.x, 10 + stop);
    EXPECT_EQ(texts[2].position.y, texts[1].position.y);
    const RECT tab{10, 0, 10 + stop, texts[1].position.y};
    EXPECT_EQ(s.Count(kWhite, tab), stop * texts[1].position.y) << "the tab drew a box";

    RECT calc{0, 0, 300, 0};
    DrawTextW(s.dc(), u"ab\tMonaco", -1, &calc, DT_SINGLELINE | DT_CALCRECT | DT_EXPANDTABS);
    SIZE monaco{};
    GetTextExtentPoint32W(s.dc(), u"Monaco", 6, &monaco);
    EXPECT_EQ(calc.right, stop + monaco.cx);

    // Without the flag a tab is a character like any other, drawn as the font has it.
    recording.Clear();
    RECT plain{10, 0, 300, 60};
    DrawTextW(s.dc(), u"\tAndorra", -1, &plain, DT_SINGLELINE | DT_NOPREFIX);
    texts = recording.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, u"\tAndorra");
}

TEST(Text, PrefixCharactersAreRemovedUnlessNoPrefixIsAsked) {
    REQUIRE_TAHOMA();
    Surface s(100, 20);
    Selected font(s.dc(), MakeFont(-12));
    SetBkMode(s.dc(), TRANSPARENT);
    platform::TextRecording recording;
    RECT r{0, 0, 100, 20};
    DrawTextW(s.dc(), u"&Save && exit", -1, &r, DT_SINGLELINE);
    DrawTextW(s.dc(), u"&Save && exit", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    auto texts = recording.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"Save & exit");
    EXPECT_EQ(texts[1].text, u"&Save && exit");
}

TEST(Text, RecordingsTellWhichDCDrewWhatWhereAndInWhichColour) {
    REQUIRE_TAHOMA();
    Surface a(50, 20), b(50, 20);
    const std::u16string text = u"Go";
    ExtTextOutW(a.dc(), 0, 0, 0, nullptr, text.data(), 2, nullptr);  // not recorded
    platform::TextRecording recording;
    SetTextColor(b.dc(), kRed);
    Selected font(b.dc(), MakeFont(-11, FW_NORMAL, u"Tahoma", 0));
    ExtTextOutW(a.dc(), 1, 2, 0, nullptr, text.data(), 2, nullptr);
    ExtTextOutW(b.dc(), 3, 4, 0, nullptr, text.data(), 1, nullptr);
    ASSERT_EQ(recording.Texts().size(), 2u);
    auto ofB = recording.TextsOf(b.dc());
    ASSERT_EQ(ofB.size(), 1u);
    EXPECT_EQ(ofB[0].text, u"G");
    EXPECT_EQ(ofB[0].color, kRed);
    EXPECT_EQ(ofB[0].position.x, 3);
    EXPECT_EQ(ofB[0].position.y, 4);
    EXPECT_EQ(ofB[0].face, u"Tahoma");
    EXPECT_EQ(ofB[0].height, -11);
    EXPECT_EQ(ofB[0].bitmap, b.bitmap());
    EXPECT_EQ(recording.TextsIn(a.bitmap()).size(), 1u);
    EXPECT_EQ(recording.TextsIn(a.bitmap())[0].color, kBlack);
}

// The words of texts that stand on the screen, with where each stands, oldest first.
std::vector<std::string> Standing(const platform::ScreenTextLog& log) {
    std::vector<std::string> words;
    for (const platform::DrawnText& text : log.Shown()) {
        words.push_back(platform::WideToUtf8(text.text) + "@" + std::to_string(text.onSurface.x) +
                        "," + std::to_string(text.onSurface.y));
    }
    return words;
}

TEST(Text, AScreenTextLogFollowsTextWithThePixelsOntoTheScreen) {
    REQUIRE_TAHOMA();
    platform::ScreenTextLog log;
    Surface back(100, 60), middle(100, 60);
    HDC screen = platform::CreateScreenDC();
    const std::u16string label = u"ETA";
    ExtTextOutW(back.dc(), 10, 5, 0, nullptr, label.data(), 3, nullptr);
    ExtTextOutW(back.dc(), 90, 50, 0, nullptr, label.data(), 1, nullptr);  // outside the copy
    ExtTextOutW(screen, 7, 8, 0, nullptr, label.data(), 2, nullptr);
    EXPECT_EQ(log.Take().size(), 1u);  // only the one drawn on the screen so far

    // Through a second bitmap, then doubled onto the screen.
    BitBlt(middle.dc(), 0, 0, 50, 30, back.dc(), 0, 0, SRCCOPY);
    StretchBlt(screen, 100, 200, 100, 60, middle.dc(), 0, 0, 50, 30, SRCCOPY);
    auto texts = log.Take();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, u"ETA");
    EXPECT_EQ(texts[0].onSurface.x, 120);
    EXPECT_EQ(texts[0].onSurface.y, 210);
    EXPECT_EQ(texts[0].bitmap, nullptr);
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"ET@7,8", "ETA@120,210"}));

    // The bitmap keeps what it shows: copied again, both its texts come, over the one
    // that stood there.
    BitBlt(screen, 0, 0, 100, 60, back.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(log.Take().size(), 2u);
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"ETA@120,210", "ETA@10,5", "E@90,50"}));

    // Drawn again in the same place, a text stands once, as the newest.
    const uint64_t before = platform::ScreenTextLog::LatestSerial();
    ExtTextOutW(screen, 120, 210, 0, nullptr, label.data(), 3, nullptr);
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"ETA@10,5", "E@90,50", "ETA@120,210"}));
    EXPECT_GT(log.Shown().back().serial, before);

    // A fill over a text's middle hides it, a keyed copy or a line does not; a new
    // frame of the bitmap (its background filled again) hides what the old one held.
    RECT top{0, 0, 100, 30};
    FillRect(screen, &top, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TransparentImage(screen, 80, 40, 20, 20, middle.dc(), 60, 40, 20, 20, RGB(255, 255, 255));
    MoveToEx(screen, 80, 40, nullptr);
    LineTo(screen, 100, 60);
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"E@90,50", "ETA@120,210"}));
    back.Fill(kWhite);
    BitBlt(screen, 100, 200, 100, 60, back.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"E@90,50"}));
    DeleteDC(screen);
}

// What a window repaints in part: its texts outside the part, copied again where
// they already stand, stand as copied anew (a `when` line waits for such a one); a
// text whose part is highlighted (a fill, then those letters again in place) shows
// whole, while one filled over and written shorter in its place does not.
TEST(Text, APartRepaintedLeavesTheTextsThatStillShowStanding) {
    REQUIRE_TAHOMA();
    platform::ScreenTextLog log;
    Surface back(100, 60);
    HDC screen = platform::CreateScreenDC();
    const std::u16string rem = u"REM", word = u"California";
    ExtTextOutW(back.dc(), 10, 5, 0, nullptr, rem.data(), 3, nullptr);
    ExtTextOutW(back.dc(), 10, 40, 0, nullptr, rem.data(), 2, nullptr);  // not on the screen
    BitBlt(screen, 0, 0, 100, 60, back.dc(), 0, 0, SRCCOPY);
    const uint64_t shown = log.Shown().back().serial;
    RECT cover{0, 30, 100, 60};
    FillRect(screen, &cover, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HDC part = platform::CreateScreenDC(nullptr, POINT{0, 0}, RECT{0, 30, 100, 35});
    BitBlt(part, 0, 0, 100, 60, back.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"REM@10,5"}));
    EXPECT_GT(log.Shown().back().serial, shown);
    DeleteDC(part);

    const platform::DrawnText drawn = [&] {
        ExtTextOutW(screen, 10, 100, 0, nullptr, word.data(), 10, nullptr);
        return log.Shown().back();
    }();
    SIZE c{};
    GetTextExtentPoint32W(screen, word.data(), 1, &c);
    RECT band{10 + c.cx, 100, drawn.cell.right, drawn.cell.bottom};
    FillRect(screen, &band, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(screen, TRANSPARENT);
    ExtTextOutW(screen, 10 + c.cx, 100, 0, nullptr, word.data() + 1, 9, nullptr);
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"REM@10,5", "California@10,100"}));
    RECT whole = drawn.cell;
    FillRect(screen, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ExtTextOutW(screen, 10, 100, 0, nullptr, word.data(), 9, nullptr);
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"REM@10,5", "Californi@10,100"}));
    DeleteDC(screen);
}

// A text turned upright (a north-south street's name) is followed where its letters
// are: its box is the turned cell, so a copy that takes the letters carries it, and
// a fill beside the letters, over where the cell would lie unturned, leaves it.
TEST(Text, AScreenTextLogFollowsATurnedTextWhereItsLettersAre) {
    REQUIRE_TAHOMA();
    platform::ScreenTextLog log;
    platform::TextRecording recording;
    Surface back(100, 120);
    SetBkMode(back.dc(), TRANSPARENT);
    HDC screen = platform::CreateScreenDC();
    const std::u16string name = u"N 1ST AVE";
    SIZE size{};
    {
        Selected font(back.dc(), MakeFont(-14, FW_NORMAL, u"Tahoma", 900));
        GetTextExtentPoint32W(back.dc(), name.data(), 9, &size);
        // Near the bitmap's right edge: unturned, the cell would run out of it.
        ExtTextOutW(back.dc(), 80, 110, 0, nullptr, name.data(), 9, nullptr);
    }
    const RECT ink = InkBox(back, 100, 120, kWhite);
    const platform::DrawnText drawn = recording.Texts().at(0);
    EXPECT_LE(drawn.cell.left, ink.left);
    EXPECT_LE(drawn.cell.top, ink.top);
    EXPECT_GE(drawn.cell.right, ink.right);
    EXPECT_GE(drawn.cell.bottom, ink.bottom);
    EXPECT_EQ(drawn.cell.bottom - drawn.cell.top, size.cx);

    BitBlt(screen, 0, 0, 100, 120, back.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"N 1ST AVE@80,110"}));
    RECT beside{82 + size.cy, 100, 100 + size.cx, 120};
    FillRect(screen, &beside, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(Standing(log), (std::vector<std::string>{"N 1ST AVE@80,110"}));
    RECT over{80, 110 - size.cx, 80 + size.cy, 110};
    FillRect(screen, &over, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(Standing(log).empty());
    DeleteDC(screen);
}

}  // namespace

#undef REQUIRE_TAHOMA
