// The navigation program end to end: a device root made by scripts/make-device, a
// recorded drive replayed into pathlumeQVGA.exe started as a child process, headless
// and then under the SDL2 backend with SDL's dummy drivers.
#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pathlume/display/map_theme.h"
#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/programs/town_places.h"
#include "tests/support/pty.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"
#include "tools/discmaker/town.h"

namespace {

using namespace programs_test;
using nlohmann::json;

constexpr int kPlaybackDelayMs = 50;
constexpr int kShotEveryMs = 1000;
constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;
// The status box sits in the map's bottom right corner, above the command bar.
constexpr int kStatusBoxX = 215;
constexpr int kStatusBoxY = kQvgaMapBottom - 40;

// Seconds of the recording whose 20 ms windows are louder than silence.
double SecondsOfSound(const fs::path& wav) {
    const std::string bytes = Slurp(wav);
    size_t at = 12;
    int channels = 1, rate = 0, bits = 16;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            uint16_t c = 0, b = 0;
            std::memcpy(&c, bytes.data() + at + 10, 2);
            std::memcpy(&rate, bytes.data() + at + 12, 4);
            std::memcpy(&b, bytes.data() + at + 22, 2);
            channels = c;
            bits = b;
        } else if (id == "data" && bits == 16 && rate > 0) {
            const size_t count = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            const int16_t* samples = reinterpret_cast<const int16_t*>(bytes.data() + at + 8);
            const size_t window = static_cast<size_t>(rate * channels / 50);
            int loud = 0;
            for (size_t w = 0; w + window <= count; w += window) {
                int peak = 0;
                for (size_t i = w; i < w + window; ++i)
                    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
                loud += peak > 1000;
            }
            return loud / 50.0;
        }
        at += 8 + size + (size & 1);
    }
    return 0;
}

// The positions of the records of a destination list file ("FI03", count, records).
std::vector<std::pair<float, float>> ListPositions(const fs::path& file) {
    const std::string bytes = Slurp(file);
    std::vector<std::pair<float, float>> positions;
    if (bytes.size() < 8 || bytes.compare(0, 4, "FI03") != 0)
        return positions;
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + 4, 4);
    size_t at = 8;
    for (int32_t i = 0; i < count && at + 36 <= bytes.size(); ++i) {
        float lat = 0, lon = 0;
        std::memcpy(&lat, bytes.data() + at + 28, 4);
        std::memcpy(&lon, bytes.data() + at + 32, 4);
        positions.emplace_back(lat, lon);
        at += 36;
        for (int text = 0; text < 3 && at < bytes.size(); ++text)
            at += 1 + static_cast<unsigned char>(bytes[at]);
    }
    return positions;
}

struct ShotFigures {
    double roadShare = 0;  // of the screen's pixels in road colours
    bool routeNearVehicle = false;
};

ShotFigures MeasureShot(const fs::path& png, const std::set<uint32_t>& roads,
                        const std::set<uint32_t>& routes) {
    ShotFigures figures;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return figures;
    }
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    auto pixel = [&](int x, int y) {
        return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
    };
    long road = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            road += roads.count(pixel(x, y));
    figures.roadShare = static_cast<double>(road) / (w * h);
    // The vehicle stands where the map is centred; its symbol covers about 24 px.
    const int cx = w / 2, cy = h / 2;
    for (int y = std::max(0, cy - 30); y < std::min(h, cy + 30) && !figures.routeNearVehicle; ++y)
        for (int x = std::max(0, cx - 30); x < std::min(w, cx + 30); ++x) {
            const bool inSymbol = std::abs(x - cx) < 12 && std::abs(y - cy) < 12;
            if (!inSymbol && std::hypot(x - cx, y - cy) <= 30 && routes.count(pixel(x, y))) {
                figures.routeNearVehicle = true;
                break;
            }
        }
    cairo_surface_destroy(surface);
    return figures;
}

