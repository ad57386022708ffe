// Text: extents, ExtTextOutW, DrawTextW and the recording of drawn text for tests.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <utility>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ushape.h>

#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/late_icu.h"

namespace platform::gdi {

std::vector<CodePoint> Decode(const WCHAR* text, int count) {
    std::vector<CodePoint> points;
    points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            points.push_back({0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                  (static_cast<char32_t>(text[i + 1]) - 0xDC00),
                              i});
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            points.push_back({0xFFFD, i});
        } else {
            points.push_back({c, i});
        }
    }
    return points;
}

}  // namespace platform::gdi

using namespace platform::gdi;

namespace {

// Anything longer is refused rather than laid out.
constexpr int kMaxTextLength = 1 << 20;

// ICU is opened by the first text that holds right-to-left or joining letters: Latin
// text never loads it (platform/kernel/late_icu.h).
#define ICU_CALL(name) PLATFORM_ICU_CALL(name)

// Whether a text holds a unit of a right-to-left script (Hebrew, Arabic, Syriac,
// Thaana, N'Ko..., their presentation forms, those above U+10800) or a direction
// control: only such text is shaped and reordered.
bool NeedsBidi(const WCHAR* text, int count) {
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c < 0x0590) {
            continue;
        }
        if (c <= 0x08FF || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
            (c >= 0x200E && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069) || (c >= 0xD802 && c <= 0xD803) ||
            (c >= 0xD83A && c <= 0xD83B)) {
            return true;
        }
    }
    return false;
}

// The text as drawn in logical order: Arabic letters in their joined forms, and per
// unit the embedding level (odd: right to left); empty levels when all is left to right.
struct Shaped {
    std::u16string text;
    std::vector<UBiDiLevel> levels;
    std::vector<int32_t> visual;  // units in the order they are drawn, left to right
};

// Whether the text is drawn otherwise than as it reads.
bool Shape(const WCHAR* text, int count, Shaped* shaped) {
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ICU_CALL(ubidi_open)();
    if (!bidi) {
        return false;
    }
    ICU_CALL(ubidi_setPara)(bidi, text, count, UBIDI_DEFAULT_LTR, nullptr, &status);
    const bool ltr = U_FAILURE(status) || ICU_CALL(ubidi_getDirection)(bidi) == UBIDI_LTR;
    if (!ltr) {
        shaped->levels.resize(static_cast<size_t>(count));
        shaped->visual.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            shaped->levels[static_cast<size_t>(i)] = ICU_CALL(ubidi_getLevelAt)(bidi, i);
        }
        ICU_CALL(ubidi_getVisualMap)(bidi, shaped->visual.data(), &status);
    }
    ICU_CALL(ubidi_close)(bidi);
    if (U_FAILURE(status)) {
        shaped->levels.clear();
        shaped->visual.clear();
    }
    // Lam and alef make one ligature: the alef's unit becomes a blank beside it, kept so
    // that each unit stays where it was.
    shaped->text.resize(static_cast<size_t>(count));
    status = U_ZERO_ERROR;
    ICU_CALL(u_shapeArabic)
    (text, count, shaped->text.data(), count,
     U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LAMALEF_NEAR, &status);
    if (U_FAILURE(status)) {
        shaped->text.assign(text, static_cast<size_t>(count));
    }
    return !shaped->levels.empty() ||
           shaped->text.compare(0, std::u16string::npos, text, static_cast<size_t>(count)) != 0;
}

struct Layout {
    std::vector<Glyph> glyphs;     // in logical order
    std::vector<int> x;            // per glyph: left edge from the reference point
    std::vector<int> advance;      // per glyph
    std::vector<int> unitAdvance;  // per UTF-16 unit (the second unit of a pair has 0)
    int width = 0;
    bool reordered = false;  // x not rising with the glyphs
};

