// The map's and guidance screen's pieces on the screen forms and horizontal scales
// that lay them out tighter than the portrait one, and Route Management after a
// destination chosen on the map: the programs headless on a town device with a route,
// reached by taps on what the screens draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/programs/golden_shot.h"
#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/support/temp_root.h"

namespace forms_test {
namespace {

using namespace programs_test;

constexpr uint32_t kBarFill = 0xFFFF00, kBarFrame = 0x000080;

fs::path ShotPng(const fs::path& folder, const Shot& shot) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", shot.n);
    return folder / name;
}

std::string Dump(const Shot& shot) {
    std::string all = "--- shot " + std::to_string(shot.n) + " @ " + std::to_string(shot.ms) + "\n";
    for (const ShotText& text : shot.texts)
        all += std::to_string(text.x) + " " + std::to_string(text.y) + " " + text.text + "\n";
    return all;
}

using FormsProgramTest = TownDeviceTest;

// A screen form of a program, and where its View menu's "Guidance View" is tapped.
struct Form {
    const char* program;
    int width, height, dpi;
    int guidanceItemY;  // unscaled, from the screen's top
};

// The guidance screen, opened from the View menu during the route's demonstration,
// draws its distance bar down to the status box and no further on the landscape and
// square forms, where the bar's portrait length ran over the box's right half ("SPE",
// "DE"). Checked on every shot of the drive: the box's black text area holds no pixel
// of the bar, while the bar shows above it.
TEST_F(FormsProgramTest, TheGuidanceBarEndsAboveTheStatusBoxOnShortScreens) {
    // A demonstration step every 100 ms: the drive ends within the script's limits.
    ASSERT_EQ(
        device_.PlaceCarAndSet({"Options dword:64", "CommPort dword:1", "PlaybackDelay dword:100",
                                "'HKLM\\Drivers\\HostSerial' COM1: sz:/dev/ptmx"}),
        "");
    const fs::path programs = device_.Program().parent_path();
    const Form forms[] = {{"pathlumeVGA.exe", 640, 480, 192, 0},
                          {"pathlumePhone.exe", 240, 240, 96, 0},
                          {"pathlumeQVGA.exe", 320, 240, 96, 0}};
    for (const Form& form : forms) {
        const std::string size = std::to_string(form.width) + "x" + std::to_string(form.height);
        SCOPED_TRACE(std::string(form.program) + " " + size);
        const int scale = form.dpi / 96;
        // The command bar along the bottom; the View menu opens upwards from its top,
        // "Guidance View" its second item.
        const int barTop = form.height - 26 * scale, barMiddle = form.height - 13 * scale;
        const int viewX = 88 * scale, itemX = 130 * scale;
        const int guidanceY = barTop - 117 * scale;
        const fs::path shots = roots_.base() / ("shots-" + size);
        const fs::path script = roots_.base() / ("guidance-" + size + ".script");
        std::ofstream(script) << "every 200 shots " << shots.string() << "\n"
                              << "when DEST command 3068\n"
                              << "when PLAY tap " << viewX << " " << barMiddle << "\n"
                              << "when Almanac tap " << itemX << " " << guidanceY
                              << "\n"
                              // The demonstration arrives: the route is gone.
                              << "when SPEED close\n";
        std::vector<std::string> env = HeadlessOn(device_.root, script);
        env.push_back("PATHLUME_SCREEN=" + size + "@" + std::to_string(form.dpi));
        env.push_back("PATHLUME_DESTINATION=" + Position(device_.destination));
        Child program(programs / form.program, {"nowarning"}, env,
                      roots_.base() / ("guidance-" + size + ".err"));
        ASSERT_EQ(program.Wait(std::chrono::seconds(120)), 0) << program.Errors();
        EXPECT_FALSE(SanitizerReported(program.Errors())) << program.Errors();

        // The status box's text area (its label over its value, filled black) and the
        // bar's column above it, on the view above the command bar.
        const int right = form.width, bottom = barTop;
        const int textTop = bottom - 51 * scale, textBottom = bottom - 22 * scale;
        const int barLeft = right - 27 * scale, barRight = right - 2 * scale;
        const std::vector<Shot> taken = ReadShots(shots);
        ASSERT_FALSE(taken.empty());
        int withBar = 0;
        for (const Shot& shot : taken) {
            const fs::path png = ShotPng(shots, shot);
            const int above = PixelsOf(png, {kBarFill}, barLeft, 60 * scale, barRight, textTop);
            if (above <= 0)
                continue;
            ++withBar;
            EXPECT_EQ(PixelsOf(png, {kBarFill, kBarFrame}, barLeft + 1, textTop + 1, barRight - 1,
                               textBottom - 1),
                      0)
                << png << "\n"
                << Dump(shot);
        }
        EXPECT_GT(withBar, 0) << "the bar never showed";
    }
}

// At a horizontal scale below the resource set's own ("XScale" 1.5 on VGA) the map's
// banner names the next maneuver's road right of its turn arrow, which keeps its
// 96-pixel size: the name began at 75 pixels, under the arrow's right part.
TEST_F(FormsProgramTest, TheBannersRoadNameStandsRightOfTheArrowAtXScaleOneAndAHalf) {
    ASSERT_EQ(device_.PlaceCarAndSet({"Options dword:64", "CommPort dword:1", "XScale sz:1.5",
                                      "PlaybackDelay dword:100",
                                      "'HKLM\\Drivers\\HostSerial' COM1: sz:/dev/ptmx"}),
              "");
    const fs::path shots = roots_.base() / "shots";
    const fs::path script = roots_.base() / "banner.script";
    std::ofstream(script) << "every 200 shots " << shots.string() << "\n"
                          << "when DEST command 3068\n"
                          << "when SPEED close\n";
    std::vector<std::string> env = HeadlessOn(device_.root, script);
    env.push_back("PATHLUME_DESTINATION=" + Position(device_.destination));
    Child program(device_.Program().parent_path() / "pathlumeVGA.exe", {"nowarning"}, env,
                  roots_.base() / "banner.err");
    ASSERT_EQ(program.Wait(std::chrono::seconds(120)), 0) << program.Errors();
    EXPECT_FALSE(SanitizerReported(program.Errors())) << program.Errors();
    // The banner's text during the demonstration ("PLAY"), when the arrow shows: its
    // top 30 pixels, left of the distance box at its right end.
    const int arrowWidth = 96;
    int names = 0;
    for (const Shot& shot : ReadShots(shots)) {
        if (std::none_of(shot.texts.begin(), shot.texts.end(),
                         [](const ShotText& t) { return t.text == "PLAY"; }))
            continue;
        for (const ShotText& text : shot.texts) {
            if (text.y >= 30 || text.x >= 300 || text.text == "PLAY")
                continue;
            ++names;
            EXPECT_GE(text.x, arrowWidth) << text.text << "\n" << Dump(shot);
        }
    }
    EXPECT_GT(names, 0) << "the banner named no road";
}

// A destination set by the map's hold menu ("Set Destination" after a press held on a
// road) shows its street under "Current Destination" on Route Management, as one chosen
// by an address does: the screen showed the heading alone.
TEST_F(FormsProgramTest, RouteManagementShowsADestinationSetByTheHoldMenu) {
    ASSERT_EQ(device_.PlaceCarAndSet({"Options dword:64", "CommPort dword:1",
                                      "'HKLM\\Drivers\\HostSerial' COM1: sz:/dev/ptmx"}),
              "");
    const fs::path held = roots_.base() / "held.png", managed = roots_.base() / "managed.png";
    const fs::path script = roots_.base() / "hold.script";
    // The hold menu opens at the press, its items 20 pixels high and a separator 7:
    // the address line, Set Start Location, Set Destination. Its item is tapped once the
    // pen is up, as a driver's is: the menu opens 500 ms into the hold at the soonest,
    // so a tap the hold's length after it comes at least 500 ms after the release; a
    // release still due after the tap fell on the next screen, the menu screen, where
    // it pressed Route Options in place of Destinations.
    constexpr int kHoldMs = 2000;
    std::ofstream(script) << "when SPEED hold 60 70 " << kHoldMs << "\n"
                          << "when \"Set Destination\" shot " << held.string() << "\n"
                          << "when \"Set Destination\" after " << kHoldMs << " tap 100 "
                          << 72 + 20 + 7 + 20 + 10 << "\n"
                          << "when DEST tap 20 225\n"
                          << "when Destinations tap 110 20\n"
                          << "when \"Route Management\" shot " << managed.string() << "\n"
                          << "when \"Route Management\" key ESCAPE\n"
                          << "when DEST close\n";
    Child program(device_.Program(), {"nowarning"}, HeadlessOn(device_.root, script),
                  roots_.base() / "hold.err");
    ASSERT_EQ(program.Wait(std::chrono::seconds(120)), 0) << program.Errors();
    EXPECT_FALSE(SanitizerReported(program.Errors())) << program.Errors();

    // The menu's first item is the held road's address line: "[number] street".
    const Shot menu = ReadShot(roots_.base() / "held.txt");
    std::string address;
    int startY = -1;
    for (const ShotText& text : menu.texts)
        if (text.text == "Set Start Location")
            startY = text.y;
    for (const ShotText& text : menu.texts)
        if (text.y < startY && text.y > startY - 40 && text.x >= 60)
            address = text.text;
    ASSERT_FALSE(address.empty()) << Dump(menu);
    const size_t space = address.find(' ');
    const std::string street =
        space != std::string::npos && std::isdigit(static_cast<unsigned char>(address[0]))
            ? address.substr(space + 1)
            : address;
    const Shot screen = ReadShot(roots_.base() / "managed.txt");
    bool shown = false;
    int headingY = -1;
    for (const ShotText& text : screen.texts)
        if (text.text == "Current Destination")
            headingY = text.y;
    for (const ShotText& text : screen.texts)
        shown |= text.y > headingY && text.text.find(street) != std::string::npos;
    EXPECT_TRUE(shown) << street << "\n" << Dump(screen);
}

}  // namespace
}  // namespace forms_test
