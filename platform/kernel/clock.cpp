/*
 * Keeps one millisecond clock, real or manual, under a small lock of its own, and builds on it the
 * tick count, Sleep, the time-outs of waits and the wall-clock time with its FILETIME, SYSTEMTIME
 * and local-time conversions. Real time is steady-clock time since process start plus an offset;
 * manual time is a stored counter that AdvanceClock, Sleep and the switch move. Each move of the
 * clock drops the clock lock and then notifies waiters under WaitLock(), where WaitForClockLocked
 * blocks. On the manual clock each waiter also records the wake count at which it began waiting,
 * which WaitUntilThreadIdle checks. Calendar work is integer arithmetic on days since 1970,
 * shifted by the 1601 epoch.
 */
#include "platform/kernel/clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <unordered_map>

#include "platform/kernel/handles.h"
#include "platform/kernel/threads.h"

namespace platform {
namespace {

using Steady = std::chrono::steady_clock;

constexpr int64_t kTicksPerMillisecond = 10000;  // FILETIME ticks are 100 ns
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;
// The 369 years from 1601 to 1970 hold 89 leap days (92 multiples of four, less 1700, 1800 and
// 1900): 369 * 365 + 89 = 134774, so kTicksFrom1601To1970 is 116444736000000000.
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kTicksFrom1601To1970 = kDaysFrom1601To1970 * kTicksPerDay;

// The clock's state lives under its own small lock, taken after WaitLock() where
// both are needed, so that reading the clock never waits for a waiter.
struct ClockState {
    std::mutex lock;
    // Taken from the steady clock, so neither a change of wall time nor the manual clock moves
    // real elapsed time.
    Steady::time_point start = Steady::now();
    bool manual = false;
    // Only grows, through AdvanceClock and Sleep, which keeps manualMs - msAtManual non-negative
    // in NowWallTicks.
    uint64_t manualMs = 0;
    // While real: clock = real milliseconds since start + realOffsetMs, so the
    // clock goes on from the manual value when it is switched back.
    int64_t realOffsetMs = 0;
    // The wall-clock time and clock value when the manual clock was switched on.
    int64_t wallTicksAtManual = 0;
    uint64_t msAtManual = 0;
};

ClockState& State() {
    static ClockState* state = new ClockState;  // never destroyed: threads may outlive statics
    return *state;
}

// Starts the tick count with the process rather than with its first reading.
[[maybe_unused]] const bool g_clockStarted = (State(), true);

int64_t RealElapsedMs(const ClockState& state) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - state.start)
        .count();
}

// Caller holds state.lock. On the real clock the sum stays non-negative: realOffsetMs was set to
// the manual value less the elapsed time at that moment, and elapsed time only grows.
uint64_t NowMsLocked(const ClockState& state) {
    if (state.manual) {
        return state.manualMs;
    }
    return static_cast<uint64_t>(RealElapsedMs(state) + state.realOffsetMs);
}

int64_t RealWallTicks() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    // At the Unix epoch this gives exactly kTicksFrom1601To1970.
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           kTicksFrom1601To1970;
}

// Wall-clock time as FILETIME ticks (UTC).
int64_t NowWallTicks() {
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Example: 1500 ms after the switch or after SetManualWallClock, the wall time is
    // wallTicksAtManual + 15000000.
    if (state.manual) {
        return state.wallTicksAtManual +
               static_cast<int64_t>(state.manualMs - state.msAtManual) * kTicksPerMillisecond;
    }
    return RealWallTicks();
}

// Under WaitLock(), on the manual clock: the wake count at which each thread last
// began a wait, and the condition WaitUntilThreadIdle waits on for it.
std::unordered_map<DWORD, uint64_t>& IdleSince() {
    // A heap object that is never freed, like State(), so threads still waiting at exit still find
    // it.
    static auto* idle = new std::unordered_map<DWORD, uint64_t>;
    return *idle;
}

std::condition_variable& IdleCondition() {
    static auto* condition = new std::condition_variable;
    return *condition;
}

