// The desktop map installer end to end: a desktop root made by scripts/make-desktop,
// mapferry.exe run headless from it under a script, the installed map read back.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/namdict.h"
#include "formats/source_disc.h"
#include "mapferry/convert/map_cut.h"
#include "mapferry/convert/region_data.h"
#include "mapferry/convert/size_tables.h"
#include "mapferry/ui/region_page.h"
#include "platform/kernel/roots.h"
#include "tests/programs/desktop_run.h"
#include "tests/programs/golden_shot.h"
#include "tests/programs/program_run.h"
#include "tests/support/cradle_child.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace {

using namespace programs_test;

// On the city page: the radius trackbar's thumb, and the start of the city's text.
const std::string kRadiusThumb = "290 340";

class MapferryProgramTest : public DesktopTest {
  protected:
    void SetUp() override { MakeDesktop("--town 1,1500"); }

    int MapFiles() const {
        int files = 0;
        for (const auto& entry : fs::directory_iterator(Maps()))
            files += entry.is_regular_file() ? 1 : 0;
        return files;
    }
};

TEST_F(MapferryProgramTest, InstallsAChosenRegionThenThePreparedOneOntoAPcDrive) {
    // The welcome once, California in the tree, drive C:, Generate Map, the
    // completion, Exit.
    const std::string script = RegionOnto(1, "California", "C:") +
                               "when \"PC Local Drive C:\" press 12321\n"
                               "when \"Map Generation Completed.\" shot " +
                               (roots_.base() / "generated.png").string() + "\n" +
                               AfterCompletionBox(roots_.base() / "completion.png") +
                               ExitWhen("\"Generate Map\"");
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;

    EXPECT_EQ(MapFiles(), 16);
    const auto decoded = InstalledDictionary(Maps());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->entries, std::vector<uint32_t>{(4u << 16) | 3u});
    testing_support::ToolRun stat =
        testing_support::RunTool(Quoted(BinFolder() / "mapstat"), Quoted(Maps()), roots_.base());
    EXPECT_EQ(stat.status, 0) << stat.err;

    // A second run finds the installed map and asks before replacing it; Cancel keeps
    // it and takes the target back to the prompt.
    const std::string again =
        RegionOnto(2, "California", "C:") + ExitWhen("\"Please select target device\"");
    const std::string before = Slurp(Maps() / "names.bin");
    ASSERT_EQ(Run(again, &err), 0) << err;
    EXPECT_NE(err.find("Existing map data found"), std::string::npos) << err;
    EXPECT_TRUE(ShotMatchesGolden(LastScreen(), "mapferry_region_page"));
    EXPECT_EQ(Slurp(Maps() / "names.bin"), before);

    // Hawaii is copied as prepared, over the installed map once OK is given.
    const std::string hawaii = "answer 1\n" + RegionOnto(1, "Hawaii", "C:") +
                               "when \"PC Local Drive C:\" press 12321\n"
                               "when \"Overall Progress\" shot " +
                               (roots_.base() / "copying.png").string() + "\n" +
                               AfterCompletionBox(roots_.base() / "completion.png") +
                               ExitWhen("\"Generate Map\"");
    ASSERT_EQ(Run(hawaii, &err), 0) << err;
    EXPECT_NE(err.find("Map Installation Completed."), std::string::npos) << err;
    const fs::path prepared = root_ / "D" / "CD1" / "mapdata" / "hawaii";
    for (const char* name : {"names.bin", "poi.bin", "mapdata2.biz", "strabbr.bin"})
        EXPECT_EQ(Slurp(Maps() / name), Slurp(prepared / name)) << name;
    const auto hawaiiDecoded = InstalledDictionary(Maps());
    ASSERT_TRUE(hawaiiDecoded.has_value());
    EXPECT_EQ(hawaiiDecoded->entries, std::vector<uint32_t>{(11u << 16) | 1u});
    EXPECT_EQ(MapFiles(), 16);
}