// The town's colours as the screen holds them (0xRRGGBB; COLORREF is 0xBBGGRR).
uint32_t Rgb(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

class NavigationProgramTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!VoiceGeneratorInstalled())
            return;
        suite_ = new Suite;
        Suite& s = *suite_;
        s.root = s.roots.base() / "device";
        const fs::path script = testing_support::RepositoryFolder() / "scripts" / "make-device";
        // Only the words the drives speak, and 0, by which the program finds the sound
        // folder: every word took the set-up three of a busy machine's five minutes.
        // The route is the same on every run (the town's seed, the first pair found),
        // and so are its phrases: "wait4gps", "in point 3 miles turnl", "in 5 100 feet
        // turnl", "in 1 point 3 miles turnl thenimm dest", "in 2 1000 feet ...", "in 2
        // 100 feet dest" and the chime "mvr". Another town, pair or phrase asks for
        // this list again.
        testing_support::ToolRun made = testing_support::RunTool(
            Quoted(script),
            "--town 1,1500 --words "
            "0,wait4gps,in,point,1,2,3,5,100,1000,feet,miles,turnl,thenimm,dest,mvr "
            "--preset debug " +
                Quoted(s.root),
            s.roots.base());
        ASSERT_EQ(made.status, 0) << made.err;

        // A and B: street middles about 2 km apart that the router joins.
        const discmaker::Network town = discmaker::BuildTown(1, 1500);
        const fs::path maps = s.root / "Storage Card" / "Zanter Wayscribe" / "Maps";
        s.gps = s.root / "My Documents" / "drive.gps";
        const std::vector<const discmaker::Link*> streets = TownStreets(town);
        ASSERT_GT(streets.size(), 10u);
        const discmaker::LatLon a = Middle(town, *streets[streets.size() / 3]);
        for (const discmaker::Link* link : streets) {
            const discmaker::LatLon b = Middle(town, *link);
            if (std::abs(Metres(a, b) - 2000) > 250)
                continue;
            testing_support::ToolRun route = testing_support::RunTool(
                Quoted(BinFolder() / "route"),
                "--maps " + Quoted(maps) + " --from " + Position(a) + " --to " + Position(b) +
                    " --guide --nmea " + Quoted(s.gps) + " --json",
                s.roots.base());
            if (route.status != 0)
                continue;
            s.route = json::parse(route.out);
            if (s.route["result"] == "none" || !fs::exists(s.gps))
                continue;
            s.a = a;
            s.b = b;
            break;
        }
        ASSERT_TRUE(fs::exists(s.gps)) << "no two roads 2 km apart with a route";
        std::istringstream log(Slurp(s.gps));
        for (std::string line; std::getline(log, line);)
            s.fixes += line.rfind("$GPRMC", 0) == 0;

        ASSERT_FALSE(s.pty.path.empty());
        fs::create_directories(s.roots.base() / "dev");
        const std::string lat = std::to_string(a.lat), lon = std::to_string(a.lon);
        for (const std::string& set :
             {std::string(kSettings) + " LastLat float:" + lat,
              std::string(kSettings) + " LastLon float:" + lon,
              std::string(kSettings) + " PlaybackDelay dword:" + std::to_string(kPlaybackDelayMs),
              std::string(kSettings) + " Options dword:64",
              std::string("'HKLM\\Drivers\\HostSerial' COM8: sz:") + s.pty.path})
            ASSERT_EQ(s.Devroot("set " + set).status, 0) << set;
        s.ready = true;
    }
    static void TearDownTestSuite() {
        delete suite_;
        suite_ = nullptr;
    }

    void SetUp() override {
        if (!suite_)
            GTEST_SKIP() << "espeak-ng is not installed: no voice prompts for the device";
        ASSERT_TRUE(suite_->ready) << "the device root or the recorded drive could not be made";
    }

    struct Suite {
        testing_support::TempRoots roots;
        testing_support::Pty pty;
        fs::path root;
        fs::path gps;
        json route;
        discmaker::LatLon a, b;
        int fixes = 0;
        bool ready = false;

        testing_support::ToolRun Devroot(const std::string& args) const {
            return testing_support::RunTool(Quoted(BinFolder() / "devroot"),
                                            Quoted(root) + " " + args, roots.base());
        }
        std::string Get(const std::string& value) const {
            testing_support::ToolRun run = Devroot(std::string("get ") + kSettings + " " + value);
            return run.status == 0 ? run.out.substr(0, run.out.find('\n')) : "(missing)";
        }
        fs::path Program() const {
            return root / "Program Files" / "Zanter" / "Wayscribe" / "pathlumeQVGA.exe";
        }
        // The drive's script: the log replayed once the route shows, the status box
        // tapped once it plays, shots, and the close once the route is gone (the
        // arrival's timer cancelled it). With shots, `start` and `end` are shot as the
        // replay plays and as it arrives. With secondStart, `arrived` is shot as
        // the drive arrives, for the test to start the program again, and the Set
        // Destination screen that the second start's Enter Destination opens is closed
        // again; the close comes once the map is back.
        fs::path WriteScript(const std::string& name, const fs::path* shots,
                             bool secondStart = false) const {
            const fs::path file = roots.base() / name;
            std::ofstream out(file);
            // The Bluetooth radio's box is confirmed at the start and again when the
            // replay's end reopens the port.
            out << "answer 1\n"
                << "answer 1\n"
                << "file \\My Documents\\drive.gps\n"
                << "when ETA command 3021\n"
                << "when PLAY tap " << kStatusBoxX << " " << kStatusBoxY << "\n";
            if (shots) {
                out << "every " << kShotEveryMs << " shots " << shots->string() << "\n"
                    << "when PLAY shot " << (roots.base() / "start.png").string() << "\n"
                    << "when N/A shot " << (roots.base() / "end.png").string() << "\n";
            }
            if (secondStart) {
                // Arrived, Enter Destination skips Route Management. Set Destination
                // covers the command bar, which the map's return draws again.
                out << "when N/A shot " << Arrived().string() << "\n"
                    << "when \"Set Destination\" key ESCAPE\n"
                    << "when File close\n";
            } else {
                out << "when SPEED close\n";
            }
            return file;
        }
        fs::path Arrived() const { return roots.base() / "arrived.png"; }
        // Every line of the script waits at most 60 s for its text; the replay itself
        // takes fixes x kPlaybackDelayMs.
        std::chrono::milliseconds RunLimit() const {
            return std::chrono::milliseconds(fixes * kPlaybackDelayMs + 300000);
        }
        std::vector<std::string> Environment(const std::string& backend) const {
            return {"PATHLUME_DEVICE=" + root.string(), "PATHLUME_BACKEND=" + backend,
                    "PATHLUME_DESTINATION=" + Position(b),
                    "PATHLUME_DEV_DIR=" + (roots.base() / "dev").string(), "PATHLUME_GPSD=off"};
        }
        // "ShowWarning" back at 1, the status box's mode the tap chose, B recent.
        void ExpectStoredResults(int tappedMode) const {
            EXPECT_EQ(Get("ShowWarning"), "1");
            EXPECT_EQ(Get("StatBoxMode"), std::to_string(tappedMode));
            const std::optional<fs::path> recent = FindFile(root, "recent.dat");
            ASSERT_TRUE(recent.has_value()) << "no recent.dat";
            bool holdsB = false;
            for (const auto& [lat, lon] : ListPositions(*recent))
                holdsB |= Metres({lat, lon}, b) < 1000;
            EXPECT_TRUE(holdsB) << "recent.dat does not hold " << Position(b);
        }
        int StartMode() const {
            const std::string mode = Get("StatBoxMode");
            return mode == "(missing)" ? 0 : std::stoi(mode);
        }
    };
    static Suite* suite_;
};

