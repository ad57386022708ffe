// The map screen's drawing pass: the map, the frame bitmaps, the next-maneuver
// banner, the status box, the current street, the heading indicator, the on-map
// buttons, the centred notices and the panning legend; the redraw scheduling, the
// refresh and the full-screen layout.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "pathlume/foundation/clock_text.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_draw.h"
#include "pathlume/mapdb/geodesy.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/street_texts.h"
#include "pathlume/position/nmea_receiver.h"
#include "pathlume/route/maneuver_texts.h"
#include "pathlume/route/route_hooks.h"
#include "pathlume/route/router.h"
#include "pathlume/shell/app_settings.h"
#include "pathlume/shell/banner_state.h"
#include "pathlume/shell/main_view.h"
#include "platform/shell/shell.h"

namespace {

// Strings of the map screen.
constexpr UINT kStringRec = 6018;
constexpr UINT kStringPlay = 6019;
constexpr UINT kStringPanLegend = 6020;
constexpr UINT kStringEta = 6023;
constexpr UINT kStringNotAvailable = 6024;
constexpr UINT kStringRemaining = 6025;
constexpr UINT kStringDest = 6026;
constexpr UINT kStringSpeed = 6027;
constexpr UINT kStringOffRoad = 6192;
constexpr UINT kStringRecalculating = 6094;
constexpr UINT kStringCalculating = 6095;
constexpr UINT kStringPedestrianZone = 6302;
constexpr UINT kStringOutsideMap = 6173;

// Marks a banner without an arrow: GetBannerText returns it when no icon applies, and
// DrawGpsStatusText loads no bitmap for it.
constexpr UINT kIconNone = 63;
constexpr UINT kIconStartDriving = 220;
constexpr uint32_t kGpsFixValidFlag = kGpsFixValid;
// Every text buffer of the pass has room for this many characters.
constexpr size_t kTextChars = 64;
// Character limit handed to ShortenRoadName for both the banner text and the current street's
// name.
constexpr size_t kBannerMaxChars = 28;
constexpr COLORREF kStatusGreen = RGB(0x60, 0xFF, 0x60);
constexpr COLORREF kShadow = RGB(0x10, 0x10, 0x10);
constexpr COLORREF kRed = RGB(0xFF, 0, 0);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = 0;

// Design units to pixels: S scales vertically, X horizontally.
int S(int n) {
    return ScaleY(n);
}
int X(int n) {
    return ScaleX(n);
}

// Loads a string resource, or leaves an empty string when loading fails, so callers never draw an
// unset buffer.
void LoadText(UINT id, WCHAR* buffer, size_t chars) {
    if (!LoadResString(id, buffer, static_cast<int>(chars), FALSE))
        buffer[0] = 0;
}

// Single-byte text into a wide buffer, cut to fit.
void Widen(const char* text, WCHAR* buffer, size_t chars) {
    // Copies at most chars − 1 bytes and always terminates, so chars must be at least 1; a null
    // text gives an empty string. Each byte goes through unsigned char, so 0x80–0xFF become
    // U+0080–U+00FF rather than sign-extended values.
    size_t i = 0;
    for (; text && text[i] && i + 1 < chars; ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[i] = 0;
}

// A router exists and has its route flag set; gates the banner band, the status box's cycling and
// modes, and the banner covers.
bool RouteExists() {
    return g_router && (g_router->state & kRouterRouteState);
}

// Draws a bitmap at its full size with white as the transparent colour; a null bitmap or one
// GetObjectW cannot read draws nothing.
void DrawBitmapKeyed(HDC dc, HBITMAP bitmap, int x, int y) {
    if (!bitmap)
        return;
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof info, &info) == 0)
        return;
    TransparentImage(dc, x, y, info.bmWidth, info.bmHeight, bitmap, 0, 0, info.bmWidth,
                     info.bmHeight, kWhite);
}

// Pixel size of a bitmap, or 0 × 0 for a null or unreadable one, which the layout code then treats
// as a zero-sized picture.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || GetObjectW(bitmap, sizeof info, &info) == 0)
        return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

// A band drawn for the portrait screen's width, across a wider view: its last
// column, the same all the way along, is stretched over the rest (on a landscape
// screen the bottom bar stopped under the status box and the map showed around it).
void DrawBandAcross(HDC dc, HBITMAP bitmap, int y, int width) {
    DrawBitmapKeyed(dc, bitmap, 0, y);
    const SIZE size = BitmapSize(bitmap);
    // Example: a 240-wide band on a 320-wide view draws its 240 columns, then stretches column 239
    // over columns 240 to 319.
    if (size.cx > 0 && width > size.cx)
        TransparentImage(dc, size.cx, y, width - size.cx, size.cy, bitmap, size.cx - 1, 0, 1,
                         size.cy, kWhite);
}

// Two diagonals inset 5 unscaled pixels from the rectangle's corners, with a red pen S(2) wide
// that is deleted after use.
void DrawRedCross(HDC dc, const RECT& r) {
    HPEN pen = CreatePen(PS_SOLID, S(2), kRed);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, r.left + 5, r.top + 5, nullptr);
    LineTo(dc, r.right - 5, r.bottom - 5);
    MoveToEx(dc, r.right - 5, r.top + 5, nullptr);
    LineTo(dc, r.left + 5, r.bottom - 5);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// The text cut short with "..." where even the smallest size the line takes is