TEST_F(MapferryProgramTest, InstallsOneSubAreaChosenOnThePicture) {
    // California on the picture opens its sub-area dialog: North only, OK.
    const std::string script =
        "answer 1\n"
        "when INFORMATION press 1018\n"
        // The picture's California, below the sheet's menu bar.
        "when \"Click on the Region\" tap 380 320\n"
        "when South pick 1026 North\n"
        "when North press 1\n"
        "when California/North pick 1022 C:\n"
        "when \"PC Local Drive C:\" press 12321\n"
        "when \"Map Generation Completed.\" shot " +
        (roots_.base() / "generated.png").string() + "\n" +
        AfterCompletionBox(roots_.base() / "completion.png") + ExitWhen("\"Generate Map\"");
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    EXPECT_EQ(MapFiles(), 16);
    const auto decoded = InstalledDictionary(Maps());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->entries, std::vector<uint32_t>{(4u << 16) | 1u});
    EXPECT_EQ(decoded->names, std::vector<std::string>{"North"});
    testing_support::ToolRun stat =
        testing_support::RunTool(Quoted(BinFolder() / "mapstat"), Quoted(Maps()), roots_.base());
    EXPECT_EQ(stat.status, 0) << stat.err;
}

TEST_F(MapferryProgramTest, ClosingAtTheFirstFrameEndsTheProgramWelcomeAndAll) {
    // The close comes at the first look after the sheet shows, before the welcome is up
    // or while it is: the welcome goes with the sheet instead of holding the program
    // open. (Waiting for the page's text instead waited for ever once the welcome was
    // up first: the page under it takes no taps.)
    std::string err;
    EXPECT_EQ(Run("close\n", &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
}

TEST_F(MapferryProgramTest, FileOnTheMenuBarShowsAboutAndExits) {
    // The sheet is centred on the 1024x768 screen: File sits at the left of the menu
    // bar under the caption, its popup below it with About first and Exit second. The
    // page drawn again where About was arms the second tap.
    const std::string script =
        "when INFORMATION press 1018\n"
        "when \"Click on the Region\" tap " +
        kFileEntry +
        "\n"
        "when mapferry... tap " +
        kAboutItem +
        "\n"
        "when 1.0.5.5NA press 1\n"
        "when \"Click on the Region\" tap " +
        kFileEntry +
        "\n"
        "when Exit tap " +
        kExitItem + "\n";
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
}

TEST_F(MapferryProgramTest, EscapeLeavesTheSheetOpen) {
    // Escape on the page; a second later Generate Map still reaches the page, which
    // asks for a target.
    const std::string script =
        "answer 1\n"
        "when INFORMATION press 1018\n"
        "when \"Click on the Region\" key ESCAPE\n"
        "at 3000 press 12321\n"
        "at 4000 tap 139 132\n"  // File, then Exit
        "when Exit tap 160 173\n";
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_NE(err.find("Please select a target device"), std::string::npos) << err;
}

TEST_F(MapferryProgramTest, TheWelcomeShowsOnceWhileHelpOptionsIsZeroOrUnreadable) {
    // "HelpOptions" as the registry file holds it; any value but a zero read in four
    // bytes or fewer keeps the welcome away.
    struct Case {
        const char* value;
        bool welcome;
    };
    const Case cases[] = {
        {nullptr, true},               // no value
        {"dword:00000000", true},      //
        {"dword:00000001", false},     //
        {"dword:ffffffff", false},     //
        {"hex:05,00", false},          // two bytes, read as 5
        {"hex:01,02,03,04,05", true},  // longer than four bytes: the default 0
        {"\"no\"", true},              // text of six bytes
    };
    // With the welcome: it comes once, and not again when the region page is shown
    // again (a welcome in front would have no tree to pick in).
    const std::string withWelcome =
        "when INFORMATION press 1018\n"
        "when \"Click on the Region\" pick 12320 City/Radius\n"
        "when \"Create a custom map\" pick 12320 Regions\n"
        "when \"Click on the Region\" pick 1001 California\n"
        "when Total pick 1022 C:\n" +
        ExitWhen("\"PC Local Drive C:\"");
    const std::string without =
        "when \"Click on the Region\" pick 1001 California\n"
        "when Total pick 1022 C:\n" +
        ExitWhen("\"PC Local Drive C:\"");
    for (const Case& c : cases) {
        std::ofstream registry(root_ / ".pl-registry", std::ios::trunc);
        if (c.value) {
            registry << "[HKEY_CURRENT_USER\\Software\\Zanterhoff\\Wayscribe mapferry]\n"
                     << "\"HelpOptions\"=" << c.value << "\n";
        }
        registry.close();
        std::string err;
        EXPECT_EQ(Run(c.welcome ? withWelcome : without, &err), 0)
            << (c.value ? c.value : "no value") << "\n"
            << err;
    }
}

TEST_F(MapferryProgramTest, ChoicesUpTo512MegabytesStandAndOneOfMoreIsUndone) {
    // The size tables made so that California's northern half alone is 512 MB and the
    // two halves 513 MB: the estimates of this very program, measured here on the
    // desktop's tables, then the halves' "names.bin" shares raised in "sizeinfo.sz".
    const fs::path folder = program_.parent_path();
    platform::SetDesktopRoot(root_);
    platform::SetCurrentSide(platform::Side::Desktop);
    const char16_t* programFolder = u"C:\\Program Files\\Zanter\\Wayscribe mapferry";
    for (int layer = 0; layer < 3; ++layer)
        RegionData(layer).Load(layer, programFolder);
    ASSERT_EQ(SizeTables().Load(programFolder), CSizeTables::kLoaded);
    const DWORD north = (4u << 16) | 1u;
    const DWORD south = (4u << 16) | 2u;
    const uint64_t northBytes = EstimateChoiceBytes({north});
    const uint64_t bothBytes = EstimateChoiceBytes({(4u << 16) | 3u});
    FreeMapCut();
    platform::SetCurrentSide(platform::Side::Device);
    ASSERT_GT(northBytes, 0u);
    const uint64_t northRaise = (512ull << 20) - northBytes;
    ASSERT_LT(bothBytes + northRaise, 513ull << 20);
    const uint64_t southRaise = (513ull << 20) - bothBytes - northRaise;

    namespace sd = formats::source_disc;
    std::string table = Slurp(folder / "sizeinfo.sz");
    auto word = [&](size_t offset) -> uint32_t {
        uint32_t value = 0;
        std::memcpy(&value, table.data() + offset, 4);  // little-endian host
        return value;
    };
    int raised = 0;
    for (uint32_t i = 0; i < word(sd::kSizeInfoCountOffset); ++i) {
        const size_t record = sd::kSizeInfoRecordsOffset + i * sd::kSizeInfoRecordSize;
        const uint32_t key = word(record + sd::kSizeKey * 4);
        if (key != north && key != south)
            continue;
        const size_t names = record + sd::kSizeFirstFileWord * 4;
        const uint32_t value =
            word(names) + static_cast<uint32_t>(key == north ? northRaise : southRaise);
        std::memcpy(table.data() + names, &value, 4);
        ++raised;
    }
    ASSERT_EQ(raised, 2);
    std::ofstream(folder / "sizeinfo.sz", std::ios::binary | std::ios::trunc) << table;

    // North: 512 MB, no question. South on top: 513 MB, the limit message, and South
    // taken off again, which shows 512 MB once more.
    const std::string script =
        "answer 1\n"
        "when INFORMATION press 1018\n"
        "when \"Click on the Region\" pick 1001 California/North\n"
        "when \"512 MB\" pick 1001 California/South\n" +
        ExitWhen("\"512 MB\"");
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    const std::string limit = "Map data exceeds size limit.";
    const size_t first = err.find(limit);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(limit, first + 1), std::string::npos) << "asked once: " << err;
}

// The names of the size legend's lines as a shot shows them, top down: the texts in
// the column of its "Total", which is left out.
std::vector<std::string> LegendNames(const fs::path& list) {
    const Shot shot = ReadShot(list);
    std::vector<ShotText> column;
    for (const ShotText& total : shot.texts) {
        if (total.text != "Total")
            continue;
        for (const ShotText& drawn : shot.texts) {
            if (drawn.x == total.x && drawn.y < total.y)
                column.push_back(drawn);
        }
    }
    std::sort(column.begin(), column.end(),
              [](const ShotText& a, const ShotText& b) { return a.y < b.y; });
    std::vector<std::string> names;
    for (const ShotText& drawn : column)
        names.push_back(drawn.text);
    return names;
}

// The combination questions a run asked, in order, as "caption: text".
std::vector<std::string> CombinationQuestions(const std::string& err) {
    std::vector<std::string> asked;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("cannot be combined") != std::string::npos)
            asked.push_back(line);
    }
    return asked;
}

