/*
 * Turns the router's remaining maneuvers into a scrolling list of text rows, one row per maneuver,
 * and draws that list. SplitRouteRow, FormatRouteRow and BuildRouteRow convert maneuvers to and
 * from "code,distance,street" text rows. CTurnListView paints those rows into a back buffer and
 * caches one arrow bitmap per code. CRouteListView owns the list and fills it from the router's
 * current maneuver onward; dropped_ counts the maneuvers before the first row, so row i is
 * maneuver dropped_ + i. Presses on the scroll rectangles pass from the list to the screen, which
 * repeats selection steps on a timer until release. Map posts a screen switch to the main view and
 * sets busy_, after which rebuilds stop.
 */
#include "pathlume/shell/route_list_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_background.h"
#include "pathlume/foundation/screen_draw.h"
#include "pathlume/mapdb/geodesy.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/street_texts.h"
#include "pathlume/route/maneuver_texts.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/banner_state.h"

namespace {

constexpr UINT kStringCaption = 6155;
constexpr UINT kStringMap = 6154;
constexpr UINT kBitmapUp = 122;
constexpr UINT kBitmapDown = 123;
constexpr UINT kBitmapLetterKey = 248;
constexpr UINT kBitmapOtherStep = 201;
// Held-scroll timer: the first repeat waits 500 ms and every later one 50 ms; OnTimer switches the
// rate once.
constexpr UINT_PTR kScrollTimer = 1;
constexpr UINT kFirstRepeatMs = 500;
constexpr UINT kRepeatMs = 50;
// Road names are cut at '/' to these lengths; the arrival's is shorter.
constexpr size_t kRoadNameChars = 50;
constexpr size_t kArrivalNameChars = 28;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// A COLORREF keeps red in its low byte, so 0xFF0000 is pure blue, the selected row's fill.
constexpr COLORREF kSelectedBlue = 0xFF0000;
constexpr COLORREF kSeparator = RGB(128, 128, 128);
// The view's request to show the map and stay in pan mode, and its refresh.
constexpr LPARAM kMapKeepingPan = static_cast<LPARAM>(0x80000001u);

// The scroll rectangles, unscaled: portrait and landscape.
constexpr RECT kUpPortrait{396, 90, 476, 170};
constexpr RECT kDownPortrait{396, 360, 476, 440};
constexpr RECT kUpLandscape{558, 90, 636, 170};
constexpr RECT kDownLandscape{558, 200, 636, 280};

// Compares screen height with width; ScrollUpRect and ScrollDownRect read this only on their first
// call, so a later rotation does not move the rectangles.
bool Landscape() {
    return GetSystemMetrics(SM_CYSCREEN) < GetSystemMetrics(SM_CXSCREEN);
}

// Half-open like PtInRect: a point on the right or bottom edge is outside.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// FillRows, UpdateCurrentRow and OnMapButton all gate on this: a router, its route state flag, and
// at least one maneuver.
bool RouteExists(const CRouter* r) {
    return r && (r->state & kRouterRouteState) && r->maneuvers && r->maneuverCount > 0;
}

// Whether the text, broken at words, fits the cell; `measure` gets the space it takes.
bool FitsCell(HDC dc, const std::u16string& text, const RECT& cell, RECT* measure) {
    *measure = cell;
    // DT_CALCRECT draws nothing; with DT_WORDBREAK it keeps the cell's width and moves the bottom
    // to the height the broken lines need, while a single word wider than the cell pushes the
    // right edge past it.
    DrawTextW(dc, text.c_str(), -1, measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    // Fits only when the measured height is no more than the cell's and no word ran past the
    // cell's right edge.
    return measure->bottom - measure->top <= cell.bottom - cell.top && measure->right <= cell.right;
}

// The street column with the road name's end left out ("...") until it fits the
// cell, the maneuver after the name kept whole: cut after a word or at a '/', the
// longest that fits, so that a name of routes joined by '/' keeps what the row's lines
// hold (cut at blanks only, an exit's "B 85/KULMBACH/..." left its second line empty).
// The shortest try when none fits.
std::u16string CutRoadName(HDC dc, const std::u16string& text, const RECT& cell, RECT* measure) {
    // Each unit is narrowed to a char because ManeuverTextAtEnd takes a narrow string; the length
    // it returns indexes the wide text too, since both have one element per character.
    std::string narrow;
    for (char16_t c : text)
        narrow += static_cast<char>(c);
    const size_t maneuver = ManeuverTextAtEnd(narrow);
    // The maneuver words become a tail led by a blank; with none found the tail is empty and the
    // whole text is the name.
    const std::u16string tail = maneuver ? u" " + text.substr(text.size() - maneuver) : u"";
    const std::u16string name = text.substr(0, text.size() - maneuver);
    std::u16string tried = text;
    // Walks cut points backward from the end. For "B 85/KULMBACH/BAYREUTH" the passes try "B
    // 85/KULMBACH...", then "B 85...", then "B...". After that no blank or '/' is left before
    // index 1, so the loop breaks.
    for (size_t end = name.size(); end > 0;) {
        end = name.find_last_of(u" /", end - 1);
        if (end == std::u16string::npos)
            break;
        std::u16string kept = name.substr(0, end);
        while (!kept.empty() && (kept.back() == u' ' || kept.back() == u'/'))
            kept.pop_back();
        // A cut that leaves only separators stops the search, and the last try stands.
        if (kept.empty())
            break;
        tried = kept + u"..." + tail;
        if (FitsCell(dc, tried, cell, measure))
            return tried;
    }
    // Either the shortest cut tried, or the whole text unchanged when the name holds no blank or
    // '/'.
    return tried;
}

}  // namespace

// The fields are views into `row`, which must outlive them. For example, "3,1.2 mi,Main St, North"
// gives code '3', distance "1.2 mi" and street "Main St, North". A row with no comma sets only the
// code, and a row with one comma leaves the street empty. An empty first field gives code 0.
RouteRowFields SplitRouteRow(std::string_view row) {
    RouteRowFields fields;
    const size_t first = row.find(',');
    const std::string_view code = row.substr(0, first);
    fields.code = code.empty() ? 0 : code.front();
    if (first == std::string_view::npos)
        return fields;
    // Only the first two commas split: a street named with a comma keeps its tail.
    const std::string_view rest = row.substr(first + 1);
    const size_t second = rest.find(',');
    fields.distance = rest.substr(0, second);
    if (second != std::string_view::npos)
        fields.street = rest.substr(second + 1);
    return fields;
}

// 'C' and 'D' share the bitmaps of '3' and '4'. Any other code, including 0 from an empty first
// field, takes kBitmapOtherStep.
UINT StepArrowBitmap(char code) {
    switch (code) {
        case '0':
            return 219;
        case '1':
            return 217;
        case '2':
            return 221;
        case '3':
        case 'C':
            return 227;
        case '4':
        case 'D':
            return 229;
        case '5':
            return 223;
        case '6':
            return 225;
        case '7':
            return 235;
        case '8':
            return 237;
        case 'A':
            return 231;
        case 'B':
            return 233;
        case 'E':
            return 240;
        default:
            return kBitmapOtherStep;
    }
}

void FormatRouteRow(const RouteRowParts& parts, char* row, size_t size) {
    // With no room at all the row buffer is not touched.
    if (size == 0)
        return;
    // The name is copied into a local buffer, with null taken as empty, because ShortenRoadName
    // edits it in place.
    char name[kStreetTextSize];
    std::snprintf(name, sizeof name, "%s", parts.name ? parts.name : "");
    ShortenRoadName(name, parts.arrival ? kArrivalNameChars : kRoadNameChars);
    const char* action = parts.action ? parts.action : "";
    const char* request = parts.request ? parts.request : "";
    const char* distance = parts.distance ? parts.distance : "";
    // Only the arrival can be named, and only by a non-empty request other than "-".
    const bool named = parts.arrival && request[0] && std::strcmp(request, "-") != 0;
    // Example: arrival, symbol 'E', distance "0.3 mi", request "12", name "Oak St", action "ahead"
    // takes the named-with-action branch and gives "E,0.3 mi,12 Oak St ahead". Every non-arrival
    // row takes this first format, whose blank before the action is written even when the action
    // is empty.
    if (!parts.arrival || (!named && action[0]))
        std::snprintf(row, size, "%c,%s,%s %s", parts.symbol, distance, name, action);
    else if (!named)
        std::snprintf(row, size, "%c,%s,%s", parts.symbol, distance, name);
    else if (action[0])
        std::snprintf(row, size, "%c,%s,%s %s %s", parts.symbol, distance, request, name, action);
    else
        std::snprintf(row, size, "%c,%s,%s %s", parts.symbol, distance, request, name);
}

void BuildRouteRow(const CRouter& r, int32_t index, bool firstRow, char* row, size_t size) {
    if (size == 0)
        return;
    // Cleared first, so a bad index or a router without maneuvers yields an empty row, which
    // DrawStep paints as a blank filled row.
    row[0] = 0;
    if (!r.maneuvers || index < 0 || index >= r.maneuverCount)
        return;
    const Maneuver& m = r.maneuvers[index];
    RouteRowParts parts;
    parts.arrival = index == r.maneuverCount - 1;
    char action[kManeuverTextSize] = {};
    // Only the arrival passes the destination side to the glyph text; every other row passes
    // kSideUnknown.
    parts.symbol = GetManeuverGlyphText(ShownManeuverKind(r, index), action, sizeof action,
                                        parts.arrival ? DestinationSide(r) : kSideUnknown);
    parts.action = action;
    // The first row shown counts down the live distance, once guidance has one.
    const FLOAT live = r.GetFirstManeuverDistance();
    char distance[kDistanceTextSize];
    // The live distance counts only when it is positive. A first row whose live value is 0 shows
    // m.distance, as every later row does.
    FormatDistance(firstRow && live > 0 ? live : m.distance, distance, sizeof distance);
    parts.distance = distance;
    char name[kStreetTextSize] = {};
    if (!parts.arrival) {
        // The route entry is resolved only when routeIndex lies inside routeList; the name itself
        // comes from GetManeuverRoadName.
        if (m.routeIndex >= 0 && m.routeIndex < r.routeCount && r.routeList)
            ResolveNodeRef(r.routeList[m.routeIndex]);
        GetManeuverRoadName(r, m, name, sizeof name);
    } else if (r.routeList && r.routeCount > 0) {
        const RouteEntry& last = r.routeList[r.routeCount - 1];
        GetLinkStreetName(g_linkInfo, last.linkId, last.attributes, kPrimaryNames, name,
                          sizeof name, false);
    }
    parts.name = name;
    // Zero-filled and one byte longer than shortName, so the copy stays terminated even when
    // shortName fills its whole size.
    char request[sizeof r.request.shortName + 1] = {};
    std::memcpy(request, r.request.shortName, sizeof r.request.shortName);
    parts.request = request;
    FormatRouteRow(parts, row, size);
}

// ---------------------------------------------------------------------------------
// The step list.

BEGIN_MESSAGE_MAP(CTurnListView, CTextListWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

bool CTurnListView::InScrollRect(CPoint point, LPARAM* parentPoint) const {
    // Only a CRouteListView parent gets presses forwarded; under any other parent every press
    // stays with the list.
    auto* screen = dynamic_cast<CRouteListView*>(GetParent());
    if (!screen)
        return false;
    POINT p{point.x, point.y};
    ::MapWindowPoints(m_hWnd, screen->m_hWnd, &p, 1);
    *parentPoint = MAKELPARAM(p.x, p.y);
    // Only the down rectangle depends on the full-screen layout.
    const RECT down = CRouteListView::ScrollDownRect(screen->FullScreenLayout());
    return PtInRect(&CRouteListView::ScrollUpRect(), p) || PtInRect(&down, p);
}

void CTurnListView::OnLButtonDown(UINT flags, CPoint point) {
    LPARAM at = 0;
    // Remembered so that the matching button-up goes to the same place as this press.
    forwarding_ = InScrollRect(point, &at);
    if (!forwarding_) {
        CTextListWnd::OnLButtonDown(flags, point);
        return;
    }
    // The screen holds the stylus from here: its release ends the repeat wherever the
    // stylus lifts.
    if (auto* screen = dynamic_cast<CRouteListView*>(GetParent()))
        screen->OnScrollPress(CPoint(GET_X_LPARAM(at), GET_Y_LPARAM(at)));
}

void CTurnListView::OnLButtonUp(UINT flags, CPoint point) {
    if (!forwarding_) {
        CTextListWnd::OnLButtonUp(flags, point);
        return;
    }
    // Cleared before forwarding so the next press decides afresh.
    forwarding_ = false;
    if (auto* screen = dynamic_cast<CRouteListView*>(GetParent()))
        screen->OnScrollRelease(point);
}

// The back DC gets its original bitmap back before DeleteDC, so the back bitmap is no longer
// selected when it is freed. Cached arrows are freed one by one, and null entries from failed
// loads are skipped.
CTurnListView::~CTurnListView() {
    if (m_hWnd)
        DestroyWindow();
    if (backDC_) {
        SelectObject(backDC_, backOldBitmap_);
        DeleteDC(backDC_);
    }
    if (backBitmap_)
        DeleteObject(backBitmap_);
    for (const auto& [id, bitmap] : arrows_)
        if (bitmap)
            DeleteObject(bitmap);
}

BOOL CTurnListView::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CTextListWnd::Create(style, rect, parent, id))
        return FALSE;
    SetRowHeight(ScaleY(43));
    return TRUE;
}

