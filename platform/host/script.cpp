// Scripted runs: reading the script, and running it on the user-interface thread
// (a timer on the main window, and the thread's first idle moment), so that every
// action and every shot falls between two messages.
#include "platform/host/script.h"
#include "platform/user/dialogs.h"
#include "platform/user/shown_windows.h"
#include "platform/user/tab_control.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace platform::host {
namespace {

// How often the screen's texts are looked at while a `when` line waits.
constexpr uint64_t kTextPollMs = 50;
// After this long a `when` line that waits behind a box or a modal dialog says so.
constexpr uint64_t kWaitNoticeMs = 10000;
// A drag without its MS takes this long; its pen reports where it is this often.
constexpr uint64_t kDragDefaultMs = 500;
constexpr uint64_t kDragStepMs = 20;
// How long a line aimed at the screen waits for a box that its scripted answer ends.
constexpr uint64_t kBoxGoingWaitMs = 5000;

bool ParseNumber(const std::string& text, uint64_t limit, uint64_t* value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > limit) {
        return false;
    }
    *value = parsed;
    return true;
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Splits off the first word; the rest keeps its inner blanks (paths may have them).
std::string NextWord(std::string* rest) {
    std::string text = Trim(*rest);
    size_t end = text.find_first_of(" \t");
    std::string word = text.substr(0, end);
    *rest = end == std::string::npos ? std::string() : Trim(text.substr(end));
    return word;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Parses an action; the error when it is not one.
std::optional<std::string> ParseAction(std::string rest, int width, int height,
                                       ScriptAction* action) {
    using Kind = ScriptAction::Kind;
    const std::string verb = NextWord(&rest);
    auto noMore = [&]() -> std::optional<std::string> {
        if (!rest.empty()) {
            return "unexpected \"" + rest + "\" after " + verb;
        }
        return std::nullopt;
    };
    uint64_t value = 0;
    if (verb == "tap") {
        uint64_t x = 0;
        uint64_t y = 0;
        if (!ParseNumber(NextWord(&rest), static_cast<uint64_t>(width - 1), &x) ||
            !ParseNumber(NextWord(&rest), static_cast<uint64_t>(height - 1), &y)) {
            return "tap needs X Y on the " + std::to_string(width) + "x" + std::to_string(height) +
                   " screen";
        }
        action->kind = Kind::Tap;
        action->point = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
        return noMore();
    }
    if (verb == "key") {
        action->kind = Kind::Key;
        action->value = VirtualKeyNamed(NextWord(&rest));
        if (action->value == 0) {
            return "key needs a key name (RETURN, ESCAPE, LEFT, F1, A, 7...) or a key code";
        }
        return noMore();
    }
    if (verb == "command" || verb == "answer" || verb == "press") {
        if (!ParseNumber(NextWord(&rest), 0xFFFF, &value) || value == 0) {
            return verb + " needs an id from 1 to 65535";
        }
        action->kind = verb == "command" ? Kind::Command
                       : verb == "press" ? Kind::Press
                                         : Kind::Answer;
        action->value = static_cast<UINT>(value);
        return noMore();
    }
    if (verb == "pick") {
        if (!ParseNumber(NextWord(&rest), 0xFFFF, &value) || value == 0 || rest.empty()) {
            return "pick needs an id from 1 to 65535 and an item's text or a position";
        }
        action->kind = Kind::Pick;
        action->value = static_cast<UINT>(value);
        action->choice = Utf8ToWide(rest);
        return std::nullopt;
    }
    if (verb == "hold") {
        uint64_t x = 0;
        uint64_t y = 0;
        if (!ParseNumber(NextWord(&rest), static_cast<uint64_t>(width - 1), &x) ||
            !ParseNumber(NextWord(&rest), static_cast<uint64_t>(height - 1), &y) ||
            !ParseNumber(NextWord(&rest), 24ull * 3600 * 1000, &value) || value == 0) {
            return "hold needs X Y MS on the " + std::to_string(width) + "x" +
                   std::to_string(height) + " screen";
        }
        action->kind = Kind::Hold;
        action->point = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
        action->period = value;
        return noMore();
    }
    if (verb == "drag") {
        uint64_t coordinates[4] = {};
        bool read = true;
        for (int i = 0; i < 4; ++i) {
            read = read &&
                   ParseNumber(NextWord(&rest), static_cast<uint64_t>((i % 2 ? height : width) - 1),
                               &coordinates[i]);
        }
        value = kDragDefaultMs;
        if (read && !rest.empty()) {
            read = ParseNumber(NextWord(&rest), 24ull * 3600 * 1000, &value) && value != 0;
        }
        if (!read) {
            return "drag needs X1 Y1 X2 Y2 [MS] on the " + std::to_string(width) + "x" +
                   std::to_string(height) + " screen";
        }
        action->kind = Kind::Drag;
        action->point = POINT{static_cast<LONG>(coordinates[0]), static_cast<LONG>(coordinates[1])};
        action->to = POINT{static_cast<LONG>(coordinates[2]), static_cast<LONG>(coordinates[3])};
        if (action->point.x == action->to.x && action->point.y == action->to.y) {
            return "drag needs two different points (a press that stays is a hold)";
        }
        action->period = value;
        return noMore();
    }
    if (verb == "close" || verb == "resume") {
        action->kind = verb == "close" ? Kind::Close : Kind::Resume;
        return noMore();
    }
    if (verb == "shot") {
        // Its list goes beside it as FILE.txt.
        if (!rest.ends_with(".png") || rest.size() == 4) {
            return "shot needs a FILE.png";
        }
        action->kind = Kind::Shot;
        action->path = rest;
        return std::nullopt;
    }
    if (verb == "every") {
        if (!ParseNumber(NextWord(&rest), 24ull * 3600 * 1000, &value) || value == 0 ||
            NextWord(&rest) != "shots" || rest.empty()) {
            return "every needs MS shots DIR";
        }
        action->kind = Kind::Every;
        action->period = value;
        action->path = rest;
        return std::nullopt;
    }
    if (verb == "file") {
        if (rest.empty()) {
            return "file needs a device path or cancel";
        }
        action->kind = Kind::File;
        if (rest != "cancel") {
            action->file = Utf8ToWide(rest);
        }
        return std::nullopt;
    }
    return "unknown action \"" + verb + "\"";
}

// --- Running -----------------------------------------------------------------------

// A `when` line: armed once the line before it ran, then watching the screen's texts.
struct TextWait {
    ScriptLine line;
    int after = -1;  // the index of the line before it; -1: the start
    bool armed = false;
    bool noticed = false;  // said it waits behind a dialog
    uint64_t armedAt = 0;
    // It fires on a text that came onto the screen later than this (ScreenTextLog's
    // serials).
    uint64_t since = 0;
};

struct Runner {
    std::mutex lock;
    std::vector<ScriptLine> timed;  // At lines, by time, then in file order
    std::vector<ScriptLine> idle;
    std::vector<TextWait> waits;
    // `when` lines whose text a window showed as it went, run at the next tick.
    std::vector<ScriptLine> seenGoing;
    // Lines held, in order, while a box that a scripted answer ends is still up; the
    // first since `heldSince`.
    std::deque<ScriptLine> held;
    uint64_t heldSince = 0;
    // One look at the screen at a time: a window going on another thread looks too.
    std::mutex looking;
    DWORD thread = 0;      // the user-interface thread, which ran RunScript
    bool started = false;  // its first window was shown
    uint64_t origin = 0;   // the clock then
    HWND first = nullptr;  // that window
    UINT_PTR timer = 0;    // the script's timer on that thread
    // The serial of the newest text on the screen when the last line that acts on the
    // screen ran.
    uint64_t acted = 0;
    // Every MS shots DIR.
    uint64_t period = 0;
    uint64_t nextShot = 0;
    std::filesystem::path folder;
    int shots = 0;
    // What stands on the screen, for the shots and the `when` lines.
    std::shared_ptr<ScreenTextLog> texts;
};

Runner& TheRunner() {
    static auto* runner = new Runner;
    return *runner;
}

void WriteShot(const std::filesystem::path& file) {
    HDC screen = CreateScreenDC();
    if (!SaveDCAsPng(screen, file)) {
        std::fprintf(stderr, "PATHLUME_SCRIPT: cannot write %s\n", file.c_str());
    }
    DeleteDC(screen);
}

std::u16string Trimmed(std::u16string_view text) {
    const size_t first = text.find_first_not_of(u" \t");
    if (first == std::u16string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(u" \t");
    return std::u16string(text.substr(first, last - first + 1));
}

// Whether a text that stands on the screen shows there now: its window is still shown
// and nothing stands over the middle of the part of its cell inside that window.
bool ShowsNow(const DrawnText& text) {
    if (!text.window) {
        return true;  // drawn on the screen itself
    }
    if (!IsWindow(text.window) || !IsWindowVisible(text.window)) {
        return false;
    }
    RECT window{};
    GetWindowRect(text.window, &window);
    const RECT screen{0, 0, ScreenWidth(), ScreenHeight()};
    RECT shown{};
    if (!IntersectRect(&shown, &text.cell, &window) || !IntersectRect(&shown, &shown, &screen)) {
        return false;
    }
    const HWND top =
        WindowShownAt({(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2});
    return top == text.window || IsChild(text.window, top);
}

// The texts that show on the screen now, in the order they came there. Call without
// the runner's lock.
std::vector<DrawnText> ShowingNow(Runner& runner) {
    std::shared_ptr<ScreenTextLog> texts;
    {
        std::lock_guard<std::mutex> guard(runner.lock);
        texts = runner.texts;
    }
    if (!texts) {
        return {};
    }
    std::vector<DrawnText> shown = texts->Shown();
    std::erase_if(shown, [](const DrawnText& text) { return !ShowsNow(text); });
    return shown;
}

// Whether a user can act on the window of a text: its top-level window is not
// disabled, as the window under a box or a modal dialog still going is.
bool InFront(const DrawnText& text) {
    HWND window = text.window;
    while (window && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
        window = GetParent(window);
    }
    return !window || IsWindowEnabled(window);
}

// The texts that show now, each once, as a line on stderr ends with them: a stuck run
// says what it was looking at. Call without the runner's lock.
std::string ScreenNow(Runner& runner) {
    std::string line;
    for (const DrawnText& text : ShowingNow(runner)) {
        std::string words = WideToUtf8(Trimmed(text.text));
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) {
            words.pop_back();
        }
        if (!words.empty() && line.find("\"" + words + "\"") == std::string::npos) {
            line += (line.empty() ? "" : " ") + ("\"" + words + "\"");
        }
    }
    return line.empty() ? std::string() : "; the screen shows " + line;
}

void WriteTexts(const std::filesystem::path& file, uint64_t takenAt,
                const std::vector<DrawnText>& texts) {
    std::ofstream out(file, std::ios::binary);
    out << "@ " << takenAt << '\n';
    for (const DrawnText& text : texts) {
        const POINT at = text.onSurface;
        if (at.x < 0 || at.y < 0 || at.x >= ScreenWidth() || at.y >= ScreenHeight()) {
            continue;
        }
        out << at.x << ' ' << at.y << ' ' << WideToUtf8(text.text) << '\n';
    }
    if (!out) {
        std::fprintf(stderr, "PATHLUME_SCRIPT: cannot write %s\n", file.c_str());
    }
}

// The picture FILE.png and the list of what it shows, FILE.txt, from the same moment:
// both on this thread, between two messages. Call without the runner's lock.
void TakeShot(Runner& runner, std::filesystem::path file) {
    uint64_t takenAt = 0;
    {
        std::lock_guard<std::mutex> guard(runner.lock);
        takenAt = ClockMilliseconds() - runner.origin;
    }
    WriteShot(file);
    WriteTexts(file.replace_extension(".txt"), takenAt, ShowingNow(runner));
}

// Call without the runner's lock.
void TakeEveryShot(Runner& runner) {
    std::filesystem::path folder;
    int number = 0;
    {
        std::lock_guard<std::mutex> guard(runner.lock);
        folder = runner.folder;
        number = ++runner.shots;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", number);
    TakeShot(runner, folder / name);
}

HWND Target(const Runner& runner) {
    HWND main = MainWindow();
    return main ? main : runner.first;
}

// The window in front: the active window (a dialog while one runs), else the main one.
HWND Front(const Runner& runner) {
    HWND front = GetActiveWindow();
    return front ? front : Target(runner);
}

void ScheduleLocked(Runner& runner);

// Arms the `when` lines that wait for line `index`: each fires on a text that came
// onto the screen after the last line that acts on the screen ran, for a line that
// does not (a shot, an answer) leaves the screen as it was. Call with the runner's
// lock held.
void ArmAfterLocked(Runner& runner, int index) {
    for (TextWait& wait : runner.waits) {
        if (!wait.armed && wait.after == index) {
            wait.armed = true;
            wait.armedAt = ClockMilliseconds();
            wait.since = runner.acted;
        }
    }
}

bool BeginsWith(std::u16string_view item, const std::u16string& choice) {
    const std::u16string trimmed = Trimmed(item);
    return trimmed.size() >= choice.size() && trimmed.compare(0, choice.size(), choice) == 0;
}

// The control of that id inside the window, at any depth.
HWND FindControl(HWND window, int id) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == id && IsWindowVisible(child))
            return child;
        if (HWND inner = FindControl(child, id))
            return inner;
    }
    return nullptr;
}

void NotifyParentCommand(HWND control, int code) {
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
}

bool PickComboItem(HWND combo, const std::u16string& choice) {
    // A click opens the list (the owner may fill it then), picks and closes it.
    NotifyParentCommand(combo, CBN_DROPDOWN);
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int index = 0; index < count; ++index) {
        WCHAR text[512] = {};
        if (SendMessageW(combo, CB_GETLBTEXTLEN, index, 0) >= 511)
            continue;
        SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
        if (!BeginsWith(text, choice))
            continue;
        SendMessageW(combo, CB_SETCURSEL, index, 0);
        NotifyParentCommand(combo, CBN_SELENDOK);
        NotifyParentCommand(combo, CBN_CLOSEUP);
        NotifyParentCommand(combo, CBN_SELCHANGE);
        return true;
    }
    NotifyParentCommand(combo, CBN_CLOSEUP);
    return false;
}