NavigationProgramTest::Suite* NavigationProgramTest::suite_ = nullptr;

TEST_F(NavigationProgramTest, DrivesARecordedRouteHeadlessWithMapRouteTextsAndSpeech) {
    Suite& s = *suite_;
    const fs::path shots = s.roots.base() / "shots";
    const fs::path wav = s.roots.base() / "guidance.wav";
    const fs::path script = s.WriteScript("headless.script", &shots);
    std::vector<std::string> env = s.Environment("headless");
    env.push_back("PATHLUME_SCRIPT=" + script.string());
    env.push_back("PATHLUME_AUDIO_WAV=" + wav.string());
    ASSERT_EQ(s.Devroot(std::string("set ") + kSettings + " StatBoxMode dword:0").status, 0);

    Child program(s.Program(), {"nowarning"}, env, s.roots.base() / "headless.err");
    ASSERT_EQ(program.Wait(s.RunLimit()), 0) << program.Errors();
    const std::string err = program.Errors();
    EXPECT_FALSE(SanitizerReported(err)) << err;

    CMapTheme theme;
    theme.SetDefaults();
    std::set<uint32_t> roads, routes;
    for (int c = 0; c < CMapTheme::kClasses; ++c) {
        roads.insert(Rgb(theme.dayRoadColours[c]));
        roads.insert(Rgb(theme.RoadBorderColour(c)));
        roads.insert(Rgb(theme.RouteRoadColour(c)));
    }
    for (COLORREF c : theme.routeColours) {
        routes.insert(Rgb(c));
        roads.insert(Rgb(c));
    }

    // Shots while driving: from the replay's start until the arrival (N/A), those
    // that show it plays. The box that the replay's end brings may cover the map.
    const long firstDriving = ReadShot(s.roots.base() / "start.txt").ms;
    const long lastDriving = ReadShot(s.roots.base() / "end.txt").ms;
    ASSERT_GE(firstDriving, 0);
    ASSERT_GT(lastDriving, firstDriving);
    std::string texts;
    int driving = 0;
    for (const Shot& shot : ReadShots(shots)) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d", shot.n);
        const fs::path png = shots / (std::string(name) + ".png");
        texts += Slurp(shots / (std::string(name) + ".txt"));
        const bool playing = std::any_of(shot.texts.begin(), shot.texts.end(),
                                         [](const ShotText& t) { return t.text == "PLAY"; });
        if (shot.ms < firstDriving || shot.ms >= lastDriving || !playing)
            continue;
        ++driving;
        const ShotFigures figures = MeasureShot(png, roads, routes);
        EXPECT_GE(figures.roadShare, 0.05) << png;
        EXPECT_TRUE(figures.routeNearVehicle) << png;
    }
    EXPECT_GE(driving, 3);
    bool maneuverRoad = false;
    for (const json& m : s.route["maneuvers"]) {
        const std::string road = m["road"];
        maneuverRoad |= !road.empty() && texts.find(road) != std::string::npos;
    }
    EXPECT_TRUE(maneuverRoad) << texts;
    // The status box's label and its value, drawn inside the box.
    bool label = false, value = false;
    std::istringstream lines(texts);
    for (std::string line; std::getline(lines, line);) {
        int x = 0, y = 0, used = 0;
        if (std::sscanf(line.c_str(), "%d %d %n", &x, &y, &used) < 2 || x < kScreenWidth - 60 ||
            y < kQvgaMapBottom - 70 || y >= kQvgaMapBottom)
            continue;
        const std::string text = line.substr(used);
        for (const char* name : {"SPEED", "ETA", "REM", "DEST"})
            label |= text == name;
        value |= text.find_first_of("0123456789") != std::string::npos;
    }
    EXPECT_TRUE(label && value) << texts;
    EXPECT_GE(SecondsOfSound(wav), 3.0);
    s.ExpectStoredResults(1);
}

