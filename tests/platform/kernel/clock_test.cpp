/*
 * Checks the kernel's time layer. It converts between FILETIME and SYSTEMTIME for known dates and
 * refuses invalid fields. It converts to local time under a host zone given as a POSIX TZ rule. It
 * also runs a manual clock: while a ManualClock object exists, the tick count, wall time and local
 * time stand still until AdvanceClock or Sleep moves them. Timed waits in other threads end when
 * manual time passes their deadline, and WaitUntilThreadIdle tells the driving thread that another
 * thread has run everything due. Once the ManualClock ends, the tick count follows real time again
 * from where it was driven.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel/kernel.h"
#include "tests/support/host_time_zone.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait_helpers.h"

namespace {

using testing_support::HostTimeZone;
using testing_support::WaitUntilBlocked;

using namespace std::chrono_literals;

// FILETIME counts 100-nanosecond ticks, so a day is 86,400 s × 10,000,000 = 864,000,000,000 ticks
// and an hour is 3,600 s × 10,000,000 = 36,000,000,000 ticks.
constexpr ULONGLONG kTicksPerDay = 864000000000ull;
constexpr ULONGLONG kTicksPerHour = 36000000000ull;

using testing_support::ManualClock;

// Joins the two 32-bit halves into one 64-bit tick count, with the high word shifted up by 32
// bits.
ULONGLONG Ticks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Splits a tick count into a FILETIME: the DWORD cast keeps the low 32 bits and the shift supplies
// the high 32.
FILETIME FileTimeOf(ULONGLONG ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// A refused conversion is marked as a test failure but does not abort, so the caller still gets a
// number and the other checks in the test still run.
ULONGLONG TicksOf(const SYSTEMTIME& time) {
    FILETIME fileTime{};
    EXPECT_TRUE(SystemTimeToFileTime(&time, &fileTime));
    return Ticks(fileTime);
}

// The day of week in each case is only compared on the way back. Other tests pass 0 there, so the
// conversion into ticks does not depend on it.
TEST(FileTime, KnownDatesConvertBothWays) {
    struct Case {
        SYSTEMTIME time;  // year, month, day of week, day, hour, minute, second, ms
        ULONGLONG ticks;
    };
    // Worked case for the leap day: January's 31 days plus 28 days of February put 29 February 59
    // days after 1 January. The time 12:34:56.789 is 45,296.789 s, or 452,967,890,000 ticks. One
    // March lands 60 days after 1 January, which proves the leap day was counted. The 2024 case is
    // the day's last millisecond, one day minus 10,000 ticks.
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},                               // the epoch, a Monday
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},           // the Unix epoch
        {{2000, 1, 6, 1, 0, 0, 0, 0}, 125911584000000000ull},           // a Saturday
        {{2000, 2, 2, 29, 12, 34, 56, 789},                             // leap day of a 400-year
         125911584000000000ull + 59 * kTicksPerDay + 452967890000ull},  // ... leap year
        {{2000, 3, 3, 1, 0, 0, 0, 0}, 125911584000000000ull + 60 * kTicksPerDay},
        {{2024, 2, 4, 29, 23, 59, 59, 999}, 133536384000000000ull + kTicksPerDay - 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay);
        EXPECT_EQ(TicksOf(c.time), c.ticks);
        // The reverse conversion starts from the expected ticks, not from the computed ones, so a
        // fault in one direction cannot hide one in the other.
        FILETIME fileTime = FileTimeOf(c.ticks);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wDayOfWeek, c.time.wDayOfWeek);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
    }
}

TEST(FileTime, InvalidTimesAreRefused) {
    const SYSTEMTIME bad[] = {
        {1900, 2, 0, 29, 0, 0, 0, 0},    // 1900 is no leap year
        {2100, 2, 0, 29, 0, 0, 0, 0},    // nor is 2100
        {1600, 12, 0, 31, 0, 0, 0, 0},   // before the epoch
        {2000, 0, 0, 1, 0, 0, 0, 0},     // month 0
        {2000, 13, 0, 1, 0, 0, 0, 0},    // month 13
        {2000, 4, 0, 31, 0, 0, 0, 0},    // 31 April
        {2000, 1, 0, 0, 0, 0, 0, 0},     // day 0
        {2000, 1, 0, 1, 24, 0, 0, 0},    // hour 24
        {2000, 1, 0, 1, 0, 60, 0, 0},    // minute 60
        {2000, 1, 0, 1, 0, 0, 60, 0},    // second 60
        {2000, 1, 0, 1, 0, 0, 0, 1000},  // 1000 ms
    };
    // Each refused conversion must also set ERROR_INVALID_PARAMETER. The last error is cleared
    // first so that a stale value cannot satisfy the check.
    for (const SYSTEMTIME& time : bad) {
        FILETIME fileTime{1, 1};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&time, &fileTime))
            << time.wYear << "-" << time.wMonth << "-" << time.wDay << " " << time.wHour << ":"
            << time.wMinute << ":" << time.wSecond << "." << time.wMilliseconds;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // A high word of 0x80000000 makes the tick count 2^63 or more, and FileTimeToSystemTime must
    // refuse it with the same error.
    FILETIME beyond{0, 0x80000000u};
    SYSTEMTIME out{};
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FileTime, LocalTimeUsesTheHostZoneOffsetAtThatInstant) {
    // In POSIX TZ form this is standard time one hour east of UTC, with summer time from the last
    // Sunday of March to the last Sunday of October, ending at 03:00. In 2024, 31 March is that
    // Sunday and the change happens at 01:00 UTC. So 00:59:59 UTC still gets +1 h and 01:00:00 UTC
    // gets +2 h.
    HostTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");  // central Europe, no tz data needed
    struct Case {
        SYSTEMTIME utc;
        ULONGLONG offsetTicks;
    };
    const Case cases[] = {
        {{2000, 1, 0, 1, 0, 0, 0, 0}, kTicksPerHour},       // winter
        {{2000, 7, 0, 1, 0, 0, 0, 0}, 2 * kTicksPerHour},   // summer
        {{2024, 3, 0, 31, 0, 59, 59, 0}, kTicksPerHour},    // a second before the change
        {{2024, 3, 0, 31, 1, 0, 0, 0}, 2 * kTicksPerHour},  // the change (01:00 UTC)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.utc.wYear << "-" << c.utc.wMonth << "-" << c.utc.wDay
                                        << " " << c.utc.wHour << ":" << c.utc.wMinute);
        FILETIME utc = FileTimeOf(TicksOf(c.utc));
        FILETIME local{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        // The offset is local minus UTC, which is positive for a zone east of UTC. Converting back
        // must land on exactly the same UTC instant.
        EXPECT_EQ(Ticks(local) - Ticks(utc), c.offsetTicks);
        FILETIME back{};
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(Ticks(back), Ticks(utc));
    }
    // The conversion chain the receiver uses for its local-time line.
    SYSTEMTIME utcTime{2000, 2, 2, 29, 23, 30, 0, 0};
    FILETIME utc{};
    FILETIME local{};
    SYSTEMTIME localTime{};
    // 23:30 UTC on 29 February 2000 plus the one-hour winter offset is 00:30 on 1 March. So the
    // chain must carry the hour over both the day and the month across the leap day.
    ASSERT_TRUE(SystemTimeToFileTime(&utcTime, &utc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &localTime));
    EXPECT_EQ(localTime.wMonth, 3);
    EXPECT_EQ(localTime.wDay, 1);
    EXPECT_EQ(localTime.wHour, 0);
    EXPECT_EQ(localTime.wMinute, 30);
}

TEST(Clock, TheManualClockDrivesTicksSleepAndWallTime) {
    ManualClock clock;
    const DWORD start = GetTickCount();
    SYSTEMTIME before{};
    GetSystemTime(&before);
    // With the manual clock in place, 15 ms of real time leave GetTickCount where it was.
    std::this_thread::sleep_for(15ms);
    EXPECT_EQ(GetTickCount(), start);

    platform::AdvanceClock(1500);
    EXPECT_EQ(GetTickCount() - start, 1500u);
    // On the manual clock, Sleep advances time by its argument instead of blocking. That brings
    // the total to 1,500 + 3,600,000 = 3,601,500 ms.
    Sleep(3600000);  // returns at once, an hour later
    EXPECT_EQ(GetTickCount() - start, 3601500u);
    SYSTEMTIME after{};
    GetSystemTime(&after);
    // Wall time moves by the same amount, at 10,000 ticks per millisecond.
    EXPECT_EQ(TicksOf(after) - TicksOf(before), 3601500ull * 10000);

    // Local time moves with it.
    SYSTEMTIME localBefore{};
    SYSTEMTIME localAfter{};
    GetLocalTime(&localBefore);
    Sleep(60000);
    GetLocalTime(&localAfter);
    // Local time moves with the same clock: a 60,000 ms Sleep is 600,000,000 ticks of local time.
    EXPECT_EQ(TicksOf(localAfter) - TicksOf(localBefore), 60000ull * 10000);

    // The tick count wraps after 2^32 ms and differences stay right.
    platform::AdvanceClock(0x100000000ull - GetTickCount() - 10);
    const DWORD nearWrap = GetTickCount();
    EXPECT_EQ(nearWrap, 0xFFFFFFF6u);
    platform::AdvanceClock(25);
    EXPECT_EQ(GetTickCount(), 15u);
    EXPECT_EQ(GetTickCount() - nearWrap, 25u);
}

TEST(Clock, AManualClockCanStartFromAFixedDate) {
    SYSTEMTIME fixed{};
    fixed.wYear = 2004;
    fixed.wMonth = 7;
    fixed.wDay = 4;
    fixed.wHour = 9;
    fixed.wMinute = 5;
    fixed.wSecond = 7;
    FILETIME ticks{};
    ASSERT_TRUE(SystemTimeToFileTime(&fixed, &ticks));
    // Without a ManualClock, SetManualWallClock is refused. With one, it succeeds, and 61,000 ms
    // of advance put the wall time exactly 610,000,000 ticks after the fixed date.
    EXPECT_FALSE(platform::SetManualWallClock(ticks));  // the real clock keeps its time
    ManualClock clock;
    ASSERT_TRUE(platform::SetManualWallClock(ticks));
    platform::AdvanceClock(61000);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_EQ(TicksOf(now) - TicksOf(fixed), 61000ull * 10000);
}

TEST(Clock, SleepOnTheManualClockEndsTheTimedWaitsItPasses) {
    ManualClock clock;
    // The handle is static because the thread function is a captureless lambda converted to a
    // function pointer, which cannot capture a local.
    static HANDLE event;
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiter = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return WaitForSingleObject(event, 5000); }, nullptr, 0,
        nullptr);
    // The clock must not move until the waiter is inside its wait. Otherwise its 5000 ms deadline
    // would be counted from an already advanced time.
    ASSERT_TRUE(WaitUntilBlocked(1));
    Sleep(4999);
    // The real pause gives the waiter time to react if its wait had ended. It should still be
    // waiting, because only 4999 ms of manual time have passed.
    std::this_thread::sleep_for(20ms);
    DWORD code = 0;
    GetExitCodeThread(waiter, &code);
    EXPECT_EQ(code, STILL_ACTIVE);
    // The last millisecond reaches the deadline, so the wait returns WAIT_TIMEOUT and becomes the
    // thread's exit code.
    Sleep(1);
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
    GetExitCodeThread(waiter, &code);
    EXPECT_EQ(code, WAIT_TIMEOUT);
    CloseHandle(waiter);
    CloseHandle(event);
}

// A thread driving the clock learns when another has run all that was due: a
// thread that times out once a second has counted each second once it is idle.
TEST(Clock, AThreadIsIdleOnceItRanWhatWasDueAndWaitsAgain) {
    ManualClock clock;
    static HANDLE event;
    // These flags are shared with the captureless thread lambda, so they are static atomics rather
    // than captured locals.
    static std::atomic<int> timeouts;
    static std::atomic<bool> spin;
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    timeouts = 0;
    spin = true;
    DWORD id = 0;
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            // The spin keeps the thread busy and outside any wait, so the first idle check must
            // report it as not idle.
            while (spin) {
            }
            // Each one-second timeout counts once and then starts the next wait. Only SetEvent
            // ends the loop.
            while (WaitForSingleObject(event, 1000) == WAIT_TIMEOUT)
                ++timeouts;
            return 0;
        },
        nullptr, 0, &id);
    EXPECT_FALSE(platform::WaitUntilThreadIdle(id, 20));  // busy, not waiting
    spin = false;
    ASSERT_TRUE(platform::WaitUntilThreadIdle(id, 10000));
    // After each 1000 ms advance, waiting for idle makes sure the waiter has run its timeout and
    // is waiting again. Only then is the count read, so timeouts equals the number of seconds
    // advanced.
    for (int second = 1; second <= 20; ++second) {
        platform::AdvanceClock(1000);
        ASSERT_TRUE(platform::WaitUntilThreadIdle(id, 10000));
        EXPECT_EQ(timeouts, second);
    }
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
    // A thread that has ended never counts as idle.
    EXPECT_FALSE(platform::WaitUntilThreadIdle(id, 20));  // ended
    CloseHandle(waiter);
    CloseHandle(event);
}

TEST(Clock, RealTimeIsFollowedAndTheManualClockHandsBackWithoutGoingBack) {
    DWORD start = GetTickCount();
    Sleep(30);
    // Without a manual clock, Sleep really blocks and GetTickCount follows real time.
    EXPECT_GE(GetTickCount() - start, 30u);

    DWORD driven = 0;
    {
        // Time driven inside this scope, 100,000 ms, must still count after the ManualClock is
        // destroyed.
        ManualClock clock;
        platform::AdvanceClock(100000);
        driven = GetTickCount();
    }
    EXPECT_FALSE(platform::IsManualClock());
    EXPECT_GE(GetTickCount() - start, 100000u);
    // With wrap-around arithmetic, a difference below 2^31 means the current count is at or after
    // the driven one. A count that went back would give a huge unsigned difference.
    EXPECT_LT(GetTickCount() - driven, 0x80000000u);  // not before the driven time
}

}  // namespace
