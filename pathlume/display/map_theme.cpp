/*
 * Holds the map's drawing theme in one global, g_mapTheme: per-zoom-level tables of pen widths,
 * text sizes and draw classes, and day and night colour tables indexed by road class or entry.
 * SetDefaults fills the tables, an optional INI-style theme file then overrides single entries
 * through ParseThemeText and ParseLine, and ScaleForScreen resizes widths and text for the screen.
 * SelectColourSet records the current level, route view and colour mode, and the width and colour
 * getters answer from those selections; until it runs they answer for level 0 with the day
 * colours. Theme values that don't parse or lie out of range keep the current entry or are
 * clamped.
 */
#include "pathlume/display/map_theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pathlume/display/map_interfaces.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/registry_helpers.h"
#include "platform/kernel/paths.h"

// Built during static initialisation with SetDefaults' values; a theme file parsed later overrides
// single entries.
CMapTheme g_mapTheme;

namespace {

// Red goes in the low byte, then green, then blue, the COLORREF layout: Rgb(255, 128, 0) is
// 0x0080FF.
constexpr COLORREF Rgb(int red, int green, int blue) {
    return static_cast<COLORREF>(red | (green << 8) | (blue << 16));
}

template <typename T, size_t N>
void CopyRow(T (&to)[N], std::initializer_list<T> from) {
    size_t i = 0;
    for (T value : from)
        if (i < N)
            to[i++] = value;
}

// The blank-separated tokens of a value, in order.
class Tokens {
  public:
    explicit Tokens(const char* value) : at_(value) {}
    // The next token into `out` (at most outSize - 1 characters); false at the end.
    bool Next(char* out, size_t outSize) {
        while (*at_ == ' ' || *at_ == '\t')
            ++at_;
        // A line end counts as the end of the value, so a carriage return left by CRLF line ends
        // never becomes a token.
        if (*at_ == 0 || *at_ == '\n' || *at_ == '\r')
            return false;
        size_t n = 0;
        while (*at_ && *at_ != ' ' && *at_ != '\t' && *at_ != '\n' && *at_ != '\r') {
            // A long token is cut to outSize - 1 characters, but the cursor still moves past all
            // of it, so the next call starts at the following token.
            if (n + 1 < outSize)
                out[n++] = *at_;
            ++at_;
        }
        out[n] = 0;
        return true;
    }