void WakeWaiters() {
    // Callers drop state.lock before calling this, keeping the order WaitLock() first, then the
    // clock lock; holding it here would reverse that order.
    std::lock_guard<std::mutex> guard(WaitLock());
    NotifyWaitersLocked();
}

// Civil calendar arithmetic on the proleptic Gregorian calendar; days count from
// 1970-01-01.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Counts years from March, so the leap day ends the year and January and February belong to
    // the year before.
    year -= month <= 2;
    // An era is 400 years, or 146097 days; subtracting 399 makes the division round down for
    // negative years.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Maps March through February to days 0 through 365 by way of the 153-day five-month cycle:
    // March 1 is 0 and January 1 is 306.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. Example: 1970-01-01 gives year
    // 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    // The inverse of DaysFromCivil. Example: 0 becomes 719468, era 4, dayOfEra 135080, yearOfEra
    // 369, dayOfYear 306, monthIndex 10, which gives 1970-01-01.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // monthIndex 0 is March, and 10 and 11 are January and February, which is why those months add
    // one to the year.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12. SystemTimeToFileTime checks wMonth before this call and relies on ||
    // stopping at the first failed test. For example, 1900 is no leap year, while 2000 is.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int64_t TicksOf(const FILETIME& fileTime) {
    // A value with the top bit set turns negative, and the tick users below reject it.
    return static_cast<int64_t>((static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) |
                                fileTime.dwLowDateTime);
}

void StoreTicks(int64_t ticks, FILETIME* fileTime) {
    fileTime->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
    fileTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
}

bool TicksToSystemTime(int64_t ticks, SYSTEMTIME* out) {
    // Ticks before 1601 have no SYSTEMTIME here: the caller gets false and out is left untouched.
    if (ticks < 0) {
        return false;
    }
    const int64_t days = ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // Example: ticks 0 gives days 0 and CivilFromDays(-134774), which is 1601-01-01, and weekday
    // (0 + 1) % 7 = 1, counting Sunday as 0.
    CivilFromDays(days - kDaysFrom1601To1970, &year, &month, &day);
    out->wYear = static_cast<WORD>(year);
    out->wMonth = static_cast<WORD>(month);
    out->wDay = static_cast<WORD>(day);
    out->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    out->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    out->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    out->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    rest %= kTicksPerSecond;
    out->wMilliseconds = static_cast<WORD>(rest / kTicksPerMillisecond);
    return true;
}

// The host zone's offset from UTC, in seconds, at the given UTC instant.
bool UtcOffsetAt(int64_t utcTicks, int64_t* offsetSeconds) {
    int64_t unixTicks = utcTicks - kTicksFrom1601To1970;
    // Rounds toward minus infinity: unixTicks -5 divides to 0 seconds, and the negative remainder
    // takes one more off, giving -1, the second that holds it.
    int64_t unixSeconds = unixTicks / kTicksPerSecond - (unixTicks % kTicksPerSecond < 0 ? 1 : 0);
    time_t when = static_cast<time_t>(unixSeconds);
    struct tm parts {};
    // localtime_r applies the host zone's rules for that instant, and tm_gmtoff is seconds east of
    // UTC, for example 3600 for UTC+1.
    if (!localtime_r(&when, &parts)) {
        return false;
    }
    *offsetSeconds = parts.tm_gmtoff;
    return true;
}

bool AddSeconds(int64_t ticks, int64_t seconds, int64_t* result) {
    int64_t sum = 0;
    // A negative sum is refused as well. result is written only on success, so callers can preset
    // it.
    if (__builtin_add_overflow(ticks, seconds * kTicksPerSecond, &sum) || sum < 0) {
        return false;
    }
    *result = sum;
    return true;
}

BOOL Fail(DWORD error) {
    // Returns FALSE so that a caller can return Fail(...) in one step.
    SetLastError(error);
    return FALSE;
}

}  // namespace

