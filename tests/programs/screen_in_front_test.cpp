// The screen in front in a real window while a live receiver's fixes change the screens
// behind it: each dialog a driver opens from the command bar keeps Escape and the
// close when the guidance screen comes up under it; the bar stays under its own open
// menu at speed, and Route Management opened from that menu closes with the program.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/programs/town_places.h"
#include "tests/programs/x_driver.h"
#include "tests/support/pty.h"
#include "tests/support/temp_root.h"

namespace {

using namespace programs_test;

// The command bar's strip of the QVGA screen, and the map's menu button in full screen.
constexpr int kBarTop = kQvgaMapBottom;
constexpr int kFullScreenMenuX = 27, kFullScreenMenuY = 253;
// The status box's words, one for each of its modes.
const std::set<std::string> kStatusWords = {"ETA", "DEST", "SPEED", "REM"};

// Writes a fix at `at` (second `n`) and waits until the program has read it from the
// port: false when it did not within 30 s. The program hands its position messages
// out before input, so a key typed after this reaches it once the fix was taken.
bool SendFix(const testing_support::Pty& pty, const discmaker::LatLon& at, int n) {
    for (const std::string& sentence : FixAt(at, n)) {
        if (!pty.Write(sentence + "\r\n"))
            return false;
    }
    const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
    int unread = 1;
    while (::ioctl(pty.slave, FIONREAD, &unread) == 0 && unread > 0) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return unread == 0;
}

bool Shows(const std::vector<ShotText>& shot, const std::string& text) {
    return XDriver::At(shot, text).has_value();
}

// The bar's menu entry `name` shows on the bar's strip.
bool OnTheBar(const std::vector<ShotText>& shot, const std::string& name) {
    const std::optional<ShotText> seen = XDriver::At(shot, name);
    return seen && seen->y >= kBarTop;
}

// The status box's word the shot shows, or "".
std::string StatusWord(const std::vector<ShotText>& shot) {
    for (const ShotText& text : shot)
        if (kStatusWords.count(text.text))
            return text.text;
    return "";
}

class ScreenInFrontWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!VoiceGeneratorInstalled())
            GTEST_SKIP() << "espeak-ng is not installed: no voice prompts for the device";
        if (!XToolsInstalled())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup-deps)";
        const testing_support::ToolRun made = device_.Make("--words 0,wait4gps");
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // The program in a window of its own X server on the device, routing to the
    // device's destination, its receiver on `pty`; the shots say where to click.
    void Start(const testing_support::Pty& pty, const std::string& name,
               const std::vector<std::string>& settings) {
        std::vector<std::string> values = {"CommPort dword:1",
                                           "'HKLM\\Drivers\\HostSerial' COM1: sz:" + pty.path};
        values.insert(values.end(), settings.begin(), settings.end());
        ASSERT_EQ(device_.PlaceCarAndSet(values), "");
        server_.reset();
        server_ = std::make_unique<TestXServer>(240 * kWindowScale, 320 * kWindowScale);
        ASSERT_TRUE(server_->Started()) << "Xvfb did not start";
        const fs::path shots = roots_.base() / (name + "-shots");
        const fs::path script = roots_.base() / (name + ".script");
        std::ofstream(script) << "every 250 shots " << shots.string() << "\n";
        program_ = std::make_unique<Child>(
            device_.Program(), std::vector<std::string>{"nowarning"},
            std::vector<std::string>{"PATHLUME_DEVICE=" + device_.root.string(),
                                     "PATHLUME_BACKEND=sdl", "SDL_VIDEODRIVER=x11",
                                     "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATHLUME_GPSD=off",
                                     "PATHLUME_DESTINATION=" + Position(device_.destination),
                                     "PATHLUME_SCRIPT=" + script.string()},
            roots_.base() / (name + ".err"));
        driver_ = std::make_unique<XDriver>(shots);
        // The route on the map, and the receiver's port open.
        ASSERT_TRUE(driver_->WaitForShot(
            [&](const auto& shot) {
                return Shows(shot, "File") && !StatusWord(shot).empty() &&
                       HoldsOpen(program_->pid, pty.path);
            },
            std::chrono::seconds(60)))
            << Seen();
    }
    // Closes the program from the device, as the desktop's installer and devroot do:
    // it ends with 0 and nothing from the sanitizers.
    void CloseFromTheDevice() {
        const testing_support::ToolRun close = device_.Devroot("close");
        ASSERT_EQ(close.status, 0) << close.err << Seen();
        EXPECT_EQ(program_->Wait(std::chrono::seconds(60)), 0) << Seen();
        EXPECT_FALSE(SanitizerReported(program_->Errors())) << Seen();
    }
    // A place on the route 60 m short of its end: a fix there brings the guidance
    // screen up by itself, the arrival that near.
    std::optional<discmaker::LatLon> NearTheEnd() const {
        const testing_support::ToolRun route = device_.Route("--json");
        if (route.status != 0)
            return std::nullopt;
        const nlohmann::json shape = nlohmann::json::parse(route.out, nullptr, false)["shape"];
        if (!shape.is_array() || shape.size() < 2)
            return std::nullopt;
        double left = 60;
        for (size_t i = shape.size() - 1; i > 0; --i) {
            const discmaker::LatLon a{shape[i][0].get<double>(), shape[i][1].get<double>()};
            const discmaker::LatLon b{shape[i - 1][0].get<double>(), shape[i - 1][1].get<double>()};
            const double step = Metres(a, b);
            if (step >= left)
                return discmaker::LatLon{a.lat + (b.lat - a.lat) * left / step,
                                         a.lon + (b.lon - a.lon) * left / step};
            left -= step;
        }
        return std::nullopt;
    }
    std::string Seen() const {
        return "\nlast shot:\n" + (driver_ ? driver_->Last() : std::string()) + "program:\n" +
               (program_ ? program_->Errors() : std::string());
    }

    testing_support::TempRoots roots_;
    // The destination near, so that the first fix at the car brings the guidance
    // screen up by itself.
    const TownDevice device_{roots_.base(), 400};
    std::unique_ptr<TestXServer> server_;
    std::unique_ptr<Child> program_;
    std::unique_ptr<XDriver> driver_;
};

