/*
 * Runs the application's main frame. It registers the menu template once and hosts a single view
 * and a command bar with four tooltip buttons. When the view is up and published in g_mainView,
 * the frame passes commands, focus, keys and menu-loop messages to it. On activation it registers
 * or releases the hotkeys on the view's window. Its WM_USER handler publishes fixes and reopens or
 * lends the receiver port. Closing is put off while the port is held, a menu is open or a modal
 * screen is up. MarkMainMenu sets the menu's checks from the registry and the global options.
 */
#include "pathlume/shell/main_frame.h"

#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/position/gps_info_shm.h"
#include "pathlume/position/gps_ports.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/hotkey_table.h"
#include "pathlume/shell/receiver_control.h"
#include "platform/user/dialogs.h"
#include "platform/user/shown_windows.h"

namespace {

constexpr UINT kFirstPortItem = 3036;
// PortMenuItem accepts ports 1 to 16, which map onto this range of ids.
constexpr UINT kLastPortItem = 3051;
constexpr UINT kListedPortItems = 9;  // "COM 1" to "COM 9" are in the menu
// Baud ids follow kBauds in order: 4800 is 3052 and 115200 is 3057.
constexpr UINT kFirstBaudItem = 3052;
constexpr DWORD kBauds[] = {4800, 9600, 19200, 38400, 57600, 115200};
// Used when the port name holds no number and the registry has no port value.
constexpr DWORD kDefaultCommPort = 8;
constexpr DWORD kCommandBarStyleBits = 0x32;
// Ordered so that BarButton::tip can index it. For example, tip 5 selects id 6213.
constexpr UINT kToolTipIds[kToolTipCount] = {6207, 6208, 6209, 6211, 6212, 6213, 6214};
// Longer tip strings are cut to this many characters by the load.
constexpr int kToolTipChars = 255;

// The command bar's buttons and the index of each one's tip in kToolTipIds.
struct BarButton {
    UINT command;
    int tip;
};
// Each button's tip is looked up by index: command 3015 uses kToolTipIds[5], and 3063 uses
// kToolTipIds[2].
constexpr BarButton kBarButtons[] = {{3015, 5}, {3032, 4}, {3061, 6}, {3063, 2}};
constexpr int kBarButtonCount = static_cast<int>(std::size(kBarButtons));

// The menu template is registered once per process, however many frames are constructed.
std::once_flag g_menuRegistered;

using Item = platform::MenuTemplateItem;

Item Command(UINT id, const char16_t* text) {
    return Item{text, id};
}

Item Popup(const char16_t* text, std::vector<Item> items) {
    Item popup{text, 0, MF_POPUP};
    popup.popup = std::move(items);
    return popup;
}

Item Separator() {
    return Item{u"", 0, MF_SEPARATOR};
}

void CheckItem(HMENU menu, UINT id, bool check) {
    CheckMenuItem(menu, id, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

void RegisterMainMenu() {
    std::vector<Item> ports;
    for (UINT i = 0; i < kListedPortItems; ++i) {
        // A single digit character is enough only because at most nine ports are listed. For
        // example, i = 0 gives "COM 1" with id 3036.
        const std::u16string text = u"COM " + std::u16string(1, static_cast<char16_t>(u'1' + i));
        ports.push_back(Item{text, kFirstPortItem + i});
    }
    std::vector<Item> bauds;
    for (size_t i = 0; i < std::size(kBauds); ++i) {
        // The baud digits are ASCII, so each char widens directly into a char16_t.
        const std::string text = std::to_string(kBauds[i]);
        bauds.push_back(
            Item{std::u16string(text.begin(), text.end()), kFirstBaudItem + static_cast<UINT>(i)});
    }
    platform::MenuTemplate menu;
    menu.items = {
        Popup(u"File",
              {Command(3017, u"Enter Destination"), Command(3001, u"Save Current Location"),
               Command(3026, u"Cancel Route"), Separator(), Command(3031, u"Record GPS Track"),
               Command(3021, u"Play GPS Track"), Command(3068, u"Demo Current Route"), Separator(),
               Command(ID_APP_ABOUT, u"About Wayscribe..."), Command(3063, u"Help"),
               Command(ID_APP_EXIT, u"Exit")}),
        Popup(u"Tools",
              {Popup(u"Safety Features",
                     {Command(3025, u"Speed Alert"), Command(3058, u"Fog Driving")}),
               Popup(u"Distance Units", {Command(3064, u"KM/m"), Command(3065, u"Mile/Feet"),
                                         Command(3066, u"Mile/Yards")}),
               Command(3034, u"Route Options"), Command(3033, u"Display Options"),
               Command(3067, u"Hotkey Options"),
               Popup(u"Input Options",
                     {Command(3059, u"Pocket PC Keyboard"), Command(3060, u"Wayscribe Keyboard")}),
               Popup(u"GPS Options", {Command(3062, u"Auto Detect"), Popup(u"COM Port", ports),
                                      Popup(u"Baud Rate", bauds)}),
               Command(3032, u"Guidance Volume")}),
        Popup(u"View",
              {Command(3018, u"Map View"), Command(3014, u"Guidance View"),
               Command(3012, u"Route List"), Command(3015, u"GPS Info"), Command(3030, u"Almanac"),
               Separator(), Command(3022, u"Zoom +"), Command(3023, u"Zoom -")}),
    };
    // Registered under kMainMenuId, which OnCreate later inserts into the command bar, so it must
    // exist before any frame is created.
    platform::RegisterMenuTemplate(nullptr, static_cast<WORD>(kMainMenuId), menu);
}

// For example, port 4 gives 3039, while port 17 (3052, past 3051) and port 0 give 0, which matches
// no item.
UINT PortMenuItem(int portNumber) {
    if (portNumber < 1 || kFirstPortItem + portNumber - 1 > kLastPortItem)
        return 0;
    return kFirstPortItem + static_cast<UINT>(portNumber) - 1;
}

// A baud not in kBauds gives 0, so MarkMainMenu leaves every baud item unchecked.
UINT BaudMenuItem(DWORD baud) {
    for (size_t i = 0; i < std::size(kBauds); ++i)
        if (kBauds[i] == baud)
            return kFirstBaudItem + static_cast<UINT>(i);
    return 0;
}

// Reads the digits after the first three characters of the port name, stopping at the first
// non-digit; "COM12:" gives 12. With no digit at that position, it falls back to the registry
// value or port 8.
int CurrentPortNumber() {
    const std::u16string name = g_gpsPortName.Get();
    if (name.size() > 3) {
        int number = 0;
        size_t i = 3;
        for (; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i)
            number = number * 10 + (name[i] - u'0');
        if (i > 3)
            return number;
    }
    return static_cast<int>(
        RegGetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, kDefaultCommPort));
}

// Returns a heap copy of exactly the loaded length; the caller owns it and must free it with
// delete[], as the destructor does.
WCHAR* LoadToolTipString(UINT id) {
    WCHAR buffer[kToolTipChars + 1] = {};
    LoadResString(id, buffer, kToolTipChars + 1, FALSE);
    const size_t length = std::char_traits<WCHAR>::length(buffer);
    auto* copy = new WCHAR[length + 1];
    std::copy_n(buffer, length + 1, copy);
    return copy;
}

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_SETFOCUS()
ON_WM_ACTIVATE()
ON_WM_KEYUP()
ON_WM_KEYDOWN()
ON_WM_DESTROY()
ON_MESSAGE(WM_USER, OnUserMessage)
ON_MESSAGE(WM_ENTERMENULOOP, OnMenuLoop)
ON_MESSAGE(WM_EXITMENULOOP, OnMenuLoop)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
    // Runs before OnCreate inserts the menu bar, so the template is already registered when it is
    // needed.
    std::call_once(g_menuRegistered, RegisterMainMenu);
}

CMainFrame::~CMainFrame() {
    for (WCHAR*& tip : toolTips_) {
        delete[] tip;
        tip = nullptr;
    }
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    cs.lpszClass = kMainWindowClass;
    cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    // The view is created with an empty rectangle; RecalcLayout at the end gives it its size.
    if (!view_.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), this,
                      AFX_IDW_PANE_FIRST))
        return -1;
    SetActiveView(&view_, FALSE);
    // The strings must stay allocated while the bar uses them: SetToolTips is handed these
    // pointers, and they are freed only in the destructor.
    for (int i = 0; i < kToolTipCount; ++i)
        toolTips_[i] = LoadToolTipString(kToolTipIds[i]);
    if (!commandBar_.Create(this, AFX_IDW_COMMAND_BAR) || !commandBar_.InsertMenuBar(kMainMenuId) ||
        !commandBar_.AddAdornments(0))
        return -1;
    // The buttons: GPS Info, Guidance Volume, North Up and Help, 16 x 16 each.
    const int firstImage = commandBar_.AddBitmap(kMainMenuId, kBarButtonCount, 16, 16);
    TBBUTTON buttons[kBarButtonCount] = {};
    for (int i = 0; i < kBarButtonCount; ++i)
        buttons[i] = {firstImage + i,
                      static_cast<int>(kBarButtons[i].command),
                      TBSTATE_ENABLED,
                      TBSTYLE_BUTTON,
                      {0, 0},
                      0,
                      0};
    commandBar_.AddButtons(kBarButtonCount, buttons);
    // The bar gives the tips to its buttons in order: each button gets its own.
    LPWSTR tips[kBarButtonCount] = {};
    for (int i = 0; i < kBarButtonCount; ++i)
        tips[i] = toolTips_[kBarButtons[i].tip];
    commandBar_.SetToolTips(kBarButtonCount, tips);
    commandBar_.ModifyStyle(0, kCommandBarStyleBits);
    // The marks can be set only now, because Menu() returns null until the command bar window
    // exists.
    BuildPortMenu();
    RecalcLayout();
    return 0;
}

