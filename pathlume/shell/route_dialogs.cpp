/*
 * Builds four full-screen route dialogs from tables of items laid out in QVGA pixels, each
 * registering its template once from its constructor through std::call_once. Each dialog binds its
 * buttons in DoDataExchange, sets their faces and fonts in OnInitDialog between BeginScreen and
 * FinishScreen, and paints its own text in DrawScreen. Button ids from 500 to 999 reach one range
 * handler per dialog, while IDOK and IDCANCEL go through OnOK and cancel. The choices reach the
 * shared g_router through ApplyRouteOptions, MarkDetourAhead, MarkRouteRange and
 * RecalculateAvoiding, and each of these calls is skipped when there is no router. Each Run
 * function builds its dialog on the stack and returns DoModal's result.
 */
#include "pathlume/shell/route_dialogs.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_background.h"
#include "pathlume/foundation/screen_fit.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/shell/dialog_parts.h"
#include "platform/user/dialogs.h"

namespace {

// Faces of the buttons.
constexpr UINT kBackFace = 126;
constexpr UINT kNewFace = 135;
constexpr UINT kAvoidFace = 136;
constexpr UINT kDemoFace = 134;
constexpr UINT kStopoverFace = 137;
constexpr UINT kClearDestFace = 138;

// Route Options' controls.
enum : WORD {
    // The five label ids are drawn by DrawScreen and given the label font; they send no commands.
    kMethodLabel = 559,
    kShortest = 524,
    kQuickest = 525,
    kMajorRoads = 526,
    kLocalRoads = 527,
    kTollsIn = 528,
    kTollsOut = 529,
    kCarpoolIn = 530,
    kCarpoolOut = 531,
    kTurnsLabel = 522,
    kTollsLabel = 558,
    kCarpoolLabel = 560,
    kTurnsOn = 622,
    kTurnsOff = 623,
    kFerriesLabel = 624,
    kFerriesIn = 625,
    kFerriesOut = 626,
    // 65535 is the WORD value of -1, the id Windows dialogs give to static items such as this
    // frame.
    kGroupFrame = 65535,
};

// Detour Options' and Route Management's controls.
enum : WORD {
    // The ids do not rise with the distances: OnDistance maps 609, 600 and 610 to choices 0, 1 and
    // 2, and kFirstDistance's button sits lowest on the screen.
    kFirstDistance = 609,
    kSecondDistance = 600,
    kThirdDistance = 610,
    kDemo = 518,
    kDetour = 602,
    kStopover = 606,
    kClearDest = 607,
    kAvoidRoad = 629,
};

// Select Roads to Avoid's buttons.
enum : WORD {
    kNav = 540,
    // 629 and 607 are also Route Management's Avoid Road and Clear Dest; they belong to different
    // dialogs, so the values do not clash.
    kAvd = 629,
    kClr = 607,
    kReset = 630,
};

// Every button id in these tables except IDOK, IDCANCEL and the frame lies in this range, so
// ON_COMMAND_RANGE sends each to its dialog's one handler; IDOK (1) and IDCANCEL (2) fall outside
// it and reach OnOK and cancel instead.
constexpr UINT kFirstCommand = 500;
constexpr UINT kLastCommand = 999;

// String resources; LoadText falls back to the English text when one is missing.
constexpr UINT kStringDetourOptions = 6081;
constexpr UINT kStringDistanceToAvoid = 6082;
constexpr UINT kStringRouteManagement = 6084;
constexpr UINT kStringCurrentDestination = 6085;
constexpr UINT kStringStopover = 6086;
constexpr UINT kStringStopDemo = 6225;

// Where Route Management's destination text begins (QVGA pixels).
constexpr int kDestinationTop = 50;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// A COLORREF keeps red in its low byte and blue in its third, so 0xFF0000 is pure blue, not red.
constexpr COLORREF kBlue = 0xFF0000;

// Positions are QVGA pixels.
constexpr auto kLabel = ScreenItem::kLabel;
// Each row is id, text, left, top, width, height and an optional kind. Two buttons fill each
// 240-pixel row: Quickest spans 8 to 116 and Shortest 124 to 232. The frame runs from y 20 to 234,
// enclosing the last row (198 plus 24) and leaving OK and X below it.
constexpr ScreenItem kRouteOptionsItems[] = {
    {kMethodLabel, u"Method", 8, 30, 100, 14, kLabel},
    {kQuickest, u"Quickest", 8, 46, 108, 24},
    {kShortest, u"Shortest", 124, 46, 108, 24},
    {kMajorRoads, u"Major Roads", 8, 74, 108, 24},
    {kLocalRoads, u"Local Roads", 124, 74, 108, 24},
    {kFerriesLabel, u"Ferries", 8, 113, 88, 14, kLabel},
    {kFerriesIn, u"Include", 98, 108, 66, 24},
    {kFerriesOut, u"Exclude", 168, 108, 66, 24},
    {kTollsLabel, u"Toll Roads", 8, 143, 88, 14, kLabel},
    {kTollsIn, u"Include", 98, 138, 66, 24},
    {kTollsOut, u"Exclude", 168, 138, 66, 24},
    {kCarpoolLabel, u"Carpool", 8, 173, 88, 14, kLabel},
    {kCarpoolIn, u"Include", 98, 168, 66, 24},
    {kCarpoolOut, u"Exclude", 168, 168, 66, 24},
    {kTurnsLabel, u"Reduce Turns", 8, 203, 88, 14, kLabel},
    {kTurnsOn, u"Enable", 98, 198, 66, 24},
    {kTurnsOff, u"Disable", 168, 198, 66, 24},
    {kGroupFrame, u"", 4, 20, 232, 214, ScreenItem::kGroupFrame},
    {IDOK, u"OK", 16, 284, 64, 26},
    {IDCANCEL, u"X", 196, 282, 29, 29}};

void RegisterRouteOptionsTemplate() {
    RegisterScreenTemplate(kRouteOptionsTemplateId, u"Route Options", kRouteOptionsItems);
}

// The 3 mi button is at the top and 1 mi at the bottom; IDOK is captioned Reset and IDCANCEL Back.
// ShowChoices replaces the three distance captions.
constexpr ScreenItem kDetourOptionsItems[] = {{kThirdDistance, u"3 mi", 88, 136, 64, 26},
                                              {kSecondDistance, u"2 mi", 88, 172, 64, 26},
                                              {kFirstDistance, u"1 mi", 88, 208, 64, 26},
                                              {IDOK, u"Reset", 16, 284, 64, 26},
                                              {IDCANCEL, u"Back", 160, 284, 64, 26}};

void RegisterDetourOptionsTemplate() {
    RegisterScreenTemplate(kDetourOptionsTemplateId, u"Detour Options", kDetourOptionsItems);
}

// Demo has a place of its own beside Detour, and Cancel says what it does.
constexpr ScreenItem kRouteManagementItems[] = {{IDOK, u"New", 14, 184, 100, 30},
                                                {kStopover, u"Stopover", 126, 184, 100, 30},
                                                {kClearDest, u"Clear Dest", 14, 220, 100, 30},
                                                {kAvoidRoad, u"Avoid Road", 126, 220, 100, 30},
                                                {kDetour, u"Detour", 14, 256, 100, 30},
                                                {kDemo, u"Demo", 126, 256, 100, 30},
                                                {IDCANCEL, u"Cancel", 160, 290, 64, 26}};

void RegisterRouteManagementTemplate() {
    RegisterScreenTemplate(kRouteManagementTemplateId, u"Route Management", kRouteManagementItems);
}

// Sized to their faces, the five buttons need two rows on a 240-pixel screen.
constexpr ScreenItem kAvoidRoadsItems[] = {{kNav, u"Nav", 8, 262, 64, 26},
                                           {kAvd, u"Avd", 88, 262, 64, 26},
                                           {kClr, u"Clr", 168, 262, 64, 26},
                                           {kReset, u"Reset", 8, 292, 64, 26},
                                           {IDCANCEL, u"X", 200, 290, 29, 29}};

void RegisterAvoidRoadsTemplate() {
    RegisterScreenTemplate(kAvoidRoadsTemplateId, u"Select Roads to Avoid", kAvoidRoadsItems);
}

// One flag per template, so each template is registered at most once per process however many
// dialogs are built, and call_once also keeps two threads from registering it together.
std::once_flag g_routeOptionsTemplate;
std::once_flag g_detourTemplate;
std::once_flag g_managementTemplate;
std::once_flag g_avoidTemplate;

std::u16string LoadText(UINT id, LPCWSTR fallback) {
    return LoadResStringOr(id, fallback);
}

// Does nothing when the application has no main window.
void BringMainWindowForward() {
    if (CWnd* main = GetAppMainWindow())
        ::SetForegroundWindow(main->GetSafeHwnd());
}

}  // namespace

