// A drive that strays from the route again and again, headless on the Andorra
// device: a receiver on a pseudo-terminal plays the route tool's own drive from
// Andorra la Vella to Canillo while the route leads back west, so that guidance
// routes again each time the vehicle leaves the route, continuing the kept search.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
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

// How many shots `every MS shots DIR` wrote so far, `known` of them already seen.
size_t ShotsTaken(const fs::path& folder, size_t known) {
    for (;; ++known) {
        char name[16];
        std::snprintf(name, sizeof name, "%06zu.txt", known + 1);
        if (!fs::exists(folder / name))
            return known;
    }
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
    std::ofstream(script) << "every 1000 shots " << shots.string() << "\n";
    Child program(device.Program("pathlumeVGA.exe"), {"nowarning"},
                  {"PATHLUME_DEVICE=" + device.root.string(), "PATHLUME_BACKEND=headless",
                   "PATHLUME_DESTINATION=42.506317,1.521819",
                   "PATHLUME_DEV_DIR=" + (roots.base() / "dev").string(), "PATHLUME_GPSD=off",
                   "PATHLUME_SCRIPT=" + script.string()},
                  roots.base() / "program.err");
    // What the program shows paces the drive, not the clock: a busy machine held it
    // for a minute while a receiver on a timer wrote into a port it had not yet opened,
    // or was opening again, and the strays' fixes were gone.
    const auto waitFor = [&](const std::function<bool()>& done) {
        const Clock::time_point until = Clock::now() + std::chrono::seconds(90);
        while (!done()) {
            if (Clock::now() > until || program.Wait(std::chrono::milliseconds(0)) != -1)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    const auto portOpen = [&] { return HoldsOpen(program.pid, pty.path); };
    size_t taken = 0;
    // Waits until the program wrote `ahead` more shots than it had when this was called.
    const auto nextShot = [&](size_t ahead) {
        const size_t from = taken = ShotsTaken(shots, taken);
        return waitFor([&] { return (taken = ShotsTaken(shots, taken)) >= from + ahead; });
    };
    // The receiver comes in once the route shows and the port is open, as a driver's
    // does after the start.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<Shot> shown = ReadShots(shots);
        return ShotWith(shown, "DEST", 0) < shown.size() && portOpen();
    })) << "no route on the screen, or the port never opened\n"
        << program.Errors();
    // One epoch a shot, from the 70th, while the port is open: the drive past the KM0
    // roundabout, where the route used to go, and on until the route shows again.
    constexpr size_t kFirstEpoch = 69, kDriveEpochs = 90;
    size_t n = kFirstEpoch;
    for (;; ++n) {
        ASSERT_LT(n, epochs.size()) << "the drive ended off the route";
        ASSERT_TRUE(waitFor(portOpen)) << "the port stayed closed\n" << program.Errors();
        ASSERT_TRUE(pty.Write(epochs[n]));
        if (n < kFirstEpoch + kDriveEpochs) {
            ASSERT_TRUE(nextShot(1)) << "no shot after fix " << n << "\n" << program.Errors();
            continue;
        }
        ASSERT_TRUE(nextShot(2)) << "no shot after fix " << n << "\n" << program.Errors();
        char name[16];
        std::snprintf(name, sizeof name, "%06zu.txt", taken - 1);
        const Shot last = ReadShot(shots / name);
        if (Shows(last, "DEST") && !Shows(last, "OFF ROUTE..."))
            break;
    }
    // Another program on the device closes the navigation program, as the desktop's
    // map installer does.
    const testing_support::ToolRun close = testing_support::RunTool(
        Quoted(BinFolder() / "devroot"), Quoted(device.root) + " close", roots.base());
    ASSERT_EQ(close.status, 0) << close.err << program.Errors();
    const int status = program.Wait(std::chrono::seconds(60));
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
        ASSERT_LT(back, list.size()) << "the run closed off the route";
        EXPECT_TRUE(Shows(list[back], "DEST")) << "no route after the stray of shot " << i;
        i = back;
    }
    EXPECT_GE(strays, 3);
    EXPECT_TRUE(Shows(list.back(), "DEST"));
    EXPECT_FALSE(Shows(list.back(), "SPEED"));
}

}  // namespace