TEST_F(NavigationProgramTest, RunsUnderTheWindowBackendAndHandsASecondStartOver) {
    Suite& s = *suite_;
    const fs::path script = s.WriteScript("sdl.script", nullptr, true);
    // The first start chooses the window by the display, as on a desktop, and so opens
    // it while it starts; the second asks for it by name.
    std::vector<std::string> env = s.Environment("");
    env.push_back("DISPLAY=:0");
    env.push_back("PATHLUME_SCRIPT=" + script.string());
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    ASSERT_EQ(s.Devroot(std::string("set ") + kSettings + " StatBoxMode dword:0").status, 0);
    if (const std::optional<fs::path> recent = FindFile(s.root, "recent.dat"))
        fs::remove(*recent);

    Child first(s.Program(), {"nowarning"}, env, s.roots.base() / "first.err");
    // The second start comes once the drive has arrived: before, its Enter Destination
    // would open Route Management or Set Destination by how far the replay had come.
    ASSERT_TRUE(AppearsWhileRunning(s.Arrived(), first, std::chrono::seconds(240)))
        << first.Errors();
    std::vector<std::string> secondEnv = s.Environment("sdl");
    secondEnv.push_back("SDL_VIDEODRIVER=dummy");
    secondEnv.push_back("SDL_AUDIODRIVER=dummy");
    Child second(s.Program(), {"search"}, secondEnv, s.roots.base() / "second.err");
    EXPECT_EQ(second.Wait(std::chrono::seconds(60)), 0) << second.Errors();
    EXPECT_EQ(::waitpid(first.pid, nullptr, WNOHANG), 0) << "the first start ended";

    ASSERT_EQ(first.Wait(s.RunLimit()), 0) << first.Errors();
    EXPECT_FALSE(SanitizerReported(first.Errors())) << first.Errors();
    s.ExpectStoredResults(1);
}

// The miles to go the status box shows in DEST mode (its value under the label); -1
// when it shows none.
double MilesToGo(const Shot& shot) {
    const ShotText* label = nullptr;
    for (const ShotText& t : shot.texts)
        if (t.text == "DEST")
            label = &t;
    if (!label)
        return -1;
    for (const ShotText& t : shot.texts) {
        double value = 0;
        char unit[4] = {};
        if (t.y > label->y && t.y < label->y + 30 && std::abs(t.x - label->x) < 20 &&
            std::sscanf(t.text.c_str(), "%lf %3s", &value, unit) == 2)
            return std::string(unit) == "ft" ? value / 5280 : value;
    }
    return -1;
}