// ---- Route Options ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRouteOptionsDlg, CFullScreenDialog)
ON_COMMAND_RANGE(kFirstCommand, kLastCommand, OnChoice)
END_MESSAGE_MAP()

CRouteOptionsDlg::CRouteOptionsDlg(CWnd* parent)
    : CFullScreenDialog(kRouteOptionsTemplateId, parent, TakenKeys::kNavigation, false),
      m_algorithm(g_router ? g_router->routeAlgo : kRouteQuickest),
      m_optionWord(g_router ? g_router->state : kRouteFlagsDefault) {
    // Registration has to happen before DoModal, which creates the dialog from this template.
    std::call_once(g_routeOptionsTemplate, RegisterRouteOptionsTemplate);
}

void CRouteOptionsDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    BindControls(dx, {{kShortest, &m_shortest},
                      {kQuickest, &m_quickest},
                      {kMajorRoads, &m_majorRoads},
                      {kLocalRoads, &m_localRoads},
                      {kTollsIn, &m_tollsIn},
                      {kTollsOut, &m_tollsOut},
                      {kCarpoolIn, &m_carpoolIn},
                      {kCarpoolOut, &m_carpoolOut},
                      {kTurnsOn, &m_turnsOn},
                      {kTurnsOff, &m_turnsOff},
                      {kFerriesIn, &m_ferriesIn},
                      {kFerriesOut, &m_ferriesOut},
                      {IDOK, &m_ok},
                      {IDCANCEL, &m_cancel}});
}

