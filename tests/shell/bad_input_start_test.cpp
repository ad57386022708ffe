// The program's start refuses a map whose files are cut short, with the box naming
// the file, instead of showing a smaller map as if it were whole; settings of the
// wrong type or out of range are read as their defaults or held to their ranges.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/map_set.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/main_frame.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/text.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/town_route.h"
#include "tests/support/device_maps.h"
#include "tests/support/map_damage.h"
#include "tests/support/shared_data.h"

namespace shell_test {
namespace {

class BadInputStartTest : public AppTest {
  protected:
    // The boxes of a start on the town's maps with `donor` copied over `file`, which
    // the start refuses.
    decltype(platform::ShownMessageBoxes()) StartWithCopy(const char* donor, const char* file) {
        InstallTownMaps();
        const std::filesystem::path maps = InstallFolder() / "Maps";
        std::filesystem::copy_file(maps / donor, maps / file,
                                   std::filesystem::copy_options::overwrite_existing);
        platform::ClearMessageBoxes();
        EXPECT_EQ(AppLoadSettings(), 1);
        AppShutdown();
        return platform::ShownMessageBoxes();
    }
};

// Any of the sixteen map files cut short is as missing as one that is not there.
TEST_F(BadInputStartTest, MapFilesCutShortRefuseTheStart) {
    std::vector<std::pair<std::string, uintmax_t>> cuts{{"names.bin", 19540}, {"sttypes.bin", 8}};
    InstallTownMaps();
    for (const char16_t* name : formats::map_set::kFileNames) {
        const std::string file = std::filesystem::path(std::u16string(name)).string();
        const uintmax_t size = std::filesystem::file_size(InstallFolder() / "Maps" / file);
        cuts.insert(cuts.end(), {{file, 0}, {file, size / 2}, {file, size - 1}});
    }
    for (const auto& [file, size] : cuts) {
        SCOPED_TRACE(file + " cut to " + std::to_string(size));
        InstallTownMaps();
        std::filesystem::resize_file(InstallFolder() / "Maps" / file, size);
        platform::ClearMessageBoxes();
        EXPECT_EQ(AppLoadSettings(), 1);
        AppShutdown();
        const auto boxes = platform::ShownMessageBoxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text, u"Invalid or Missing Data file: " + platform::Utf8ToWide(file));
    }
    InstallTownMaps();
    EXPECT_EQ(AppLoadSettings(), 0);
    AppShutdown();
}

// A map file of another kind in the folder (one copied over another) is refused as a
// cut one is, the box naming it with what it holds and what belongs there.
TEST_F(BadInputStartTest, AFileOfAnotherKindRefusesTheStartNamingIt) {
    const std::pair<const char*, const char*> copies[] = {
        {"stnl.bin", "az.bin"}, {"lsrs.bin", "polygons.biz"}, {"azbc.bin", "lfoidx.bin"}};
    for (const auto& [donor, file] : copies) {
        SCOPED_TRACE(std::string(donor) + " over " + file);
        const auto boxes = StartWithCopy(donor, file);
        std::ifstream in(InstallFolder() / "Maps" / donor, std::ios::binary);
        std::string found(4, '\0');
        in.read(found.data(), 4);
        ASSERT_EQ(boxes.size(), 1u);
        const std::u16string expected = std::string(file) == "az.bin"         ? u"AZE2"
                                        : std::string(file) == "polygons.biz" ? u"PY00"
                                                                              : u"LX01";
        EXPECT_EQ(boxes[0].text, u"Wrong File Version Data file: " + platform::Utf8ToWide(file) +
                                     u": " + platform::Utf8ToWide(found) + u" != " + expected);
    }
}

// A road container copied over another is of the same kind: it is told by what it
// holds, and the box names the file in the wrong place.
TEST_F(BadInputStartTest, ARoadContainerInAnothersPlaceRefusesTheStartNamingIt) {
    const std::pair<const char*, const char*> copies[] = {
        {"mapdata1.biz", "mapdata2.biz"}, {"mapdata2.biz", "mapdata1.biz"},
        {"mapdatat.biz", "mapdata1.biz"}, {"mapdatat.biz", "mapdata2.biz"},
        {"mapdata1.biz", "mapdatat.biz"}, {"mapdata2.biz", "mapdatat.biz"}};
    for (const auto& [donor, file] : copies) {
        SCOPED_TRACE(std::string(donor) + " over " + file);
        const auto boxes = StartWithCopy(donor, file);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"Invalid or Missing Data file: " + platform::Utf8ToWide(file));
    }
}

