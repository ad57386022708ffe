// The map's command bar in the running program on every screen form: shown along the
// bottom, its whole width, nothing over it, and its menu and close button answering
// taps; the map drawn again where a closed menu or dialog was.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/programs/golden_shot.h"
#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/programs/town_places.h"
#include "tests/support/pty.h"
#include "tests/support/temp_root.h"

namespace {

using namespace programs_test;

struct Form {
    const char* program;  // pathlumeVGA.exe...
    int width, height, dpi;
    const char* golden;  // the map's picture with the bar; null: not kept
    // Where File's Play GPS Track lies (y, unscaled), and the golden of its dialog
    // opened by taps; 0 and null: not tapped there.
    int playY = 0;
    const char* dialogGolden = nullptr;
};

// Calls `each` with (x, y, pixel of a, pixel of b) for every pixel of two shots of one
// size; false when they cannot be read or differ in size.
bool EachPixelOf(const fs::path& a, const fs::path& b,
                 const std::function<void(int, int, uint32_t, uint32_t)>& each) {
    cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
    const bool read = cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS &&
                      cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
                      cairo_image_surface_get_width(sa) == cairo_image_surface_get_width(sb) &&
                      cairo_image_surface_get_height(sa) == cairo_image_surface_get_height(sb);
    if (read) {
        for (int y = 0; y < cairo_image_surface_get_height(sa); ++y) {
            const auto* ra = reinterpret_cast<const uint32_t*>(
                cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa));
            const auto* rb = reinterpret_cast<const uint32_t*>(
                cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb));
            for (int x = 0; x < cairo_image_surface_get_width(sa); ++x)
                each(x, y, ra[x] & 0xFFFFFF, rb[x] & 0xFFFFFF);
        }
    }
    cairo_surface_destroy(sa);
    cairo_surface_destroy(sb);
    return read;
}

// Pixels black in `shot` that are not black in `map`: the map left undrawn there.
long NewlyBlack(const fs::path& shot, const fs::path& map) {
    long count = 0;
    const bool read = EachPixelOf(
        shot, map, [&](int, int, uint32_t a, uint32_t b) { count += a == 0 && b != 0; });
    return read ? count : -1;
}

using CommandBarProgramTest = TownDeviceTest;