BOOL CRouteOptionsDlg::OnInitDialog() {
    BeginScreen();
    PlaceScreenItems(*this, kRouteOptionsItems);
    // The buttons point at the dialog's own label font, which lives as long as they do.
    for (CMapButton* button :
         {&m_quickest, &m_shortest, &m_majorRoads, &m_localRoads, &m_ferriesIn, &m_ferriesOut,
          &m_tollsIn, &m_tollsOut, &m_carpoolIn, &m_carpoolOut, &m_turnsOn, &m_turnsOff})
        button->font = &m_labelFont;
    SetFace(m_ok, kFaceOk);
    SetFace(m_cancel, kFaceCloseKey);
    SetLabelFonts({kMethodLabel, kTurnsLabel, kFerriesLabel, kTollsLabel, kCarpoolLabel});
    // A set bit checks the second button of its pair, a clear one the first. For a word with only
    // kRouterTollExcluded set, m_turnsOn, m_ferriesIn, m_tollsOut and m_carpoolIn are checked.
    const uint32_t word = m_optionWord;
    ((word & kRouterReduceTurnsOff) ? m_turnsOff : m_turnsOn).SetChecked(1);
    ((word & kRouterFerriesExcluded) ? m_ferriesOut : m_ferriesIn).SetChecked(1);
    ((word & kRouterTollExcluded) ? m_tollsOut : m_tollsIn).SetChecked(1);
    ((word & kRouterCarpoolExcluded) ? m_carpoolOut : m_carpoolIn).SetChecked(1);
    // The array is indexed by the algorithm value itself, so its order follows the kRoute
    // constants from kRouteShortest; an algorithm outside that span leaves no method checked.
    CMapButton* const methods[] = {&m_shortest, &m_quickest, &m_majorRoads, &m_localRoads};
    if (m_algorithm >= kRouteShortest && m_algorithm <= kRouteLocalRoads)
        methods[m_algorithm]->SetChecked(1);
    FinishScreen();
    return TRUE;
}

