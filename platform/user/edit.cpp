// The edit control: single-line fields and multi-line text (lines break at "\r\n" and,
// without ES_AUTOHSCROLL, wrap at blanks), with a caret, a selection, typing,
// Backspace, Delete, the arrow keys, margins and a vertical scroll bar inside the
// client area. The text is kept in the window text too, so other threads can read it.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/user/controls_internal.h"

namespace platform::user {
namespace {

// The cap on text length, in UTF-16 units, that a new control starts with; ReplaceSelection
// measures the room left against it.
constexpr size_t kDefaultLimit = 30000;
// The cap a multi-line control gets at WM_NCCREATE, and the one EM_LIMITTEXT sets when given 0.
constexpr size_t kLargestLimit = 0x7FFFFFFE;

// Per-window state, attached by AttachState in EditProc and freed at WM_NCDESTROY. Every position
// here is an offset in UTF-16 units into text.
struct Edit : ControlState {
    std::u16string text;
    size_t anchor = 0;  // the fixed end of the selection
    size_t caret = 0;   // the moving end, where the caret is
    // Compared with the length the text would have once the selection is removed, so replacing a
    // selection frees its units first.
    size_t limit = kDefaultLimit;
    // Set only by ScrollToCaret and SetText; Paint subtracts it from each line's x and HitTest
    // adds it back.
    int scrollX = 0;    // pixels scrolled off to the left
    // LayOut clamps it to the range 0 through the line count minus the rows shown.
    int firstLine = 0;  // the top line shown (multi-line)
    int leftMargin = 0;
    int rightMargin = 0;
    // Where a line wraps, its end and the next line's start are one position; this
    // puts the caret at the end of the upper line (after End, or a tap past the end).
    bool caretAtLineEnd = false;
    // Set by WM_SETFOCUS and cleared by WM_KILLFOCUS; the caret is painted only while it is true,
    // and so is the selection unless ES_NOHIDESEL is set.
    bool focused = false;
    // Set by every change made through ReplaceSelection, cleared by SetText, and read and written
    // by EM_GETMODIFY and EM_SETMODIFY.
    bool modified = false;
    // True after a press in the text captured the mouse; each WM_MOUSEMOVE then extends the
    // selection until the button is released or capture is lost.
    bool tracking = false;
    // Under ES_PASSWORD, Shown puts this in place of every unit; zero shows the text as it is.
    char16_t passwordChar = u'*';
    // Drawn inside the client area, so TextArea takes its width off the text when it is shown.
    ClientScrollBar bar;
};

struct Line {
    size_t start;
    // The line's units run from start to start + length; a "\r\n" or "\n" that ends it lies past
    // that length.
    size_t length;         // without the line break; a wrapped line keeps its blanks
    // HitTest, VerticalMove and End use this to tell a soft break, where the end of this line and
    // the start of the next are the same position.
    bool wrapped = false;  // the next line goes on without a line break
};

// What the control shows: the text area (inside the margins, left of the scroll bar),
// the lines as they are broken in it and how many whole lines it holds.
struct View {
    // The client rectangle inside the margins, less the bar's width when the bar shows, and one
    // scaled pixel lower at the top for multi-line text.
    RECT area{};
    // Never empty: BreakLines pushes at least one line, even for empty text.
    std::vector<Line> lines;
    // Whole lines that fit the area's height, at least 1; a single-line field keeps 1.
    int rows = 1;
};

bool IsMultiLine(HWND hwnd) {
    return StyleOf(hwnd) & ES_MULTILINE;
}

size_t SelStart(const Edit* edit) {
    return std::min(edit->anchor, edit->caret);
}

size_t SelEnd(const Edit* edit) {
    return std::max(edit->anchor, edit->caret);
}

// Multi-line without ES_AUTOHSCROLL wraps; multi-line with it keeps each paragraph on one line and
// scrolls it sideways instead.
bool Wraps(HWND hwnd) {
    return (StyleOf(hwnd) & (ES_MULTILINE | ES_AUTOHSCROLL)) == ES_MULTILINE;
}

// Lines start in increasing order.
size_t LineOf(const std::vector<Line>& lines, size_t position) {
    // upper_bound finds the first line starting after position, and the line before it holds the
    // position. With starts 0, 6, 12 and position 6, it stops at index 2, so the answer is 1. A
    // soft-break position therefore falls on the lower line.
    auto after = std::upper_bound(lines.begin(), lines.end(), position,
                                  [](size_t p, const Line& line) { return p < line.start; });
    return after == lines.begin() ? 0 : static_cast<size_t>(after - lines.begin() - 1);
}

size_t CaretLine(const Edit* edit, const std::vector<Line>& lines) {
    size_t index = LineOf(lines, edit->caret);
    if (edit->caretAtLineEnd && index > 0 && lines[index - 1].wrapped &&
        lines[index].start == edit->caret) {
        return index - 1;
    }
    return index;
}

// Whether the two units at `position` - 1 and `position` are one character: "\r\n",
// or a character beyond the basic plane (a surrogate pair, as an emoji).
bool JoinedAt(const std::u16string& text, size_t position) {
    // Positions 0 and text.size() have no unit on one side, so they never split a character.
    if (position == 0 || position >= text.size()) {
        return false;
    }
    const char16_t before = text[position - 1];
    const char16_t after = text[position];
    return (before == u'\r' && after == u'\n') ||
           (before >= 0xD800 && before <= 0xDBFF && after >= 0xDC00 && after <= 0xDFFF);
}

// A position never falls inside a character.
size_t Snap(const std::u16string& text, size_t position) {
    // Clamps to the text's end first, then steps back when the position would split a pair: in
    // "a\r\nb", position 2 becomes 1.
    position = std::min(position, text.size());
    return JoinedAt(text, position) ? position - 1 : position;
}

// Checks whether the two units just before the position form one character. In "a\r\n" from 3,
// JoinedAt(text, 2) sees "\r\n" and returns 1, so Backspace and Left cross the whole pair.
size_t StepLeft(const std::u16string& text, size_t position) {
    if (position == 0) {
        return 0;
    }
    return JoinedAt(text, position - 1) ? position - 2 : position - 1;
}

// The mirror of StepLeft: in "a\r\nb" from 1, JoinedAt(text, 2) is true, so the step lands at 3
// past the "\n".
size_t StepRight(const std::u16string& text, size_t position) {
    if (position >= text.size()) {
        return text.size();
    }
    return JoinedAt(text, position + 1) ? position + 2 : position + 1;
}

// A masked line keeps its unit count, so the extents measured on it still index the same positions
// as the text.
std::u16string Shown(const Edit* edit, HWND hwnd, const Line& line) {
    std::u16string part = edit->text.substr(line.start, line.length);
    if ((StyleOf(hwnd) & ES_PASSWORD) && edit->passwordChar) {
        part.assign(part.size(), edit->passwordChar);
    }
    return part;
}

// x of every position of the line, from 0 to its length.
std::vector<int> Extents(HFONT font, const std::u16string& shown) {
    // The vector has one entry more than the shown text: entry i is the x of position i, and entry
    // 0 stays 0.
    std::vector<int> x(shown.size() + 1, 0);
    if (shown.empty()) {
        return x;
    }
    // A memory DC with the control's font selected serves only to measure. The old font goes back
    // before the DC is deleted.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<INT> partial(shown.size(), 0);
    // partial[i] is the width of the first i + 1 units, which is why it is copied into x from
    // index 1.
    GetTextExtentExPointW(dc, reinterpret_cast<LPCWSTR>(shown.c_str()),
                          static_cast<int>(shown.size()), 0, nullptr, partial.data(), nullptr);
    SelectObject(dc, old);
    DeleteDC(dc);
    std::copy(partial.begin(), partial.end(), x.begin() + 1);
    return x;
}

// Breaks the paragraph [start, end) into lines at most `room` pixels wide: after the
// last blank that fits, or at the edge in a word longer than the line. Blanks at a
// break stay at the end of the upper line.
void WrapParagraph(const Edit* edit, HWND hwnd, size_t start, size_t end, int room,
                   std::vector<Line>* lines) {
    // An empty paragraph still gets its own line, so a blank line between two breaks takes a row
    // and can hold the caret.
    if (start == end) {
        lines->push_back(Line{start, 0});
        return;
    }
    const std::u16string& text = edit->text;
    // The whole paragraph is measured once, and the width of any span is the difference of two
    // entries of x.
    auto x = Extents(FontOf(*edit), Shown(edit, hwnd, Line{start, end - start}));
    auto width = [&](size_t from, size_t to) { return x[to - start] - x[from - start]; };
    size_t from = start;
    while (from < end) {
        // At least one character, so that every line moves on.
        size_t fit = from + 1;
        // Grows the line one unit at a time while the span from `from` through the next unit still
        // fits in `room`.
        while (fit < end && width(from, fit + 1) <= room) {
            ++fit;
        }
        // The rest of the paragraph fits, so it becomes the last line and is not marked wrapped.
        if (fit == end) {
            lines->push_back(Line{from, end - from});
            return;
        }
        size_t cut = fit;
        // Scans back from fit for a break next to a blank; when none is found, cut stays at fit
        // and the word is split at the edge.
        for (size_t b = fit; b > from; --b) {
            if (text[b] == u' ' || text[b - 1] == u' ') {
                cut = b;
                break;
            }
        }
        // Blanks after the break are skipped onto the upper line, so the next line starts with a
        // non-blank. In "ab cd" with room for three units, the lines become {0,3,wrapped} "ab "
        // and {3,2} "cd".
        while (cut < end && text[cut] == u' ') {
            ++cut;
        }
        // When the blanks run to the paragraph's end, cut equals end, so the line is not marked
        // wrapped and the loop ends.
        lines->push_back(Line{from, cut - from, cut < end});
        from = cut;
    }
}

// A single-line field keeps the whole text as one line, line breaks included. Multi-line text
// splits at each "\n" and leaves out a "\r" before it: "ab\r\ncd" gives {0,2} and {4,2}.
std::vector<Line> BreakLines(const Edit* edit, HWND hwnd, int room) {
    const std::u16string& text = edit->text;
    std::vector<Line> lines;
    if (!IsMultiLine(hwnd)) {
        lines.push_back(Line{0, text.size()});
        return lines;
    }
    const bool wrap = Wraps(hwnd);
    auto paragraph = [&](size_t start, size_t end) {
        if (wrap) {
            WrapParagraph(edit, hwnd, start, end, room, &lines);
        } else {
            lines.push_back(Line{start, end - start});
        }
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            paragraph(start, (i > start && text[i - 1] == u'\r') ? i - 1 : i);
            start = i + 1;
        }
    }
    paragraph(start, text.size());
    return lines;
}

RECT TextArea(const Edit* edit, HWND hwnd, const RECT& client, int barWidth) {
    RECT area = client;
    area.left += edit->leftMargin;
    area.right -= edit->rightMargin + barWidth;
    // Margins wider than the client would make the width negative; the area then has zero width.
    area.right = std::max(area.right, area.left);
    if (IsMultiLine(hwnd)) {
        area.top += Scale(1);
    }
    return area;
}

// Lays the text out in the client area; keeps the first line in range and the
// scroll bar up to date. The bar, when the text needs it, narrows the lines.
View LayOut(Edit* edit, HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    View view;
    // The text is broken first as if there were no bar, since the bar shows only when there are
    // more lines than rows.
    view.area = TextArea(edit, hwnd, client, 0);
    view.lines = BreakLines(edit, hwnd, view.area.right - view.area.left);
    if (!IsMultiLine(hwnd)) {
        // A single-line field has no lines to scroll; the bar is laid out with none.
        edit->bar.Layout(client, 0, 1, 0);
        return view;
    }
    const int lineHeight = std::max(1, LineHeight(FontOf(*edit)));
    // Whole rows that fit the area: 50 pixels at a line height of 16 give 3.
    view.rows = std::max(1, static_cast<int>(view.area.bottom - view.area.top) / lineHeight);
    const bool scrollBar = StyleOf(hwnd) & WS_VSCROLL;
    if (scrollBar) {
        edit->bar.Layout(client, static_cast<int>(view.lines.size()), view.rows, edit->firstLine);
        // With the bar shown, the lines are broken again in the narrower area, which can give more
        // lines than the first pass.
        if (edit->bar.Shown()) {
            view.area = TextArea(edit, hwnd, client, ClientScrollBar::Width());
            view.lines = BreakLines(edit, hwnd, view.area.right - view.area.left);
        }
    }
    const int total = static_cast<int>(view.lines.size());
    // A first line past the end is pulled back: 10 lines in 4 rows allow at most 6.
    edit->firstLine = std::clamp(edit->firstLine, 0, std::max(0, total - view.rows));
    if (scrollBar) {
        // The bar is laid out again with the final line count and first line, so its thumb matches
        // the view that is painted.
        edit->bar.Layout(client, total, view.rows, edit->firstLine);
    } else {
        edit->bar.Layout(client, 0, 1, 0);
    }
    return view;
}

// Puts `line` at the top of a multi-line view, as far as the text goes; returns the
// lines moved (negative upwards).
int ScrollTo(Edit* edit, HWND hwnd, int line) {
    View view = LayOut(edit, hwnd);
    int next = std::clamp(line, 0, std::max(0, static_cast<int>(view.lines.size()) - view.rows));
    int moved = next - edit->firstLine;
    if (moved != 0) {
        edit->firstLine = next;
        // Laid out again so the bar's thumb follows the new first line.
        LayOut(edit, hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    return moved;
}

// EC_USEFONTINFO: half the font's average character width.
int FontMargin(HFONT font) {
    // Computed when EM_SETMARGINS arrives, from the font the control has then.
    return static_cast<int>(FontMetrics(font).tmAveCharWidth) / 2;
}

int TextTop(HWND hwnd, HFONT font, const RECT& area) {
    if (IsMultiLine(hwnd)) {
        return area.top;
    }
    // A single-line field centres its line vertically: an area 24 pixels high with a line height
    // of 16 starts the text 4 pixels down.
    return area.top + std::max(0, static_cast<int>(area.bottom - area.top) - LineHeight(font)) / 2;
}

// The x where the line's text starts, before scrolling (alignment).
int AlignOffset(HWND hwnd, const RECT& area, int width) {
    // Alignment applies only to a line narrower than the area: with room 100 and width 40,
    // ES_CENTER gives 30 and ES_RIGHT gives 59.
    int room = area.right - area.left;
    if (width >= room) {
        return 0;
    }
    DWORD style = StyleOf(hwnd);
    if (style & ES_RIGHT) {
        return room - width - 1;
    }
    if (style & ES_CENTER) {
        return (room - width) / 2;
    }
    return 0;
}

// Adjusts scrollX so the caret is in the field horizontally, then, for multi-line text, firstLine
// so the caret's line is among the rows shown.
void ScrollToCaret(Edit* edit, HWND hwnd) {
    HFONT font = FontOf(*edit);
    View view = LayOut(edit, hwnd);
    const RECT& area = view.area;
    size_t lineIndex = CaretLine(edit, view.lines);
    const Line& line = view.lines[lineIndex];
    auto x = Extents(font, Shown(edit, hwnd, line));
    // The caret's offset from the line's start is held to the line's length so the index stays
    // inside x.
    int caretX = x[std::min(edit->caret - line.start, line.length)];
    int room = std::max<int>(1, area.right - area.left - 1);
    if (Wraps(hwnd)) {
        // Wrapped lines fit; only blanks at a break may reach past the edge.
        edit->scrollX = 0;
    } else if (caretX - edit->scrollX > room) {
        // A caret past the right edge is brought back a quarter field in from that edge: with room
        // 100 and the caret at 250, scrollX becomes 175 and the caret shows at 75.
        edit->scrollX = caretX - room + room / 4;
    } else if (caretX < edit->scrollX) {
        // A caret left of the view is placed a quarter field in from the left edge, never past the
        // text's start: with room 100 and the caret at 50, scrollX becomes 25.
        edit->scrollX = std::max(0, caretX - room / 4);
    }
    // Text that fits is never scrolled; longer text keeps half a field of it in view.
    if (x.back() <= room) {
        edit->scrollX = 0;
    } else {
        // With 300 pixels of text in room 100, scrollX may go no further than 250.
        edit->scrollX = std::clamp(edit->scrollX, 0, x.back() - room / 2);
    }
    if (caretX < edit->scrollX) {
        edit->scrollX = caretX;
    }
    if (IsMultiLine(hwnd)) {
        int caretLine = static_cast<int>(lineIndex);
        int first = edit->firstLine;
        if (caretLine < first) {
            first = caretLine;
        } else if (caretLine >= first + view.rows) {
            first = caretLine - view.rows + 1;
        }
        if (first != edit->firstLine) {
            edit->firstLine = first;
            // Laid out again so the bar shows the new first line.
            LayOut(edit, hwnd);
        }
    }
}

void Changed(Edit* edit, HWND hwnd) {
    // The default procedure stores a copy of the text in the window text, so GetWindowText sees
    // each change; it must run after edit->text is updated.
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(edit->text.c_str()));
    ScrollToCaret(edit, hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Moved(Edit* edit, HWND hwnd) {
    ScrollToCaret(edit, hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The position nearest to a client point; *atLineEnd tells whether it is the end of
// a wrapped line rather than the start of the next.
size_t HitTest(Edit* edit, HWND hwnd, POINT point, bool* atLineEnd) {
    HFONT font = FontOf(*edit);
    View view = LayOut(edit, hwnd);
    const RECT& area = view.area;
    const auto& lines = view.lines;
    size_t lineIndex = 0;
    if (IsMultiLine(hwnd)) {
        // Integer division truncates toward zero, so a point a few pixels above the area would
        // count as row 0; setting -1 puts it on the line above the first one shown.
        int row = (point.y - area.top) / std::max(1, LineHeight(font));
        if (point.y < area.top) {
            row = -1;
        }
        lineIndex = static_cast<size_t>(
            std::clamp(edit->firstLine + row, 0, static_cast<int>(lines.size()) - 1));
    }
    const Line& line = lines[lineIndex];
    auto x = Extents(font, Shown(edit, hwnd, line));
    // The point is taken into the line's own coordinates by undoing the area's left edge, the
    // sideways scroll and the alignment offset.
    int target = point.x - area.left + edit->scrollX - AlignOffset(hwnd, area, x.back());
    size_t best = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // Strict comparison: on a tie the earlier position wins.
        if (std::abs(x[i] - target) < std::abs(x[best] - target)) {
            best = i;
        }
    }
    *atLineEnd = line.wrapped && best == line.length;
    return line.start + best;
}

bool FitsWithoutScrolling(Edit* edit, HWND hwnd, const std::u16string& text) {
    DWORD style = StyleOf(hwnd);
    // Only a single-line field without ES_AUTOHSCROLL can be full; the others scroll and take any
    // text up to the limit.
    if ((style & ES_AUTOHSCROLL) || (style & ES_MULTILINE)) {
        return true;
    }
    Line whole{0, text.size()};
    // A probe Edit carries the candidate text and the password character, so Shown masks it just
    // as the control would display it.
    Edit probe;
    probe.text = text;
    probe.passwordChar = edit->passwordChar;
    RECT area = LayOut(edit, hwnd).area;
    return TextSize(FontOf(*edit), Shown(&probe, hwnd, whole)).cx <= area.right - area.left;
}

// Replaces the selection with `insert` as typed or pasted; false when nothing
// could be put in (the limit, or a field that does not scroll and is full).
bool ReplaceSelection(Edit* edit, HWND hwnd, std::u16string insert, bool typed) {
    DWORD style = StyleOf(hwnd);
    // Case is changed before the limit is checked; the unit count stays the same.
    if (style & ES_UPPERCASE) {
        for (auto& c : insert) {
            c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
        }
    } else if (style & ES_LOWERCASE) {
        for (auto& c : insert) {
            c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
        }
    }
    size_t start = SelStart(edit);
    size_t end = SelEnd(edit);
    // Units that stay once the selection is removed: limit 10, text 8 and 2 selected give kept 6
    // and room 4.
    size_t kept = edit->text.size() - (end - start);
    size_t room = edit->limit > kept ? edit->limit - kept : 0;
    // Typed input over the room is refused whole; pasted text is cut to the room and put in, and
    // the call then returns false.
    bool cut = insert.size() > room;
    if (cut) {
        if (typed) {
            return false;
        }
        insert.resize(room);
    }
    std::u16string next = edit->text.substr(0, start) + insert + edit->text.substr(end);
    // Typed text that would not fit a field that does not scroll is refused, and the text stays as
    // it was.
    if (typed && !FitsWithoutScrolling(edit, hwnd, next)) {
        return false;
    }
    edit->text = std::move(next);
    // Caret and anchor both land after the inserted text, so no selection remains.
    edit->caret = edit->anchor = start + insert.size();
    edit->caretAtLineEnd = false;
    edit->modified = true;
    Changed(edit, hwnd);
    return !cut;
}

void NotifyChange(HWND hwnd) {
    NotifyCommand(hwnd, EN_UPDATE);
    // The parent's handling of EN_UPDATE may destroy the control, so EN_CHANGE is sent only if the
    // window still exists.
    if (IsWindow(hwnd)) {
        NotifyCommand(hwnd, EN_CHANGE);
    }
}

bool ReadOnly(HWND hwnd) {
    return StyleOf(hwnd) & ES_READONLY;
}

void TypeCharacter(Edit* edit, HWND hwnd, char16_t c) {
    if (ReadOnly(hwnd)) {
        return;
    }
    if (c == VK_BACK) {
        if (SelStart(edit) == SelEnd(edit)) {
            // With no selection, moving the anchor one character left makes that character the
            // selection; at position 0 nothing is selected and nothing happens.
            edit->anchor = StepLeft(edit->text, edit->caret);
        }
        if (SelStart(edit) == SelEnd(edit)) {
            return;
        }
        // The deletion goes through ReplaceSelection as typed input, so it takes the same path as
        // any other edit.
        ReplaceSelection(edit, hwnd, u"", true);
        NotifyChange(hwnd);
        return;
    }
    std::u16string insert;
    // Enter puts "\r\n" into multi-line text and is ignored in a single-line field. Other units
    // below 0x20 are ignored, and ES_NUMBER admits only the digits 0 to 9.
    if (c == u'\r') {
        if (!IsMultiLine(hwnd)) {
            return;
        }
        insert = u"\r\n";
    } else if (c < 0x20) {
        return;
    } else {
        if ((StyleOf(hwnd) & ES_NUMBER) && (c < u'0' || c > u'9')) {
            return;
        }
        insert.assign(1, c);
    }
    if (ReplaceSelection(edit, hwnd, insert, true)) {
        NotifyChange(hwnd);
    } else {
        // A refusal, either from the limit or from a field that is full, is reported as
        // EN_MAXTEXT.
        NotifyCommand(hwnd, EN_MAXTEXT);
    }
}

void MoveCaret(Edit* edit, HWND hwnd, size_t position, bool extend, bool atLineEnd = false) {
    // The position is snapped to a character boundary; without `extend`, the anchor follows and
    // the selection is empty.
    edit->caret = Snap(edit->text, position);
    edit->caretAtLineEnd = atLineEnd;
    if (!extend) {
        edit->anchor = edit->caret;
    }
    Moved(edit, hwnd);
}

// Keeps the caret's pixel x and picks the nearest position on the line `delta` away. On the first
// or last line the move is ignored.
void VerticalMove(Edit* edit, HWND hwnd, int delta, bool extend) {
    HFONT font = FontOf(*edit);
    auto lines = LayOut(edit, hwnd).lines;
    size_t lineIndex = CaretLine(edit, lines);
    int target = static_cast<int>(lineIndex) + delta;
    if (target < 0 || target >= static_cast<int>(lines.size())) {
        return;
    }
    const Line& from = lines[lineIndex];
    int x = Extents(font, Shown(edit, hwnd, from))[std::min(edit->caret - from.start, from.length)];
    const Line& to = lines[static_cast<size_t>(target)];
    auto extents = Extents(font, Shown(edit, hwnd, to));
    size_t best = 0;
    for (size_t i = 0; i < extents.size(); ++i) {
        if (std::abs(extents[i] - x) < std::abs(extents[best] - x)) {
            best = i;
        }
    }
    // Landing at the end of a wrapped line keeps the caret on that line and not at the start of
    // the next.
    MoveCaret(edit, hwnd, to.start + best, extend, to.wrapped && best == to.length);
}

void KeyDown(Edit* edit, HWND hwnd, WPARAM key) {
    // The high bit of GetKeyState means the key is down now.
    bool shift = GetKeyState(VK_SHIFT) & 0x8000;
    bool multiLine = IsMultiLine(hwnd);
    // In read-only multi-line text, Up and Down scroll the view a line and leave the caret where
    // it is.
    if (multiLine && ReadOnly(hwnd) && (key == VK_UP || key == VK_DOWN)) {
        // Text nobody edits is read by scrolling it.
        ScrollTo(edit, hwnd, edit->firstLine + (key == VK_UP ? -1 : 1));
        return;
    }
    auto lines = LayOut(edit, hwnd).lines;
    // Home and End work on the caret's displayed line, so with wrapping they go to that row's ends
    // and not to the paragraph's.
    const Line line = lines[CaretLine(edit, lines)];
    switch (key) {
        case VK_LEFT:
        case VK_UP:
            if (key == VK_UP && multiLine) {
                VerticalMove(edit, hwnd, -1, shift);
            } else if (!shift && edit->anchor != edit->caret) {
                MoveCaret(edit, hwnd, SelStart(edit), false);
            } else {
                MoveCaret(edit, hwnd, StepLeft(edit->text, edit->caret), shift);
            }
            break;
        case VK_RIGHT:
        case VK_DOWN:
            if (key == VK_DOWN && multiLine) {
                VerticalMove(edit, hwnd, 1, shift);
            } else if (!shift && edit->anchor != edit->caret) {
                MoveCaret(edit, hwnd, SelEnd(edit), false);
            } else {
                MoveCaret(edit, hwnd, StepRight(edit->text, edit->caret), shift);
            }
            break;
        case VK_HOME:
            MoveCaret(edit, hwnd, line.start, shift);
            break;
        case VK_END:
            // On a wrapped line, End marks caretAtLineEnd so the caret stays on this row and is
            // not drawn at the start of the next.
            MoveCaret(edit, hwnd, line.start + line.length, shift, line.wrapped);
            break;
        case 'A':
            // Ctrl+A: the whole text, as the desktop's fields select it.
            if (GetKeyState(VK_CONTROL) & 0x8000) {
                edit->anchor = 0;
                MoveCaret(edit, hwnd, edit->text.size(), true);
            }
            break;
        case VK_DELETE:
            if (ReadOnly(hwnd)) {
                break;
            }
            // Delete mirrors Backspace: with no selection, the character to the right becomes the
            // selection and is then replaced with nothing.
            if (SelStart(edit) == SelEnd(edit)) {
                edit->anchor = StepRight(edit->text, edit->caret);
            }
            if (SelStart(edit) != SelEnd(edit)) {
                ReplaceSelection(edit, hwnd, u"", true);
                NotifyChange(hwnd);
            }
            break;
        default:
            break;
    }
}

void SetText(Edit* edit, HWND hwnd, LPCWSTR text) {
    // A null pointer or a resource identifier gives empty text.
    edit->text = (text && !IS_INTRESOURCE(text)) ? std::u16string(text) : std::u16string();
    edit->caret = edit->anchor = 0;
    edit->caretAtLineEnd = false;
    edit->scrollX = 0;
    edit->firstLine = 0;
    edit->modified = false;
    // Changed copies the new text into the window text and redraws; the caret, scroll and modified
    // flag have been reset first.
    Changed(edit, hwnd);
}

// Spreads both ways from the position over units that are not whitespace. In "ab cd", position 4
// selects 3 to 5; between two blanks nothing is selected.
void SelectWordAt(Edit* edit, HWND hwnd, size_t position) {
    auto isWord = [&](size_t i) { return i < edit->text.size() && !std::iswspace(edit->text[i]); };
    size_t start = position;
    while (start > 0 && isWord(start - 1)) {
        --start;
    }
    size_t end = position;
    while (isWord(end)) {
        ++end;
    }
    edit->anchor = start;
    edit->caret = end;
    edit->caretAtLineEnd = false;
    Moved(edit, hwnd);
}

void Paint(Edit* edit, HWND hwnd) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc) {
        return;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    bool enabled = IsWindowEnabled(hwnd);
    HBRUSH brush =
        ControlColors(hwnd, (ReadOnly(hwnd) || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc);
    FillRect(dc, &client, brush);
    // The text colour is the one the DC has after ControlColors, or gray when the control is
    // disabled.
    COLORREF textColor = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    HFONT font = FontOf(*edit);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    View view = LayOut(edit, hwnd);
    const RECT& area = view.area;
    const auto& lines = view.lines;
    int lineHeight = LineHeight(font);
    int y = TextTop(hwnd, font, area);
    bool showSelection = edit->focused || (StyleOf(hwnd) & ES_NOHIDESEL);
    const size_t caretLine = CaretLine(edit, lines);
    // Lines from firstLine are drawn one row apart until the area's bottom; the last row may be
    // cut off by the clip.
    for (size_t i = static_cast<size_t>(edit->firstLine); i < lines.size() && y < area.bottom;
         ++i, y += lineHeight) {
        const Line& line = lines[i];
        std::u16string shown = Shown(edit, hwnd, line);
        auto x = Extents(font, shown);
        int left = area.left - edit->scrollX + AlignOffset(hwnd, area, x.back());
        SetTextColor(dc, textColor);
        ExtTextOutW(dc, left, y, ETO_CLIPPED, &area, reinterpret_cast<LPCWSTR>(shown.c_str()),
                    static_cast<UINT>(shown.size()), nullptr);
        // The selection is clipped to this line and made relative to its start, so a selection
        // that spans lines highlights part of each.
        size_t from = std::clamp(SelStart(edit), line.start, line.start + line.length) - line.start;
        size_t to = std::clamp(SelEnd(edit), line.start, line.start + line.length) - line.start;
        if (showSelection && to > from) {
            RECT band{std::max<LONG>(area.left, left + x[from]), y,
                      std::min<LONG>(area.right, left + x[to]), y + lineHeight};
            FillSystem(dc, band, COLOR_HIGHLIGHT);
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            // The selected units are drawn again over the highlight band, in the highlight text
            // colour and clipped to the band.
            ExtTextOutW(dc, left + x[from], y, ETO_CLIPPED, &band,
                        reinterpret_cast<LPCWSTR>(shown.c_str() + from),
                        static_cast<UINT>(to - from), nullptr);
        }
        if (edit->focused && caretLine == i) {
            int caretX = left + x[edit->caret - line.start];
            if (Wraps(hwnd)) {
                // In wrapped text, the caret after blanks at a break is held at the area's right
                // edge.
                caretX = std::min<int>(caretX, area.right - 1);
            }
            // The caret is drawn only when it lies within a pixel of the area's edges.
            if (caretX >= area.left - 1 && caretX < area.right + 1) {
                RECT caret{caretX, y, caretX + 1, y + lineHeight};
                FillColor(dc, caret, GetSysColor(COLOR_WINDOWTEXT));
            }
        }
    }
    // The bar is drawn after the text, so it covers anything under it.
    edit->bar.Draw(dc);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

LRESULT LineMessage(Edit* edit, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every line message lays the text out first, so answers match the current width, font and
    // wrapping.
    auto lines = LayOut(edit, hwnd).lines;
    auto caretLine = CaretLine(edit, lines);
    switch (message) {
        case EM_GETLINECOUNT:
            return static_cast<LRESULT>(lines.size());
        case EM_LINEINDEX: {
            // -1 means the caret's line; a line past the end gives -1.
            auto index = static_cast<int>(wParam) == -1 ? caretLine : static_cast<size_t>(wParam);
            return index < lines.size() ? static_cast<LRESULT>(lines[index].start) : -1;
        }
        case EM_LINEFROMCHAR: {
            size_t position =
                static_cast<int>(wParam) == -1 ? SelStart(edit) : static_cast<size_t>(wParam);
            return static_cast<LRESULT>(LineOf(lines, std::min(position, edit->text.size())));
        }
        case EM_LINELENGTH: {
            if (static_cast<int>(wParam) == -1) {
                // -1 asks for the caret line's length less the units selected: a line of 10 units
                // with 3 selected gives 7.
                return static_cast<LRESULT>(lines[caretLine].length -
                                            (SelEnd(edit) - SelStart(edit)));
            }
            size_t position = std::min(static_cast<size_t>(wParam), edit->text.size());
            return static_cast<LRESULT>(lines[LineOf(lines, position)].length);
        }
        case EM_GETLINE: {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            // A single-line field always answers with its one line, whatever wParam holds.
            size_t index = IsMultiLine(hwnd) ? static_cast<size_t>(wParam) : 0;
            if (!buffer || index >= lines.size()) {
                return 0;
            }
            // The first WORD of the buffer holds its size; no terminator is added.
            size_t capacity = static_cast<WORD>(buffer[0]);
            size_t count = std::min(capacity, lines[index].length);
            std::copy_n(edit->text.begin() + static_cast<std::ptrdiff_t>(lines[index].start), count,
                        buffer);
            return static_cast<LRESULT>(count);
        }
        default:
            return 0;
    }
}

// A press on the scroll bar scrolls, or starts dragging its thumb; false when the
// press was elsewhere.
bool PressScrollBar(Edit* edit, HWND hwnd, POINT point) {
    // Laid out first so the bar knows the current line count and first line before it checks the
    // press.
    LayOut(edit, hwnd);  // the bar as the view is now
    int top = edit->firstLine;
    if (!edit->bar.Press(point, &top)) {
        return false;
    }
    // The top line the bar proposes still goes through ScrollTo's clamp.
    ScrollTo(edit, hwnd, top);
    if (edit->bar.Dragging()) {
        // While the thumb is dragged, the mouse is captured so each move reaches WM_MOUSEMOVE
        // here.
        SetCapture(hwnd);
    }
    return true;
}

LRESULT ScrollMessage(Edit* edit, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsMultiLine(hwnd)) {
        if (message != EM_GETFIRSTVISIBLELINE) {
            return FALSE;
        }
        // A field answers with its first character in view.
        auto x = Extents(FontOf(*edit), Shown(edit, hwnd, Line{0, edit->text.size()}));
        // The first position whose x is not left of scrollX: with x = {0, 7, 14, 21} and scrollX
        // 10, the answer is 2. The last entry is left out of the search, so the answer is at most
        // the text's length.
        auto first = std::lower_bound(x.begin(), x.end() - 1, edit->scrollX);
        return static_cast<LRESULT>(first - x.begin());
    }
    View view = LayOut(edit, hwnd);
    switch (message) {
        case EM_GETFIRSTVISIBLELINE:
            return edit->firstLine;
        case EM_LINESCROLL:
            // Wrapped or not, lines scroll sideways only with the caret.
            ScrollTo(edit, hwnd, edit->firstLine + static_cast<int>(lParam));
            return TRUE;
        default: {
            // A page is one line less than the rows shown, at least 1, so a line of the old view
            // stays in sight.
            const int page = std::max(1, view.rows - 1);
            int delta = 0;
            switch (wParam) {
                case SB_LINEUP:
                    delta = -1;
                    break;
                case SB_LINEDOWN:
                    delta = 1;
                    break;
                case SB_PAGEUP:
                    delta = -page;
                    break;
                case SB_PAGEDOWN:
                    delta = page;
                    break;
                default:
                    return FALSE;
            }
            int moved = ScrollTo(edit, hwnd, edit->firstLine + delta);
            // The low word holds the lines moved, the high word TRUE; other scroll codes return
            // FALSE.
            return MAKELRESULT(static_cast<WORD>(moved), TRUE);
        }
    }
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without attached state, the message goes to the default procedure.
    Edit* edit = AttachState<Edit>(hwnd, message);
    if (!edit) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    if (HandleFontMessage(*edit, hwnd, message, wParam, lParam, &result)) {
        if (message == WM_SETFONT) {
            // A new font changes the widths of the text, so the view is brought back to the caret.
            ScrollToCaret(edit, hwnd);
        }
        return result;
    }
    switch (message) {
        case WM_NCCREATE: {
            // Both margins start at 2 pixels scaled from 96 dpi.
            edit->leftMargin = edit->rightMargin = Scale(2);
            auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName) &&
                create->lpszName[0] != 0xFFFF) {
                edit->text = create->lpszName;
            }
            if (create && (create->style & ES_MULTILINE)) {
                edit->limit = kLargestLimit;
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        case WM_NCDESTROY:
            FreeState(hwnd);
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case WM_GETDLGCODE: {
            // In a dialog the control takes characters and arrow keys; multi-line with
            // ES_WANTRETURN also takes all keys, Enter among them.
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            if ((StyleOf(hwnd) & (ES_MULTILINE | ES_WANTRETURN)) ==
                (ES_MULTILINE | ES_WANTRETURN)) {
                code |= DLGC_WANTALLKEYS;
            }
            return code;
        }
        case WM_PAINT:
            Paint(edit, hwnd);
            return 0;
        case WM_ERASEBKGND:
            // Paint fills the whole client area itself, so the background erase is skipped.
            return 1;
        case WM_SIZE:
        case WM_ENABLE:
            // A new size or enabled state changes the layout or the colours, so the view is laid
            // out again and redrawn.
            Moved(edit, hwnd);
            return 0;
        case WM_SETTEXT:
            SetText(edit, hwnd, reinterpret_cast<LPCWSTR>(lParam));
            // A multi-line field does not report text set by the program.
            if (!IsMultiLine(hwnd)) {
                NotifyChange(hwnd);
            }
            return TRUE;
        case WM_SETFOCUS:
            edit->focused = true;
            // Only the caret and the selection change; the background need not be erased.
            InvalidateRect(hwnd, nullptr, FALSE);
            NotifyCommand(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            edit->focused = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            NotifyCommand(hwnd, EN_KILLFOCUS);
            return 0;
        case WM_CHAR:
            TypeCharacter(edit, hwnd, static_cast<char16_t>(wParam));
            return 0;
        case WM_KEYDOWN:
            KeyDown(edit, hwnd, wParam);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (PressScrollBar(edit, hwnd, point)) {
                return 0;
            }
            bool atLineEnd = false;
            if (message == WM_LBUTTONDBLCLK) {
                // A double click selects the word at the hit position and starts no drag.
                SelectWordAt(edit, hwnd, HitTest(edit, hwnd, point, &atLineEnd));
                return 0;
            }
            if (GetFocus() != hwnd) {
                // Setting the focus sends messages that may destroy the control, so it is checked
                // before going on.
                SetFocus(hwnd);
                if (!IsWindow(hwnd)) {
                    return 0;
                }
            }
            size_t position = HitTest(edit, hwnd, point, &atLineEnd);
            MoveCaret(edit, hwnd, position, (wParam & MK_SHIFT) != 0, atLineEnd);
            // From here, moves with the button down extend the selection from this anchor.
            edit->tracking = true;
            SetCapture(hwnd);
            return 0;
        }
        case WM_MOUSEMOVE: {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            int top = 0;
            // A thumb drag in progress takes the moves before any text selection.
            if (edit->bar.Drag(point, &top)) {
                ScrollTo(edit, hwnd, top);
            } else if (edit->tracking) {
                bool atLineEnd = false;
                size_t position = HitTest(edit, hwnd, point, &atLineEnd);
                MoveCaret(edit, hwnd, position, true, atLineEnd);
            }
            return 0;
        }
        case WM_LBUTTONUP:
            if (edit->tracking || edit->bar.Dragging()) {
                edit->tracking = false;
                edit->bar.Release();
                ReleaseCapture();
            }
            return 0;
        // Losing the capture in any way ends a drag, so no later move extends the selection.
        case WM_CAPTURECHANGED:
            edit->tracking = false;
            edit->bar.Release();
            return 0;
        case EM_GETSEL: {
            auto start = static_cast<DWORD>(SelStart(edit));
            auto end = static_cast<DWORD>(SelEnd(edit));
            if (wParam) {
                *reinterpret_cast<DWORD*>(wParam) = start;
            }
            if (lParam) {
                *reinterpret_cast<DWORD*>(lParam) = end;
            }
            // The optional pointers get the full offsets; the return value packs both into 16 bits
            // each, held at 0xFFFF.
            return MAKELRESULT(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF));
        }
        case EM_SETSEL: {
            auto start = static_cast<int>(wParam);
            auto end = static_cast<int>(lParam);
            if (start < 0) {
                // No selection: the caret stays where it is.
                edit->anchor = edit->caret;
            } else {
                size_t size = edit->text.size();
                edit->anchor = Snap(edit->text, std::min(static_cast<size_t>(start), size));
                // An end of -1 means the end of the text: EM_SETSEL(0, -1) on "ab" selects 0 to 2.
                // Both ends are snapped to character boundaries.
                edit->caret =
                    Snap(edit->text, end < 0 ? size : std::min(static_cast<size_t>(end), size));
                edit->caretAtLineEnd = false;
            }
            Moved(edit, hwnd);
            return 0;
        }
        case EM_REPLACESEL: {
            auto* text = reinterpret_cast<LPCWSTR>(lParam);
            // Text given by the program is not refused over the limit; it is cut to the room left.
            ReplaceSelection(edit, hwnd, text ? std::u16string(text) : std::u16string(), false);
            NotifyChange(hwnd);
            return 0;
        }
        case EM_SCROLLCARET:
            Moved(edit, hwnd);
            return TRUE;
        case EM_LIMITTEXT:
            // Only the cap changes; text already longer than a lower cap stays as it is.
            edit->limit = wParam == 0 ? kLargestLimit : static_cast<size_t>(wParam);
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(edit->limit);
        case EM_GETMODIFY:
            return edit->modified ? TRUE : FALSE;
        case EM_SETMODIFY:
            edit->modified = wParam != 0;
            return 0;
        case EM_SETREADONLY: {
            DWORD style = StyleOf(hwnd);
            style = wParam ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY));
            // The style bit is changed in place; a redraw follows because read-only text asks the
            // parent for static colours.
            SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style));
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case EM_SETPASSWORDCHAR: {
            edit->passwordChar = static_cast<char16_t>(wParam);
            DWORD style = StyleOf(hwnd);
            // A nonzero character turns ES_PASSWORD on and is used to mask the text; zero turns it
            // off. The masked widths differ, so the view is laid out again.
            style = wParam ? (style | ES_PASSWORD) : (style & ~static_cast<DWORD>(ES_PASSWORD));
            SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style));
            Moved(edit, hwnd);
            return 0;
        }
        case EM_GETPASSWORDCHAR:
            return (StyleOf(hwnd) & ES_PASSWORD) ? edit->passwordChar : 0;
        case EM_GETRECT:
            if (lParam) {
                *reinterpret_cast<RECT*>(lParam) = LayOut(edit, hwnd).area;
            }
            return 0;
        case EM_SETMARGINS: {
            auto width = [&](WORD value) {
                return value == EC_USEFONTINFO ? FontMargin(FontOf(*edit))
                                               : static_cast<int>(value);
            };
            if (wParam & EC_LEFTMARGIN) {
                edit->leftMargin = width(LOWORD(lParam));
            }
            if (wParam & EC_RIGHTMARGIN) {
                edit->rightMargin = width(HIWORD(lParam));
            }
            Moved(edit, hwnd);
            return 0;
        }
        case EM_GETMARGINS:
            // Left margin in the low word, right margin in the high word.
            return MAKELRESULT(edit->leftMargin, edit->rightMargin);
        case EM_SCROLL:
        case EM_LINESCROLL:
        case EM_GETFIRSTVISIBLELINE:
            return ScrollMessage(edit, hwnd, message, wParam, lParam);
        case EM_GETLINECOUNT:
        case EM_LINEINDEX:
        case EM_LINEFROMCHAR:
        case EM_LINELENGTH:
        case EM_GETLINE:
            return LineMessage(edit, hwnd, message, wParam, lParam);
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// CS_DBLCLKS lets WM_LBUTTONDBLCLK reach EditProc for word selection, and cbWndExtra reserves the
// window memory the control's state uses.
WNDCLASSW EditClass() {
    WNDCLASSW info{};
    info.style = CS_DBLCLKS | CS_PARENTDC;
    info.lpfnWndProc = EditProc;
    info.cbWndExtra = kControlExtra;
    info.lpszClassName = u"Edit";
    return info;
}

}  // namespace platform::user