// Loads each bitmap once and caches it by id. A null result is cached too, so a failed load is not
// retried on every paint.
HBITMAP CTurnListView::Arrow(UINT id) {
    auto found = arrows_.find(id);
    if (found != arrows_.end())
        return found->second;
    HBITMAP bitmap = static_cast<HBITMAP>(LoadScaledImage(id, IMAGE_BITMAP, 0, 0, 0));
    arrows_[id] = bitmap;
    return bitmap;
}

void CTurnListView::DrawStep(HDC dc, int index, const RECT& row, bool selected) {
    // Filled blue when selected, white otherwise; the brush lives only for this row.
    HBRUSH fill = CreateSolidBrush(selected ? kSelectedBlue : kWhite);
    FillRect(dc, &row, fill);
    DeleteObject(fill);
    const auto* text = static_cast<const char*>(GetItem(index));
    // An empty row text leaves just the fill.
    if (!text || !*text)
        return;
    const RouteRowFields fields = SplitRouteRow(text);
    const int inset = ScaleX(3);
    int x = row.left + inset;
    if (HBITMAP arrow = Arrow(StepArrowBitmap(fields.code))) {
        BITMAP info{};
        GetObjectW(arrow, sizeof info, &info);
        // Centred vertically: (row height − bitmap height) / 2 below the row's top; white pixels
        // are left transparent.
        TransparentImage(dc, x, row.top + (row.bottom - row.top - info.bmHeight) / 2, info.bmWidth,
                         info.bmHeight, arrow, 0, 0, info.bmWidth, info.bmHeight, kWhite);
        x += info.bmWidth;
    }
    x += inset;
    HPEN pen = CreatePen(PS_SOLID, 1, kSeparator);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The distance's cell holds its text on one line: the text's size follows the
    // vertical scale, so at a narrower horizontal one ("XScale" 1.5 on VGA) the cell
    // does too, because "920 ft" broke onto two lines there.
    const int distanceRight = x + std::max(ScaleX(52), ScaleY(52));
    // Two separators: one just after the arrow, and one at the distance cell's right edge.
    for (int line : {x, distanceRight}) {
        MoveToEx(dc, line, row.top, nullptr);
        LineTo(dc, line, row.bottom);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    // The screen sets listFont; fallbackFont1 is used when it is unset.
    HGDIOBJ oldFont = SelectObject(dc, listFont ? listFont : fallbackFont1.GetSafeHandle());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, selected ? kWhite : kBlack);
    const std::string_view parts[2] = {fields.distance, fields.street};
    const RECT cells[2] = {{x + 3, row.top + 1, distanceRight - 3, row.bottom - 1},
                           {distanceRight + 3, row.top + 1, row.right - 3, row.bottom - 1}};
    for (int i = 0; i < 2; ++i) {
        std::u16string wide;
        // Each byte is widened as unsigned, so bytes above 127 map to 128–255 instead of negative
        // values. At most kMaxItemBytes − 1 bytes are taken.
        for (char c : parts[i].substr(0, kMaxItemBytes - 1))
            wide += static_cast<unsigned char>(c);
        // A text that needs more lines than the row holds takes the smaller font, and
        // then a shorter road name, rather than losing its end (the maneuver).
        RECT measure{};
        // smallFont_ is created on first need and kept for later rows and paints.
        if (!FitsCell(dc, wide, cells[i], &measure)) {
            if (!smallFont_.GetSafeHandle())
                CreateScaledFont(&smallFont_, 11, FW_BOLD, nullptr);
            SelectObject(dc, smallFont_.GetSafeHandle());
            if (!FitsCell(dc, wide, cells[i], &measure))
                wide = CutRoadName(dc, wide, cells[i], &measure);
        }
        // Placed at half the spare height.
        RECT place = cells[i];
        // Example: a cell 41 high with text measuring 28 has a spare of 13, so the text starts 6
        // lower. Text still taller than the cell gives a negative spare, which clamps to 0.
        const int spare = (cells[i].bottom - cells[i].top) - (measure.bottom - measure.top);
        place.top += std::max(spare / 2, 0);
        DrawTextW(dc, wide.c_str(), -1, &place, DT_WORDBREAK | DT_NOPREFIX);
        // Restores the list font so each cell starts from it, not from the small font.
        SelectObject(dc, listFont ? listFont : fallbackFont1.GetSafeHandle());
    }
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

void CTurnListView::OnPaint() {
    CPaintDC paint(this);
    HDC dc = paint.GetSafeHdc();
    RECT client{};
    GetClientRect(&client);
    if (!backDC_) {
        backDC_ = CreateCompatibleDC(dc);
        // Without a back DC nothing is painted this time, and the next paint tries again.
        if (!backDC_)
            return;
        // Sized to the client area at the first paint and then reused; the 1×1 minimum keeps an
        // empty client from requesting a zero-sized bitmap.
        backBitmap_ = CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1),
                                             std::max<LONG>(client.bottom, 1));
        if (!backBitmap_)
            FatalErrorExit(9);
        backOldBitmap_ = SelectObject(backDC_, backBitmap_);
    }
    const int width = client.right;
    const int height = client.bottom;
    // At least 1, so a zero row height cannot stall the loop.
    const int step = std::max(rowHeight, 1);
    int y = 1;
    int drawn = 0;
    // Only whole rows inside the 1-pixel frame are drawn. With height 300 and step 43, rows start
    // at y = 1, 44, 87, 130, 173 and 216. A row at 259 would end at 302, past 299, so six rows are
    // drawn.
    for (int i = topIndex; i < itemCount && y + step <= height - 1; ++i, ++drawn) {
        DrawStep(backDC_, i, RECT{1, y, width - 1, y + step}, i == selection);
        y += step;
    }
    HBRUSH white = CreateSolidBrush(kWhite);
    // Empty page slots are filled white, the last one clipped at the frame.
    for (; drawn < rowsPerPage && y < height - 1; ++drawn, y += step) {
        const RECT blank{1, y, width - 1, std::min(y + step, height - 1)};
        FillRect(backDC_, &blank, white);
    }
    if (y < height - 1) {
        const RECT rest{1, y, width - 1, height - 1};
        FillRect(backDC_, &rest, white);
    }
    HGDIOBJ oldPen = SelectObject(backDC_, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(backDC_, GetStockObject(NULL_BRUSH));
    Rectangle(backDC_, 0, 0, width, height);
    SelectObject(backDC_, oldBrush);
    SelectObject(backDC_, oldPen);
    BitBlt(dc, 0, 0, width, height, backDC_, 0, 0, SRCCOPY);
    // After the blit, a bottom strip is painted white straight onto the screen, covering the
    // frame's bottom line. It is 3 pixels tall when the vertical scale exceeds 1 and 1 pixel
    // otherwise.
    const int bar = g_screenScaleY.load() > 1.0f ? 3 : 1;
    const RECT bottom{0, height - bar, width, height};
    FillRect(dc, &bottom, white);
    DeleteObject(white);
}

