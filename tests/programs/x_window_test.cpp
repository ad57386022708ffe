// The navigation program in a real X window (the SDL build on an X server of the
// test's own), driven only by pointer clicks sent through that server, as a driver's
// taps reach it: from the disclaimer to a route demonstrated and the program left by
// File > Exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/programs/program_run.h"
#include "tests/programs/town_device.h"
#include "tests/support/temp_root.h"
#include "tests/support/x_server.h"

namespace {

using namespace programs_test;

// The QVGA screen is shown twice its size; the server's screen is the window's, so
// the window (centred) lies at its origin.
constexpr int kWindowScale = 2;

// The screen's texts as the program's shots list them, read as they come, and clicks
// on them through the X server.
class XDriver {
  public:
    explicit XDriver(fs::path shots) : shots_(std::move(shots)) {}

    // A click at a point of the device's screen.
    static bool Click(int x, int y) {
        const std::string command = "xdotool mousemove " + std::to_string(x * kWindowScale) + " " +
                                    std::to_string(y * kWindowScale) + " click 1";
        return std::system(command.c_str()) == 0;
    }

    // The texts of the first shot from now on, within `limit`, that shows `text`; a
    // box the receiver raises on the way is answered with its OK.
    std::optional<std::vector<ShotText>> WaitFor(
        const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const Clock::time_point until = Clock::now() + limit;
        while (Clock::now() < until) {
            for (std::vector<ShotText>& shot : NextShots()) {
                if (At(shot, text))
                    return std::move(shot);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

    // The text in a shot, when it is there.
    static std::optional<ShotText> At(const std::vector<ShotText>& shot, const std::string& text) {
        for (const ShotText& seen : shot)
            if (seen.text == text)
                return seen;
        return std::nullopt;
    }

    // A click a little inside the start of a text.
    static bool ClickOn(const ShotText& text) { return Click(text.x + 6, text.y + 6); }

    // Waits for the text and clicks it, or a point that far from its start.
    bool ClickText(const std::string& text, int dx = 6, int dy = 6) {
        const auto shot = WaitFor(text);
        const std::optional<ShotText> seen = shot ? At(*shot, text) : std::nullopt;
        return seen && Click(seen->x + dx, seen->y + dy);
    }

    // The shots written since the last look, each its texts, in order.
    std::vector<std::vector<ShotText>> NextShots() {
        std::vector<std::vector<ShotText>> shots;
        for (;; ++next_) {
            char name[16];
            std::snprintf(name, sizeof name, "%06d", next_);
            // A shot's list is complete once the next shot's picture exists.
            char following[16];
            std::snprintf(following, sizeof following, "%06d", next_ + 1);
            if (!fs::exists(shots_ / (std::string(following) + ".png")))
                break;
            std::istringstream lines(Slurp(shots_ / (std::string(name) + ".txt")));
            std::vector<ShotText> shot;
            for (std::string line; std::getline(lines, line);) {
                int x = 0, y = 0, used = 0;
                if (std::sscanf(line.c_str(), "%d %d %n", &x, &y, &used) >= 2)
                    shot.push_back({x, y, line.substr(used)});
            }
            AnswerReceiverBox(shot);
            if (!shot.empty()) {
                last_.clear();
                for (const ShotText& t : shot)
                    last_ += std::to_string(t.x) + " " + std::to_string(t.y) + " " + t.text + "\n";
            }
            shots.push_back(std::move(shot));
        }
        return shots;
    }

    // The texts of the last shot that had any, for a failure's message.
    const std::string& Last() const { return last_; }

  private:
    // Without a receiver the program asks the driver to check it: OK, as a driver would.
    static void AnswerReceiverBox(const std::vector<ShotText>& shot) {
        bool box = false;
        for (const ShotText& text : shot)
            box = box || text.text == "Please make sure the GPS";
        if (box && At(shot, "OK"))
            ClickOn(*At(shot, "OK"));
    }

    fs::path shots_;
    int next_ = 1;
    std::string last_;
};

using XWindowProgramTest = TownDeviceTest;

TEST_F(XWindowProgramTest, ADriverRoutesDemonstratesAndExitsByTapsInARealWindow) {
    if (std::system("command -v Xvfb >/dev/null") != 0 ||
        std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup-deps)";
    // A demonstration step every 100 ms: the vehicle moves within seconds.
    ASSERT_EQ(device_.PlaceCarAndSet({"CommPort dword:1", "PlaybackDelay dword:100"}), "");

    const char* display = std::getenv("DISPLAY");
    const std::string displayBefore = display ? display : "";
    const pid_t server = testing_support::StartXServer(240 * kWindowScale, 320 * kWindowScale);
    if (server < 0)
        GTEST_SKIP() << "Xvfb did not start";
    struct ServerStop {
        pid_t pid;
        std::string display;
        ~ServerStop() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            if (display.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", display.c_str(), 1);
        }
    } stop{server, displayBefore};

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
                XDriver::ClickOn(*accept);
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
    ASSERT_TRUE(XDriver::Click(27, 225));
    // The ring's button is the disc above its label.
    ASSERT_TRUE(driver.ClickText("Destinations", 30, -15)) << driver.Last() << program.Errors();
    ASSERT_TRUE(driver.ClickText("Address")) << driver.Last() << program.Errors();
    ASSERT_TRUE(driver.ClickText("City First")) << driver.Last() << program.Errors();
    for (const char* keyboard : {"Enter City Name", "Enter Street Name"}) {
        const auto shot = driver.WaitFor(keyboard);  // the first of the list is chosen
        ASSERT_TRUE(shot) << keyboard << driver.Last() << program.Errors();
        ASSERT_TRUE(XDriver::ClickOn(*XDriver::At(*shot, "OK")));
    }
    const auto number = driver.WaitFor("Enter House Number");
    ASSERT_TRUE(number) << driver.Last() << program.Errors();
    for (const char* label : {"7", "0", "0", "OK"}) {
        ASSERT_TRUE(XDriver::At(*number, label)) << label;
        ASSERT_TRUE(XDriver::ClickOn(*XDriver::At(*number, label)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(driver.ClickText("Nav")) << driver.Last() << program.Errors();

    // The route on the map: DEST and its distance; then File > Demo Current Route
    // through the command bar, and the distance counts down as the vehicle moves.
    const auto routed = driver.WaitFor("DEST", std::chrono::seconds(40));
    ASSERT_TRUE(routed) << driver.Last() << program.Errors();
    ASSERT_TRUE(XDriver::ClickOn(file));
    ASSERT_TRUE(driver.ClickText("Demo Current Route")) << driver.Last() << program.Errors();
    std::set<std::string> distances;
    const Clock::time_point driving = Clock::now() + std::chrono::seconds(30);
    while (distances.size() < 3 && Clock::now() < driving) {
        for (const std::vector<ShotText>& shot : driver.NextShots())
            for (const ShotText& text : shot)
                if (text.text.size() > 3 && text.text.compare(text.text.size() - 3, 3, " mi") == 0)
                    distances.insert(text.text);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(distances.size(), 3u) << "the vehicle did not move";

    // File > Exit ends the program as a user leaves it.
    ASSERT_TRUE(XDriver::ClickOn(file));
    ASSERT_TRUE(driver.ClickText("Exit")) << driver.Last() << program.Errors();
    const int status = program.Wait(std::chrono::seconds(30));
    EXPECT_EQ(status, 0) << driver.Last() << program.Errors();
    EXPECT_FALSE(SanitizerReported(program.Errors())) << driver.Last() << program.Errors();
}

}  // namespace