TEST_F(CommandBarProgramTest, TheBarShowsAtTheBottomOfEveryFormAndAnswersTaps) {
    ASSERT_EQ(device_.PlaceCarAndSet({"CommPort dword:1"}), "");
    const fs::path programs = device_.Program().parent_path();

    const Form forms[] = {
        {"pathlumeQVGA.exe", 240, 320, 96, "map_bar_qvga", 197, "play_dialog_qvga"},
        {"pathlumeQVGA.exe", 320, 240, 96, nullptr},
        {"pathlumeQVGA.exe", 240, 240, 96, nullptr},
        {"pathlumePhone.exe", 240, 240, 96, nullptr, 116, "play_dialog_phone"},
        {"pathlumeVGA.exe", 480, 640, 192, "map_bar_vga", 197, "play_dialog_vga"},
        {"pathlumeVGA.exe", 640, 480, 192, nullptr},
        {"pathlumeVGA.exe", 480, 480, 192, nullptr},
    };
    for (const Form& form : forms) {
        const std::string size = std::to_string(form.width) + "x" + std::to_string(form.height);
        SCOPED_TRACE(std::string(form.program) + " " + size);
        const int scale = form.dpi / 96;
        const int barTop = form.height - 26 * scale;
        const int barMiddle = form.height - 13 * scale;
        const fs::path map = roots_.base() / ("map-" + size + "-" + form.program + ".png");
        const fs::path menu = roots_.base() / ("file-" + size + "-" + form.program + ".png");
        const fs::path afterMenu = roots_.base() / ("menu-" + size + "-" + form.program + ".png");
        const fs::path afterDialog =
            roots_.base() / ("dialog-" + size + "-" + form.program + ".png");
        const fs::path underDialog =
            roots_.base() / ("under-" + size + "-" + form.program + ".png");
        // Each step waits for what the one before brings: a `when` line takes only a
        // text drawn since the last tap, key or command, and the status box's SPEED is
        // drawn anew only as the map is drawn again where a box, menu or dialog was. The
        // receiver's box (no port behind COM1) is confirmed as it shows; File on the
        // bar opens its menu (Escape closes it); Record's save dialog is cancelled by a
        // tap on its Cancel; the close button at the bar's right end ends the program.
        const fs::path script = roots_.base() / "bar.script";
        std::ofstream(script) << "when Warning answer 1\n"
                              << "when SPEED shot " << map.string() << "\n"
                              << "when SPEED tap " << 12 * scale << " " << barMiddle << "\n"
                              << "when Exit shot " << menu.string() << "\n"
                              << "when Exit key ESCAPE\n"
                              << "when SPEED shot " << afterMenu.string() << "\n"
                              << "when SPEED command 3031\n"
                              << "when \"Save GPS Log File\" file cancel\n"
                              << "when SPEED shot " << afterDialog.string() << "\n";
        // Play GPS Track is tapped in the File menu, which closes as its dialog opens:
        // the dialog is shot while it is up, then cancelled.
        if (form.playY) {
            std::ofstream(script, std::ios::app)
                << "when SPEED tap " << 12 * scale << " " << barMiddle << "\n"
                << "when Exit tap " << 60 * scale << " " << form.playY * scale << "\n"
                << "when \"Open GPS Log File\" shot " << underDialog.string() << "\n"
                << "when \"Open GPS Log File\" file cancel\n";
        }
        std::ofstream(script, std::ios::app)
            << "when SPEED tap " << form.width - 11 * scale << " " << barMiddle << "\n";
        std::vector<std::string> env = HeadlessOn(device_.root, script);
        env.push_back("PATHLUME_SCREEN=" + size + "@" + std::to_string(form.dpi));
        Child program(programs / form.program, {"nowarning"}, env, roots_.base() / "program.err");
        ASSERT_EQ(program.Wait(std::chrono::seconds(60)), 0) << program.Errors();
        EXPECT_FALSE(SanitizerReported(program.Errors())) << program.Errors();

        // The bar's texts show in the bottom strip, the close button at the far right.
        const Shot shown = ReadShot(fs::path(map).replace_extension(".txt"));
        for (const char* text : {"File", "Tools", "View", "\xC3\x97"}) {
            bool onBar = false;
            for (const ShotText& t : shown.texts)
                onBar = onBar || (t.text == text && t.y >= barTop && t.y < form.height);
            EXPECT_TRUE(onBar) << text;
        }
        // The tap on File opened its menu.
        EXPECT_EQ(ShotWith({ReadShot(fs::path(menu).replace_extension(".txt"))}, "Exit", 0), 0u);
        // Once they closed, the map is drawn again where they were.
        EXPECT_TRUE(ShotsMatch(afterMenu, map));
        EXPECT_TRUE(ShotsMatch(afterDialog, map));
        // Beside the dialog the map shows where the menu was, not black: what is black
        // there and not on the map is the dialog's text and frame (3 % of the QVGA
        // screen; 12 % with the menu's place left black). The dialog shows its folder,
        // list, name field, OK and Cancel whole.
        if (form.playY) {
            const long black = NewlyBlack(underDialog, map);
            EXPECT_GE(black, 0);
            EXPECT_LT(black, form.width * form.height * 6 / 100) << underDialog;
            EXPECT_TRUE(ShotMatchesGolden(underDialog, form.dialogGolden));
        }
        if (form.golden) {
            EXPECT_TRUE(ShotMatchesGolden(map, form.golden));
        }
    }
}

}  // namespace