HMENU CMainFrame::Menu() const {
    return commandBar_.GetSafeHwnd() ? commandBar_.GetMenu() : nullptr;
}

void MarkMainMenu(HMENU menu, BOOL fogDriving) {
    if (!menu)
        return;
    // Every id in the port range is cleared except the current port's, and ports 10 to 16 map to
    // ids with no listed item.
    const UINT port = PortMenuItem(CurrentPortNumber());
    for (UINT id = kFirstPortItem; id <= kLastPortItem; ++id)
        CheckItem(menu, id, id == port);
    const UINT baud = BaudMenuItem(
        RegGetDword(HKEY_CURRENT_USER, kSettingsKey, kNmeaBaudValue, kDefaultNmeaBaud));
    for (size_t i = 0; i < std::size(kBauds); ++i)
        CheckItem(menu, kFirstBaudItem + static_cast<UINT>(i),
                  kFirstBaudItem + i == static_cast<size_t>(baud));
    const DWORD options = g_options.load();
    CheckItem(menu, 3059, options & kOptionOwnKeyboardOff);
    CheckItem(menu, 3060, !(options & kOptionOwnKeyboardOff));
    CheckItem(menu, 3064, options & kOptionMetric);
    // Metric overrides the yards bit: feet are checked only when neither bit is set, and yards
    // only when the yards bit is set without metric.
    CheckItem(menu, 3065, !(options & kOptionMetric) && !(options & kOptionYards));
    CheckItem(menu, 3066, !(options & kOptionMetric) && (options & kOptionYards));
    // Speed Alert is checked when the automatic limit is on or either speed limit is above zero.
    CheckItem(menu, 3025,
              g_autoSpeedLimit.load() || g_speedLimitMi.load() > 0 || g_speedLimitKm.load() > 0);
    CheckItem(menu, 3058, fogDriving);
}