// Tries each radio group in turn; the || chain stops at the first call that returns true, so later
// groups are not tried for that id.
void CRouteOptionsDlg::OnChoice(UINT id) {
    CheckRadioGroupById({&m_quickest, &m_shortest, &m_majorRoads, &m_localRoads}, id) ||
        CheckRadioGroupById({&m_turnsOn, &m_turnsOff}, id) ||
        CheckRadioGroupById({&m_ferriesIn, &m_ferriesOut}, id) ||
        CheckRadioGroupById({&m_tollsIn, &m_tollsOut}, id) ||
        CheckRadioGroupById({&m_carpoolIn, &m_carpoolOut}, id);
}

void CRouteOptionsDlg::OnOK() {
    // -1 stays when no method button is selected and goes to ApplyRouteOptions as it is. If more
    // than one were selected, Major Roads wins, then Local Roads, Shortest and Quickest.
    int method = -1;
    if (m_majorRoads.selected)
        method = kRouteMajorRoads;
    else if (m_localRoads.selected)
        method = kRouteLocalRoads;
    else if (m_shortest.selected)
        method = kRouteShortest;
    else if (m_quickest.selected)
        method = kRouteQuickest;
    // Only the off and out buttons set bits; a pair with neither selected counts as on or
    // included.
    uint32_t bits = 0;
    bits |= m_turnsOff.selected ? kRouterReduceTurnsOff : 0;
    bits |= m_ferriesOut.selected ? kRouterFerriesExcluded : 0;
    bits |= m_tollsOut.selected ? kRouterTollExcluded : 0;
    bits |= m_carpoolOut.selected ? kRouterCarpoolExcluded : 0;
    if (g_router) {
        ApplyRouteOptions(*g_router, method, bits);
        // Read back from the router so the members hold what it ended up with rather than what was
        // asked.
        m_algorithm = g_router->routeAlgo;
        m_optionWord = g_router->state;
    }
    // Set even when there is no router; OnOK always ends with IDOK.
    g_homeKeyPressed.store(1);
    EndDialog(IDOK);
}

// Only the labels are drawn here; the buttons paint themselves.
void CRouteOptionsDlg::DrawScreen(CDC& dc) {
    DrawLabels(dc, {kMethodLabel, kTurnsLabel, kFerriesLabel, kTollsLabel, kCarpoolLabel});
}

int RunRouteOptionsDialog(CWnd* parent) {
    CRouteOptionsDlg dialog(parent);
    return static_cast<int>(dialog.DoModal());
}

// ---- Detour Options --------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDetourOptionsDlg, CFullScreenDialog)
ON_COMMAND_RANGE(kFirstCommand, kLastCommand, OnDistance)
END_MESSAGE_MAP()

CDetourOptionsDlg::CDetourOptionsDlg(CWnd* parent, FLOAT routeDistance)
    : CFullScreenDialog(kDetourOptionsTemplateId, parent, TakenKeys::kEscapeAndHome, false),
      m_routeDistance(routeDistance) {
    std::call_once(g_detourTemplate, RegisterDetourOptionsTemplate);
}

void CDetourOptionsDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    BindControls(dx, {{kFirstDistance, &m_shortest},
                      {kSecondDistance, &m_middle},
                      {kThirdDistance, &m_longest},
                      {IDOK, &m_reset},
                      {IDCANCEL, &m_back}});
}

BOOL CDetourOptionsDlg::OnInitDialog() {
    BeginScreen();
    PlaceScreenItems(*this, kDetourOptionsItems);
    CreateScaledFont(&m_smallFont, 12, FW_BOLD, nullptr);
    for (CImageButton* button : {&m_shortest, &m_middle, &m_longest})
        SetFace(*button, kFaceWide);
    SetFace(m_reset, kFaceOk);
    SetFace(m_back, kBackFace);
    // Kept in a member so the pointer ScreenTitle returns stays valid for the dialog's life.
    title_ = LoadText(kStringDetourOptions, u"Detour Options");
    ShowChoices();
    FinishScreen();
    return TRUE;
}

