// Hardware input: the process-wide input queue, routing to windows, key state,
// character translation and hotkeys.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

struct Routed {
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Bit 0x80 of a key's byte means held; the code is masked to 0..255 so any value indexes the
// 256-byte table.
bool IsDown(const BYTE* keys, UINT key) {
    return keys[key & 0xFF] & 0x80;
}

// A press sets 0x80 and flips the toggle bit 0x01 only on the move from up to down, so repeated
// presses while held do not toggle. For example, 0x00 pressed gives 0x81, pressed again stays
// 0x81, and released gives 0x01.
void ApplyKey(BYTE* keys, UINT key, bool down) {
    auto apply = [&](UINT k) {
        BYTE& state = keys[k & 0xFF];
        if (down) {
            if (!(state & 0x80)) {
                state ^= 0x01;
            }
            state |= 0x80;
        } else {
            state &= static_cast<BYTE>(~0x80);
        }
    };
    apply(key);
    // The left and right forms also move the plain one.
    switch (key) {
        case VK_LSHIFT:
        case VK_RSHIFT:
            apply(VK_SHIFT);
            break;
        case VK_LCONTROL:
        case VK_RCONTROL:
            apply(VK_CONTROL);
            break;
        case VK_LMENU:
        case VK_RMENU:
            apply(VK_MENU);
            break;
        default:
            break;
    }
}

// The range is inclusive, from VK_APP1 up to 0xCF.
bool IsApplicationKey(UINT key) {
    return key >= VK_APP1 && key <= 0xCF;
}

// The page, end, home and arrow keys, plus insert and delete; these set the extended bit in the
// key lParam.
bool IsExtendedKey(UINT key) {
    return (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE;
}

// Builds the MOD_* mask from the read key state, not the async one, so it matches what the
// receiving thread has already seen. A key in the application range counts as carrying MOD_WIN
// even when no Windows key is held.
UINT ModifiersLocked(const State& state, UINT key) {
    UINT modifiers = 0;
    if (IsDown(state.keys, VK_MENU)) {
        modifiers |= MOD_ALT;
    }
    if (IsDown(state.keys, VK_CONTROL)) {
        modifiers |= MOD_CONTROL;
    }
    if (IsDown(state.keys, VK_SHIFT)) {
        modifiers |= MOD_SHIFT;
    }
    // The application buttons come with the Windows key held.
    if (IsDown(state.keys, VK_LWIN) || IsDown(state.keys, VK_RWIN) || IsApplicationKey(key)) {
        modifiers |= MOD_WIN;
    }
    return modifiers;
}

// All four must hold: the class asks for double clicks, the press hits the same window as the last
// one, it comes within the double-click time, and it lies within the slop on both axes. With a
// slop of 4 and a last press at (100,100), a press at (103,96) is a double click and one at
// (105,100) is not.
bool IsDoubleClickLocked(const State& state, const Window* target, const RawInput& input) {
    if (!(target->windowClass->info.style & CS_DBLCLKS) || state.lastDownWindow != target->handle ||
        input.time - state.lastDownTime > GetDoubleClickTime()) {
        return false;
    }
    const int slop = GetSystemMetrics(SM_CXDOUBLECLK);
    return std::abs(input.point.x - state.lastDownPoint.x) <= slop &&
           std::abs(input.point.y - state.lastDownPoint.y) <= slop;
}

// Picks the target in this order: the window tracking its scroll bar, then the capture window,
// then the window under the point. Only without capture can a press land on a frame scroll bar or
// menu bar as a nonclient message.
bool RoutePointerLocked(const State& state, const RawInput& input, Routed* out) {
    // A window's scroll bar holds the pointer until it is released.
    if (Window* tracker = FindLocked(state.scrollTracking)) {
        // While tracking, every pointer kind becomes a nonclient message with HTVSCROLL and the
        // point left in screen coordinates.
        UINT message = input.kind == RawInput::PointerUp ? WM_NCLBUTTONUP : WM_NCMOUSEMOVE;
        if (input.kind == RawInput::PointerDown) {
            message = WM_NCLBUTTONDOWN;
        }
        *out = Routed{tracker->handle, tracker->threadId, message, HTVSCROLL,
                      MAKELPARAM(input.point.x, input.point.y)};
        return true;
    }
    Window* target = FindLocked(state.capture);
    if (!target) {
        target = HitTestLocked(input.point);
        if (target && input.kind == RawInput::PointerDown &&
            OnFrameScrollBarLocked(target, input.point)) {
            *out = Routed{target->handle, target->threadId, WM_NCLBUTTONDOWN, HTVSCROLL,
                          MAKELPARAM(input.point.x, input.point.y)};
            return true;
        }
        if (target && input.kind == RawInput::PointerDown && OnMenuBarLocked(target, input.point)) {
            *out = Routed{target->handle, target->threadId, WM_NCLBUTTONDOWN, HTMENU,
                          MAKELPARAM(input.point.x, input.point.y)};
            return true;
        }
    }
    // No window under the point; the caller drops the input.
    if (!target) {
        return false;
    }
    // Client messages carry client coordinates. For example, screen point (250,180) with the
    // client origin at (200,150) gives lParam (50,30).
    POINT origin = ClientOriginLocked(target);
    WPARAM flags = (IsDown(state.keys, VK_SHIFT) ? MK_SHIFT : 0) |
                   (IsDown(state.keys, VK_CONTROL) ? MK_CONTROL : 0);
    UINT message = WM_LBUTTONUP;
    if (input.kind == RawInput::PointerDown) {
        message = IsDoubleClickLocked(state, target, input) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        // MK_LBUTTON is set by hand because the key state still shows the button up; ApplyLocked
        // records the press only when the message is taken.
        flags |= MK_LBUTTON;
    } else if (input.kind == RawInput::PointerMove) {
        message = WM_MOUSEMOVE;
        flags |= IsDown(state.keys, VK_LBUTTON) ? MK_LBUTTON : 0;
    }
    *out = Routed{target->handle, target->threadId, message, flags,
                  MAKELPARAM(input.point.x - origin.x, input.point.y - origin.y)};
    return true;
}

// Registered hotkeys are checked before focus, so a matching combination never reaches the focused
// window as a key.
bool RouteKeyLocked(const State& state, const RawInput& input, Routed* out) {
    const bool down = input.kind == RawInput::KeyDown;
    const UINT key = input.key;
    const UINT modifiers = ModifiersLocked(state, key);
    for (const HotKey& hotKey : state.hotkeys) {
        if (key == VK_PACKET) {
            break;  // a character typed is no key to bind
        }
        // Hotkeys flagged MOD_KEYUP fire on release, all others on press. The rest of the mask
        // must equal the current modifiers exactly. The first match in registration order whose
        // window still exists wins.
        bool onRelease = hotKey.modifiers & MOD_KEYUP;
        if (hotKey.key == key && (hotKey.modifiers & ~MOD_KEYUP) == modifiers &&
            onRelease == !down) {
            if (Window* window = FindLocked(hotKey.hwnd)) {
                *out = Routed{hotKey.hwnd, window->threadId, WM_HOTKEY,
                              static_cast<WPARAM>(hotKey.id), MAKELPARAM(hotKey.modifiers, key)};
                return true;
            }
        }
    }
    // With nothing focused the active window gets the keys as system keys.
    bool system = IsDown(state.keys, VK_MENU) || key == VK_MENU || key == VK_F10;
    Window* target = FindLocked(state.focus);
    if (!target) {
        target = FindLocked(state.active);
        system = true;
    }
    if (!target) {
        return false;
    }
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // The lParam keeps the usual keystroke layout: repeat count in the low word, bit 24 for
    // extended keys, bit 29 for Alt held, bit 30 for the previous state, and bit 31 for a release.
    DWORD flags = 1;  // repeat count
    if (IsExtendedKey(key)) {
        flags |= 1u << 24;
    }
    if (IsDown(state.keys, VK_MENU)) {
        flags |= 1u << 29;
    }
    // A release always had the key down before; a press has it only when the key byte already
    // shows it held, as in a repeat.
    if (!down || IsDown(state.keys, key)) {
        flags |= 1u << 30;  // was down before
    }
    if (!down) {
        flags |= 1u << 31;
    }
    WPARAM wParam = key;
    // The typed character rides in the high 16 bits; TranslateMessage reads it back with HIWORD.
    if (key == VK_PACKET) {
        wParam |= static_cast<WPARAM>(input.character) << 16;
    }
    *out = Routed{target->handle, target->threadId, message, wParam,
                  static_cast<LPARAM>(static_cast<LONG>(flags))};
    return true;
}

bool RouteLocked(const State& state, const RawInput& input, Routed* out) {
    if (input.kind == RawInput::KeyDown || input.kind == RawInput::KeyUp) {
        return RouteKeyLocked(state, input, out);
    }
    return RoutePointerLocked(state, input, out);
}

// The input was read (or dropped): the key state and the pointer follow it.
void ApplyLocked(State& state, const RawInput& input, const Routed* routed) {
    switch (input.kind) {
        case RawInput::KeyDown:
        case RawInput::KeyUp:
            ApplyKey(state.keys, input.key, input.kind == RawInput::KeyDown);
            // Keys return before the cursor update because they carry an empty point, which would
            // move the cursor to the origin.
            return;
        case RawInput::PointerDown:
            ApplyKey(state.keys, VK_LBUTTON, true);
            // The first press's time and point are kept, and with no window remembered the next
            // press cannot match as a double click.
            if (routed && routed->message == WM_LBUTTONDBLCLK) {
                state.lastDownWindow = nullptr;  // a third press starts again
            } else {
                // A dropped press remembers no window, so the press after it cannot become a
                // double click.
                state.lastDownWindow = routed ? routed->hwnd : nullptr;
                state.lastDownTime = input.time;
                state.lastDownPoint = input.point;
            }
            break;
        case RawInput::PointerUp:
            ApplyKey(state.keys, VK_LBUTTON, false);
            break;
        case RawInput::PointerMove:
            break;
    }
    state.cursor = input.point;
}

// Several inputs go in under one lock: a press and its release arrive together, so
// the window that takes the press also takes the release, never the next window.
void PostInputs(std::initializer_list<RawInput> inputs) {
    Lock lock = TakeLock();
    State& state = StateLocked();
    for (RawInput input : inputs) {
        input.time = ClockMilliseconds();
        if (input.kind == RawInput::PointerMove && !state.input.empty() &&
            state.input.back().kind == RawInput::PointerMove) {
            state.input.back() = input;
        } else {
            state.input.push_back(input);
        }
        if (input.kind == RawInput::KeyDown || input.kind == RawInput::KeyUp) {
            ApplyKey(state.asyncKeys, input.key, input.kind == RawInput::KeyDown);
        } else if (input.kind != RawInput::PointerMove) {
            ApplyKey(state.asyncKeys, VK_LBUTTON, input.kind == RawInput::PointerDown);
        }
    }
    // Waiting threads wake to check whether the new head of the queue is theirs.
    NotifyWaitersLocked();
}

void PostInput(RawInput input) {
    PostInputs({input});
}

// Works from the read key state. Control with a letter gives its control code, 'A' giving 1 and
// 'Z' giving 26. Case is Shift XOR Caps Lock's toggle bit: Shift held with Caps Lock on gives
// lower case.
WCHAR CharacterOf(UINT key, const BYTE* keys) {
    const bool shift = IsDown(keys, VK_SHIFT);
    const bool control = IsDown(keys, VK_CONTROL);
    if (key >= 'A' && key <= 'Z') {
        if (control) {
            return static_cast<WCHAR>(key - 'A' + 1);
        }
        bool upper = shift != ((keys[VK_CAPITAL] & 0x01) != 0);
        return static_cast<WCHAR>(upper ? key : key + ('a' - 'A'));
    }
    // Control with anything but a letter types nothing.
    if (control) {
        return 0;
    }
    if (key >= '0' && key <= '9') {
        // For example, '1' shifted gives '!'.
        return shift ? u")!@#$%^&*("[key - '0'] : static_cast<WCHAR>(key);
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
        // Numpad digits ignore Shift.
        return static_cast<WCHAR>(u'0' + (key - VK_NUMPAD0));
    }
    // The other keys that type: the character unshifted and shifted.
    struct Typed {
        UINT key;
        WCHAR plain;
        WCHAR shifted;
    };
    static constexpr Typed kTyped[] = {
        {VK_SPACE, u' ', u' '},     {VK_RETURN, u'\r', u'\r'},  {VK_BACK, 8, 8},
        {VK_TAB, u'\t', u'\t'},     {VK_ESCAPE, 27, 27},        {VK_MULTIPLY, u'*', u'*'},
        {VK_ADD, u'+', u'+'},       {VK_SUBTRACT, u'-', u'-'},  {VK_DECIMAL, u'.', u'.'},
        {VK_DIVIDE, u'/', u'/'},    {VK_OEM_1, u';', u':'},     {VK_OEM_PLUS, u'=', u'+'},
        {VK_OEM_COMMA, u',', u'<'}, {VK_OEM_MINUS, u'-', u'_'}, {VK_OEM_PERIOD, u'.', u'>'},
        {VK_OEM_2, u'/', u'?'},     {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},
        {VK_OEM_5, u'\\', u'|'},    {VK_OEM_6, u']', u'}'},     {VK_OEM_7, u'\'', u'"'},
    };
    for (const Typed& typed : kTyped) {
        if (typed.key == key) {
            return shift ? typed.shifted : typed.plain;
        }
    }
    return 0;
}

}  // namespace

// Only the first routable input counts, so a thread sees input only when it is next in line for
// it. Inputs ahead that route nowhere are skipped here but are removed only by TakeInputLocked.
// The routing uses the current state, so the answer can change when focus, capture or hotkeys
// change.
bool HasInputForLocked(const ThreadQueue& queue) {
    const State& state = StateLocked();
    for (const RawInput& input : state.input) {
        Routed routed;
        if (RouteLocked(state, input, &routed)) {
            return routed.threadId == queue.threadId;
        }
    }
    return false;
}

// Works strictly on the head of the queue and never reorders input. A head for another thread or
// one the filter rejects stops the search, and false is returned. With remove false the message is
// filled in but the queue and the state stay as they were.
bool TakeInputLocked(ThreadQueue& queue, const Filter& filter, bool remove, MSG* msg,
                     HWND* activate) {
    State& state = StateLocked();
    while (!state.input.empty()) {
        const RawInput input = state.input.front();
        Routed routed;
        if (!RouteLocked(state, input, &routed)) {
            // Nobody to take it: it is lost, as a tap on the bare desktop is.
            state.input.pop_front();
            ApplyLocked(state, input, nullptr);
            NotifyWaitersLocked();
            continue;
        }
        // The head stays queued for its own thread or a later call with a wider filter.
        if (routed.threadId != queue.threadId || !filter.Takes(routed.message) ||
            !WindowPassesLocked(filter, routed.hwnd)) {
            return false;
        }
        *msg = MSG{routed.hwnd,
                   routed.message,
                   routed.wParam,
                   routed.lParam,
                   static_cast<DWORD>(input.time),
                   input.point};
        if (remove) {
            state.input.pop_front();
            ApplyLocked(state, input, &routed);
            // A press asks the caller to activate the target's top-level window, unless it is
            // already active or disabled, or it is a popup menu window of the class named here.
            // *activate is left untouched otherwise.
            if (input.kind == RawInput::PointerDown) {
                // A menu never takes the activation from the window it belongs to: a tap
                // on its item that opened a submenu made the frame inactive, and the map
                // drew no fix until the menu closed.
                Window* top = TopLevelOfLocked(FindLocked(routed.hwnd));
                if (top && top->handle != state.active && !(top->style & WS_DISABLED) &&
                    top->windowClass->name != u"#32768") {
                    *activate = top->handle;
                }
            }
            NotifyWaitersLocked();  // the next input may be for another thread
        }
        return true;
    }
    return false;
}

// Clears every state handle that names the window and drops its hotkeys, so routing never picks a
// window that is going away.
void ForgetWindowLocked(HWND hwnd) {
    State& state = StateLocked();
    for (HWND* held : {&state.focus, &state.active, &state.capture, &state.lastDownWindow,
                       &state.scrollTracking}) {
        if (*held == hwnd) {
            *held = nullptr;
        }
    }
    std::erase_if(state.hotkeys, [&](const HotKey& hotKey) { return hotKey.hwnd == hwnd; });
}

// Prefers the owner of the leaving window, then the first usable top-level window in desktop child
// order. Windows owned by the leaving window are never picked. leaving must not be null, because
// usable reads its handle.
HWND NextActiveCandidateLocked(const Window* leaving) {
    State& state = StateLocked();
    auto usable = [&](const Window* w) {
        return w && w != leaving && w->parent == state.desktop && (w->style & WS_VISIBLE) &&
               !(w->style & WS_DISABLED) && !w->destroying && w->owner != leaving->handle;
    };
    if (Window* owner = FindLocked(leaving->owner); usable(owner)) {
        return owner->handle;
    }
    for (Window* window : state.desktop->children) {
        if (usable(window)) {
            return window->handle;
        }
    }
    return nullptr;
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

void platform::PostPointerDown(POINT screenPoint) {
    PostInput(RawInput{RawInput::PointerDown, screenPoint, 0, 0});
}

void platform::PostPointerMove(POINT screenPoint) {
    PostInput(RawInput{RawInput::PointerMove, screenPoint, 0, 0});
}

void platform::PostPointerUp(POINT screenPoint) {
    PostInput(RawInput{RawInput::PointerUp, screenPoint, 0, 0});
}

// Press and release are queued under one lock, as PostInputs explains.
void platform::PostTap(POINT screenPoint) {
    PostInputs({RawInput{RawInput::PointerDown, screenPoint, 0, 0},
                RawInput{RawInput::PointerUp, screenPoint, 0, 0}});
}

void platform::PostKeyDown(UINT virtualKey) {
    // Key codes are cut to 8 bits, as RegisterHotKey also does, so a code and its masked form
    // match.
    PostInput(RawInput{RawInput::KeyDown, POINT{}, virtualKey & 0xFF, 0});
}

void platform::PostKeyUp(UINT virtualKey) {
    PostInput(RawInput{RawInput::KeyUp, POINT{}, virtualKey & 0xFF, 0});
}

void platform::PostKeyPress(UINT virtualKey) {
    PostInputs({RawInput{RawInput::KeyDown, POINT{}, virtualKey & 0xFF, 0},
                RawInput{RawInput::KeyUp, POINT{}, virtualKey & 0xFF, 0}});
}

// Sends the character as a VK_PACKET press and release; routing puts it into the high word of
// wParam.
void platform::PostCharacter(WCHAR character) {
    RawInput down{RawInput::KeyDown, POINT{}, VK_PACKET, 0};
    down.character = character;
    RawInput up = down;
    up.kind = RawInput::KeyUp;
    PostInputs({down, up});
}

// Only the queue is cleared. Both key tables keep their bytes, so a key posted down and discarded
// still reads as held.
void platform::DiscardPendingInput() {
    Lock lock = TakeLock();
    StateLocked().input.clear();
}

// Only the four key messages pass the check, which leaves KEYDOWN, KEYUP, SYSKEYDOWN and SYSKEYUP.
// Each of them returns TRUE even when no character results, as for a release.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message < WM_KEYDOWN || msg->message > WM_SYSKEYUP ||
        msg->message == WM_CHAR || msg->message == WM_DEADCHAR) {
        return FALSE;
    }
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
        Lock lock = TakeLock();
        // By now ApplyLocked has recorded this press, so Shift and Caps Lock reflect the state as
        // of this key.
        WCHAR character = LOWORD(msg->wParam) == VK_PACKET
                              ? static_cast<WCHAR>(HIWORD(msg->wParam))
                              : CharacterOf(static_cast<UINT>(msg->wParam), StateLocked().keys);
        if (character) {
            UINT message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
            // Pushed to the front, so the character is the next message the thread reads, ahead of
            // anything posted earlier.
            CurrentQueueLocked().posted.push_front(
                MSG{msg->hwnd, message, character, msg->lParam, msg->time, msg->pt});
            NotifyWaitersLocked();
        }
    }
    return TRUE;
}