namespace {

// A menu of the command bar: where it is tapped open (QVGA), the item of it whose
// submenu is then tapped open (none: null), and texts of the items of what shows last.
struct BarMenu {
    const char* name;
    int x;
    const char* submenu;
    int subX, subY;
    std::vector<std::string> items;
};

using LiveReceiverMenuTest = TownDeviceTest;

// Each of the bar's menus, and a submenu, stays drawn while a receiver's fixes move the
// map under it: the map drawn at each fix covered the menu within a second, and the
// menu, still open, took blind taps; a tap that opened a submenu made the frame
// inactive, and no fix was drawn until the menu closed.
TEST_F(LiveReceiverMenuTest, TheBarsMenusStayDrawnWhileFixesArrive) {
    const BarMenu menus[] = {
        {"File", 12, nullptr, 0, 0, {"Enter Destination", "Play GPS Track", "Exit"}},
        {"Tools", 48, nullptr, 0, 0, {"Route Options", "Display Options", "Guidance Volume"}},
        {"View", 90, nullptr, 0, 0, {"Map View", "Route List", "Almanac"}},
        {"Tools", 48, "Distance Units", 70, 164, {"KM/m", "Mile/Feet", "Mile/Yards"}},
    };
    for (const BarMenu& menu : menus) {
        const std::string name =
            std::string(menu.name) + (menu.submenu ? std::string("-") + menu.submenu : "");
        SCOPED_TRACE(name);
        // A receiver of its own, with nothing left over from the run before.
        testing_support::Pty pty;
        ASSERT_FALSE(pty.path.empty());
        ASSERT_EQ(device_.PlaceCarAndSet(
                      {"CommPort dword:1", "'HKLM\\Drivers\\HostSerial' COM1: sz:" + pty.path}),
                  "");
        const fs::path open = roots_.base() / (name + "-open.png");
        const fs::path fixed = roots_.base() / (name + "-fix.png");
        // The menu is shot once it shows, and again once a fix (47 mph) is drawn: the
        // receiver starts only after the first shot.
        const fs::path script = roots_.base() / "menu.script";
        std::ofstream lines(script);
        lines << "when SPEED tap " << menu.x << " " << kQvgaMapBottom + 13 << "\n";
        if (menu.submenu)
            lines << "when \"" << menu.submenu << "\" tap " << menu.subX << " " << menu.subY
                  << "\n";
        lines << "when \"" << menu.items.back() << "\" shot " << open.string() << "\n"
              << "when \"47 mph\" shot " << fixed.string() << "\n"
              << "when \"47 mph\" key ESCAPE\n"
              << "when SPEED close\n";
        lines.close();
        Child program(device_.Program(), {"nowarning"}, HeadlessOn(device_.root, script),
                      roots_.base() / "program.err");
        LiveReceiver receiver(pty);
        ASSERT_TRUE(AppearsWhileRunning(open, program, std::chrono::seconds(60)))
            << program.Errors();
        receiver.Start(device_.car);
        ASSERT_EQ(program.Wait(std::chrono::seconds(60)), 0) << program.Errors();

        // Where the menu's items stand: a strip of their left parts, inside the menu.
        const Shot shown = ReadShot(fs::path(open).replace_extension(".txt"));
        struct {
            int left, top, right, bottom;
        } items{10000, 10000, 0, 0};
        for (const ShotText& t : shown.texts)
            if (std::find(menu.items.begin(), menu.items.end(), t.text) != menu.items.end())
                items = {std::min(items.left, t.x), std::min(items.top, t.y), 0,
                         std::max(items.bottom, t.y + 8)};
        items.right = items.left + 20;
        ASSERT_LT(items.top, items.bottom) << "no item of the menu in " << open;
        long inside = 0, outside = 0;
        ASSERT_TRUE(EachPixelOf(open, fixed, [&](int x, int y, uint32_t a, uint32_t b) {
            const bool in =
                x >= items.left && x < items.right && y >= items.top && y < items.bottom;
            (in ? inside : outside) += a != b;
        }));
        EXPECT_EQ(inside, 0) << fixed << " shows other pixels where the menu stood in " << open;
        EXPECT_GT(outside, 0) << "the fix drew nothing around the menu in " << fixed;
    }
}

}  // namespace
