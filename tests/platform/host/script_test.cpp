// Scripted runs: the script's language and a run on the manual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/script.h"
#include "platform/user/dialogs.h"
#include "platform/user/shown_windows.h"
#include "platform/user/tab_control.h"
#include "tests/support/temp_root.h"
#include "tests/support/test_child.h"

namespace {

namespace fs = std::filesystem;
using platform::host::ScriptAction;
using platform::host::ScriptLine;

class ScriptTest : public testing_support::RootsTest {
  protected:
    fs::path Write(const std::string& text) {
        fs::path file = roots_.base() / "run.script";
        std::ofstream(file) << text;
        return file;
    }
    std::optional<std::vector<ScriptLine>> Read(const std::string& text, std::string* error) {
        return platform::host::ReadScript(Write(text), 240, 320, error);
    }
};

TEST_F(ScriptTest, EveryFormReadsAndAPlainAnswerWaitsFromTheStart) {
    std::string error;
    auto lines = Read(
        "# a drive\n"
        "file \\My Documents\\drive.gps\n"
        "\n"
        "at 1000 command 3021\n"
        "idle tap 12 300\n"
        "at 0x10 key escape\n"
        "every 1000 shots out dir\n"
        "answer 6\n"
        "file cancel\n"
        "at 5000 shot last one.png\n"
        "at 6000 resume\n"
        "at 7000 close\n"
        "press 3017\n"
        "hold 12 40 750\n"
        "when \"Set Destination\" key escape\n"
        "when Route press 1\n"
        "when DEST after 3000 command 3068\n",
        &error);
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), 15u);
    const ScriptLine& file = (*lines)[0];
    EXPECT_EQ(file.when, ScriptLine::When::Start);
    EXPECT_EQ(file.action.kind, ScriptAction::Kind::File);
    EXPECT_EQ(file.action.file, std::u16string(u"\\My Documents\\drive.gps"));
    EXPECT_EQ(file.number, 2);
    EXPECT_EQ((*lines)[1].at, 1000u);
    EXPECT_EQ((*lines)[1].action.value, 3021u);
    EXPECT_EQ((*lines)[2].when, ScriptLine::When::Idle);
    EXPECT_EQ((*lines)[2].action.point.y, 300);
    EXPECT_EQ((*lines)[3].at, 16u);
    EXPECT_EQ((*lines)[3].action.value, static_cast<UINT>(VK_ESCAPE));
    EXPECT_EQ((*lines)[4].action.period, 1000u);
    EXPECT_EQ((*lines)[4].action.path, fs::path("out dir"));
    EXPECT_EQ((*lines)[5].action.value, 6u);
    EXPECT_FALSE((*lines)[6].action.file.has_value());
    EXPECT_EQ((*lines)[7].action.path, fs::path("last one.png"));
    EXPECT_EQ((*lines)[8].action.kind, ScriptAction::Kind::Resume);
    EXPECT_EQ((*lines)[9].action.kind, ScriptAction::Kind::Close);
    EXPECT_EQ((*lines)[10].action.kind, ScriptAction::Kind::Press);
    EXPECT_EQ((*lines)[10].action.value, 3017u);
    EXPECT_EQ((*lines)[11].action.kind, ScriptAction::Kind::Hold);
    EXPECT_EQ((*lines)[11].action.point.x, 12);
    EXPECT_EQ((*lines)[11].action.period, 750u);
    EXPECT_EQ((*lines)[12].when, ScriptLine::When::Text);
    EXPECT_EQ((*lines)[12].text, u"Set Destination");
    EXPECT_EQ((*lines)[12].action.value, static_cast<UINT>(VK_ESCAPE));
    EXPECT_EQ((*lines)[13].text, u"Route");
    EXPECT_EQ((*lines)[13].action.kind, ScriptAction::Kind::Press);
    EXPECT_EQ((*lines)[13].index, 13);
    EXPECT_EQ((*lines)[13].after, 0u);
    EXPECT_EQ((*lines)[14].text, u"DEST");
    EXPECT_EQ((*lines)[14].after, 3000u);
    EXPECT_EQ((*lines)[14].action.kind, ScriptAction::Kind::Command);
    EXPECT_EQ((*lines)[14].action.value, 3068u);
}

