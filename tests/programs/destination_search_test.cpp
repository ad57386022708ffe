// The destination search end to end: pathlumeQVGA.exe on a device root made by
// scripts/make-device from Andorra's extract, headless, the vehicle in Andorra la
// Vella, driven by a script: Enter Destination, Address, City First with "SANT J"
// tapped on the drawn keys, a street, Nav; then a contact's accented address; then
// Recent, Nav. Each ends in a route, and the places are in "recent.dat" and
// "itinerary.dat".
#include <cairo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pathlume/display/map_theme.h"
#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace {

using namespace programs_test;

// The first lines of the records of a destination list file.
std::vector<std::string> ListLines(const fs::path& file) {
    const std::string bytes = Slurp(file);
    std::vector<std::string> lines;
    if (bytes.size() < 8 || bytes.compare(0, 4, "FI03") != 0)
        return lines;
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + 4, 4);
    size_t at = 8;
    for (int32_t i = 0; i < count && at + 36 < bytes.size(); ++i) {
        at += 36;
        const size_t length = static_cast<unsigned char>(bytes[at]);
        lines.push_back(bytes.substr(at + 1, length));
        for (int text = 0; text < 3 && at < bytes.size(); ++text)
            at += 1 + static_cast<unsigned char>(bytes[at]);
    }
    return lines;
}

// How many pixels of the picture are in the route's colours.
long RoutePixels(const fs::path& png) {
    CMapTheme theme;
    theme.SetDefaults();
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    long count = 0;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t rgb =
                    *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
                for (COLORREF c : theme.routeColours) {
                    // The screen holds 0xRRGGBB; a COLORREF is 0xBBGGRR.
                    count += rgb == (((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
                }
            }
        }
    }
    cairo_surface_destroy(surface);
    return count;
}