// ---------------------------------------------------------------------------------
// The screen.

BEGIN_MESSAGE_MAP(CRouteListView, CFullScreenChild)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CTLCOLOR()
ON_COMMAND(kRouteListUpCommand, OnUpButton)
ON_COMMAND(kRouteListDownCommand, OnDownButton)
ON_COMMAND(kRouteListMapCommand, OnMapButton)
END_MESSAGE_MAP()

CRouteListView::CRouteListView(CMainView& view) : CFullScreenChild(view) {
    // Created once for the screen's lifetime, used by OnPaint and OnCtlColor, and deleted in the
    // destructor.
    background_ = CreateSolidBrush(GetBackgroundColor());
}

CRouteListView::~CRouteListView() {
    // The window is destroyed before list_ is deleted; list_ is the child window that OnCreate
    // made with new.
    if (m_hWnd)
        DestroyWindow();
    delete list_;
    DeleteObject(background_);
}

const RECT& CRouteListView::ScrollUpRect() {
    // A static local, so the orientation is chosen on the first call; the coordinates are
    // unscaled.
    static const RECT up = Landscape() ? kUpLandscape : kUpPortrait;
    return up;
}

RECT CRouteListView::ScrollDownRect(bool fullScreen) {
    static const RECT down = Landscape() ? kDownLandscape : kDownPortrait;
    RECT shown = down;
    if (fullScreen)
        OffsetRect(&shown, 0, 40);
    return shown;
}

