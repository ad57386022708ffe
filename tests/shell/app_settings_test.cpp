/*
 * Tests the registry-driven start-up settings and two of their helpers. ParseScaleSetting and
 * IsNightAt are checked on their own against tables of cases. The SettingsTest cases install the
 * town's maps, call AppLoadSettings (0 on success, 1 when a map file is missing or of the wrong
 * kind) and check the globals it fills. Each load is followed by AppShutdown, even a failed one,
 * so the next load starts fresh. The last test checks that switching colour mode rebuilds the
 * background brush.
 */
#include "pathlume/shell/app_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/map_index_files.h"
#include "pathlume/mapdb/name_codes.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/registry.h"
#include "tests/shell/app_fixture.h"

namespace shell_test {
namespace {

// The default passed in (1.25) is returned for zero, negative, non-numeric, empty, overflowing,
// NaN, infinite and above-8 texts; only finite values in range up to 8 are taken.
TEST(ScaleSetting, OnlyFiniteValuesUpToEightCount) {
    struct Case {
        const char16_t* text;
        float expected;
    };
    const Case cases[] = {{u"1.5", 1.5f},  {u"2", 2.0f},    {u"8", 8.0f},   {u"0", 1.25f},
                          {u"-1", 1.25f},  {u"abc", 1.25f}, {u"", 1.25f},   {u"1e40", 1.25f},
                          {u"nan", 1.25f}, {u"inf", 1.25f}, {u"8.5", 1.25f}};
    // The message prints "(empty)" only for the empty text, so the output never holds a blank case
    // name.
    for (const Case& c : cases)
        EXPECT_EQ(ParseScaleSetting(c.text, 1.25f), c.expected)
            << "text " << (c.text[0] ? "" : "(empty)");
}

TEST(DayAndNight, WrapsTheMinuteAroundSunriseAndSunset) {
    struct Case {
        int minute, sunrise, sunset, night;
    };
    // Worked example for the first case: minute 100 is before sunrise 1300, but 100 + 1440 = 1540
    // falls in 1300..1700, so it counts as day. Sunrise itself counts as day and sunset itself as
    // night.
    const Case cases[] = {
        {100, 1300, 1700, 0},  // 100 + 1440 lies between them: day
        {720, 360, 1080, 0},   // noon
        {1200, 360, 1080, 1},  // evening
        {300, 360, 1080, 1},   // before sunrise
        {1080, 360, 1080, 1},  // at sunset already night
        {360, 360, 1080, 0},   // at sunrise day
        {1500, -60, 1500, 1},  // past both
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNightAt(c.minute, c.sunrise, c.sunset), c.night)
            << c.minute << " " << c.sunrise << " " << c.sunset;
}

class SettingsTest : public AppTest {};

TEST_F(SettingsTest, ReadsTheStartupValuesMaskedAndScaled) {
    InstallTownMaps();
    // All bits are set so the expected 0x8002F7FF shows exactly which option bits the load keeps.
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"Options", 0xFFFFFFFF);
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"RecentLimit", 7);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // One the 240-pixel screen holds: a wider one is not taken.
    const char16_t xScale[] = u"0.75";
    // 1e40 overflows a float, so YScale is rejected and the screen's own scale of 1.0 at 96 dpi is
    // used instead.
    const char16_t yScale[] = u"1e40";
    RegSetValueExW(key, u"XScale", 0, REG_SZ, reinterpret_cast<const BYTE*>(xScale), sizeof xScale);
    RegSetValueExW(key, u"YScale", 0, REG_SZ, reinterpret_cast<const BYTE*>(yScale), sizeof yScale);
    RegCloseKey(key);

