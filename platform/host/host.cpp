// Choosing, starting and stopping the backend, and the screenshot at the end.
#include "platform/host/host.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/backend.h"
#include "platform/host/script.h"

namespace platform {
namespace {

struct HostState {
    std::mutex lock;
    const host::Backend* backend = nullptr;
    bool opening = false;   // begun, not yet waited for
    bool named = false;     // PATHLUME_BACKEND chose it
    bool scripted = false;  // PATHLUME_SCRIPT drives the run
    HostOptions options;
};

HostState& State() {
    static HostState* state = new HostState;  // the exit handler may run late
    return *state;
}

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// *byName is set when PATHLUME_BACKEND chose the backend.
HostBackend Choose(HostBackend asked, bool* byName) {
    *byName = false;
    if (asked != HostBackend::Automatic) {
        return asked;
    }
    if (const char* named = std::getenv("PATHLUME_BACKEND"); named && *named) {
        if (std::strcmp(named, "headless") == 0) {
            return HostBackend::Headless;
        }
        if (std::strcmp(named, "sdl") == 0) {
            *byName = true;
            return HostBackend::Sdl;
        }
        std::fprintf(stderr, "PATHLUME_BACKEND=%s is neither headless nor sdl\n", named);
    }
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") ? HostBackend::Sdl : HostBackend::Headless;
}

// PATHLUME_SCRIPT_<NAME> (the program's file name without ".exe", in upper case),
// else PATHLUME_SCRIPT, which programs do not pass on to the programs they start.
const char* ScriptFile() {
    std::error_code ec;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0)
        name.resize(name.size() - 4);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* own = std::getenv(("PATHLUME_SCRIPT_" + name).c_str()); own && *own)
        return own;
    const char* file = std::getenv("PATHLUME_SCRIPT");
    return file && *file ? file : nullptr;
}

const char* ScreenshotPath() {
    const char* path = std::getenv("PATHLUME_SCREENSHOT");
    return path && *path ? path : nullptr;
}

// The screen as it was when the main window was last about to go: a program that
// quits by destroying its main window has left only the bare desktop at its end.
struct LastPicture {
    std::mutex lock;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;

    void Keep() {
        std::lock_guard<std::mutex> guard(lock);
        Forget();
        HDC screen = CreateScreenDC();
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(screen, ScreenWidth(), ScreenHeight());
        oldBitmap = SelectObject(dc, bitmap);
        BitBlt(dc, 0, 0, ScreenWidth(), ScreenHeight(), screen, 0, 0, SRCCOPY);
        DeleteDC(screen);
    }
    // Call with the lock held.
    void Forget() {
        if (dc) {
            SelectObject(dc, oldBitmap);
            DeleteDC(dc);
            DeleteObject(bitmap);
            dc = nullptr;
        }
    }
};

LastPicture& ThePicture() {
    static LastPicture* picture = new LastPicture;
    return *picture;
}

void WriteScreenshot() {
    const char* path = ScreenshotPath();
    if (!path) {
        return;
    }
    LastPicture& picture = ThePicture();
    std::lock_guard<std::mutex> guard(picture.lock);
    HDC screen = CreateScreenDC();
    HDC source = picture.dc && !MainWindow() ? picture.dc : screen;
    if (!SaveDCAsPng(source, path)) {
        std::fprintf(stderr, "PATHLUME_SCREENSHOT: cannot write %s\n", path);
    }
    DeleteDC(screen);
    picture.Forget();
}

// Waits for a backend still opening. A window that did not open leaves the program
// headless, saying so; false when PATHLUME_BACKEND asked for that window (the caller
// ends the program).
bool SettleLocked(HostState& state) {
    if (!state.opening) {
        return true;
    }
    state.opening = false;
    SetBeforeBoxHandler(nullptr);
    if (!state.backend->started()) {
        if (state.named) {
            state.backend = nullptr;
            return false;
        }
        std::fprintf(stderr, "%s: no window could be opened; running headless\n",
                     state.options.title.c_str());
        state.backend = &host::HeadlessBackend();
        state.backend->begin(state.options);
        state.backend->started();
    }
    // Boxes and file dialogs are drawn with either backend and answered on the
    // screen: headless, by the script's taps (its answers given as taps), or by their
    // default when no script runs.
    UseDrawnMessageBox(true);
    UseDrawnFileDialog(true);
    SetBoxUser(state.backend->kind == HostBackend::Sdl ? BoxUser::Person
               : state.scripted                        ? BoxUser::Script
                                                       : BoxUser::Nobody);
    return true;
}

