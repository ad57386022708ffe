/*
 * Receives NMEA sentences from a serial port, a played log or bytes handed in directly. It checks
 * and parses each sentence into the shared fix and passes completed fixes through a filter into
 * g_positionQueue for the user-interface thread. Open, or the reader thread's deferred open of a
 * busy Bluetooth port, starts ReaderThread, which waits for port events, reads into the framer and
 * dispatches each framed sentence; OpenPlayback starts PlaybackThread, which dispatches log lines
 * paced by a delay. Both paths run through DispatchSentence and NotifyFix, where an RMC result
 * queues the fix and, with kNotifyPost, posts a new-fix message. Close must end one source before
 * another opens, and the user-interface thread reads fixes back through PopFix and the other
 * IFixSource methods.
 */
#include "pathlume/position/nmea_receiver.h"

#include <algorithm>
#include <cstring>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/geometry.h"
#include "pathlume/mapdb/map_records.h"
#include "pathlume/position/fix_delivery.h"
#include "pathlume/position/gps_ports.h"
#include "platform/afx/afx_app.h"
#include "platform/afx/afx_wnd.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/serial.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"
#include "platform/user/user.h"

std::atomic<CNmeaReceiver*> g_gpsReceiver{nullptr};

namespace {

// When the view's last-data time holds this value, DispatchSentence leaves it alone, and Open puts
// back a time only if it found another value there.
constexpr DWORD kWatchdogDisarmed = 0xFFFFFFFF;
constexpr DWORD kDeferredOpenDelayMs = 5000;
// After an open that found the watchdog time armed, that time is set this far ahead of now.
constexpr DWORD kOpenGraceMs = 15000;
// ReadChunk's pause when the port reported no characters or a read brought nothing, so a quiet
// port does not spin the reader.
constexpr DWORD kIdleReadSleepMs = 200;
// StopWorker's whole wait, measured on the platform clock, before it terminates the thread.
constexpr DWORD kWorkerStopMs = 5000;
// 200 feet in radians of arc on the map's sphere: a stationary receiver's fixes
// within it of the matched position are not worth matching.
constexpr double kStationaryRadius = 9.56839674787936e-6;
constexpr const WCHAR* kSirfFixValue = u"SiRFFix";
constexpr const WCHAR* kPlaybackDelayValue = u"PlaybackDelay";
constexpr DWORD kDefaultPlaybackDelayMs = 500;
// Playback's waits look at the stop event at least this often.
constexpr DWORD kPlaybackSleepSliceMs = 250;
// With a delay of 0 the waits would spin: the view is asked again after this
// long, and a pan or pause after this.
constexpr DWORD kFixPendingPollMs = 50;
constexpr DWORD kHeldPollMs = 100;
// After a replay of a Bluetooth port's user the port is reopened soon.
constexpr DWORD kBluetoothReopenBackMs = 2000;

// The main window's handle for owning error boxes, or null when there is no main window.
HWND MainWindowHandle() {
    CWnd* main = GetAppMainWindow();
    return main ? main->GetSafeHwnd() : nullptr;
}

}  // namespace

// Each of the three globals set here is cleared by the destructor only while it still points at
// this receiver.
CNmeaReceiver::CNmeaReceiver() {
    SetPositionServices(&services_);
    SetPositioningServices(&positioning_);
    SetFixSource(this);
}

// Close runs first, so the worker thread is stopped before the members it uses are destroyed.
CNmeaReceiver::~CNmeaReceiver() {
    Close();
    if (&GetFixSource() == static_cast<IFixSource*>(this))
        SetFixSource(nullptr);
    if (&GetPositionServices() == &services_)
        SetPositionServices(nullptr);
    if (&GetPositioningServices() == &positioning_)
        SetPositioningServices(nullptr);
}

BOOL CNmeaReceiver::IsPortOpen() {
    return port_.IsOpen();
}

void CNmeaReceiver::ReadSettings() {
    settingsHeadingOnlyWhenMoving_.store(
        RegGetDword(HKEY_CURRENT_USER, kSettingsKey, kSirfFixValue, 1) != 0);
}

std::string CNmeaReceiver::InfoSentence() const {
    std::lock_guard<std::mutex> guard(infoLock_);
    return infoSentence_;
}