bool PickListItem(HWND list, const std::u16string& choice) {
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int index = 0; index < count; ++index) {
        WCHAR text[512] = {};
        if (SendMessageW(list, LB_GETTEXTLEN, index, 0) >= 511)
            continue;
        SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
        if (!BeginsWith(text, choice))
            continue;
        SendMessageW(list, LB_SETCURSEL, index, 0);
        NotifyParentCommand(list, LBN_SELCHANGE);
        return true;
    }
    return false;
}

// "Parent/Child": a click on the item's state image.
bool PickTreeItem(HWND tree, const std::u16string& path) {
    HTREEITEM item = nullptr;
    HTREEITEM level =
        reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find(u'/', start);
        const std::u16string part = Trimmed(std::u16string_view(path).substr(
            start, slash == std::u16string::npos ? std::u16string::npos : slash - start));
        item = nullptr;
        for (HTREEITEM at = level; at;
             at = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(at)))) {
            WCHAR text[512] = {};
            TVITEMW query{};
            query.mask = TVIF_TEXT;
            query.hItem = at;
            query.pszText = text;
            query.cchTextMax = 511;
            SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
            if (Trimmed(text) == part) {
                item = at;
                break;
            }
        }
        if (!item)
            return false;
        if (slash == std::u16string::npos)
            break;
        SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        level = reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
        start = slash + 1;
    }
    SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    // TVM_GETITEMRECT takes the item in the rectangle it fills.
    RECT label{};
    std::memcpy(&label, &item, sizeof item);
    if (!SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label)))
        return false;
    // The state image lies just before the label.
    const LPARAM at = MAKELPARAM(label.left - 8, (label.top + label.bottom) / 2);
    SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(tree, WM_LBUTTONUP, 0, at);
    return true;
}