TEST_F(MapferryProgramTest, HawaiiGoesAloneOnlyOnceTheUserSaysYes) {
    const std::string others =
        "Hawaii selection: Hawaii state map data cannot be combined with other states map data. "
        "Other selected state(s) will be disabled";
    const std::string with =
        "Hawaii selection: Selected state map data cannot be combined with Hawaii state map "
        "data. Hawaii selection will be disabled";
    auto script = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text + ExitWhen("\"Generate Map\"");
    };
    auto shot = [&](const std::string& name) {
        return " shot " + (roots_.base() / (name + ".png")).string();
    };
    auto legend = [&](const std::string& name) {
        return LegendNames(roots_.base() / (name + ".txt"));
    };
    using Names = std::vector<std::string>;

    // California in the tree, then Nevada on the picture (465 340, below the sheet's
    // menu bar): the two go together without a question. Hawaii on the picture (318
    // 430) asks, and No keeps the two, which the user can still change.
    const std::string refused = script({
        "answer 7",
        "when INFORMATION press 1018",
        "when \"Click on the Region\" pick 1001 California",
        "when Total tap 465 340",
        "when Total" + shot("both"),
        "when Total tap 318 430",
        "when \"will be disabled\" pick 1022 C:",
        "when \"PC Local Drive C:\"" + shot("kept"),
        "when \"PC Local Drive C:\" tap 465 340",
        "when Total" + shot("changed"),
    });
    std::string err;
    ASSERT_EQ(Run(refused, &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    EXPECT_EQ(CombinationQuestions(err), Names{others});
    EXPECT_EQ(legend("both"), (Names{"California", "Nevada"}));
    EXPECT_EQ(legend("kept"), (Names{"California", "Nevada"}));
    EXPECT_EQ(legend("changed"), Names{"California"});

    // In the tree: Hawaii alone, then California with Yes; Nevada joins it; Hawaii with
    // Yes again; California with No keeps Hawaii, with Yes takes its place; Nevada
    // joins, and the two regions are installed as one map.
    const std::string agreed = script({
        "answer 6",
        "answer 6",
        "answer 7",
        "answer 6",
        "answer 1",
        "when INFORMATION press 1018",
        "when \"Click on the Region\" pick 1001 Hawaii",
        "when Total" + shot("hawaii"),
        "when Total pick 1001 California",
        "when Total" + shot("california"),
        "when Total pick 1001 Nevada",
        "when Total pick 1001 Hawaii",
        "when Total" + shot("hawaii_again"),
        "when Total pick 1001 California",
        "when \"will be disabled\" pick 1001 California",
        "when Total pick 1001 Nevada",
        "when Total" + shot("combined"),
        "when Total pick 1022 C:",
        "when \"PC Local Drive C:\" press 12321",
        "when \"Map Installation Completed.\"" + shot("completion"),
    });
    ASSERT_EQ(Run(agreed, &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    EXPECT_EQ(CombinationQuestions(err), (Names{with, others, with, with}));
    EXPECT_EQ(legend("hawaii"), Names{"Hawaii"});
    EXPECT_EQ(legend("california"), Names{"California"});
    EXPECT_EQ(legend("hawaii_again"), Names{"Hawaii"});
    EXPECT_EQ(legend("combined"), (Names{"California", "Nevada"}));
    EXPECT_EQ(MapFiles(), 16);
    const auto decoded = InstalledDictionary(Maps());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->entries, (std::vector<uint32_t>{(4u << 16) | 3u, (28u << 16) | 1u}));
}

TEST_F(MapferryProgramTest, TypingCompletesTheStateAndAnUnknownCityIsNamedInvalid) {
    // The keys reach the state combo from the radius thumb round the tabs; "c"
    // completes to California, whose city list loads, and Tab goes on to the city
    // field. A city typed that is in no list becomes "Invalid City Name" when the
    // focus leaves it.
    const std::string script =
        "when INFORMATION press 1018\n"
        "when \"Click on the Region\" pick 12320 City/Radius\n"
        "when \"Create a custom map\" tap " +
        kRadiusThumb +
        "\n"
        "when \"25 (40)\" key TAB\n"
        "when \"Please select target device\" key TAB\n"
        "when \"Please select a region\" key C\n"
        "when \"Please select a city\" key TAB\n"
        "when \"Please select a city\" key Z\n"
        "when z key Z\n"
        "when zz key Z\n"
        "when zzz tap " +
        kRadiusThumb + "\n" + ExitWhen("\"Invalid City Name\"");
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
}

TEST_F(MapferryProgramTest, ASecondStartHandsOverToTheRunningInstaller) {
    // The first shows its sheet and stays; the second finds it and ends at once.
    const fs::path shown = roots_.base() / "first.png";
    const fs::path script = roots_.base() / "first.txt";
    std::ofstream(script) << "when INFORMATION shot " << shown.string() << "\n";
    Child first(program_, {},
                {"MAPFERRY_ROOT=" + root_.string(), "PATHLUME_BACKEND=headless",
                 "PATHLUME_SCRIPT=" + script.string()},
                roots_.base() / "first-err.txt");
    const auto started = Clock::now();
    while (!fs::exists(shown) && Clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(shown)) << first.Errors();

    // Without the hand-over the second would wait for its own sheet to be closed, and
    // the run would time out.
    std::string err;
    EXPECT_EQ(Run("", &err), 0) << err;
    EXPECT_EQ(first.Wait(std::chrono::milliseconds(0)), -1) << "the first one ended";
}

class MapferryAndorraTest : public MapferryProgramTest {
  protected:
    void SetUp() override {
        const fs::path andorra = testing_support::SharedOsmFolder() / "andorra.osm.pbf";
        if (!fs::exists(andorra))
            GTEST_SKIP() << "the Andorra extract is not there: " << andorra;
        MakeDesktop("--osm " + Quoted(andorra) + " --state CA");
    }
};

TEST_F(MapferryAndorraTest, InstallsTheMapAroundACityOntoAPcDrive) {
    // The City/Radius tab, California, Andorra la Vella, radius 2 (50 miles), drive C:.
    const std::string script =
        "answer 1\n"
        "when INFORMATION press 1018\n"
        "when \"Click on the Region\" pick 12320 City/Radius\n"
        "when \"Create a custom map\" pick 1014 California\n"
        "when \"Please select a city\" pick 1015 Andorra la Vella\n"
        "when MB pick 1016 2\n"
        "when \"50 (80)\" pick 1022 C:\n"
        "when \"PC Local Drive C:\" press 12321\n"
        "when \"Map Generation Completed.\" shot " +
        (roots_.base() / "generated.png").string() + "\n" +
        AfterCompletionBox(roots_.base() / "completion.png") + ExitWhen("\"Generate Map\"");
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    EXPECT_NE(err.find("Map Installation Completed."), std::string::npos) << err;
    EXPECT_EQ(MapFiles(), 16);
    const auto decoded = InstalledDictionary(Maps());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(ShotMatchesGolden(LastScreen(), "mapferry_city_page"));
    EXPECT_EQ(decoded->kind, formats::namdict::Dictionary::Kind::City);
    EXPECT_EQ(decoded->state, "California");
    EXPECT_EQ(decoded->city, "Andorra la Vella");
    EXPECT_EQ(decoded->radius, "50 (80)");
    testing_support::ToolRun stat = testing_support::RunTool(
        Quoted(BinFolder() / "mapstat"), Quoted(Maps()) + " --at 42.5063,1.5218", roots_.base());
    EXPECT_EQ(stat.status, 0) << stat.err;
    EXPECT_NE(stat.out.find("link"), std::string::npos) << stat.out;
}

// Without --state the discs carry the extract's own region: the City/Radius page lists
// it by its name, with its accented cities, and the map made around one records both.
TEST_F(MapferryProgramTest, TheStateListNamesAnExtractsOwnRegion) {
    const fs::path andorra = testing_support::SharedOsmFolder() / "andorra.osm.pbf";
    if (!fs::exists(andorra))
        GTEST_SKIP() << "the Andorra extract is not there: " << andorra;
    MakeDesktop("--osm " + Quoted(andorra));
    const std::string script =
        "answer 1\n"
        "when INFORMATION press 1018\n"
        "when \"Click on the Region\" pick 12320 City/Radius\n"
        "when \"Create a custom map\" pick 1014 Andorra\n"
        "when \"Please select a city\" pick 1015 Aubiny\xC3\xA0\n"
        "when MB pick 1022 C:\n"
        "when \"PC Local Drive C:\" press 12321\n"
        "when \"Map Generation Completed.\" shot " +
        (roots_.base() / "generated.png").string() + "\n" +
        AfterCompletionBox(roots_.base() / "completion.png") + ExitWhen("\"Generate Map\"");
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    const auto decoded = InstalledDictionary(Maps());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->state, "Andorra");
    EXPECT_EQ(decoded->city, "Aubiny\xE0");
}

// A region named in a script the installed record cannot hold: the tree shows the
// name whole (the pick finds its item by it) and "namdict.bin" records the list's name,
// the code, never a name of question marks.
TEST_F(MapferryProgramTest, ARegionNamedInAnotherScriptIsRecordedByItsListsName) {
    const std::string arabic = "\xD8\xA3\xD9\x86\xD8\xAF\xD9\x88\xD8\xB1\xD8\xA7";
    const fs::path extract = roots_.base() / "named.osm";
    std::ofstream(extract) << R"(<?xml version='1.0'?><osm version="0.6">
      <node id="1" lat="42.500" lon="1.500"/><node id="2" lat="42.500" lon="1.510"/>
      <node id="3" lat="42.510" lon="1.510"/>
      <node id="4" lat="42.505" lon="1.505"><tag k="place" v="country"/>
        <tag k="ISO3166-1" v="AD"/><tag k="name" v=")"
                           << arabic << R"("/></node>
      <node id="5" lat="42.501" lon="1.505"><tag k="place" v="town"/><tag k="name" v="Encamp"/></node>
      <way id="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="highway" v="secondary"/>
        <tag k="name" v="Carrer Major"/></way></osm>)";
    MakeDesktop("--osm " + Quoted(extract));
    const std::string script =
        RegionOnto(1, arabic, "C:") + "when \"PC Local Drive C:\" press 12321\n" +
        "when \"Map Generation Completed.\" shot " + (roots_.base() / "generated.png").string() +
        "\n" + AfterCompletionBox(roots_.base() / "completion.png") + ExitWhen("\"Generate Map\"");
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    const auto decoded = InstalledDictionary(Maps());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->entries, std::vector<uint32_t>{1u});
    EXPECT_EQ(decoded->names, std::vector<std::string>{"AD"});
}

