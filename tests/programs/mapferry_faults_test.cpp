// The desktop map installer under faults, end to end: a damaged disc, a run that left
// files behind, an installed map of a state chosen in part, Generate Map on the
// region tab, and the state prompt of the city tab.
#include <cairo.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/namdict.h"
#include "tests/programs/desktop_run.h"
#include "tests/programs/program_run.h"
#include "tests/support/cradle_child.h"
#include "tests/support/killed_swap_folder.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace {

using namespace programs_test;

// Taps in screen pixels: the sheet's Generate Map button, and the arrow of the city
// tab's state combo.
const std::string kGenerateMap = "755 670";
const std::string kStateArrow = "513 258";
// Script lines from the start to the city tab's state list, opened by a tap on its arrow.
const std::string kOpenTheStateList =
    "when INFORMATION press 1018\n"
    "when \"Click on the Region\" pick 12320 City/Radius\n"
    "when \"Create a custom map\" tap " +
    kStateArrow + "\n";

class MapferryFaultsTest : public DesktopTest {
  protected:
    void SetUp() override { MakeDesktop("--town 1,3000"); }

    // A map an earlier run installed: sixteen files of their own bytes.
    void InstallOldMap() {
        fs::create_directories(Maps());
        for (const char* name :
             {"names.bin", "sttypes.bin", "linkinfo.bin", "az.bin", "lfoidx.bin", "azbc.bin",
              "lsr.bin", "lsrs.bin", "stnl.bin", "mapdata1.biz", "mapdatat.biz", "mapdata2.biz",
              "polygons.biz", "poi.bin", "namdict.bin", "strabbr.bin"})
            std::ofstream(Maps() / name) << "old " << name;
    }
    // The installed map's files of a folder with their bytes, staged ones aside.
    static std::map<std::string, std::string> InstalledMap(const fs::path& folder) {
        std::map<std::string, std::string> files = testing_support::FolderSnapshot(folder);
        std::erase_if(files, [](const auto& file) { return file.first.ends_with(".new"); });
        return files;
    }
    // Script lines from the start to Generate Map of the northern half of California
    // onto the cradled handheld's card; `answer` answers the box after the
    // installed-map question.
    std::string OntoTheCard(int answer) const {
        return "answer 1\n" + RegionOnto(answer, "California/North", "PocketPC Storage Card") +
               "when \"Please select a storage card device\" press 1\n"
               // The card is measured under a second Connecting dialog; then Generate Map.
               "when \"Connecting to Pocket PC\" shot " +
               (roots_.base() / "measuring.png").string() + "\n" +
               // The installed-map question, tapped as it shows, has gone.
               AfterBox("Existing map data found", roots_.base() / "question.png") +
               "when \"4096 MB\" press 12321\n";
    }
    std::vector<std::string> MapsFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Maps()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The Generate Map press that meets the damaged chunk: the converter says so and
// the program ends, failed, after its threads have finished; what was staged on the
// target goes and the installed map stays as it was.
TEST_F(MapferryFaultsTest, ADamagedDiscEndsTheProgramAsAFailureKeepingTheInstalledMap) {
    const fs::path damaged = root_ / "D" / "CD2" / "mapdata" / "mapdata22.raz";
    ASSERT_TRUE(fs::exists(damaged));
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const char word[4] = {0, 0, 0, static_cast<char>(0x80)};
        file.seekp(6064);
        file.write(word, 4);
        const char zeros[16] = {};
        file.seekp(657);
        file.write(zeros, 16);
    }
    InstallOldMap();
    const std::vector<std::string> before = MapsFolder();
    const std::string script =
        RegionOnto(1, "California", "C:") + "when \"PC Local Drive C:\" tap " + kGenerateMap + "\n";
    std::string err;
    EXPECT_EQ(Run(script, &err), 1) << err;
    EXPECT_NE(err.find("Error reading map node"), std::string::npos) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    EXPECT_EQ(err.find("Map Installation Completed."), std::string::npos) << err;
    EXPECT_EQ(MapsFolder(), before);
    for (const std::string& name : before)
        EXPECT_EQ(Slurp(Maps() / name), "old " + name);
    // The run's temporary folder went with it.
    EXPECT_TRUE(fs::is_empty(root_ / "C" / "Temp"));
}