// wider than its room, so that a long street name ends before the POI button and the
// status box instead of running under them.
std::u16string CutToWidth(HDC dc, const WCHAR* text, int width) {
    // Measured in the bold 12 font the lines are drawn with. When the whole text is too wide,
    // characters are dropped one at a time, trailing spaces with them, until the rest plus "..."
    // fits; too narrow a width ends at "..." alone. Example: "Main Street" may end as "Main..."
    // but never as "Main ...". The old font is restored before return.
    std::u16string line(text);
    HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(g_fontBold12));
    auto fits = [&](const std::u16string& candidate) {
        SIZE size{};
        GetTextExtentPoint32W(dc, candidate.c_str(), static_cast<int>(candidate.size()), &size);
        return size.cx <= width;
    };
    if (!fits(line)) {
        do
            line.pop_back();
        while (!line.empty() && (line.back() == u' ' || !fits(line + u"...")));
        line += u"...";
    }
    SelectObject(dc, oldFont);
    return line;
}

// The text twice: a dark shadow offset by (X·2, S·2), then white; both within the
// width.
void DrawShadowedLine(HDC dc, const WCHAR* text, int x, int y, int width, int height) {
    // room is X(2) narrower than the width so the shadow, drawn X(2) to the right, still ends
    // inside it; line keeps the cut copy alive while text points into it.
    const int room = width - X(2);
    const std::u16string line = CutToWidth(dc, text, room);
    text = line.c_str();
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, kShadow);
    // DrawFittedLine selects its own font and returns the one it replaced, which is put back after
    // each of the two draws.
    HGDIOBJ oldFont = DrawFittedLine(text, dc, x + X(2), y + S(2), room, height, FALSE, FALSE);
    SelectObject(dc, oldFont);
    SetTextColor(dc, kWhite);
    oldFont = DrawFittedLine(text, dc, x, y, room, height, FALSE, FALSE);
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The status box.

void CMainView::GetStatusTexts(WCHAR* label, size_t labelChars, WCHAR* value, size_t valueChars) {
    label[0] = 0;
    value[0] = 0;
    const int mode = RouteExists() ? statBoxMode : kStatBoxSpeed;
    if (mode < 0 || mode > kStatBoxRemaining)
        return;
    // Time still to go from the router, 0 without one; the ETA, destination and remaining modes
    // all read it.
    const float hours = g_router ? g_router->timeToGo : 0.0f;
    char text[kTextChars] = {};
    bool set = false;
    switch (mode) {
        case kStatBoxEta: {
            LoadText(kStringEta, label, labelChars);
            SYSTEMTIME local{};
            GetLocalTime(&local);
            // The ETA is formed from the current local hour and minute plus the time to go; a
            // false return leaves the not-available text.
            set = FormatEtaValue(hours, local.wHour, local.wMinute, text, sizeof text);
            break;
        }
        case kStatBoxDest:
            LoadText(kStringDest, label, labelChars);
            // The distance is shown only when IsShowableHours accepts the time to go, otherwise
            // the not-available text.
            if (IsShowableHours(hours) && g_router) {
                // At most 20 characters of the distance text.
                FormatDistance(g_router->remainingLength, text, sizeof text);
                text[20] = 0;
                set = true;
            }
            break;
        case kStatBoxSpeed: {
            const bool metric = (g_options.load() & kOptionMetric) != 0;
            CNmeaReceiver* receiver = g_gpsReceiver.load();
            const float speed = receiver ? receiver->GetSpeed(metric) : 0.0f;
            // With g_voiceLanguage at 4 the label is the bare unit text instead of the resource
            // string, and FormatSpeedValue is told so.
            const bool bare = g_voiceLanguage.load() == 4;
            if (bare)
                Widen(metric ? "KM/H" : "MPH", label, labelChars);
            else
                LoadText(kStringSpeed, label, labelChars);
            FormatSpeedValue(speed, metric, bare, text, sizeof text);
            set = true;
            break;
        }
        // Covers kStatBoxRemaining and any in-range mode without its own case.
        default:
            LoadText(kStringRemaining, label, labelChars);
            set = FormatRemainingValue(hours, text, sizeof text);
            break;
    }
    if (set)
        Widen(text, value, valueChars);
    else
        LoadText(kStringNotAvailable, value, valueChars);
}

// Text area of the status box. Its left edge sits 14/70 of statBoxWidth in from the box's left: a
// 70-pixel box gives an area from 56 pixels left of the right edge to X(2) from it. Vertically it
// holds two S(15) rows above the S(20) bottom strip: at scale 1, from 51 to 22 pixels above the
// bottom.
RECT CMainView::StatusTextRect(const RECT& client) const {
    RECT box;
    // Its share of the box, as the frame's opening stands in the frame's picture.
    box.left = client.right - statBoxWidth + statBoxWidth * 14 / 70;
    box.right = client.right - X(2);
    box.top = client.bottom - S(20) - 2 * S(15) - S(1);
    box.bottom = client.bottom - S(20) - S(2);
    return box;
}

// Highest of three tops, the frame bitmap's, the text area's and the stored box's, so the result
// clears every part the status box can draw.
int CMainView::StatusBoxTop(const RECT& client) const {
    const SIZE frame = BitmapSize(g_statusBoxBitmap);
    return std::min({static_cast<int>(client.bottom) - frame.cy - S(20),
                     static_cast<int>(StatusTextRect(client).top),
                     static_cast<int>(client.bottom) - statBoxBottom - statBoxHeight});
}

// Draws the frame bitmap in the bottom-right corner above the S(20) strip and stamps
// lastStatBoxDraw even when there is nothing to write. The text area is blacked out and split by a
// green line, with the label in its top row and the value below.
void CMainView::DrawSpeedEta(HDC dc, const RECT& rect) {
    const SIZE frame = BitmapSize(g_statusBoxBitmap);
    DrawBitmapKeyed(dc, g_statusBoxBitmap, rect.right - frame.cx, rect.bottom - frame.cy - S(20));
    lastStatBoxDraw = GetTickCount();
    WCHAR label[kTextChars], value[kTextChars];
    GetStatusTexts(label, kTextChars, value, kTextChars);
    if (!label[0] && !value[0])
        return;
    RECT box = StatusTextRect(rect);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    FillRect(dc, &box, black);
    HPEN pen = CreatePen(PS_SOLID, S(1), kStatusGreen);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const int middle = (box.top + box.bottom) / 2;
    MoveToEx(dc, box.left, middle, nullptr);
    LineTo(dc, box.right, middle);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, kStatusGreen);
    HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(g_fontBold12));
    DrawTextW(dc, label, -1, &box, DT_CENTER | DT_TOP | DT_NOPREFIX);
    // The value's area reaches 5 pixels further left and 2 further right than the label's, and is
    // blacked again before the value is written.
    box.left -= 5;
    box.right += 2;
    box.top += S(15);
    FillRect(dc, &box, black);
    DrawTextW(dc, value, -1, &box, DT_CENTER | DT_TOP | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}