// The cradled handheld: a make-device root with the town's map on its card, served by
// the cradle, and the installer on the Andorra desktop.
class MapferryCradleTest : public MapferryAndorraTest {
  protected:
    void SetUp() override {
        MapferryAndorraTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CradleTheDevice();
    }
    void TearDown() override { unsetenv("MAPFERRY_CRADLE"); }

    fs::path MemoryMaps() const {
        return device_ / "Program Files" / "Zanter" / "Wayscribe" / "Maps";
    }
};

TEST_F(MapferryCradleTest, InstallsACityOntoTheCardAndASubAreaIntoMainMemory) {
    // City mode onto the storage card, over the town's map once OK is given.
    const std::string city =
        "answer 1\n"
        "answer 1\n"
        "when INFORMATION press 1018\n"
        "when \"Click on the Region\" pick 12320 City/Radius\n"
        "when \"Create a custom map\" pick 1014 California\n"
        "when \"Please select a city\" pick 1015 Andorra la Vella\n"
        "when MB pick 1016 2\n"
        "when \"50 (80)\" pick 1022 PocketPC Storage Card\n"
        "when \"Please select a storage card device\" press 1\n"
        // The card is measured under a second Connecting dialog; its free space shows
        // on the page once that dialog is gone, and only then does Generate Map take a
        // tap.
        "when \"Connecting to Pocket PC\" shot " +
        (roots_.base() / "measuring.png").string() + "\n" +
        // The installed-map question, tapped as it shows, has gone.
        AfterBox("Existing map data found", roots_.base() / "question.png") +
        "when \"4096 MB\" press 12321\n"
        // The card is measured again after the generation; the radius lies under that
        // Connecting dialog and shows once it is gone.
        + ExitWhen("\"50 (80)\"");
    std::string err;
    ASSERT_EQ(Run(city, &err), 0) << err << cradle_->Errors();
    EXPECT_FALSE(SanitizerReported(err)) << err;
    EXPECT_NE(err.find("Existing map data found"), std::string::npos) << err;
    EXPECT_NE(err.find("Map Installation Completed."), std::string::npos) << err;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(CardMaps()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 16);
    const auto decoded = InstalledDictionary(CardMaps());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->city, "Andorra la Vella");
    EXPECT_EQ(decoded->radius, "50 (80)");
    testing_support::ToolRun stat =
        testing_support::RunTool(Quoted(BinFolder() / "mapstat"),
                                 Quoted(CardMaps()) + " --at 42.5063,1.5218", roots_.base());
    EXPECT_EQ(stat.status, 0) << stat.err;

    // Region mode, the northern half of California only, into main memory.
    const std::string memory =
        RegionOnto(1, "California/North", "PocketPC Main Memory") +
        "when \"Connecting to Pocket PC\" shot " + (roots_.base() / "connecting.png").string() +
        "\n"
        // The picture's California lies under the Connecting dialog and shows once it
        // is gone: only then does Generate Map take a tap. The page is drawn whole
        // again after the generation and the target measured again: then File.
        "when California press 12321\n"
        // The copy's end is not waited for by its last count, which a busy machine may
        // show for less than a look: the target measured again under a Connecting
        // dialog follows it, then the page drawn again once it is gone.
        "when \"Connecting to Pocket PC\" shot " +
        (roots_.base() / "remeasured.png").string() +
        "\n"
        "when \"Select All\" command 32771\n";  // Exit
    ASSERT_EQ(Run(memory, &err), 0) << err << cradle_->Errors();
    EXPECT_NE(err.find("Map Installation Completed."), std::string::npos) << err;
    testing_support::ToolRun memoryStat = testing_support::RunTool(
        Quoted(BinFolder() / "mapstat"), Quoted(MemoryMaps()), roots_.base());
    EXPECT_EQ(memoryStat.status, 0) << memoryStat.err;
    const auto memoryDecoded = InstalledDictionary(MemoryMaps());
    ASSERT_TRUE(memoryDecoded.has_value());
    EXPECT_EQ(memoryDecoded->entries, std::vector<uint32_t>{(4u << 16) | 1u});
}

