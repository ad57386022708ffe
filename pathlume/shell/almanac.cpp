/*
 * Builds and paints the almanac page: sunrise and sunset as local clock times, and the moon's lit
 * share, age, coming phase dates and a drawn picture of its phase. Each paint first refills the
 * window's AlmanacRecord through Compute, which takes the instant from the GPS receiver when it
 * reports a valid UTC date and otherwise from the device clock. Draw then lays the page out,
 * paints it into an off-screen bitmap and copies that bitmap to the window in one step. The free
 * functions are separate from the window so the age text, minute wrapping, date check and lit-span
 * geometry can be used without it.
 */
#include "pathlume/shell/almanac.h"

#include <algorithm>
#include <cmath>

#include "pathlume/foundation/clock_text.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_draw.h"
#include "pathlume/position/nmea_receiver.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/moon_phase.h"

namespace {

constexpr UINT kStringCaption = 6263;
constexpr UINT kStringSun = 6264;
constexpr UINT kStringMoon = 6265;
constexpr UINT kStringSunset = 6266;
constexpr UINT kStringSunrise = 6267;
constexpr UINT kStringCurrentPhase = 6268;
constexpr UINT kStringAge = 6269;
constexpr UINT kStringFullMoon = 6270;
constexpr UINT kStringNextNewMoon = 6271;
constexpr UINT kStringLocalTime = 6272;
constexpr UINT kStringAgeFormat = 6273;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kHeadingBlue = RGB(0, 0, 255);
constexpr COLORREF kLabelBlue = RGB(0, 0, 175);
constexpr COLORREF kBoxGrey = RGB(192, 192, 192);
constexpr COLORREF kMoonGrey = RGB(100, 100, 100);
constexpr double kTwoPi = 6.283185307179586;

// A string that fails to load is left empty, so callers can test its first character and fall back
// to built-in text.
void LoadText(UINT id, WCHAR* buffer, int chars) {
    if (!LoadResString(id, buffer, chars, FALSE))
        buffer[0] = 0;
}

// A Julian day as the local date and time of its instant.
void FormatLocalDate(double julianDay, WCHAR* buffer, size_t chars) {
    const CalendarTime c = JulianToCalendar(julianDay);
    SYSTEMTIME utc{};
    utc.wYear = static_cast<WORD>(c.year);
    utc.wMonth = static_cast<WORD>(c.month);
    utc.wDay = static_cast<WORD>(c.day);
    utc.wHour = static_cast<WORD>(c.hour);
    utc.wMinute = static_cast<WORD>(c.minute);
    utc.wSecond = static_cast<WORD>(c.second);
    SYSTEMTIME local{};
    // If the conversion fails, the UTC fields are shown unchanged rather than leaving the text
    // blank.
    if (!UtcToLocalTime(&utc, &local))
        local = utc;
    swprintf(buffer, chars, u"%d/%d/%d %d:%0.2d:%0.2d", local.wMonth, local.wDay, local.wYear,
             local.wHour, local.wMinute, local.wSecond);
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The caller must pass a month from 1 to 12, because the table is indexed by month minus one.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

void FormatMoonAge(double ageDays, WCHAR* buffer, size_t chars) {
    WCHAR format[64];
    LoadText(kStringAgeFormat, format, 64);
    // An empty format string still gets its values reset here, and swprintf below falls back to
    // the built-in English format.
    if (!format[0] || !std::isfinite(ageDays) || ageDays < 0)
        ageDays = 0;
    const double whole = std::floor(ageDays);
    // The fraction of a day gives both parts. For 2.26 days, the fraction is 0.26, hours are
    // int(6.24) = 6, and minutes are int(374.4) % 60 = 14, giving "2 days 6 hrs 14 min".
    const double fraction = ageDays - whole;
    const int hours = static_cast<int>(24 * fraction);
    const int minutes = static_cast<int>(1440 * fraction) % 60;
    swprintf(buffer, chars, format[0] ? format : u"%d days %d hrs %d min", static_cast<int>(whole),
             hours, minutes);
}

int WrapMinuteOfDay(int minutes) {
    const int wrapped = minutes % 1440;
    // C++ `%` keeps the sign of the dividend, so negatives need one more day added. For example,
    // -30 gives 1410 (23:30) and 1500 gives 60.
    return wrapped < 0 ? wrapped + 1440 : wrapped;
}

bool IsCalendarTime(const SYSTEMTIME& t) {
    // The month is checked before DaysInMonth is called, and short-circuiting keeps an
    // out-of-range month away from its table. The year range is the span that SYSTEMTIME
    // conversions accept.
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 &&
           t.wSecond < 60;
}

SYSTEMTIME AlmanacInstant() {
    SYSTEMTIME instant{};
    CNmeaReceiver* receiver = g_gpsReceiver.load();
    // A receiver time is used only when the call succeeds and the date is valid. A receiver
    // without a fix can report zeros, which would fail IsCalendarTime.
    if (receiver && receiver->GetUtcTime(&instant) == 0 && IsCalendarTime(instant))
        return instant;
    GetSystemTime(&instant);
    return instant;
}

void ComputeAlmanac(const SYSTEMTIME& utc, AlmanacRecord& record) {
    record.julianDay =
        JulianDay(utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond);
    const MoonState moon = MoonPosition(record.julianDay);
    const Lunation lunation = PhaseHunt(record.julianDay);
    // This value tells MoonLitSpan which side of the disc is lit, so it is taken from the lunation
    // dates and not from the phase number.
    record.waning =
        record.julianDay > lunation.newMoon && record.julianDay < lunation.fullMoon ? 0 : 1;
    record.litPercent = moon.illuminated * 100.0;
    record.phase = moon.phase;
    FormatMoonAge(moon.ageDays, record.age, AlmanacRecord::kTextChars);
    // The order here fixes the meaning of each dates index, and it must stay in step with
    // kAlmanacNow, kAlmanacFullMoon and kAlmanacNextNewMoon.
    const double instants[5] = {record.julianDay, lunation.firstQuarter, lunation.fullMoon,
                                lunation.lastQuarter, lunation.nextNewMoon};
    for (int i = 0; i < 5; ++i)
        FormatLocalDate(instants[i], record.dates[i], AlmanacRecord::kTextChars);
}

void MoonLitSpan(double phase, int waning, double halfWidth, double* from, double* to) {
    // The terminator is projected onto this row. At phase 0, cos is 1, so from equals to and
    // nothing is lit. At 0.25, cos is 0, so the right half is lit from 0 to halfWidth. At 0.5, cos
    // is -1, so the whole row is lit.
    const double terminator = halfWidth * std::cos(kTwoPi * phase);
    // Waxing, the lit part runs from the terminator to the right limb; waning, the
    // mirror image of it to the left limb, so a waning gibbous moon is mostly lit.
    if (waning == 0) {
        *from = terminator;
        *to = halfWidth;
    } else {
        *from = -halfWidth;
        *to = -terminator;
    }
}

// ---------------------------------------------------------------------------------
// The window.

BEGIN_MESSAGE_MAP(CAlmanacWnd, CFullScreenChild)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CAlmanacWnd::CAlmanacWnd(CMainView& view)
    : CFullScreenChild(view), record_(std::make_unique<AlmanacRecord>()) {
    // Both layout units scale with the vertical dots per inch, so the row spacing follows the font
    // height rather than the screen width.
    rowHeight_ = ScaleY(15);
    columnUnit_ = ScaleY(12);
}

CAlmanacWnd::~CAlmanacWnd() {
    // The window is destroyed only if it still exists, so a screen that was never created, or was
    // already destroyed, is not touched.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CAlmanacWnd::Create(UINT controlId) {
    return CreateScreen(kStringCaption, controlId);
}

int CAlmanacWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    CreateScaledFont(&boldFont_, 14, FW_BOLD, nullptr);
    whiteBrush_.CreateSolidBrush(kWhite);
    // Failing here returns -1, which makes window creation fail instead of leaving the page
    // without its close button.
    if (!MakeCloseButton(closeButton_, cs->cx, cs->cy, &boldFont_))
        return -1;
    return 0;
}

BOOL CAlmanacWnd::OnEraseBkgnd(CDC*) {
    // Erasing is skipped because Draw fills the whole client area from its buffer, and a separate
    // erase would flash white first.
    return TRUE;
}

void CAlmanacWnd::OnPaint() {
    CPaintDC paint(this);
    Draw(paint.GetSafeHdc());
}

BOOL CAlmanacWnd::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN) {
        const UINT key = static_cast<UINT>(msg->wParam);
        // These keys go straight to this window's OnKeyDown, so a focused child control such as
        // the close button never sees them.
        if (key == VK_ESCAPE || key == VK_HOME || key == VK_LEFT || key == VK_RIGHT) {
            OnKeyDown(key, LOWORD(msg->lParam), HIWORD(msg->lParam));
            return TRUE;
        }
    }
    return CFullScreenChild::PreTranslateMessage(msg);
}