// A dialog opened from the bar, and whether the program is closed from the device
// rather than the dialog by Escape.
struct DialogCase {
    const char* name;
    const char* menu;
    const char* item;
    const char* shows;  // a text of the dialog
    bool close;
};

class ScreenInFrontDialogTest : public ScreenInFrontWindowTest,
                                public testing::WithParamInterface<DialogCase> {};

// A dialog opened from the bar keeps its keys and the close while the receiver's first
// fix brings the guidance screen up under it: the screen took the focus and the frame
// the activation, Escape went to the guidance screen and the dialog stayed (seen once
// each in long runs with a live receiver), and a close took the frame for the window
// in front and destroyed it under Route Management's loop (a call through a stale
// pointer, 4 closes of 5).
TEST_P(ScreenInFrontDialogTest, KeepsEscapeAndTheCloseWhenTheGuidanceScreenComesUp) {
    const DialogCase& c = GetParam();
    const std::optional<discmaker::LatLon> near = NearTheEnd();
    ASSERT_TRUE(near) << "no route of 60 m or more to the destination";
    testing_support::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    Start(pty, c.name, {});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(driver_->ClickText(c.menu)) << Seen();
    ASSERT_TRUE(driver_->ClickText(c.item)) << Seen();
    ASSERT_TRUE(driver_->WaitFor(c.shows)) << Seen();
    ASSERT_TRUE(SendFix(pty, *near, 1)) << Seen();
    ASSERT_TRUE(SendFix(pty, *near, 2)) << Seen();
    if (!c.close) {
        ASSERT_TRUE(XDriver::Keys("Escape"));
        EXPECT_TRUE(driver_->WaitForShot([&](const auto& shot) {
            return OnTheBar(shot, "File") && !Shows(shot, c.shows);
        })) << "Escape left the dialog up"
            << Seen();
    }
    CloseFromTheDevice();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, ScreenInFrontDialogTest,
    testing::Values(
        DialogCase{"GuidanceVolume", "Tools", "Guidance Volume", "Mute", false},
        DialogCase{"Hotkeys", "Tools", "Hotkey Options", "Function", false},
        DialogCase{"AddToFavorites", "File", "Save Current Location", "Add To Favorites", false},
        DialogCase{"RouteManagementClosed", "File", "Enter Destination", "Route Management", true}),
    [](const testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

// At speed the map goes full screen; its menu button, Go to Map, then File on the bar
// that came back: the bar stays under the open menu however long the vehicle goes on
// fast (it was hidden under it after nine ticks, the menu floating over the map with
// its commands still taken), and Route Management opened from the menu ends with the
// program.
TEST_F(ScreenInFrontWindowTest, TheBarStaysUnderItsOpenMenuAtSpeed) {
    testing_support::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    // The status box steps through its four modes every 5 s of ticks, from SPEED.
    Start(pty, "bar", {"Options dword:28677", "StatBoxMode dword:2"});
    if (HasFatalFailure())
        return;
    LiveReceiver receiver(pty);
    receiver.Start(device_.car);
    ASSERT_TRUE(driver_->WaitForShot(
        [](const auto& shot) { return !Shows(shot, "File") && !StatusWord(shot).empty(); },
        std::chrono::seconds(60)))
        << "the map never went full screen" << Seen();
    ASSERT_TRUE(driver_->Click(kFullScreenMenuX, kFullScreenMenuY));
    // The ring's button is the disc above its label.
    ASSERT_TRUE(driver_->ClickText("Go to Map", 30, -15)) << Seen();
    ASSERT_TRUE(driver_->WaitFor("File")) << Seen();
    ASSERT_TRUE(driver_->ClickText("File")) << Seen();
    // Every mode of the status box comes round while the menu stays open, the bar
    // under it in each shot.
    std::set<std::string> modes;
    int barGone = 0;
    ASSERT_TRUE(driver_->WaitForShot(
        [&](const auto& shot) {
            if (!Shows(shot, "Enter Destination"))
                return false;
            barGone += !OnTheBar(shot, "File");
            if (const std::string word = StatusWord(shot); !word.empty())
                modes.insert(word);
            return modes.size() == kStatusWords.size();
        },
        std::chrono::seconds(90)))
        << Seen();
    EXPECT_EQ(barGone, 0) << "shots with the bar gone under its open menu" << Seen();
    ASSERT_TRUE(driver_->ClickText("Enter Destination")) << Seen();
    ASSERT_TRUE(driver_->WaitFor("Route Management")) << Seen();
    CloseFromTheDevice();
}

}  // namespace