TEST_F(MapferryCradleTest, ALinkDroppedInThePreparedCopyKeepsTheCardsMap) {
    // The cradle drops the link at the third file written: the lost link is said once,
    // Cancel (2) ends the copy, and the card's map is the one it had. The Andorra
    // extract has no island, so the town's desktop, whose disc holds its prepared
    // files, is the one installed from.
    fs::remove_all(root_);
    MakeDesktop("--town 1,300");
    if (HasFatalFailure())
        return;
    cradle_.reset();
    cradle_.emplace(device_, std::vector<std::string>{"--drop-after-writes", "3"},
                    roots_.base() / "cradle.dock");
    ASSERT_TRUE(cradle_->Ready()) << cradle_->Errors();
    cradle_->UseForDesktop();
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(CardMaps()))
        before[entry.path().filename().string()] = Slurp(entry.path());
    const std::string script = "answer 1\n" + RegionOnto(2, "Hawaii", "PocketPC Storage Card") +
                               "when \"Please select a storage card device\" press 1\n"
                               "when \"Connecting to Pocket PC\" shot " +
                               (roots_.base() / "measuring.png").string() +
                               "\n"
                               "when \"4096 MB\" press 12321\n"  // the card measured, as above
                               // The copy stops at the third file.
                               "when \"3 of 16\" shot " +
                               (roots_.base() / "dropped.png").string() +
                               "\n"
                               // The page, drawn again once the copying dialog is gone, says the
                               // card's free space is not available: then File, then Exit.
                               + ExitWhen("\"Not Available\"");
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err << cradle_->Errors();
    EXPECT_FALSE(SanitizerReported(err)) << err;
    const std::string lost = "The connection to the Pocket PC was lost while copying";
    const size_t said = err.find(lost);
    ASSERT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find(lost, said + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("Connection To Pocket PC Failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("Map Installation Completed."), std::string::npos) << err;
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(CardMaps()))
        after[entry.path().filename().string()] = Slurp(entry.path());
    EXPECT_EQ(after, before);
}

}  // namespace
