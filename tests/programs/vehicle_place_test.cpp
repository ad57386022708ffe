// Where the program keeps and puts the vehicle, end to end through its screens: the
// last position a close keeps after a route demonstration and a live receiver, and a
// vehicle placed without a fix beside the road its route starts on.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/programs/town_places.h"
#include "tests/support/pty.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace {

using namespace programs_test;

// QVGA places: the command bar's File menu and its Demo Current Route item.
constexpr int kFileX = 12, kBarY = 307;
constexpr int kDemoItemX = 60, kDemoItemY = 217;

using LastPositionProgramTest = TownDeviceTest;

// A route demonstration, driven from File's menu to its end, then a live receiver
// whose fixes lie outside the map, then a close: the last position kept is still
// where the car was placed. The demonstration's end is not the receiver's position,
// and the matcher took none of the receiver's fixes.
TEST_F(LastPositionProgramTest, ADemonstrationsEndIsNotKeptAfterLiveFixesOffTheMap) {
    testing_support::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    ASSERT_EQ(device_.PlaceCarAndSet({"CommPort dword:1", "PlaybackDelay dword:50",
                                      "'HKLM\\Drivers\\HostSerial' COM1: sz:" + pty.path}),
              "");
    const fs::path ended = roots_.base() / "ended.png";
    const fs::path script = roots_.base() / "demo.script";
    // The drive's end: the arrival cancels the route a second later and the status box
    // shows the speed again ("0 mph": the live port has no fix yet). The receiver's
    // fixes then show their speed.
    std::ofstream(script) << "when \"WAITING FOR GPS SIGNAL\" tap " << kFileX << " " << kBarY
                          << "\n"
                          << "when \"Demo Current Route\" tap " << kDemoItemX << " " << kDemoItemY
                          << "\n"
                          << "when \"SPEED\" shot " << ended.string() << "\n"
                          << "when \"47 mph\" close\n";
    std::vector<std::string> env = HeadlessOn(device_.root, script);
    env.push_back("PATHLUME_DESTINATION=" + Position(device_.destination));
    LiveReceiver receiver(pty);
    Child program(device_.Program(), {"nowarning"}, env, roots_.base() / "program.err");
    ASSERT_TRUE(AppearsWhileRunning(ended, program, std::chrono::seconds(120))) << program.Errors();
    // Far outside the town.
    receiver.Start({device_.car.lat + 5, device_.car.lon + 5});
    ASSERT_EQ(program.Wait(std::chrono::seconds(60)), 0) << program.Errors();

    auto kept = [&](const char* value) {
        const testing_support::ToolRun run =
            device_.Devroot(std::string("get ") + kSettings + " " + value);
        EXPECT_EQ(run.status, 0) << run.err;
        return std::atof(run.out.c_str());
    };
    EXPECT_NEAR(kept("LastLat"), device_.car.lat, 1e-5);
    EXPECT_NEAR(kept("LastLon"), device_.car.lon, 1e-5);
}

// Monaco, the vehicle placed at 43.7380,7.4240 facing north, 9 m from Avenue de la
// Costa, with no fix: the matcher does not take the place (its best road facing north
// lies beyond what it accepts), so the route to 5 Boulevard Albert 1er, entered by
// taps, starts on the nearest road a car may use. The vehicle stands there until it
// moves: not "OFF ROUTE...", and the status box gives the distance, not "N/A".
TEST(PlacedVehicleProgramTest, APlaceBesideTheRoadIsWhereTheRouteStartsWithoutAFix) {
    testing_support::TempRoots roots;
    const ExtractDevice device(roots.base(), "monaco.osm.gz");
    if (const std::string missing = device.Missing(); !missing.empty())
        GTEST_SKIP() << missing;
    const testing_support::ToolRun made = device.Make();
    ASSERT_EQ(made.status, 0) << made.err;
    // COM1 a pseudo-terminal nobody talks on: no fix ever.
    ASSERT_EQ(device.Set({"LastLat float:43.7380", "LastLon float:7.4240", "LastHead float:0",
                          "CommPort dword:1", "'HKLM\\Drivers\\HostSerial' COM1: sz:/dev/ptmx"}),
              "");

    // Enter Destination, Address, City First: MONACO as listed first, "ALBERT" typed
    // (each key waits for the rows its letter before redrew), the second row BOULEVARD
    // ALBERT 1ER, house 5 (OK once the keyboard takes keys again), Nav. Keys are held
    // 160 ms, past the keyboard's 151 ms.
    const fs::path routed = roots.base() / "routed.png";
    const fs::path script = roots.base() / "address.script";
    std::ofstream(script) << "at 3000 command 3017\n"
                          << "when \"Set Destination\" press 500\n"
                          << "when \"MONACO (MC)\" press 552\n"
                          << "when \"Enter City Name\" hold " << Key(6, 0, true) << " 160\n"  // OK
                          << "when \"Enter Street Name\" hold " << Key(0, 0) << " 160\n"      // A
                          << "when \"LLEE GUILLAUME APOLLINAIRE\" hold " << Key(1, 2)
                          << " 160\n"                                         // L
                          << "when \"AL\" hold " << Key(1, 0) << " 160\n"     // B
                          << "when \"ALB\" hold " << Key(4, 0) << " 160\n"    // E
                          << "when \"ALBE\" hold " << Key(2, 3) << " 160\n"   // R
                          << "when \"ALBER\" hold " << Key(4, 3) << " 160\n"  // T
                          << "when \"ALBERT\" tap 60 57\n"
                          << "when \"1ER\" hold " << Key(6, 0, true) << " 160\n"           // OK
                          << "when \"Enter House Number\" hold " << Key(6, 2) << " 160\n"  // 5
                          << "when \"5\" after 300 hold " << Key(6, 0, true) << " 160\n"   // OK
                          << "when \"Select Address\" tap 45 256\n"                        // Nav
                          // A few housekeeping ticks after the route shows, each an update.
                          << "when \"DEST\" after 3000 shot " << routed.string() << "\n"
                          << "when \"DEST\" after 3500 close\n";
    Child program(device.Program("pathlumeQVGA.exe"), {"nowarning"},
                  HeadlessOn(device.root, script), roots.base() / "program.err");
    ASSERT_EQ(program.Wait(std::chrono::seconds(120)), 0) << program.Errors();
    const Shot shot = ReadShot(fs::path(routed).replace_extension(".txt"));
    std::string texts;
    for (const ShotText& t : shot.texts)
        texts += t.text + "\n";
    EXPECT_EQ(texts.find("OFF ROUTE"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("N/A"), std::string::npos) << texts;
    EXPECT_NE(texts.find(" mi\n"), std::string::npos) << texts;
    // The bottom strip names the street the route starts on, where the vehicle stands,
    // not the road the matcher tried and did not take.
    bool stripNamesTheStart = false;
    for (const ShotText& t : shot.texts)
        stripNamesTheStart |= t.y > 240 && t.text == "AVENUE DE LA COSTA";
    EXPECT_TRUE(stripNamesTheStart) << texts;
    EXPECT_EQ(texts.find("HERMITAGE"), std::string::npos) << texts;
}

}  // namespace
