// The guidance, route list, GPS information and almanac screens end to end:
// pathlumeQVGA.exe on a device root made by scripts/make-device, headless, with a
// route and its demonstration, the screens opened by the View menu's commands, the
// direction key and the map's bottom strip, a real receiver's log played while the
// GPS information screen shows, and each screen left by Escape.

#include <cairo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/programs/golden_shot.h"
#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/programs/town_places.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"
#include "tools/discmaker/town.h"

// A namespace of its own: the end-to-end scripts name their steps alike.
namespace screens_test {
namespace {

using namespace programs_test;
using nlohmann::json;

constexpr const char* kLog = "bu353s4.log";
// New Zealand's zone, in the form the C library reads without a zone database: the
// log was recorded there, and its dates are shown in its local time.
constexpr const char* kZone = "TZ=NZST-12NZDT,M9.5.0,M4.1.0/3";
constexpr int kZoneHours = 13;  // daylight saving time in December and January

// Each step of the script waits for the screen it needs, so a busy machine runs the
// same steps, only later; a shot every 500 ms records the drive between them.
constexpr int kShotEveryMs = 500;

// The QVGA screen's places the script taps (screen pixels): the route list's "Map"
// key, the map's bottom strip, both just above the command bar.
constexpr int kMapKeyX = 188, kMapKeyY = kQvgaMapBottom - 15;
constexpr int kStripX = 20, kStripY = kQvgaMapBottom - 6;
// Where the guidance screen's banner text and the route list's rows are drawn (their
// windows' pixels), and the map's centre.
constexpr int kBannerTextX = 5, kBannerTextY = 9;
constexpr int kRowTextX = 98;
constexpr int kMapCentreX = 120, kMapCentreY = 134;
// The guidance bar's fill; the red of the destination flag.
constexpr uint32_t kBarFill = 0xFFFF00, kFlagRed = 0xD01818;

// The shots taken from `ms` on, up to `until` (ms after the window showed).
struct Span {
    size_t from, to;
};
// By the times the shots were taken: a busy program takes fewer shots, and a count of
// them would no longer say when.
Span Between(const std::vector<Shot>& shots, int ms, int until) {
    auto first = [&](int at) {
        return static_cast<size_t>(
            std::find_if(shots.begin(), shots.end(), [&](const Shot& s) { return s.ms >= at; }) -
            shots.begin());
    };
    return {first(ms), first(until)};
}

std::string Dump(const Shot& shot) {
    std::string all = "--- shot " + std::to_string(shot.n) + " @ " + std::to_string(shot.ms) + "\n";
    for (const ShotText& text : shot.texts)
        all += std::to_string(text.x) + " " + std::to_string(text.y) + " " + text.text + "\n";
    return all;
}

std::string Dump(const std::vector<Shot>& shots, Span span) {
    std::string all;
    for (size_t i = span.from; i < std::min(span.to, shots.size()); ++i)
        all += Dump(shots[i]);
    return all;
}

// The texts drawn in the span, in order.
std::vector<ShotText> TextsIn(const std::vector<Shot>& shots, Span span) {
    std::vector<ShotText> texts;
    for (size_t i = span.from; i < std::min(span.to, shots.size()); ++i)
        texts.insert(texts.end(), shots[i].texts.begin(), shots[i].texts.end());
    return texts;
}

bool Drawn(const std::vector<ShotText>& texts, const std::string& text) {
    for (const ShotText& t : texts)
        if (t.text == text)
            return true;
    return false;
}

// The last text drawn in the span that matches.
std::string LastMatching(const std::vector<ShotText>& texts, const std::regex& pattern) {
    std::string last;
    for (const ShotText& t : texts)
        if (std::regex_match(t.text, pattern))
            last = t.text;
    return last;
}

// The fields of each of the log's sentences of a kind.
std::vector<std::vector<std::string>> Sentences(const std::string& log, const std::string& kind) {
    std::vector<std::vector<std::string>> all;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, kind.size(), kind) != 0)
            continue;
        std::vector<std::string> fields;
        std::istringstream in(line.substr(0, line.find('*')));
        for (std::string field; std::getline(in, field, ',');)
            fields.push_back(field);
        all.push_back(fields);
    }
    return all;
}

