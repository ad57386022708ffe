// Every tool that reads a map folder says the same of a folder that holds no map, and
// answers a device root, or a folder on the way to its maps, with where its maps are:
// geocode and render called a missing mapdata1.biz "corrupted", and a device root a
// folder of damaged maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_root.h"
#include "tests/tools/mapstat/map_readers.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/town.h"
#include "tools/mkmaps/mkmaps.h"

namespace map_folder_test {
namespace {

namespace fs = std::filesystem;

TEST(MapFolderTest, EveryReaderSaysAlikeWhereTheMapsAreNot) {
    testing_support::TempRoots roots;
    discmaker::Network town = discmaker::BuildTown(3, 300);
    const fs::path whole = roots.base() / "whole";
    {
        const fs::path disc = roots.base() / "disc";
        discmaker::BuildDiscs(town, disc);
        std::ostringstream out, err;
        ASSERT_TRUE(mkmaps::Generate({disc, whole, {}}, out, err).completed)
            << out.str() << err.str();
    }
    const fs::path empty = roots.base() / "empty";
    fs::create_directories(empty);
    const fs::path oneGone = roots.base() / "one-gone";
    fs::copy(whole, oneGone);
    fs::remove(oneGone / "mapdata1.biz");
    // A device root as make-device lays it out.
    const fs::path device = roots.base() / "device";
    const fs::path cardMaps = device / "Storage Card" / "Zanter Wayscribe" / "Maps";
    fs::create_directories(device / "Windows");
    fs::create_directories(cardMaps.parent_path());
    fs::copy(whole, cardMaps);

    struct Case {
        fs::path folder;
        std::string said;
    };
    const Case cases[] = {
        {roots.base() / "nowhere", (roots.base() / "nowhere").string() + ": no such folder"},
        {whole / "mapdata2.biz",
         (whole / "mapdata2.biz").string() + ": a file, not a folder of map files"},
        {empty, empty.string() + " holds no map files (mapdata1.biz, mapdata2.biz"},
        {oneGone, (oneGone / "mapdata1.biz").string() + ": missing"},
        {device, device.string() + " holds no map files; its maps are in " + cardMaps.string()},
        {device / "Storage Card", (device / "Storage Card").string() +
                                      " holds no map files; its maps are in " + cardMaps.string()},
    };
    for (const Case& c : cases) {
        for (const auto& [tool, args] : map_readers::Readers(c.folder, town, roots.base())) {
            SCOPED_TRACE(tool + " on " + c.folder.string());
            const testing_support::ToolRun run = map_readers::Run(tool, args, roots.base());
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            EXPECT_EQ(run.err.rfind(tool + ": " + c.said, 0), 0u) << run.err;
            EXPECT_EQ(run.err.find("corrupt"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(roots.base() / "frame.png"));
        }
    }
    // The folder the device root names is read.
    for (const auto& [tool, args] : map_readers::Readers(cardMaps, town, roots.base())) {
        if (tool == "gpslog")
            continue;  // its log is empty
        const testing_support::ToolRun run = map_readers::Run(tool, args, roots.base());
        EXPECT_EQ(run.status, 0) << tool << ": " << run.out << run.err;
    }
}

}  // namespace
}  // namespace map_folder_test