// tabStop > 0: a tab is blank and reaches the next multiple of tabStop from the
// start of the text (DT_EXPANDTABS); otherwise it is a character like any other.
// Right-to-left runs are drawn in their visual order, Arabic joined; the widths are
// those of the glyphs drawn.
Layout Lay(const RealFont& font, const WCHAR* text, int count, const INT* dx = nullptr,
           int tabStop = 0) {
    Layout layout;
    layout.unitAdvance.assign(static_cast<size_t>(count), 0);
    Shaped shaped;
    const bool reshaped = NeedsBidi(text, count) && Shape(text, count, &shaped);
    const WCHAR* drawn = reshaped ? shaped.text.data() : text;
    const std::vector<CodePoint> points = Decode(drawn, count);
    for (size_t i = 0; i < points.size(); ++i) {
        const bool tab = tabStop > 0 && points[i].value == U'\t';
        const int unit = points[i].unit;
        char32_t c = tab ? U' ' : points[i].value;
        if (reshaped && !shaped.levels.empty() && (shaped.levels[static_cast<size_t>(unit)] & 1)) {
            c = ICU_CALL(u_charMirror)(c);
        }
        const Glyph glyph = font.GlyphOf(c);
        const int end = i + 1 < points.size() ? points[i + 1].unit : count;
        int advance = tab ? tabStop - layout.width % tabStop : glyph.advance;
        if (reshaped && c == U' ' && text[unit] != u' ' && text[unit] != u'\t') {
            advance = 0;  // the alef inside a lam-alef ligature
        }
        if (dx) {
            advance = 0;
            for (int u = unit; u < end; ++u) {
                advance += dx[u];
            }
        }
        layout.glyphs.push_back(glyph);
        layout.x.push_back(layout.width);
        layout.advance.push_back(advance);
        layout.unitAdvance[static_cast<size_t>(unit)] = advance;
        layout.width += advance;
    }
    if (reshaped && !shaped.visual.empty()) {
        // Glyph of each code point's first unit, placed as the visual order meets it.
        std::vector<int> glyphOfUnit(static_cast<size_t>(count), -1);
        for (size_t i = 0; i < points.size(); ++i) {
            glyphOfUnit[static_cast<size_t>(points[i].unit)] = static_cast<int>(i);
        }
        layout.reordered = true;
        int x = 0;
        for (int32_t unit : shaped.visual) {
            const int glyph =
                unit >= 0 && unit < count ? glyphOfUnit[static_cast<size_t>(unit)] : -1;
            if (glyph >= 0) {
                layout.x[static_cast<size_t>(glyph)] = x;
                x += layout.advance[static_cast<size_t>(glyph)];
            }
        }
    }
    return layout;
}

std::vector<std::vector<platform::DrawnText>*>& Recordings() {
    static auto* recordings = new std::vector<std::vector<platform::DrawnText>*>;
    return *recordings;
}

// What the surfaces show while a ScreenTextLog lives: the texts standing on each
// bitmap (the screen is one), each until drawing covers the middle of its cell.
struct StandingTexts {
    std::map<const Bitmap*, std::vector<platform::DrawnText>> on;
    // The texts that the latest cover of a surface painted over in part only.
    std::map<const Bitmap*, std::vector<platform::DrawnText>> partly;
    uint64_t serial = 0;  // of the newest text placed on any surface
};
// A bitmap drawn into again and again but never covered keeps only its latest texts.
constexpr size_t kStandingTextsPerSurface = 4096;

StandingTexts& Standing() {
    static auto* standing = new StandingTexts;
    return *standing;
}

// The logs that live, and of those taken from, the texts that reached the screen
// since each one's last Take.
struct Followers {
    int count = 0;
    std::vector<std::vector<platform::DrawnText>*> taken;
};
Followers& ScreenTextLogs() {
    static auto* logs = new Followers;
    return *logs;
}
bool NoneFollows() {
    return ScreenTextLogs().count == 0;
}
// Whether any log lives: read without the lock by a bitmap that goes.
std::atomic<bool> g_following{false};