void UseManualClock(bool manual) {
    ClockState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // Switching to the mode already in use changes nothing and wakes no one.
        if (state.manual == manual) {
            return;
        }
        if (manual) {
            // The manual clock starts at the current value, and the wall clock is pinned to the
            // real wall time of the same moment.
            state.manualMs = NowMsLocked(state);
            state.msAtManual = state.manualMs;
            state.wallTicksAtManual = RealWallTicks();
            state.manual = true;
        } else {
            // Chosen so the real clock resumes at the manual value: manualMs 9000 with 5000 ms
            // really elapsed gives an offset of 4000, and 100 ms later the clock reads 9100.
            state.realOffsetMs = static_cast<int64_t>(state.manualMs) - RealElapsedMs(state);
            state.manual = false;
        }
    }
    // Runs after the lock is dropped, so that waiters recompute their deadlines under the new
    // mode.
    WakeWaiters();
}

bool IsManualClock() {
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.manual;
}

void AdvanceClock(uint64_t milliseconds) {
    ClockState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.manual) {
            return;
        }
        state.manualMs += milliseconds;
    }
    // Waiters recheck their deadlines against the new value.
    WakeWaiters();
}

BOOL SetManualWallClock(const FILETIME& utc) {
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.manual) {
        return FALSE;
    }
    state.wallTicksAtManual =
        static_cast<int64_t>((static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime);
    // Resetting msAtManual makes NowWallTicks count from this call rather than from the switch.
    state.msAtManual = state.manualMs;
    return TRUE;
}

uint64_t ClockMilliseconds() {
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return NowMsLocked(state);
}

void WaitForClockLocked(std::unique_lock<std::mutex>& waitLock, uint64_t deadlineMs) {
    ClockState& state = State();
    bool timed = false;
    bool manual = false;
    Steady::time_point until;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        manual = state.manual;
        if (!state.manual && deadlineMs != UINT64_MAX) {
            // The manual clock has no real deadline: AdvanceClock wakes the waiter.
            int64_t realMs = static_cast<int64_t>(deadlineMs) - state.realOffsetMs;
            // Turns the platform deadline into real elapsed ms: with offset 4000, deadline 10000
            // waits until start + 6000 ms. If that time has passed, the function returns without
            // waiting.
            if (realMs <= RealElapsedMs(state)) {
                return;
            }
            timed = true;
            until = state.start + std::chrono::milliseconds(realMs);
        }
    }
    if (timed) {
        WaitCondition().wait_until(waitLock, until);
        return;
    }
    if (manual) {
        // Records the wake count at which this thread began waiting and has WaitUntilThreadIdle
        // recheck. Both happen under WaitLock(), which waitLock holds.
        IdleSince()[GetCurrentThreadId()] = WakeCountLocked();
        IdleCondition().notify_all();
    }
    // An untimed wait that only a notification ends, on the manual clock or with no deadline.
    WaitCondition().wait(waitLock);
}

bool WaitUntilThreadIdle(DWORD threadId, DWORD realMs) {
    std::unique_lock<std::mutex> lock(WaitLock());
    // The thread counts as idle only once it has begun a wait at a count no lower than this one,
    // that is, since the latest wake. The predicate is tried first, so a thread that is already
    // idle returns true at once.
    const uint64_t since = WakeCountLocked();
    return IdleCondition().wait_for(lock, std::chrono::milliseconds(realMs), [&] {
        auto found = IdleSince().find(threadId);
        return found != IdleSince().end() && found->second >= since;
    });
}

void ForgetIdleThreadLocked(DWORD threadId) {
    // Without this the map keeps an entry for each thread that has ended.
    IdleSince().erase(threadId);
}

}  // namespace platform

DWORD GetTickCount() {
    // Keeps the low 32 bits: 4294967301 ms reads as 5.
    return static_cast<DWORD>(platform::ClockMilliseconds());
}