TEST(DestinationSearchProgramTest, AddressContactAndRecentEachEndInARouteOnAndorra) {
    testing_support::TempRoots roots;
    const ExtractDevice device(roots.base(), "andorra.osm.pbf");
    if (const std::string missing = device.Missing(); !missing.empty())
        GTEST_SKIP() << missing;
    const testing_support::ToolRun made = device.Make();
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(device.Set({"LastLat float:42.5063", "LastLon float:1.5218"}), "");
    const fs::path& root = device.root;
    fs::create_directories(root / "My Documents");
    std::ofstream(root / "My Documents" / "contacts.vcf", std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jos\xC3\xA9 Escud\xC3\xA9\r\n"
           "ADR;TYPE=home:;;Carrer Francesc Escud\xC3\xA9;Sant Juli\xC3\xA0 de L\xC3\xB2ria;;AD600;"
           "Andorra\r\nEND:VCARD\r\n";

    // Each line waits for a text the step before it brings (after a Nav, the distance
    // to the destination in miles that the map's status box shows once it draws again): the city
    // list narrows as "SANT J" is typed and draws the unmatched part of its row, which no other row
    // shows; each key is held 160 ms, so that the next tap comes after the keyboard's
    // 151 ms.
    const fs::path script = roots.base() / "search.script";
    // The Bluetooth radio's box of a fresh root, once the map shows, is confirmed.
    std::ofstream(script) << "answer 1\n"
                          << "at 3000 command 3017\n"
                          << "when \"Set Destination\" press 500\n"
                          // The input method screen names the extract's region.
                          << "when \"ANDORRA (AD)\" press 552\n"
                          << "when \"Enter City Name\" hold " << Key(3, 3) << " 160\n"        // S
                          << "when \"ANT JULIA DE LORIA\" hold " << Key(0, 0) << " 160\n"     // A
                          << "when \"NT JULIA DE LORIA\" hold " << Key(3, 2) << " 160\n"      // N
                          << "when \"T JULIA DE LORIA\" hold " << Key(4, 3) << " 160\n"       // T
                          << "when \" JULIA DE LORIA\" hold " << Key(1, 5, true) << " 160\n"  // SPC
                          << "when \"JULIA DE LORIA\" hold " << Key(4, 1) << " 160\n"         // J
                          << "when \"ULIA DE LORIA\" hold " << Key(6, 0, true) << " 160\n"    // OK
                          << "when \"Enter Street Name\" hold " << Key(6, 0, true) << " 160\n"
                          << "when \"Select Address\" key RETURN\n"
                          << "when \" mi\" command 3017\n"
                          << "when \"Route Management\" press 1\n"  // New
                          << "when \"Set Destination\" press 506\n"
                          << "when \"Enter Contact Name\" key RETURN\n"
                          << "when \"Select Contact Address\" key RETURN\n"
                          // A contact's address is offered as a favourite: Add.
                          << "when \"Add To Favorites\" answer 1\n"
                          << "when \" mi\" command 3017\n"
                          << "when \"Route Management\" press 1\n"  // New
                          << "when \"Set Destination\" press 503\n"
                          << "when \"Recent Destinations\" key RETURN\n"
                          << "when \" mi\" close\n";
    Child program(device.Program("pathlumeQVGA.exe"), {"nowarning"},
                  {"PATHLUME_DEVICE=" + root.string(), "PATHLUME_BACKEND=headless",
                   "PATHLUME_GPSD=off", "PATHLUME_SCRIPT=" + script.string(),
                   "PATHLUME_SCREENSHOT=" + (roots.base() / "last.png").string()},
                  roots.base() / "program.err");
    const int status = program.Wait(std::chrono::seconds(120));
    const std::string err = program.Errors();
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("Cannot find"), std::string::npos) << err;
    // The last route is drawn on the map the program closed on.
    EXPECT_GT(RoutePixels(roots.base() / "last.png"), 100);

    const std::optional<fs::path> recent = FindFile(root, "recent.dat");
    const std::optional<fs::path> itinerary = FindFile(root, "itinerary.dat");
    ASSERT_TRUE(recent && itinerary);
    const std::vector<std::string> places = ListLines(*recent);
    ASSERT_EQ(places.size(), 2u);
    // Newest first: the contact's address (routed to again from Recent), then the
    // street of Sant Julia.
    EXPECT_NE(places[0].find("CARRER FRANCESC ESCUDE"), std::string::npos) << places[0];
    EXPECT_NE(places[1].find("AVINGUDA ROCAFORT"), std::string::npos) << places[1];
    // Stored addresses end with the region the map is of.
    const std::string stored = Slurp(*recent);
    EXPECT_NE(stored.find("ANDORRA"), std::string::npos);
    EXPECT_EQ(stored.find("ALABAMA"), std::string::npos);
    const std::vector<std::string> driving = ListLines(*itinerary);
    ASSERT_FALSE(driving.empty());
    EXPECT_EQ(driving[0], places[0]);
}