POINT Middle(const RECT& cell) {
    return {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
}

bool Inside(const RECT& area, POINT point) {
    return point.x >= area.left && point.x < area.right && point.y >= area.top &&
           point.y < area.bottom;
}

// Covers the texts of a surface whose middle `hides` says is painted over; those whose
// cell reaches out of `area` (when given) are kept as covered in part. The texts of
// windows standing over the painting one (`over`, sorted) stay: on a screen those
// windows are not painted over, and here they paint again over what was drawn.
void Cover(const Bitmap& surface, const std::function<bool(POINT)>& hides,
           const RECT* area = nullptr, const std::vector<HWND>& over = {}) {
    StandingTexts& standing = Standing();
    standing.partly.erase(&surface);
    auto found = standing.on.find(&surface);
    if (found != standing.on.end()) {
        std::erase_if(found->second, [&](const platform::DrawnText& text) {
            if (!hides(Middle(text.cell)) ||
                (text.window && std::binary_search(over.begin(), over.end(), text.window))) {
                return false;
            }
            const RECT& cell = text.cell;
            if (area && (cell.left < area->left || cell.top < area->top ||
                         cell.right > area->right || cell.bottom > area->bottom)) {
                standing.partly[&surface].push_back(text);
            }
            return true;
        });
    }
}

// The same words drawn in the same place.
bool SamePlace(const platform::DrawnText& a, const platform::DrawnText& b) {
    return a.onSurface.x == b.onSurface.x && a.onSurface.y == b.onSurface.y && a.text == b.text;
}

// Whether the same words stand on the surface at the text's place.
bool StandsAlready(const Bitmap& surface, const platform::DrawnText& text) {
    auto found = Standing().on.find(&surface);
    return found != Standing().on.end() && std::any_of(found->second.begin(), found->second.end(),
                                                       [&](const platform::DrawnText& standing) {
                                                           return SamePlace(standing, text);
                                                       });
}

// A text now shows on the surface: the same words drawn again in the same place are
// the ones that stand. The screen's also reach each log.
void Stand(const Bitmap& surface, platform::DrawnText text) {
    StandingTexts& standing = Standing();
    std::vector<platform::DrawnText>& texts = standing.on[&surface];
    std::erase_if(texts,
                  [&](const platform::DrawnText& earlier) { return SamePlace(earlier, text); });
    text.serial = ++standing.serial;
    if (&surface == Screen().get()) {
        for (auto* log : ScreenTextLogs().taken) {
            log->push_back(text);
        }
    }
    texts.push_back(std::move(text));
    if (texts.size() > kStandingTextsPerSurface) {
        texts.erase(texts.begin());
    }
}

// Whether `part` is some of `whole`'s letters drawn where `whole` has them, in the
// same font.
bool PartOf(const platform::DrawnText& whole, const platform::DrawnText& part,
            const RealFont& font) {
    if (part.text.empty() || part.text.size() >= whole.text.size() ||
        part.onSurface.y != whole.onSurface.y || part.face != whole.face ||
        part.height != whole.height || part.escapement != whole.escapement) {
        return false;
    }
    for (size_t at = whole.text.find(part.text); at != std::u16string::npos;
         at = whole.text.find(part.text, at + 1)) {
        if (whole.onSurface.x + Lay(font, whole.text.c_str(), static_cast<int>(at)).width ==
            part.onSurface.x) {
            return true;
        }
    }
    return false;
}

// The box on the surface that a text's cell takes, turned about its reference point
// by the escapement (tenths of a degree, counter-clockwise) as DrawLine draws it: a
// turned text's own cell lies elsewhere, and what covered or carried that was not the
// text.
RECT TurnedCell(POINT at, int width, int height, LONG escapement) {
    if (escapement % 3600 == 0) {
        return {at.x, at.y, at.x + width, at.y + height};
    }
    const double angle = escapement * M_PI / 1800.0;
    const double c = std::cos(angle), s = std::sin(angle);
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const auto& [px, py] : {std::pair<double, double>{static_cast<double>(width), 0.0},
                                 {0.0, static_cast<double>(height)},
                                 {static_cast<double>(width), static_cast<double>(height)}}) {
        const double dx = px * c + py * s, dy = py * c - px * s;
        left = std::min(left, dx), right = std::max(right, dx);
        top = std::min(top, dy), bottom = std::max(bottom, dy);
    }
    return {at.x + static_cast<LONG>(std::floor(left + 0.5)),
            at.y + static_cast<LONG>(std::floor(top + 0.5)),
            at.x + static_cast<LONG>(std::floor(right + 0.5)),
            at.y + static_cast<LONG>(std::floor(bottom + 0.5))};
}