// The high bit means held and bit 0 is the toggle. For example, Caps Lock held and on gives
// 0x8001.
SHORT GetKeyState(int virtualKey) {
    Lock lock = TakeLock();
    BYTE state = StateLocked().keys[virtualKey & 0xFF];
    return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

// Gives the held bit only; the async table's toggle bit is never reported.
SHORT GetAsyncKeyState(int virtualKey) {
    Lock lock = TakeLock();
    return static_cast<SHORT>((StateLocked().asyncKeys[virtualKey & 0xFF] & 0x80) ? 0x8000 : 0);
}

// The same key and modifiers held by a different (window, id) pair is a conflict. Re-registering
// the same pair replaces its entry in place. Modifiers are compared whole, so the same combination
// with and without MOD_KEYUP does not conflict.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT virtualKey) {
    Lock lock = TakeLock();
    State& state = StateLocked();
    if (!hwnd || !FindOrFailLocked(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    virtualKey &= 0xFF;
    for (const HotKey& hotKey : state.hotkeys) {
        if (hotKey.key == virtualKey && hotKey.modifiers == modifiers &&
            !(hotKey.hwnd == hwnd && hotKey.id == id)) {
            SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
    }
    HotKey entry{hwnd, id, modifiers, virtualKey};
    auto same = std::find_if(state.hotkeys.begin(), state.hotkeys.end(),
                             [&](const HotKey& h) { return h.hwnd == hwnd && h.id == id; });
    if (same != state.hotkeys.end()) {
        *same = entry;
    } else {
        state.hotkeys.push_back(entry);
    }
    // A new hotkey can change where the queued head routes, so waiting threads look again.
    NotifyWaitersLocked();
    return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
    Lock lock = TakeLock();
    // erase_if returns how many were removed; zero means there was no such pair.
    if (!std::erase_if(StateLocked().hotkeys,
                       [&](const HotKey& h) { return h.hwnd == hwnd && h.id == id; })) {
        SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
        return FALSE;
    }
    return TRUE;
}

BOOL UnregisterFunc1(UINT, UINT) {
    return TRUE;
}
