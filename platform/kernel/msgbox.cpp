/*
 * Holds the message box state behind one lock: an optional handler for drawn boxes, scripted
 * answers, answers queued for the next box, and the record of boxes shown. MessageBoxW uses the
 * handler when one is installed. Otherwise it takes a queued answer, then a scripted one, then the
 * type's default button, and writes the box to stderr. Either way the box is recorded with its
 * answer. Drawn boxes take queued answers through TakeQueuedMessageBoxAnswer after the
 * queued-answer callback tells them one arrived.
 */
#include "platform/kernel/msgbox.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/kernel/text.h"

namespace platform {
namespace {

struct MessageBoxState {
    std::mutex lock;
    MessageBoxHandler handler;
    std::deque<int> script;
    std::deque<int> queued;  // for the next boxes, drawn or not
    std::vector<ShownMessageBox> shown;
};

MessageBoxState& State() {
    static MessageBoxState* state = new MessageBoxState;  // boxes may come from late threads
    return *state;
}

// These callbacks are atomics rather than state fields, so they can be set and called without
// taking the state lock.
std::atomic<void (*)()> g_beforeBox{nullptr};
std::atomic<void (*)()> g_answerQueued{nullptr};

}  // namespace

void SetBeforeBoxHandler(void (*handler)()) {
    g_beforeBox.store(handler);
}

void RunBeforeBoxHandler() {
    if (void (*handler)() = g_beforeBox.load())
        handler();
}

std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {IDOK};
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {};
    }
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.handler = std::move(handler);
}

void ScriptMessageBoxAnswers(std::vector<int> answers) {
    MessageBoxState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.script.assign(answers.begin(), answers.end());
}

void QueueMessageBoxAnswer(int answer) {
    {
        MessageBoxState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        state.queued.push_back(answer);
    }
    // The callback runs after the lock is released, so it may call TakeQueuedMessageBoxAnswer,
    // which takes the same lock.
    if (void (*handler)() = g_answerQueued.load())
        handler();
}

bool TakeQueuedMessageBoxAnswer(int* answer) {
    MessageBoxState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.queued.empty())
        return false;
    *answer = state.queued.front();
    state.queued.pop_front();
    return true;
}

void SetMessageBoxAnswerQueuedHandler(void (*handler)()) {
    g_answerQueued.store(handler);
}

bool MessageBoxAnswerQueued() {
    MessageBoxState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return !state.queued.empty();
}

std::vector<ShownMessageBox> ShownMessageBoxes() {
    MessageBoxState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.shown;
}

void RecordShownMessageBox(const ShownMessageBox& box) {
    MessageBoxState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.shown.push_back(box);
}

// The installed handler is left in place.
void ClearMessageBoxes() {
    MessageBoxState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.shown.clear();
    state.script.clear();
    state.queued.clear();
}

int DefaultMessageBoxAnswer(UINT type) {
    std::vector<int> buttons = MessageBoxButtons(type);
    if (buttons.empty()) {
        return 0;
    }
    // The MB_DEFMASK bits give a zero-based index. MB_YESNOCANCEL | MB_DEFBUTTON2 is 0x103, which
    // gives index 1 and answers IDNO. MB_OK | MB_DEFBUTTON3 gives index 2, past its one button,
    // and answers IDOK.
    size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

}  // namespace platform

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    using namespace platform;
    int fallback = DefaultMessageBoxAnswer(type);
    // An unknown button set (type & MB_TYPEMASK of 6 or more) returns before the before-box
    // handler runs, and the box is not recorded.
    if (fallback == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RunBeforeBoxHandler();
    std::u16string body = text ? text : u"";
    // The platform titles a box without a caption "Error".
    std::u16string title = caption ? caption : u"Error";
    MessageBoxState& state = State();
    MessageBoxHandler handler;
    int answer = 0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // The handler is copied so that it can run outside the lock while another thread replaces
        // it. With a handler installed, neither the queue nor the script is touched.
        handler = state.handler;
        if (!handler && !state.queued.empty()) {
            answer = state.queued.front();
            state.queued.pop_front();
        } else if (!handler) {
            if (state.script.empty()) {
                answer = fallback;
            } else {
                answer = state.script.front();
                state.script.pop_front();
            }
        }
    }
    if (handler) {
        answer = handler(owner, body, title, type);
    } else {
        // Only the headless box writes its caption and text to stderr, flushed so the line is out
        // before the program goes on.
        std::string line = WideToUtf8(title) + ": " + WideToUtf8(body) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    std::lock_guard<std::mutex> guard(state.lock);
    // Boxes answered by the handler and headless boxes alike are recorded, oldest first.
    state.shown.push_back(ShownMessageBox{owner, title, body, type, answer});
    return answer;
}