void Record(Dc& dc, int x, int y, int width, const RealFont& font, const WCHAR* text, int count) {
    if (Recordings().empty() && NoneFollows()) {
        return;
    }
    platform::DrawnText drawn;
    drawn.dc = static_cast<HDC>(dc.handle);
    drawn.window = dc.window;
    drawn.bitmap = dc.memory ? static_cast<HBITMAP>(dc.state.bitmap->handle) : nullptr;
    drawn.position = {x, y};
    drawn.onSurface = {x + dc.origin.x, y + dc.origin.y};
    drawn.cell = TurnedCell(drawn.onSurface, width, font.Height(), dc.state.font->log.lfEscapement);
    drawn.color = dc.state.textColor;
    drawn.text.assign(text, static_cast<size_t>(count));
    drawn.face = dc.state.font->log.lfFaceName;
    drawn.height = dc.state.font->log.lfHeight;
    drawn.escapement = dc.state.font->log.lfEscapement;
    for (auto* texts : Recordings()) {
        texts->push_back(drawn);
    }
    // An opaque text hides what its cell covers. A window's texts drawn again outside
    // the part it repaints stand as drawn anew, as they do on its screen.
    if (NoneFollows()) {
        return;
    }
    Bitmap& surface = dc.Target();
    std::vector<platform::DrawnText> partly;
    if (auto found = Standing().partly.find(&surface); found != Standing().partly.end()) {
        partly = std::move(found->second);
        Standing().partly.erase(found);
    }
    // A part of a text painted over and written again at once in its place, the same
    // letters (a selection's highlight), leaves the whole text showing.
    for (platform::DrawnText& whole : partly) {
        if (PartOf(whole, drawn, font)) {
            Stand(surface, std::move(whole));
            return;
        }
    }
    if (dc.state.bkMode == OPAQUE) {
        const RECT cell = drawn.cell;
        Cover(
            surface, [&](POINT middle) { return Inside(cell, middle); }, &cell, dc.over);
    }
    Stand(surface, std::move(drawn));
}

