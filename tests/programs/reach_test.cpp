// Every function of the map program within a tap: pathlumeQVGA.exe and pathlumeVGA.exe
// on a town device with a route, headless, driven only by taps on what the screens
// draw and by the hardware keys, from the map to each screen, option dialog, command
// of the command bar's menus and destination chain and back. Each step waits for a
// text drawn on the screen it reaches, or looks at the screen's pixels, so that a step
// that lands elsewhere stops the run there. The paths are split into groups, one run
// of the program each, so that the runs go side by side.
#include <cairo.h>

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
#include "tests/programs/town_places.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace reach_test {
namespace {

using namespace programs_test;

// One step of a path: what the user does (a tap at QVGA pixels, doubled at VGA, or a
// key) and a text the screen it reaches draws; or a look at the screen as it stands.
struct Step {
    // kAnswer: a tap on the button (x) of the box that shows.
    enum Act { kTap, kHold, kKey, kLook, kAnswer };
    const char* path;
    Act act;
    int x, y;         // the tap's place, or the look's x; unused for a key
    const char* key;  // the key's name
    const char* reached;
    int holdMs = 1000;  // how long a hold presses
    // A look: whether a check mark is drawn at x and each y (QVGA pixels).
    std::vector<std::pair<int, bool>> marks = {};
};

// QVGA places, from the screens' layouts.
constexpr int kMenuX = 20, kMenuY = 225;  // the map's menu button
// The close key of the map's screens (GPS Info, Route List, Almanac), at the bottom
// right of the view above the command bar; the About box's covers the bar.
constexpr int kCloseKeyX = 225, kCloseKeyY = 280, kAboutCloseY = 305;
// The command bar's menus, and where their items lie: the items are 20 pixels high,
// a separator 7; a submenu that does not fit on the right opens on the left edge.
constexpr int kBarY = 307, kFileX = 12, kToolsX = 40, kViewX = 88;
constexpr int kFileItemX = 60, kToolsItemX = 90, kToolsRightX = 150, kViewItemX = 130;
constexpr int kSubItemX = 40;
constexpr int kPortItemX = 150;
// Where a submenu on the left edge draws its check marks, and where the COM Port and
// Baud Rate lists draw theirs.
constexpr int kMarkX = 10, kPortMarkX = 111;
constexpr uint32_t kMarkColour = 0x000000;
constexpr int kBesideMenusX = 230, kBesideMenusY = 150;
// The file dialogs: the list's first two rows, and OK.
constexpr int kDialogX = 100, kFirstRowY = 84, kSecondRowY = 99;
// A box's OK, as a script answers it.
constexpr int kOk = 1;
constexpr int kDialogOkX = 79, kDialogCancelX = 160, kDialogOkY = 274;

Step Tap(const char* path, int x, int y, const char* reached) {
    return {path, Step::kTap, x, y, "", reached};
}
Step Key(const char* path, const char* key, const char* reached) {
    return {path, Step::kKey, 0, 0, key, reached};
}
Step Answer(const char* path, int button, const char* reached) {
    return {path, Step::kAnswer, button, 0, "", reached};
}
Step Hold(const char* path, int x, int y, const char* reached) {
    return {path, Step::kHold, x, y, "", reached};
}
// A look at the screen as the step before left it; the text of the step after it.
Step Look(const char* path, int x, std::vector<std::pair<int, bool>> marks, const char* reached) {
    return {path, Step::kLook, x, 0, "", reached, 0, std::move(marks)};
}
// The menu screen from the map, then one of its buttons.
std::vector<Step> FromMenu(const char* path, int x, int y, const char* reached) {
    return {Tap("map: menu button", kMenuX, kMenuY, "Destinations"), Tap(path, x, y, reached)};
}
// A command of the command bar: its menu opened by a tap on the bar, then the item
// (at its y), through the submenus on the way.
struct Level {
    int x, y;
    const char* shows;  // a text the level draws once open
};
std::vector<Step> FromBar(const char* path, std::vector<Level> levels, const char* reached) {
    std::vector<Step> steps;
    for (size_t i = 0; i + 1 < levels.size(); ++i)
        steps.push_back(
            Tap(i == 0 ? "command bar" : "submenu", levels[i].x, levels[i].y, levels[i].shows));
    steps.push_back(Tap(path, levels.back().x, levels.back().y, reached));
    return steps;
}
const Level kFile{kFileX, kBarY, "Exit"}, kTools{kToolsX, kBarY, "Guidance Volume"},
    kView{kViewX, kBarY, "Almanac"};
Level FileItem(int y) {
    return {kFileItemX, y, "Enter Destination"};
}
Level ToolsItem(int y, const char* shows) {
    return {kToolsItemX, y, shows};
}
Level ViewItem(int y) {
    return {kViewItemX, y, "Zoom +"};
}
Level SubItem(int y) {
    return {kSubItemX, y, ""};
}
// A check-mark item's submenu opened again, looked at: a mark at each y that has one
// (true) and none at the others. While a press on `other`, another submenu's item of
// the same menu, is held, the menu draws that item hot (and the shot is taken); its
// release opens that submenu in place of the looked-at one; a tap beside the menus
// then closes them all.
std::vector<Step> Marked(const char* path, std::vector<Level> levels, Level other, int markX,
                         std::vector<std::pair<int, bool>> marks) {
    std::vector<Step> steps;
    for (size_t i = 0; i < levels.size(); ++i)
        steps.push_back(
            Tap(i == 0 ? "command bar" : "submenu", levels[i].x, levels[i].y, levels[i].shows));
    Step held = Hold("another submenu held", other.x, other.y, levels[levels.size() - 2].shows);
    held.holdMs = 500;
    steps.push_back(held);
    steps.push_back(Look(path, markX, std::move(marks), other.shows));
    steps.push_back(Tap("beside the menus", kBesideMenusX, kBesideMenusY, "REM"));
    return steps;
}

struct Paths {
    std::vector<Step> steps;
    bool exits = false;         // the last step ends the program
    const char* start = "REM";  // the map's status box at the start
    // The device paths the file dialogs answer, in turn.
    std::vector<const char*> files = {};
    void add(const std::vector<Step>& more) { steps.insert(steps.end(), more.begin(), more.end()); }
};

// The map's own screens and the menu screen's: "REM" is the status box of the map
// with a route, "SPEED" without one.
Paths ScreenPaths() {
    Paths paths;
    paths.add(FromMenu("menu: Route Opts", 40, 50, "Route Options"));
    paths.add({Tap("Route Options: X", 210, 296, "REM")});
    paths.add(FromMenu("menu: Display Opts", 188, 117, "Display Options"));
    paths.add({Tap("Display Options: Cancel", 192, 302, "REM")});
    paths.add(FromMenu("menu: Speed Alert", 28, 117, "Speed Alert"));
    paths.add({Tap("Speed Alert: Cancel", 192, 297, "REM")});
    paths.add(FromMenu("menu: Volume", 50, 173, "Guidance Volume"));
    paths.add({Tap("Guidance Volume: X", 210, 296, "REM")});
    paths.add(FromMenu("menu: GPS Info", 107, 197, "Location"));
    paths.add({Tap("GPS Info: close key", kCloseKeyX, kCloseKeyY, "REM")});
    paths.add(FromMenu("menu: Go to Map", 170, 55, "REM"));
    // Record opens the save dialog for a log; its Cancel brings the map back.
    paths.add(FromMenu("menu: Record", 165, 170, "Save GPS Log File"));
    paths.add({Tap("Save: Cancel", kDialogCancelX, kDialogOkY, "REM")});
    // The route's screens: the list from the bottom strip, its "Map" in pan mode, the
    // pan exit; the guidance screen by the right key, its banner to the list, and
    // Escape back to the map with its scale.
    paths.add({Tap("map: bottom strip", 20, 288, "Route List"),
               Tap("Route List: Map", 188, 280, "Map Panning Mode"),
               Tap("pan mode: exit button", 228, 262, "REM"),
               Tap("map: bottom strip", 20, 288, "Route List"),
               Tap("Route List: close key", kCloseKeyX, kCloseKeyY, "REM"),
               Key("map: Right", "RIGHT", "REM"), Tap("guidance: banner", 120, 10, "Route List"),
               Tap("Route List: close key", kCloseKeyX, kCloseKeyY, "REM"),
               Key("map: Right", "RIGHT", "REM"), Key("guidance: Escape", "ESCAPE", " ft"),
               Hold("map: held road", 120, 70, "Set Start Location"),
               Key("hold menu: Escape", "ESCAPE", "REM")});
    // The destinations: Route Management with its Demo, then Set Destination's chains.
    paths.add(FromMenu("menu: Destinations", 110, 20, "Route Management"));
    paths.add({Tap("Route Management: Demo", 176, 271, "PLAY")});
    paths.add(FromMenu("menu: Destinations", 110, 20, "Stop Demo"));
    paths.add({Tap("Route Management: Stop Demo", 176, 271, "REM")});
    paths.add(FromMenu("menu: Destinations", 110, 20, "Route Management"));
    paths.add({Tap("Route Management: Cancel", 192, 303, "REM")});
    const struct {
        const char* path;
        int y;
        const char* reached;
    } chains[] = {{"Set Destination: Address", 42, "Select Input Method"},
                  {"Set Destination: Intersection", 76, "Select Input Method"},
                  {"Set Destination: City Center", 110, "Sort by Distance"},
                  {"Set Destination: Points of Interest", 145, "Emergency"},
                  {"Set Destination: Contacts", 179, "Enter Contact Name"},
                  {"Set Destination: Favorites", 213, "Favorite Destinations"},
                  {"Set Destination: Recent", 247, "Recent Destinations"}};
    // Each chain's first screen from Set Destination (after New), left by Escape; Set
    // Destination left by its X, the map draws its scale (" ft").
    paths.add(FromMenu("menu: Destinations", 110, 20, "Route Management"));
    paths.add({Tap("Route Management: New", 64, 199, "Set Destination")});
    for (const auto& chain : chains)
        paths.add({Tap(chain.path, 120, chain.y, chain.reached),
                   Key("Escape", "ESCAPE", "Set Destination")});
    paths.add({Tap("Set Destination: X", 219, 298, " ft")});
    return paths;
}

// File: each command, the program ended by Exit.
Paths FileMenuPaths() {
    Paths paths;
    paths.add(FromBar("File: Enter Destination", {kFile, FileItem(110)}, "Route Management"));
    paths.add({Tap("Route Management: Cancel", 192, 303, "REM")});
    // The place is kept as a favourite (the prompt's Add): its address on stderr,
    // checked after the run.
    paths.add(FromBar("File: Save Current Location", {kFile, FileItem(130)}, "Add To Favorites"));
    paths.add({Answer("Add To Favorites: Add", kOk, "REM")});
    // Recording: the save dialog offers a dated name; in My Documents (its row, then
    // OK) "trip" typed over the name and OK record there. The map shows "REC", the
    // item reads "Stop Recording" until it is chosen; no receiver talked, so the
    // stop says the log is empty.
    paths.add(FromBar("File: Record GPS Track", {kFile, FileItem(177)}, "Save GPS Log File"));
    paths.add({Tap("Save: [My Documents]", kDialogX, kFirstRowY, "[My Documents]"),
               Tap("Save: OK", kDialogOkX, kDialogOkY, "[..]"), Key("name: T", "T", "t"),
               Key("name: R", "R", "tr"), Key("name: I", "I", "tri"), Key("name: P", "P", "trip"),
               Tap("Save: OK", kDialogOkX, kDialogOkY, "REC")});
    paths.add(FromBar("File: Stop Recording", {{kFileX, kBarY, "Stop Recording"}, FileItem(177)},
                      "is empty"));
    paths.add({Answer("Record's box: OK", kOk, "REM")});
    paths.add(FromBar("File, again", {kFile}, "Record GPS Track"));
    paths.add({Key("Escape", "ESCAPE", "REM")});
    // A log of the receiver at the car's place played: the status box shows "PLAY" while
    // it plays; the same item stops it.
    // The log chosen from the open dialog's list: OK on its first row, My Documents,
    // then drive.gps's row and OK.
    paths.add(FromBar("File: Play GPS Track", {kFile, FileItem(197)}, "Open GPS Log File"));
    paths.add({Tap("Open: OK ([My Documents])", kDialogOkX, kDialogOkY, "drive.gps"),
               Tap("Open: drive.gps", kDialogX, kSecondRowY, "drive.gps"),
               Tap("Open: OK", kDialogOkX, kDialogOkY, "PLAY")});
    paths.add(FromBar("File: Play GPS Track (stop)", {kFile, FileItem(197)}, "REM"));
    paths.add(FromBar("File: Demo Current Route", {kFile, FileItem(217)}, "PLAY"));
    paths.add(FromBar("File: Demo Current Route (stop)", {kFile, FileItem(217)}, "REM"));
    paths.add(FromBar("File: About", {kFile, FileItem(244)}, "About Wayscribe"));
    paths.add({Tap("About: close key", kCloseKeyX, kAboutCloseY, "REM")});
    // Help starts the help viewer, which names its page on stderr (checked after the
    // run); with no browser to open it the map says so, and where the help is.
    paths.add(FromBar("File: Help", {kFile, FileItem(264)}, "pathlume.htm"));
    paths.add({Answer("Help's box: OK", kOk, "REM")});
    paths.add(FromBar("File: Cancel Route", {kFile, FileItem(150)}, "SPEED"));
    paths.add(FromBar("File: Exit", {kFile, FileItem(284)}, "SPEED"));
    paths.exits = true;
    return paths;
}

// Tools: the dialogs, left by their X or Cancel; the check-mark items, each looked at
// in its submenu opened again.
Paths ToolsMenuPaths() {
    Paths paths;
    const Level safety = ToolsItem(144, "Fog Driving"), units = ToolsItem(164, "Mile/Yards"),
                input = ToolsItem(244, "Wayscribe Keyboard"), gps = ToolsItem(264, "Auto Detect");
    paths.add(
        FromBar("Tools: Speed Alert", {kTools, safety, SubItem(103)}, "Enable Fixed Speed Alert"));
    paths.add({Tap("Speed Alert: Cancel", 192, 297, "REM")});
    paths.add(FromBar("Tools: Fog Driving", {kTools, safety, SubItem(123)}, "REM"));
    // The Tools menu's submenus open on its left, over the left end of its items above
    // them: a hold there goes to its right end.
    const Level unitsRight{kToolsRightX, 164, "Mile/Yards"},
        safetyRight{kToolsRightX, 144, "Fog Driving"}, gpsRight{kToolsRightX, 264, "Auto Detect"};
    paths.add(Marked("Fog Driving: marked", {kTools, safety}, unitsRight, kMarkX, {{123, true}}));
    paths.add(FromBar("Tools: Fog Driving (off)", {kTools, safety, SubItem(123)}, "REM"));
    paths.add(Marked("Fog Driving: no mark", {kTools, safety}, unitsRight, kMarkX, {{123, false}}));
    // The units, each marked alone; the map's scale follows (in yards with yards, as the
    // distances beside it: it stayed in feet).
    const struct {
        const char* path;
        int y;
        const char* scale;
    } unitItems[] = {{"Tools: KM/m", 103, " m"},
                     {"Tools: Mile/Yards", 143, " yd"},
                     {"Tools: KM/m", 103, " m"},
                     {"Tools: Mile/Feet", 123, " ft"}};
    for (const auto& unit : unitItems) {
        paths.add(FromBar(unit.path, {kTools, units, SubItem(unit.y)}, unit.scale));
        std::vector<std::pair<int, bool>> marks;
        for (int y : {103, 123, 143})
            marks.push_back({y, y == unit.y});
        paths.add(Marked("the unit marked alone", {kTools, units}, safetyRight, kMarkX, marks));
    }
    paths.add(FromBar("Tools: Route Options", {kTools, ToolsItem(184, "")}, "Method"));
    paths.add({Tap("Route Options: X", 210, 296, "REM")});
    paths.add(FromBar("Tools: Display Options", {kTools, ToolsItem(204, "")}, "Map Orientation"));
    paths.add({Tap("Display Options: Cancel", 192, 302, "REM")});
    paths.add(FromBar("Tools: Hotkey Options", {kTools, ToolsItem(224, "")}, "Select a function"));
    paths.add({Tap("Hotkey Options: X", 220, 298, "REM")});
    // The keyboards.
    paths.add(FromBar("Tools: Pocket PC Keyboard", {kTools, input, SubItem(203)}, "REM"));
    paths.add(Marked("Pocket PC Keyboard marked", {kTools, input}, gpsRight, kMarkX,
                     {{203, true}, {223, false}}));
    paths.add(FromBar("Tools: Wayscribe Keyboard", {kTools, input, SubItem(223)}, "REM"));
    paths.add(Marked("Wayscribe Keyboard marked", {kTools, input}, gpsRight, kMarkX,
                     {{203, false}, {223, true}}));
    // Auto Detect starts the detector, which shows its first screen (a shot of its own
    // script, checked after the run) and is quit there.
    paths.add(FromBar("Tools: Auto Detect", {kTools, gps, SubItem(203)}, "REM"));
    paths.add(FromBar("Tools: Guidance Volume", {kTools, ToolsItem(284, "")}, "Mute"));
    paths.add({Tap("Guidance Volume: X", 210, 296, "REM")});
    return paths;
}

// Tools, GPS Options: each port, then each speed, marked alone.
Paths GpsPortPaths() {
    Paths paths;
    const Level gps = ToolsItem(264, "Auto Detect");
    const Level ports{kSubItemX, 223, "COM 9"}, bauds{kSubItemX, 243, "115200"};
    static const char* portNames[] = {"Tools: COM 1", "Tools: COM 2", "Tools: COM 3",
                                      "Tools: COM 4", "Tools: COM 5", "Tools: COM 6",
                                      "Tools: COM 7", "Tools: COM 8", "Tools: COM 9"};
    // COM 8 is the Bluetooth port: on a host without the radio it does not open (a box
    // says so, its OK taken), and the port before it stays.
    for (int n = 0; n < 9; ++n) {
        const int y = 42 + 20 * n;
        const bool opens = n != 7;
        paths.add(FromBar(portNames[n], {kTools, gps, ports, {kPortItemX, y, ""}},
                          opens ? "REM" : "Bluetooth"));
        if (!opens)
            paths.add({Answer("Bluetooth box: OK", kOk, "REM")});
        paths.add(Marked("the port marked alone", {kTools, gps, ports}, bauds, kPortMarkX,
                         {{y, opens}, {n == 0 ? 62 : y - 20, !opens}}));
    }
    static const char* baudNames[] = {"Tools: 9600",  "Tools: 19200",  "Tools: 38400",
                                      "Tools: 57600", "Tools: 115200", "Tools: 4800"};
    for (int i = 0; i < 6; ++i) {
        const int y = 122 + 20 * ((i + 1) % 6);
        paths.add(FromBar(baudNames[i], {kTools, gps, bauds, {kPortItemX, y, ""}}, "REM"));
        paths.add(Marked("the speed marked alone", {kTools, gps, bauds}, ports, kPortMarkX,
                         {{y, true}, {y == 122 ? 142 : 122, false}}));
    }
    return paths;
}

// View: each screen and back to the map; the zoom by the map's scale.
Paths ViewMenuPaths() {
    Paths paths;
    // The guidance screen's banner leads to the route list (the map's repeats the
    // guidance); the map draws its scale, the guidance screen none.
    paths.add(FromBar("View: Guidance View", {kView, ViewItem(177)}, "REM"));
    paths.add({Tap("guidance: banner", 120, 10, "Route List"),
               Tap("Route List: close key", kCloseKeyX, kCloseKeyY, "REM")});
    paths.add(FromBar("View: Guidance View", {kView, ViewItem(177)}, "REM"));
    paths.add(FromBar("View: Map View", {kView, ViewItem(157)}, " ft"));
    paths.add(FromBar("View: Route List", {kView, ViewItem(197)}, "Route List"));
    paths.add({Tap("Route List: close key", kCloseKeyX, kCloseKeyY, "REM")});
    paths.add(FromBar("View: GPS Info", {kView, ViewItem(217)}, "Location"));
    paths.add({Tap("GPS Info: close key", kCloseKeyX, kCloseKeyY, "REM")});
    paths.add(FromBar("View: Almanac", {kView, ViewItem(237)}, "SUNRISE"));
    paths.add({Tap("Almanac: close key", kCloseKeyX, kCloseKeyY, "REM")});
    paths.add(FromBar("View: Zoom +", {kView, ViewItem(264)}, "200 ft"));
    paths.add(FromBar("View: Zoom -", {kView, ViewItem(284)}, "500 ft"));
    return paths;
}

// The destination chains, each from the map without a route to the end of its chain:
// "Nav" and the route's status box ("REM"); File's Cancel Route then takes the route
// away ("SPEED") for the next chain. The keyboard screens' keys are held 160 ms, past
// their 151 ms between two presses, and each key waits for what its release brings
// (the list narrowed to the typed letters, the field's digits).
std::vector<Step> SetDestination(const char* path, int y, const char* reached) {
    return {Tap("map: menu button", kMenuX, kMenuY, "Destinations"),
            Tap("menu: Destinations", 110, 20, "Set Destination"), Tap(path, 120, y, reached)};
}
std::vector<Step> CancelRoute() {
    return FromBar("File: Cancel Route", {kFile, FileItem(150)}, "SPEED");
}
// A drawn key of the keyboard screens (29-pixel keys 1 pixel apart, the grid 90
// pixels down), held.
Step KeyboardKey(const char* path, int column, int row, const char* reached) {
    return {path, Step::kHold, 30 * column + 14, 90 + 30 * row + 14, "", reached, 160};
}
Step KeyboardOk(const char* path, const char* reached) {
    return KeyboardKey(path, 6, 0, reached);
}
// House number 100 on the street's keyboard screen. The first digit comes from the
// device's keys: a text the first drawn key's release brings ("1" in the field) is
// not told from the key's own label drawn at its press.
std::vector<Step> HouseNumber100() {
    return {Key("house number: 1 (device key)", "1", "1"),
            KeyboardKey("house number: 0", 6, 4, "10"), KeyboardKey("house number: 0", 6, 4, "100"),
            KeyboardOk("house number: OK", "Select Address")};
}
constexpr int kNavX = 44, kNavY = 257;  // "Nav" of the list screens

Paths AddressPaths() {
    Paths paths;
    paths.start = "SPEED";
    // City First on the town: "C" leaves CEDAR FALLS (its row then draws the rest of
    // its name apart), "H" HAWTHORN RD's row; the address is kept as a favourite
    // (the prompt's Add, headless) and routed to.
    paths.add(SetDestination("Set Destination: Address", 42, "Select Input Method"));
    paths.add({Tap("Input Method: City First", 120, 149, "Enter City Name"),
               KeyboardKey("city: C", 2, 0, "EDAR"), KeyboardOk("city: OK", "Enter Street Name"),
               KeyboardKey("street: H", 2, 1, "EMLOCK"), KeyboardOk("street: OK", "Valid Range")});
    paths.add(HouseNumber100());
    paths.add({Tap("Select Address: Fav", 126, 257, "Add To Favorites"),
               Answer("Add To Favorites: Add", kOk, "Nav"),
               Tap("Select Address: Nav", kNavX, kNavY, "REM")});
    paths.add(CancelRoute());
    paths.add(SetDestination("Set Destination: Address", 42, "Select Input Method"));
    paths.add({Tap("Input Method: Street First", 120, 112, "Enter Street Name"),
               KeyboardKey("street: H", 2, 1, "EMLOCK"), KeyboardOk("street: OK", "Valid Range")});
    paths.add(HouseNumber100());
    paths.add({Tap("Select Address: Nav", kNavX, kNavY, "REM")});
    paths.add(CancelRoute());
    // The favourite kept above, then the place routed to last.
    paths.add(SetDestination("Set Destination: Favorites", 213, "100 HAWTHORN RD"));
    paths.add({Tap("Favorites: Nav", kNavX, kNavY, "REM")});
    paths.add(CancelRoute());
    paths.add(SetDestination("Set Destination: Recent", 247, "Recent Destinations"));
    paths.add({Tap("Recent: Nav", kNavX, kNavY, "REM")});
    paths.add(CancelRoute());
    // The crossing of HAWTHORN RD with the first street the second list offers.
    paths.add(SetDestination("Set Destination: Intersection", 76, "Select Input Method"));
    paths.add({Tap("Input Method: City First", 120, 149, "Enter City Name"),
               KeyboardKey("city: C", 2, 0, "EDAR"), KeyboardOk("city: OK", "Enter Street Name"),
               KeyboardKey("first street: H", 2, 1, "EMLOCK"),
               KeyboardOk("first street: OK", "Enter 2nd Street Name"),
               KeyboardOk("second street: OK", "Select Address"),
               Tap("Select Address: Nav", kNavX, kNavY, "REM")});
    return paths;
}

// City Center, the points of interest (nearby restaurants by distance, and by name)
// and a contact.
Paths PlacePaths() {
    Paths paths;
    paths.start = "SPEED";
    paths.add(SetDestination("Set Destination: City Center", 110, "Sort by Distance"));
    paths.add({Tap("City Center: List All", 120, 262, "Enter City Name"),
               KeyboardOk("city: OK", "City Center"),
               Tap("City Center: Nav", kNavX, kNavY, "REM")});
    paths.add(CancelRoute());
    paths.add(SetDestination("Set Destination: Points of Interest", 145, "Transportation"));
    paths.add({Tap("Points of Interest: Restaurant", 120, 231, "Food Type"),
               KeyboardOk("food type: OK (<ALL>)", "Sort by Distance"),
               Tap("POI Options: Sort by Distance", 120, 80, "POI List"),
               Tap("POI List: Nav", kNavX, kNavY, "REM")});
    paths.add(CancelRoute());
    // By name: "L" leaves LAKESIDE CANTINA, whose row then draws the rest of its name.
    paths.add(SetDestination("Set Destination: Points of Interest", 145, "Transportation"));
    paths.add({Tap("Points of Interest: Restaurant", 120, 231, "Food Type"),
               KeyboardOk("food type: OK (<ALL>)", "Sort Alphabetically"),
               Tap("POI Options: Sort Alphabetically", 120, 117, "Enter POI Name"),
               KeyboardKey("POI name: L", 1, 2, "AKESIDE CANTINA"),
               KeyboardOk("POI name: OK", "POI Selection"),
               Tap("POI Selection: Nav", kNavX, kNavY, "REM")});
    paths.add(CancelRoute());
    // The contact the device's contacts file holds, at its home address in town; Nav
    // offers to keep the contact as a favourite first (its Add tapped).
    paths.add(SetDestination("Set Destination: Contacts", 179, "ROBIN ASH"));
    paths.add({KeyboardOk("contact: OK", "Select Contact Address"),
               Tap("Select Contact Address: Nav", kNavX, kNavY, "Add To Favorites"),
               Answer("Add To Favorites: Add", kOk, "REM")});
    return paths;
}

// The script: each step's action once the step before it has drawn its text; `lines`
// gets, for each line of the script, the step it runs.
std::string Script(const Paths& paths, int scale, const fs::path& shots, const fs::path& looks,
                   std::vector<int>* lines) {
    std::ostringstream script;
    lines->assign(1, -1);  // the lines count from 1
    for (const char* file : paths.files) {
        script << "file " << file << "\n";
        lines->push_back(-1);
    }
    script << "every 1000 shots " << shots.string() << "\n";
    lines->push_back(-1);
    const char* waitFor = paths.start;
    for (size_t i = 0; i < paths.steps.size(); ++i) {
        const Step& step = paths.steps[i];
        script << "when \"" << waitFor << "\" ";
        switch (step.act) {
            case Step::kKey:
                script << "key " << step.key << "\n";
                break;
            case Step::kHold:
                script << "hold " << step.x * scale << " " << step.y * scale << " " << step.holdMs
                       << "\n";
                break;
            case Step::kTap:
                script << "tap " << step.x * scale << " " << step.y * scale << "\n";
                break;
            case Step::kLook:
                script << "shot " << (looks / (std::to_string(i) + ".png")).string() << "\n";
                break;
            case Step::kAnswer:
                script << "answer " << step.x << "\n";
                break;
        }
        lines->push_back(static_cast<int>(i));
        waitFor = step.reached;
    }
    // The last step's screen shot once it shows: the run got that far (a tap that
    // closed the program on the way would end it with status 0 as well).
    if (!paths.exits) {
        script << "when \"" << waitFor << "\" shot " << (looks / "done.png").string() << "\n";
        lines->push_back(static_cast<int>(paths.steps.size()));
    }
    return script.str();
}

// The step whose text never came, from the script's line on stderr: line n waits for
// the text of the step before the one it runs.
std::string FailedStep(const Paths& paths, const std::vector<int>& lines, const std::string& err) {
    std::smatch line;
    if (!std::regex_search(err, line, std::regex("line ([0-9]+): ")))
        return "(none named)";
    const size_t n = std::stoul(line[1]);
    if (n >= lines.size() || lines[n] < 0)
        return "(a line before the steps)";
    if (lines[n] == 0)
        return "the map with its route";
    const Step& step = paths.steps[static_cast<size_t>(lines[n] - 1)];
    return std::string(step.path) + " -> \"" + step.reached + "\"";
}

// Pixels of the colour within 4 QVGA pixels (scaled) of the place.
int PixelsNear(const fs::path& png, int x, int y, int scale, uint32_t colour) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    int count = -1;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        count = 0;
        const int w = cairo_image_surface_get_width(image);
        const int h = cairo_image_surface_get_height(image);
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        for (int py = std::max(0, (y - 4) * scale); py < std::min(h, (y + 5) * scale); ++py)
            for (int px = std::max(0, (x - 4) * scale); px < std::min(w, (x + 5) * scale); ++px)
                count += (*reinterpret_cast<const uint32_t*>(data + py * stride + px * 4) &
                          0xFFFFFF) == colour;
    }
    cairo_surface_destroy(image);
    return count;
}