// ---------------------------------------------------------------------------------
// The banner and the street line.

bool CMainView::GetBannerText(WCHAR* text, size_t chars, UINT* iconId, bool* placedOut) {
    text[0] = 0;
    *iconId = kIconNone;
    *placedOut = false;
    const BannerState b = GetBannerState(g_router);
    if (!b.show)
        return false;
    CRouter& r = *g_router;
    char line[kManeuverTextSize] = {};
    *placedOut = b.placed;
    const Maneuver& next = r.maneuvers[b.maneuver];
    // Returns before the icon is chosen, so an off-route banner has no arrow, while placedOut
    // already holds the state's placed value.
    if (r.offRouteCount != 0) {
        std::snprintf(line, sizeof line, "OFF ROUTE...");
        Widen(line, text, chars);
        return true;
    }
    // Before placement with the prompt on: the prompt when the vehicle is on a link, else the name
    // of the route's link. Otherwise, in phase 0 or at the next maneuver, that maneuver's road;
    // any other case leaves the line empty.
    if (!b.nameVariant) {
        if (!b.placed && b.promptOn) {
            if (b.current)
                std::snprintf(line, sizeof line, "%s",
                              b.fixValid ? "PLEASE START DRIVING" : "WAITING FOR GPS SIGNAL...");
            else
                GetLinkStreetName(g_linkInfo, b.routeLink->linkId, b.routeLink->attributes,
                                  kPrimaryNames, line, sizeof line, false);
        } else if (b.phase == 0 || b.atNext) {
            FormatManeuverRoadName(r, line, next, false, sizeof line);
        }
    } else if (b.current) {
        GetLinkStreetName(g_linkInfo, b.current->linkId, b.current->attributes, kPrimaryNames, line,
                          sizeof line, false);
    } else if (!b.offRoadIndication) {
        std::snprintf(line, sizeof line, "PROCEED TO THE NEAREST ROAD");
    } else {
        // The off-road resource text is narrowed by keeping the low byte of each character,
        // terminating after every copy and staying within the line's size.
        WCHAR off[kTextChars];
        LoadText(kStringOffRoad, off, kTextChars);
        for (size_t i = 0; i < sizeof line - 1 && off[i]; ++i)
            line[i] = static_cast<char>(off[i]), line[i + 1] = 0;
    }
    // Forces termination whatever the branch wrote.
    line[sizeof line - 1] = 0;
    ShortenRoadName(line, kBannerMaxChars);
    Widen(line, text, chars);
    // Before the vehicle is placed the banner tells the driver to start driving or
    // waits for the fix: no maneuver's arrow goes with that.
    if (!b.placed && !b.nameVariant)
        *iconId = b.fixValid ? kIconStartDriving : kIconNone;
    else
        *iconId = static_cast<UINT>(ManeuverIconId(b.nameVariant ? 4 : next.kind));
    return true;
}

// Draws the banner: the arrow at the top left, the text beside it with a shadow, and, when the
// vehicle is placed and on route, the turn distance box at the right end. The chosen icon is
// published in g_bannerIconId even when no bitmap loads, and the loaded bitmap is deleted after
// drawing.
void CMainView::DrawGpsStatusText(HDC dc, const RECT& rect) {
    WCHAR text[kManeuverTextSize];
    UINT icon = kIconNone;
    bool placed = false;
    if (!GetBannerText(text, kManeuverTextSize, &icon, &placed))
        return;
    g_bannerIconId.store(icon);
    HBITMAP bitmap = icon != kIconNone
                         ? static_cast<HBITMAP>(LoadScaledImage(icon, IMAGE_BITMAP, 0, 0, 0))
                         : nullptr;
    // Right of the maneuver icon. The icon keeps its resource set's size while the text's
    // place follows the horizontal scale: at a scale below the set's own ("XScale" 1.5
    // on VGA) the icon covered the name's first letters.
    const int iconRight = bitmap ? rect.left + BitmapSize(bitmap).cx + S(2) : 0;
    // The text starts at X(50) at least, further right when the icon is wider.
    const int left = std::max(X(50), iconRight);
    DrawShadowedLine(dc, text, left, 0, rect.right - left - X(4), S(20));
    if (bitmap) {
        DrawBitmapKeyed(dc, bitmap, rect.left, rect.top);
        DeleteObject(bitmap);
    }
    if (placed && g_router && g_router->offRouteCount == 0) {
        // At the banner's right end; the portrait box stands X(3) past the screen's edge.
        RECT box = rect;
        // Example at scale 1: on a 320-wide view the right edge 320 wins over left + 243.
        box.right = std::max<LONG>(box.left + X(243), rect.right);
        DrawTurnDistance(dc, box, false);
    }
}