bool CRouteListView::FullScreenLayout() const {
    return view_.fullScreen != FALSE;
}

BOOL CRouteListView::Create(UINT controlId) {
    return CreateScreen(kStringCaption, controlId);
}

int CRouteListView::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    CreateScaledFont(&boldFont_, 14, FW_BOLD, nullptr);
    const SIZE button = ButtonSize();
    // The buttons' row sits at the bottom of the screen. Down and up are on the left, close is at
    // the right edge and Map is just left of close.
    const int top = cs->cy - button.cy;
    const int closeX = cs->cx - ScaleX(4) - button.cx;
    WCHAR map[16] = {};
    LoadResString(kStringMap, map, 16, FALSE);
    // Any button that fails to be made fails the whole screen's creation.
    if (!MakeButton(downButton_, kRouteListDownCommand, kBitmapDown, nullptr, ScaleX(4), top,
                    &boldFont_) ||
        !MakeButton(upButton_, kRouteListUpCommand, kBitmapUp, nullptr, ScaleX(8) + button.cx, top,
                    &boldFont_) ||
        !MakeButton(mapButton_, kRouteListMapCommand, kBitmapLetterKey, map,
                    closeX - ScaleX(4) - button.cx, top, &boldFont_) ||
        !MakeButton(closeButton_, kScreenCloseCommand, kBitmapScreenClose, nullptr, closeX, top,
                    &boldFont_))
        return -1;
    RECT rect{};
    const int left = ScaleX(4);
    // To the screen's right edge (236 of the portrait 240), on a wide screen too.
    const int width = cs->cx - left;
    if (!view_.fullScreen) {
        const int listTop = ScaleY(20);
        // A shorter screen ends the list above the buttons.
        rect = {left, listTop, left + width,
                std::max(listTop + 1, std::min(listTop + ScaleY(238), top - ScaleY(4)))};
    } else {
        const int listTop = ScaleY(24);
        rect = {left, listTop, left + width, std::max(listTop + 1, top - ScaleY(4))};
    }
    list_ = new CTurnListView;
    // The list borrows the screen's bold font, which as a member of the screen outlives the list.
    list_->listFont = static_cast<HFONT>(boldFont_.GetSafeHandle());
    if (!list_->Create(WS_VSCROLL, rect, this, kRouteListControlId))
        return -1;
    FillRows();
    // The first row, the next maneuver, starts selected.
    list_->SetSelection(0, TRUE, FALSE);
    return 0;
}

