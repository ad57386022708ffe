// The programs in a real X window for the end-to-end tests: an X server of the test's
// own (Xvfb), and a driver that reads the screen's texts from the program's shots and
// clicks and types through that server, as a user's taps and keyboard reach the window.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/programs/program_run.h"
#include "tests/support/x_server.h"

namespace programs_test {

// The QVGA screen is shown twice its size; the server's screen is the window's, so
// the window (centred) lies at its origin.
inline constexpr int kWindowScale = 2;

inline bool XToolsInstalled() {
    return std::system("command -v Xvfb >/dev/null") == 0 &&
           std::system("command -v xdotool >/dev/null") == 0;
}

// An X server of the test's own, the size of the window, DISPLAY naming it while it
// runs.
class TestXServer {
  public:
    TestXServer(int width, int height) {
        const char* display = std::getenv("DISPLAY");
        displayBefore_ = display ? display : "";
        pid_ = testing_support::StartXServer(width, height);
    }
    ~TestXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (displayBefore_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", displayBefore_.c_str(), 1);
    }
    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;
    bool Started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    std::string displayBefore_;
};

// The screen's texts as the program's shots list them, read as they come, and clicks
// on them and keys typed through the X server.
class XDriver {
  public:
    explicit XDriver(fs::path shots, int scale = kWindowScale)
        : shots_(std::move(shots)), scale_(scale) {}

    // A click at a point of the device's screen.
    bool Click(int x, int y) const {
        const std::string command = "xdotool mousemove " + std::to_string(x * scale_) + " " +
                                    std::to_string(y * scale_) + " click 1";
        return std::system(command.c_str()) == 0;
    }
    // Text typed on the keyboard (Shift where a capital needs it), and keys by their X
    // names ("BackSpace", "shift+Tab"), to the window that has the keyboard.
    static bool Type(const std::string& text) {
        return std::system(("xdotool type '" + text + "'").c_str()) == 0;
    }
    static bool Keys(const std::string& names) {
        return std::system(("xdotool key " + names).c_str()) == 0;
    }

    // The texts of the first shot from now on, within `limit`, that shows `text`; a
    // box the receiver raises on the way is answered with its OK.
    std::optional<std::vector<ShotText>> WaitFor(
        const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return WaitForShot([&](const auto& shot) { return At(shot, text).has_value(); }, limit);
    }
    // The same for a text that holds `part` (a box's text comes a line at a time).
    std::optional<std::vector<ShotText>> WaitForPart(
        const std::string& part, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return WaitForShot([&](const auto& shot) { return Part(shot, part).has_value(); }, limit);
    }

    // The text in a shot, when it is there.
    static std::optional<ShotText> At(const std::vector<ShotText>& shot, const std::string& text) {
        for (const ShotText& seen : shot)
            if (seen.text == text)
                return seen;
        return std::nullopt;
    }

    // The first text in a shot that holds `part`, when one does.
    static std::optional<ShotText> Part(const std::vector<ShotText>& shot,
                                        const std::string& part) {
        for (const ShotText& seen : shot)
            if (seen.text.find(part) != std::string::npos)
                return seen;
        return std::nullopt;
    }

    // A click a little inside the start of a text.
    bool ClickOn(const ShotText& text) const { return Click(text.x + 6, text.y + 6); }

    // Waits for the text and clicks it, or a point that far from its start.
    bool ClickText(const std::string& text, int dx = 6, int dy = 6) {
        const auto shot = WaitFor(text);
        const std::optional<ShotText> seen = shot ? At(*shot, text) : std::nullopt;
        return seen && Click(seen->x + dx, seen->y + dy);
    }

    // The shots written since the last look, each its texts, in order.
    std::vector<std::vector<ShotText>> NextShots() {
        std::vector<std::vector<ShotText>> shots;
        for (auto& [at, shot] : NextTimedShots())
            shots.push_back(std::move(shot));
        return shots;
    }

    // The same, each with the ms after the program's first window showed when it was
    // taken.
    std::vector<std::pair<uint64_t, std::vector<ShotText>>> NextTimedShots() {
        std::vector<std::pair<uint64_t, std::vector<ShotText>>> shots;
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
            unsigned long long at = 0;
            for (std::string line; std::getline(lines, line);) {
                if (std::sscanf(line.c_str(), "@ %llu", &at) == 1)
                    continue;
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
            shots.emplace_back(at, std::move(shot));
        }
        return shots;
    }

    // The texts of the last shot that had any, for a failure's message.
    const std::string& Last() const { return last_; }

    // The texts of the first shot from now on, within `limit`, for which `shows` holds.
    std::optional<std::vector<ShotText>> WaitForShot(
        const std::function<bool(const std::vector<ShotText>&)>& shows,
        std::chrono::seconds limit = std::chrono::seconds(30)) {
        const Clock::time_point until = Clock::now() + limit;
        while (Clock::now() < until) {
            for (std::vector<ShotText>& shot : NextShots()) {
                if (shows(shot))
                    return std::move(shot);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

  private:
    // Without a receiver the program asks the driver to check it: OK, as a driver would,
    // and again only when it still shows a while later. Each shot lists the box while it
    // stands, and the shots taken before the click came in still show it: a click on each
    // would land on the map once the box went.
    void AnswerReceiverBox(const std::vector<ShotText>& shot) {
        bool box = false;
        for (const ShotText& text : shot)
            box = box || text.text == "Please make sure the GPS";
        if (box && At(shot, "OK") && Clock::now() - answered_ > std::chrono::seconds(4)) {
            ClickOn(*At(shot, "OK"));
            answered_ = Clock::now();
        }
    }

    fs::path shots_;
    int scale_;
    int next_ = 1;
    std::string last_;
    Clock::time_point answered_{};
};

}  // namespace programs_test