NmeaCounters CNmeaReceiver::Counters() const {
    NmeaCounters counters;
    counters.sentences = sentences_.load();
    counters.checksumFailures = checksumFailures_.load();
    counters.refused = refused_.load();
    counters.fixes = fixes_.load();
    return counters;
}

// On an empty queue this returns 1 and leaves both *fix and the remembered fix as they were, so
// FixHeading and FixSpeedMph still describe the earlier popped fix.
int CNmeaReceiver::PopFix(QueuedFix* fix) {
    QueuedPosition position;
    if (g_positionQueue.Pop(&position) != 0)
        return 1;
    popped_ = position;
    hasPopped_ = true;
    fix->latitude = position.latitude;
    fix->longitude = position.longitude;
    return 0;
}

FLOAT CNmeaReceiver::FixHeading() {
    return hasPopped_ ? popped_.headingDegrees : GetFix().headingDegrees;
}

FLOAT CNmeaReceiver::FixSpeedMph() {
    return hasPopped_ ? popped_.speedMph : GetSpeed(FALSE);
}

bool CNmeaReceiver::FixValid() {
    return GetFix().valid;
}

QueuedFix CNmeaReceiver::FixPosition() {
    const GpsFix fix = GetFix();
    return {fix.latitude, fix.longitude};
}

bool CNmeaReceiver::IsReplaying() {
    return (GetFlags() & kGpsReplayActive) != 0;
}

bool CNmeaReceiver::PositionHold() {
    return g_positionHold.load() != 0;
}

// Close reads this flag to decide whether to call SaveLastPosition: it is true only when the fix
// last popped came from a Serial source.
void CNmeaReceiver::FixMatched() {
    liveFixMatched_.store(hasPopped_ && popped_.live);
}

bool CNmeaReceiver::LastPoppedFix(QueuedPosition* position) const {
    if (hasPopped_)
        *position = popped_;
    return hasPopped_;
}

// Every call counts a sentence. An empty sentence, one without a leading '$' or one failing its
// checksum is counted as a failure and returns kSentenceNone, leaving the fix, the info text and
// the data time untouched.
int CNmeaReceiver::DispatchSentence(char* sentence, size_t length) {
    sentences_.fetch_add(1, std::memory_order_relaxed);
    if (length == 0 || sentence[0] != '$' || !VerifyNmeaChecksum(sentence)) {
        checksumFailures_.fetch_add(1, std::memory_order_relaxed);
        return kSentenceNone;
    }
    SetLastSentenceTick(GetTickCount());
    IMainView* view = g_mainView.load();
    const bool infoScreen = view && (view->GetScreenMode() & kScreenModeGpsInfo);
    if (infoScreen) {
        std::lock_guard<std::mutex> guard(infoLock_);
        // The copy keeps room for the NUL: a sentence longer than the buffer keeps only its first
        // kInfoSentenceSize - 1 characters.
        const size_t n = std::min(length, kInfoSentenceSize - 1);
        std::memcpy(infoSentence_, sentence, n);
        infoSentence_[n] = 0;
    }
    // The parsers split the sentence in place: the log gets it as it came.
    std::string logLine;
    if (GetFlags() & kGpsLogging)
        logLine.assign(sentence, length);
    NmeaSettings settings;
    settings.headingOnlyWhenMoving = settingsHeadingOnlyWhenMoving_.load();
    int typeSeen = 0;
    // The parse runs inside UpdateFix on the shared fix. typeSeen gets the sentence's type bit
    // even when the sentence completes no fix.
    const int result =
        UpdateFix([&](GpsFix& fix) { return ParseSentence(fix, sentence, settings, &typeSeen); });
    if (typeSeen != 0)
        sentenceTypeMask_.fetch_or(static_cast<DWORD>(typeSeen));
    // Any RMC seen keeps the device awake while a view exists, even one that completed no fix.
    if (typeSeen == kSentenceRmc && view)
        KeepDeviceAwake();
    // Only an RMC result counts as a fix. The info screen is updated with SendMessageW, which
    // blocks the reader until the view's thread handles it; that is why StopWorker serves sent
    // messages while it waits.
    if (result == kSentenceRmc) {
        fixes_.fetch_add(1, std::memory_order_relaxed);
        if (infoScreen)
            SendMessageW(view->GetViewWindow(), WM_USER, kGpsInfoUpdateMessage, 1);
    }
    // Every checked sentence is logged, also those no parser took.
    if (!logLine.empty())
        LogSentence(logLine.data(), logLine.size(), result == kSentenceRmc && GetFix().valid);
    // Only sentences that passed the checksum reach this count, so refused and checksumFailures
    // never count the same sentence.
    if (result == kSentenceNone) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return result;
    }
    // A recognised sentence moves the watchdog time to now unless the watchdog is disarmed.
    if (view && view->GetLastDataTime() != kWatchdogDisarmed)
        view->SetLastDataTime(GetTickCount());
    return result;
}

