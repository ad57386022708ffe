// Every function of the map program within a tap: pathlumeQVGA.exe and pathlumeVGA.exe
// on a town device with a route, headless, driven only by taps on what the screens
// draw and by the hardware keys, from the map to each screen, option dialog and
// destination chain and back. Each step waits for a text drawn on the screen it
// reaches, so that a step that lands elsewhere stops the run there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace reach_test {
namespace {

using namespace programs_test;

// One step of a path: what the user does (a tap at QVGA pixels, doubled at VGA, or a
// key) and a text the screen it reaches draws.
struct Step {
    const char* path;
    const char* action;  // "tap", "hold" (a second) or "key"
    int x, y;            // the tap's place; for "key", unused
    const char* key;     // the key's name
    const char* reached;
};

// QVGA places, from the screens' layouts.
constexpr int kMenuX = 20, kMenuY = 225;           // the map's menu button
constexpr int kCloseKeyX = 225, kCloseKeyY = 305;  // the full-screen children's close key

Step Tap(const char* path, int x, int y, const char* reached) {
    return {path, "tap", x, y, "", reached};
}
Step Key(const char* path, const char* key, const char* reached) {
    return {path, "key", 0, 0, key, reached};
}
Step Hold(const char* path, int x, int y, const char* reached) {
    return {path, "hold", x, y, "", reached};
}
// The menu screen from the map, then one of its buttons.
std::vector<Step> FromMenu(const char* path, int x, int y, const char* reached) {
    return {Tap("map: menu button", kMenuX, kMenuY, "Destinations"), Tap(path, x, y, reached)};
}

// Every path, in the order the script takes them; "REM" is the status box of the map
// with a route, "SPEED" without one.
std::vector<Step> Paths() {
    std::vector<Step> steps;
    auto add = [&steps](const std::vector<Step>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
    };
    add(FromMenu("menu: Route Opts", 40, 50, "Route Options"));
    add({Tap("Route Options: X", 210, 296, "REM")});
    add(FromMenu("menu: Display Opts", 188, 117, "Display Options"));
    add({Tap("Display Options: Cancel", 192, 302, "REM")});
    add(FromMenu("menu: Speed Alert", 28, 117, "Speed Alert"));
    add({Tap("Speed Alert: Cancel", 192, 297, "REM")});
    add(FromMenu("menu: Volume", 50, 173, "Guidance Volume"));
    add({Tap("Guidance Volume: X", 210, 296, "REM")});
    add(FromMenu("menu: GPS Info", 107, 197, "Location"));
    add({Tap("GPS Info: close key", kCloseKeyX, kCloseKeyY, "REM")});
    add(FromMenu("menu: Go to Map", 170, 55, "REM"));
    // Without a receiver Record warns (answered, headless) and the map comes back.
    add(FromMenu("menu: Record", 165, 170, "REM"));
    // The route's screens: the list from the bottom strip, its "Map" in pan mode, the
    // pan exit; the guidance screen by the right key.
    add({Tap("map: bottom strip", 20, 314, "Route List"),
         Tap("Route List: Map", 188, 305, "Map Panning Mode"),
         Tap("pan mode: exit button", 228, 288, "REM"),
         Tap("map: bottom strip", 20, 314, "Route List"),
         Tap("Route List: close key", kCloseKeyX, kCloseKeyY, "REM"),
         Hold("map: held road", 120, 70, "Set Start Location"),
         Key("hold menu: Escape", "ESCAPE", "REM")});
    // The destinations: Route Management with its Demo, then Set Destination's chains.
    add(FromMenu("menu: Destinations", 110, 20, "Route Management"));
    add({Tap("Route Management: Demo", 176, 271, "PLAY")});
    add(FromMenu("menu: Destinations", 110, 20, "Stop Demo"));
    add({Tap("Route Management: Stop Demo", 176, 271, "REM")});
    add(FromMenu("menu: Destinations", 110, 20, "Route Management"));
    add({Tap("Route Management: Cancel", 192, 303, "REM")});
    const struct {
        const char* path;
        int y;
        const char* reached;
    } chains[] = {{"Set Destination: Address", 42, "Select Input Method"},
                  {"Set Destination: Intersection", 76, "Select Input Method"},
                  {"Set Destination: City Center", 110, "Sort by Distance"},
                  {"Set Destination: Points of Interest", 145, "Emergency"},
                  {"Set Destination: Contacts", 179, "Enter Contact Name"},
                  {"Set Destination: Favorites", 213, "Favorites"},
                  {"Set Destination: Recent", 247, "Recent Destinations"}};
    // Each chain's first screen from Set Destination (after New), left by Escape; Set
    // Destination left by its X, the map draws its scale (" ft").
    add(FromMenu("menu: Destinations", 110, 20, "Route Management"));
    add({Tap("Route Management: New", 64, 199, "Set Destination")});
    for (const auto& chain : chains)
        add({Tap(chain.path, 120, chain.y, chain.reached),
             Key("Escape", "ESCAPE", "Set Destination")});
    add({Tap("Set Destination: X", 219, 298, " ft")});
    return steps;
}

// The script: each step's action once the step before it has drawn its text.
std::string Script(const std::vector<Step>& steps, int scale, const fs::path& shots) {
    std::ostringstream script;
    script << "every 1000 shots " << shots.string() << "\n";
    const char* waitFor = "REM";
    for (const Step& step : steps) {
        script << "when \"" << waitFor << "\" ";
        if (std::string(step.action) == "key")
            script << "key " << step.key << "\n";
        else if (std::string(step.action) == "hold")
            script << "hold " << step.x * scale << " " << step.y * scale << " 1000\n";
        else
            script << "tap " << step.x * scale << " " << step.y * scale << "\n";
        waitFor = step.reached;
    }
    script << "when \"" << waitFor << "\" close\n";
    return script.str();
}

// The step whose text never came, from the script's line on stderr.
std::string FailedStep(const std::vector<Step>& steps, const std::string& err) {
    std::smatch line;
    if (!std::regex_search(err, line, std::regex("line ([0-9]+): ")))
        return "(none named)";
    const size_t n = std::stoul(line[1]);
    // Line n waits for the text of step n - 3 (line 1 takes the shots, line 2 waits
    // for the map).
    if (n < 3 || n - 3 >= steps.size())
        return "the map with its route";
    const Step& step = steps[n - 3];
    return std::string(step.path) + " -> \"" + step.reached + "\"";
}

class ReachTest : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!VoiceGeneratorInstalled())
            GTEST_SKIP() << "espeak-ng is not installed: no voice prompts for the device";
    }
    testing_support::TempRoots roots_;
};