void CAlmanacWnd::Compute() {
    ComputeAlmanac(AlmanacInstant(), *record_);
}

void CAlmanacWnd::DrawRow(HDC dc, int x, int y, UINT labelId, const WCHAR* value) {
    WCHAR label[64];
    LoadText(labelId, label, 64);
    const int length = static_cast<int>(wcslen(label));
    SIZE extent{};
    GetTextExtentPoint32W(dc, label, length, &extent);
    SetTextColor(dc, kLabelBlue);
    ExtTextOutW(dc, x, y, 0, nullptr, label, static_cast<UINT>(length), nullptr);
    SetTextColor(dc, kBlack);
    ExtTextOutW(dc, x + extent.cx, y, 0, nullptr, value, static_cast<UINT>(wcslen(value)), nullptr);
}

void CAlmanacWnd::DrawPhasePicture(HDC dc, int centreX, int centreY, int radius) {
    HBRUSH grey = CreateSolidBrush(kMoonGrey);
    HGDIOBJ oldBrush = SelectObject(dc, grey);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // GDI's Ellipse excludes the right and bottom edges, so one pixel is added to make the disc 2
    // * radius + 1 pixels across, centred on the given point.
    Ellipse(dc, centreX - radius, centreY - radius, centreX + radius + 1, centreY + radius + 1);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(grey);
    HBRUSH white = CreateSolidBrush(kWhite);
    // Each row's lit span is symmetric about the centre line, so one half-width serves the row
    // above and the row below. Rows where rounding gives an empty span are skipped.
    for (int dy = 0; dy <= radius; ++dy) {
        const double halfWidth = std::sqrt(static_cast<double>(radius) * radius - dy * dy);
        double from = 0, to = 0;
        MoonLitSpan(record_->phase, record_->waning, halfWidth, &from, &to);
        const int left = centreX + static_cast<int>(std::lround(from));
        const int right = centreX + static_cast<int>(std::lround(to));
        if (right <= left)
            continue;
        const RECT above{left, centreY - dy, right, centreY - dy + 1};
        const RECT below{left, centreY + dy, right, centreY + dy + 1};
        FillRect(dc, &above, white);
        FillRect(dc, &below, white);
    }
    DeleteObject(white);
    // The limb, so that the lit part stands out from the white page.
    HPEN limb = CreatePen(PS_SOLID, 1, kMoonGrey);
    oldPen = SelectObject(dc, limb);
    oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, centreX - radius, centreY - radius, centreX + radius + 1, centreY + radius + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(limb);
}