bool PickTrackbarPosition(HWND trackbar, const std::u16string& choice) {
    uint64_t position = 0;
    if (!ParseNumber(WideToUtf8(Trimmed(choice)), 0x7FFF, &position))
        return false;
    SendMessageW(trackbar, TBM_SETPOS, TRUE, static_cast<LPARAM>(position));
    SendMessageW(GetParent(trackbar), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(trackbar));
    SendMessageW(GetParent(trackbar), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, position),
                 reinterpret_cast<LPARAM>(trackbar));
    return true;
}

// A tap on the tab, so the control tells its parent as for any tap.
bool PickTab(HWND tabs, const std::u16string& choice) {
    const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int index = 0; index < count; ++index) {
        WCHAR text[512] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 511;
        RECT rect{};
        if (!SendMessageW(tabs, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item)) ||
            !BeginsWith(text, choice) ||
            !SendMessageW(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect)))
            continue;
        POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        // A tab drawn past the control's edge cannot be tapped: not found.
        RECT client{};
        GetClientRect(tabs, &client);
        if (!PtInRect(&client, centre))
            return false;
        ClientToScreen(tabs, &centre);
        PostTap(centre);
        return true;
    }
    return false;
}

// A user's choice in control `id` of the window in front.
bool Pick(HWND front, int id, const std::u16string& choice) {
    HWND control = front ? FindControl(front, id) : nullptr;
    if (!control)
        return false;
    WCHAR className[64] = {};
    GetClassNameW(control, className, 64);
    const std::u16string kind = className;
    const std::u16string wanted = Trimmed(choice);
    if (kind == WC_COMBOBOX)
        return PickComboItem(control, wanted);
    if (kind == u"ListBox")
        return PickListItem(control, wanted);
    if (kind == WC_TREEVIEW)
        return PickTreeItem(control, wanted);
    if (kind == TRACKBAR_CLASS)
        return PickTrackbarPosition(control, wanted);
    if (kind == WC_TABCONTROL)
        return PickTab(control, wanted);
    return false;
}