// The framer calls back once for each complete sentence in the buffer, and the second callback
// lets it stop early when the receiver is stopping. Fixes are queued here but not posted:
// ReadChunk posts once for the whole read.
bool CNmeaReceiver::FrameBuffered() {
    bool fixArrived = false;
    framer_.Frame(
        [&](char* sentence, size_t length) {
            if (DispatchSentence(sentence, length) == kSentenceRmc) {
                NotifyFix(kNotifyQueue);
                fixArrived = true;
            }
        },
        [this] { return IsStopping(); });
    return fixArrived;
}

// Nothing is posted from here. onFix runs once for each RMC that completed a fix, after that fix
// went through the filter.
void CNmeaReceiver::FrameBytes(const char* data, size_t size, const std::function<void()>& onFix) {
    framer_.Feed(data, size, [&](char* sentence, size_t length) {
        if (DispatchSentence(sentence, length) == kSentenceRmc) {
            NotifyFix(kNotifyQueue);
            if (onFix)
                onFix();
        }
    });
}

// Invalid fixes and fixes from fewer than 3 satellites are dropped. Speeds of 1 mph or less count
// as 0, so 0.8 mph becomes 0, while 4.5 mph also sets kGpsMoved.
int CNmeaReceiver::FilterAndQueueFix(PositionQueue& queue, const GpsFix& fix) {
    if (!fix.valid || fix.satellitesUsed < 3)
        return 1;
    const FLOAT speed = fix.speedMph > 1.0f ? fix.speedMph : 0;
    if (speed > 4.0f)
        SetFlags(kGpsMoved);
    IMainView* view = g_mainView.load();
    const bool replay = view && view->GetReplayFlag();
    // A standstill filter that never applies in replay. After driving at 3 mph, the first 0 mph
    // fix is queued because the last speed is above 1; the next 0 mph fix within kStationaryRadius
    // of the matched point is dropped.
    if (speed < 1.0f && !replay && !(queue.LastSpeed() > 1.0f)) {
        const MapPoint matched = g_vehicleLocation.SharedPosition();
        const MapPoint here{fix.latitude, fix.longitude};
        if (PointDistance(matched, here, 0) <= kStationaryRadius) {
            // The last speed is updated even for a dropped fix, so the standstill stays in force
            // for the fixes that follow.
            queue.SetLastSpeed(speed);
            return 1;
        }
    }
    queue.Push(
        {fix.latitude, fix.longitude, fix.headingDegrees, speed, source_.load() == Source::Serial});
    queue.SetLastSpeed(speed);
    return 0;
}

// kNotifyQueue filters the current fix into the queue. kNotifyPost posts only when no hold is set,
// the queue is not empty, the window exists and the receiver is not paused. PollAutoPanTimeout
// runs on every call, whatever the bits.
void CNmeaReceiver::NotifyFix(int bits) {
    if (bits & kNotifyQueue)
        FilterAndQueueFix(g_positionQueue, GetFix());
    if (bits & kNotifyPost) {
        const HWND window = GetNotifyWindow();
        if (g_positionHold.load() == 0 && g_positionQueue.Count() > 0 && window &&
            IsWindow(window) && !(GetFlags() & kGpsPaused)) {
            PostNewFixMessage(window, 0);
            Sleep(1);
        }
    }
    PollAutoPanTimeout();
}

