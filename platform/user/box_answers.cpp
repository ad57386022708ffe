// Boxes and file dialogs answered as a user answers them: a scripted answer becomes
// taps (and keys) on what the box draws, once it is drawn and in front.
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/kernel/text.h"
#include "platform/user/dialogs_internal.h"
#include "platform/user/shown_windows.h"
#include "platform/user/user_internal.h"

namespace platform {
namespace {

std::atomic<BoxUser> g_boxUser{BoxUser::Person};

struct Watched {
    std::mutex lock;
    std::map<HWND, std::function<void(HWND)>> looks;
    // Whether an answer waits that the box takes when it looks.
    std::map<HWND, std::function<bool()>> answerWaits;
    // When the taps of its scripted answer were posted.
    std::map<HWND, uint64_t> answeredAt;
};

// How long a box that took a scripted answer counts as going: its taps are read at
// once unless its thread is held, and a box that stays up after them is not going.
constexpr uint64_t kAnsweredGoingMs = 5000;

void ForgetLocked(Watched& watched, HWND box) {
    watched.looks.erase(box);
    watched.answerWaits.erase(box);
    watched.answeredAt.erase(box);
}

Watched& TheWatched() {
    static auto* watched = new Watched;
    return *watched;
}

// On the box's thread, when it has nothing else to do (so the box is drawn).
void Look(HWND box) {
    std::function<void(HWND)> look;
    {
        Watched& watched = TheWatched();
        std::lock_guard<std::mutex> guard(watched.lock);
        auto found = watched.looks.find(box);
        if (found == watched.looks.end()) {
            return;
        }
        if (!IsWindow(box)) {
            ForgetLocked(watched, box);
            return;
        }
        look = found->second;
    }
    // Only the box in front takes an answer: the one under it waits its turn.
    if (IsWindowVisible(box) && NewestModalDialog() == box) {
        look(box);
    }
}

void LookSoon(HWND box) {
    CallWhenIdle(box, [box] { Look(box); });
}

}  // namespace

HWND AnsweredBoxGoing() {
    std::vector<std::pair<HWND, std::function<bool()>>> waiting;
    {
        Watched& watched = TheWatched();
        std::lock_guard<std::mutex> guard(watched.lock);
        const uint64_t now = ClockMilliseconds();
        // Hidden is not gone: the modal loop enables the window under the box only
        // before it destroys the box, and a tap there in between would be lost.
        for (const auto& [box, at] : watched.answeredAt) {
            if (IsWindow(box) && now - at < kAnsweredGoingMs) {
                return box;
            }
        }
        for (const auto& [box, answerWaits] : watched.answerWaits) {
            if (answerWaits) {
                waiting.emplace_back(box, answerWaits);
            }
        }
    }
    // Asked without the lock: the answers' queues have locks of their own.
    const HWND front = NewestModalDialog();
    for (const auto& [box, answerWaits] : waiting) {
        if (box == front && IsWindowVisible(box) && answerWaits()) {
            return box;
        }
    }
    return nullptr;
}

void SetBoxUser(BoxUser user) {
    g_boxUser.store(user);
}

BoxUser CurrentBoxUser() {
    return g_boxUser.load();
}

std::optional<POINT> ControlTapPoint(HWND control) {
    HWND top = control;
    while (top && (GetWindowLongW(top, GWL_STYLE) & WS_CHILD)) {
        top = GetParent(top);
    }
    if (!control || !top || !IsWindowVisible(control) || !IsWindowEnabled(control) ||
        !IsWindowEnabled(top)) {
        return std::nullopt;
    }
    RECT shown{};
    GetWindowRect(control, &shown);
    // Clipped by the windows it lies inside, up to its top-level window: a popup's
    // owner does not clip it.
    for (HWND inner = control, outer = GetParent(control);
         outer && (GetWindowLongW(inner, GWL_STYLE) & WS_CHILD);
         inner = outer, outer = GetParent(outer)) {
        RECT client{};
        GetClientRect(outer, &client);
        POINT origin{0, 0};
        ClientToScreen(outer, &origin);
        OffsetRect(&client, origin.x, origin.y);
        IntersectRect(&shown, &shown, &client);
    }
    const RECT screen{0, 0, ScreenWidth(), ScreenHeight()};
    if (!IntersectRect(&shown, &shown, &screen)) {
        return std::nullopt;
    }
    const POINT middle{(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2};
    const HWND at = WindowShownAt(middle);
    if (at != control && !IsChild(control, at)) {
        return std::nullopt;
    }
    return middle;
}

void AnswerAsMessageBox(HWND dialog, std::function<int(int answer)> controlFor, int unattended,
                        const std::u16string& caption, const std::u16string& text, UINT type) {
    if (CurrentBoxUser() != BoxUser::Person) {
        user::SayBoxOnStderr(caption + u": " + text);
    }
    user::WatchBox(
        dialog,
        [controlFor = std::move(controlFor), unattended, caption, text, type](HWND box) {
            int answer = 0;
            if (TakeQueuedMessageBoxAnswer(&answer)) {
                RecordShownMessageBox({GetWindow(box, GW_OWNER), caption, text, type, answer});
            } else if (CurrentBoxUser() != BoxUser::Nobody) {
                return;  // someone will tap
            } else {
                answer = unattended;
            }
            const int id = controlFor(answer);
            HWND button = nullptr;
            for (HWND child = GetWindow(box, GW_CHILD); id && child;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                WCHAR kind[16] = {};
                GetClassNameW(child, kind, 16);
                if (GetDlgCtrlID(child) == id && IsWindowVisible(child) &&
                    (!button || std::u16string(kind) == u"Button")) {
                    button = child;
                }
            }
            const std::optional<POINT> at = ControlTapPoint(button);
            if (!at) {
                user::BoxRefuses(box, "answer " + std::to_string(answer) + ": \"" +
                                          user::TitleOfWindow(box) +
                                          "\" shows no such button that a tap reaches");
            }
            user::MarkAnswered(box);
            PostTap(*at);
        },
        MessageBoxAnswerQueued);
}

}  // namespace platform

namespace platform::user {

void WatchBox(HWND box, std::function<void(HWND)> look, std::function<bool()> answerWaits) {
    {
        Watched& watched = TheWatched();
        std::lock_guard<std::mutex> guard(watched.lock);
        watched.looks[box] = std::move(look);
        watched.answerWaits[box] = std::move(answerWaits);
        watched.answeredAt.erase(box);
    }
    LookSoon(box);
}

void LookAtBoxesSoon() {
    std::vector<HWND> boxes;
    {
        Watched& watched = TheWatched();
        std::lock_guard<std::mutex> guard(watched.lock);
        for (auto it = watched.looks.begin(); it != watched.looks.end();) {
            if (IsWindow(it->first)) {
                boxes.push_back(it->first);
                ++it;
            } else {
                const HWND gone = it->first;
                ++it;
                ForgetLocked(watched, gone);
            }
        }
    }
    for (HWND box : boxes) {
        LookSoon(box);
    }
}

std::string TitleOfWindow(HWND window) {
    WCHAR title[128] = {};
    GetWindowTextW(window, title, 128);
    return title[0] ? WideToUtf8(title) : std::string("(untitled)");
}

void BoxRefuses(HWND, const std::string& why) {
    std::fprintf(stderr, "PATHLUME_SCRIPT: %s\n", why.c_str());
    std::fflush(stderr);
    ExitProcess(2);
}

void SayBoxOnStderr(const std::u16string& said) {
    const std::string line = WideToUtf8(said) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool TapInBox(HWND box, POINT screenPoint) {
    const HWND at = WindowShownAt(screenPoint);
    if (at != box && !IsChild(box, at)) {
        return false;
    }
    MarkAnswered(box);
    PostTap(screenPoint);
    return true;
}

void MarkAnswered(HWND box) {
    {
        Watched& watched = TheWatched();
        std::lock_guard<std::mutex> guard(watched.lock);
        if (watched.looks.count(box) != 0) {
            watched.answeredAt[box] = ClockMilliseconds();
        }
    }
    // The box goes with its answer, and what it shows is seen now, while it is drawn
    // (its look comes when its thread is idle): a window under it that paints before
    // the taps are read covers its texts, and it goes without painting them again.
    CallTopLevelGoingHandler(box);
}

}  // namespace platform::user