// The route demonstration stopped on the way and started again, by taps on the drawn
// File menu and then on Route Management's Stop Demo and Demo, drives the route from
// its start to its end each time: Andorra la Vella to Canillo (7.2 mi). After the
// second start it used to show "OFF ROUTE..." and stand at the route's start.
TEST(RouteDemoProgramTest, ADemonstrationStartedAgainDrivesTheRouteToItsEnd) {
    testing_support::TempRoots roots;
    const ExtractDevice device(roots.base(), "andorra.osm.pbf");
    if (const std::string missing = device.Missing(); !missing.empty())
        GTEST_SKIP() << missing;
    const testing_support::ToolRun made = device.Make();
    ASSERT_EQ(made.status, 0) << made.err;
    // COM1 is a pseudo-terminal with nothing on its other side: the program waits for
    // a fix quietly. The status box shows the distance to go; no full screen hides
    // the command bar at the demonstration's speed.
    ASSERT_EQ(
        device.Set({"LastLat float:42.5063", "LastLon float:1.5218", "CommPort dword:1",
                    "'HKLM\\Drivers\\HostSerial' COM1: sz:/dev/ptmx",
                    "PlaybackDelay dword:" + std::to_string(kPlaybackDelayMs),
                    "TrackSimIncrement dword:100", "StatBoxMode dword:1", "Options dword:64"}),
        "");

    // The QVGA screen's places: File on the command bar, its menu's Enter Destination
    // and Demo Current Route (Stop Demo while one runs).
    const std::string file = "tap 12 307";
    const std::string enterDestination = "tap 60 112";
    const std::string demoItem = "tap 60 219";
    const fs::path shots = roots.base() / "shots";
    const fs::path script = roots.base() / "demo.script";
    std::ofstream out(script);
    const auto when = [&](const std::string& text, const std::string& action) {
        out << "when \"" << text << "\" " << action << "\n";
    };
    out << "every 1000 shots " << shots.string() << "\n";
    // The route's start shows 7.2 mi. Each wait after a start is for a distance the
    // drive comes to only from the route's start: a stopped drive's status box shows
    // its last distance until the new one is worked out. The first start, stopped
    // once it showed 6.8 mi:
    when("WAITING FOR GPS SIGNAL", file);
    when("Demo Current Route", demoItem);
    when("6.8 mi", file);
    when("Stop Demo", demoItem);
    // Started again from the menu, and stopped from Route Management once it showed
    // 7.0 mi.
    when("DEST", file);
    when("Demo Current Route", demoItem);
    when("7.0 mi", file);
    when("Enter Destination", enterDestination);
    when("Current Destination", "press 518");
    // Started from Route Management's Demo, to the end: a shot at every mile, each
    // within a `when` line's limit of the last on a busy machine.
    when("DEST", file);
    when("Enter Destination", enterDestination);
    when("Current Destination", "press 518");
    const fs::path again = roots.base() / "again.png";
    when("7.1 mi", "shot " + again.string());
    std::vector<fs::path> miles;
    for (int mile = 7; mile >= 1; --mile) {
        miles.push_back(roots.base() / ("mile-" + std::to_string(mile) + ".png"));
        when(std::to_string(mile) + ".0 mi", "shot " + miles.back().string());
    }
    // The arrival's timer cancels the route: the status box shows the speed.
    when("SPEED", "close");
    out.close();

    Child program(device.Program("pathlumeQVGA.exe"), {"nowarning"},
                  {"PATHLUME_DEVICE=" + device.root.string(), "PATHLUME_BACKEND=headless",
                   "PATHLUME_DESTINATION=42.5670,1.5980", "PATHLUME_GPSD=off",
                   "PATHLUME_SCRIPT=" + script.string()},
                  roots.base() / "program.err");
    // The script's every line waits at most 60 s: far less than this.
    const int status = program.Wait(std::chrono::minutes(15));
    const std::string err = program.Errors();
    ASSERT_EQ(status, 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;

    // The last drive went from the start mile by mile to the end.
    double before = MilesToGo(ReadShot(fs::path(again).replace_extension(".txt")));
    EXPECT_GT(before, 7.05);
    for (const fs::path& mile : miles) {
        const double left = MilesToGo(ReadShot(fs::path(mile).replace_extension(".txt")));
        EXPECT_GT(left, 0) << mile;
        EXPECT_LT(left, before) << mile;
        before = left;
    }
    // No start was taken for off the route.
    const std::vector<Shot> all = ReadShots(shots);
    const size_t offRoute = ShotWith(all, "OFF ROUTE...", 0);
    EXPECT_EQ(offRoute, all.size()) << "OFF ROUTE... in shot " << offRoute + 1;
}

}  // namespace