struct Run {
    const char* set;
    const char* group;
};
void PrintTo(const Run& run, std::ostream* out) {
    *out << run.set << " " << run.group;
}

class ReachTest : public testing::TestWithParam<Run> {
  protected:
    void SetUp() override {
        if (!VoiceGeneratorInstalled())
            GTEST_SKIP() << "espeak-ng is not installed: no voice prompts for the device";
    }
    testing_support::TempRoots roots_;
};

TEST_P(ReachTest, EveryFunctionByTapsOnWhatIsDrawn) {
    const std::string set = GetParam().set, group = GetParam().group;
    const int scale = set == "VGA" ? 2 : 1;
    const Paths paths = group == "Screens"     ? ScreenPaths()
                        : group == "FileMenu"  ? FileMenuPaths()
                        : group == "ToolsMenu" ? ToolsMenuPaths()
                        : group == "GpsPorts"  ? GpsPortPaths()
                        : group == "Addresses" ? AddressPaths()
                        : group == "Places"    ? PlacePaths()
                                               : ViewMenuPaths();
    const TownDevice device(roots_.base(), 1000);
    const testing_support::ToolRun made = device.Make("--words 0,wait4gps");
    ASSERT_EQ(made.status, 0) << made.err;
    // Every port a pseudo-terminal with nothing on its other side: each opens, no
    // receiver talks.
    // A played log and a demonstration step every 3 s: neither ends before the run
    // does, so a tap that stops one never finds it ended and starts it again, however
    // slowly a busy machine takes the steps between.
    std::vector<std::string> values = {"Options dword:64", "StatBoxMode dword:3",
                                       "CommPort dword:3", "PlaybackDelay dword:3000"};
    for (int port = 1; port <= 9; ++port)
        values.push_back("'HKLM\\Drivers\\HostSerial' COM" + std::to_string(port) +
                         ": sz:/dev/ptmx");
    ASSERT_EQ(device.PlaceCarAndSet(values), "");
    // A receiver's log standing at the car's place, for Play GPS Track.
    {
        std::ofstream log(device.root / "My Documents" / "drive.gps", std::ios::binary);
        for (int n = 0; n < 120; ++n)
            for (const std::string& sentence : FixAt(device.car, n))
                log << sentence << "\r\n";
    }
    // A contact who lives in town.
    std::ofstream(device.root / "My Documents" / "contacts.vcf", std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Robin Ash\r\n"
           "ADR;TYPE=home:;;100 Hawthorn Rd;Cedar Falls;CA;;USA\r\nEND:VCARD\r\n";
    // The detector Auto Detect starts: a shot of its first screen, then its quit.
    const fs::path detector = roots_.base() / "detector.png";
    const fs::path detectorScript = roots_.base() / "portscout.script";
    std::ofstream(detectorScript) << "when Disconnect/Reconnect shot " << detector.string() << "\n"
                                  << "when Disconnect/Reconnect tap 165 235\n";
    std::vector<int> lines;
    const fs::path script = roots_.base() / "reach.script";
    const fs::path shots = roots_.base() / "shots", looks = roots_.base() / "looks";
    fs::create_directories(looks);
    std::ofstream(script) << Script(paths, scale, shots, looks, &lines);
    const fs::path program = device.Program().parent_path() / ("pathlume" + set + ".exe");
    std::vector<std::string> env = {"PATHLUME_DEVICE=" + device.root.string(),
                                    "PATHLUME_BACKEND=headless",
                                    "PATHLUME_GPSD=off",
                                    "DISPLAY=",  // no browser for the help
                                    "WAYLAND_DISPLAY=",
                                    "PATHLUME_SCRIPT=" + script.string(),
                                    "PATHLUME_SCRIPT_PORTSCOUT=" + detectorScript.string(),
                                    "PATHLUME_SCREENSHOT=" + (roots_.base() / "last.png").string()};
    // The destination chains start without a route.
    if (std::string(paths.start) == "REM")
        env.push_back("PATHLUME_DESTINATION=" + Position(device.destination));
    Child run(program, {"nowarning"}, env, roots_.base() / "program.err");
    // Closed once the last step's shot is there, as the handheld's owner closes it.
    const fs::path done = looks / "done.png";
    int status = -1;
    for (const Clock::time_point until = Clock::now() + std::chrono::seconds(240);
         status < 0 && Clock::now() < until;) {
        status = run.Wait(std::chrono::milliseconds(100));
        if (status < 0 && !paths.exits && fs::exists(done)) {
            device.Devroot("close");
            status = run.Wait(std::chrono::seconds(60));
        }
    }
    const std::string err = run.Errors();
    // The texts the screen drew last, for a step that went astray.
    std::string last;
    const std::vector<Shot> taken = ReadShots(shots);
    for (auto shot = taken.rbegin(); shot != taken.rend() && last.empty(); ++shot)
        for (const ShotText& text : shot->texts)
            last += text.text + "\n";
    ASSERT_TRUE(paths.exits || fs::exists(done))
        << "the program ended before the last step: stopped at " << FailedStep(paths, lines, err)
        << "\n"
        << err;
    ASSERT_EQ(status, 0) << "stopped at " << FailedStep(paths, lines, err) << "\n"
                         << err << "last texts:\n"
                         << last;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    for (size_t i = 0; i < paths.steps.size(); ++i) {
        const Step& step = paths.steps[i];
        for (const auto& [y, marked] : step.marks) {
            const int found =
                PixelsNear(looks / (std::to_string(i) + ".png"), step.x, y, scale, kMarkColour);
            EXPECT_EQ(found > 0, marked)
                << step.path << ": the item at y " << y << " (" << found << " pixels of a mark)";
        }
    }
    if (group == "FileMenu") {
        EXPECT_NE(err.find("Add To Favorites: "), std::string::npos) << err;
        EXPECT_NE(err.find("PegHelp: \\Windows\\pathlume.htm#Main_Contents"), std::string::npos)
            << err;
        EXPECT_TRUE(fs::exists(device.root / "My Documents" / "trip.gps"));
    }
    if (group == "ToolsMenu") {
        EXPECT_TRUE(fs::exists(detector)) << "the detector showed no screen";
    }
}

const Run kRuns[] = {{"QVGA", "Screens"},  {"QVGA", "FileMenu"},  {"QVGA", "ToolsMenu"},
                     {"QVGA", "GpsPorts"}, {"QVGA", "ViewMenu"},  {"VGA", "Screens"},
                     {"VGA", "FileMenu"},  {"VGA", "ToolsMenu"},  {"VGA", "GpsPorts"},
                     {"VGA", "ViewMenu"},  {"QVGA", "Addresses"}, {"QVGA", "Places"},
                     {"VGA", "Addresses"}, {"VGA", "Places"}};

INSTANTIATE_TEST_SUITE_P(ScreenSets, ReachTest, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<Run>& info) {
                             return std::string(info.param.set) + "_" + info.param.group;
                         });

}  // namespace
}  // namespace reach_test