// The title of a window, for a line on stderr.
std::string TitleOf(HWND window) {
    WCHAR title[128] = {};
    GetWindowTextW(window, title, 128);
    return title[0] ? WideToUtf8(title) : std::string("(untitled)");
}

// A line the script cannot run as a user could: the run ends with status 2.
[[noreturn]] void Refuse(const ScriptLine& line, const std::string& why) {
    std::fprintf(stderr, "PATHLUME_SCRIPT: line %d: %s\n", line.number, why.c_str());
    ExitProcess(2);
}

// Where a click on control `id` of the window in front lands, as a user could make it.
std::optional<POINT> ClickPoint(HWND front, int id) {
    return front && IsWindowEnabled(front) ? ControlTapPoint(FindControl(front, id)) : std::nullopt;
}

// What the pen does later in a hold or a drag: the kind (Move, Release), where, and
// how many ms of the kernel clock from now.
struct PointerStep {
    ScriptAction::Kind kind;
    POINT point;
    uint64_t after;
};

// Puts a line among the timed lines, after the lines due at the same time. Call with
// the runner's lock held.
void InsertTimedLocked(Runner& runner, ScriptLine line) {
    auto at =
        std::upper_bound(runner.timed.begin(), runner.timed.end(), line,
                         [](const ScriptLine& a, const ScriptLine& b) { return a.at < b.at; });
    runner.timed.insert(at, std::move(line));
}

// Puts the pen's later steps among the timed lines.
void QueuePointer(Runner& runner, const std::vector<PointerStep>& steps) {
    std::lock_guard<std::mutex> guard(runner.lock);
    const uint64_t now = ClockMilliseconds() - runner.origin;
    for (const PointerStep& step : steps) {
        ScriptLine line;
        line.at = now + step.after;
        line.action.kind = step.kind;
        line.action.point = step.point;
        line.number = -1;
        line.index = -2;  // no line of the script: arms nothing
        InsertTimedLocked(runner, std::move(line));
    }
    ScheduleLocked(runner);
}

