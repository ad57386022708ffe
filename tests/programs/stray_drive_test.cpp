// A drive that strays from the route again and again, headless on the Andorra
// device: a receiver on a pseudo-terminal plays the route tool's own drive from
// Andorra la Vella to Canillo while the route leads back west, so that guidance
// routes again each time the vehicle leaves the route, continuing the kept search.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/support/pty.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace {

using namespace programs_test;

// The log's epochs (RMC, GGA, GSA), one a second.
std::vector<std::string> Epochs(const std::string& log) {
    std::vector<std::string> epochs;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        if (line.rfind("$GPRMC", 0) == 0 || epochs.empty())
            epochs.emplace_back();
        epochs.back() += line + "\r\n";
    }
    return epochs;
}

bool Shows(const Shot& shot, const std::string& text) {
    for (const ShotText& drawn : shot.texts) {
        if (drawn.text == text)
            return true;
    }
    return false;
}

TEST(StrayDriveProgramTest, EachStrayFromTheRouteIsRoutedAgainWithoutAMemoryBox) {
    testing_support::TempRoots roots;
    const ExtractDevice device(roots.base(), "andorra.osm.pbf");
    if (const std::string missing = device.Missing(); !missing.empty())
        GTEST_SKIP() << missing;
    const testing_support::ToolRun made = device.Make();
    ASSERT_EQ(made.status, 0) << made.err;

    // The route tool's drive from Andorra la Vella to Canillo, as a receiver's log.
    const fs::path gps = roots.base() / "canillo.gps";
    const testing_support::ToolRun drive = testing_support::RunTool(
        Quoted(BinFolder() / "route"),
        "--maps " + Quoted(device.root / "Storage Card" / "Zanter Wayscribe" / "Maps") +
            " --from 42.5063,1.5218 --to 42.5670,1.5980 --guide --nmea " + Quoted(gps),
        roots.base());
    ASSERT_EQ(drive.status, 0) << drive.err;
    const std::vector<std::string> epochs = Epochs(Slurp(gps));
    ASSERT_GT(epochs.size(), 300u);

    // The vehicle stands 200 m short of the log's 70th fix facing west, the
    // destination 600 m west of it; from the 70th fix on it drives east.
    testing_support::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    fs::create_directories(roots.base() / "dev");
    ASSERT_EQ(device.Set({"LastLat float:42.505357", "LastLon float:1.528537",
                          "LastHead float:256.6", "Options dword:64", "CommPort dword:3",
                          "'HKLM\\Drivers\\HostSerial' COM3: sz:" + pty.path}),
              "");
    const fs::path shots = roots.base() / "shots";
    const fs::path script = roots.base() / "stray.script";
    // 100 s: the drive past the KM0 roundabout, where the route used to go, and on.
    std::ofstream(script) << "every 1000 shots " << shots.string() << "\n"
                          << "at 100000 close\n";

    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        // The receiver comes in after 8 s, as a driver's does after the start.
        for (int waited = 0; waited < 80 && feeding.load(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (size_t n = 69; n < epochs.size() && feeding.load(); ++n) {
            pty.Write(epochs[n]);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    Child program(device.Program("pathlumeVGA.exe"), {"nowarning"},
                  {"PATHLUME_DEVICE=" + device.root.string(), "PATHLUME_BACKEND=headless",
                   "PATHLUME_DESTINATION=42.506317,1.521819",
                   "PATHLUME_DEV_DIR=" + (roots.base() / "dev").string(), "PATHLUME_GPSD=off",
                   "PATHLUME_SCRIPT=" + script.string()},
                  roots.base() / "program.err");
    const int status = program.Wait(std::chrono::seconds(180));
    feeding.store(false);
    feeder.join();
    const std::string err = program.Errors();
    ASSERT_EQ(status, 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    EXPECT_EQ(err.find("Insufficient memory"), std::string::npos) << err;
    EXPECT_EQ(err.find("No Route to Destination"), std::string::npos) << err;

    // Every time the vehicle is off the route, a route follows: the status box shows
    // the distance to the destination again, never the bare speed.
    const std::vector<Shot> list = ReadShots(shots);
    ASSERT_GT(list.size(), 60u);
    int strays = 0;
    for (size_t i = ShotWith(list, "OFF ROUTE...", 0); i < list.size();
         i = ShotWith(list, "OFF ROUTE...", i)) {
        ++strays;
        size_t back = i;
        while (back < list.size() && Shows(list[back], "OFF ROUTE..."))
            ++back;
        if (back == list.size())
            break;  // the run closed meanwhile
        EXPECT_TRUE(Shows(list[back], "DEST")) << "no route after the stray of shot " << i;
        i = back;
    }
    EXPECT_GE(strays, 3);
    EXPECT_TRUE(Shows(list.back(), "DEST"));
    EXPECT_FALSE(Shows(list.back(), "SPEED"));
}

}  // namespace