BOOL CRouteListView::OnEraseBkgnd(CDC*) {
    // Erasing is skipped because OnPaint fills the whole client area itself.
    return TRUE;
}

void CRouteListView::OnPaint() {
    CPaintDC paint(this);
    // While the window is active, each paint brings the main view's frame to the foreground.
    if (g_windowActive.load()) {
        if (CWnd* frame = view_.GetParent())
            ::SetForegroundWindow(frame->m_hWnd);
    }
    HDC dc = paint.GetSafeHdc();
    RECT client{};
    GetClientRect(&client);
    FillRect(dc, &client, background_);
    WCHAR caption[80] = {};
    GetWindowText(caption, 80);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    // On the night's dark background the caption is white.
    const bool night = g_colorMode.load() == kColorModeNight;
    const COLORREF oldColour = SetTextColor(dc, night ? kWhite : kBlack);
    // The caption is fitted into the top 20 scaled pixels; the font DrawFittedLine returns is
    // selected back afterwards.
    HGDIOBJ oldFont = DrawFittedLine(caption, dc, 0, 0, client.right, ScaleY(20), TRUE, FALSE);
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}

HBRUSH CRouteListView::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
    // The list keeps the default colours; every other control gets the background brush.
    if (wnd && wnd->GetSafeHwnd() == list_->GetSafeHwnd())
        return CWnd::OnCtlColor(dc, wnd, kind);
    return background_;
}