// A coordinate ("ddmm.mmmm") in degrees.
double Degrees(const std::string& value) {
    const double raw = std::stod(value);
    return std::floor(raw / 100) + std::fmod(raw, 100) / 60;
}

// A date as the almanac shows it ("M/D/YYYY H:MM:SS") in minutes from 2015-01-01 0:00.
std::optional<double> AlmanacMinutes(const std::string& text) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &month, &day, &year, &hour, &minute,
                    &second) != 6 ||
        year != 2015 || month != 1)
        return std::nullopt;
    return ((day - 1) * 24 + hour) * 60 + minute + second / 60.0;
}

class ScreensProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!VoiceGeneratorInstalled())
            GTEST_SKIP() << "espeak-ng is not installed: no voice prompts for the device";
        if (testing_support::SharedNmeaFolder().empty() ||
            !fs::exists(testing_support::SharedNmeaFolder() / kLog))
            GTEST_SKIP() << "the shared NMEA logs are not there (PATHLUME_SHARED_DATA)";
    }
    testing_support::TempRoots roots_;
};

TEST_F(ScreensProgramTest, EachScreenIsReachedDrivenAndLeft) {
    const TownDevice device(roots_.base(), 1500);
    const testing_support::ToolRun made = device.Make("--words 0,wait4gps");
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_GT(Metres(device.car, device.destination), 1000);
    ASSERT_EQ(
        device.PlaceCarAndSet({"Options dword:64", "CommPort dword:3", "PlaybackDelay dword:100"}),
        "");
    const fs::path log = testing_support::SharedNmeaFolder() / kLog;
    fs::copy_file(log, device.root / "My Documents" / kLog);

    // The route's maneuvers as the route tool gives them.
    const testing_support::ToolRun route = device.Route("--json");
    ASSERT_EQ(route.status, 0) << route.err;
    const json planned = json::parse(route.out);
    std::vector<std::string> roads;
    for (const json& m : planned["maneuvers"])
        roads.push_back(m["road"].get<std::string>());
    ASSERT_GE(roads.size(), 3u) << route.out;

    // What the GPS information screen may show of the log's GGA, RMC, GSA and GSV
    // sentences; the last RMC's time says the log was played through.
    const std::string nmea = Slurp(log);
    std::set<std::string> altitudes, used, inView, dops, utcs, locals;
    std::vector<std::pair<double, double>> places;
    std::string lastUtc;
    char text[64];
    for (const std::vector<std::string>& gga : Sentences(nmea, "$GPGGA")) {
        ASSERT_GT(gga.size(), 9u);
        places.push_back({(gga[3] == "S" ? -1 : 1) * Degrees(gga[2]),
                          (gga[5] == "W" ? -1 : 1) * Degrees(gga[4])});
        std::snprintf(text, sizeof text, "%.0f ft", std::stod(gga[9]) * 3.2808399);
        altitudes.insert(text);
    }
    for (const std::vector<std::string>& gsa : Sentences(nmea, "$GPGSA")) {
        ASSERT_GT(gsa.size(), 17u);
        int count = 0;
        for (int i = 3; i <= 14; ++i)
            count += !gsa[i].empty();
        used.insert(std::to_string(count));
        std::snprintf(text, sizeof text, "HDOP:%4.1f VDOP:%4.1f PDOP:%4.1f", std::stod(gsa[16]),
                      std::stod(gsa[17]), std::stod(gsa[15]));
        dops.insert(text);
    }
    for (const std::vector<std::string>& gsv : Sentences(nmea, "$GPGSV"))
        inView.insert("/" + gsv.at(3));
    for (const std::vector<std::string>& rmc : Sentences(nmea, "$GPRMC")) {
        ASSERT_GT(rmc.size(), 9u);
        const std::string date = "20" + rmc[9].substr(4, 2) + "/" + rmc[9].substr(2, 2) + "/" +
                                 rmc[9].substr(0, 2) + " ";
        const int hour = std::stoi(rmc[1].substr(0, 2));
        const std::string rest = ":" + rmc[1].substr(2, 2) + ":" + rmc[1].substr(4, 2);
        ASSERT_LT(hour + kZoneHours, 24);
        lastUtc = "UTC: " + date + rmc[1].substr(0, 2) + rest;
        utcs.insert(lastUtc);
        locals.insert("Local: " + date + std::to_string(hour + kZoneHours) + rest);
    }
    ASSERT_FALSE(lastUtc.empty());

    const fs::path shots = roots_.base() / "shots";
    const fs::path script = roots_.base() / "screens.script";
    // A shot of one step, with its text list beside it.
    auto stepShot = [&](const std::string& name) { return roots_.base() / (name + ".png"); };
    auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    // The map's strip names the next maneuver's road: the third last one is next once
    // three rows are left in the route list.
    const std::string thirdLast = quoted(roads[roads.size() - 3]);
    const std::string lastRoad = quoted(roads.back());
    // The receiver's box as the map shows (nothing behind the port) is confirmed; the
    // log is the file Play GPS Log asks for.
    std::ofstream(script)
        << "answer 1\n"
        << "file \\My Documents\\" << kLog << "\n"
        << "every " << kShotEveryMs << " shots " << shots.string()
        << "\n"
        // The route is set: its demonstration.
        << "when DEST command 3068\n"
        // 1. The guidance screen by the direction key, the route list by the map's
        // bottom strip, each left by Escape.
        << "when PLAY key RIGHT\n"
        << "when DEST shot " << stepShot("guidance").string() << "\n"
        << "when DEST key ESCAPE\n"
        << "when PLAY tap " << kStripX << " " << kStripY << "\n"
        << "when \"Route List\" key ESCAPE\n"
        // 2. The route list with three rows left; the third row's place on the map.
        << "when " << thirdLast << " command 3012\n"
        << "when \"Route List\" shot " << stepShot("list").string() << "\n"
        << "when \"Route List\" key DOWN\n"
        << "when turn key DOWN\n"
        << "when arrive tap " << kMapKeyX << " " << kMapKeyY << "\n"
        << "when \"Map Panning Mode\" shot " << stepShot("panned").string()
        << "\n"
        // 3. The guidance screen from the View menu, which leaves pan mode, until the
        // car has made the last turn.
        << "when \"Map Panning Mode\" command 3014\n"
        << "when " << lastRoad << " shot " << stepShot("turned").string()
        << "\n"
        // 4. The demonstration stopped; the receiver's log played through while the
        // GPS information screen shows.
        << "when " << lastRoad << " command 3068\n"
        << "when DEST command 3015\n"
        << "when Lat: command 3021\n"
        << "when " << quoted(lastUtc) << " shot " << stepShot("info").string()
        << "\n"
        // 5. The almanac, left by Escape.
        << "when " << quoted(lastUtc) << " command 3030\n"
        << "when \"NEXT NEW MOON\" shot " << stepShot("almanac").string() << "\n"
        << "when \"NEXT NEW MOON\" key ESCAPE\n"
        << "when DEST close\n";

    Child program(device.Program(), {"nowarning"},
                  {"PATHLUME_DEVICE=" + device.root.string(), "PATHLUME_BACKEND=headless",
                   "PATHLUME_DESTINATION=" + Position(device.destination), "PATHLUME_GPSD=off",
                   "PATHLUME_SCRIPT=" + script.string(), kZone},
                  roots_.base() / "program.err");
    // Each step's own limit (60 s) ends a run that stalls; this one only a hang.
    const int status = program.Wait(std::chrono::seconds(300));
    ASSERT_EQ(status, 0) << program.Errors();
    EXPECT_FALSE(SanitizerReported(program.Errors())) << program.Errors();
    const std::vector<Shot> taken = ReadShots(shots);
    ASSERT_FALSE(taken.empty());
    auto step = [&](const std::string& name) { return ReadShot(roots_.base() / (name + ".txt")); };
    const Shot guidanceShot = step("guidance"), list = step("list"), panned = step("panned"),
               turned = step("turned"), info = step("info"), almanac = step("almanac");
    auto isRoad = [&](const std::string& text) {
        return std::find(roads.begin(), roads.end(), text) != roads.end();
    };
    // The guidance screen's banner (where the map has none): a road of the route.
    auto banner = [&](const std::vector<ShotText>& texts, bool routeTool) {
        for (const ShotText& t : texts)
            if (t.x == kBannerTextX && t.y == kBannerTextY && (!routeTool || isRoad(t.text)))
                return true;
        return false;
    };

    // 1. The direction key shows the guidance screen's banner, which the map of the
    // demonstration ("PLAY") has not.
    EXPECT_TRUE(banner(guidanceShot.texts, false)) << Dump(guidanceShot);
    int maps = 0;
    for (const Shot& shot : taken) {
        if (!Drawn(shot.texts, "PLAY"))
            continue;
        ++maps;
        EXPECT_FALSE(banner(shot.texts, false)) << Dump(shot);
    }
    EXPECT_GT(maps, 0);

    // 2. The rows are the remaining maneuvers' roads in order; "Map" on the third row
    // shows its place in pan mode.
    // A row's first line begins with its road (the longest of the route's that does).
    std::map<int, std::string> rowRoads;
    for (const ShotText& t : list.texts) {
        for (const std::string& road : roads)
            if (t.x == kRowTextX && road.size() > rowRoads[t.y].size() &&
                t.text.compare(0, road.size() + 1, road + " ") == 0)
                rowRoads[t.y] = road;
    }
    std::vector<std::string> rows;
    for (const auto& [y, road] : rowRoads)
        if (!road.empty())
            rows.push_back(road);
    ASSERT_FALSE(rows.empty()) << Dump(list);
    ASSERT_LE(rows.size(), roads.size());
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), roads.end() - rows.size())) << Dump(list);
    // The third row is the arrival's: "Map" shows the destination flag at the centre.
    ASSERT_EQ(rows.size(), 3u) << Dump(list);
    const fs::path pannedPng = stepShot("panned");
    const int flag = PixelsOf(pannedPng, {kFlagRed}, 0, 0, 240, 320);
    EXPECT_GT(flag, 20);
    EXPECT_EQ(PixelsOf(pannedPng, {kFlagRed}, kMapCentreX - 20, kMapCentreY - 30, kMapCentreX + 20,
                       kMapCentreY + 10),
              flag);

    // 3. The banner names a maneuver's road; the bar fills as the turn nears.
    const Span guidance = Between(taken, panned.ms, turned.ms + 1);
    EXPECT_TRUE(banner(TextsIn(taken, guidance), true)) << Dump(taken, guidance);
    int yellow = 0;
    char png[16];
    for (size_t i = guidance.from; i < guidance.to; ++i) {
        std::snprintf(png, sizeof png, "%06d.png", taken[i].n);
        yellow = std::max(yellow, PixelsOf(shots / png, {kBarFill}, 200, 60, 240, 260));
    }
    EXPECT_GT(yellow, 20) << Dump(taken, guidance);

    // 4. The GPS information screen shows the fields of the log's sentences.
    const std::string latitude = LastMatching(info.texts, std::regex(R"(\d+\.\d{6}[NS])"));
    const std::string longitude = LastMatching(info.texts, std::regex(R"(\d+\.\d{6}[EW])"));
    ASSERT_FALSE(latitude.empty() || longitude.empty()) << Dump(info);
    const double shownLat = (latitude.back() == 'S' ? -1 : 1) * std::stod(latitude);
    const double shownLon = (longitude.back() == 'W' ? -1 : 1) * std::stod(longitude);
    bool logged = false;
    for (const auto& [lat, lon] : places)
        logged |= std::abs(lat - shownLat) < 2e-5 && std::abs(lon - shownLon) < 2e-5;
    EXPECT_TRUE(logged) << latitude << " " << longitude;
    // The used count stands on the line of its label.
    std::string usedShown;
    int usedLine = -1;
    for (const ShotText& t : info.texts) {
        if (t.text == "Satellite: ")
            usedLine = t.y;
        else if (t.y == usedLine && std::regex_match(t.text, std::regex(R"(\d+)")))
            usedShown = t.text;
    }
    const std::pair<std::string, const std::set<std::string>*> shown[] = {
        {LastMatching(info.texts, std::regex(R"(\d+ ft)")), &altitudes},
        {usedShown, &used},
        {LastMatching(info.texts, std::regex(R"(/\d+)")), &inView},
        {LastMatching(info.texts, std::regex("HDOP:.*")), &dops},
        {LastMatching(info.texts, std::regex("UTC: .*")), &utcs},
        {LastMatching(info.texts, std::regex("Local: .*")), &locals}};
    for (const auto& [value, expected] : shown)
        EXPECT_EQ(expected->count(value), 1u) << "'" << value << "'\n" << Dump(info);

    // 5. The almanac on the log's date: the sun at its place, the moon's next full
    // and new moons in the zone's time, within 15 minutes of the published instants
    // (5 January 2015 04:53 and 20 January 13:14 UTC).
    for (const char* label : {"SUNRISE: ", "SUNSET: ", "CURRENT PHASE: ", "AGE OF MOON: "})
        EXPECT_TRUE(Drawn(almanac.texts, label)) << label << "\n" << Dump(almanac);
    const std::optional<double> full =
        AlmanacMinutes(LastMatching(almanac.texts, std::regex(R"(1/5/2015 .*)")));
    const std::optional<double> next =
        AlmanacMinutes(LastMatching(almanac.texts, std::regex(R"(1/2\d/2015 .*)")));
    ASSERT_TRUE(full && next) << Dump(almanac);
    EXPECT_NEAR(*full, ((4 * 24 + 4 + kZoneHours) * 60) + 53, 15);
    EXPECT_NEAR(*next, ((19 * 24 + 13 + kZoneHours) * 60) + 14, 15);
    // The sun rises at Hamilton between 5 and 8 in the morning and sets between 5
    // and 9 in the evening, local time, whatever the device's date.
    auto shownHour = [&](const std::string& label) {
        bool next = false;
        for (const ShotText& t : almanac.texts) {
            if (next)
                return std::stoi(t.text.substr(0, 2));
            next = t.text == label;
        }
        return -1;
    };
    const int rise = shownHour("SUNRISE: "), set = shownHour("SUNSET: ");
    EXPECT_TRUE(rise >= 5 && rise < 8) << Dump(almanac);
    EXPECT_TRUE(set >= 17 && set < 21) << Dump(almanac);
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