CAlmanacWnd::PageLayout CAlmanacWnd::Layout() {
    RECT client{};
    GetClientRect(&client);
    const int margin = ScaleX(4);
    PageLayout page{};
    const int sunTop = columnUnit_;
    page.sunBox = {margin, sunTop, client.right - margin, sunTop + 2 * rowHeight_ + columnUnit_};
    const int moonTop = page.sunBox.bottom + columnUnit_;
    const int rowsBottom = moonTop + columnUnit_ / 2 + 4 * rowHeight_;
    // The picture gets smaller where the screen is too short for it (the square and
    // landscape forms), so that the moon's box ends above the close key in the corner,
    // because it ran under the command bar there.
    CRect key;
    closeButton_.GetWindowRect(&key);
    ScreenToClient(&key);
    // The page stops two scaled pixels above whichever is higher, the client bottom or the top of
    // the close button.
    const int bottom = std::min<int>(client.bottom, key.top) - ScaleY(2);
    // The moon's radius takes half the height left below the four moon rows, bounded by ScaleY(6)
    // and ScaleY(40). For example, with a bottom of 300, a rowsBottom of 150 and a columnUnit of
    // 12, (300 - 150 - 12) / 2 = 69, which is clamped to ScaleY(40).
    page.moonRadius = std::clamp((bottom - rowsBottom - columnUnit_) / 2, ScaleY(6), ScaleY(40));
    page.moonBox = {margin, moonTop, client.right - margin,
                    rowsBottom + 2 * page.moonRadius + columnUnit_};
    page.moonCentre = {client.right / 2, rowsBottom + page.moonRadius + columnUnit_ / 2};
    return page;
}

