// The table each backend fills in.
#pragma once

#include "platform/host/host.h"

namespace platform::host {

struct Backend {
    HostBackend kind;
    // Begins opening whatever the backend shows the screen in (the screen mode is set
    // already); `started` waits for it and says whether it opened.
    void (*begin)(const HostOptions& options);
    bool (*started)();
    void (*stop)();
    HostFrame (*presentAndRead)();
    uint64_t (*framesPresented)();
};

const Backend& HeadlessBackend();
const Backend& SdlBackend();

// True on the thread the window runs on (the SDL backend's own).
bool OnWindowThread();

// Ends the process from the window's thread, as ExitProcess ends it from any thread
// (its exit handlers, no destructors), when Xlib would end it with exit(): that
// thread cannot stop the host, as the main thread may hold it, stopping it and
// waiting for that very thread, or still use what exit's destructors tear down.
[[noreturn]] void EndOnWindowThread(int status);

}  // namespace platform::host