void CDetourOptionsDlg::ShowChoices() {
    // Decided: the distances are worked out at set-up and not first at the paint,
    // because a press that comes before the first paint must avoid its own distance
    // and not none.
    m_choices = ComputeDetourChoices(m_routeDistance, g_options.load());
    CImageButton* const buttons[] = {&m_shortest, &m_middle, &m_longest};
    for (int i = 0; i < 3; ++i) {
        // Copies each caption element by element into a UTF-16 string so SetWindowText gets a
        // terminated buffer; captions[0] goes to the button with id 609, which OnDistance maps
        // back to choice 0.
        const std::u16string caption(m_choices.captions[i].begin(), m_choices.captions[i].end());
        buttons[i]->SetWindowText(caption.c_str());
    }
}

LPCWSTR CDetourOptionsDlg::ScreenTitle() {
    return title_.c_str();
}

// Picks the font by the text's width in the dc's current font: wider than ScaleX(180) pixels gives
// 14, otherwise 18. It then measures again in the chosen font and centres the text across the
// client, a third of the way down. On a 240 by 320 client a 160 by 21 text starts at x 40 and y
// 99.
void CDetourOptionsDlg::DrawScreen(CDC& dc) {
    const std::u16string text = LoadText(kStringDistanceToAvoid, u"Distance to Avoid");
    const int length = static_cast<int>(text.size());
    dc.SetTextColor(kBlue);
    dc.SetBkColor(kWhite);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), length, &size);
    CFont font;
    CreateScaledFont(&font, ScaleX(180) < size.cx ? 14 : 18, FW_BOLD, nullptr);
    CFont* oldFont = dc.SelectObject(&font);
    ::GetTextExtentPoint32W(dc, text.c_str(), length, &size);
    RECT client{};
    GetClientRect(&client);
    dc.ExtTextOut((client.right - size.cx) / 2, (client.bottom - size.cy) / 3, 0, nullptr,
                  text.c_str(), static_cast<UINT>(length), nullptr);
    // The old font goes back before the local CFont is destroyed at the end of the method, so the
    // dc is not left holding a deleted font.
    dc.SelectObject(oldFont);
}

void CDetourOptionsDlg::OnDistance(UINT id) {
    // Any id other than 609 and 600 counts as the third distance, 610.
    const int choice = id == kFirstDistance ? 0 : id == kSecondDistance ? 1 : 2;
    {
        // The wait cursor lives in its own block and is restored before the dialog ends.
        CWaitCursor wait;
        if (g_router) {
            MarkDetourAhead(*g_router, m_choices.distances[choice]);
            RecalculateAvoiding(*g_router, true);
        }
    }
    // Ends with IDCANCEL even after a detour, the same result OnOK gives.
    EndDialog(IDCANCEL);
}

void CDetourOptionsDlg::OnOK() {
    if (g_router)
        RecalculateAvoiding(*g_router, false);
    EndDialog(IDCANCEL);
}

int RunDetourOptionsDialog(CWnd* parent, FLOAT remainingLength) {
    CDetourOptionsDlg dialog(parent, remainingLength);
    return static_cast<int>(dialog.DoModal());
}

// ---- Route Management ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRouteManagementDlg, CFullScreenDialog)
ON_COMMAND_RANGE(kFirstCommand, kLastCommand, OnButton)
END_MESSAGE_MAP()

CRouteManagementDlg::CRouteManagementDlg(CWnd* parent)
    : CFullScreenDialog(kRouteManagementTemplateId, parent, TakenKeys::kEscapeAndHome, true) {
    std::call_once(g_managementTemplate, RegisterRouteManagementTemplate);
}

void CRouteManagementDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    BindControls(dx, {{kDemo, &m_demo},
                      {kAvoidRoad, &m_avoidRoad},
                      {kDetour, &m_detour},
                      {kStopover, &m_stopover},
                      {kClearDest, &m_clearDest},
                      {IDOK, &m_new},
                      {IDCANCEL, &m_cancel}});
}