cairo_font_options_t* TextOptions(bool smooth) {
    static cairo_font_options_t* options[2] = {nullptr, nullptr};
    cairo_font_options_t*& slot = options[smooth ? 1 : 0];
    if (!slot) {
        slot = cairo_font_options_create();
        cairo_font_options_set_antialias(slot,
                                         smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_metrics(slot, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_subpixel_order(slot, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    }
    return slot;
}

// Draws one laid-out line with its cell's top left at (x, y), logical, rotated by the
// font's escapement. `clip` is an extra device clip; `underline` lists glyphs to
// underline (the prefix character of DrawTextW).
void DrawLine(Canvas& canvas, Dc& dc, const Layout& layout, int x, int y, const RECT* clip,
              const std::vector<size_t>& underline) {
    const Font& font = *dc.state.font;
    const RealFont& real = *font.real;
    cairo_t* cr = canvas.Cairo(clip);
    cairo_translate(cr, x, y);
    if (font.log.lfEscapement % 3600 != 0) {
        cairo_rotate(cr, -font.log.lfEscapement * M_PI / 1800.0);
    }
    if (dc.state.bkMode == OPAQUE) {
        SetCairoSource(cr, ColorPaint(dc.state.bkColor), dc);
        cairo_rectangle(cr, 0, 0, layout.width, real.Height());
        cairo_fill(cr);
    }
    SetCairoSource(cr, ColorPaint(dc.state.textColor), dc);
    // Glyph masks follow the context's antialiasing as well as the font options.
    cairo_set_antialias(cr, real.smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr, TextOptions(real.smooth));
    // Cairo loses ink of a glyph run whose glyphs reach over each other out of order
    // (the tails of a right-to-left run): such a line goes to it a glyph at a time.
    std::vector<cairo_glyph_t> run;
    size_t start = 0;
    while (start < layout.glyphs.size()) {
        const RealFont* runFont = layout.glyphs[start].font;
        run.clear();
        size_t end = start;
        for (; end < layout.glyphs.size() && layout.glyphs[end].font == runFont &&
               (end == start || !layout.reordered);
             ++end) {
            run.push_back({layout.glyphs[end].index, static_cast<double>(layout.x[end]),
                           static_cast<double>(real.ascent)});
        }
        cairo_set_font_face(cr, runFont->CairoFace());
        cairo_set_font_size(cr, runFont->em);
        cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
        start = end;
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (size_t index : underline) {
        if (index < layout.glyphs.size()) {
            cairo_rectangle(cr, layout.x[index], real.ascent + 1, layout.advance[index], 1);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
}

RECT ToDevice(const Dc& dc, const RECT& r) {
    return RECT{r.left + dc.origin.x, r.top + dc.origin.y, r.right + dc.origin.x,
                r.bottom + dc.origin.y};
}

int Length(LPCWSTR text) {
    int length = 0;
    while (length < kMaxTextLength && text[length]) {
        ++length;
    }
    return length;
}

// DrawTextW without DT_NOPREFIX: "&x" underlines x, "&&" is a literal ampersand.
std::u16string StripPrefixes(const std::u16string& text, std::vector<int>* underlined) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&') {
                underlined->push_back(static_cast<int>(out.size()));
            }
        } else if (text[i] == u'&') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

struct Line {
    size_t start;  // UTF-16 units into the text
    size_t end;
    int width;
};

// Greedy breaking at blanks: a word that does not fit starts a new line (without the
// blanks before it); a word wider than the line stays whole.
void Wrap(const std::u16string& text, size_t start, size_t end, const Layout& layout, int maxWidth,
          std::vector<Line>* lines) {
    auto width = [&](size_t from, size_t to) {
        int w = 0;
        for (size_t i = from; i < to; ++i) {
            w += layout.unitAdvance[i];
        }
        return w;
    };
    Line line{start, start, 0};
    size_t i = start;
    while (i < end) {
        size_t wordStart = i;
        while (wordStart < end && text[wordStart] == u' ') {
            ++wordStart;
        }
        size_t wordEnd = wordStart;
        while (wordEnd < end && text[wordEnd] != u' ') {
            ++wordEnd;
        }
        const int piece = width(i, wordEnd);
        if (line.end > line.start && line.width + piece > maxWidth && wordEnd > wordStart) {
            lines->push_back(line);
            line = {wordStart, wordEnd, width(wordStart, wordEnd)};
        } else {
            line.end = wordEnd;
            line.width += piece;
        }
        i = wordEnd;
    }
    lines->push_back(line);
}

}  // namespace

BOOL GetTextExtentExPointW(HDC dcHandle, LPCWSTR text, int count, int maxExtent, LPINT fit,
                           LPINT partialExtents, LPSIZE size) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc || count < 0 || count > kMaxTextLength || (count > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RealFont& font = *dc->state.font->real;
    const Layout layout = Lay(font, text, count);
    int extent = 0, fitting = 0;
    for (int i = 0; i < count; ++i) {
        extent += layout.unitAdvance[static_cast<size_t>(i)];
        if (partialExtents) {
            partialExtents[i] = extent;
        }
        if (extent <= maxExtent && fitting == i) {
            fitting = i + 1;
        }
    }
    if (fit) {
        *fit = fitting;
    }
    if (size) {
        *size = {layout.width, font.Height()};
    }
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL ExtTextOutW(HDC dcHandle, int x, int y, UINT options, const RECT* rect, LPCWSTR text,
                 UINT count, const INT* dx) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc || count > kMaxTextLength || (count > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Canvas canvas(*dc, true);
    if ((options & ETO_OPAQUE) && rect) {
        canvas.FillDeviceRect(ToDevice(*dc, *rect), ColorPaint(dc->state.bkColor), R2_COPYPEN);
    }
    if (count == 0) {
        return TRUE;
    }
    RECT clip{};
    const bool clipped = (options & ETO_CLIPPED) && rect;
    if (clipped) {
        clip = ToDevice(*dc, *rect);
    }
    const RealFont& font = *dc->state.font->real;
    const Layout layout = Lay(font, text, static_cast<int>(count), dx);
    DrawLine(canvas, *dc, layout, x, y, clipped ? &clip : nullptr, {});
    Record(*dc, x, y, layout.width, font, text, static_cast<int>(count));
    return TRUE;
}

int DrawTextW(HDC dcHandle, LPCWSTR text, int count, LPRECT rect, UINT format) {
    Guard guard(DrawingLock());
    auto dc = LookupDc(dcHandle);
    if (!dc || !text || !rect || count < -1 || count > kMaxTextLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (count == -1) {
        count = Length(text);
    }
    std::u16string source(text, static_cast<size_t>(count));
    std::vector<int> underlinedUnits;
    if (!(format & DT_NOPREFIX)) {
        source = StripPrefixes(source, &underlinedUnits);
    }
    const RealFont& font = *dc->state.font->real;
    // Tab stops every eight average characters, counted from the start of each line.
    const int tabStop = (format & DT_EXPANDTABS) ? 8 * std::max<LONG>(1, font.aveCharWidth) : 0;
    const bool single = (format & DT_SINGLELINE) != 0;
    Layout layout =
        Lay(font, source.data(), static_cast<int>(source.size()), nullptr, single ? tabStop : 0);
    const int lineHeight = font.Height();
    const int rectWidth = rect->right - rect->left;

    std::vector<Line> lines;
    if (single) {
        lines.push_back({0, source.size(), layout.width});
    } else {
        size_t start = 0;
        while (start <= source.size()) {
            size_t end = start;
            while (end < source.size() && source[end] != u'\n' && source[end] != u'\r') {
                ++end;
            }
            if (tabStop > 0) {
                const Layout paragraph = Lay(font, source.data() + start,
                                             static_cast<int>(end - start), nullptr, tabStop);
                std::copy(paragraph.unitAdvance.begin(), paragraph.unitAdvance.end(),
                          layout.unitAdvance.begin() + static_cast<std::ptrdiff_t>(start));
            }
            if (format & DT_WORDBREAK) {
                Wrap(source, start, end, layout, rectWidth, &lines);
            } else {
                int width = 0;
                for (size_t i = start; i < end; ++i) {
                    width += layout.unitAdvance[i];
                }
                lines.push_back({start, end, width});
            }
            if (end >= source.size()) {
                break;
            }
            // CR LF is one break.
            start =
                end + ((source[end] == u'\r' && end + 1 < source.size() && source[end + 1] == u'\n')
                           ? 2
                           : 1);
        }
    }

    int top = rect->top;
    if (single && (format & DT_VCENTER)) {
        top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    } else if (single && (format & DT_BOTTOM)) {
        top = rect->bottom - lineHeight;
    }
    const int textHeight = lineHeight * static_cast<int>(lines.size());
    const int result =
        single && (format & (DT_VCENTER | DT_BOTTOM)) ? top + lineHeight - rect->top : textHeight;
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines) {
            widest = std::max(widest, line.width);
        }
        rect->right = rect->left + widest;
        rect->bottom = rect->top + textHeight;
        return result;
    }

    Canvas canvas(*dc, true);
    RECT clip = ToDevice(*dc, *rect);
    const RECT* lineClip = (format & DT_NOCLIP) ? nullptr : &clip;
    int y = top;
    for (const Line& line : lines) {
        const int length = static_cast<int>(line.end - line.start);
        if (length > 0) {
            int x = rect->left;
            if (format & DT_CENTER) {
                x = rect->left + (rectWidth - line.width) / 2;
            } else if (format & DT_RIGHT) {
                x = rect->right - line.width;
            }
            const Layout piece = Lay(font, source.data() + line.start, length, nullptr, tabStop);
            std::vector<size_t> underline;
            for (int unit : underlinedUnits) {
                if (unit >= static_cast<int>(line.start) && unit < static_cast<int>(line.end)) {
                    // Glyph index of the unit within the line.
                    size_t glyph =
                        Decode(source.data() + line.start, unit - static_cast<int>(line.start))
                            .size();
                    underline.push_back(glyph);
                }
            }
            DrawLine(canvas, *dc, piece, x, y, lineClip, underline);
            if (tabStop == 0) {
                Record(*dc, x, y, piece.width, font, source.data() + line.start, length);
            } else {
                // Each run between expanded tabs is recorded where it shows.
                int runX = x;
                size_t runStart = line.start;
                for (size_t i = line.start; i <= line.end; ++i) {
                    if (i < line.end && source[i] != u'\t') {
                        continue;
                    }
                    int width = 0;
                    for (size_t u = runStart; u < i; ++u) {
                        width += piece.unitAdvance[u - line.start];
                    }
                    if (i > runStart) {
                        Record(*dc, runX, y, width, font, source.data() + runStart,
                               static_cast<int>(i - runStart));
                    }
                    runX += width + (i < line.end ? piece.unitAdvance[i - line.start] : 0);
                    runStart = i + 1;
                }
            }
        }
        y += lineHeight;
    }
    return result;
}

void platform::gdi::CoverDrawnTexts(Dc& dc, const RECT& area) {
    if (!NoneFollows() && !IsEmpty(area)) {
        Cover(
            dc.Target(), [&](POINT middle) { return Inside(area, middle); }, &area, dc.over);
    }
}

void platform::gdi::CoverDrawnTextsInPolygon(Dc& dc, const std::vector<POINT>& polygon,
                                             const RECT& clip) {
    if (NoneFollows() || polygon.size() < 3) {
        return;
    }
    Cover(
        dc.Target(),
        [&](POINT middle) {
            if (!Inside(clip, middle)) {
                return false;
            }
            // Even-odd: a ray to the right crosses the outline an odd number of times.
            bool inside = false;
            for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
                const POINT a = polygon[i], b = polygon[j];
                if ((a.y > middle.y) != (b.y > middle.y) &&
                    middle.x <
                        a.x + static_cast<double>(b.x - a.x) * (middle.y - a.y) / (b.y - a.y)) {
                    inside = !inside;
                }
            }
            return inside;
        },
        nullptr, dc.over);
}

void platform::gdi::CarryDrawnTexts(const Bitmap* source, const RECT& sourceArea, Dc& dest,
                                    const RECT& destArea, const RECT& painted, bool covers) {
    if (NoneFollows()) {
        return;
    }
    const int sourceWidth = sourceArea.right - sourceArea.left;
    const int sourceHeight = sourceArea.bottom - sourceArea.top;
    // Taken before the cover: a bitmap may be copied onto itself.
    std::vector<platform::DrawnText> carried, again;
    auto found = source ? Standing().on.find(source) : Standing().on.end();
    if (found != Standing().on.end() && sourceWidth > 0 && sourceHeight > 0) {
        auto mapX = [&](int value) {
            return destArea.left + static_cast<int>(static_cast<int64_t>(value - sourceArea.left) *
                                                    (destArea.right - destArea.left) / sourceWidth);
        };
        auto mapY = [&](int value) {
            return destArea.top + static_cast<int>(static_cast<int64_t>(value - sourceArea.top) *
                                                   (destArea.bottom - destArea.top) / sourceHeight);
        };
        for (const platform::DrawnText& standing : found->second) {
            if (!Inside(sourceArea, Middle(standing.cell))) {
                continue;
            }
            platform::DrawnText text = standing;
            text.onSurface = {mapX(text.onSurface.x), mapY(text.onSurface.y)};
            text.cell = {mapX(text.cell.left), mapY(text.cell.top), mapX(text.cell.right),
                         mapY(text.cell.bottom)};
            text.bitmap = dest.memory ? static_cast<HBITMAP>(dest.state.bitmap->handle) : nullptr;
            text.dc = static_cast<HDC>(dest.handle);
            text.window = dest.window;
            if (!Inside(painted, Middle(text.cell))) {
                // Clipped away, as outside the part a window repaints: where the same
                // text already stands there it shows as copied anew, as one drawn again
                // there does.
                if (StandsAlready(dest.Target(), text)) {
                    again.push_back(std::move(text));
                }
                continue;
            }
            carried.push_back(std::move(text));
        }
    }
    Bitmap& target = dest.Target();
    Standing().partly.erase(&target);
    for (platform::DrawnText& text : again) {
        Stand(target, std::move(text));
    }
    if (covers) {
        Cover(
            target, [&](POINT middle) { return Inside(painted, middle); }, nullptr, dest.over);
    }
    for (platform::DrawnText& text : carried) {
        Stand(target, std::move(text));
    }
}

void platform::gdi::ForgetDrawnTexts(const Bitmap* surface) {
    if (!g_following.load()) {
        return;
    }
    Guard guard(DrawingLock());
    Standing().on.erase(surface);
    Standing().partly.erase(surface);
}

struct platform::ScreenTextLog::State {
    std::vector<DrawnText> texts;
};

platform::ScreenTextLog::ScreenTextLog(Taking taking) : state_(new State) {
    Guard guard(DrawingLock());
    Followers& logs = ScreenTextLogs();
    ++logs.count;
    if (taking == Taking::Yes) {
        logs.taken.push_back(&state_->texts);
    }
    g_following = true;
}

platform::ScreenTextLog::~ScreenTextLog() {
    {
        Guard guard(DrawingLock());
        Followers& logs = ScreenTextLogs();
        std::erase(logs.taken, &state_->texts);
        if (--logs.count == 0) {
            // Nobody follows: what stands is no longer kept up to date.
            Standing().on.clear();
            Standing().partly.clear();
            g_following = false;
        }
    }
    delete state_;
}

std::vector<platform::DrawnText> platform::ScreenTextLog::Take() {
    Guard guard(DrawingLock());
    return std::exchange(state_->texts, {});
}

std::vector<platform::DrawnText> platform::ScreenTextLog::Shown() const {
    Guard guard(DrawingLock());
    auto found = Standing().on.find(Screen().get());
    return found == Standing().on.end() ? std::vector<DrawnText>() : found->second;
}

uint64_t platform::ScreenTextLog::LatestSerial() {
    Guard guard(DrawingLock());
    return Standing().serial;
}

struct platform::TextRecording::State {
    std::vector<DrawnText> texts;
};

platform::TextRecording::TextRecording() : state_(new State) {
    Guard guard(DrawingLock());
    Recordings().push_back(&state_->texts);
}

platform::TextRecording::~TextRecording() {
    {
        Guard guard(DrawingLock());
        auto& recordings = Recordings();
        recordings.erase(std::remove(recordings.begin(), recordings.end(), &state_->texts),
                         recordings.end());
    }
    delete state_;
}

std::vector<platform::DrawnText> platform::TextRecording::Texts() const {
    Guard guard(DrawingLock());
    return state_->texts;
}

std::vector<platform::DrawnText> platform::TextRecording::TextsOf(HDC dc) const {
    Guard guard(DrawingLock());
    std::vector<DrawnText> out;
    for (const auto& text : state_->texts) {
        if (text.dc == dc) {
            out.push_back(text);
        }
    }
    return out;
}

std::vector<platform::DrawnText> platform::TextRecording::TextsIn(HBITMAP bitmap) const {
    Guard guard(DrawingLock());
    std::vector<DrawnText> out;
    for (const auto& text : state_->texts) {
        if (text.bitmap == bitmap) {
            out.push_back(text);
        }
    }
    return out;
}

void platform::TextRecording::Clear() {
    Guard guard(DrawingLock());
    state_->texts.clear();
}