// Without a character event, a non-Bluetooth port only sleeps, while a Bluetooth port is read
// anyway. Each read fills the framer's free space and is framed at once, until a read fails,
// returns 0 bytes or the receiver stops; with post set, one new-fix message goes out for the whole
// chunk.
DWORD CNmeaReceiver::ReadChunk(DWORD eventMask, bool bluetooth, bool post) {
    const HANDLE port = port_.Handle();
    SetCommMask(port, EV_RXCHAR | EV_ERR);
    if (!(eventMask & EV_RXCHAR) && !bluetooth) {
        Sleep(kIdleReadSleepMs);
        return 0;
    }
    DWORD total = 0;
    bool fixArrived = false;
    while (!IsStopping()) {
        DWORD got = 0;
        if (!ReadFile(port, framer_.FreeSpace(), static_cast<DWORD>(framer_.FreeSize()), &got,
                      nullptr) ||
            got == 0) {
            if (!(eventMask & EV_RXCHAR))
                Sleep(kIdleReadSleepMs);
            break;
        }
        framer_.Commit(got);
        total += got;
        readCount_.fetch_add(1);
        // FrameBuffered is called first, so every read is framed even after an earlier read in
        // this chunk brought a fix.
        fixArrived = FrameBuffered() || fixArrived;
    }
    if (post && fixArrived)
        NotifyFix(kNotifyPost);
    bytesRead_.fetch_add(total);  // counted once its fixes are handed on
    if (total == 0)
        Sleep(kIdleReadSleepMs);
    return total;
}

// The port counts as Bluetooth when its name equals g_btPort's. Every failed open of that port
// sets kGpsBluetoothFailed; a successful open marks the source as Serial and, if the device
// browser was on, brings the view forward and switches the browser off.
int CNmeaReceiver::OpenPort(LPCWSTR portName, DWORD baudRate, DWORD, BOOL reportFailures) {
    ClearFlags(kGpsBluetoothFailed);
    const bool bluetooth = portName && g_btPort.name.Get() == portName;
    bool browser = false;
    if (bluetooth) {
        if (GetBtStackMode(g_btPort) == 0) {
            SetBtBrowserEnabled(g_btPort, TRUE);
            if (StartBtTray(g_btPort, TRUE) < 1) {
                // No reopen switches the radio on: said once a start and when the user
                // asks for the port, and marked failed so that the watchdog stops.
                if (reportFailures || !radioOffSaid_.exchange(true))
                    AfxMessageBox(u"Couldn't enable Bluetooth Radio", MB_OK | MB_ICONSTOP);
                SetFlags(kGpsBluetoothFailed);
                return kOpenRadioOff;
            }
        }
        // The stack shows its own device browser, so failures are not reported here.
        browser = GetBtBrowserEnabled(g_btPort) != 0;
        if (browser)
            reportFailures = FALSE;
    }
    const int result = port_.Reopen(portName, baudRate, 8, NOPARITY, ONESTOPBIT, reportFailures);
    if (result == kPortOpened) {
        SetFlags(kGpsPortOpen);
        source_.store(Source::Serial);
        if (bluetooth && browser) {
            if (IMainView* view = g_mainView.load())
                view->BringToFront();
            SetBtBrowserEnabled(g_btPort, FALSE);
        }
    } else if (bluetooth) {
        SetFlags(kGpsBluetoothFailed);
    }
    return result;
}