void Act(const ScriptLine& line) {
    using Kind = ScriptAction::Kind;
    const ScriptAction& action = line.action;
    Runner& runner = TheRunner();
    switch (action.kind) {
        case Kind::Tap:
            PostTap(action.point);
            break;
        case Kind::Key:
            PostKeyPress(action.value);
            break;
        case Kind::Command:
            // No user reaches a menu while a box or a modal dialog is up.
            if (HWND dialog = NewestModalDialog(Target(runner))) {
                Refuse(line, "command " + std::to_string(action.value) + " while \"" +
                                 TitleOf(dialog) + "\" is up: tap or press what it shows");
            }
            PostMessageW(Target(runner), WM_COMMAND, action.value, 0);
            break;
        case Kind::Press: {
            HWND front = Front(runner);
            const std::optional<POINT> click = ClickPoint(front, static_cast<int>(action.value));
            if (!click) {
                Refuse(line, "press " + std::to_string(action.value) + ": \"" + TitleOf(front) +
                                 "\" shows no such control that a tap reaches");
            }
            PostTap(*click);
            break;
        }
        case Kind::Hold:
            PostPointerDown(action.point);
            QueuePointer(runner, {{Kind::Release, action.point, action.period}});
            break;
        case Kind::Release:
            PostPointerUp(action.point);
            break;
        case Kind::Drag: {
            // The pen goes down, along the line in even steps, and up at its end.
            PostPointerDown(action.point);
            const uint64_t steps = std::max<uint64_t>(1, action.period / kDragStepMs);
            std::vector<PointerStep> moves;
            for (uint64_t i = 1; i <= steps; ++i) {
                const double part = static_cast<double>(i) / static_cast<double>(steps);
                const POINT at{static_cast<LONG>(std::lround(
                                   action.point.x + (action.to.x - action.point.x) * part)),
                               static_cast<LONG>(std::lround(
                                   action.point.y + (action.to.y - action.point.y) * part))};
                moves.push_back({Kind::Move, at, action.period * i / steps});
            }
            moves.push_back({Kind::Release, action.to, action.period});
            QueuePointer(runner, moves);
            break;
        }
        case Kind::Move:
            PostPointerMove(action.point);
            break;
        case Kind::Pick:
            if (!Pick(Front(runner), static_cast<int>(action.value), action.choice)) {
                std::fprintf(stderr, "PATHLUME_SCRIPT: pick %u: no control or item \"%s\"\n",
                             action.value, WideToUtf8(action.choice).c_str());
                ExitProcess(2);
            }
            break;
        case Kind::Close:
            if (MainWindow())
                PostCloseToMainWindow();
            else
                PostMessageW(runner.first, WM_CLOSE, 0, 0);
            break;
        case Kind::Resume:
            SimulatePowerResume();
            break;
        case Kind::Shot:
            TakeShot(runner, action.path);
            break;
        case Kind::Every: {
            std::error_code error;
            std::filesystem::create_directories(action.path, error);
            std::lock_guard<std::mutex> guard(runner.lock);
            runner.period = action.period;
            runner.folder = action.path;
            runner.nextShot = ClockMilliseconds() + action.period;
            break;
        }
        case Kind::Answer:
            QueueMessageBoxAnswer(static_cast<int>(action.value));
            break;
        case Kind::File:
            QueueFileDialogAnswer(action.file);
            break;
    }
}

// Whether the action is a user's tap, key or choice on what shows, or a command or
// close that goes to the window under the boxes: every action but the script's own
// (answers, shots, a resume) and the pen's moves and release in a hold or a
// drag, which follow its press.
bool AimedAtTheScreen(ScriptAction::Kind kind) {
    using Kind = ScriptAction::Kind;
    switch (kind) {
        case Kind::Release:
        case Kind::Move:
        case Kind::Resume:
        case Kind::Shot:
        case Kind::Every:
        case Kind::Answer:
        case Kind::File:
            return false;
        default:
            return true;
    }
}

// Runs a line of the script now: the `when` lines waiting for it start watching first.
void RunNow(const ScriptLine& line) {
    Runner& runner = TheRunner();
    const bool acts = AimedAtTheScreen(line.action.kind);
    // Asked before the runner's lock is taken: nothing takes the drawing lock under it.
    const uint64_t latest = acts ? ScreenTextLog::LatestSerial() : 0;
    {
        std::lock_guard<std::mutex> guard(runner.lock);
        if (acts) {
            runner.acted = latest;
        }
        ArmAfterLocked(runner, line.index);
        ScheduleLocked(runner);
    }
    Act(line);
}

// Whether the line would be lost or reach the wrong window now: a box that a scripted
// answer ends is still up, or its pen lands on a window a modal dialog still disables
// (one going as the box before it went), where a user's tap does nothing.
bool ShouldWait(const ScriptAction& action) {
    using Kind = ScriptAction::Kind;
    if (!AimedAtTheScreen(action.kind)) {
        return false;
    }
    if (AnsweredBoxGoing()) {
        return true;
    }
    if (action.kind != Kind::Tap && action.kind != Kind::Hold && action.kind != Kind::Drag) {
        return false;
    }
    HWND window = WindowShownAt(action.point);
    while (window && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
        window = GetParent(window);
    }
    return window && !IsWindowEnabled(window) && NewestModalDialog(window);
}

// Runs a line of the script, or holds it (and every line after it) while ShouldWait
// says so. Call without the runner's lock.
void RunLine(const ScriptLine& line) {
    Runner& runner = TheRunner();
    {
        std::lock_guard<std::mutex> guard(runner.lock);
        if (!runner.held.empty()) {
            runner.held.push_back(line);
            return;
        }
    }
    // Asked without the lock: it looks at the windows.
    if (ShouldWait(line.action)) {
        std::lock_guard<std::mutex> guard(runner.lock);
        runner.heldSince = ClockMilliseconds();
        runner.held.push_back(line);
        ScheduleLocked(runner);
        return;
    }
    RunNow(line);
}

// A `when` line whose text showed: its action runs now, or `after` ms from now as a
// timed line (the lines after it wait for that run). Call without the runner's lock.
void RunSeen(const ScriptLine& line) {
    if (line.after == 0) {
        RunLine(line);
        return;
    }
    Runner& runner = TheRunner();
    std::lock_guard<std::mutex> guard(runner.lock);
    ScriptLine later = line;
    later.when = ScriptLine::When::At;
    later.at = ClockMilliseconds() - runner.origin + line.after;
    InsertTimedLocked(runner, std::move(later));
    ScheduleLocked(runner);
}

// Runs the lines held, in order, once the box is gone (each waits kBoxGoingWaitMs at
// the most, then runs, and what it reaches says what stands in the way).
void RunHeld(Runner& runner) {
    for (;;) {
        ScriptLine line;
        bool waited = false;
        {
            std::lock_guard<std::mutex> guard(runner.lock);
            if (runner.held.empty()) {
                return;
            }
            line = runner.held.front();
            waited = ClockMilliseconds() - runner.heldSince >= kBoxGoingWaitMs;
        }
        if (!waited && ShouldWait(line.action)) {
            return;
        }
        {
            std::lock_guard<std::mutex> guard(runner.lock);
            runner.held.pop_front();
            runner.heldSince = ClockMilliseconds();
        }
        RunNow(line);
    }
}