void Sleep(DWORD milliseconds) {
    using namespace platform;
    if (milliseconds == 0) {
        // Zero only yields: it sets no deadline and does not move the manual clock.
        std::this_thread::yield();
        return;
    }
    if (StopRequested()) {
        return;
    }
    ClockState& state = State();
    uint64_t deadline = UINT64_MAX;
    bool advanced = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (milliseconds != INFINITE) {
            // INFINITE leaves the deadline at UINT64_MAX, so on either clock the loop below runs
            // until a stop is requested.
            deadline = NowMsLocked(state) + milliseconds;
            if (state.manual) {
                // Uses max rather than adding: with the clock at 1000, a sleep of 500 sets 1500,
                // and a later sleep of 300 also called at 1000 leaves it at 1500.
                state.manualMs = std::max(state.manualMs, deadline);
                advanced = true;
            }
        }
    }
    if (advanced) {
        WakeWaiters();
        // Lets the woken threads run before the caller goes on.
        std::this_thread::yield();
        return;
    }
    std::unique_lock<std::mutex> lock(WaitLock());
    // Rechecked after each wake, since WaitForClockLocked may return early. ClockMilliseconds
    // takes the clock lock while WaitLock() is held, the order kept throughout the file.
    while (!StopRequested() && ClockMilliseconds() < deadline) {
        WaitForClockLocked(lock, deadline);
    }
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
    if (systemTime) {
        // A null pointer is ignored, and the result of the conversion is not checked.
        platform::TicksToSystemTime(platform::NowWallTicks(), systemTime);
    }
}

void GetLocalTime(LPSYSTEMTIME localTime) {
    using namespace platform;
    if (!localTime) {
        return;
    }
    int64_t utc = NowWallTicks();
    int64_t offset = 0;
    int64_t local = utc;
    // If the offset lookup or the addition fails, local keeps the UTC value, because AddSeconds
    // writes only on success.
    if (UtcOffsetAt(utc, &offset)) {
        AddSeconds(utc, offset, &local);
    }
    TicksToSystemTime(local, localTime);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
    using namespace platform;
    if (!systemTime || !fileTime) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const SYSTEMTIME& t = *systemTime;
    // wDayOfWeek is not read. The checks end at year 30827.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59 || t.wMilliseconds > 999) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Example: 1601-01-01 gives DaysFromCivil -134774, so days is 0 and the ticks are 0.
    int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kDaysFrom1601To1970;
    int64_t seconds = (static_cast<int64_t>(t.wHour) * 60 + t.wMinute) * 60 + t.wSecond;
    StoreTicks(days * kTicksPerDay + seconds * kTicksPerSecond +
                   static_cast<int64_t>(t.wMilliseconds) * kTicksPerMillisecond,
               fileTime);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    using namespace platform;
    if (!fileTime || !systemTime || !TicksToSystemTime(TicksOf(*fileTime), systemTime)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    using namespace platform;
    if (!fileTime || !localFileTime) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    int64_t utc = TicksOf(*fileTime);
    int64_t offset = 0;
    int64_t local = 0;
    // Example: a tm_gmtoff of 3600 adds 36000000000 ticks.
    if (utc < 0 || !UtcOffsetAt(utc, &offset) || !AddSeconds(utc, offset, &local)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    StoreTicks(local, localFileTime);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    using namespace platform;
    if (!localFileTime || !fileTime) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    int64_t local = TicksOf(*localFileTime);
    int64_t guess = 0;
    int64_t offset = 0;
    int64_t utc = 0;
    // The offset depends on the UTC instant being sought: take the one at the
    // local time read as UTC, then correct it once at the instant it gives.
    if (local < 0 || !UtcOffsetAt(local, &offset) || !AddSeconds(local, -offset, &guess)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    int64_t corrected = 0;
    // The second offset is looked up at the first estimate, so near a change of offset the result
    // follows whichever rule is in force at that estimate.
    if (!UtcOffsetAt(guess, &corrected) || !AddSeconds(local, -corrected, &utc)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    StoreTicks(utc, fileTime);
    return TRUE;
}
