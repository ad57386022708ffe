// The map's command bar in the running program on every screen form: shown along the
// bottom, its whole width, nothing over it, and its menu and close button answering
// taps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/programs/golden_shot.h"
#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/support/temp_root.h"

namespace {

using namespace programs_test;

struct Form {
    const char* program;  // pathlumeVGA.exe...
    int width, height, dpi;
    const char* golden;  // the map's picture with the bar; null: not kept
};

TEST(CommandBarProgramTest, TheBarShowsAtTheBottomOfEveryFormAndAnswersTaps) {
    if (!VoiceGeneratorInstalled())
        GTEST_SKIP() << "espeak-ng is not installed: no voice prompts for the device";
    testing_support::TempRoots roots;
    const TownDevice device(roots.base(), 1500);
    const testing_support::ToolRun made = device.Make("--words 0,wait4gps");
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(device.PlaceCarAndSet({"CommPort dword:1"}), "");
    const fs::path programs = device.Program().parent_path();

    const Form forms[] = {
        {"pathlumeQVGA.exe", 240, 320, 96, "map_bar_qvga"},
        {"pathlumeQVGA.exe", 320, 240, 96, nullptr},
        {"pathlumeQVGA.exe", 240, 240, 96, nullptr},
        {"pathlumePhone.exe", 240, 240, 96, nullptr},
        {"pathlumeVGA.exe", 480, 640, 192, "map_bar_vga"},
        {"pathlumeVGA.exe", 640, 480, 192, nullptr},
        {"pathlumeVGA.exe", 480, 480, 192, nullptr},
    };
    for (const Form& form : forms) {
        const std::string size = std::to_string(form.width) + "x" + std::to_string(form.height);
        SCOPED_TRACE(std::string(form.program) + " " + size);
        const int scale = form.dpi / 96;
        const int barTop = form.height - 26 * scale;
        const int barMiddle = form.height - 13 * scale;
        const fs::path shots = roots.base() / ("shots-" + size + "-" + form.program);
        const fs::path map = roots.base() / ("map-" + size + "-" + form.program + ".png");
        // File on the bar opens its menu (Escape closes it); the close button at the
        // bar's right end ends the program.
        const fs::path script = roots.base() / "bar.script";
        // The receiver's box (no port behind COM1) is confirmed as it shows.
        std::ofstream(script) << "answer 1\n"
                              << "every 300 shots " << shots.string() << "\n"
                              << "at 2000 shot " << map.string() << "\n"
                              << "at 2500 tap " << 12 * scale << " " << barMiddle << "\n"
                              << "at 3500 key ESCAPE\n"
                              << "at 4500 tap " << form.width - 11 * scale << " " << barMiddle
                              << "\n";
        Child program(programs / form.program, {"nowarning"},
                      {"PATHLUME_DEVICE=" + device.root.string(), "PATHLUME_BACKEND=headless",
                       "PATHLUME_GPSD=off", "PATHLUME_SCRIPT=" + script.string(),
                       "PATHLUME_SCREEN=" + size + "@" + std::to_string(form.dpi)},
                      roots.base() / "program.err");
        ASSERT_EQ(program.Wait(std::chrono::seconds(60)), 0) << program.Errors();
        EXPECT_FALSE(SanitizerReported(program.Errors())) << program.Errors();

        // The bar's texts show in the bottom strip, the close button at the far right.
        const std::vector<Shot> taken = ReadShots(shots);
        const size_t first = ShotWith(taken, "File", 0);
        ASSERT_LT(first, taken.size());
        for (const char* text : {"File", "Tools", "View", "\xC3\x97"}) {
            bool shown = false;
            for (const ShotText& t : taken[first].texts)
                shown = shown || (t.text == text && t.y >= barTop && t.y < form.height);
            EXPECT_TRUE(shown) << text;
        }
        // The tap on File opened its menu.
        EXPECT_LT(ShotWith(taken, "Exit", first), taken.size());
        if (form.golden) {
            EXPECT_TRUE(ShotMatchesGolden(map, form.golden));
        }
    }
}

}  // namespace