// The armed `when` lines whose text shows now in a window a user can act on, taken
// off the waits, in file order. With `forNextTick` they go to `seenGoing` instead, in
// the same hold of the lock: a tick between the two would find neither the wait nor
// the line, stop its timer, and the run would stand still. Call without the runner's
// lock.
std::vector<ScriptLine> MatchShowing(Runner& runner, bool forNextTick = false) {
    std::lock_guard<std::mutex> look(runner.looking);
    // Looked at without the runner's lock: whether a text shows asks the window system.
    std::vector<DrawnText> shown = ShowingNow(runner);
    std::erase_if(shown, [](const DrawnText& text) { return !InFront(text); });
    std::vector<ScriptLine> seen;
    std::lock_guard<std::mutex> guard(runner.lock);
    for (auto it = runner.waits.begin(); it != runner.waits.end();) {
        const bool found =
            it->armed && std::any_of(shown.begin(), shown.end(), [&](const DrawnText& text) {
                return text.serial > it->since &&
                       text.text.find(it->line.text) != std::u16string::npos;
            });
        if (found) {
            (forNextTick ? runner.seenGoing : seen).push_back(std::move(it->line));
            it = runner.waits.erase(it);
        } else {
            ++it;
        }
    }
    return seen;
}

// A window that shows is about to go: a text it alone showed may be what a `when`
// line waits for, and the next tick would no longer see it. Its line runs then.
void OnTopLevelGoing(HWND) {
    MatchShowing(TheRunner(), true);
}

// Whether a `when` line's wait has a limit: not while someone sees the window, who
// takes as long as they like over a box (the disclaimer before the demo's map) and
// ends the run by closing the window; an unattended run still ends at the limit.
bool WaitsEnd() {
    return CurrentBoxUser() != BoxUser::Person;
}

// The `when` lines whose text reached the screen, in file order; ends the run when
// one waited too long. Call without the runner's lock.
std::vector<ScriptLine> TextsSeen(Runner& runner) {
    std::string late;
    std::vector<std::string> notices;
    // Looked at before the lock: the dialog's title is asked of its window.
    const HWND dialog = NewestModalDialog(Target(runner));
    const std::string behind = dialog ? TitleOf(dialog) : std::string();
    std::vector<ScriptLine> seen = MatchShowing(runner);
    if (WaitsEnd()) {
        std::lock_guard<std::mutex> guard(runner.lock);
        const uint64_t now = ClockMilliseconds();
        for (TextWait& wait : runner.waits) {
            if (!wait.armed) {
                continue;
            }
            const std::string waiting = "line " + std::to_string(wait.line.number) + ": \"" +
                                        WideToUtf8(wait.line.text) + "\"";
            if (dialog && !wait.noticed && now - wait.armedAt >= kWaitNoticeMs) {
                wait.noticed = true;
                notices.push_back(waiting + " waits behind \"" + behind + "\", which is up");
            }
            if (now - wait.armedAt >= kScriptTextWaitMs && late.empty()) {
                late = waiting + " did not reach the screen in " +
                       std::to_string(kScriptTextWaitMs / 1000) + " s";
            }
        }
    }
    const std::string screen = notices.empty() && late.empty() ? std::string() : ScreenNow(runner);
    for (const std::string& notice : notices) {
        std::fprintf(stderr, "PATHLUME_SCRIPT: %s%s\n", notice.c_str(), screen.c_str());
    }
    if (!late.empty()) {
        std::fprintf(stderr, "PATHLUME_SCRIPT: %s%s\n", late.c_str(), screen.c_str());
        ExitProcess(2);
    }
    return seen;
}

// How long past a `when` line's limit the watch below waits for the user-interface
// thread to end the run itself.
constexpr uint64_t kLimitGraceMs = 2000;

// The `when` lines' limit kept by a thread of its own as well: a user-interface thread
// held in a wait (for a thread that waits on a box in turn) never runs the script's
// timer, and the run sat far past its limit. Programs only: a test's ExitProcess
// throws, which it can catch only on its own thread.
void WatchTheLimit() {
    static std::once_flag started;
    if (GetExitMode() != ExitMode::Exit) {
        return;
    }
    std::call_once(started, [] {
        std::thread([] {
            // Never set: the wait is the kernel clock's pace.
            HANDLE pace = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            for (;;) {
                WaitForSingleObject(pace, 1000);
                Runner& runner = TheRunner();
                std::string late;
                if (WaitsEnd()) {
                    std::lock_guard<std::mutex> guard(runner.lock);
                    const uint64_t now = ClockMilliseconds();
                    for (const TextWait& wait : runner.waits) {
                        if (wait.armed && now - wait.armedAt >= kScriptTextWaitMs + kLimitGraceMs) {
                            late = "line " + std::to_string(wait.line.number) + ": \"" +
                                   WideToUtf8(wait.line.text) + "\" did not reach the screen in " +
                                   std::to_string(kScriptTextWaitMs / 1000) +
                                   " s (the program did not answer)";
                            break;
                        }
                    }
                }
                if (!late.empty()) {
                    std::fprintf(stderr, "PATHLUME_SCRIPT: %s\n", late.c_str());
                    ExitProcess(2);
                }
            }
        }).detach();
    });
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);