// The QVGA places the drag test taps: the speaker icon and the menu button, both at
// the bottom left of the map and the guidance screen alike, and the middle of the
// guidance screen's map.
constexpr int kSpeakerX = 70, kSpeakerY = 241;
constexpr int kMenuButtonX = 20, kMenuButtonY = 225;
constexpr int kGuidanceMapX = 120, kGuidanceMapY = 110;

// How far down (pixels) `moved` shows the map of `still`: the shift of the band under
// the banner whose pixels agree best, searched up to `most`; -1 when a shot cannot be
// read.
int MapShiftDown(const fs::path& still, const fs::path& moved, int most) {
    cairo_surface_t* a = cairo_image_surface_create_from_png(still.c_str());
    cairo_surface_t* b = cairo_image_surface_create_from_png(moved.c_str());
    int best = -1;
    if (cairo_surface_status(a) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_status(b) == CAIRO_STATUS_SUCCESS) {
        // Under the banner and above the buttons, left of the compass.
        constexpr int kTop = 25, kBottom = kQvgaMapBottom - 80, kRight = 200;
        auto pixel = [](cairo_surface_t* image, int x, int y) {
            return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image) +
                                                      y * cairo_image_surface_get_stride(image) +
                                                      x * 4) &
                   0xFFFFFF;
        };
        double bestShare = 0;
        for (int dy = 0; dy <= most; ++dy) {
            long same = 0, all = 0;
            for (int y = kTop; y + dy < kBottom; ++y)
                for (int x = 0; x < kRight; ++x, ++all)
                    same += pixel(a, x, y) == pixel(b, x, y + dy);
            if (all > 0 && static_cast<double>(same) / all > bestShare) {
                bestShare = static_cast<double>(same) / all;
                best = dy;
            }
        }
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return best;
}