int CNmeaReceiver::Open(LPCWSTR portName, DWORD baudRate, BOOL reportFailures) {
    // Refuses when TestAndClearIdle returns nonzero while a worker handle is held or another Open
    // is running, for example a second Open made during the 5 s deferred sleep.
    if (TestAndClearIdle() != 0 && (workerThread_.load() || openNesting_.load() != 0))
        return kOpenInProgress;
    ++openNesting_;
    // The open is deferred when the port handle is still valid and the configured GPS port is the
    // Bluetooth port, that is, when a live Bluetooth link is being reopened.
    const bool deferred =
        port_.Handle() != INVALID_HANDLE_VALUE && g_gpsPortName.Get() == g_btPort.name.Get();
    if (deferred && readCount_.load() == 0)
        SetBtBrowserEnabled(g_btPort, TRUE);
    Close();
    ResetMapMatcher();
    IMainView* view = g_mainView.load();
    bool watchdogArmed = false;
    if (view && view->GetLastDataTime() != kWatchdogDisarmed) {
        view->SetLastDataTime(kWatchdogDisarmed);
        watchdogArmed = true;
    }
    ReadSettings();
    int result = 0;
    if (deferred) {
        // A Bluetooth link needs time to drop before it is opened again.
        Sleep(kDeferredOpenDelayMs);
        std::lock_guard<std::mutex> guard(deferredLock_);
        // The thread makes this open with reportFailures FALSE, so it shows no failure boxes, and
        // result stays 0 so that the reader thread is still created.
        deferred_ = DeferredOpen{true, portName ? portName : u"", watchdogArmed, baudRate, FALSE};
    } else {
        {
            std::lock_guard<std::mutex> guard(deferredLock_);
            deferred_ = DeferredOpen{};
        }
        result = OpenPort(portName, baudRate, 0, reportFailures);
    }
    if (result == 0) {
        // The thread is created suspended, so its handle is in workerThread_ before it runs and a
        // Close can always find it.
        HANDLE thread =
            CreateThread(nullptr, 0, ReaderThreadStart, this, CREATE_SUSPENDED, nullptr);
        if (!thread) {
            MessageBoxW(MainWindowHandle(), u"Unable to create read thread", u"Error", MB_OK);
            result = kOpenNoThread;
        } else {
            SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
            workerThread_.store(thread);
            ResumeThread(thread);
        }
    }
    if (watchdogArmed && view) {
        DWORD due = GetTickCount() + kOpenGraceMs;
        // A due time that wraps to exactly 0 is replaced by the current tick.
        if (due == 0)
            due = GetTickCount();
        view->SetLastDataTime(due);
    }
    // After a deferred hand-over the receiver stays busy; the reader thread calls SetIdle once it
    // has made the open.
    if (!(result == 0 && deferred))
        SetIdle();
    --openNesting_;
    return result;
}

bool CNmeaReceiver::IsWorkerRunning() const {
    const HANDLE thread = workerThread_.load();
    // A zero-length wait that times out means the thread has not exited yet.
    return thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

DWORD CNmeaReceiver::ReaderThreadStart(LPVOID self) {
    return static_cast<CNmeaReceiver*>(self)->ReaderThread();
}

// Any deferred open is made from a copy taken under the lock, so a Close that cleared deferred_
// first prevents it. A failed open ends the thread and returns the open's code.
DWORD CNmeaReceiver::ReaderThread() {
    workerRunning_.store(TRUE);
    DeferredOpen deferred;
    {
        std::lock_guard<std::mutex> guard(deferredLock_);
        deferred = deferred_;
    }
    if (deferred.pending) {
        const int result =
            OpenPort(deferred.portName.c_str(), deferred.baudRate, 0, deferred.reportFailures);
        SetIdle();
        if (result != 0) {
            workerRunning_.store(FALSE);
            return static_cast<DWORD>(result);
        }
    }
    if (!IsStopping()) {
        framer_.Clear();
        const bool bluetooth = IsBluetoothGpsPort();
        // Each pass resets the event mask, breaks and errors, then blocks in WaitCommEvent. The
        // loop ends when the handle is invalid, when the wait fails (which Close's port_.Close
        // causes), or when an empty mask arrives on a non-Bluetooth port.
        for (;;) {
            const HANDLE port = port_.Handle();
            if (port == INVALID_HANDLE_VALUE)
                break;
            SetCommMask(port, EV_RXCHAR | EV_ERR);
            ClearCommBreak(port);
            DWORD errors = 0;
            COMSTAT status{};
            ClearCommError(port, &errors, &status);
            DWORD eventMask = 0;
            if (!WaitCommEvent(port, &eventMask, nullptr))
                break;
            if (eventMask == 0 && !bluetooth)
                break;
            ReadChunk(eventMask, bluetooth, true);
        }
    }
    workerRunning_.store(FALSE);
    return 0;
}

void CNmeaReceiver::StopWorker() {
    // exchange lets only one caller stop a given thread, and it leaves no stale handle behind for
    // IsWorkerRunning.
    const HANDLE thread = workerThread_.exchange(nullptr);
    if (!thread)
        return;
    {
        CWaitCursor waitCursor;
        // The reader may be blocked in its synchronous WM_USER 1 to this very thread:
        // serve sent messages while waiting, or both would wait out the time-out.
        const uint64_t deadline = platform::ClockMilliseconds() + kWorkerStopMs;
        for (;;) {
            const uint64_t now = platform::ClockMilliseconds();
            if (now >= deadline)
                break;
            const DWORD wait = MsgWaitForMultipleObjects(
                1, &thread, FALSE, static_cast<DWORD>(deadline - now), QS_SENDMESSAGE);
            if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED)
                break;
            MSG message;
            // PeekMessageW delivers pending sent messages while it checks the queue and leaves
            // posted messages where they are.
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        }
        if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
            TerminateThread(thread, 0);
    }
    CloseHandle(thread);
}