// A killed run left its marked temporary folder and staged files on the target: the
// next start removes the one, choosing the target the others.
TEST_F(MapferryFaultsTest, TheNextRunClearsWhatAKilledOneLeft) {
    const fs::path left = root_ / "C" / "Temp" / "tmp1A2B.tmp";
    fs::create_directories(left);
    std::ofstream(left / "mapferry.run");
    const fs::path foreign = root_ / "C" / "Temp" / "tmp3C4D.tmp";
    fs::create_directories(foreign);
    InstallOldMap();
    std::ofstream(Maps() / "names.bin.new") << "half";
    std::ofstream(Maps() / "poi.bin.new") << "half";
    const std::string script =
        RegionOnto(2, "California", "C:") + "when \"PC Local Drive C:\" close\n";
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(foreign)) << "another program's folder";
    EXPECT_FALSE(fs::exists(Maps() / "names.bin.new"));
    EXPECT_FALSE(fs::exists(Maps() / "poi.bin.new"));
    EXPECT_EQ(Slurp(Maps() / "names.bin"), "old names.bin");
}

// An installed map of California's northern half and Nevada: the question before
// it is replaced says whose half it is.
TEST_F(MapferryFaultsTest, TheInstalledMapQuestionNamesTheStateOfAHalf) {
    InstallOldMap();
    const std::vector<uint32_t> entries = {(4u << 16) | 1u, (28u << 16) | 1u};
    const std::vector<std::string> names = {"North", "Nevada"};
    const std::vector<uint8_t> namdict = formats::namdict::EncodeRegions(entries, names);
    std::ofstream(Maps() / "namdict.bin", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(namdict.data()),
               static_cast<std::streamsize>(namdict.size()));
    const std::string script =
        RegionOnto(2, "Nevada", "C:") + "when \"Please select target device\" close\n";
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_NE(err.find("\tCalifornia (North)\n\tNevada\n"), std::string::npos) << err;
}

// The state combo opened and closed with nothing chosen keeps its prompt's words.
TEST_F(MapferryFaultsTest, TheStateComboKeepsItsPromptWhenOpened) {
    const std::string script = kOpenTheStateList + "when Alabama tap " + kStateArrow +
                               "\n"
                               "when \"Please select a region\" close\n";
    std::string err;
    EXPECT_EQ(Run(script, &err), 0) << err;
}

// A tap on the state list's arrow, then letters typed while the list is open: they
// replace the prompt's words and complete to the first state beginning so, which
// Enter takes.
TEST_F(MapferryFaultsTest, LettersTypedIntoTheOpenStateListChooseTheState) {
    const std::string script = kOpenTheStateList +
                               "when Alabama key N\n"
                               "when Nebraska key E\n"
                               "when Nebraska key W\n"
                               "when \"New Brunswick\" key RETURN\n"
                               // A state was chosen: the city field takes a tap.
                               "when \"New Brunswick\" press 1015\n"
                               "when \"New Brunswick\" close\n";
    std::string err;
    EXPECT_EQ(Run(script, &err), 0) << err;
}

// The share of a row of pixels of the shot, from x0 to x1, that is the bars' fill
// (navy); -1 when the shot cannot be read.
double FilledShare(const fs::path& png, int y, int x0, int x1) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return -1.0;
    }
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    int filled = 0;
    for (int x = x0; x < x1; ++x) {
        const unsigned char* pixel = row + 4 * x;  // B, G, R, A
        filled += pixel[0] > pixel[2] + 60 ? 1 : 0;
    }
    cairo_surface_destroy(surface);
    return static_cast<double>(filled) / (x1 - x0);
}

// A generation from the region tab: "Map Generation Completed." stands over a full
// generation bar (the dialog is centred on the screen, its top bar at y 323-337),
// and afterwards the region tab is still in front: its tree takes a pick and its
// legend shows the total.
TEST_F(MapferryFaultsTest, AGenerationEndsOverAFullBarWithTheRegionTabInFront) {
    const fs::path shot = roots_.base() / "completed.png";
    const std::string script =
        RegionOnto(1, "California", "C:") + "when \"PC Local Drive C:\" tap " + kGenerateMap +
        "\n"
        "when \"Map Generation Completed.\" shot " +
        shot.string() + "\n" + AfterCompletionBox(roots_.base() / "box.png") +
        "when \"Click on the Region\" pick 1001 Nevada\n"
        "when Total close\n";
    std::string err;
    ASSERT_EQ(Run(script, &err), 0) << err;
    EXPECT_NE(err.find("Map Installation Completed."), std::string::npos) << err;
    EXPECT_GT(FilledShare(shot, 330, 340, 685), 0.6);
}