void CMainFrame::BuildPortMenu() {
    MarkMainMenu(Menu(), view_.fogDriving);
}

bool CMainFrame::ViewRegistered() const {
    // The view handles messages only while its window exists and it is the view published in
    // g_mainView; otherwise the frame handles them itself.
    return view_.GetSafeHwnd() != nullptr && g_mainView.load() == &view_;
}

BOOL CMainFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
    if (ViewRegistered() && view_.OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return CFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

void CMainFrame::OnSetFocus(CWnd* oldWnd) {
    if (ViewRegistered())
        view_.SetFocus();
    else
        CWnd::OnSetFocus(oldWnd);
}

void CMainFrame::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (ViewRegistered())
        view_.SendMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
}

void CMainFrame::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    if (ViewRegistered())
        view_.SendMessage(WM_KEYUP, key, MAKELPARAM(repeat, flags));
}

void CMainFrame::OnActivate(UINT state, CWnd* other, BOOL minimized) {
    CFrameWnd::OnActivate(state, other, minimized);
    // Stored before the early returns, so the active flag stays correct even when hotkeys are
    // disabled.
    g_windowActive.store(state != WA_INACTIVE ? 1 : 0);
    if (!g_hotkeyTable.enabled || !view_.GetSafeHwnd())
        return;
    // A dialog of ours closing hands activation back: the keys are still ours.
    if (other && other->GetSafeHwnd() &&
        (other->GetSafeHwnd() == m_hWnd || ::IsChild(m_hWnd, other->GetSafeHwnd()) ||
         ::GetWindow(other->GetSafeHwnd(), GW_OWNER) == m_hWnd))
        return;
    // Keys are registered on the view's window, so their hotkey messages go to the view and not to
    // the frame.
    for (int i = 0; i < CHotkeyTable::kEntries; ++i)
        if (g_hotkeyTable.GetCommand(i) != CHotkeyTable::kHotkeyUnassigned)
            CHotkeyTable::RegisterKey(view_.m_hWnd, g_hotkeyTable.GetKey(i), state != WA_INACTIVE);
}