// Files of another map, bodies zeroed behind their magic, bytes appended and blocks
// zeroed behind their heads: the start refuses the map, its box naming the file that
// is wrong, where such maps were shown or another file was blamed.
TEST_F(BadInputStartTest, AMapFileThatIsNotWholeOrNotThisMapsRefusesTheStartNamingIt) {
    namespace fs = std::filesystem;
    auto extractMaps = [](const char* extract) {
        return fs::exists(testing_support::SharedOsmFolder() / extract)
                   ? testing_support::MapsOfSharedExtract(extract).maps->folder()
                   : fs::path();
    };
    const fs::path monaco = extractMaps("monaco.osm.gz"), andorra = extractMaps("andorra.osm.pbf"),
                   bayreuth = extractMaps("north-bayreuth.osm.gz");
    // The generation ran in roots of its own: this test's come back.
    platform::SetDeviceRoot(roots_.device());
    platform::SetDesktopRoot(roots_.desktop());
    InstallTownMaps();
    const fs::path maps = InstallFolder() / "Maps", town = roots_.base() / "town";
    fs::remove_all(town);
    fs::copy(maps, town);
    for (const testing_support::MapDamage& damage : testing_support::MapDamages()) {
        if ((damage.needsMonaco && monaco.empty()) || (damage.onAndorra && andorra.empty()) ||
            (damage.needsBayreuth && bayreuth.empty()))
            continue;
        SCOPED_TRACE(damage.name);
        InstallTownMaps();
        for (const char16_t* name : formats::map_set::kFileNames) {
            const fs::path file(std::u16string{name});
            fs::copy_file((damage.onMonaco    ? monaco
                           : damage.onAndorra ? andorra
                                              : town) /
                              file,
                          maps / file, fs::copy_options::overwrite_existing);
        }
        damage.apply(maps, town, monaco);
        platform::ClearMessageBoxes();
        EXPECT_EQ(AppLoadSettings(), 1);
        AppShutdown();
        const auto boxes = platform::ShownMessageBoxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text,
                  u"Invalid or Missing Data file: " + platform::Utf8ToWide(damage.blamed));
    }
}

// The start's check of the map files serves the map's opening that follows it, and
// no opening after the program's end: a file cut since is refused then.
TEST_F(BadInputStartTest, TheStartsCheckServesOnlyTheOpeningThatFollowsIt) {
    InstallTownMaps();
    ASSERT_EQ(AppLoadSettings(), 0);
    EXPECT_EQ(g_mapDatabase.Open(), 0);
    g_mapDatabase.Close();
    ASSERT_EQ(AppLoadSettings(), 0);
    AppShutdown();
    const std::filesystem::path names = InstallFolder() / "Maps" / "names.bin";
    std::filesystem::resize_file(names, std::filesystem::file_size(names) / 2);
    EXPECT_NE(g_mapDatabase.Open(), 0);
    EXPECT_EQ(g_mapDatabase.RefusedFile(), u"names.bin");
    g_mapDatabase.Close();
}

// The program's whole start on a map with a file cut short: the box names the file
// once, and the start ends as one without map data, with its warning; the map's
// opening asked again, and the warning never came.
TEST_F(BadInputStartTest, AFileCutShortIsSaidOnceAndTheStartEndsAsWithoutMapData) {
    for (const char* file : {"names.bin", "lsrs.bin", "mapdata2.biz"}) {
        SCOPED_TRACE(file);
        InstallTownMaps();
        const std::filesystem::path path = InstallFolder() / "Maps" / file;
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        platform::ClearMessageBoxes();
        EXPECT_FALSE(Start(u"", {VK_ESCAPE}));
        EXPECT_TRUE(app_->MapDataMissing());
        EXPECT_EQ(dialogsAnswered_, 1);
        const auto boxes = platform::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"Invalid or Missing Data file: " + platform::Utf8ToWide(file));
        Finish();
        EXPECT_EQ(exitStatus_, 1);
    }
}

// A long "PlaybackDelay", a float's bits for "RouteAllowance", a string for
// "3DMode" and an empty "DDrawPOITypes": the route demonstration runs on them and
// the program closes cleanly in the middle of it.
TEST_F(BadInputStartTest, SettingsOfTheWrongTypeOrOutOfRangeRunADemonstration) {
    InstallTownMaps();
    InstallVoiceFiles();
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"CommPort", 3);
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"PlaybackDelay", 0x7FFFFFFF);
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"RouteAllowance", 0x43FA0000);  // 500.0f
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, u"", 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const char16_t inf[] = u"inf";
    RegSetValueExW(key, u"3DMode", 0, REG_SZ, reinterpret_cast<const BYTE*>(inf), sizeof inf);
    RegCloseKey(key);
    RegSetBinary(HKEY_CURRENT_USER, kSettingsKey, u"DDrawPOITypes", nullptr, 0);
    platform::UseManualClock(true);
    ASSERT_TRUE(Start(u"nowarning", std::vector<UINT>{}));
    Pump();
    auto* frame = dynamic_cast<CMainFrame*>(app_->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    CMainView& view = frame->View();
    EXPECT_EQ(g_map3DMode.load(), 0u);
    ASSERT_TRUE(RouteAcrossTown(view, 0));
    view.OnDemoRoute();
    EXPECT_TRUE(view.GetReplayFlag());
    platform::AdvanceClockAndPump(3000);
    // The feed waits out the delay in slices: the close ends it at once.
    const auto closing = std::chrono::steady_clock::now();
    Close();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3));
    platform::UseManualClock(false);
    EXPECT_EQ(g_mainView.load(), nullptr);
}

}  // namespace
}  // namespace shell_test
