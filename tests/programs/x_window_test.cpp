// The programs in a real X window (the SDL build on an X server of the test's own),
// driven only by pointer clicks and keys typed through that server, as a user's taps
// and keyboard reach them: the navigation program from the disclaimer to a route
// demonstrated and left by File > Exit; the demo's drive after its disclaimer was
// accepted late; names typed in Record's dialog; the installer's region and city
// typed on its City/Radius page.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/programs/desktop_run.h"
#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/programs/x_driver.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/x_server.h"

namespace {

using namespace programs_test;

// The vehicle moves: the status box's distance to go (" mi") takes three values
// within 30 s of the shots.
bool TheVehicleMoves(XDriver& driver) {
    std::set<std::string> distances;
    const Clock::time_point driving = Clock::now() + std::chrono::seconds(30);
    while (distances.size() < 3 && Clock::now() < driving) {
        for (const std::vector<ShotText>& shot : driver.NextShots())
            for (const ShotText& text : shot)
                if (text.text.size() > 3 && text.text.compare(text.text.size() - 3, 3, " mi") == 0)
                    distances.insert(text.text);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return distances.size() >= 3;
}

// Exit on the open File menu ends `program` as a user leaves it: status 0, and
// nothing from the sanitizers.
void ChooseExit(XDriver& driver, Child& program) {
    ASSERT_TRUE(driver.ClickText("Exit")) << driver.Last() << program.Errors();
    EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 0) << driver.Last() << program.Errors();
    EXPECT_FALSE(SanitizerReported(program.Errors())) << driver.Last() << program.Errors();
}

using XWindowProgramTest = TownDeviceTest;

TEST_F(XWindowProgramTest, ADriverRoutesDemonstratesAndExitsByTapsInARealWindow) {
    if (!XToolsInstalled())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup-deps)";
    // A demonstration step every 100 ms: the vehicle moves within seconds.
    ASSERT_EQ(device_.PlaceCarAndSet({"CommPort dword:1", "PlaybackDelay dword:100"}), "");

    const TestXServer server(240 * kWindowScale, 320 * kWindowScale);
    if (!server.Started())
        GTEST_SKIP() << "Xvfb did not start";

    // The shots only let the test see where to click; every step is a click.
    const fs::path shots = roots_.base() / "shots";
    const fs::path script = roots_.base() / "watch.script";
    std::ofstream(script) << "every 250 shots " << shots.string() << "\n";
    Child program(device_.Program(), {},
                  {"PATHLUME_DEVICE=" + device_.root.string(), "PATHLUME_BACKEND=sdl",
                   "SDL_VIDEODRIVER=x11", "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATHLUME_GPSD=off",
                   "PATHLUME_SCRIPT=" + script.string()},
                  roots_.base() / "program.err");
    XDriver driver(shots);

