/*
 * Gives the Win32 thread calls a host form on std::thread. Each thread, whether CreateThread
 * started it or it first called in here on its own, has a ThreadObject that is a Waitable
 * signalled once the thread has ended; its shared fields live under WaitLock and each change wakes
 * waiters through NotifyWaitersLocked. CreateThread starts a detached std::thread in RunThread,
 * which waits while suspended, runs the routine, catches the ThreadExit that ExitThread throws,
 * and ends with EndThread. TerminateThread cannot kill a thread: it sets a stop request that the
 * routine must see through StopRequested, then waits a bounded time for it to end.
 */
#include "platform/kernel/threads.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"

namespace platform {
namespace {

// Ids are handed out once per ThreadObject, counting up from 0x100 whether made by CreateThread or
// on a thread's first call.
std::atomic<DWORD> g_nextThreadId{0x100};
// How long TerminateThread waits for a thread to honour a stop request.
std::atomic<DWORD> g_stopTimeoutMs{2000};

class ThreadObject : public Waitable {
  public:
    // startedByCreateThread: a thread of CreateThread, else a thread that met the
    // platform some other way (the main thread, a library's thread).
    explicit ThreadObject(bool startedByCreateThread)
        : id(g_nextThreadId++),
          startedByCreateThread(startedByCreateThread),
          started(!startedByCreateThread) {}

    bool IsSignalledLocked() const override { return ended; }
    void OnLastHandleClosed() override {
        std::lock_guard<std::mutex> guard(WaitLock());
        NotifyWaitersLocked();
    }