void CRouteListView::ClearRows() {
    // Deletes from the end so the remaining indexes never shift.
    while (list_->GetCount() > 0)
        list_->DeleteItem(list_->GetCount() - 1);
}

void CRouteListView::FillRows() {
    const CRouter* r = g_router;
    // With no route, dropped_ is 0 and nothing is added, leaving the list as it was (empty after
    // ClearRows).
    dropped_ = 0;
    if (!RouteExists(r))
        return;
    // A negative current maneuver counts as 0.
    const int32_t current = std::max(r->currentManeuver, 0);
    dropped_ = current;
    char row[kRouteRowSize];
    for (int32_t i = current; i < r->maneuverCount; ++i) {
        // Only the first row, the current maneuver, takes the live distance.
        BuildRouteRow(*r, i, i == current, row, sizeof row);
        list_->AddItem(row, 0);
    }
}

void CRouteListView::UpdateCurrentRow() {
    const CRouter* r = g_router;
    if (busy_ || !list_ || !RouteExists(r))
        return;
    // Example: dropped_ 2 and current 5 remove three rows from the top, set dropped_ to 5, and
    // rebuild row 0 from maneuver 5 with the live distance. A current below dropped_ removes
    // nothing and rebuilds maneuver dropped_.
    const int32_t current = std::clamp(r->currentManeuver, 0, r->maneuverCount - 1);
    // Never more rows than the list holds.
    for (int32_t missing = current - dropped_; missing > 0 && list_->GetCount() > 0; --missing)
        list_->DeleteItem(0);
    // dropped_ only grows here; FillRows is the only place that lowers it.
    if (current > dropped_)
        dropped_ = current;
    if (list_->GetCount() == 0)
        return;
    char row[kRouteRowSize];
    BuildRouteRow(*r, dropped_, true, row, sizeof row);
    list_->SetItemText(0, row, TRUE);
}