  private:
    const char* at_;
};

// Accepts a token that starts with a number and ignores the rest, so "12px" reads as 12; false
// only when no digits parse. On overflow strtol gives LONG_MAX or LONG_MIN, which the callers
// clamp.
bool ParseInt(const char* token, long* out) {
    char* end = nullptr;
    const long value = std::strtol(token, &end, 10);
    if (end == token)
        return false;
    *out = value;
    return true;
}

// Up to `count` integers into `table`, each clamped to [low, high]; an unparsable
// token leaves its entry.
void ReadInts(const char* value, int32_t* table, int count, int32_t low, int32_t high) {
    Tokens tokens(value);
    char token[64];
    // Token i always goes to entry i, so a token that doesn't parse still uses up its slot: "3 x
    // 5" sets entries 0 and 2 only.
    for (int i = 0; i < count && tokens.Next(token, sizeof token); ++i) {
        long number = 0;
        if (ParseInt(token, &number))
            table[i] = static_cast<int32_t>(std::clamp<long>(number, low, high));
    }
}

void ReadPenWidths(const char* value, int32_t* table, int count) {
    // Pen widths are held to 1..kMaxPenWidth, so no theme line can make a pen of width zero or
    // less.
    ReadInts(value, table, count, 1, CMapTheme::kMaxPenWidth);
}

// Zoom widths divide the span: a width that is not a positive finite number is
// ignored, so no view can get a zero or endless span; a large one is held to `high`.
void ReadZoomWidths(const char* value, float* table, int count, float high) {
    Tokens tokens(value);
    char token[64];
    for (int i = 0; i < count && tokens.Next(token, sizeof token); ++i) {
        char* end = nullptr;
        const float number = std::strtof(token, &end);
        // "0 abc 2.5" keeps entries 0 and 1 and sets entry 2 to 2.5; a positive width below 1,
        // such as 0.5, becomes 1.
        if (end != token && std::isfinite(number) && number > 0)
            table[i] = std::clamp(number, 1.0f, high);
    }
}

void ReadColours(const char* value, COLORREF* table, int count) {
    Tokens tokens(value);
    char token[64];
    // Each token is one colour in r,g,b form; a token that doesn't parse sets its entry to black
    // rather than leaving it.
    for (int i = 0; i < count && tokens.Next(token, sizeof token); ++i)
        table[i] = ParseRgbTriplet(token);
}

// The decimal index right after a key; false when there is none or it lies outside
// 0..size-1 (a negative index would write before the table).
bool ReadIndex(const char* afterKey, int size, int* index) {
    // A digit is required first because strtol would also take a sign or a blank, so "RPW-1" and
    // "RPW 1" are refused here; "RPW12" fails the size test for a nine-level table.
    if (*afterKey < '0' || *afterKey > '9')
        return false;
    long number = 0;
    if (!ParseInt(afterKey, &number) || number < 0 || number >= size)
        return false;
    *index = static_cast<int>(number);
    return true;
}

bool StartsWith(const std::string& key, const char* prefix) {
    // A prefix test only: "RPW" also matches "RPW3" or "RPWX", so the order of tests in ParseLine
    // decides which branch a key reaches.
    return key.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

COLORREF ParseRgbTriplet(const char* text) {
    // Each component is held to 0..255, so that no colour spills into the next.
    long components[3] = {0, 0, 0};
    // Reads up to three comma-separated decimals as red, green and blue; parsing stops at a
    // component that isn't a number or isn't followed by a comma, and components not reached stay
    // 0. "255,128" gives 255, 128, 0; "300,-4,9" gives 255, 0, 9.
    const char* at = text;
    for (long& component : components) {
        char* end = nullptr;
        const long number = std::strtol(at, &end, 10);
        if (end == at)
            break;
        component = std::clamp<long>(number, 0, 255);
        if (*end != ',')
            break;
        at = end + 1;
    }
    return static_cast<COLORREF>(components[0] | (components[1] << 8) | (components[2] << 16));
}

CMapTheme::CMapTheme() {
    // Zeroing first gives every field that SetDefaults does not assign a value of zero.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    SetDefaults();
}

void CMapTheme::SetDefaults() {
    // Every per-level table below runs from level 0 to kLevels - 1 in the same order.
    CopyRow<int32_t>(levelClassLimitA, {320, 320, 320, 320, 192, 128, 128, 128, 128});
    CopyRow<int32_t>(levelClassLimitB, {320, 320, 320, 320, 192, 128, 128, 0, 0});
    zoomLevelCount = kLevels;
    zoomLevelCount2 = kLevels;
    mapSpanRatio = 4.0f;
    colourMode = 0;
    selectedValue = 0;
    // Points into this object's own table, so SelectedWidth has a row before the first
    // SelectColourSet.
    selectedWidthRow = roadPenWidths[0];
    selectedColourRow = 0;
    selectedRouteFlag = 0;
    selectedLevel = 0;
    // Fill entry 5 is kNoColour in both day and night; FillColour returns it like any other entry.
    CopyRow<COLORREF>(dayFillColours,
                      {Rgb(0, 0, 0), Rgb(96, 192, 255), Rgb(96, 192, 255), Rgb(96, 192, 255),
                       Rgb(96, 192, 255), kNoColour, Rgb(64, 255, 64), Rgb(64, 255, 64),
                       Rgb(64, 255, 64), Rgb(0, 128, 0), Rgb(188, 143, 143), Rgb(188, 143, 143),
                       Rgb(75, 0, 130), Rgb(152, 223, 129), Rgb(206, 179, 179), Rgb(214, 174, 115),
                       Rgb(255, 255, 155), Rgb(249, 218, 123), Rgb(205, 205, 205)});
    CopyRow<COLORREF>(
        nightFillColours,
        {Rgb(176, 176, 176), Rgb(0, 0, 128), Rgb(0, 0, 128), Rgb(0, 0, 128), Rgb(0, 0, 128),
         kNoColour, Rgb(38, 90, 20), Rgb(38, 90, 20), Rgb(38, 90, 20), Rgb(51, 99, 77),
         Rgb(68, 113, 113), Rgb(68, 113, 113), Rgb(181, 255, 126), Rgb(64, 128, 64),
         Rgb(50, 77, 77), Rgb(11, 34, 77), Rgb(0, 0, 64), Rgb(7, 38, 133), Rgb(51, 51, 51)});
    CopyRow<COLORREF>(dayMapColours,
                      {Rgb(80, 80, 80), Rgb(128, 128, 128), Rgb(96, 96, 96), Rgb(0, 128, 0),
                       Rgb(224, 64, 64), Rgb(192, 32, 32), Rgb(225, 160, 64)});
    CopyRow<COLORREF>(nightMapColours,
                      {Rgb(160, 64, 0), Rgb(128, 128, 128), Rgb(160, 160, 160), Rgb(0, 128, 0),
                       Rgb(224, 64, 64), Rgb(255, 96, 96), Rgb(225, 160, 64)});
    spareColour = Rgb(220, 96, 0);
    CopyRow<COLORREF>(textColours, {Rgb(0, 0, 0), Rgb(0, 0, 255)});
    CopyRow<COLORREF>(dayMarkColours, {Rgb(255, 220, 128), Rgb(192, 192, 192), Rgb(255, 255, 255),
                                       Rgb(255, 128, 255)});
    CopyRow<COLORREF>(nightMarkColours,
                      {Rgb(0, 0, 96), Rgb(64, 64, 64), Rgb(0, 0, 0), Rgb(128, 0, 128)});
    // At night the route ahead is a light blue: the day's deep blue vanished over the
    // night's dark water.
    CopyRow<COLORREF>(routeColours,
                      {Rgb(32, 32, 255), Rgb(96, 224, 255), Rgb(0, 255, 0), Rgb(0, 255, 0)});
    CopyRow<COLORREF>(statusColours,
                      {Rgb(0, 0, 0), Rgb(192, 192, 192), Rgb(128, 128, 255), Rgb(0, 0, 128)});
    // The night's land is the dark of the night's screens: a violet one glared around
    // the dark roads and water.
    CopyRow<COLORREF>(backgroundColours, {Rgb(255, 255, 255), Rgb(30, 38, 48)});
    // Rows are zoom levels and columns the five road classes that ClassIndex maps draw classes
    // 1..5 onto.
    static constexpr int32_t kRoadWidths[kLevels][kClasses] = {
        {7, 7, 5, 5, 5}, {6, 6, 4, 4, 4}, {5, 5, 3, 3, 3}, {5, 5, 3, 3, 3}, {3, 3, 1, 1, 1},
        {2, 2, 1, 1, 1}, {2, 2, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
    static constexpr int32_t kRouteRoadWidths[kLevels][kClasses] = {
        {7, 7, 5, 5, 5}, {6, 6, 4, 4, 4}, {5, 5, 3, 3, 3}, {4, 4, 2, 2, 2}, {3, 3, 1, 1, 1},
        {2, 2, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
    // Both constant tables have exactly the members' shape, so a block copy fills them.
    std::memcpy(roadPenWidths, kRoadWidths, sizeof roadPenWidths);
    std::memcpy(routeRoadPenWidths, kRouteRoadWidths, sizeof routeRoadPenWidths);
    CopyRow<int32_t>(routePenWidths, {7, 6, 5, 4, 4, 4, 4, 4, 4});
    static constexpr int32_t kRoutePenWidths2[kLevels] = {6, 5, 4, 4, 4, 4, 4, 4, 4};
    static constexpr int32_t kDrawClass[kLevels] = {320, 320, 320, 320, 320, 256, 192, 128, 128};
    static constexpr int32_t kDrawClass2[kLevels] = {320, 320, 320, 320, 256, 192, 128, 128, 128};
    static constexpr int32_t kTextSizes[kLevels] = {16, 16, 14, 14, 14, 14, 14, 14, 14};
    // Name thresholds are 0 for levels 0..5 and rise only at the three widest levels.
    static constexpr int32_t kNameThresholds[kLevels] = {0, 0, 0, 0, 0, 0, 25000, 50000, 100000};
    static constexpr int32_t kNameSizes[kLevels] = {16, 16, 14, 14, 12, 12, 12, 12, 12};
    for (int level = 0; level < kLevels; ++level) {
        SetRoutePenWidth2(level, kRoutePenWidths2[level]);
        SetLevelDrawClass(level, kDrawClass[level]);
        SetLevelDrawClass2(level, kDrawClass2[level]);
        SetZoomEntry(level, kTextSizes[level]);
        SetNameThreshold(level, kNameThresholds[level]);
        SetNameTextSize(level, kNameSizes[level]);
    }
    CopyRow<COLORREF>(dayRoadColours, {Rgb(224, 32, 32), Rgb(224, 32, 32), Rgb(255, 160, 0),
                                       Rgb(255, 255, 255), Rgb(255, 255, 255)});
    CopyRow<COLORREF>(nightRoadColours, {Rgb(224, 32, 32), Rgb(224, 32, 32), Rgb(160, 160, 64),
                                         Rgb(128, 128, 128), Rgb(128, 128, 128)});
    CopyRow<COLORREF>(dayRoadBorderColours, {Rgb(160, 32, 32), Rgb(160, 32, 32), Rgb(192, 128, 0),
                                             Rgb(128, 128, 128), Rgb(128, 128, 128)});
    CopyRow<COLORREF>(nightRoadBorderColours, {Rgb(224, 96, 96), Rgb(224, 96, 96), Rgb(255, 192, 0),
                                               Rgb(192, 192, 192), Rgb(192, 192, 192)});
    CopyRow<COLORREF>(dayRouteRoadColours, {Rgb(224, 32, 32), Rgb(224, 32, 32), Rgb(128, 192, 192),
                                            Rgb(192, 192, 192), Rgb(192, 192, 192)});
    CopyRow<COLORREF>(nightRouteRoadColours, {Rgb(224, 32, 32), Rgb(224, 32, 32), Rgb(32, 96, 96),
                                              Rgb(128, 128, 128), Rgb(128, 128, 128)});
    // Each level's view width in feet and in metres; GetZoomValue picks the list by the metric
    // option.
    CopyRow<float>(zoomListFeet, {100, 200, 500, 1000, 2500, 5280, 10560, 26400, 52800});
    CopyRow<float>(zoomListMetres, {25, 50, 150, 300, 1000, 2000, 5000, 10000, 20000});
    streetTextWeight = 400;
    nameTextWeight = 700;
}

int CMapTheme::LoadThemeIni(LPCWSTR fileName) {
    // The install folder is tried first; the cards are searched for the name only when that file
    // can't be opened.
    std::u16string path = std::u16string(g_installFolder) + u"\\" + fileName;
    std::filesystem::path host;
    std::FILE* file = nullptr;
    if (platform::HostPathFor(path.c_str(), &host))
        file = std::fopen(host.c_str(), "r");
    if (!file) {
        WCHAR found[MAX_PATH];
        const int result = FindDataFileOnCards(fileName, found, FALSE);
        // A non-zero search result is returned as it is; a found name that still won't open
        // returns 0, as does a theme read and closed without error.
        if (result != 0)
            return result;
        if (platform::HostPathFor(found, &host))
            file = std::fopen(host.c_str(), "r");
        if (!file)
            return 0;
    }
    return ReadTheme(file);
}

int CMapTheme::ReadThemeFile(const char* hostPath) {
    std::FILE* file = std::fopen(hostPath, "r");
    // -1 when the file can't be opened, otherwise ReadTheme's result.
    return file ? ReadTheme(file) : -1;
}

int CMapTheme::ReadTheme(std::FILE* file) {
    std::string text;
    char buffer[4096];
    size_t n = 0;
    // Reads in 4 KB blocks up to kMaxThemeBytes in all; bytes past that limit are never read. The
    // whole text is parsed before the file is closed, and fclose's result, 0 on success, is
    // returned.
    while (text.size() < kMaxThemeBytes &&
           (n = std::fread(buffer, 1, std::min(sizeof buffer, kMaxThemeBytes - text.size()),
                           file)) > 0)
        text.append(buffer, n);
    ParseThemeText(text.data(), text.size());
    return std::fclose(file);
}

void CMapTheme::ParseThemeText(const char* text, size_t length) {
    // Lines are split at '\n' only; a '\r' before it stays in the line and Tokens stops at it. The
    // last line needs no newline: at moves past length and the loop ends.
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        // An overlong line is cut: its rest is skipped, never read as a line of its own.
        const size_t take = std::min<size_t>(end - at, kMaxLineChars);
        const std::string line(text + at, take);
        ParseLine(line.c_str());
        at = end + 1;
    }
}

void CMapTheme::ParseLine(const char* line) {
    // A line is key=value split at its first '='. The key is not trimmed, so "MDFC =1" gives the
    // key "MDFC ", which no exact test matches, while prefixed keys still reach their branch.
    // Lines starting with ';', lines without '=', an empty key and any unknown key are ignored.
    if (line[0] == ';')
        return;
    const char* equals = std::strchr(line, '=');
    if (!equals || equals == line)
        return;
    const std::string key(line, equals);
    const char* value = equals + 1;
    int index = 0;
    // RPW<n> replaces the five class widths of level n: "RPW3=6 6 4 4 4" sets level 3.
    if (StartsWith(key, "RPW")) {
        if (ReadIndex(key.c_str() + 3, kLevels, &index))
            ReadPenWidths(value, roadPenWidths[index], kClasses);
    } else if (key == "MDFC") {
        Tokens tokens(value);
        char token[64];
        // Each level's value 1..5 becomes draw class 64..320 (3 gives 192); any other number, or a
        // missing token, keeps the entry.
        for (int i = 0; i < kLevels && tokens.Next(token, sizeof token); ++i) {
            long number = 0;
            if (ParseInt(token, &number) && number >= 1 && number <= 5)
                levelDrawClass[i] = static_cast<int32_t>(64 * number);
        }
    } else if (key == "GRPW") {
        // GRPW sets only level 0 of the second route pen widths.
        ReadPenWidths(value, routePenWidths2, 1);
    } else if (StartsWith(key, "MBC")) {
        if (ReadIndex(key.c_str() + 3, kMarkColours, &index)) {
            // MBC<n> takes a day then a night colour; both start as the current pair, so a value
            // with one token changes only the day colour.
            COLORREF pair[2] = {dayMarkColours[index], nightMarkColours[index]};
            ReadColours(value, pair, 2);
            dayMarkColours[index] = pair[0];
            nightMarkColours[index] = pair[1];
        }
    } else if (StartsWith(key, "DMRPC")) {
        // The road, border and route colour lists fill their tables in class order from entry 0; a
        // shorter list leaves the tail as it was.
        ReadColours(value, dayRoadColours, kClasses);
    } else if (StartsWith(key, "NMRPC")) {
        ReadColours(value, nightRoadColours, kClasses);
    } else if (StartsWith(key, "DMRBPC")) {
        ReadColours(value, dayRoadBorderColours, kClasses);
    } else if (StartsWith(key, "NMRBPC")) {
        ReadColours(value, nightRoadBorderColours, kClasses);
    } else if (StartsWith(key, "RTC")) {
        ReadColours(value, routeColours, 4);
    } else if (StartsWith(key, "SBC")) {
        ReadColours(value, statusColours, 4);
    } else if (StartsWith(key, "BNCA")) {
        ReadColours(value, backgroundColours, 2);
    } else if (StartsWith(key, "STC")) {
        ReadColours(value, textColours, 2);
    } else if (key == "RTPW") {
        ReadPenWidths(value, routePenWidths, kLevels);
    } else if (key == "GRDPW") {
        // Works on a copy of entry 0 of the first kClasses rows and writes the copy back, so a
        // token that doesn't parse leaves its width.
        int32_t column[kClasses];
        for (int i = 0; i < kClasses; ++i)
            column[i] = routeRoadPenWidths[i][0];
        ReadPenWidths(value, column, kClasses);
        for (int i = 0; i < kClasses; ++i)
            routeRoadPenWidths[i][0] = column[i];
    } else if (key == "DGRDC") {
        ReadColours(value, dayRouteRoadColours, kClasses);
    } else if (key == "NGRDC") {
        ReadColours(value, nightRouteRoadColours, kClasses);
    } else if (key == "AZLC") {
        // The per-level tables have nine entries: a larger count would read past them.
        int32_t count = zoomLevelCount;
        // Clamping to kLevels + 1 lets an over-large count fail the test below instead of becoming
        // kLevels: "AZLC=12" clamps to 10 and is refused, as is "AZLC=0", while "AZLC=7" is kept.
        ReadInts(value, &count, 1, 0, kLevels + 1);
        if (count >= 1 && count <= kLevels)
            zoomLevelCount = count;
    } else if (key == "MSR") {
        char* end = nullptr;
        const float ratio = std::strtof(value, &end);
        // A ratio that doesn't parse or isn't finite keeps the old one; others are held to
        // 0.25..64.
        if (end != value && std::isfinite(ratio))
            mapSpanRatio = std::clamp(ratio, 0.25f, 64.0f);
    } else if (key == "STW") {
        ReadInts(value, &streetTextWeight, 1, 0, kMaxTextWeight);
    } else if (key == "NPW") {
        ReadInts(value, &nameTextWeight, 1, 0, kMaxTextWeight);
    } else if (key == "STS") {
        ReadInts(value, streetTextSizes, kLevels, kMinTextSize, kMaxTextSize);
    } else if (key == "NPT") {
        ReadInts(value, nameThresholds, kLevels, 0, kMaxNameThreshold);
    } else if (StartsWith(key, "DFC")) {
        // DFC<n>, NFC<n>, DMRC<n> and NMRC<n> each set one colour; the digits start right after
        // the three- or four-letter key.
        if (ReadIndex(key.c_str() + 3, kFillColours, &index))
            ReadColours(value, &dayFillColours[index], 1);
    } else if (StartsWith(key, "NFC")) {
        if (ReadIndex(key.c_str() + 3, kFillColours, &index))
            ReadColours(value, &nightFillColours[index], 1);
    } else if (StartsWith(key, "DMRC")) {
        if (ReadIndex(key.c_str() + 4, kMapColours, &index))
            ReadColours(value, &dayMapColours[index], 1);
    } else if (StartsWith(key, "NMRC")) {
        if (ReadIndex(key.c_str() + 4, kMapColours, &index))
            ReadColours(value, &nightMapColours[index], 1);
    } else if (key == "FZL") {
        ReadZoomWidths(value, zoomListFeet, kLevels, kMaxZoomFeet);
    } else if (key == "MZL") {
        ReadZoomWidths(value, zoomListMetres, kLevels, kMaxZoomMetres);
    }
}

void CMapTheme::ScaleForScreen(float scale) {
    // Multiplies each per-level width and text size by scale and rounds it. When scale is above 1,
    // one is taken off at levels 5 and up, except that road classes 0 and 1 lose it only at levels
    // 5 and 6. With scale 2 at level 7, a road width of 1 becomes 2 for classes 0 and 1 and 1 for
    // the others. A second call scales the already scaled values again.
    auto scaled = [scale](int32_t value, bool reduce) {
        const int result = RoundHalfAway(static_cast<float>(value) * scale);
        return reduce ? result - 1 : result;
    };
    const bool larger = scale > 1.0f;
    for (int level = 0; level < kLevels; ++level) {
        const bool reduceLevel = larger && level >= 5;
        const bool reduceMinor = reduceLevel;
        const bool reduceMajor = larger && (level == 5 || level == 6);
        routePenWidths[level] = scaled(routePenWidths[level], reduceLevel);
        routePenWidths2[level] = scaled(routePenWidths2[level], reduceLevel);
        streetTextSizes[level] = scaled(streetTextSizes[level], reduceLevel);
        nameTextSizes[level] = scaled(nameTextSizes[level], reduceLevel);
        for (int c = 0; c < kClasses; ++c) {
            const bool reduce = c < 2 ? reduceMajor : reduceMinor;
            roadPenWidths[level][c] = scaled(roadPenWidths[level][c], reduce);
            routeRoadPenWidths[level][c] = scaled(routeRoadPenWidths[level][c], reduce);
        }
    }
}

float CMapTheme::GetZoomValue(int level) const {
    // Out-of-range levels read the first or last level instead of failing.
    if (level < 0 || level >= kLevels)
        level = level < 0 ? 0 : kLevels - 1;
    return (g_options.load() & kOptionMetric) ? zoomListMetres[level] : zoomListFeet[level];
}

int CMapTheme::FindLastLevelBelow() const {
    // From the last level in use down, the first whose draw class is at least 193, which among
    // MDFC's multiples of 64 means 256 or 320; with none, the last level in use. After "MDFC=5 5 5
    // 4 3 2 2 2 2" with nine levels in use it returns level 3.
    for (int level = std::min(zoomLevelCount, kLevels) - 1; level >= 0; --level)
        if (levelDrawClass[level] >= 193)
            return level;
    return zoomLevelCount - 1;
}

void CMapTheme::SelectColourSet(int routeView, int level, int value) {
    // The level is clamped first, so selectedWidthRow always points at a row of one of the two
    // width tables; the route widths are used only when routeView is set and a route exists.
    if (level < 0 || level >= kLevels)
        level = level < 0 ? 0 : kLevels - 1;
    selectedValue = value;
    selectedRouteFlag = routeView;
    selectedLevel = level;
    const bool routed = routeView && (GetMapRoute().GetState() & kRouteStateRouteExists);
    selectedWidthRow = routed ? routeRoadPenWidths[level] : roadPenWidths[level];
    selectedColourRow = ColourMode();
}

int CMapTheme::GetRoutePenWidth() const {
    // Reads the level last chosen by SelectColourSet; selectedRouteFlag picks the second table.
    return selectedRouteFlag ? routePenWidths2[selectedLevel] : routePenWidths[selectedLevel];
}

namespace {
int ClassIndex(int drawClass) {
    // Draw classes 1..5 map to columns 0..4; anything below 1 reads column 0 and anything above 5
    // column 4, so class 7 reads column 4.
    return drawClass < 1 ? 0 : (drawClass > 5 ? 4 : drawClass - 1);
}
}  // namespace

int CMapTheme::SelectedWidth(int drawClass) const {
    // Falls back to level 0's row while no row is selected.
    const int32_t* row = selectedWidthRow ? selectedWidthRow : roadPenWidths[0];
    return row[ClassIndex(drawClass)];
}

COLORREF CMapTheme::RoadColour(int drawClass) const {
    return ClassColour(dayRoadColours, nightRoadColours, drawClass);
}

COLORREF CMapTheme::RoadBorderColour(int drawClass) const {
    return ClassColour(dayRoadBorderColours, nightRoadBorderColours, drawClass);
}

COLORREF CMapTheme::RouteRoadColour(int drawClass) const {
    return ClassColour(dayRouteRoadColours, nightRouteRoadColours, drawClass);
}

COLORREF CMapTheme::ClassColour(const COLORREF* day, const COLORREF* night, int drawClass) const {
    // Night colours only when the selected colour mode is exactly 1; every other mode reads the
    // day table.
    return (selectedColourRow == 1 ? night : day)[ClassIndex(drawClass)];
}

COLORREF CMapTheme::MapColour(int mode, int entry) const {
    // Entries from kMapColours up to kMapColourRow - 1 lie past both tables: mode 1 answers
    // spareColour for them, other modes the night table's first colour. Entries outside the row
    // give kNoColour.
    if (entry < 0 || entry >= kMapColourRow)
        return kNoColour;
    if (mode == 1)
        return entry < kMapColours ? nightMapColours[entry] : spareColour;
    return entry < kMapColours ? dayMapColours[entry] : nightMapColours[0];
}

COLORREF CMapTheme::FillColour(int mode, int entry) const {
    // Out-of-range entries give kNoColour instead of reading past the tables.
    if (entry < 0 || entry >= kFillColours)
        return kNoColour;
    return mode == 1 ? nightFillColours[entry] : dayFillColours[entry];
}

int CMapTheme::StreetTextSize(int level) const {
    // Out-of-range levels read the first or last level.
    if (level < 0 || level >= kLevels)
        level = level < 0 ? 0 : kLevels - 1;
    return streetTextSizes[level];
}
