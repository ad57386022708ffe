// Every tool that reads a map folder meets it as the program's start does: a swap
// that an installation killed half way left there is finished, or undone, before
// anything is read, so no tool reads half of one map beside half of another.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/map_set.h"
#include "platform/kernel/roots.h"
#include "tests/support/killed_swap_folder.h"
#include "tests/support/temp_root.h"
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

std::string Degrees(const discmaker::LatLon& point) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f,%.6f", point.lat, point.lon);
    return text;
}

class HalfSwappedFolderTest : public testing_support::RootsTest {
  protected:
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
    int Run(const std::string& tool, const std::string& args) {
        const fs::path programs = fs::read_symlink("/proc/self/exe").parent_path();
        const std::string command = "'" + (programs / tool).string() + "' " + args + " >'" +
                                    (roots_.base() / "out.txt").string() + "' 2>&1";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    std::string Said() {
        std::ifstream in(roots_.base() / "out.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(HalfSwappedFolderTest, EachToolSettlesTheSwapBeforeReading) {
    const fs::path maps = roots_.base() / "maps", installed = roots_.base() / "installed",
                   fresh = roots_.base() / "fresh";
    const discmaker::Network town = Generate(1, installed);
    Generate(2, fresh);
    const auto before = FolderSnapshot(installed), after = FolderSnapshot(fresh);
    ASSERT_NE(before, after);
    std::ofstream(roots_.base() / "empty.nmea");
    const std::string at = Degrees(town.nodes.front().position);
    const std::string to = Degrees(town.nodes[town.nodes.size() / 2].position);
    const std::string folder = "'" + maps.string() + "'";
    const std::vector<std::pair<std::string, std::string>> tools{
        {"mapstat", folder},
        {"geocode", "--maps " + folder + " --at " + at},
        {"route", "--maps " + folder + " --from " + at + " --to " + to},
        {"render", "--maps " + folder + " --at " + at + " --size 240x320 --out '" +
                       (roots_.base() / "frame.png").string() + "'"},
        {"gpslog", "--raw '" + (roots_.base() / "empty.nmea").string() + "' --maps " + folder},
    };
    // The commit, a file set aside, one moved in, "names.bin" set aside and moved in
    // last, a backup's delete.
    for (int kill : {0, 2, 3, 47, 48, 50}) {
        for (const auto& [tool, args] : tools) {
            SCOPED_TRACE(tool + " after a kill at operation " + std::to_string(kill));
            fs::remove_all(maps);
            fs::copy(installed, maps);
            for (const char16_t* name : ms::kFileNames)
                fs::copy_file(fresh / fs::path(std::u16string(name)),
                              maps / fs::path(ms::StagedName(name)));
            ms::HostSwapFolder real(maps);
            testing_support::KilledSwapFolder killed(real, kill);
            ASSERT_FALSE(ms::InstallStagedMap(killed, ms::kFileNames));

            const int status = Run(tool, args);
            EXPECT_LE(status, 1) << Said();
            EXPECT_TRUE(MapFiles(maps) == (kill == 0 ? before : after)) << Said();
            // Without the commit the staged set stays for the installation that may be
            // copying it in.
            if (kill == 0) {
                for (const char16_t* name : ms::kFileNames)
                    EXPECT_TRUE(fs::exists(maps / fs::path(ms::StagedName(name))));
            }
        }
    }
    // A committed swap that cannot be finished (a backup's name taken by a folder that
    // cannot be deleted) leaves a mixed set: each tool refuses it.
    fs::remove_all(maps);
    fs::copy(installed, maps);
    for (const char16_t* name : ms::kFileNames)
        fs::copy_file(fresh / fs::path(std::u16string(name)),
                      maps / fs::path(ms::StagedName(name)));
    fs::rename(maps / "names.bin.new", maps / "names.bin.swap");
    fs::create_directory(maps / "linkinfo.bin.old");
    std::ofstream(maps / "linkinfo.bin.old" / "x");
    for (const auto& [tool, args] : tools) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(Run(tool, args), 1) << Said();
        EXPECT_NE(Said().find("half done"), std::string::npos) << Said();
    }
}

}  // namespace