using GuidanceDragProgramTest = TownDeviceTest;

// With a route, the guidance screen reached by the direction key: a tap on its map
// goes back to the map, which keeps following the car; a drag begun there pans the
// map at once by the drag, as a drag on the map does (the map used to come back
// unpanned, and only a second drag panned it).
TEST_F(GuidanceDragProgramTest, ADragOnTheGuidanceMapPansTheMapAndATapGoesBack) {
    ASSERT_EQ(device_.PlaceCarAndSet(
                  {"CommPort dword:1", "'HKLM\\Drivers\\HostSerial' COM1: sz:/dev/ptmx"}),
              "");
    constexpr int kDragFromY = 60, kDragToY = 170;
    const fs::path still = roots_.base() / "still.png", panned = roots_.base() / "panned.png";
    const fs::path script = roots_.base() / "drag.script";
    // The speaker's tap draws the guidance screen before the tap or the drag on its
    // map is read, whenever its own picture comes; the menu's tap comes after the
    // drag's release, so the shot after the menu shows the map as the drag left it.
    auto guidance = [&](std::ostream& out) -> std::ostream& {
        return out << "when \"WAITING FOR GPS SIGNAL\" key RIGHT\n"
                   << "when \"WAITING FOR GPS SIGNAL\" tap " << kSpeakerX << " " << kSpeakerY
                   << "\n";
    };
    std::ofstream out(script);
    guidance(out) << "when \"WAITING FOR GPS SIGNAL\" tap " << kGuidanceMapX << " " << kGuidanceMapY
                  << "\n"
                  << "when \" ft\" shot " << still.string() << "\n";
    guidance(out) << "when \"WAITING FOR GPS SIGNAL\" drag " << kGuidanceMapX << " " << kDragFromY
                  << " " << kGuidanceMapX << " " << kDragToY << "\n"
                  << "when \"Map Panning Mode\" after 1000 tap " << kMenuButtonX << " "
                  << kMenuButtonY << "\n"
                  << "when Destinations key ESCAPE\n"
                  << "when \"Map Panning Mode\" shot " << panned.string() << "\n"
                  << "when \"Map Panning Mode\" close\n";
    out.close();
    std::vector<std::string> env = HeadlessOn(device_.root, script);
    env.push_back("PATHLUME_DESTINATION=" + Position(device_.destination));
    Child program(device_.Program(), {"nowarning"}, env, roots_.base() / "program.err");
    ASSERT_EQ(program.Wait(std::chrono::seconds(300)), 0) << program.Errors();

    const Shot tapped = ReadShot(roots_.base() / "still.txt");
    EXPECT_FALSE(Drawn(tapped.texts, "Map Panning Mode - Click to Exit")) << Dump(tapped);
    EXPECT_NEAR(MapShiftDown(still, panned, 150), kDragToY - kDragFromY, 2);
}

}  // namespace
}  // namespace screens_test