// The handheld in its cradle, which drops the link once, at the third file write
// of the installation: the run says once that the Pocket PC went away, Retry
// connects again and the installation completes.
TEST_F(MapferryFaultsTest, ALinkDroppedDuringTheCopyIsSaidOnceAndRetried) {
    MakeDevice();
    ASSERT_FALSE(HasFatalFailure());
    testing_support::CradleChild cradle(device_, {"--drop-after-writes", "3"},
                                        roots_.base() / "cradle.dock");
    ASSERT_TRUE(cradle.Ready()) << cradle.Errors();
    cradle.UseForDesktop();
    const std::string script =
        // OK to the installed-map question, Retry once the link went, OK to the completion.
        "answer 1\n" + RegionOnto(4, "California/North", "PocketPC Storage Card") + "answer 1\n" +
        "when \"Please select a storage card device\" press 1\n"
        // Once the card is measured and the question answered: the page takes taps
        // again only then.
        "when \"4096 MB\" tap " +
        kGenerateMap + "\n" + AfterCompletionBox(roots_.base() / "completion.png") +
        "when \"Click on the Region\" close\n";
    std::string err;
    const int status = Run(script, &err);
    unsetenv("MAPFERRY_CRADLE");
    ASSERT_EQ(status, 0) << err << cradle.Errors();
    EXPECT_FALSE(SanitizerReported(err)) << err;
    const std::string lost = "The connection to the Pocket PC was lost while copying";
    const size_t said = err.find(lost);
    ASSERT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find(lost, said + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("Error writing destination file"), std::string::npos) << err;
    EXPECT_EQ(err.find("Connection To Pocket PC Failed"), std::string::npos) << err;
    EXPECT_NE(err.find("Map Installation Completed."), std::string::npos) << err;
    const auto decoded = InstalledDictionary(CardMaps());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->entries, std::vector<uint32_t>{(4u << 16) | 1u});
}

// The cradle dies (killed) once the third file of the installation begins to arrive
// on the card: the run says once that the connection was lost, whatever call of the
// copy meets it, Cancel ends the run keeping the card's map, and the page shows the
// card's free space as not known instead of connecting again.
TEST_F(MapferryFaultsTest, ACradleThatDiesDuringTheCopyIsSaidToBeLostOnce) {
    CradleTheDevice();
    ASSERT_FALSE(HasFatalFailure());
    const std::map<std::string, std::string> before = InstalledMap(CardMaps());
    ASSERT_EQ(before.size(), 16u);
    std::atomic<bool> ended{false};
    std::thread killer([&] {
        while (!ended.load()) {
            if (fs::exists(CardMaps() / "linkinfo.bin.new")) {
                cradle_->Stop(SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const std::string script = OntoTheCard(2) + ExitWhen("\"Not Available\"");
    std::string err;
    const int status = Run(script, &err);
    ended = true;
    killer.join();
    unsetenv("MAPFERRY_CRADLE");
    ASSERT_EQ(status, 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    const std::string lost = "The connection to the Pocket PC was lost while copying";
    const size_t said = err.find(lost);
    ASSERT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find(lost, said + 1), std::string::npos) << err;
    for (const char* wrong :
         {"Error writing destination file", "Error opening destination file", "Error Copying File",
          "Write function error", "Connection To Pocket PC Failed", "Map Installation Completed."})
        EXPECT_EQ(err.find(wrong), std::string::npos) << wrong << "\n" << err;
    // The new files that reached the card wait beside the map for the next start to
    // remove them: nothing can, with the link gone.
    EXPECT_EQ(InstalledMap(CardMaps()), before);
}

// A run onto the cradled card cancelled by the user: the page shows the card's free
// space as not known instead of connecting again behind the user's back.
TEST_F(MapferryFaultsTest, ACancelledRunLeavesTheCardsFreeSpaceNotKnown) {
    CradleTheDevice();
    ASSERT_FALSE(HasFatalFailure());
    // Yes (6) to "Are you sure you want to abort ?", then OK to what the cancel erased,
    // queued ahead as for the boxes before.
    const std::string script =
        OntoTheCard(6) + "answer 1\nwhen \"Overall Progress\" press 2\n" +
        AfterBox("Incomplete map data will be erased", roots_.base() / "erased.png") +
        ExitWhen("\"Not Available\"");
    std::string err;
    const int status = Run(script, &err);
    unsetenv("MAPFERRY_CRADLE");
    ASSERT_EQ(status, 0) << err;
    EXPECT_NE(err.find("Incomplete map data will be erased"), std::string::npos) << err;
    EXPECT_EQ(err.find("Map Installation Completed."), std::string::npos) << err;
}

}  // namespace