// Draws the distance to the first maneuver in a framed box at the top right of rect. It draws only
// when guidanceWord is 0 or the vehicle's last matched link is guidanceLinks[1], and only for a
// finite, non-zero distance. On the guidance screen the box is white with a black border and dark
// text; on the map it is blue with a white border and white text.
void CMainView::DrawTurnDistance(HDC dc, const RECT& rect, bool guidanceScreenTarget) {
    if (!g_router)
        return;
    CRouter& r = *g_router;
    MapLink* lastLink = g_vehicleLocation.GetLink(false);
    if (!(r.guidanceWord == 0 || (lastLink && lastLink == r.guidanceLinks[1])))
        return;
    const float distance = r.GetFirstManeuverDistance();
    // Written as !(distance != 0) so NaN fails here as well; isfinite rejects infinities.
    if (!(distance != 0.0f) || !std::isfinite(distance))
        return;
    char narrow[kDistanceTextSize];
    FormatDistance(distance, narrow, sizeof narrow);
    // Caps the distance text at 25 characters, which with its terminator fits the 32-character
    // wide buffer.
    narrow[std::min<size_t>(25, sizeof narrow - 1)] = 0;
    WCHAR text[32];
    Widen(narrow, text, 32);
    HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(g_fontBold12));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &extent);
    RECT box;
    box.right = rect.right - X(4);
    // The box hugs the text: X(4) in from the right, X(6) wider than the text, S(22) below the
    // top, S(2) taller than the text.
    box.left = box.right - extent.cx - X(6);
    box.top = rect.top + S(22);
    box.bottom = box.top + extent.cy + S(2);
    HPEN pen = CreatePen(PS_SOLID, X(1), guidanceScreenTarget ? kBlack : kWhite);
    HBRUSH fill = CreateSolidBrush(guidanceScreenTarget ? kWhite : RGB(0x21, 0x5E, 0x9B));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(fill);
    DeleteObject(pen);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour =
        SetTextColor(dc, guidanceScreenTarget ? RGB(0x20, 0x20, 0x20) : kWhite);
    DrawTextW(dc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

// Writes the current street's name, or the off-road text, on the row above the bottom strip. The
// position tested against the map bounds is the pan centre while panning and the vehicle's
// otherwise; the link named is the route's start link when guidance puts the vehicle at the route
// start, else the matcher's last link.
void CMainView::DrawStreetName(HDC dc, const RECT& rect) {
    float longitude = 0, latitude = 0;
    if (panMode.load()) {
        latitude = panCentreLat.load();
        longitude = panCentreLon.load();
    } else {
        longitude = g_vehicleLocation.position.longitude;
        latitude = g_vehicleLocation.position.latitude;
    }
    // A vehicle placed beside the road its route starts on stands where guidance
    // locates it, at the start; the matcher's link there is one it did not take.
    MapLink* link =
        g_router && g_router->HasRouteToFollow() && GetRouteGuidance().VehicleAtRouteStart()
            ? g_router->FindStartLink()
            : nullptr;
    if (!link)
        link = g_vehicleLocation.GetLink(false);
    WCHAR text[kTextChars];
    // A fix that left the map leaves the matched position on the last road.
    const bool fixOutside = !panMode.load() && mapView.FixOutsideMap();
    // Any of the three, a fix off the map (not checked while panning), a position outside the map
    // bounds or no link, shows the off-road text.
    if (fixOutside || !mapView.IsInsideMapBounds(longitude, latitude) || !link) {
        LoadText(kStringOffRoad, text, kTextChars);
    } else {
        char name[kStreetWordSize * 2] = {};
        GetLinkStreetName(g_linkInfo, link->linkId, link->attributes, kPrimaryNames, name,
                          sizeof name, false);
        ShortenRoadName(name, kBannerMaxChars);
        Widen(name, text, kTextChars);
    }
    // It ends before the POI button, which stands on the same row.
    const int right = std::min(rect.right - statBoxWidth - X(4), PoiButtonLeft(rect) - X(4));
    DrawShadowedLine(dc, text, rect.left + X(4), rect.bottom - S(20) - S(20),
                     right - rect.left - X(4), S(20));
}

// ---------------------------------------------------------------------------------
// The heading indicator and the buttons.

void CMainView::DrawHeadingArrow(HDC dc, int x, int y, float headingRadians) {
    const float s = g_screenScaleY.load();
    const int w = ScaleSize(11, s), h = ScaleSize(31, s), d = ScaleSize(6, s);
    const int cx = x + w / 2, cy = y + h / 2;
    POINT points[4] = {{x, y + h - 1}, {cx, y}, {x + w - 1, y + h - 1}, {cx, y + h - d}};
    if (headingRadians != 0.0f) {
        const double a = -headingRadians;
        const double c = std::cos(a), sn = std::sin(a);
        for (POINT& p : points) {
            const double dx = p.x - cx, dy = p.y - cy;
            p.x = cx + RoundHalfAway(static_cast<float>(dx * c - dy * sn));
            p.y = cy + RoundHalfAway(static_cast<float>(dy * c + dx * sn));
        }
    }
    DrawFilledPolygon(dc, points, 4, kBlack, 0x0000FF);
}

// A small triangle, 10 pixels high and 8 wide unscaled, points up from the middle of the box's
// top; the box, one X pixel wider, is filled and outlined and carries the compass text for the
// heading in the bold 14 font.
void CMainView::DrawHeadingBox(HDC dc, const RECT& rect, float degrees) {
    const int mid = (rect.left + rect.right) / 2;
    const POINT tip[3] = {{mid, rect.top - 10}, {mid - 4, rect.top}, {mid + 4, rect.top}};
    DrawFilledPolygon(dc, tip, 3, kBlack, 0x0000FF);
    RECT box = rect;
    box.right += ScaleX(1);
    const POINT corners[4] = {{box.left, box.top},
                              {box.right - 1, box.top},
                              {box.right - 1, box.bottom - 1},
                              {box.left, box.bottom - 1}};
    DrawFilledPolygon(dc, corners, 4, kBlack, kWhite);
    WCHAR text[8];
    LoadText(CompassStringId(degrees), text, 8);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, kBlack);
    HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(g_fontBold14));
    DrawTextW(dc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}