void SettleHost() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    SettleLocked(state);
}

void StopLocked(HostState& state) {
    if (!state.backend) {
        return;
    }
    SettleLocked(state);
    SetMainWindowDestroyHandler(nullptr);
    host::StopScript();
    UseDrawnMessageBox(false);
    UseDrawnFileDialog(false);
    SetBoxUser(BoxUser::Person);
    WriteScreenshot();
    state.backend->stop();
    state.backend = nullptr;
}

void StopAtExit() {
    // The window's thread cannot wait for itself (ExitProcess on it ends at once).
    if (!host::OnWindowThread())
        StopHost();
}

// Xlib calls exit() on the window's thread when one of its requests fails.
void StopAtProcessExit(int status, void* /*unused*/) {
    if (host::OnWindowThread())
        host::EndOnWindowThread(status);
    StopHost();
}

// Starts the backend; a window still opening is waited for only when `wait` or when
// PATHLUME_BACKEND named it.
void Begin(const HostOptions& options, bool wait) {
    // A run that cannot follow its script does not start.
    std::optional<std::vector<host::ScriptLine>> script;
    if (const char* file = ScriptFile()) {
        std::string error;
        script = host::ReadScript(file, options.width, options.height, &error);
        if (!script) {
            std::fprintf(stderr, "PATHLUME_SCRIPT: %s\n", error.c_str());
            ExitProcess(2);
        }
    }
    HostState& state = State();
    std::unique_lock<std::mutex> guard(state.lock);
    StopLocked(state);
    SetScreenMode(options.width, options.height, options.dpi);
    bool named = false;
    state.backend = Choose(options.backend, &named) == HostBackend::Sdl ? &host::SdlBackend()
                                                                        : &host::HeadlessBackend();
    state.named = named;
    state.scripted = script.has_value();
    state.options = options;
    state.opening = true;
    state.backend->begin(options);
    // Headless is there at once: settled now, its boxes and a script's limits hold
    // from the start, where they waited for the first box and a headless run whose
    // text never showed went on without end.
    if (wait || named || state.backend->kind == HostBackend::Headless) {
        if (!SettleLocked(state)) {
            // Asked for a window by name: running without one would leave its boxes
            // unseen and unanswered.
            guard.unlock();
            std::fprintf(stderr,
                         "PATHLUME_BACKEND=sdl: no window can be shown here (see the SDL line "
                         "above); run with PATHLUME_BACKEND=headless\n");
            ExitProcess(2);
        }
    } else {
        SetBeforeBoxHandler(SettleHost);
    }
    if (ScreenshotPath()) {
        SetMainWindowDestroyHandler([] { ThePicture().Keep(); });
    }
    static const bool exitHandler =
        (on_exit(StopAtProcessExit, nullptr), platform::AddExitHandler(StopAtExit), true);
    (void)exitHandler;
    guard.unlock();
    if (script) {
        host::RunScript(std::move(*script));
    }
}

}  // namespace

namespace host {

void EndOnWindowThread(int status) {
    // A test's ExitProcess throws, which cannot unwind through Xlib or exit().
    SetExitMode(ExitMode::Exit);
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace host

HostBackend StartHost(const HostOptions& options) {
    Begin(options, true);
    return CurrentHostBackend();
}

void BeginHost(const HostOptions& options) {
    Begin(options, false);
}

void StopHost() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    StopLocked(state);
}

HostBackend CurrentHostBackend() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    SettleLocked(state);
    return state.backend ? state.backend->kind : HostBackend::Headless;
}

HostFrame PresentAndReadHostFrame() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    SettleLocked(state);
    return state.backend ? state.backend->presentAndRead() : HostFrame{};
}

uint64_t HostFramesPresented() {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    SettleLocked(state);
    return state.backend ? state.backend->framesPresented() : 0;
}

}  // namespace platform