// Arms the timer for what is due next. Call with the runner's lock held.
void ScheduleLocked(Runner& runner) {
    // A timer of the user-interface thread itself, set there: the window that started
    // the script may be a box that goes before the main window shows.
    if (!runner.started || GetCurrentThreadId() != runner.thread) {
        return;
    }
    const uint64_t now = ClockMilliseconds();
    uint64_t due = UINT64_MAX;
    if (!runner.timed.empty()) {
        due = std::min(due, runner.origin + runner.timed.front().at);
    }
    if (runner.period) {
        due = std::min(due, runner.nextShot);
    }
    for (const TextWait& wait : runner.waits) {
        if (wait.armed) {
            due = std::min(due, now + kTextPollMs);
        }
    }
    if (!runner.seenGoing.empty()) {
        due = now;
    }
    if (!runner.held.empty()) {
        due = std::min(due, now + kTextPollMs);
    }
    if (due == UINT64_MAX) {
        if (runner.timer) {
            KillTimer(nullptr, runner.timer);
            runner.timer = 0;
        }
        return;
    }
    uint64_t wait = due > now ? due - now : 0;
    runner.timer = SetTimer(nullptr, runner.timer,
                            static_cast<UINT>(std::min<uint64_t>(wait, 0x7FFFFFFF)), Tick);
}

// On the user-interface thread, when it reads its queue and nothing else is there.
void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    Runner& runner = TheRunner();
    std::vector<ScriptLine> lines;
    bool shot = false;
    {
        std::lock_guard<std::mutex> guard(runner.lock);
        if (id != runner.timer) {
            KillTimer(nullptr, id);  // of a script stopped since
            return;
        }
        const uint64_t now = ClockMilliseconds();
        auto due =
            std::find_if(runner.timed.begin(), runner.timed.end(),
                         [&](const ScriptLine& line) { return runner.origin + line.at > now; });
        for (auto it = runner.timed.begin(); it != due; ++it) {
            lines.push_back(*it);
        }
        runner.timed.erase(runner.timed.begin(), due);
        if (runner.period && runner.nextShot <= now) {
            shot = true;
            runner.nextShot = std::max(runner.nextShot + runner.period, now + 1);
        }
    }
    if (shot) {
        TakeEveryShot(runner);
    }
    RunHeld(runner);
    for (const ScriptLine& line : lines) {
        RunLine(line);
    }
    for (;;) {
        std::vector<ScriptLine> going;
        {
            std::lock_guard<std::mutex> guard(runner.lock);
            going.swap(runner.seenGoing);
        }
        if (going.empty()) {
            break;
        }
        for (const ScriptLine& line : going) {
            RunSeen(line);
        }
    }
    // A text seen arms the next `when` line, whose text may already be there too.
    for (std::vector<ScriptLine> seen = TextsSeen(runner); !seen.empty();
         seen = TextsSeen(runner)) {
        for (const ScriptLine& line : seen) {
            RunSeen(line);
        }
    }
    std::lock_guard<std::mutex> guard(runner.lock);
    ScheduleLocked(runner);
}

// The first time the user-interface thread has nothing queued or to paint.
void OnIdle() {
    Runner& runner = TheRunner();
    std::vector<ScriptLine> lines;
    {
        std::lock_guard<std::mutex> guard(runner.lock);
        lines = std::move(runner.idle);
        runner.idle.clear();
    }
    for (const ScriptLine& line : lines) {
        RunLine(line);
    }
}

// The script starts with the program's first window, a box or dialog before the main
// window too (the disclaimer): its times and its limits hold from then on.
void OnTopLevelShown(HWND hwnd) {
    Runner& runner = TheRunner();
    std::lock_guard<std::mutex> guard(runner.lock);
    if (runner.started || GetWindowThreadProcessId(hwnd, nullptr) != runner.thread) {
        return;
    }
    runner.started = true;
    runner.origin = ClockMilliseconds();
    runner.first = hwnd;
    ArmAfterLocked(runner, -1);
    if (!runner.idle.empty()) {
        CallWhenIdle(hwnd, OnIdle);
    }
    ScheduleLocked(runner);
}

}  // namespace

UINT VirtualKeyNamed(const std::string& name) {
    static const std::pair<const char*, UINT> kNames[] = {
        {"BACK", VK_BACK},     {"TAB", VK_TAB},       {"CLEAR", VK_CLEAR},
        {"RETURN", VK_RETURN}, {"SHIFT", VK_SHIFT},   {"CONTROL", VK_CONTROL},
        {"MENU", VK_MENU},     {"PAUSE", VK_PAUSE},   {"ESCAPE", VK_ESCAPE},
        {"SPACE", VK_SPACE},   {"PRIOR", VK_PRIOR},   {"NEXT", VK_NEXT},
        {"END", VK_END},       {"HOME", VK_HOME},     {"LEFT", VK_LEFT},
        {"UP", VK_UP},         {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},
        {"SELECT", VK_SELECT}, {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE},
        {"HELP", VK_HELP},     {"APP1", VK_APP1},     {"APP2", VK_APP2},
        {"APP3", VK_APP3},     {"APP4", VK_APP4},     {"APP5", VK_APP5},
        {"APP6", VK_APP6},
    };
    const std::string upper = Upper(name);
    if (upper.size() == 1 &&
        ((upper[0] >= 'A' && upper[0] <= 'Z') || (upper[0] >= '0' && upper[0] <= '9'))) {
        return static_cast<UINT>(upper[0]);  // the letter and digit keys are their characters
    }
    for (const auto& [key, code] : kNames) {
        if (upper == key) {
            return code;
        }
    }
    uint64_t number = 0;
    if (upper.size() >= 2 && upper[0] == 'F' && ParseNumber(upper.substr(1), 12, &number) &&
        number >= 1) {
        return static_cast<UINT>(VK_F1 + number - 1);
    }
    return ParseNumber(name, 0xFE, &number) ? static_cast<UINT>(number) : 0;
}