void CMainView::DrawHeadingIndicator(const RECT& rect, HDC dc) {
    const float degrees = mapView.GetMapHeading();
    // A non-finite heading, or one of 1000 or more, is drawn as 0.
    const float heading = std::isfinite(degrees) && degrees < 1000.0f ? degrees : 0.0f;
    // kOptionHeadingArrow chooses the rotating arrow, fed radians through 0.0174533 per degree;
    // without it the compass box is drawn.
    if (!(g_options.load() & kOptionHeadingArrow)) {
        const RECT box = {rect.right - S(26) - S(10), S(50) + S(10), rect.right - S(10),
                          S(50) + S(27)};
        DrawHeadingBox(dc, box, heading);
    } else {
        DrawHeadingArrow(dc, rect.right - S(26), S(50), heading * 0.0174533f);
    }
}

RECT CMainView::MenuButtonArea() const {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // A view shorter than the portrait one (landscape, square), and the full screen,
    // keep the button above the current street's name, whose first letters it would
    // cover, and above the bottom strip.
    const int lowest = std::max<int>(0, client.bottom - S(42) - S(50));
    // Example at scale 1, not full screen, client 268 high: lowest is 268 − 92 = 176, below
    // S(200), so the button's top is 176.
    const int top = std::min<int>(fullScreen ? S(250) : S(200), lowest);
    return {0, top, X(55), top + S(50)};
}

// Stores the tap rectangles of the menu button and the pan exit button and draws their pictures.
// The exit rectangle is recorded on every pass but its picture is drawn only while panning;
// GetMapCovers reads it in pan mode.
void CMainView::LayoutMapButtons(const RECT& rect, HDC dc) {
    menuButtonRect = MenuButtonArea();
    // The menu's tap area shows its button, at the left edge and centred in height.
    const SIZE face = BitmapSize(g_menuButtonBitmap);
    DrawBitmapKeyed(dc, g_menuButtonBitmap, menuButtonRect.left + X(2),
                    menuButtonRect.top + (S(50) - face.cy) / 2);
    panExitRect.right = rect.right - X(2);
    panExitRect.left = rect.right - X(25);
    panExitRect.bottom = rect.bottom - X(20);
    panExitRect.top = panExitRect.bottom - S(23);
    if (panMode.load())
        DrawBitmapKeyed(dc, g_panExitBitmap, panExitRect.left, panExitRect.top);
}

// Stores speakerRect, X(23) by S(23), S(43) above rect's bottom at SpeakerLeft, draws the speaker
// with alpha 160 when faded, and crosses it out while voice is muted, picture or not.
void CMainView::DrawSpeakerIcon(const RECT& rect, HDC dc, BOOL faded) {
    const int left = SpeakerLeft();
    speakerRect = {left, rect.bottom - S(43), left + X(23), rect.bottom - S(43) + S(23)};
    if (g_speakerImage.bitmap) {
        g_speakerImage.SetAlpha(faded ? 160 : 255);
        g_speakerImage.Draw(dc, speakerRect.left, speakerRect.top, 0, 0, 0, 0);
    }
    if (g_options.load() & kOptionVoiceMuted)
        DrawRedCross(dc, speakerRect);
}

int CMainView::SpeakerLeft() const {
    // Left of the zoom-out button beside it, its picture whole: at a horizontal scale
    // below the pictures' own the two lay on each other.
    int first = 0, second = 0;
    mapView.ZoomButtonLefts(&first, &second);
    // The picture's width when loaded, never below X(23).
    const int width = std::max<int>(g_speakerImage.bitmap ? g_speakerImage.width : 0, X(23));
    // Clamped to 0..X(60). Example at scale 1: a first zoom button at 100 and a 23-wide picture
    // give 100 − 4 − 23 = 73, capped to 60.
    return std::max(0, std::min(X(60), first - X(4) - width));
}

// Example at scale 1 with statBoxWidth 70 and a 23-wide picture: a 320-wide view gives 320 − 70 −
// 6 − 23 = 221; a 240-wide one gives 141, the same as the floor.
int CMainView::PoiButtonLeft(const RECT& client) const {
    const SIZE face = BitmapSize(g_poiButtonBitmap);
    const int width = std::max<int>(face.cx, X(23));
    // Beside the status box as on the portrait screen, so that on a wider one (landscape)
    // the street's name runs on to it; never left of its portrait place.
    return std::max<int>(X(141), client.right - statBoxWidth - X(6) - width);
}

// The tap rectangle is at least X(23) by S(23) even for a smaller or missing picture;
// g_poiIconMode 1 adds the red cross.
void CMainView::DrawPoiButton(const RECT& rect, HDC dc) {
    const SIZE face = BitmapSize(g_poiButtonBitmap);
    const int left = PoiButtonLeft(rect);
    poiButtonRect = {left, rect.bottom - S(43), left + std::max<int>(face.cx, X(23)),
                     rect.bottom - S(43) + std::max<int>(face.cy, S(23))};
    DrawBitmapKeyed(dc, g_poiButtonBitmap, poiButtonRect.left, poiButtonRect.top);
    if (g_poiIconMode.load() == 1)
        DrawRedCross(dc, poiButtonRect);
}

// Banner band at the top when asked for, bottom bar S(69) above the bottom, each stretched across
// the whole width by DrawBandAcross.
void CMainView::DrawFrameBitmaps(const RECT& rect, BOOL withBanner, HDC dc) {
    if (withBanner)
        DrawBandAcross(dc, g_bannerBitmap, 0, rect.right);
    DrawBandAcross(dc, g_bottomBarBitmap, rect.bottom - S(69), rect.right);
}

// The red legend strip, the lowest S(18) of the view.
RECT CMainView::PanLegendRect(const RECT& client) {
    return {0, client.bottom - S(18), client.right, client.bottom};
}