BOOL CRouteManagementDlg::OnInitDialog() {
    BeginScreen();
    PlaceScreenItems(*this, kRouteManagementItems);
    CreateScaledFont(&m_smallFont, 12, FW_BOLD, nullptr);
    SetFace(m_new, kNewFace);
    SetFace(m_avoidRoad, kAvoidFace);
    SetFace(m_stopover, kStopoverFace);
    SetFace(m_clearDest, kClearDestFace);
    SetFace(m_detour, kAvoidFace);
    SetFace(m_demo, kDemoFace);
    SetFace(m_cancel, kFaceCancel);
    // Only the caption changes; the button keeps id 518, so the caller gets 518 in both states.
    IMainView* view = g_mainView.load();
    if (view && view->GetReplayFlag())
        m_demo.SetWindowText(LoadText(kStringStopDemo, u"Stop Demo").c_str());
    title_ = LoadText(kStringRouteManagement, u"Route Management");
    // A shorter screen takes the buttons up, but never over the destination's lines;
    // a screen too short for both scrolls them together.
    textTop_ = ScaleY(kDestinationTop);
    FitScreenToForm(*this, -1, {{&textTop_, DestinationHeight()}});
    // Taken after fitting, so DrawScreen's offset stays 0 until the screen scrolls its controls.
    fittedButtonsTop_ = ButtonsTop();
    FinishScreen();
    return TRUE;
}

// The window rectangle is turned into client coordinates, so the result follows any scroll of the
// controls.
int CRouteManagementDlg::ButtonsTop() {
    CRect buttons;
    m_new.GetWindowRect(&buttons);
    ScreenToClient(&buttons);
    return static_cast<int>(buttons.top);
}

std::u16string CRouteManagementDlg::DestinationText() {
    // An empty name gives empty text, and DestinationHeight then reserves no space.
    if (!g_destinationText[0])
        return u"";
    char name[kDestinationTextSize];
    // Copied to a local buffer and cut at its last byte, so a name that fills g_destinationText
    // without a terminator still ends inside the buffer.
    std::memcpy(name, g_destinationText, sizeof name);
    name[kDestinationTextSize - 1] = '\0';
    WCHAR wide[kDestinationTextSize] = {};
    // The ANSI code page converts the name; the -1 length makes the call stop at the terminator.
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide, static_cast<int>(kDestinationTextSize));
    const bool stopover = g_router && (g_router->state & kRouterDetourActive);
    // Without a stopover two line breaks stand in for the heading; for "Main St" and no detour the
    // text is two line breaks followed by Main St.
    std::u16string text = stopover ? LoadText(kStringStopover, u"STOPOVER\r\n\r\n") : u"\r\n\r\n";
    return text + wide;
}