TEST_F(ScriptTest, ABadLineIsNamedWithItsNumber) {
    const char* bad[] = {
        "at soon close",    "at 100",        "at -5 close",     "tap 240 10",
        "tap 10",           "key NOSUCHKEY", "key F13",         "command 0",
        "answer 70000",     "close now",     "every 0 shots d", "every 10 shot d",
        "every 10 shots",   "shot",          "shot list.txt",   "file",
        "frobnicate 1 2 3", "press 0",       "hold 10 20",      "hold 10 20 0",
        "hold 300 20 5",    "when",          "when \"\" close", "when \"open",
        "when word",        "when w after",  "when w after 9",  "when w after x",
    };
    for (const char* line : bad) {
        std::string error;
        EXPECT_FALSE(Read(std::string("close\n") + line + "\n", &error)) << line;
        EXPECT_NE(error.find(":2: "), std::string::npos) << line << " -> " << error;
    }
    std::string error;
    EXPECT_FALSE(platform::host::ReadScript(roots_.base() / "missing", 240, 320, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

TEST(ScriptKeys, NamesLettersDigitsAndCodes) {
    struct Case {
        const char* name;
        UINT key;
    };
    const Case cases[] = {
        {"RETURN", VK_RETURN},
        {"return", VK_RETURN},
        {"LEFT", VK_LEFT},
        {"UP", VK_UP},
        {"F1", VK_F1},
        {"f12", VK_F12},
        {"APP3", VK_APP3},
        {"A", 'A'},
        {"z", 'Z'},
        {"7", '7'},
        {"13", 13},
        {"0x26", VK_UP},
        {"F0", 0},
        {"F13", 0},
        {"255", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::host::VirtualKeyNamed(c.name), c.key) << c.name;
    }
}

// --- A run --------------------------------------------------------------------------

struct Seen {
    UINT message;
    WPARAM wParam;
    uint64_t at;
};
std::vector<Seen> g_seen;

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // Command 1 draws the window again.
            if (LOWORD(wParam) == 1) {
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            g_seen.push_back({message, wParam, platform::ClockMilliseconds()});
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_KEYDOWN:
            g_seen.push_back({message, wParam, platform::ClockMilliseconds()});
            return 0;
        case WM_NOTIFY:
            g_seen.push_back({message, reinterpret_cast<const NMHDR*>(lParam)->code,
                              platform::ClockMilliseconds()});
            return 0;
        case WM_CLOSE:
            g_seen.push_back({message, wParam, platform::ClockMilliseconds()});
            DestroyWindow(hwnd);
            return 0;
        case WM_PAINT: {
            // As the map view does: into a buffer, then the buffer onto the window.
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            HDC buffer = CreateCompatibleDC(dc);
            HBITMAP bitmap = CreateCompatibleBitmap(dc, 100, 40);
            HGDIOBJ old = SelectObject(buffer, bitmap);
            const std::u16string text = u"ETA 12:30";
            ExtTextOutW(buffer, 5, 6, 0, nullptr, text.data(), static_cast<UINT>(text.size()),
                        nullptr);
            BitBlt(dc, 20, 30, 100, 40, buffer, 0, 0, SRCCOPY);
            SelectObject(buffer, old);
            DeleteObject(bitmap);
            DeleteDC(buffer);
            EndPaint(hwnd, &paint);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

const Seen* Find(UINT message) {
    for (const Seen& seen : g_seen) {
        if (seen.message == message) {
            return &seen;
        }
    }
    return nullptr;
}

// The run until the window goes or the script ends it; the exit status then, or -1.
int RunFor(HWND main, int steps) {
    try {
        for (int step = 0; step < steps && IsWindow(main); ++step) {
            platform::AdvanceClockAndPump(100);
        }
    } catch (const platform::ProcessExit& exit) {
        return static_cast<int>(exit.exitCode);
    }
    return -1;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

HWND MakeScriptedMain(DWORD style = WS_POPUP | WS_VISIBLE);

class ScriptRunTest : public ScriptTest {
  protected:
    // A headless host on the manual clock running `script`, with the main window shown
    // and painted; null when the window could not be made.
    HWND StartScriptedMain(const std::string& script) {
        setenv("PATHLUME_SCRIPT", Write(script).c_str(), 1);
        platform::UseManualClock(true);
        platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
        g_seen.clear();
        HWND main = MakeScriptedMain();
        platform::PumpUntilIdle();
        return main;
    }
    void TearDown() override {
        platform::StopHost();
        unsetenv("PATHLUME_SCRIPT");
        platform::UseManualClock(false);
        platform::ClearMessageBoxes();
        platform::ClearFileDialogs();
    }
};

TEST_F(ScriptRunTest, ActionsComeOnTimeShotsListTheTextsAndAnswersWait) {
    const fs::path shots = roots_.base() / "shots";
    setenv("PATHLUME_SCRIPT",
           Write("answer 7\n"
                 "file \\My Documents\\drive.gps\n"
                 "idle command 3021\n"
                 "at 1000 tap 10 20\n"
                 "at 2000 key RETURN\n"
                 "at 1200 shot " +
                 (roots_.base() / "named.png").string() +
                 "\n"
                 "every 500 shots " +
                 shots.string() +
                 "\n"
                 "at 2600 close\n")
               .c_str(),
           1);
    platform::UseManualClock(true);
    platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
    g_seen.clear();

    // The answers wait for their box and dialog, which come before any window.
    EXPECT_EQ(MessageBoxW(nullptr, u"Continue?", u"Route", MB_YESNO), IDNO);
    WCHAR path[MAX_PATH] = {};
    OPENFILENAMEW open{};
    open.lStructSize = sizeof open;
    open.lpstrFile = path;
    open.nMaxFile = MAX_PATH;
    EXPECT_TRUE(GetOpenFileNameW(&open));
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\drive.gps");

    const uint64_t shown = platform::ClockMilliseconds();
    HWND main = MakeScriptedMain();
    ASSERT_TRUE(main);
    EXPECT_EQ(RunFor(main, 40), -1);
    EXPECT_FALSE(IsWindow(main));

    const Seen* command = Find(WM_COMMAND);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->wParam, 3021u);
    // The script started with the box; the idle line waited while the boxes before the
    // window were up, and came at the first look after them.
    EXPECT_GE(command->at, shown);
    EXPECT_LE(command->at, shown + 100);
    ASSERT_NE(Find(WM_LBUTTONDOWN), nullptr);
    EXPECT_EQ(Find(WM_LBUTTONDOWN)->at - shown, 1000u);
    ASSERT_NE(Find(WM_KEYDOWN), nullptr);
    EXPECT_EQ(Find(WM_KEYDOWN)->wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(Find(WM_KEYDOWN)->at - shown, 2000u);
    ASSERT_NE(Find(WM_CLOSE), nullptr);
    EXPECT_EQ(Find(WM_CLOSE)->at - shown, 2600u);

    // A shot every 500 ms, each with its time; the first lists the text painted before it,
    // in screen pixels.
    for (const char* name : {"000001", "000002", "000003", "000004", "000005"}) {
        EXPECT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
        EXPECT_TRUE(fs::exists(shots / (std::string(name) + ".txt"))) << name;
    }
    EXPECT_FALSE(fs::exists(shots / "000006.png"));
    // Each lists what it shows: the text still stands in the second.
    EXPECT_EQ(ReadText(shots / "000001.txt"), "@ 510\n25 36 ETA 12:30\n");
    EXPECT_EQ(ReadText(shots / "000002.txt"), "@ 1010\n25 36 ETA 12:30\n");
    // A shot of its own has its list beside it.
    EXPECT_TRUE(fs::exists(roots_.base() / "named.png"));
    EXPECT_EQ(ReadText(roots_.base() / "named.txt"), "@ 1200\n25 36 ETA 12:30\n");
}

std::vector<Seen> All(UINT message) {
    std::vector<Seen> all;
    for (const Seen& seen : g_seen) {
        if (seen.message == message) {
            all.push_back(seen);
        }
    }
    return all;
}

// The test's main window over the whole screen, shown unless `style` says otherwise.
HWND MakeScriptedMain(DWORD style) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MainProc;
    windowClass.lpszClassName = u"ScriptedMain";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, u"ScriptedMain", u"", style, 0, 0, 240, 320, nullptr, nullptr,
                           nullptr, nullptr);
}

// The one command the window took was `id`.
void ExpectOneCommand(WPARAM id) {
    const std::vector<Seen> commands = All(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, id);
}

TEST_F(ScriptRunTest, WhenWaitsForItsTextAfterTheLineBeforeAndHoldReleasesLater) {
    // The window shows "ETA 12:30" at once, but the first `when` watches only from the
    // command on (at 1000), which has the window drawn again; the second waits for a
    // text that comes only when the key (which the first runs) is pressed.
    setenv("PATHLUME_SCRIPT",
           Write("at 1000 command 1\n"
                 "when \"ETA 12\" key RETURN\n"
                 "when ETA press 42\n"
                 "at 3000 hold 15 25 400\n"
                 "at 4000 close\n")
               .c_str(),
           1);
    platform::UseManualClock(true);
    platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
    g_seen.clear();
    const uint64_t shown = platform::ClockMilliseconds();
    HWND main = MakeScriptedMain();
    ASSERT_TRUE(main);
    EXPECT_EQ(RunFor(main, 60), -1);
    EXPECT_FALSE(IsWindow(main));

    ASSERT_NE(Find(WM_KEYDOWN), nullptr);
    const uint64_t key = Find(WM_KEYDOWN)->at - shown;
    EXPECT_GE(key, 1000u);
    EXPECT_LE(key, 1200u);
    // No text came after the key: the press waits, and the run went on without it.
    ExpectOneCommand(1u);
    ASSERT_NE(Find(WM_LBUTTONDOWN), nullptr);
    ASSERT_NE(Find(WM_LBUTTONUP), nullptr);
    EXPECT_EQ(Find(WM_LBUTTONDOWN)->at - shown, 3000u);
    EXPECT_EQ(Find(WM_LBUTTONUP)->at - shown, 3400u);
}

TEST_F(ScriptRunTest, PressClicksOnlyAControlAUserCouldClick) {
    // Button 42 at (40, 200) of the screen; what stands in a user's way is set per case.
    // In an owned popup that reaches below its owner, the owner does not clip it.
    enum class Way { Open, Disabled, Hidden, Covered, NoSuchControl, InOwnedPopup };
    for (Way way : {Way::Open, Way::Disabled, Way::Hidden, Way::Covered, Way::NoSuchControl,
                    Way::InOwnedPopup}) {
        SCOPED_TRACE(static_cast<int>(way));
        setenv("PATHLUME_SCRIPT", Write("when ETA press 42\nat 2000 close\n").c_str(), 1);
        platform::UseManualClock(true);
        platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
        g_seen.clear();
        HWND main = MakeScriptedMain();
        ASSERT_TRUE(main);
        DWORD style = WS_CHILD | BS_PUSHBUTTON;
        if (way != Way::Hidden)
            style |= WS_VISIBLE;
        if (way == Way::Disabled)
            style |= WS_DISABLED;
        const int id = way == Way::NoSuchControl ? 43 : 42;
        HWND parent = main;
        int top = 200;
        if (way == Way::InOwnedPopup) {
            SetWindowPos(main, nullptr, 0, 0, 240, 100, SWP_NOMOVE | SWP_NOZORDER);
            parent = CreateWindowExW(0, u"ScriptedMain", u"", WS_POPUP | WS_VISIBLE, 0, 100, 240,
                                     220, main, nullptr, nullptr, nullptr);
            top = 100;
        }
        CreateWindowExW(0, u"BUTTON", u"Go", style, 40, top, 60, 24, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        HWND cover = nullptr;
        if (way == Way::Covered)
            cover = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 190, 240, 40, main,
                                    nullptr, nullptr, nullptr);
        if (cover)
            SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        const int status = RunFor(main, 30);
        if (way == Way::Open || way == Way::InOwnedPopup) {
            EXPECT_EQ(status, -1);
            ASSERT_NE(Find(WM_COMMAND), nullptr);
            EXPECT_EQ(LOWORD(Find(WM_COMMAND)->wParam), 42u);
            EXPECT_EQ(HIWORD(Find(WM_COMMAND)->wParam), static_cast<WORD>(BN_CLICKED));
        } else {
            EXPECT_EQ(status, 2);
            EXPECT_EQ(Find(WM_COMMAND), nullptr);
        }
        if (IsWindow(main))
            DestroyWindow(main);
        platform::StopHost();
    }
}

// A dialog procedure that does nothing of its own.
INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// Another thread that moves the manual clock on while this one runs a modal loop:
// 100 ms a step, each once this thread waits with nothing left to do at the time the
// clock stands at (so no timer is passed over however late it runs), for `steps`
// steps or until Stop(); then `last` runs there (the end of a loop the script did
// not end).
class ClockDriver {
  public:
    ClockDriver(int steps, std::function<void()> last)
        : thread_([this, steps, last, ui = GetCurrentThreadId()] {
              for (int step = 0; step < steps && !done_; ++step) {
                  if (!WaitUntilIdle(ui)) {
                      ADD_FAILURE() << "the loop's thread never waited after step " << step;
                      break;
                  }
                  platform::AdvanceClock(100);
              }
              if (!done_)
                  last();
          }) {}
    ~ClockDriver() { Stop(); }
    void Stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

  private:
    // Looks at done_ now and then: a run that ended does not wait again.
    bool WaitUntilIdle(DWORD ui) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!platform::WaitUntilThreadIdle(ui, 50)) {
            if (done_)
                return true;
            if (std::chrono::steady_clock::now() > limit)
                return false;
        }
        return true;
    }

    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A modal dialog over the main window (run by `proc`, `top` dialog units down), its
// loop on this thread while the clock moves on `steps` steps; the exit status the
// script ended the run with, or -1.
int RunUnderModalDialog(HWND main, int steps, DLGPROC proc = PlainDialog, short top = 0) {
    ClockDriver clock(steps, [] {
        if (HWND dialog = platform::NewestModalDialog())
            EndDialog(dialog, IDCANCEL);
    });
    platform::DialogTemplate box;
    box.caption = u"Connecting";
    box.y = top;
    box.cx = 100;
    box.cy = 40;
    box.items = {
        platform::DialogItem(u"STATIC", u"Waiting for the link", 1, WS_VISIBLE, 4, 4, 92, 10)};
    int status = -1;
    try {
        DialogBoxIndirectParamW(nullptr, &box, main, proc, 0);
    } catch (const platform::ProcessExit& exit) {
        status = static_cast<int>(exit.exitCode);
    }
    clock.Stop();
    // A run ended inside the loop leaves the dialog behind.
    if (HWND left = FindWindowW(u"#32770", nullptr))
        DestroyWindow(left);
    return status;
}

TEST_F(ScriptRunTest, WhileAModalDialogIsUpACommandIsRefusedAndAWaitSaysWhereItWaits) {
    struct Case {
        const char* script;
        // ms after the start, within the clock's step of 100 ms.
        uint64_t endsAfter;
        const char* says;
    };
    const Case cases[] = {
        {"at 500 command 3021\n", 500, "command 3021 while \"Connecting\" is up"},
        // The wait's limit holds with nothing else happening in the dialog's loop; what
        // shows then is said (the main window's text is under the dialog).
        {"when \"Never shown\" close\n", 60000,
         "line 1: \"Never shown\" waits behind \"Connecting\", which is up; the screen "
         "shows \"Connecting\" \"Waiting for the link\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        HWND main = StartScriptedMain(c.script);
        ASSERT_TRUE(main);
        const uint64_t shown = platform::ClockMilliseconds();
        testing::internal::CaptureStderr();
        const int status = RunUnderModalDialog(main, 700);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 2);
        const uint64_t ended = platform::ClockMilliseconds() - shown;
        EXPECT_GE(ended, c.endsAfter);
        EXPECT_LE(ended, c.endsAfter + 100);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(Find(WM_COMMAND), nullptr);
        if (IsWindow(main))
            DestroyWindow(main);
        platform::StopHost();
    }
}

// A user-interface thread held in a wait never runs the script's timer: the limit
// ends the run all the same (the clock moved on 500 ms every real millisecond), unless
// someone sees the window ("person"), for whom the wait has no limit: five minutes and
// ten seconds pass and the run goes on. A host begun without waiting for its backend
// ("begun", as the program starts it) keeps the limit from its start.
TEST_CHILD(hold_the_interface_thread) {
    platform::UseManualClock(true);
    setenv("PATHLUME_SCRIPT", args.at(0).c_str(), 1);
    const std::string how = args.size() > 1 ? args[1] : "";
    if (how == "begun")
        platform::BeginHost({240, 320, 96, platform::HostBackend::Headless});
    else
        platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
    const bool person = how == "person";
    if (person)
        platform::SetBoxUser(platform::BoxUser::Person);
    if (!MakeScriptedMain())
        return 4;
    platform::PumpUntilIdle();
    // Without a person only the limit ends this loop, however late its thread runs: 30 s
    // of real time are thousands of the clock's seconds.
    const uint64_t start = platform::ClockMilliseconds();
    const auto began = std::chrono::steady_clock::now();
    while (person ? platform::ClockMilliseconds() - start < 310000
                  : std::chrono::steady_clock::now() - began < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        platform::AdvanceClock(500);
    }
    platform::StopHost();
    return 5;
}

TEST_F(ScriptRunTest, TheWaitsLimitHoldsWhileTheInterfaceThreadIsHeld) {
    const std::string script = Write("when \"Never shown\" close\n").string();
    EXPECT_EQ(testing_support::RunChild("hold_the_interface_thread", {script}), 2);
    EXPECT_EQ(testing_support::RunChild("hold_the_interface_thread", {script, "begun"}), 2);
    EXPECT_EQ(testing_support::RunChild("hold_the_interface_thread", {script, "person"}), 5);
}

TEST_F(ScriptRunTest, AShotListsOnlyTheTextsThatShowInIt) {
    // The main window's "ETA 12:30" lies under a window above it; that window's own
    // text shows.
    const fs::path shots = roots_.base() / "shots";
    setenv("PATHLUME_SCRIPT",
           Write("every 500 shots " + shots.string() + "\nat 600 close\n").c_str(), 1);
    platform::UseManualClock(true);
    platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
    HWND main = MakeScriptedMain();
    ASSERT_TRUE(main);
    HWND cover = CreateWindowExW(0, u"STATIC", u"Cover", WS_POPUP | WS_VISIBLE, 0, 20, 240, 60,
                                 main, nullptr, nullptr, nullptr);
    ASSERT_TRUE(cover);
    RunFor(main, 10);
    const std::string texts = ReadText(shots / "000001.txt");
    EXPECT_EQ(texts.find("ETA"), std::string::npos) << texts;
    EXPECT_NE(texts.find("Cover"), std::string::npos) << texts;
    if (IsWindow(cover))
        DestroyWindow(cover);
}

// A window that shows its text for less than a look, hidden or destroyed before the
// next one, is still seen: the look just before it goes finds the text, and the
// line's action runs at the next tick.
TEST_F(ScriptRunTest, AWhenLineSeesTheTextOfAWindowThatGoesBeforeTheNextLook) {
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroyed" : "hidden");
        HWND main = StartScriptedMain("when \"16 of 16\" command 7\nat 3000 close\n");
        ASSERT_TRUE(main);
        HWND progress = CreateWindowExW(0, u"STATIC", u"16 of 16", WS_POPUP | WS_VISIBLE, 0, 20,
                                        240, 60, main, nullptr, nullptr, nullptr);
        ASSERT_TRUE(progress);
        UpdateWindow(progress);  // drawn, then gone with no tick between
        if (destroy)
            DestroyWindow(progress);
        else
            ShowWindow(progress, SW_HIDE);
        EXPECT_EQ(RunFor(main, 40), -1);
        ExpectOneCommand(7u);
        if (IsWindow(progress))
            DestroyWindow(progress);
        if (IsWindow(main))
            DestroyWindow(main);
        platform::StopHost();
    }
}

TEST_F(ScriptRunTest, PickTapsTheTabWhoseTextBeginsWithTheChoice) {
    setenv("PATHLUME_SCRIPT", Write("when ETA pick 12320 City\nat 2000 close\n").c_str(), 1);
    platform::UseManualClock(true);
    platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
    g_seen.clear();
    HWND main = MakeScriptedMain();
    ASSERT_TRUE(main);
    HWND tabs = CreateWindowExW(0, WC_TABCONTROL, nullptr, WS_CHILD | WS_VISIBLE, 0, 200, 240, 20,
                                main, reinterpret_cast<HMENU>(12320), nullptr, nullptr);
    for (const char16_t* text : {u"   Regions   ", u"   City/Radius   "}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(tabs, TCM_INSERTITEMW, 2, reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
    bool chosen = false;
    for (int step = 0; step < 30 && IsWindow(main); ++step) {
        chosen = chosen || SendMessageW(tabs, TCM_GETCURSEL, 0, 0) == 1;
        platform::AdvanceClockAndPump(100);
    }
    EXPECT_TRUE(chosen);
    std::vector<WPARAM> codes;
    for (const Seen& seen : g_seen)
        if (seen.message == WM_NOTIFY)
            codes.push_back(seen.wParam);
    EXPECT_EQ(codes, (std::vector<WPARAM>{TCN_SELCHANGING, TCN_SELCHANGE}));
}

TEST_F(ScriptRunTest, ATextThatNeverComesEndsTheRunWithStatus2After60Seconds) {
    setenv("PATHLUME_SCRIPT", Write("when \"Never shown\" close\n").c_str(), 1);
    platform::UseManualClock(true);
    platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
    HWND main = MakeScriptedMain();
    ASSERT_TRUE(main);
    const uint64_t shown = platform::ClockMilliseconds();
    try {
        for (int step = 0; step < 700; ++step) {
            platform::AdvanceClockAndPump(100);
        }
        ADD_FAILURE() << "the run went on";
    } catch (const platform::ProcessExit& exit) {
        EXPECT_EQ(exit.exitCode, 2u);
        EXPECT_GE(platform::ClockMilliseconds() - shown, 60000u);
        EXPECT_LE(platform::ClockMilliseconds() - shown, 60200u);
    }
    DestroyWindow(main);
}

TEST_F(ScriptRunTest, AProgramsOwnScriptComesBeforeTheCommonOne) {
    // This program is host_tests: its own script is PATHLUME_SCRIPT_HOST_TESTS.
    setenv("PATHLUME_SCRIPT", Write("idle close\n").c_str(), 1);
    setenv("PATHLUME_SCRIPT_HOST_TESTS", Write("at 10 jump\n").c_str(), 1);
    try {
        platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
        ADD_FAILURE() << "the host started with the common script";
    } catch (const platform::ProcessExit& exit) {
        EXPECT_EQ(exit.exitCode, 2u);
    }
    unsetenv("PATHLUME_SCRIPT_HOST_TESTS");
}

TEST_F(ScriptRunTest, ABadScriptEndsTheStartWithStatus2) {
    setenv("PATHLUME_SCRIPT", Write("at 10 jump\n").c_str(), 1);
    try {
        platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
        ADD_FAILURE() << "the host started";
    } catch (const platform::ProcessExit& exit) {
        EXPECT_EQ(exit.exitCode, 2u);
    }
}

// --- Drag ---------------------------------------------------------------------------

struct PenEvent {
    UINT message;
    POINT at;
    uint64_t ms;
};
std::vector<PenEvent> g_pen;

LRESULT CALLBACK PenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            g_pen.push_back({message,
                             {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)},
                             platform::ClockMilliseconds()});
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

TEST_F(ScriptTest, ADragNeedsTwoDifferentPointsOnTheScreenAndAPositiveTime) {
    std::string error;
    auto lines = Read("drag 20 40 120 90 250\nat 5 drag 239 319 0 0\n", &error);
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), 2u);
    const ScriptAction& timed = (*lines)[0].action;
    EXPECT_EQ(timed.kind, ScriptAction::Kind::Drag);
    EXPECT_EQ(timed.point.x, 20);
    EXPECT_EQ(timed.point.y, 40);
    EXPECT_EQ(timed.to.x, 120);
    EXPECT_EQ(timed.to.y, 90);
    EXPECT_EQ(timed.period, 250u);
    EXPECT_EQ((*lines)[1].action.period, 500u);  // without MS
    for (const char* bad : {"drag 10 20 30", "drag 10 20 10 20", "drag 10 20 240 20",
                            "drag 10 20 30 320", "drag 1 2 3 4 0", "drag 1 2 3 4 5 6"}) {
        EXPECT_FALSE(Read(bad, &error)) << bad;
        EXPECT_NE(error.find(":1: "), std::string::npos) << bad << " -> " << error;
        EXPECT_NE(error.find("drag"), std::string::npos) << bad << " -> " << error;
    }
}

TEST_F(ScriptRunTest, ADragPressesMovesAlongTheLineEvery20MsAndLetsGoAtItsEnd) {
    HWND main = StartScriptedMain("at 1000 drag 20 40 120 90 100\nat 2000 close\n");
    ASSERT_TRUE(main);
    const uint64_t shown = platform::ClockMilliseconds();
    SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PenProc));
    g_pen.clear();
    for (int step = 0; step < 300 && IsWindow(main); ++step) {
        platform::AdvanceClockAndPump(10);
    }
    EXPECT_FALSE(IsWindow(main));

    ASSERT_EQ(g_pen.size(), 7u);
    EXPECT_EQ(g_pen.front().message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(g_pen.front().at.x, 20);
    EXPECT_EQ(g_pen.front().at.y, 40);
    EXPECT_EQ(g_pen.front().ms - shown, 1000u);
    // Five moves, 20 ms and a fifth of the way apart, the last at the end point.
    for (size_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(g_pen[i].message, static_cast<UINT>(WM_MOUSEMOVE)) << i;
        EXPECT_EQ(g_pen[i].at.x, static_cast<LONG>(20 + 20 * i)) << i;
        EXPECT_EQ(g_pen[i].at.y, static_cast<LONG>(40 + 10 * i)) << i;
        EXPECT_EQ(g_pen[i].ms - shown, 1000u + 20 * i) << i;
    }
    EXPECT_EQ(g_pen.back().message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(g_pen.back().at.x, 120);
    EXPECT_EQ(g_pen.back().at.y, 90);
    EXPECT_EQ(g_pen.back().ms - shown, 1100u);
}

// A box is drawn headless and answered by a tap on its button: an answer it has no
// button for ends the run with status 2, saying so.
TEST_F(ScriptRunTest, AnAnswerIsATapOnTheDrawnBoxsButton) {
    HWND main = StartScriptedMain("answer 4\n");
    ASSERT_TRUE(main);
    EXPECT_TRUE(platform::IsDrawnMessageBox());
    testing::internal::CaptureStderr();
    int status = -1;
    try {
        MessageBoxW(main, u"Continue?", u"Route", MB_YESNO);
    } catch (const platform::ProcessExit& exit) {
        status = static_cast<int>(exit.exitCode);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    if (HWND left = FindWindowW(u"#32770", nullptr))
        DestroyWindow(left);
    EXPECT_EQ(status, 2);
    EXPECT_NE(said.find("Route: Continue?"), std::string::npos) << said;
    EXPECT_NE(said.find("answer 4: \"Route\" shows no such button"), std::string::npos) << said;
}

// A box whose text a `when` line sees while the box's scripted answer is still to be
// tapped (the script's look comes before the box's, as on a busy thread): the line's
// press or command, aimed at the window under the box, waits until the box is gone.
TEST_F(ScriptRunTest, ALineAfterAnAnsweredBoxWaitsUntilTheBoxIsGone) {
    for (const char* action : {"press 42", "command 5"}) {
        SCOPED_TRACE(action);
        HWND main = StartScriptedMain("answer 1\nwhen Continue? " + std::string(action) +
                                      "\nat 3000 close\n");
        ASSERT_TRUE(main);
        // Beside the box, which is in the middle of the screen.
        ASSERT_TRUE(CreateWindowExW(
            0, u"BUTTON", u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 150, 0, 80, 24, main,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(42)), nullptr, nullptr));
        platform::PumpUntilIdle();
        // The script's next look is due as the box comes up: it sees the box's text
        // before the box has taken its answer.
        platform::AdvanceClock(100);
        int answer = 0;
        int status = -1;
        try {
            answer = MessageBoxW(nullptr, u"Continue?", u"Route", MB_OKCANCEL);
            EXPECT_EQ(Find(WM_COMMAND), nullptr);
            status = RunFor(main, 40);
        } catch (const platform::ProcessExit& exit) {
            status = static_cast<int>(exit.exitCode);
        }
        EXPECT_EQ(status, -1);
        EXPECT_EQ(answer, IDOK);
        ASSERT_NE(Find(WM_COMMAND), nullptr);
        EXPECT_EQ(LOWORD(Find(WM_COMMAND)->wParam), std::string(action) == "press 42" ? 42u : 5u);
        if (HWND left = FindWindowW(u"#32770", nullptr))
            DestroyWindow(left);
        if (IsWindow(main))
            DestroyWindow(main);
        platform::StopHost();
        platform::ClearMessageBoxes();
    }
}

// --- Waiting for what a line needs ------------------------------------------------

// A box that comes up while a dialog of this thread is newer, its answer queued while
// that dialog is in front: once the dialog ends and the box is in front, the box takes
// its answer.
TEST_F(ScriptRunTest, ABoxTakesItsAnswerOnceADialogInFrontOfItEnds) {
    HWND main = StartScriptedMain("when \"Waiting for the link\" answer 1\n");
    ASSERT_TRUE(main);
    std::atomic<int> answer{-1};
    std::thread other([&] { answer = MessageBoxW(nullptr, u"Continue?", u"Route", MB_OKCANCEL); });
    // The box is up (its thread waits for a tap) before the dialog comes over it.
    for (int i = 0; i < 5000 && !platform::NewestModalDialog(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(platform::NewestModalDialog());
    EXPECT_EQ(RunUnderModalDialog(main, 30), -1);
    // Ended here when the box never took it.
    for (int i = 0; i < 5000 && answer == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (answer == -1)
        if (HWND box = FindWindowW(u"#32770", nullptr))
            EndDialog(box, IDCANCEL);
    other.join();
    EXPECT_EQ(answer, IDOK);
    DestroyWindow(main);
}

// A text of the main window drawn while a modal dialog over it still runs is beside
// that dialog, not in front: the `when` line waits until the window takes taps again,
// and its press then reaches it.
TEST_F(ScriptRunTest, AWhenLineWaitsUntilTheWindowOfItsTextIsInFront) {
    HWND main = StartScriptedMain("at 500 key F1\nwhen ETA press 42\nat 6000 close\n");
    ASSERT_TRUE(main);
    ASSERT_TRUE(CreateWindowExW(0, u"BUTTON", u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 150, 0,
                                80, 24, main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(42)),
                                nullptr, nullptr));
    platform::PumpUntilIdle();
    // The dialog, below the text, has the main window drawn again at 1000 ms; it ends
    // at 3000.
    const int status = RunUnderModalDialog(
        main, 30,
        [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                SetTimer(dialog, 1, 1000, nullptr);
            } else if (message == WM_TIMER) {
                KillTimer(dialog, 1);
                const HWND owner = GetWindow(dialog, GW_OWNER);
                InvalidateRect(owner, nullptr, FALSE);
                UpdateWindow(owner);
            }
            return FALSE;
        },
        100);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(Find(WM_COMMAND), nullptr);
    EXPECT_EQ(RunFor(main, 40), -1);
    ASSERT_NE(Find(WM_COMMAND), nullptr);
    EXPECT_EQ(LOWORD(Find(WM_COMMAND)->wParam), 42u);
    if (IsWindow(main))
        DestroyWindow(main);
}

// A line that leaves the screen as it was (a shot, the shots' start) arms the `when`
// line after it on what shows: a text that stands still is seen.
TEST_F(ScriptRunTest, AWhenLineAfterAShotSeesATextThatStandsStill) {
    const fs::path shots = roots_.base() / "shots";
    for (const std::string& first : {"at 1000 shot " + (roots_.base() / "one.png").string(),
                                     "every 500 shots " + shots.string()}) {
        SCOPED_TRACE(first);
        // "ETA 12:30" was drawn as the window showed, and is not drawn again.
        HWND main = StartScriptedMain(first + "\nwhen ETA command 9\nat 3000 close\n");
        ASSERT_TRUE(main);
        EXPECT_EQ(RunFor(main, 40), -1);
        ExpectOneCommand(9u);
        if (IsWindow(main))
            DestroyWindow(main);
        platform::StopHost();
    }
}

// A map that moves: each frame fills its buffer, draws its road name one pixel further
// and a name past the part copied onto the window.
LRESULT CALLBACK MovingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    static HBITMAP buffer = nullptr;
    static int frame = 0;
    switch (message) {
        case WM_COMMAND:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            HDC back = CreateCompatibleDC(dc);
            if (!buffer)
                buffer = CreateCompatibleBitmap(dc, 200, 40);
            HGDIOBJ old = SelectObject(back, buffer);
            RECT all{0, 0, 200, 40};
            FillRect(back, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            const std::u16string road = u"ROAD " + std::u16string(1, u'0' + frame % 10);
            ExtTextOutW(back, 5 + frame, 6, 0, nullptr, road.data(), static_cast<UINT>(road.size()),
                        nullptr);
            ExtTextOutW(back, 150, 6, 0, nullptr, u"FAR LN", 6, nullptr);
            ++frame;
            BitBlt(dc, 20, 30, 100, 40, back, 0, 0, SRCCOPY);
            SelectObject(back, old);
            DeleteDC(back);
            EndPaint(hwnd, &paint);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A shot's list is what its picture shows, once each: the road name of the last frame
// where that frame put it, not those of the frames before nor a name outside the copy.
TEST_F(ScriptRunTest, AShotOfAMovingPictureListsWhatItShowsOnce) {
    const fs::path shots = roots_.base() / "shots";
    HWND main = StartScriptedMain("every 500 shots " + shots.string() +
                                  "\nat 100 command 1\nat 200 command 1\nat 300 command 1\n"
                                  "at 700 close\n");
    ASSERT_TRUE(main);
    SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MovingProc));
    InvalidateRect(main, nullptr, FALSE);
    EXPECT_EQ(RunFor(main, 20), -1);
    // Frames 0 to 3: the last stands at 20 + 5 + 3.
    EXPECT_EQ(ReadText(shots / "000001.txt"), "@ 510\n28 36 ROAD 3\n");
}

// The script starts with the program's first window, here a box before the main
// window (as the disclaimer is): a `when` line's limit holds from then, and `at`
// lines come on time while the box is up. Someone who sees the window (a person
// answers the boxes, as in a window) takes as long as they like over the box, as
// over the demo's disclaimer: the `when` line waits without a limit, here five
// minutes, and acts once its text shows after the box.
TEST_F(ScriptRunTest, TheScriptStartsWithAFirstWindowThatIsABox) {
    struct Case {
        const char* script;
        bool person;
        int steps;    // of the clock, 100 ms each, before the box is closed
        int status;   // the run's, -1 when it went on
        int answer;   // the box's, when the run went on
        int command;  // the one the main window took once shown, 0 for none
    };
    const Case cases[] = {
        {"when \"Never shown\" close\n", false, 700, 2, 0, 0},
        {"at 1000 key RETURN\n", false, 700, -1, IDOK, 0},
        {"when ETA command 9\n", true, 3010, -1, IDCANCEL, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        setenv("PATHLUME_SCRIPT", Write(c.script).c_str(), 1);
        platform::UseManualClock(true);
        platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
        if (c.person)
            platform::SetBoxUser(platform::BoxUser::Person);
        g_seen.clear();
        // The main window is made but not shown yet: the box is the first to show.
        HWND main = MakeScriptedMain(WS_POPUP);
        ASSERT_TRUE(main);
        const uint64_t start = platform::ClockMilliseconds();
        ClockDriver clock(c.steps, [] {
            if (HWND box = platform::NewestModalDialog())
                PostMessageW(box, WM_CLOSE, 0, 0);
        });
        int status = -1;
        int answer = 0;
        try {
            answer = MessageBoxW(nullptr, u"Continue?", u"Route", MB_OKCANCEL);
        } catch (const platform::ProcessExit& exit) {
            status = static_cast<int>(exit.exitCode);
        }
        clock.Stop();
        EXPECT_EQ(status, c.status);
        if (status == 2) {
            EXPECT_GE(platform::ClockMilliseconds() - start, 60000u);
            EXPECT_LE(platform::ClockMilliseconds() - start, 60100u);
        } else {
            EXPECT_EQ(answer, c.answer);
            if (c.person)  // five minutes passed
                EXPECT_GE(platform::ClockMilliseconds() - start, 300000u);
            ShowWindow(main, SW_SHOW);
            EXPECT_EQ(RunFor(main, 5), -1);
            if (c.command)
                ExpectOneCommand(static_cast<WPARAM>(c.command));
        }
        if (HWND left = FindWindowW(u"#32770", nullptr))
            DestroyWindow(left);
        DestroyWindow(main);
        platform::StopHost();
    }
}

// A `when` line with `after` acts that long after its text showed, wherever the run's
// clock stood then (a demonstration waits for the map, however long the disclaimer
// stood before it); the line after it watches only from that action on.
TEST_F(ScriptRunTest, WhenAfterActsThatLongAfterItsTextShowed) {
    setenv("PATHLUME_SCRIPT",
           Write("when \"ETA 12\" after 2000 command 1\n"
                 "when ETA key RETURN\n"
                 "at 6000 close\n")
               .c_str(),
           1);
    platform::UseManualClock(true);
    platform::StartHost({240, 320, 96, platform::HostBackend::Headless});
    g_seen.clear();
    // The first window is a box, answered 1.5 s later; the text comes with the main
    // window after it.
    HWND main = MakeScriptedMain(WS_POPUP);
    ASSERT_TRUE(main);
    const uint64_t start = platform::ClockMilliseconds();
    ClockDriver clock(15, [] {
        if (HWND box = platform::NewestModalDialog())
            PostMessageW(box, WM_CLOSE, 0, 0);
    });
    MessageBoxW(nullptr, u"Continue?", u"Route", MB_OKCANCEL);
    clock.Stop();
    ShowWindow(main, SW_SHOW);
    const uint64_t shown = platform::ClockMilliseconds();
    ASSERT_GE(shown - start, 1500u);
    EXPECT_EQ(RunFor(main, 80), -1);
    EXPECT_FALSE(IsWindow(main));
    ASSERT_NE(Find(WM_COMMAND), nullptr);
    const uint64_t command = Find(WM_COMMAND)->at - shown;
    EXPECT_GE(command, 2000u);
    EXPECT_LE(command, 2300u);
    ASSERT_NE(Find(WM_KEYDOWN), nullptr);
    EXPECT_GE(Find(WM_KEYDOWN)->at, Find(WM_COMMAND)->at);
    EXPECT_LE(Find(WM_KEYDOWN)->at - Find(WM_COMMAND)->at, 300u);
}

}  // namespace