    const DWORD id;
    const bool startedByCreateThread;
    std::atomic<bool> stopRequested{false};
    // Stored on the 0..255 scale, where Win32 levels sit 248 higher.
    std::atomic<int> cePriority{248 + THREAD_PRIORITY_NORMAL};
    // Under WaitLock.
    DWORD suspendCount = 0;
    bool started;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    // The exit code of the first TerminateThread call; later calls do not change it.
    DWORD stopCode = 0;
};

// A thread that was asked to stop reports the stop code even when its routine returned another.
// Its mutexes are marked abandoned before it counts as ended, so waiters woken here see both.
void EndThread(ThreadObject& thread, DWORD exitCode) {
    std::lock_guard<std::mutex> guard(WaitLock());
    AbandonMutexesLocked(thread.id);
    ForgetIdleThreadLocked(thread.id);
    thread.exitCode = thread.stopRequested ? thread.stopCode : exitCode;
    thread.ended = true;
    NotifyWaitersLocked();
}

// The calling thread's object. A thread that CreateThread did not start ends, as
// far as its waiters and its mutexes are concerned, when its thread-local storage
// goes.
struct CurrentThreadSlot {
    std::shared_ptr<ThreadObject> object;
    ~CurrentThreadSlot() {
        if (object && !object->startedByCreateThread) {
            EndThread(*object, 0);
        }
    }
};
thread_local CurrentThreadSlot t_current;

// A thread's object is made on its first call here, so any thread may use the calls.
const std::shared_ptr<ThreadObject>& Self() {
    if (!t_current.object) {
        t_current.object = std::make_shared<ThreadObject>(false);
    }
    return t_current.object;
}

// The pseudo handle from GetCurrentThread means the caller; other handles give null unless they
// name a thread.
std::shared_ptr<ThreadObject> ThreadFor(HANDLE handle) {
    if (handle == GetCurrentThread()) {
        return Self();
    }
    return LookupHandleAs<ThreadObject>(handle);
}

void RunThread(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    // Set before the suspension wait so Self() inside the routine yields this object rather than
    // making a second one.
    t_current.object = self;
    bool run = false;
    {
        std::unique_lock<std::mutex> lock(WaitLock());
        WaitCondition().wait(lock, [&] { return self->suspendCount == 0 || self->stopRequested; });
        // A stop requested before the start skips the routine entirely; EndThread then records the
        // stop code.
        run = !self->stopRequested;
        // Set under the lock, so a SuspendThread after this point is refused.
        self->started = true;
    }
    DWORD exitCode = 0;
    if (run) {
        try {
            exitCode = start(parameter);
        } catch (const ThreadExit& exit) {
            exitCode = exit.exitCode;
        }
    }
    EndThread(*self, exitCode);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

// The routine's way to see a TerminateThread request; it must check and return on its own.
bool StopRequested() {
    return Self()->stopRequested.load();
}

void SetThreadStopTimeout(DWORD milliseconds) {
    g_stopTimeoutMs.store(milliseconds);
}

DWORD ThreadStopTimeout() {
    return g_stopTimeoutMs.load();
}

std::shared_ptr<Waitable> CurrentThreadObject() {
    return Self();
}

}  // namespace platform

// Security and stack size are ignored. The suspend count is set before the thread starts, so a
// suspended thread cannot pass its wait first; a failed std::thread start returns null with
// ERROR_NOT_ENOUGH_MEMORY.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
    using namespace platform;
    if (!startAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>(true);
    thread->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    try {
        std::thread(RunThread, thread, startAddress, parameter).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) {
        *threadId = thread->id;
    }
    return InsertHandle(std::move(thread));
}

// Returns the count before the call. Example: created suspended and suspended once more, the count
// is 2; the first resume returns 2, the second returns 1, reaches 0 and lets the thread run. At 0
// it returns 0 and changes nothing.
DWORD ResumeThread(HANDLE handle) {
    using namespace platform;
    std::shared_ptr<ThreadObject> thread = ThreadFor(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    DWORD previous = thread->suspendCount;
    if (previous > 0 && --thread->suspendCount == 0) {
        NotifyWaitersLocked();
    }
    return previous;
}

// Only a thread that has not started can be suspended; the count returned is the one before the
// increment.
DWORD SuspendThread(HANDLE handle) {
    using namespace platform;
    std::shared_ptr<ThreadObject> thread = ThreadFor(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    if (thread->started) {
        // A running thread cannot be stopped where it stands on this host.
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0xFFFFFFFFu;
    }
    return thread->suspendCount++;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    using namespace platform;
    std::shared_ptr<ThreadObject> thread = ThreadFor(handle);
    if (!thread) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!exitCode) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    *exitCode = thread->ended ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
}

// An ended thread yields TRUE at once and keeps its code. A stop on the caller itself exits
// through ExitThread. Otherwise it waits up to the stop timeout and fails with ERROR_TIMEOUT for a
// routine that never checks StopRequested.
BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    using namespace platform;
    std::shared_ptr<ThreadObject> thread = ThreadFor(handle);
    if (!thread) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (thread->ended) {
            return TRUE;
        }
        if (!thread->stopRequested) {
            thread->stopCode = exitCode;
            thread->stopRequested = true;
        }
        // Wakes a thread still waiting in RunThread for a resume, so it leaves without running its
        // routine.
        NotifyWaitersLocked();
    }
    if (thread == Self()) {
        ExitThread(exitCode);
    }
    // Real time, not the platform clock: a test that holds the manual clock still
    // must not hang here.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ThreadStopTimeout());
    std::unique_lock<std::mutex> lock(WaitLock());
    if (!WaitCondition().wait_until(lock, until, [&] { return thread->ended; })) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return TRUE;
}

// The exception unwinds to RunThread, which takes its code as the thread's exit code.
void ExitThread(DWORD exitCode) {
    throw platform::ThreadExit{exitCode};
}

// -2 is the pseudo handle ThreadFor maps to the caller.
HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

DWORD GetCurrentThreadId() {
    return platform::Self()->id;
}

// Accepts levels from THREAD_PRIORITY_TIME_CRITICAL to THREAD_PRIORITY_IDLE and stores them 248
// higher on the CE scale.
BOOL SetThreadPriority(HANDLE handle, int priority) {
    if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
        return platform::Fail(ERROR_INVALID_PARAMETER);
    }
    return CeSetThreadPriority(handle, 248 + priority);
}

int GetThreadPriority(HANDLE handle) {
    int priority = CeGetThreadPriority(handle);
    if (priority == THREAD_PRIORITY_ERROR_RETURN) {
        return priority;
    }
    // Real-time levels below the application range read as time-critical.
    return priority >= 248 ? priority - 248 : THREAD_PRIORITY_TIME_CRITICAL;
}

// Any value from 0 to 255 is accepted and only stored; the host's scheduling is left as it is.
BOOL CeSetThreadPriority(HANDLE handle, int priority) {
    using namespace platform;
    std::shared_ptr<ThreadObject> thread = ThreadFor(handle);
    if (!thread) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (priority < 0 || priority > 255) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    thread->cePriority.store(priority);
    return TRUE;
}

int CeGetThreadPriority(HANDLE handle) {
    using namespace platform;
    std::shared_ptr<ThreadObject> thread = ThreadFor(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return thread->cePriority.load();
}