// Krems's maps, the car in the east of the town: Enter Destination, Address, City First
// (KREMS AN DER DONAU listed first), "HERZ" typed on the drawn keys, house 1, Nav; then
// Points of Interest, Business/Shopping, Bank, Sort Alphabetically, "K", the row
// KREMSERBANK, Nav. Seen failing: Herzogstrasse 1 kept a one-way link no car enters and
// the Kremserbank the old town's Pfarrplatz, and both said "No Route to Destination",
// a box no line of the script answers.
TEST(DestinationSearchProgramTest, AnAddressAndABankNoCarReachesOnTheirOwnRoadEndInARoute) {
    testing_support::TempRoots roots;
    const ExtractDevice device(roots.base(), "krems.osm.gz");
    if (const std::string missing = device.Missing(); !missing.empty())
        GTEST_SKIP() << missing;
    const testing_support::ToolRun made = device.Make();
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(device.Set({"LastLat float:48.4130", "LastLon float:15.6150"}), "");
    const fs::path& root = device.root;
    // Each typed letter waits for the rest of a name its rows then draw apart; keys are
    // held 160 ms, past the keyboard's 151 ms. The category and kind screens are
    // tapped where their buttons are drawn.
    const fs::path addressShot = roots.base() / "address.png";
    const fs::path script = roots.base() / "krems.script";
    std::ofstream(script) << "answer 1\n"
                          << "at 3000 command 3017\n"
                          << "when \"Set Destination\" press 500\n"
                          << "when \"NIEDEROSTERREICH (AT)\" press 552\n"
                          << "when \"Enter City Name\" hold " << Key(6, 0, true) << " 160\n"
                          << "when \"Enter Street Name\" hold " << Key(2, 1) << " 160\n"   // H
                          << "when \"AFENSTRASSE\" hold " << Key(4, 0) << " 160\n"         // E
                          << "when \"INEMANNSTRASSE\" hold " << Key(2, 3) << " 160\n"      // R
                          << "when \"ZOGSTRASSE\" hold " << Key(0, 5) << " 160\n"          // Z
                          << "when \"OGSTRASSE\" hold " << Key(6, 0, true) << " 160\n"     // OK
                          << "when \"Enter House Number\" hold " << Key(5, 1) << " 160\n"  // 1
                          << "when \"1\" after 300 hold " << Key(6, 0, true) << " 160\n"
                          << "when \"1 HERZOGSTRASSE\" tap 45 256\n"  // Nav
                          << "when \" mi\" shot " << addressShot.string() << "\n"
                          << "when \" mi\" command 3017\n"
                          << "when \"Route Management\" press 1\n"  // New
                          << "when \"Set Destination\" press 504\n"
                          << "when \"Business/Shopping\" tap 110 68\n"
                          << "when \"Bank\" tap 120 125\n"
                          << "when \"Sort Alphabetically\" tap 110 116\n"
                          << "when \"Enter POI Name\" hold " << Key(0, 2) << " 160\n"  // K
                          << "when \"REMSERBANK\" tap 60 78\n"
                          << "when \"REMSERBANK\" after 300 hold " << Key(6, 0, true) << " 160\n"
                          << "when \"3 UNTERE LANDSTRASSE\" tap 45 256\n"  // Nav
                          << "when \" mi\" close\n";
    std::vector<std::string> env = HeadlessOn(root, script);
    env.push_back("PATHLUME_SCREENSHOT=" + (roots.base() / "last.png").string());
    Child program(device.Program("pathlumeQVGA.exe"), {"nowarning"}, env,
                  roots.base() / "program.err");
    const int status = program.Wait(std::chrono::seconds(150));
    const std::string err = program.Errors();
    ASSERT_EQ(status, 0) << err;
    EXPECT_FALSE(SanitizerReported(err)) << err;
    // Each route is drawn on the map that showed after its Nav.
    EXPECT_GT(RoutePixels(addressShot), 100);
    EXPECT_GT(RoutePixels(roots.base() / "last.png"), 100);
    const std::optional<fs::path> recent = FindFile(root, "recent.dat");
    ASSERT_TRUE(recent);
    const std::vector<std::string> places = ListLines(*recent);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_NE(places[0].find("UNTERE LANDSTRASSE"), std::string::npos) << places[0];
    EXPECT_NE(places[1].find("HERZOGSTRASSE"), std::string::npos) << places[1];
}

// On the Phone's square screen the keyboard's keys are lower (24 pixels, 25 apart) so
// that its last row, the cancel key's, shows: the town's city screen is typed into and
// left by taps on the drawn keys, back to the input method screen.
using DestinationSearchPhoneTest = TownDeviceTest;

TEST_F(DestinationSearchPhoneTest, ThePhonesCityKeyboardIsTypedAndCancelledByTaps) {
    ASSERT_EQ(device_.PlaceCarAndSet({}), "");
    auto key = [](int column, int row) {
        return std::to_string(30 * column + 14) + " " + std::to_string(90 + 25 * row + 12);
    };
    // "C" leaves CEDAR FALLS, whose row then draws the rest of its name apart.
    const fs::path script = roots_.base() / "phone.script";
    // The Bluetooth radio's box of a fresh root is confirmed as it shows.
    std::ofstream(script) << "answer 1\n"
                          << "at 3000 command 3017\n"
                          << "when \"Set Destination\" press 500\n"
                          << "when \"Select Input Method\" press 552\n"
                          << "when \"Enter City Name\" hold " << key(2, 0) << " 160\n"
                          << "when \"EDAR\" hold " << key(7, 5) << " 160\n"
                          << "when \"Select Input Method\" close\n";
    Child program(device_.Program().parent_path() / "pathlumePhone.exe", {"nowarning"},
                  HeadlessOn(device_.root, script), roots_.base() / "program.err");
    ASSERT_EQ(program.Wait(std::chrono::seconds(60)), 0) << program.Errors();
    EXPECT_FALSE(SanitizerReported(program.Errors())) << program.Errors();
}

}  // namespace
