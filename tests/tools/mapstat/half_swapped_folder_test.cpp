// Every tool that reads a map folder meets it as the program's start does: a swap
// that an installation killed half way left there is finished, or undone, before
// anything is read, so no tool reads half of one map beside half of another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/map_set.h"
#include "platform/kernel/roots.h"
#include "tests/support/killed_swap_folder.h"
#include "tests/support/temp_root.h"
#include "tests/tools/mapstat/map_readers.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/town.h"
#include "tools/mkmaps/mkmaps.h"

namespace {

namespace fs = std::filesystem;
namespace ms = formats::map_set;

using testing_support::FolderSnapshot;

// The installed map's files of the folder, without the names a swap gives them.
std::map<std::string, std::string> MapFiles(const fs::path& folder) {
    std::map<std::string, std::string> files = FolderSnapshot(folder);
    std::erase_if(files, [](const auto& file) {
        for (const char16_t* name : ms::kFileNames)
            if (fs::path(std::u16string(name)).string() == file.first)
                return false;
        return true;
    });
    return files;
}

class HalfSwappedFolderTest : public testing_support::RootsTest {
  protected:
    void SetUp() override {
        town_ = Generate(1, installed_);
        Generate(2, fresh_);
        before_ = FolderSnapshot(installed_);
        after_ = FolderSnapshot(fresh_);
        ASSERT_NE(before_, after_);
    }
    // The sixteen files of a town generated as mkmaps does, in `folder`.
    discmaker::Network Generate(int seed, const fs::path& folder) {
        discmaker::Network town = discmaker::BuildTown(seed, 300);
        const fs::path disc = roots_.base() / ("disc" + std::to_string(seed));
        discmaker::BuildDiscs(town, disc);
        std::ostringstream out, err;
        const bool made = mkmaps::Generate({disc, folder, {}}, out, err).completed;
        platform::SetCurrentSide(platform::Side::Device);
        EXPECT_TRUE(made) << err.str();
        return town;
    }
    // The installed set in maps_ with the fresh one staged beside it.
    void StageFreshOverInstalled() {
        fs::remove_all(maps_);
        fs::copy(installed_, maps_);
        for (const char16_t* name : ms::kFileNames)
            fs::copy_file(fresh_ / fs::path(std::u16string(name)),
                          maps_ / fs::path(ms::StagedName(name)));
    }
    std::vector<std::pair<std::string, std::string>> Tools() {
        return map_readers::Readers(maps_, town_, roots_.base());
    }
    testing_support::ToolRun Run(const std::string& tool, const std::string& args) {
        return map_readers::Run(tool, args, roots_.base());
    }

    const fs::path maps_ = roots_.base() / "maps";
    const fs::path installed_ = roots_.base() / "installed";
    const fs::path fresh_ = roots_.base() / "fresh";
    discmaker::Network town_;
    std::map<std::string, std::string> before_, after_;
};

// A swap killed after that many of its renames and deletes: the commit, a file set
// aside, one moved in, "names.bin" set aside and moved in last, a backup's delete.
// Each is a test of its own, as each runs all the tools.
class KilledSwapTest : public HalfSwappedFolderTest, public testing::WithParamInterface<int> {};

TEST_P(KilledSwapTest, EachToolSettlesTheSwapBeforeReading) {
    const int kill = GetParam();
    for (const auto& [tool, args] : Tools()) {
        SCOPED_TRACE(tool + " after a kill at operation " + std::to_string(kill));
        StageFreshOverInstalled();
        ms::HostSwapFolder real(maps_);
        testing_support::KilledSwapFolder killed(real, kill);
        ASSERT_FALSE(ms::InstallStagedMap(killed, ms::kFileNames));

        const testing_support::ToolRun run = Run(tool, args);
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.out << run.err;
        EXPECT_TRUE(MapFiles(maps_) == (kill == 0 ? before_ : after_)) << run.out << run.err;
        // Without the commit the staged set stays for the installation that may be
        // copying it in.
        if (kill == 0) {
            for (const char16_t* name : ms::kFileNames)
                EXPECT_TRUE(fs::exists(maps_ / fs::path(ms::StagedName(name))));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledSwapTest, testing::Values(0, 2, 3, 47, 48, 50),
                         [](const testing::TestParamInfo<int>& info) {
                             return "AtOperation" + std::to_string(info.param);
                         });

// A committed swap that cannot be finished (a backup's name taken by a folder that
// cannot be deleted) leaves a mixed set: each tool refuses it.
TEST_F(HalfSwappedFolderTest, EachToolRefusesASwapThatCannotBeFinished) {
    StageFreshOverInstalled();
    fs::rename(maps_ / "names.bin.new", maps_ / "names.bin.swap");
    fs::create_directory(maps_ / "linkinfo.bin.old");
    std::ofstream(maps_ / "linkinfo.bin.old" / "x");
    for (const auto& [tool, args] : Tools()) {
        SCOPED_TRACE(tool);
        const testing_support::ToolRun run = Run(tool, args);
        const std::string said = run.out + run.err;
        EXPECT_EQ(run.status, 1) << said;
        EXPECT_NE(said.find("half done"), std::string::npos) << said;
    }
}

}  // namespace