    // 0 means every map file was found and accepted; a return of 1 refuses the start.
    ASSERT_EQ(AppLoadSettings(), 0);
    EXPECT_EQ(g_options.load(), 0x8002F7FFu);
    EXPECT_EQ(g_recentLimit.load(), 7u);
    EXPECT_EQ(g_screenScaleX.load(), 0.75f);
    EXPECT_EQ(g_screenScaleY.load(), 1.0f);  // 96 dpi
    EXPECT_EQ(g_homeKeyPressed.load(), 0u);
    EXPECT_NE(g_statusBoxBitmap, nullptr);
    AppShutdown();
}

TEST_F(SettingsTest, DefaultsWithoutRegistryValues) {
    InstallTownMaps();
    ASSERT_EQ(AppLoadSettings(), 0);
    EXPECT_EQ(g_options.load(), 0x5005u);
    EXPECT_EQ(g_recentLimit.load(), 25u);
    EXPECT_EQ(g_speedLimitMi.load(), -55);
    EXPECT_EQ(g_speedLimitKm.load(), -90);
    EXPECT_EQ(g_colorModeSetting.load(), 2u);
    AppShutdown();
}

TEST_F(SettingsTest, EachMissingMapFileReportsMissingData) {
    // The maps are reinstalled on each pass, so only the one named file is missing at a time.
    for (const char* missing : {"poi.bin", "linkinfo.bin", "names.bin"}) {
        InstallTownMaps();
        std::filesystem::remove(InstallFolder() / "Maps" / missing);
        EXPECT_EQ(AppLoadSettings(), 1) << missing;
        AppShutdown();
    }
}

// A "names.bin" of another version is reported once and refuses the start, as any
// map file of another kind does, with nothing of the map kept open.
TEST_F(SettingsTest, AWrongNamesMagicIsReportedOnceAndNothingIsKeptOpen) {
    InstallTownMaps();
    {
        // Opening with in|out does not truncate, so only the first four bytes (the magic) are
        // overwritten and the rest of the file stays whole.
        std::fstream names(InstallFolder() / "Maps" / "names.bin",
                           std::ios::in | std::ios::out | std::ios::binary);
        names.write("NM01", 4);
    }
    // Earlier boxes are cleared so the count of one below covers only this load.
    platform::ClearMessageBoxes();
    EXPECT_EQ(AppLoadSettings(), 1);
    const auto boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Wrong File Version Data file: names.bin: NM01 != NM02");
    EXPECT_FALSE(g_namesFile.IsOpen());
    EXPECT_FALSE(g_linkInfo.IsOpen());
    AppShutdown();
    platform::ClearMessageBoxes();
}

// What a brush paints into a small bitmap.
std::vector<COLORREF> Painted(HBRUSH brush) {
    constexpr int kSide = 16;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kSide, kSide);
    // The previous object is kept and put back before the bitmap is deleted, because a bitmap
    // still selected into a DC must not be deleted.
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, kSide, kSide};
    FillRect(dc, &all, brush);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pixels.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return pixels;
}

TEST_F(SettingsTest, NightModeBuildsThePatternBrushAgain) {
    InstallTownMaps();
    ASSERT_EQ(AppLoadSettings(), 0);
    // Painting the brush shows whether SetColorMode built a new pattern: night must differ from
    // day, and going back to day must give the same pixels again.
    SetColorMode(0);
    const HBRUSH day = GetBackgroundBrush();
    ASSERT_NE(day, nullptr);
    const std::vector<COLORREF> dayPattern = Painted(day);
    SetColorMode(1);
    EXPECT_EQ(g_colorMode.load(), 1u);
    ASSERT_NE(GetBackgroundBrush(), nullptr);
    EXPECT_NE(Painted(GetBackgroundBrush()), dayPattern);
    SetColorMode(0);
    EXPECT_EQ(Painted(GetBackgroundBrush()), dayPattern);
    SetColorMode(1);
    // Without a fix the sun does not count: day.
    EXPECT_EQ(UpdateDayNightMode(), 0);
    EXPECT_EQ(g_colorMode.load(), 0u);
    AppShutdown();
}

}  // namespace
}  // namespace shell_test