void CAlmanacWnd::Draw(HDC dc) {
    // The record is refilled on every paint, so the moon always matches the moment of drawing.
    Compute();
    RECT client{};
    GetClientRect(&client);
    HDC buffer = CreateCompatibleDC(dc);
    // A zero-sized client area would give a zero-sized bitmap, so each dimension is kept at least
    // one pixel.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1),
                                            std::max<LONG>(client.bottom, 1));
    HGDIOBJ oldBitmap = SelectObject(buffer, bitmap);
    FillRect(buffer, &client, static_cast<HBRUSH>(whiteBrush_.GetSafeHandle()));
    HGDIOBJ oldFont = SelectObject(buffer, static_cast<HFONT>(g_fontBold12));
    SetBkMode(buffer, TRANSPARENT);

    const PageLayout page = Layout();
    const int textX = ScaleX(4) + columnUnit_ / 2;
    WCHAR heading[32];

    // The sun: minutes from now added to the local time of day.
    int toSunrise = 0, toSunset = 0;
    // Both offsets are minutes from now and are 0 when there is no position, so both rows then
    // show the current local time.
    ComputeSunTimes(&toSunrise, &toSunset);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    const int now = local.wHour * 60 + local.wMinute;
    WCHAR localWord[32];
    LoadText(kStringLocalTime, localWord, 32);
    const int sunTop = page.sunBox.top;
    LoadText(kStringSun, heading, 32);
    DrawGroupBox(buffer, page.sunBox, heading, kBoxGrey, kHeadingBlue, kWhite);
    // The background mode is set again after each group box, so the rows draw transparent whatever
    // mode the box drawing leaves.
    SetBkMode(buffer, TRANSPARENT);
    const UINT sunLabels[2] = {kStringSunrise, kStringSunset};
    // The offsets are added to the local time of day. For example, at 20:00 (1200 minutes), a
    // sunrise offset of -810 gives 390, which wraps to 06:30.
    const int sunMinutes[2] = {WrapMinuteOfDay(now + toSunrise), WrapMinuteOfDay(now + toSunset)};
    for (int i = 0; i < 2; ++i) {
        WCHAR value[64];
        swprintf(value, 64, u"%02d:%02d:00 %s", sunMinutes[i] / 60, sunMinutes[i] % 60, localWord);
        DrawRow(buffer, textX, sunTop + columnUnit_ / 2 + i * rowHeight_, sunLabels[i], value);
    }

    // The moon: four rows, then the picture of its phase.
    const AlmanacRecord& r = *record_;
    const int moonTop = page.moonBox.top;
    LoadText(kStringMoon, heading, 32);
    DrawGroupBox(buffer, page.moonBox, heading, kBoxGrey, kHeadingBlue, kWhite);
    SetBkMode(buffer, TRANSPARENT);
    WCHAR lit[32];
    swprintf(lit, 32, u"%.1f %c", r.litPercent, u'%');
    const UINT moonLabels[4] = {kStringCurrentPhase, kStringAge, kStringFullMoon,
                                kStringNextNewMoon};
    const WCHAR* moonValues[4] = {lit, r.age, r.dates[kAlmanacFullMoon],
                                  r.dates[kAlmanacNextNewMoon]};
    for (int i = 0; i < 4; ++i)
        DrawRow(buffer, textX, moonTop + columnUnit_ / 2 + i * rowHeight_, moonLabels[i],
                moonValues[i]);
    DrawPhasePicture(buffer, page.moonCentre.x, page.moonCentre.y, page.moonRadius);

    // The finished page reaches the window in one copy, which avoids flicker while the rows and
    // the picture are drawn.
    BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    SelectObject(buffer, oldFont);
    SelectObject(buffer, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(buffer);
    // The close button lies over the page.
    closeButton_.Invalidate(FALSE);
}

CChildScreen* MakeAlmanacScreen(CMainView& view, UINT controlId) {
    return MakeChildScreen<CAlmanacWnd>(view, controlId);
}