void CRouteListView::Refresh() {
    // After the Map switch, or once the screen is closing, busy_ blocks rebuilding.
    if (busy_ || !list_)
        return;
    ClearRows();
    FillRows();
    list_->SetSelection(0, TRUE, FALSE);
    Invalidate(FALSE);
    UpdateWindow();
}

BOOL CRouteListView::IsRouteListActive() {
    // Always reports TRUE, after rebuilding the rows.
    Refresh();
    return TRUE;
}

void CRouteListView::OnMapButton() {
    if (CWnd* frame = view_.GetParent())
        ::SetForegroundWindow(frame->m_hWnd);
    const CRouter* r = g_router;
    if (!RouteExists(r) || !list_)
        return;
    const int selected = list_->selection;
    if (selected < 0 || selected >= list_->GetCount())
        return;
    // The row's position plus dropped_ gives the maneuver. The last maneuver, or an index past it,
    // centres on the route's destination point.
    const int32_t index = dropped_ + selected;
    MapPoint place{};
    if (index >= r->maneuverCount - 1) {
        place = r->destPoint;
    } else {
        const Maneuver& m = r->maneuvers[index];
        // A bad route index or an unresolved node leaves the map and pan mode untouched.
        if (m.routeIndex < 0 || m.routeIndex >= r->routeCount || !r->routeList)
            return;
        const MapNode* node = ResolveNodeRef(r->routeList[m.routeIndex]);
        if (!node)
            return;
        place = node->position;
    }
    view_.SetPanMode(TRUE);
    view_.SetPanCentre(place.latitude, place.longitude);
    // Set before posting, so rebuilds stop while the switch is pending.
    busy_ = true;
    // Posted rather than sent: the switch and the refresh run after this handler returns.
    view_.PostMessage(WM_USER, kViewSwitchScreen, kMapKeepingPan);
    view_.PostMessage(WM_USER, kViewRefresh, 0);
}

