// The view and file commands of menu 2000: the screens, north up, the GPS port
// detector, the help viewer and the recording of a GPS track.
#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/position/nmea_receiver.h"
#include "pathlume/shell/main_view.h"
#include "pathlume/shell/replay_control.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/process.h"
#include "platform/kernel/text.h"

namespace {

constexpr UINT kCommandRecordTrack = 3031;
constexpr UINT kStringStopRecording = 6013;
constexpr UINT kStringRecordTrack = 6014;

}  // namespace

void CMainView::OnMapView() {
    SwitchScreen(kScreenMap);
}

void CMainView::OnGuidanceView() {
    SwitchScreen(kScreenGuidance);
}

void CMainView::OnRouteList() {
    SwitchScreen(static_cast<int>(kScreenKeepPan | kScreenRouteList));
}

void CMainView::ToggleRouteList() {
    if (screenMode.load() == kScreenRouteList)
        SwitchScreen(kScreenMap);
    else
        OnRouteList();
}

void CMainView::OnGpsInfo() {
    if (fullScreen)
        LayoutWindow(0);
    if (screenMode.load() == kScreenGpsInfo)
        SwitchScreen(kScreenMap);
    else
        SwitchScreen(static_cast<int>(kScreenKeepPan | kScreenGpsInfo));
}

void CMainView::ToggleGpsInfo() {
    OnGpsInfo();
}

void CMainView::OnAlmanac() {
    SwitchScreen(static_cast<int>(kScreenKeepPan | kScreenAlmanac));
}

void CMainView::OnNorthUp() {
    ToggleOptionFlag(kOptionNorthUp);
    forceRedraw = TRUE;
    Refresh();
}

void CMainView::OnAutoDetect() {
    WCHAR path[MAX_PATH] = {};
    if (FindDataFileOnCards(u"portscout.exe", path, FALSE) != 0)
        lstrcpyW(path, u"portscout.exe");
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = m_hWnd;
    info.lpVerb = u"open";
    info.lpFile = path;
    info.nShow = SW_SHOWNORMAL;
    // A detector that is not installed fails without a word, as the shell's call does.
    ShellExecuteExW(&info);
}

namespace {

// The help viewer's exit status (platform/shell/help_viewer): the page shown, or it
// cannot be.
constexpr DWORD kHelpShown = 0;
constexpr DWORD kHelpPageMissing = 1;
// How long the program waits to hear from the viewer; one still busy then is taken
// to be showing the page.
constexpr DWORD kHelpViewerWaitMs = 5000;

// Waits for the viewer while serving the messages other threads send to this one.
DWORD HelpViewerStatus(HANDLE process) {
    const uint64_t until = platform::ClockMilliseconds() + kHelpViewerWaitMs;
    for (;;) {
        const uint64_t now = platform::ClockMilliseconds();
        const DWORD left = now < until ? static_cast<DWORD>(until - now) : 0;
        const DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE, left, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0) {
            DWORD status = kHelpShown;
            return GetExitCodeProcess(process, &status) ? status : kHelpShown;
        }
        if (woken != WAIT_OBJECT_0 + 1)
            return kHelpShown;
        MSG ignored;
        PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);
    }
}

}  // namespace

void CMainView::OnHelp() {
    WCHAR commandLine[] = u"pathlume.htm#Main_Contents";
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(u"PegHelp.exe", commandLine, nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, nullptr, &process);
    DWORD status = kHelpShown;
    if (started) {
        CloseHandle(process.hThread);
        status = HelpViewerStatus(process.hProcess);
        CloseHandle(process.hProcess);
    }
    if (started && status == kHelpShown)
        return;
    // The driver is told on the screen why nothing opened, and where the help is.
    const std::u16string page = u"\\Windows\\pathlume.htm";
    std::filesystem::path host;
    const std::u16string where = u"The help is in " + page +
                                 (platform::HostPathFor(page.c_str(), &host)
                                      ? u" (" + platform::Utf8ToWide(host.string()) + u")"
                                      : std::u16string()) +
                                 u".";
    const std::u16string text =
        !started ? u"Help cannot be shown: the help viewer PegHelp.exe is missing.\n" + where
        : status == kHelpPageMissing
            ? u"Help cannot be shown: its page " + page + u" is missing."
            : u"Help cannot be shown here: no browser could open it.\n" + where;
    BeginModalScreen();
    MessageBoxW(m_hWnd, text.c_str(), u"Help", MB_OK | MB_ICONINFORMATION);
    EndModalScreen(FALSE);
}

void CMainView::OnRecordTrack() {
    CNmeaReceiver* receiver = g_gpsReceiver.load();
    if (!receiver)
        return;
    if ((receiver->GetFlags() & kGpsReplayActive) && receiver->IsWorkerRunning()) {
        // A replay feeds the receiver: the live port comes back before recording.
        if (demoRunning.load())
            OnDemoRoute();
        else
            OnPlayTrack();
    }
    BOOL stoppedWithoutPosition = FALSE;
    if (!(receiver->GetFlags() & kGpsLogging)) {
        WCHAR path[MAX_PATH] = {};
        BeginModalScreen();
        const bool chosen = ChooseGpsLogSaveFile(m_hWnd, path);
        EndModalScreen(FALSE);
        if (chosen && receiver->StartLog(path) == 0)
            SetMenuText(kCommandRecordTrack, kStringStopRecording);
    } else {
        receiver->StopLog();
        SetMenuText(kCommandRecordTrack, kStringRecordTrack);
        stoppedWithoutPosition = !receiver->LogHoldsPosition();
    }
    if (modalCount.load() <= 0)
        Refresh();
    // Said over the map without "REC".
    if (stoppedWithoutPosition)
        SayLogHoldsNoPosition(TRUE);
}

void CMainView::SayLogHoldsNoPosition(BOOL recorded) {
    CNmeaReceiver* receiver = g_gpsReceiver.load();
    const char16_t* text =
        !recorded ? u"This GPS log holds no position to play."
        : receiver && receiver->LogHoldsSentences()
            ? u"The GPS receiver had no fix while recording: the log holds no position."
            : u"No data came from the GPS receiver while recording: the log is empty.";
    BeginModalScreen();
    MessageBoxW(m_hWnd, text, recorded ? u"Record GPS Track" : u"Play GPS Track",
                MB_OK | MB_ICONINFORMATION);
    EndModalScreen(FALSE);
}