void CNmeaReceiver::OverridePlaybackDelay(std::optional<DWORD> delayMs) {
    // -1 means no override; any DWORD fits in int64_t without becoming negative.
    playbackDelayOverride_.store(delayMs ? static_cast<int64_t>(*delayMs) : -1);
}

DWORD CNmeaReceiver::PlaybackDelay() const {
    const int64_t override = playbackDelayOverride_.load();
    // An override wins even when it is 0, which removes the pacing wait.
    if (override >= 0)
        return static_cast<DWORD>(override);
    return RegGetDword(HKEY_CURRENT_USER, kSettingsKey, kPlaybackDelayValue,
                       kDefaultPlaybackDelayMs);
}

std::u16string CNmeaReceiver::PlaybackPath() const {
    std::lock_guard<std::mutex> guard(playbackLock_);
    return playbackPath_;
}

// Returns 1 for a null path or a log that will not open, and 2 when no thread can be made, with
// the log closed again and the replay flag cleared. The source becomes Replay before the thread
// starts, so a later Close will not save a last position.
int CNmeaReceiver::OpenPlayback(LPCWSTR path) {
    Close();
    {
        std::lock_guard<std::mutex> guard(playbackLock_);
        if (!path || playback_.Open(path) != 0)
            return 1;
        playbackPath_ = path;
    }
    SetFlags(kGpsReplayActive);
    source_.store(Source::Replay);
    ResetMapMatcher();
    ReadSettings();
    HANDLE thread = CreateThread(nullptr, 0, PlaybackThreadStart, this, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        MessageBoxW(MainWindowHandle(), u"Unable to create read thread", u"Error",
                    MB_OK | MB_ICONSTOP);
        std::lock_guard<std::mutex> guard(playbackLock_);
        playback_.Close();
        ClearFlags(kGpsReplayActive);
        return 2;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
    workerThread_.store(thread);
    ResumeThread(thread);
    return 0;
}

DWORD CNmeaReceiver::PlaybackThreadStart(LPVOID self) {
    return static_cast<CNmeaReceiver*>(self)->PlaybackThread();
}

bool CNmeaReceiver::PlaybackHeld() const {
    const bool paused = (GetFlags() & kGpsPaused) != 0;
    IMainView* view = g_mainView.load();
    return paused || (view && view->IsPanMode());
}

// Waiting 600 ms sleeps 250, 250 and 100 ms, checking for a stop before each slice.
void CNmeaReceiver::SleepUnlessStopped(DWORD milliseconds) const {
    while (milliseconds > 0 && !IsStopping()) {
        const DWORD slice = std::min(milliseconds, kPlaybackSleepSliceMs);
        Sleep(slice);
        milliseconds -= slice;
    }
}

DWORD CNmeaReceiver::PlaybackThread() {
    workerRunning_.store(TRUE);
    // The delay is read once, so a change in the registry or the override takes effect on the next
    // playback.
    const DWORD delay = PlaybackDelay();
    DWORD lastFix = GetTickCount();
    // The watchdog is disarmed for the whole playback; at the end its time is set to now.
    if (IMainView* view = g_mainView.load())
        view->SetLastDataTime(kWatchdogDisarmed);
    char line[kPlaybackLineMax + 1];
    bool fileGone = false;
    bool endOfLog = false;
    bool positionPlayed = false;
    while (!IsStopping()) {
        int length;
        {
            std::lock_guard<std::mutex> guard(playbackLock_);
            if (!playback_.IsOpen()) {
                fileGone = true;
                break;
            }
            length = playback_.NextLine(line);
        }
        if (length < 0) {
            endOfLog = true;
            break;
        }
        if (DispatchSentence(line, static_cast<size_t>(length)) != kSentenceRmc)
            continue;
        IMainView* view = g_mainView.load();
        const bool infoScreen = view && (view->GetScreenMode() & kScreenModeGpsInfo);
        const bool position = GetFix().valid;
        // An RMC without a valid position is skipped unless the info screen is showing, where it
        // still updates the display.
        if (!position && !infoScreen)
            continue;
        positionPlayed = positionPlayed || position;
        NotifyFix(kNotifyQueue | kNotifyPost);
        // Paced from the last fix, so a log of one fix a second plays at one per delay.
        const DWORD elapsed = GetTickCount() - lastFix;
        if (elapsed < delay)
            SleepUnlessStopped(delay - elapsed);
        // Polls every quarter of the delay, but at least every 50 ms: 125 ms for a delay of 500,
        // 50 ms for a delay of 0.
        WaitWhileFixPending(stopEvent_, std::max(delay / 4, kFixPendingPollMs));
        while (!IsStopping() && PlaybackHeld())
            WaitForSingleObject(stopEvent_, std::max(delay, kHeldPollMs));
        lastFix = GetTickCount();
    }
    // fileGone means Close has already closed the log under the lock.
    if (!fileGone) {
        std::lock_guard<std::mutex> guard(playbackLock_);
        playback_.Close();
    }
    ClearFlags(kGpsReplayActive);
    if (IMainView* view = g_mainView.load())
        view->SetLastDataTime(GetTickCount());
    const HWND window = GetNotifyWindow();
    if (window && IsWindow(window))
        PostMessageW(window, WM_USER, kViewPlaybackEnded,
                     endOfLog && !positionPlayed ? kPlaybackNoPosition : 0);
    workerRunning_.store(FALSE);
    return 0;
}

void CNmeaReceiver::Close() {
    // The queue is cleared here and again at the end, so fixes that a stopping thread queued in
    // between are dropped too.
    g_positionQueue.Clear();
    NotifyBtTray(g_btPort);
    {
        // A reader thread that has not yet made its deferred open makes none.
        std::lock_guard<std::mutex> guard(deferredLock_);
        deferred_ = DeferredOpen{};
    }
    // Stop first: a reader whose deferred open ends after the port is closed below
    // sees it and does not start reading.
    SetEvent(stopEvent_);
    port_.Close();  // also ends a pending WaitCommEvent
    StopWorker();
    // What that reader opened is let go too: the port is free once this returns, for
    // another program that is lent it.
    port_.Close();
    workerRunning_.store(FALSE);
    // Only a position the live receiver gave is a last position: not a played log's
    // or a demonstration's, also when the port is closed again after one ended, nor
    // theirs kept because the live fixes since lay where the matcher took none.
    if (source_.exchange(Source::None) != Source::Replay) {
        if (liveFixMatched_.load())
            SaveLastPosition(nullptr);
    } else {
        {
            // Closed under the lock: a playback thread that did not stop finds no
            // file and ends, rather than reading a closed one.
            std::lock_guard<std::mutex> guard(playbackLock_);
            playback_.Close();
        }
        IMainView* view = g_mainView.load();
        if (view && IsBluetoothGpsPort()) {
            // The last-data time is set 2 s before now, with the same guard against a time of
            // exactly 0 that Open uses.
            DWORD due = GetTickCount() - kBluetoothReopenBackMs;
            if (due == 0)
                due = GetTickCount();
            view->SetLastDataTime(due);
        }
    }
    ClearFlags(kGpsReplayActive);
    // Resetting readCount_ makes the next deferred Bluetooth open count as one with no reads yet.
    readCount_.store(0);
    // The stop event is reset only after the worker has stopped, so the next thread starts with it
    // unsignalled.
    ResetEvent(stopEvent_);
    // The shared fix is left invalid with no speed or satellites, so FixValid and the filter see
    // no fix until a new source delivers one.
    UpdateFix([](GpsFix& fix) {
        fix.speedMph = 0;
        fix.satellitesUsed = 0;
        fix.valid = false;
        fix.fixMode = kFixModeNone;
    });
    ClearFlags(kGpsPortOpen | kGpsBluetoothFailed);
    g_positionQueue.Clear();
}