TEST_P(ReachTest, EveryScreenByTapsOnWhatIsDrawn) {
    const std::string set = GetParam();
    const int scale = set == "VGA" ? 2 : 1;
    const TownDevice device(roots_.base(), 1000);
    const testing_support::ToolRun made = device.Make("--words 0,wait4gps");
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(device.PlaceCarAndSet({"Options dword:64", "StatBoxMode dword:3", "CommPort dword:3",
                                     "PlaybackDelay dword:100"}),
              "");
    const std::vector<Step> steps = Paths();
    const fs::path script = roots_.base() / "reach.script";
    const fs::path shots = roots_.base() / "shots";
    std::ofstream(script) << Script(steps, scale, shots);
    const fs::path program = device.Program().parent_path() / ("pathlume" + set + ".exe");
    Child run(program, {"nowarning"},
              {"PATHLUME_DEVICE=" + device.root.string(), "PATHLUME_BACKEND=headless",
               "PATHLUME_DESTINATION=" + Position(device.destination), "PATHLUME_GPSD=off",
               "PATHLUME_SCRIPT=" + script.string(),
               "PATHLUME_SCREENSHOT=" + (roots_.base() / "last.png").string()},
              roots_.base() / "program.err");
    const int status = run.Wait(std::chrono::seconds(240));
    const std::string err = run.Errors();
    // The texts the screen drew last, for a step that went astray.
    std::string last;
    const std::vector<Shot> taken = ReadShots(shots);
    for (auto shot = taken.rbegin(); shot != taken.rend() && last.empty(); ++shot)
        for (const ShotText& text : shot->texts)
            last += text.text + "\n";
    EXPECT_EQ(status, 0) << "stopped at " << FailedStep(steps, err) << "\n"
                         << err << "last texts:\n"
                         << last;
    EXPECT_FALSE(SanitizerReported(err)) << err;
}

INSTANTIATE_TEST_SUITE_P(ScreenSets, ReachTest, testing::Values("QVGA", "VGA"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
}  // namespace reach_test