LRESULT CMainFrame::OnUserMessage(WPARAM code, LPARAM value) {
    (void)value;
    switch (code) {
        case kFramePublishFix:
            g_gpsInfoShm.Publish();
            return 0;
        case kFrameReopenPort: {
            const DWORD port =
                RegGetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, kDefaultCommPort);
            WCHAR name[16] = {};
            // For example, port 3 gives "COM3:". Even the largest DWORD gives 14 characters, so
            // the zeroed buffer of 16 keeps its terminator.
            const std::string text = "COM" + std::to_string(port) + ":";
            std::copy(text.begin(), text.end(), name);
            g_gpsPortName.Set(name);
            g_gpsBaud.store(
                RegGetDword(HKEY_CURRENT_USER, kSettingsKey, kNmeaBaudValue, kDefaultNmeaBaud));
            // The menu marks are refreshed only when the open returns 0; the message returns 1
            // either way.
            if (OpenReceiverPort(name, g_gpsBaud.load(), FALSE) == 0)
                BuildPortMenu();
            return 1;
        }
        case kFrameClosePort:
            LendReceiverPort();
            return 1;
        default:
            return 1;
    }
}

LRESULT CMainFrame::OnMenuLoop(WPARAM shortcut, LPARAM value) {
    if (ViewRegistered())
        view_.SendMessage(GetCurrentMessage()->message, shortcut, value);
    return 0;
}

void CMainFrame::OnDestroy() {
    // The view is shut down while its window still exists, before the base class destroys the
    // frame.
    if (ViewRegistered())
        view_.Shutdown();
    CFrameWnd::OnDestroy();
}

void CMainFrame::OnClose() {
    // A close that comes while a box of the receiver's open is up would close the port
    // under that open and take the windows from under its caller: it comes again once
    // the open has let the port go.
    const HWND frame = m_hWnd;
    // When the close is put off, the posted WM_CLOSE brings it back later.
    if (DeferWhileReceiverPortHeld([frame] { ::PostMessageW(frame, WM_CLOSE, 0, 0); }))
        return;
    // A modal screen's loop runs beneath this message, and the code that ran the
    // screen goes on in the view once it returns: the frame and its view must
    // outlive it. The screen in front is cancelled and the close comes again; one
    // that does not go is destroyed.
    constexpr int kCancelsBeforeDestroy = 20;
    // An open menu (the bar's, the long press's hold menu) has no window to cancel: it
    // is ended.
    if (view_.menusOpen > 0 && ++closesDeferred_ <= kCancelsBeforeDestroy) {
        ::EndMenu();
        PostMessage(WM_CLOSE);
        return;
    }
    // The screen in front is the active window, or else the newest modal dialog: the
    // frame made active under a dialog was taken for the screen in front, and the
    // frame and its view were destroyed beneath the dialog's loop.
    HWND front = ::GetActiveWindow();
    if (!front || front == m_hWnd || !::IsWindow(front))
        front = platform::NewestModalDialog(m_hWnd);
    // A front window is cancelled or destroyed only while the view counts a modal screen as open.
    if (view_.modalCount.load() > 0 && front && ::IsWindow(front)) {
        if (++closesDeferred_ <= kCancelsBeforeDestroy)
            ::PostMessageW(front, WM_COMMAND, IDCANCEL, 0);
        else
            ::DestroyWindow(front);
        PostMessage(WM_CLOSE);
        return;
    }
    view_.BeginModalScreen();
    view_.Shutdown();
    // Reached only when no port is held, no menu is open and no modal screen remains, after the
    // view has been shut down.
    CFrameWnd::OnClose();
}
