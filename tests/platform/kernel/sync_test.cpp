/*
 * Exercises the platform's synchronization calls through their Win32-style entry points:
 * multi-object waits and their argument checks, auto and manual reset events with pulses and
 * names, recursive and abandoned mutexes including a name seen from a child process, critical
 * sections and interlocked arithmetic. Tests that need a waiter parked call WaitUntilBlocked(n)
 * before acting, and ExitCodeOf joins a thread, closes it and yields what its routine returned.
 * One test runs on a ManualClock, where time moves only through AdvanceClock, so an hour-long
 * timeout is checked to the millisecond. CreateThread routines are captureless lambdas, so shared
 * state lives in statics or the pointer argument.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_root.h"
#include "tests/support/test_child.h"
#include "tests/support/wait_helpers.h"

namespace {

using testing_support::WaitUntilBlocked;

using namespace std::chrono_literals;

// Waits without limit for the thread to end, closes its handle and returns what the routine
// returned, so the handle is gone afterwards.
DWORD ExitCodeOf(HANDLE thread) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    CloseHandle(thread);
    return code;
}

using testing_support::ManualClock;

HANDLE NewEvent(bool manualReset, bool signalled) {
    return CreateEventW(nullptr, manualReset, signalled, nullptr);
}

// Thread routine whose exit code is the result of an unbounded wait on the handle it is given.
DWORD WaitInfinite(LPVOID handle) {
    return WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
}

// --- Waits ------------------------------------------------------------------

TEST(Wait, AnyTakesTheLowestSignalledIndexAndAllTakesEverythingOrNothing) {
    // Three auto-reset events, none signalled, so each successful wait-any consumes exactly the
    // one it reports.
    HANDLE events[3] = {NewEvent(false, false), NewEvent(false, false), NewEvent(false, false)};

    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(events[2]);
    SetEvent(events[1]);
    // With 1 and 2 signalled, wait-any picks index 1 and resets only that one, so the next wait
    // gets 2 and the third finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);

    SetEvent(events[0]);
    SetEvent(events[1]);
    // 0 and 1 are signalled but 2 is not, so wait-all times out.
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_TIMEOUT);
    // The failed wait-all took nothing.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0);
    // events[1] is still set from before, so this makes all three signalled; the wait-all succeeds
    // and resets all three, which the timeout after it shows.
    SetEvent(events[0]);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);

    for (HANDLE event : events) {
        CloseHandle(event);
    }
}

TEST(Wait, BadHandlesAndArgumentsFail) {
    HANDLE event = NewEvent(true, true);
    // A bare KernelObject gets a real handle but has nothing to wait on.
    HANDLE notWaitable = platform::InsertHandle(std::make_shared<platform::KernelObject>());
    struct Case {
        const char* what;
        std::vector<HANDLE> handles;
        BOOL waitAll;
        DWORD error;
    };
    // The unknown handle sits beside a good one, so one bad entry fails the whole call; only
    // wait-all rejects a repeated object.
    const Case cases[] = {
        {"unknown handle", {event, reinterpret_cast<HANDLE>(0x7777)}, FALSE, ERROR_INVALID_HANDLE},
        {"null handle", {nullptr}, FALSE, ERROR_INVALID_HANDLE},
        {"not waitable", {notWaitable}, FALSE, ERROR_INVALID_HANDLE},
        {"no handles", {}, FALSE, ERROR_INVALID_PARAMETER},
        {"too many", std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, event), FALSE,
         ERROR_INVALID_PARAMETER},
        {"one object twice in wait-all", {event, event}, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Cleared first, so an error left by an earlier case cannot pass.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(),
                                         c.waitAll, 0),
                  WAIT_FAILED)
            << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.what;
    }
    EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The same handle twice is fine for wait-any.
    HANDLE twice[2] = {event, event};
    // event is manual reset and signalled, so the duplicate wait succeeds at index 0.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    CloseHandle(notWaitable);
    CloseHandle(event);
}

TEST(Wait, WakesWhenAnotherThreadSignalsAndTimesOutInRealTime) {
    HANDLE events[2] = {NewEvent(false, false), NewEvent(false, false)};
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            return WaitForMultipleObjects(2, static_cast<HANDLE*>(p), FALSE, INFINITE);
        },
        events, 0, nullptr);
    // The event is set only once the thread is known to be blocked, so the wake-up path is what is
    // tested.
    ASSERT_TRUE(WaitUntilBlocked(1));
    SetEvent(events[1]);
    EXPECT_EQ(ExitCodeOf(waiter), WAIT_OBJECT_0 + 1);

    // Both events are now clear, since the waiter consumed the auto-reset events[1], so this wait
    // runs its full 40 ms of real time.
    DWORD start = GetTickCount();
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 40), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - start, 40u);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

TEST(Wait, ClosingTheHandleEndsTheWait) {
    HANDLE event = NewEvent(true, false);
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            DWORD result = WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
            // Returns the last error only on WAIT_FAILED; any other result yields a fixed value
            // distinct from ERROR_INVALID_HANDLE.
            return result == WAIT_FAILED ? GetLastError() : 0xBAD;
        },
        event, 0, nullptr);
    ASSERT_TRUE(WaitUntilBlocked(1));
    // Closing the only handle while the thread waits on it fails that wait.
    CloseHandle(event);
    EXPECT_EQ(ExitCodeOf(waiter), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Wait, HourLongTimeOutOnTheManualClockEndsExactlyAtItsDeadline) {
    ManualClock clock;
    // Static because a captureless lambda cannot reach locals.
    static HANDLE events[2];
    events[0] = NewEvent(true, false);
    events[1] = NewEvent(false, false);
    static DWORD waitedMs;
    const DWORD start = GetTickCount();
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            DWORD begin = GetTickCount();
            DWORD result = WaitForMultipleObjects(2, events, FALSE, 3600000);
            // Measured on the same manual clock, so it is exact.
            waitedMs = GetTickCount() - begin;
            return result;
        },
        nullptr, 0, nullptr);
    ASSERT_TRUE(WaitUntilBlocked(1));
    EXPECT_EQ(GetTickCount(), start);  // the manual clock stands still

    // One millisecond short of 3600000; the 20 ms real sleep gives the waiter time to end if it
    // wrongly would.
    platform::AdvanceClock(3599999);
    std::this_thread::sleep_for(20ms);
    DWORD code = 0;
    GetExitCodeThread(waiter, &code);
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(platform::BlockedWaitCount(), 1u);

    // The last millisecond reaches the deadline exactly, and the waiter saw 3600000 ms pass.
    platform::AdvanceClock(1);
    EXPECT_EQ(ExitCodeOf(waiter), WAIT_TIMEOUT);
    EXPECT_EQ(waitedMs, 3600000u);

    // Signalled before the deadline, the wait ends with the object.
    waiter = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD { return WaitForMultipleObjects(2, events, FALSE, 3600000); }, nullptr,
        0, nullptr);
    ASSERT_TRUE(WaitUntilBlocked(1));
    // Half the hour passes first; the auto-reset events[1] then ends the wait with index 1, while
    // the manual events[0] was never set.
    platform::AdvanceClock(1800000);
    SetEvent(events[1]);
    EXPECT_EQ(ExitCodeOf(waiter), WAIT_OBJECT_0 + 1);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

// --- Events -----------------------------------------------------------------

TEST(Events, ResetModesAndInitialState) {
    // All four pairings of reset mode and initial state.
    for (bool manual : {false, true}) {
        for (bool initial : {false, true}) {
            SCOPED_TRACE(testing::Message() << "manual " << manual << " initial " << initial);
            HANDLE event = NewEvent(manual, initial);
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(WaitForSingleObject(event, 0), initial ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
            EXPECT_TRUE(SetEvent(event));
            EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
            // The first wait after SetEvent succeeds either way; an auto-reset event is consumed
            // by it, so only a manual one is still signalled.
            EXPECT_EQ(WaitForSingleObject(event, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
            // EVENT_SET does what SetEvent does; the reset right after clears it either way.
            EXPECT_TRUE(EventModify(event, EVENT_SET));
            EXPECT_TRUE(ResetEvent(event));
            EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
            // A pulse with nobody waiting leaves nothing behind.
            EXPECT_TRUE(PulseEvent(event));
            EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
            // EventModify with 0 is no known operation and fails with ERROR_INVALID_PARAMETER.
            EXPECT_FALSE(EventModify(event, 0));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            CloseHandle(event);
        }
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // SetEvent checks the object's type, and a mutex handle counts as an invalid handle.
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(mutex);
}

TEST(Events, PulseReleasesTheThreadsWaitingAtThatMoment) {
    // Manual reset: every waiter goes.
    HANDLE event = NewEvent(true, false);
    HANDLE first = CreateThread(nullptr, 0, WaitInfinite, event, 0, nullptr);
    HANDLE second = CreateThread(nullptr, 0, WaitInfinite, event, 0, nullptr);
    // Both must be parked before the pulse, since a pulse releases only threads waiting at that
    // moment.
    ASSERT_TRUE(WaitUntilBlocked(2));
    EXPECT_TRUE(PulseEvent(event));
    EXPECT_EQ(ExitCodeOf(first), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(second), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);

    // Auto reset: exactly one goes, the other keeps waiting.
    event = NewEvent(false, false);
    HANDLE threads[2] = {CreateThread(nullptr, 0, WaitInfinite, event, 0, nullptr),
                         CreateThread(nullptr, 0, WaitInfinite, event, 0, nullptr)};
    ASSERT_TRUE(WaitUntilBlocked(2));
    EXPECT_TRUE(PulseEvent(event));
    // Waits on the thread handles, which are signalled when a thread ends, to learn which waiter
    // the pulse released.
    DWORD ended = WaitForMultipleObjects(2, threads, FALSE, INFINITE);
    ASSERT_LT(ended, WAIT_OBJECT_0 + 2);
    // With two threads the other index is 1 minus the one that ended: an end at index 0 gives
    // threads[1].
    HANDLE other = threads[1 - (ended - WAIT_OBJECT_0)];
    EXPECT_EQ(ExitCodeOf(threads[ended - WAIT_OBJECT_0]), WAIT_OBJECT_0);
    // Gives a wrongly released second waiter time to end before the count is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(platform::BlockedWaitCount(), 1u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(ExitCodeOf(other), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(Events, ANameSharesOneObjectWithinTheProcess) {
    // Pre-set so the check below proves a fresh create clears it to ERROR_SUCCESS.
    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"PlTestEvent");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateEventW(nullptr, FALSE, TRUE, u"PlTestEvent");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The second create's modes and state are ignored: it is the same manual event.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    // Still signalled after a wait, as a manual event is.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);

    // Events and mutexes share the namespace.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"PlTestEvent"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    CloseHandle(a);
    CloseHandle(b);
    // With every handle closed the name is gone, and a new unsignalled event is made.
    HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, u"PlTestEvent");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

// --- Mutexes ----------------------------------------------------------------

TEST(Mutex, OwnershipIsRecursiveAndOnlyTheOwnerReleases) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    // The owner may wait again, and now holds it twice.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);

    // Another thread can neither take nor release it.
    HANDLE other = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            HANDLE m = static_cast<HANDLE>(p);
            // Distinct codes 1 and 2 tell which check failed; 0 means both held.
            if (WaitForSingleObject(m, 0) != WAIT_TIMEOUT) {
                return 1;
            }
            if (ReleaseMutex(m) || GetLastError() != ERROR_NOT_OWNER) {
                return 2;
            }
            return 0;
        },
        mutex, 0, nullptr);
    EXPECT_EQ(ExitCodeOf(other), 0u);

    // Two releases match the initial ownership plus the wait; a third finds it unowned.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // Free now: a waiting thread gets it.
    other = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            HANDLE m = static_cast<HANDLE>(p);
            DWORD result = WaitForSingleObject(m, INFINITE);
            ReleaseMutex(m);
            return result;
        },
        mutex, 0, nullptr);
    // A free mutex goes to the waiter, which releases it before it ends.
    EXPECT_EQ(ExitCodeOf(other), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

TEST(Mutex, IsAbandonedWhenItsOwnerThreadEnds) {
    static HANDLE mutex;
    static HANDLE owned;
    static HANDLE go;
    mutex = CreateMutexW(nullptr, FALSE, nullptr);
    owned = NewEvent(true, false);
    go = NewEvent(true, false);
    HANDLE owner = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            // Takes the mutex, reports that it owns it, then waits for go and returns without
            // releasing.
            WaitForSingleObject(mutex, INFINITE);
            SetEvent(owned);
            WaitForSingleObject(go, INFINITE);
            return 0;  // ends still owning it
        },
        nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(owned, INFINITE), WAIT_OBJECT_0);
    SetEvent(go);
    // Whether this wait starts before or after the owner ends, it sees the abandonment.
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
    CloseHandle(owner);
    // The abandoned mutex is now ours, in the ordinary way.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));

    // A thread the platform did not start (a host thread) abandons it the same way,
    // and a wait-any reports the index of the abandoned mutex.
    std::thread([] { WaitForSingleObject(mutex, INFINITE); }).join();
    HANDLE handles[2] = {go, mutex};
    // go is manual and still set, so it is cleared to leave the mutex as the only signalled entry.
    ResetEvent(go);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_ABANDONED_0 + 1);
    // The wait-any gave ownership once, so one release frees it; the next wait is ordinary, so
    // abandonment is reported only once.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(owned);
    CloseHandle(go);
    CloseHandle(mutex);
}

TEST(Mutex, ANameSharesOneObjectWithinTheProcess) {
    testing_support::TempRoots roots;
    HANDLE a = CreateMutexW(nullptr, TRUE, u"PlTestLocalMtx");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateMutexW(nullptr, TRUE, u"PlTestLocalMtx");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // One object: owned once (the second initial-owner request is ignored), and
    // released through either handle.
    EXPECT_TRUE(ReleaseMutex(b));
    EXPECT_FALSE(ReleaseMutex(a));
    CloseHandle(a);
    CloseHandle(b);
}

// A name the parent and child processes both create.
constexpr const WCHAR* kSharedMutexName = u"OxloTestInstanceMtx";

// The child's exit code tells the parent what it saw: 0 for a new name, 1 for one already there, 2
// when creation fails.
TEST_CHILD(create_named_mutex) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kSharedMutexName);
    if (!mutex) {
        return 2;
    }
    // Left open on purpose: the process's end must release the name.
    return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

using NamedMutex = testing_support::RootsTest;

TEST_F(NamedMutex, IsSeenByASecondProcessUntilEveryHandleIsClosed) {
    EXPECT_EQ(testing_support::RunChild("create_named_mutex"), 0);  // a child's end frees it

    HANDLE first = CreateMutexW(nullptr, TRUE, kSharedMutexName);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // A second handle to the same object; the name lives until both are closed.
    HANDLE second = CreateMutexW(nullptr, FALSE, kSharedMutexName);
    EXPECT_EQ(testing_support::RunChild("create_named_mutex"), 1);

    CloseHandle(first);
    EXPECT_EQ(testing_support::RunChild("create_named_mutex"), 1);  // still open here
    CloseHandle(second);
    EXPECT_EQ(testing_support::RunChild("create_named_mutex"), 0);
}

// --- Critical sections and interlocked operations ---------------------------

TEST(CriticalSection, ExcludesOtherThreadsAndNests) {
    static CRITICAL_SECTION section;
    static long counter;
    InitializeCriticalSection(&section);
    counter = 0;
    std::vector<HANDLE> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(CreateThread(
            nullptr, 0,
            [](LPVOID) -> DWORD {
                // Four threads times 20000 increments gives 80000 only if the read-then-write
                // never interleaves; entering twice checks nesting.
                for (int n = 0; n < 20000; ++n) {
                    EnterCriticalSection(&section);
                    EnterCriticalSection(&section);
                    long seen = counter;
                    counter = seen + 1;
                    LeaveCriticalSection(&section);
                    LeaveCriticalSection(&section);
                }
                return 0;
            },
            nullptr, 0, nullptr));
    }
    for (HANDLE thread : threads) {
        ExitCodeOf(thread);
    }
    EXPECT_EQ(counter, 80000);

    // Tries from a fresh thread and leaves at once on success, so the section's hold count is
    // unchanged.
    auto tryFromAnotherThread = [] {
        BOOL entered = FALSE;
        std::thread([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered) {
                LeaveCriticalSection(&section);
            }
        }).join();
        return entered;
    };
    // This thread now holds it twice, counting the nested try below.
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));  // nested
    EXPECT_FALSE(tryFromAnotherThread());
    // Leaving a section another thread holds changes nothing.
    std::thread([] { LeaveCriticalSection(&section); }).join();
    // One of two holds is left, so another thread still cannot enter.
    LeaveCriticalSection(&section);
    EXPECT_FALSE(tryFromAnotherThread());
    LeaveCriticalSection(&section);
    EXPECT_TRUE(tryFromAnotherThread());
    DeleteCriticalSection(&section);
}

TEST(Interlocked, ReturnValuesAndAtomicity) {
    LONG value = 5;
    // Increment and decrement return the new value: 5 to 6, then back to 5.
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    // ExchangeAdd and Exchange return the old value: 5 becomes 15, then 15 becomes 3.
    EXPECT_EQ(InterlockedExchangeAdd(&value, 10), 5);
    EXPECT_EQ(InterlockedExchange(&value, 3), 15);
    // The comparand 4 does not match 3, so nothing changes; with comparand 3 the value becomes 9,
    // and both calls return the old 3.
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 3);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 3), 3);
    EXPECT_EQ(value, 9);

    // Four threads times 50000 increments must give exactly 200000.
    static volatile LONG shared;
    shared = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int n = 0; n < 50000; ++n) {
                InterlockedIncrement(&shared);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(shared, 200000);
}

}  // namespace