RECT CMainView::ScaleBarRect(const RECT& client) const {
    RECT rect = client;
    // The current street's name runs along the bottom, under where the bar would be.
    if (!panMode.load())
        rect.bottom -= S(40);
    return rect;
}

// The current street's row, from S(42) to S(18) above the bottom, from the left edge to the POI
// button.
RECT CMainView::StreetNameBand(const RECT& client) const {
    return {0, client.bottom - S(42), PoiButtonLeft(client), client.bottom - S(18)};
}

// Highest y reached by the scale bar's text or, outside pan mode, the street name row; 0 on the
// guidance screen or while the view has no height. The cached clientRect is used unless its width
// is unset.
int CMainView::GetMapControlsTop() {
    // The guidance screen draws no scale bar.
    if (screenMode.load() & kScreenGuidance)
        return 0;
    RECT client = clientRect;
    if (client.right <= 0 && m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    if (client.bottom <= 0)
        return 0;
    const int bar = mapView.ScaleBarTextTop(ScaleBarRect(client));
    if (panMode.load())
        return bar;
    return std::min<int>(bar, StreetNameBand(client).top);
}

// Appends, without clearing, the rectangles the overlays cover on the map. The bottom bar's parts
// come first for every screen; the guidance screen then adds its own and stops. Pan mode adds the
// legend and exit button and stops, so the speaker, street row, PLAY/REC tag and banner only count
// outside it, the banner only with a route.
void CMainView::GetMapCovers(std::vector<RECT>* covers) {
    RECT client = clientRect;
    if (client.right <= 0 && m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    const int w = client.right, b = client.bottom;
    const bool panning = panMode.load() != 0;
    // The bottom bar: its strip, and the tab behind the status box and the buttons.
    covers->push_back({0, b - S(20), w, b});
    covers->push_back({X(130), b - S(48), w, b});
    covers->push_back({w - statBoxWidth, b - statBoxBottom - statBoxHeight, w, b});
    // The guidance screen draws the same bottom bar; the rest over its map is its own.
    if (screenMode.load() & kScreenGuidance) {
        if (guidanceScreen)
            guidanceScreen->GetMapCovers(covers);
        return;
    }
    const int poiLeft = PoiButtonLeft(client);
    const int poiWidth = std::max<int>(BitmapSize(g_poiButtonBitmap).cx, X(23));
    covers->push_back({poiLeft - X(2), b - S(45), poiLeft + poiWidth + X(2), b - S(18)});
    covers->push_back(MenuButtonArea());
    // The heading indicator (box or arrow).
    covers->push_back({w - S(40), S(45), w - S(4), S(85)});
    covers->push_back(mapView.ScaleBarCover(ScaleBarRect(client)));
    if (panning) {
        covers->push_back(PanLegendRect(client));
        covers->push_back(panExitRect);
        return;
    }
    covers->push_back({SpeakerLeft() - X(2), b - S(65), SpeakerLeft() + X(25), b - S(38)});
    covers->push_back(StreetNameBand(client));
    CNmeaReceiver* receiver = g_gpsReceiver.load();
    if (receiver && (receiver->GetFlags() & (kGpsReplayActive | kGpsLogging)))
        covers->push_back({w - S(60), S(86), w, S(108)});  // "PLAY" or "REC"
    if (RouteExists()) {
        // The banner with the next turn's arrow, text and distance box.
        covers->push_back({0, 0, w, S(22)});
        covers->push_back({0, 0, X(50), S(50)});
        covers->push_back({w - X(80), S(20), w, S(40)});
    }
}

// ---------------------------------------------------------------------------------
// The pass.

void CMainView::DrawOverlays(HDC dc) {
    if (g_mapsLoading.load() != 0 || !dc)
        return;
    // Cleared on each pass that gets this far.
    g_homeKeyPressed.store(0);
    HDC back = mapView.GetBackBufferDC();
    if (!back)
        return;
    SetBkMode(back, OPAQUE);
    RECT client = clientRect;
    if (client.right <= 0)
        ::GetClientRect(m_hWnd, &client);
    const bool panning = panMode.load() != 0;
    float longitude = 0, latitude = 0, heading = 0;
    mapView.UpdateCentreAndHeading(&longitude, &latitude, &heading, panning, 1);
    // A forced redraw is passed to the map view once and then consumed; ScheduleRedraw consumes
    // the same flag.
    if (forceRedraw) {
        mapView.Force();
        forceRedraw = FALSE;
    }
    mapView.UpdateView(longitude, latitude, heading, back, 0);
    // Panning draws the crosshair and vehicle with nullptr targets, before the back buffer is
    // first copied.
    if (panning) {
        mapView.DrawPanCrossHair(nullptr);
        mapView.DrawVehicle(nullptr, nullptr);
    }
    // The first copy shows the bare map; the overlays below go to the back buffer only and reach
    // the screen with the final copy.
    BitBlt(dc, 0, 0, client.right, client.bottom, back, 0, 0, SRCCOPY);
    DrawFrameBitmaps(client, RouteExists() && !panning, back);
    if (!(screenMode.load() & kScreenGuidance)) {
        if (g_router && (g_router->state & kRouterTimer6Running))
            DrawCenteredMessage(2, back);
        if (!panning) {
            CNmeaReceiver* receiver = g_gpsReceiver.load();
            const DWORD flags = receiver ? receiver->GetFlags() : 0;
            if (flags & (kGpsReplayActive | kGpsLogging)) {
                WCHAR tag[16];
                // REC wins when recording and replay flags are both set; the tag stands
                // right-aligned S(5) from the edge at S(90).
                LoadText((flags & kGpsLogging) ? kStringRec : kStringPlay, tag, 16);
                HGDIOBJ oldFont = SelectObject(back, static_cast<HFONT>(g_fontBold14));
                SIZE extent{};
                GetTextExtentPoint32W(back, tag, static_cast<int>(wcslen(tag)), &extent);
                const int oldMode = SetBkMode(back, TRANSPARENT);
                const COLORREF oldColour = SetTextColor(back, kRed);
                ExtTextOutW(back, client.right - S(5) - extent.cx, S(90), 0, nullptr, tag,
                            static_cast<UINT>(wcslen(tag)), nullptr);
                SetTextColor(back, oldColour);
                SetBkMode(back, oldMode);
                SelectObject(back, oldFont);
            }
            DrawGpsStatusText(back, client);
            DrawSpeedEta(back, client);
            DrawStreetName(back, client);
            RECT speaker = client;
            // The speaker's row is measured from above the S(20) strip.
            speaker.bottom -= S(20);
            DrawSpeakerIcon(speaker, back, TRUE);
        } else {
            const RECT strip = PanLegendRect(client);
            HBRUSH red = CreateSolidBrush(kRed);
            FillRect(back, &strip, red);
            DeleteObject(red);
            WCHAR legend[kTextChars];
            LoadText(kStringPanLegend, legend, kTextChars);
            const int oldMode = SetBkMode(back, TRANSPARENT);
            const COLORREF oldColour = SetTextColor(back, kWhite);
            HGDIOBJ oldFont = SelectObject(back, static_cast<HFONT>(g_fontBold12));
            ExtTextOutW(back, S(2), strip.top + S(2), 0, nullptr, legend,
                        static_cast<UINT>(wcslen(legend)), nullptr);
            SelectObject(back, oldFont);
            SetTextColor(back, oldColour);
            SetBkMode(back, oldMode);
            const int b = client.bottom;
            HPEN pen = CreatePen(PS_SOLID, S(2), kWhite);
            HGDIOBJ oldPen = SelectObject(back, pen);
            // A bent arrow with a V head at the legend's right, placed with S in both directions.
            const POINT arrow[3] = {{S(210), b - S(8)}, {S(227), b - S(8)}, {S(227), b - S(18)}};
            Polyline(back, arrow, 3);
            const POINT head[3] = {{S(222), b - S(13)}, {S(227), b - S(18)}, {S(232), b - S(13)}};
            Polyline(back, head, 3);
            SelectObject(back, oldPen);
            DeleteObject(pen);
        }
        // Outside the guidance screen these are drawn on every map pass, panning or not.
        mapView.DrawScaleBar(ScaleBarRect(client), back);
        DrawHeadingIndicator(client, back);
        LayoutMapButtons(client, back);
        DrawPoiButton(client, back);
    }
    if (!panning)
        mapView.DrawVehicle(nullptr, back);
    storedFixColor = GetFixColor(FALSE);
    BitBlt(dc, 0, 0, client.right, client.bottom, back, 0, 0, SRCCOPY);
}

// Draws a notice centred across the current screen: kind 1 recalculating, 2 pedestrian zone, 3
// outside the map, anything else calculating. The guidance screen's window is the target when
// guidance is shown. With no DC given, the window's DC is fetched and released here. The text is
// wrapped to the client width less 8 and drawn dark red on a white box padded 4 pixels.
void CMainView::DrawCenteredMessage(int kind, HDC dc) {
    UINT id = kStringCalculating;
    if (kind == 1)
        id = kStringRecalculating;
    else if (kind == 2)
        id = kStringPedestrianZone;
    else if (kind == 3)
        id = kStringOutsideMap;
    WCHAR text[200];
    LoadText(id, text, 200);
    HWND target =
        (screenMode.load() & kScreenGuidance) && guidanceScreen ? guidanceScreen->m_hWnd : m_hWnd;
    if (!target)
        return;
    HDC drawDC = dc ? dc : ::GetDC(target);
    if (!drawDC)
        return;
    RECT client{};
    ::GetClientRect(target, &client);
    // A bold 12 font created for this call; it is deselected before the CFont goes out of scope.
    CFont font;
    CreateScaledFont(&font, 12, FW_BOLD, nullptr);
    HGDIOBJ oldFont = SelectObject(drawDC, static_cast<HFONT>(font));
    RECT measure = {0, 0, client.right - 8, 0};
    DrawTextW(drawDC, text, -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    const int width = measure.right - measure.left;
    const int height = measure.bottom - measure.top;
    RECT box;
    box.left = (client.right - width) / 2;
    box.right = box.left + width;
    // The top is three-quarters of half the height plus half the text's height: a 320-high client
    // and 40-high text give 0.75 × 160 + 20 = 140.
    box.top = static_cast<int>(0.75 * (client.bottom / 2.0) + height / 2.0);
    box.bottom = box.top + height;
    InflateRect(&box, 4, 4);
    FillRect(drawDC, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const int oldMode = SetBkMode(drawDC, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(drawDC, RGB(0xC0, 0, 0));
    RECT textBox = box;
    textBox.top += S(2);
    DrawTextW(drawDC, text, -1, &textBox, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    SetTextColor(drawDC, oldColour);
    SetBkMode(drawDC, oldMode);
    SelectObject(drawDC, oldFont);
    if (!dc)
        ::ReleaseDC(target, drawDC);
}

// ---------------------------------------------------------------------------------
// The status box's taps, redraws, refresh and layout.

int CMainView::CycleStatBoxMode(HWND window, int x, int y, int cycle) {
    RECT client = clientRect;
    if (client.right <= 0 && m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    const RECT box = {client.right - statBoxWidth, client.bottom - statBoxBottom - statBoxHeight,
                      client.right, client.bottom - statBoxBottom};
    const bool inside = (x == -1 && y == -1) || PtInRect(&box, POINT{x, y});
    if (!inside)
        return 1;
    if (cycle && RouteExists()) {
        // After kStatBoxRemaining, or from a negative mode, back to 0; the new mode is saved in
        // the registry as StatBoxMode and drawn at once on window.
        statBoxMode = statBoxMode >= kStatBoxRemaining || statBoxMode < 0 ? 0 : statBoxMode + 1;
        RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"StatBoxMode",
                    static_cast<DWORD>(statBoxMode));
        if (window) {
            HDC dc = ::GetDC(window);
            DrawSpeedEta(dc, client);
            ::ReleaseDC(window, dc);
        }
        lastStatBoxCycle = GetTickCount();
    }
    return 0;
}

// Redraws only the status box straight onto the screen: on the guidance screen when the mode is
// exactly kScreenGuidance, on the map outside pan mode, and not at all while a modal screen is
// counted.
void CMainView::RedrawStatusBox() {
    const DWORD mode = screenMode.load();
    HWND target = nullptr;
    if (mode == kScreenGuidance && guidanceScreen)
        target = guidanceScreen->m_hWnd;
    else if (mode == kScreenMap && !panMode.load())
        target = m_hWnd;
    if (!target || modalCount.load() > 0)
        return;
    RECT client{};
    ::GetClientRect(target, &client);
    HDC dc = ::GetDC(target);
    DrawSpeedEta(dc, client);
    ::ReleaseDC(target, dc);
}

// Decides whether the next redraw waits. A pending forced redraw is consumed and the answer is
// FALSE. Otherwise a queued key-down or mouse message, looked at without removing it, postpones
// the redraw through a 250 ms kTimerRedraw timer and sets redrawPending.
BOOL CMainView::ScheduleRedraw() {
    if (forceRedraw) {
        forceRedraw = FALSE;
        return FALSE;
    }
    MSG message;
    // The peek's range also holds other keyboard messages such as WM_KEYUP and WM_CHAR; the test
    // keeps only key-down and the mouse range.
    if (PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_MOUSELAST, PM_NOREMOVE) &&
        (message.message == WM_KEYDOWN ||
         (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST))) {
        SetTimer(kTimerRedraw, 250, nullptr);
        redrawPending = TRUE;
        return TRUE;
    }
    return FALSE;
}

// Repaints the visible screen at once, but only while the application is active or its frame is in
// the foreground; the guidance screen is chosen when its mode bit is set and its window exists,
// otherwise the map view when the map bit is set.
void CMainView::Refresh() {
    CWnd* frame = GetParent();
    if (!g_windowActive.load() && !(frame && ::GetForegroundWindow() == frame->m_hWnd))
        return;
    const DWORD mode = screenMode.load();
    if ((mode & kScreenGuidance) && guidanceScreen && ::IsWindow(guidanceScreen->m_hWnd)) {
        ::InvalidateRect(guidanceScreen->m_hWnd, nullptr, FALSE);
        ::UpdateWindow(guidanceScreen->m_hWnd);
    } else if ((mode & kScreenMap) && m_hWnd && ::IsWindow(m_hWnd)) {
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        ::UpdateWindow(m_hWnd);
    }
}

// Ends one modal screen. The compare-exchange loop lowers modalCount by one, never below zero; on
// failure it reloads count, so afterwards count holds the value before the decrement. Only the
// last one out, or a call on an already-zero count, repaints an owed paint and refreshes if asked.
// Example: with two nested screens the first call takes 2 to 1 and returns.
void CMainView::EndModalScreen(BOOL refresh) {
    int count = modalCount.load();
    while (count > 0 && !modalCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count - 1 > 0)
        return;
    if (paintOwed.exchange(false) && m_hWnd && ::IsWindow(m_hWnd))
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (refresh)
        Refresh();
}

// Switches between the windowed and full-screen layout. Nothing happens when option bit 0x40 is
// set or the request matches the current state. Going full screen saves the frame's rectangle
// before moving it, which the way back restores; the command bar, task bar and SIP button are
// hidden or shown to match.
void CMainView::LayoutWindow(int full) {
    if ((g_options.load() & 0x40) || (full != 0) == (fullScreen != 0))
        return;
    fullScreen = full ? TRUE : FALSE;
    fastTickCount = 0;
    CWnd* frame = GetParent();
    if (!frame)
        return;
    RECT target;
    if (!full) {
        if (CWnd* bar = frame->GetDlgItem(AFX_IDW_COMMAND_BAR))
            bar->ShowWindow(SW_SHOW);
        SHFullScreen(frame->m_hWnd, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
        target = savedWindowRect;
    } else {
        if (CWnd* bar = frame->GetDlgItem(AFX_IDW_COMMAND_BAR))
            bar->ShowWindow(SW_HIDE);
        frame->GetWindowRect(&savedWindowRect);
        SHFullScreen(frame->m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
        target = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    // Screen dimensions are stored only while g_map3DMode is 0.
    if (g_map3DMode.load() == 0) {
        g_screenWidth.store(target.right - target.left);
        g_screenHeight.store(target.bottom - target.top);
    }
    frame->MoveWindow(target.left, target.top, target.right - target.left,
                      target.bottom - target.top, TRUE);
    // The frame keeps its size, so no WM_SIZE lays it out: the bar shown or hidden
    // takes its strip or gives it back to the view here.
    if (auto* mainFrame = dynamic_cast<CFrameWnd*>(frame))
        mainFrame->RecalcLayout();
    if (guidanceScreen) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        guidanceScreen->MoveWindow(0, 0, client.right, client.bottom, TRUE);
    } else if (routeListScreen || almanacScreen) {
        const DWORD mode = routeListScreen ? kScreenRouteList : kScreenAlmanac;
        TearDownScreen(mode);
        if (ScreenMaker maker = GetScreenMaker(mode)) {
            CChildScreen* screen =
                maker(*this, mode == kScreenRouteList ? kRouteListScreenId : kAlmanacScreenId);
            (mode == kScreenRouteList ? routeListScreen : almanacScreen) = screen;
            screenMode.store(mode);
        }
    }
    Refresh();
}