void CRouteListView::Step() {
    // The sign of direction_ picks the way; 0 does nothing.
    if (direction_ < 0)
        list_->SelectPrev();
    else if (direction_ > 0)
        list_->SelectNext();
}

// Presses arrive directly, or from the list through OnScrollPress with already-mapped points.
void CRouteListView::OnLButtonDown(UINT, CPoint point) {
    const POINT p{point.x, point.y};
    if (Inside(ScrollUpRect(), p))
        direction_ = -1;
    else if (Inside(ScrollDownRect(FullScreenLayout()), p))
        direction_ = 1;
    else
        return;
    // The repeat runs only while a rectangle is held: a press elsewhere starts no
    // timer that nothing would stop.
    interval_ = kFirstRepeatMs;
    SetTimer(kScrollTimer, interval_);
    // Held: the release comes here wherever the stylus lifts, and ends the repeat.
    SetCapture();
    Step();
}

// The first tick, after 500 ms, re-arms the same timer id at 50 ms. Re-arming an existing id
// replaces it, and later ticks keep the 50 ms rate.
void CRouteListView::OnTimer(UINT_PTR id) {
    if (id != kScrollTimer)
        return;
    Step();
    if (interval_ == kFirstRepeatMs) {
        interval_ = kRepeatMs;
        SetTimer(kScrollTimer, interval_);
    }
}

void CRouteListView::OnLButtonUp(UINT, CPoint) {
    // Without an active hold a stray release does nothing.
    if (direction_ == 0)
        return;
    direction_ = 0;
    KillTimer(kScrollTimer);
    interval_ = kFirstRepeatMs;
    // Capture is released only if this window still holds it.
    if (::GetCapture() == m_hWnd)
        ReleaseCapture();
}

void CRouteListView::OnUpButton() {
    list_->SelectPrev();
}

void CRouteListView::OnDownButton() {
    list_->SelectNext();
}

// Up and down move the selection one row, the same as the screen buttons; other keys go to the
// base screen.
void CRouteListView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    switch (key) {
        case VK_UP:
            list_->SelectPrev();
            return;
        case VK_DOWN:
            list_->SelectNext();
            return;
        default:
            CFullScreenChild::OnKeyDown(key, repeat, flags);
            return;
    }
}

CChildScreen* MakeRouteListScreen(CMainView& view, UINT controlId) {
    return MakeChildScreen<CRouteListView>(view, controlId);
}