// Measures with the same font, side margins and wrap flags DrawScreen uses, so the height matches
// what it draws.
int CRouteManagementDlg::DestinationHeight() {
    const std::u16string destination = DestinationText();
    if (destination.empty())
        return 0;
    RECT client{};
    GetClientRect(&client);
    CClientDC dc(this);
    CFont* oldFont = dc.SelectObject(&m_labelFont);
    RECT area{ScaleX(10), 0, client.right - ScaleX(10), 0};
    // DT_CALCRECT keeps the width and sets area.bottom to the wrapped height; since top is 0,
    // bottom is that height. Three lines of 16 pixels give 48 plus ScaleY(4).
    dc.DrawText(destination.c_str(), -1, &area,
                DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    dc.SelectObject(oldFont);
    // The gap DrawScreen keeps above the buttons.
    return static_cast<int>(area.bottom) + ScaleY(4);
}

LPCWSTR CRouteManagementDlg::ScreenTitle() {
    return title_.c_str();
}

void CRouteManagementDlg::DrawScreen(CDC& dc) {
    RECT client{};
    GetClientRect(&client);
    dc.SetTextColor(kBlack);
    dc.SetBkColor(kWhite);
    dc.SetBkMode(TRANSPARENT);
    CFont heading;
    CreateScaledFont(&heading, 18, FW_BOLD, nullptr);
    CFont* oldFont = dc.SelectObject(&heading);
    const std::u16string title = LoadText(kStringCurrentDestination, u"Current Destination");
    SIZE size{};
    ::GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &size);
    // The texts move with the buttons: a screen that scrolls starts below its title
    // strip and moves its controls, and the last lines were cut off under the buttons.
    const int buttonsTop = ButtonsTop();
    // moved is how far the controls have shifted since set-up, negative when they went up. With
    // the buttons fitted at 184 and now at 144 on an unscaled screen, moved is -40, the title goes
    // to y -10 and the text's bottom is min(140, 140).
    const int moved = buttonsTop - fittedButtonsTop_;
    dc.ExtTextOut((client.right - size.cx) / 2, ScaleY(30) + moved, 0, nullptr, title.c_str(),
                  static_cast<UINT>(title.size()), nullptr);
    const std::u16string destination = DestinationText();
    if (!destination.empty()) {
        dc.SelectObject(&m_labelFont);
        // Down to the buttons, which a shorter screen brings up.
        RECT area{ScaleX(10), textTop_ + moved, client.right - ScaleX(10),
                  std::min(ScaleY(180) + moved, buttonsTop - ScaleY(4))};
        dc.DrawText(destination.c_str(), -1, &area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    // The old font goes back while the local heading font still exists.
    dc.SelectObject(oldFont);
}

// Ends with the pressed button's id, so the caller gets 518, 602, 606, 607 or 629; New and Cancel
// use IDOK and IDCANCEL, outside the range.
void CRouteManagementDlg::OnButton(UINT id) {
    EndDialog(static_cast<int>(id));
}

int RunRouteManagementDialog(CWnd* parent) {
    CRouteManagementDlg dialog(parent);
    return static_cast<int>(dialog.DoModal());
}

// ---- Select Roads to Avoid -------------------------------------------------------

BEGIN_MESSAGE_MAP(CAvoidRoadsDlg, CFullScreenDialog)
ON_COMMAND(kNav, OnNav)
ON_COMMAND(kAvd, OnAvoid)
ON_COMMAND(kClr, OnClear)
ON_COMMAND(kReset, OnReset)
ON_WM_KEYUP()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAvoidRoadsDlg::CAvoidRoadsDlg(CWnd* parent)
    : CFullScreenDialog(kAvoidRoadsTemplateId, parent, TakenKeys::kEnterAndNavigation, false),
      m_listBrush(CreateSolidBrush(GetBackgroundColor())) {
    // The brush is made in the initializer from the background colour, handed to the list in
    // OnCtlColor and deleted in the destructor.
    std::call_once(g_avoidTemplate, RegisterAvoidRoadsTemplate);
}

// m_list is null until OnInitDialog makes it, and deleting null does nothing.
CAvoidRoadsDlg::~CAvoidRoadsDlg() {
    delete m_list;
    if (m_listBrush)
        DeleteObject(m_listBrush);
}

void CAvoidRoadsDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    BindControls(dx, {{kNav, &m_nav},
                      {kAvd, &m_avoid},
                      {kClr, &m_clear},
                      {kReset, &m_reset},
                      {IDCANCEL, &m_close}});
}

BOOL CAvoidRoadsDlg::OnInitDialog() {
    BeginScreen();
    PlaceScreenItems(*this, kAvoidRoadsItems);
    SetFace(m_nav, kFaceOk);
    for (CImageButton* button : {&m_avoid, &m_clear, &m_reset})
        SetFace(*button, kFaceWide);
    SetFace(m_close, kFaceCloseKey);
    // Made here rather than in the constructor, which is why OnCtlColor checks it for null.
    m_list = new CAvoidRoadListWnd;
    const int top = ScaleY(20);
    // To the screen's right edge on a wider screen too, as the route list.
    const int right = 4 + ScaleX(236) + 2 * ScreenItemsShift(*this);
    m_list->Create(WS_VSCROLL, RECT{4, top, right, top + ScaleY(238)}, this, kListId);
    BringMainWindowForward();
    {
        CWaitCursor wait;
        // The list is filled and row 0 selected under the wait cursor, before FinishScreen.
        FillList();
        m_list->ShowWindow(SW_SHOW);
        m_list->SetSelection(0, FALSE, FALSE);
        FinishScreen();
    }
    return TRUE;
}

void CAvoidRoadsDlg::FillList() {
    if (!g_router)
        return;
    // The listing starts from the route entry of the vehicle's current link.
    const int32_t start = FindRouteEntryOfLink(*g_router, g_vehicleLocation.GetLink(true));
    m_roads = ListRoutedRoads(*g_router, start);
    // Each road adds one row in order, so row i stands for m_roads[i]; OnNav relies on this.
    for (const RoutedRoad& road : m_roads)
        m_list->AddItem(road.name.c_str(), 0);
}

void CAvoidRoadsDlg::SetSelectedMark(bool avoided) {
    // Sets or clears only kAvoidMark, keeping the row's other flags; Invalidate(FALSE) and
    // UpdateWindow repaint it at once without erasing.
    const int row = m_list->selection;
    const DWORD flags = m_list->GetItemFlags(row);
    m_list->SetItemFlags(row, avoided ? flags | CAvoidRoadListWnd::kAvoidMark
                                      : flags & ~CAvoidRoadListWnd::kAvoidMark);
    m_list->Invalidate(FALSE);
    m_list->UpdateWindow();
}

void CAvoidRoadsDlg::OnAvoid() {
    SetSelectedMark(true);
}

void CAvoidRoadsDlg::OnClear() {
    SetSelectedMark(false);
}

void CAvoidRoadsDlg::OnNav() {
    {
        CWaitCursor wait;
        BringMainWindowForward();
        if (g_router) {
            // A marked row covers route entries from its road's routeIndex up to the next road's,
            // or up to routeCount for the last road. With roads at 3, 7 and 12 and 20 entries,
            // marking rows 1 and 2 marks 7 to 12 and 12 to 20.
            for (size_t i = 0; i < m_roads.size(); ++i) {
                if (!(m_list->GetItemFlags(static_cast<int>(i)) & CAvoidRoadListWnd::kAvoidMark))
                    continue;
                const int32_t end =
                    i + 1 < m_roads.size() ? m_roads[i + 1].routeIndex : g_router->routeCount;
                MarkRouteRange(*g_router, m_roads[i].routeIndex, end);
            }
            // Runs even when no row is marked.
            RecalculateAvoiding(*g_router, true);
        }
    }
    EndDialog(IDCANCEL);
}

void CAvoidRoadsDlg::OnReset() {
    if (g_router)
        RecalculateAvoiding(*g_router, false);
    EndDialog(IDCANCEL);
}

bool CAvoidRoadsDlg::OnScreenKey(UINT key, UINT repeat, UINT flags) {
    // Up and Down move the list's selection and Return acts as Nav; every other key goes to the
    // base dialog.
    switch (key) {
        case VK_UP:
            m_list->SelectPrev();
            return true;
        case VK_DOWN:
            m_list->SelectNext();
            return true;
        case VK_RETURN:
            OnNav();
            return true;
        default:
            return CFullScreenDialog::OnScreenKey(key, repeat, flags);
    }
}

void CAvoidRoadsDlg::OnKeyUp(UINT key, UINT, UINT) {
    // Key-ups of the three keys OnScreenKey handles are swallowed so Default does not act on them
    // again; other keys go to Default.
    if (key == VK_UP || key == VK_DOWN || key == VK_RETURN)
        return;
    Default();
}

HBRUSH CAvoidRoadsDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
    // Only the list gets m_listBrush; m_list is null until OnInitDialog creates it, hence the
    // check.
    if (m_list && wnd && wnd->GetSafeHwnd() == m_list->GetSafeHwnd())
        return m_listBrush;
    return CFullScreenDialog::OnCtlColor(dc, wnd, kind);
}

int RunAvoidRoadsDialog(CWnd* parent) {
    CAvoidRoadsDlg dialog(parent);
    return static_cast<int>(dialog.DoModal());
}