    // The disclaimer comes first: a click on "I Accept" where a shot shows it, and
    // again only when it still shows a while later (a click before the window took
    // the pointer is lost; one too many would land on the map's command bar), until
    // the map with its command bar at the bottom shows.
    std::optional<std::vector<ShotText>> map;
    Clock::time_point clicked{};
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (!map && Clock::now() < until) {
        for (std::vector<ShotText>& shot : driver.NextShots()) {
            if (XDriver::At(shot, "File")) {
                map = std::move(shot);
                break;
            }
            const std::optional<ShotText> accept = XDriver::At(shot, "I Accept");
            if (accept && Clock::now() - clicked > std::chrono::seconds(4)) {
                driver.ClickOn(*accept);
                clicked = Clock::now();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(map) << driver.Last() << program.Errors();
    // The bar is drawn once: its texts stay where the first map showed them.
    const ShotText file = *XDriver::At(*map, "File");
    EXPECT_GT(file.y, 280);

    // The map's menu button, then Destinations, an address of the town, Nav.
    ASSERT_TRUE(driver.Click(27, 225));
    // The ring's button is the disc above its label.
    ASSERT_TRUE(driver.ClickText("Destinations", 30, -15)) << driver.Last() << program.Errors();
    ASSERT_TRUE(driver.ClickText("Address")) << driver.Last() << program.Errors();
    ASSERT_TRUE(driver.ClickText("City First")) << driver.Last() << program.Errors();
    for (const char* keyboard : {"Enter City Name", "Enter Street Name"}) {
        const auto shot = driver.WaitFor(keyboard);  // the first of the list is chosen
        ASSERT_TRUE(shot) << keyboard << driver.Last() << program.Errors();
        ASSERT_TRUE(driver.ClickOn(*XDriver::At(*shot, "OK")));
    }
    const auto number = driver.WaitFor("Enter House Number");
    ASSERT_TRUE(number) << driver.Last() << program.Errors();
    for (const char* label : {"7", "0", "0", "OK"}) {
        ASSERT_TRUE(XDriver::At(*number, label)) << label;
        ASSERT_TRUE(driver.ClickOn(*XDriver::At(*number, label)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(driver.ClickText("Nav")) << driver.Last() << program.Errors();

    // The route on the map: DEST and its distance; then File > Demo Current Route
    // through the command bar, and the distance counts down as the vehicle moves.
    const auto routed = driver.WaitFor("DEST", std::chrono::seconds(40));
    ASSERT_TRUE(routed) << driver.Last() << program.Errors();
    ASSERT_TRUE(driver.ClickOn(file));
    ASSERT_TRUE(driver.ClickText("Demo Current Route")) << driver.Last() << program.Errors();
    EXPECT_TRUE(TheVehicleMoves(driver)) << "the vehicle did not move";

    // File > Exit ends the program as a user leaves it.
    ASSERT_TRUE(driver.ClickOn(file));
    ChooseExit(driver, program);
}

// The README's demo in a window: the program with its destination and scripts/demo's
// own script, the disclaimer accepted by a click only once it has stood 6 s (a user
// reading it): the route demonstration starts after the map shows all the same.
TEST_F(XWindowProgramTest, TheDemoDrivesWhenItsDisclaimerIsAcceptedLateInARealWindow) {
    if (!XToolsInstalled())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup-deps)";
    // As the demo's device: COM1 a pseudo-terminal nobody talks on, no fix ever.
    ASSERT_EQ(device_.PlaceCarAndSet({"CommPort dword:1",
                                      "'HKLM\\Drivers\\HostSerial' COM1: sz:/dev/ptmx",
                                      "PlaybackDelay dword:100"}),
              "");
    const TestXServer server(240 * kWindowScale, 320 * kWindowScale);
    if (!server.Started())
        GTEST_SKIP() << "Xvfb did not start";
    const fs::path shots = roots_.base() / "shots";
    const fs::path script = roots_.base() / "demo.script";
    std::ofstream(script) << Slurp(testing_support::RepositoryFolder() / "scripts" / "demo.script")
                          << "every 250 shots " << shots.string() << "\n";
    Child program(device_.Program(), {},
                  {"PATHLUME_DEVICE=" + device_.root.string(), "PATHLUME_BACKEND=sdl",
                   "SDL_VIDEODRIVER=x11", "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATHLUME_GPSD=off",
                   "PATHLUME_DESTINATION=" + Position(device_.destination),
                   "PATHLUME_SCRIPT=" + script.string()},
                  roots_.base() / "program.err");
    XDriver driver(shots);

    // "I Accept" clicked on a shot taken 6 s or more after the disclaimer showed, and
    // again only while it still shows a while later, until the map's command bar shows.
    std::optional<ShotText> file;
    Clock::time_point clicked{};
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (!file && Clock::now() < until) {
        for (const auto& [at, shot] : driver.NextTimedShots()) {
            file = XDriver::At(shot, "File");
            if (file)
                break;
            const std::optional<ShotText> accept = XDriver::At(shot, "I Accept");
            if (accept && at >= 6000 && Clock::now() - clicked > std::chrono::seconds(4)) {
                driver.ClickOn(*accept);
                clicked = Clock::now();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(file) << driver.Last() << program.Errors();
    EXPECT_TRUE(TheVehicleMoves(driver)) << "no drive: " << driver.Last() << program.Errors();

    ASSERT_TRUE(driver.ClickOn(*file));
    ChooseExit(driver, program);
}

}  // namespace

namespace {

// The environment of a program shown in the test's X window, its shots in `shots`.
std::vector<std::string> InTheWindow(const fs::path& shots, const fs::path& script,
                                     std::vector<std::string> more) {
    std::ofstream(script) << "every 250 shots " << shots.string() << "\n";
    more.insert(more.end(),
                {"PATHLUME_BACKEND=sdl", "SDL_VIDEODRIVER=x11",
                 "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATHLUME_SCRIPT=" + script.string()});
    return more;
}

// The navigation program in the window with Record's dialog open, on a device whose
// COM1 is a pseudo-terminal nobody talks on: no box about the receiver, and no data.
class XWindowRecordTest : public TownDeviceTest {
  protected:
    void SetUp() override {
        TownDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!XToolsInstalled())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup-deps)";
        ASSERT_EQ(device_.PlaceCarAndSet(
                      {"CommPort dword:1", "'HKLM\\Drivers\\HostSerial' COM1: sz:/dev/ptmx"}),
                  "");
        server_ = std::make_unique<TestXServer>(240 * kWindowScale, 320 * kWindowScale);
        if (!server_->Started())
            GTEST_SKIP() << "Xvfb did not start";
        const fs::path shots = roots_.base() / "shots";
        program_ = std::make_unique<Child>(
            device_.Program(), std::vector<std::string>{"nowarning"},
            InTheWindow(shots, roots_.base() / "watch.script",
                        {"PATHLUME_DEVICE=" + device_.root.string(), "PATHLUME_GPSD=off"}),
            roots_.base() / "program.err");
        driver_ = std::make_unique<XDriver>(shots);
        const auto map = driver_->WaitFor("File");
        ASSERT_TRUE(map) << driver_->Last() << program_->Errors();
        file_ = *XDriver::At(*map, "File");
        ASSERT_TRUE(driver_->ClickOn(file_));
        ASSERT_TRUE(driver_->ClickText("Record GPS Track")) << Seen();
        const auto dialog = driver_->WaitFor("Save GPS Log File");
        ASSERT_TRUE(dialog && XDriver::At(*dialog, "OK")) << Seen();
        ok_ = *XDriver::At(*dialog, "OK");
    }
    void TearDown() override {
        program_.reset();
        server_.reset();
        TownDeviceTest::TearDown();
    }

    // The recording started, stopped (no receiver talked: the log is empty, as its
    // box says) and the program left by File > Exit.
    void RecordStopAndExit() {
        ASSERT_TRUE(driver_->WaitFor("REC")) << Seen();
        ASSERT_TRUE(driver_->ClickOn(file_));
        ASSERT_TRUE(driver_->ClickText("Stop Recording")) << Seen();
        const auto box = driver_->WaitForPart("empty");
        ASSERT_TRUE(box && XDriver::At(*box, "OK")) << Seen();
        ASSERT_TRUE(driver_->ClickOn(*XDriver::At(*box, "OK")));
        ASSERT_TRUE(driver_->ClickOn(file_));
        ChooseExit(*driver_, *program_);
    }

    // What the screen last showed and what the program said, for a failure.
    std::string Seen() const { return driver_->Last() + program_->Errors(); }

    std::unique_ptr<TestXServer> server_;
    std::unique_ptr<Child> program_;
    std::unique_ptr<XDriver> driver_;
    ShotText file_;  // File on the command bar
    ShotText ok_;    // the dialog's OK
};

// A name typed on the PC's keyboard reaches Record's dialog in the window: typed over
// the proposed name with a capital, mended with Backspace, Home, Delete and End, and
// the log made under it.
TEST_F(XWindowRecordTest, ANameTypedOnTheKeyboardNamesTheRecordedLogInARealWindow) {
    // The proposed name is selected: what is typed replaces it.
    ASSERT_TRUE(XDriver::Type("Trip9x"));
    ASSERT_TRUE(XDriver::Keys("BackSpace Home Delete End"));
    ASSERT_TRUE(XDriver::Type("s"));
    ASSERT_TRUE(driver_->WaitFor("rip9s")) << Seen();
    ASSERT_TRUE(driver_->ClickOn(ok_));
    RecordStopAndExit();
    const std::optional<fs::path> log = FindFile(device_.root, "rip9s.gps");
    ASSERT_TRUE(log) << "no log named as typed";
    EXPECT_EQ(fs::file_size(*log), 0u);
}

// A name too long for a file's path is refused with a box saying why, and the dialog
// stays for a shorter one. (An emoji is not typed here: xdotool maps it onto a spare
// key as it types, and under load the window read that key before the new mapping
// and lost the character; the field's test types it as the window passes it on.)
TEST_F(XWindowRecordTest, ANameTooLongIsRefusedWithABoxAndTheDialogStaysInARealWindow) {
    ASSERT_TRUE(XDriver::Type(std::string(260, 'n')));
    ASSERT_TRUE(driver_->ClickOn(ok_));
    const auto refused = driver_->WaitForPart("too long");
    ASSERT_TRUE(refused) << Seen();
    // The box's OK came onto the screen after the dialog's.
    std::optional<ShotText> boxOk;
    for (const ShotText& text : *refused)
        if (text.text == "OK")
            boxOk = text;
    ASSERT_TRUE(boxOk && boxOk->y != ok_.y) << Seen();
    ASSERT_TRUE(driver_->ClickOn(*boxOk));

    // The dialog stays, the name selected: what is typed replaces it.
    ASSERT_TRUE(XDriver::Type("abz"));
    ASSERT_TRUE(driver_->WaitFor("abz")) << Seen();
    ASSERT_TRUE(driver_->ClickOn(ok_));
    RecordStopAndExit();
    EXPECT_TRUE(FindFile(device_.root, "abz.gps")) << "no log named as the field showed";
}

// The house number screen in the window: a number out of the street's range typed on
// the keyboard is refused with a box, and once its OK is clicked the field takes the
// keyboard again. The box disabled the screen before it took the activation, which
// took the field's focus away for good: typed digits then did nothing, the drawn keys
// still worked.
TEST_F(XWindowRecordTest, TheHouseNumberFieldTakesTheKeyboardAgainAfterItsWarningBox) {
    ASSERT_TRUE(driver_->Click(ok_.x + 6, ok_.y + 6));  // Record's dialog: its log
    ASSERT_TRUE(driver_->WaitFor("REC")) << Seen();
    ASSERT_TRUE(driver_->Click(27, 225));  // the map's menu button
    ASSERT_TRUE(driver_->ClickText("Destinations", 30, -15)) << Seen();
    ASSERT_TRUE(driver_->ClickText("Address")) << Seen();
    ASSERT_TRUE(driver_->ClickText("City First")) << Seen();
    for (const char* keyboard : {"Enter City Name", "Enter Street Name"}) {
        const auto shot = driver_->WaitFor(keyboard);
        ASSERT_TRUE(shot) << keyboard << Seen();
        ASSERT_TRUE(driver_->ClickOn(*XDriver::At(*shot, "OK")));
    }
    const auto number = driver_->WaitFor("Enter House Number");
    ASSERT_TRUE(number) << Seen();
    const ShotText keysOk = *XDriver::At(*number, "OK");
    // The town's first street numbers 700-1299: 9 is refused.
    ASSERT_TRUE(XDriver::Type("9"));
    ASSERT_TRUE(driver_->WaitFor("9")) << Seen();
    ASSERT_TRUE(XDriver::Keys("Return"));
    const auto box = driver_->WaitFor("Warning");
    ASSERT_TRUE(box) << Seen();
    std::optional<ShotText> boxOk;
    for (const ShotText& text : *box)
        if (text.text == "OK" && text.y != keysOk.y)
            boxOk = text;
    ASSERT_TRUE(boxOk) << Seen();
    ASSERT_TRUE(driver_->ClickOn(*boxOk));
    ASSERT_TRUE(driver_->WaitFor("Enter House Number")) << Seen();
    ASSERT_TRUE(XDriver::Type("0"));
    EXPECT_TRUE(driver_->WaitFor("90")) << "the typed digit did not reach the field: " << Seen();
}

// The installer in the window at its City/Radius page, made on the town's desktop.
class XWindowInstallerTest : public DesktopTest {
  protected:
    void SetUp() override {
        MakeDesktop("--town 1,1500");
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!XToolsInstalled())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup-deps)";
        server_ = std::make_unique<TestXServer>(1024, 768);
        if (!server_->Started())
            GTEST_SKIP() << "Xvfb did not start";
        const fs::path shots = roots_.base() / "shots";
        run_ = std::make_unique<Child>(
            program_, std::vector<std::string>{},
            InTheWindow(shots, roots_.base() / "watch.script", {"MAPFERRY_ROOT=" + root_.string()}),
            roots_.base() / "program.err");
        driver_ = std::make_unique<XDriver>(shots, 1);
        // The sheet with its welcome: the welcome's OK, then the tab (its text stands
        // in blanks), clicked again while the page has not come, since a click that
        // came before the welcome had gone was lost on the sheet it still disabled.
        const auto sheet = driver_->WaitForPart("City/Radius");
        ASSERT_TRUE(sheet && XDriver::At(*sheet, "OK")) << Seen();
        const ShotText tab = *XDriver::Part(*sheet, "City/Radius");
        ASSERT_TRUE(driver_->ClickOn(*XDriver::At(*sheet, "OK")));
        for (int tries = 0; tries < 10 && !page_; ++tries) {
            ASSERT_TRUE(driver_->Click(tab.x + 40, tab.y + 6));
            page_ = driver_->WaitFor("Please select a region", std::chrono::seconds(3));
        }
        ASSERT_TRUE(page_) << Seen();
    }
    void TearDown() override {
        run_.reset();
        server_.reset();
        DesktopTest::TearDown();
    }

    // File > Exit on the menu bar ends the program as a user leaves it.
    void Exit() {
        ASSERT_TRUE(driver_->Click(139, 132));
        ChooseExit(*driver_, *run_);
    }

    std::string Seen() const { return driver_->Last() + run_->Errors(); }

    std::unique_ptr<TestXServer> server_;
    std::unique_ptr<Child> run_;
    std::unique_ptr<XDriver> driver_;
    std::optional<std::vector<ShotText>> page_;  // the page as it first showed
};

// The installer's City/Radius page in the window takes the region and the city
// typed on the keyboard: Tab goes from the radius to the target and on to the region,
// "c" completes to California, Tab goes on to the city, and a city in no list is
// named invalid when the focus leaves it.
TEST_F(XWindowInstallerTest, TheRegionAndCityTypedOnTheKeyboardReachThePageInARealWindow) {
    ASSERT_TRUE(driver_->Click(290, 340));  // the radius's thumb
    ASSERT_TRUE(XDriver::Keys("Tab Tab"));
    ASSERT_TRUE(XDriver::Type("c"));
    ASSERT_TRUE(driver_->WaitFor("California")) << Seen();
    ASSERT_TRUE(XDriver::Keys("Tab"));
    ASSERT_TRUE(XDriver::Type("Zzz"));
    ASSERT_TRUE(driver_->WaitFor("Zzz")) << Seen();
    ASSERT_TRUE(XDriver::Keys("shift+Tab"));
    ASSERT_TRUE(driver_->WaitFor("Invalid City Name")) << Seen();
    Exit();
}

// A click is how a desktop user enters a field: the Region and City fields, clicked
// while they show their prompts, take the letters typed in the prompts' place and
// complete them; Ctrl+A selects a field's text for what is typed next; End then
// Backspace shortens a completed name as typed.
TEST_F(XWindowInstallerTest, AFieldClickedWhileItShowsItsPromptTakesWhatIsTypedInARealWindow) {
    // Into the middle of the region's prompt; the letters in order, and the name.
    ASSERT_TRUE(driver_->ClickOn(*XDriver::At(*page_, "Please select a region")));
    ASSERT_TRUE(XDriver::Type("nev"));
    ASSERT_TRUE(driver_->WaitFor("Nevada")) << Seen();
    // Ctrl+A, and what is typed replaces the whole name.
    ASSERT_TRUE(XDriver::Keys("ctrl+a"));
    ASSERT_TRUE(XDriver::Type("c"));
    ASSERT_TRUE(driver_->WaitFor("California")) << Seen();

    // The city's prompt the same way, then End and one Backspace.
    const auto city = driver_->WaitFor("Please select a city");
    ASSERT_TRUE(city) << Seen();
    ASSERT_TRUE(driver_->Click(XDriver::At(*city, "Please select a city")->x + 60,
                               XDriver::At(*city, "Please select a city")->y + 6));
    ASSERT_TRUE(XDriver::Type("riv"));
    ASSERT_TRUE(driver_->WaitFor("Riverton")) << Seen();
    ASSERT_TRUE(XDriver::Keys("End BackSpace"));
    ASSERT_TRUE(driver_->WaitFor("Riverto")) << Seen();
    Exit();
}

}  // namespace