std::optional<std::vector<ScriptLine>> ReadScript(const std::filesystem::path& file,
                                                  int screenWidth, int screenHeight,
                                                  std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = file.string() + ": cannot be read";
        return std::nullopt;
    }
    std::vector<ScriptLine> lines;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        std::string rest = Trim(text);
        if (rest.empty() || rest[0] == '#') {
            continue;
        }
        ScriptLine line;
        line.number = number;
        std::string copy = rest;
        const std::string first = NextWord(&copy);
        if (first == "at") {
            const std::string ms = NextWord(&copy);
            if (!ParseNumber(ms, 30ull * 24 * 3600 * 1000, &line.at)) {
                *error = file.string() + ":" + std::to_string(number) + ": at needs MS ACTION";
                return std::nullopt;
            }
            line.when = ScriptLine::When::At;
            rest = copy;
        } else if (first == "idle") {
            line.when = ScriptLine::When::Idle;
            rest = copy;
        } else if (first == "when") {
            std::string text;
            if (!copy.empty() && copy[0] == '"') {
                const size_t close = copy.find('"', 1);
                if (close != std::string::npos) {
                    text = copy.substr(1, close - 1);
                    copy = Trim(copy.substr(close + 1));
                }
            } else {
                text = NextWord(&copy);
            }
            if (text.empty()) {
                *error = file.string() + ":" + std::to_string(number) +
                         ": when needs TEXT (a word or \"quoted text\") and an ACTION";
                return std::nullopt;
            }
            line.when = ScriptLine::When::Text;
            line.text = Utf8ToWide(text);
            rest = copy;
            std::string delayed = copy;
            if (NextWord(&delayed) == "after") {
                if (!ParseNumber(NextWord(&delayed), 24ull * 3600 * 1000, &line.after)) {
                    *error = file.string() + ":" + std::to_string(number) +
                             ": when TEXT after needs MS ACTION";
                    return std::nullopt;
                }
                rest = delayed;
            }
        }
        if (std::optional<std::string> problem =
                ParseAction(rest, screenWidth, screenHeight, &line.action)) {
            *error = file.string() + ":" + std::to_string(number) + ": " + *problem;
            return std::nullopt;
        }
        line.index = static_cast<int>(lines.size());
        lines.push_back(std::move(line));
    }
    if (in.bad()) {
        *error = file.string() + ": cannot be read";
        return std::nullopt;
    }
    return lines;
}

void RunScript(std::vector<ScriptLine> lines) {
    StopScript();
    Runner& runner = TheRunner();
    std::vector<ScriptLine> now;
    bool waits = false;
    {
        std::lock_guard<std::mutex> guard(runner.lock);
        runner.thread = GetCurrentThreadId();
        // Followed from before the first window: a `when` line or a shot may need a
        // text that stands from the start.
        runner.texts = std::make_shared<ScreenTextLog>(ScreenTextLog::Taking::No);
        for (ScriptLine& line : lines) {
            using Kind = ScriptAction::Kind;
            const Kind kind = line.action.kind;
            if (line.when == ScriptLine::When::Text) {
                waits = true;
                TextWait wait;
                wait.after = line.index - 1;
                wait.line = std::move(line);
                runner.waits.push_back(std::move(wait));
            } else if (line.when == ScriptLine::When::Start &&
                       (kind == Kind::Answer || kind == Kind::File)) {
                now.push_back(line);  // waits for the box or dialog it answers
            } else if (line.when == ScriptLine::When::Idle) {
                runner.idle.push_back(std::move(line));
            } else {
                runner.timed.push_back(std::move(line));  // a plain line runs at 0
            }
        }
        std::stable_sort(runner.timed.begin(), runner.timed.end(),
                         [](const ScriptLine& a, const ScriptLine& b) { return a.at < b.at; });
    }
    for (const ScriptLine& line : now) {
        RunLine(line);
    }
    if (waits) {
        WatchTheLimit();
    }
    SetTopLevelShownHandler(OnTopLevelShown);
    SetTopLevelGoingHandler(OnTopLevelGoing);
    if (HWND main = MainWindow()) {
        OnTopLevelShown(main);
    }
}

void StopScript() {
    SetTopLevelShownHandler(nullptr);
    SetTopLevelGoingHandler(nullptr);
    Runner& runner = TheRunner();
    std::shared_ptr<ScreenTextLog> texts;
    {
        std::lock_guard<std::mutex> guard(runner.lock);
        if (runner.timer && GetCurrentThreadId() == runner.thread) {
            KillTimer(nullptr, runner.timer);
        }
        runner.timer = 0;  // one left on another thread ends itself at its tick
        runner.timed.clear();
        runner.idle.clear();
        runner.waits.clear();
        runner.seenGoing.clear();
        runner.held.clear();
        runner.started = false;
        runner.first = nullptr;
        runner.acted = 0;
        runner.period = 0;
        runner.shots = 0;
        texts = std::move(runner.texts);
    }
    // Let go outside the runner's lock: it takes the drawing lock.
}

}  // namespace platform::host
