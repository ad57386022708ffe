/*
 * A self-painted list of byte-string items that are either heap copies the list owns (ownsItems)
 * or the caller's own pointers, with a parallel array of per-item flags. selection, topIndex and
 * rowsPerPage decide what Draw paints. When a filter search key is set, only matching items are
 * painted and counted, and the matched part is coloured. FindTyped turns typed text into that
 * filter and a selection. Taps, scroll-bar codes and SelectNext/SelectPrev move the selection
 * while skipping non-matching items, and tell the parent through posted messages. rowHeight is set
 * on the first paint from the font when none was set before.
 */
#include "pathlume/foundation/text_list_wnd.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/heap.h"
#include "pathlume/foundation/name_text.h"
#include "pathlume/foundation/registry_helpers.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A NUL-terminated copy of `length` bytes on the program heap.
char* HeapCopy(const void* bytes, size_t length) {
    // One byte beyond length holds the terminating NUL, so the copy can be read as a C string.
    auto* copy = static_cast<char*>(g_heap.Alloc(length + 1));
    std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix never matches, and an
    // empty prefix always does.
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

BEGIN_MESSAGE_MAP(CTextListWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CTextListWnd::CTextListWnd() {
    // Used as the list font when listFont is null, and in DrawRow as smaller steps for items too
    // wide for the row.
    CreateScaledFont(&fallbackFont1, 15, FW_BOLD, u"Tahoma");
    CreateScaledFont(&fallbackFont2, 13, FW_BOLD, u"Tahoma");
}

CTextListWnd::~CTextListWnd() {
    // The window goes first, while its handlers still have the list.
    if (m_hWnd)
        DestroyWindow();
    SetFilter(nullptr);
    // Only owned copies are freed here; borrowed pointers stay with their caller.
    if (ownsItems) {
        for (INT_PTR i = 0; i < items.GetSize(); ++i)
            g_heap.Free(items[i]);
    }
    items.RemoveAll();
    itemFlags.clear();
}

void* CTextListWnd::operator new(size_t size) {
    // The window object itself lives on the same program heap as the item copies.
    return g_heap.Alloc(size);
}

void CTextListWnd::operator delete(void* p) noexcept {
    g_heap.Free(p);
}

BOOL CTextListWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // Without WS_VSCROLL at creation, UpdateScrollRange, SetScrollToSelection and SetScrollToTop
    // do nothing.
    hasScrollBar = (style & WS_VSCROLL) ? 1 : 0;
    return CWnd::Create(nullptr, u"", style | WS_CHILD | WS_VISIBLE, rect, parent, id);
}

// ---- Items -------------------------------------------------------------------------

int CTextListWnd::AddStringW(LPCWSTR text) {
    // The ANSI code page has one byte per character: a cut text stays whole.
    std::u16string wide = text ? std::u16string(text) : std::u16string();
    // Cutting to kMaxItemBytes - 1 characters leaves room for the NUL after conversion.
    if (wide.size() >= static_cast<size_t>(kMaxItemBytes))
        wide.resize(kMaxItemBytes - 1);
    char bytes[kMaxItemBytes];
    const int written =
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, bytes, kMaxItemBytes, nullptr, nullptr);
    // A failed conversion adds an empty item rather than none.
    if (written <= 0)
        bytes[0] = '\0';
    return AddItem(bytes, 0);
}

// A length of 0 or less means the item is NUL-terminated. The return value is the new count, which
// is one more than the new item's index.
int CTextListWnd::AddItem(const void* item, int length) {
    void* stored = const_cast<void*>(item);
    if (ownsItems) {
        const size_t size =
            length > 0 ? static_cast<size_t>(length) : std::strlen(static_cast<const char*>(item));
        stored = HeapCopy(item, size);
    }
    items.Add(stored);
    itemFlags.push_back(0);
    itemCount = static_cast<int>(items.GetSize());
    UpdateScrollRange();
    return itemCount;
}

void CTextListWnd::SetItemText(int index, const char* text, BOOL redraw) {
    if (index < 0 || index >= itemCount || !text)
        return;
    if (ownsItems) {
        // The copy is made before the old item is freed, so text may point into the old item
        // itself.
        char* copy = HeapCopy(text, std::strlen(text));
        g_heap.Free(items[index]);
        items[index] = copy;
    } else {
        items[index] = const_cast<char*>(text);
    }
    if (redraw)
        Redraw();
}

// The selection follows its item. With 5 items, selection 3 and item 1 deleted, the selection
// becomes 2. Deleting the selected last item selects the new last one, and deleting the only item
// leaves the selection at -1.
int CTextListWnd::DeleteItem(int index) {
    if (index < 0 || index >= itemCount)
        return itemCount;
    if (ownsItems)
        g_heap.Free(items[index]);
    items.RemoveAt(index);
    itemFlags.erase(itemFlags.begin() + index);
    itemCount = static_cast<int>(items.GetSize());
    UpdateScrollRange();
    // The selection stays on its item: an item after the deleted one moves up.
    if (selection > index || (selection == index && index == itemCount))
        --selection;
    if (selection < 0 && itemCount > 0)
        selection = 0;
    // topIndex is kept within 0 to itemCount - 1, and is 0 for an empty list.
    topIndex = std::clamp(topIndex, 0, std::max(itemCount - 1, 0));
    Redraw();
    return itemCount;
}

void* CTextListWnd::GetItem(int index) const {
    return index >= 0 && index < itemCount ? items[index] : nullptr;
}

int CTextListWnd::GetItemIcon(int) {
    return 0;
}

// Out of range reads give 0.
DWORD CTextListWnd::GetItemFlags(int index) const {
    return index >= 0 && index < itemCount ? itemFlags[static_cast<size_t>(index)] : 0;
}

void CTextListWnd::SetItemFlags(int index, DWORD flags) {
    if (index >= 0 && index < itemCount)
        itemFlags[static_cast<size_t>(index)] = flags;
}

// index is not checked. The result lives in key_, so the returned reference changes with the next
// KeyOf call.
const std::string& CTextListWnd::KeyOf(int index) const {
    key_ = SearchKeyOf(static_cast<const char*>(items[index]));
    return key_;
}

bool CTextListWnd::Matches(int index) const {
    // With no filter every item matches. Otherwise an item matches when its key contains the
    // filter or keyMatch accepts it.
    return !filter || KeyMatches(index, KeyOf(index), filter);
}

bool CTextListWnd::KeyMatches(int index, const std::string& itemKey,
                              const std::string& filterKey) const {
    if (itemKey.find(filterKey) != std::string::npos)
        return true;
    return keyMatch && keyMatch(index, itemKey, filterKey);
}

int CTextListWnd::NearestMatch(int index, int step) const {
    // The walk includes index itself and returns -1 when it runs off either end.
    for (int i = index; i >= 0 && i < itemCount; i += step) {
        if (Matches(i))
            return i;
    }
    return -1;
}

// ---- Selection and scrolling -------------------------------------------------------

int CTextListWnd::LastVisible() const {
    // This counts raw indexes from topIndex, including items the filter hides.
    return std::min(itemCount - 1, topIndex + rowsPerPage - 1);
}

void CTextListWnd::SetRowHeight(int pixels) {
    // A height of 0 would divide the taps and the page by zero.
    rowHeight = std::max(pixels, 1);
    RECT client{};
    if (m_hWnd)
        GetClientRect(&client);
    // The 2 pixels are the top and bottom border rows. A 100-pixel client with 18-pixel rows holds
    // 98/18=5 rows, and before the window exists rowsPerPage is 0.
    rowsPerPage = std::max(0, static_cast<int>(client.bottom - client.top - 2) / rowHeight);
}

void CTextListWnd::SetReleaseNotification(UINT message, WPARAM wParam, LPARAM lParam) {
    releaseMessage = message;
    releaseWParam = wParam;
    releaseLParam = lParam;
}

int CTextListWnd::SetSelection(int index, BOOL notify, BOOL alignBottom) {
    // An out-of-range index changes nothing and returns the current selection.
    if (index < 0 || index >= itemCount)
        return selection;
    if (index != selection) {
        if (filter) {
            // With a filter the selection moves to the nearest matching item in the direction of
            // travel, and stays put when there is none.
            const int found = NearestMatch(index, index > selection ? 1 : -1);
            if (found >= 0)
                selection = found;
        } else {
            selection = index;
        }
    }
    const bool notifies = notify && (GetStyle() & kNotifyStyle);
    // Notifying, or an index off the page, puts the index (not the possibly adjusted selection) at
    // the top.
    if (notifies || index < topIndex || index >= topIndex + rowsPerPage)
        topIndex = index;
    // alignBottom places the index on the last row: with 5 rows and index 7, topIndex becomes 3. A
    // list shorter than a page always starts at 0.
    if (alignBottom && index >= rowsPerPage - 1)
        topIndex = std::max(index - rowsPerPage + 1, 0);
    else if (itemCount <= rowsPerPage)
        topIndex = 0;
    SetScrollToSelection();
    Redraw();
    // The notification is posted after the redraw, so the parent handles it after this call
    // returns.
    if (notifies)
        NotifyParent();
    return selection;
}

void CTextListWnd::SelectNext() {
    if (selection >= itemCount - 1)
        return;
    const int next = filter ? NearestMatch(selection + 1, 1) : selection + 1;
    if (next < 0)
        return;
    // Moving past the last visible row scrolls so the new item becomes the bottom row.
    if (next > LastVisible())
        EnsureVisibleDown(next, FALSE);
    else
        selection = next;
    SetScrollToSelection();
    Redraw();
}

void CTextListWnd::SelectPrev() {
    if (selection <= 0)
        return;
    const int previous = filter ? NearestMatch(selection - 1, -1) : selection - 1;
    if (previous < 0)
        return;
    if (previous < topIndex)
        EnsureVisibleUp(previous, FALSE);
    else
        selection = previous;
    SetScrollToSelection();
    Redraw();
}

void CTextListWnd::EnsureVisibleUp(int index, BOOL force) {
    EnsureVisible(index, force, true);
}

void CTextListWnd::EnsureVisibleDown(int index, BOOL force) {
    EnsureVisible(index, force, false);
}

// The target becomes the selection. asTop puts it on the first row, otherwise on the last. Without
// force, the list redraws only when topIndex changed.
void CTextListWnd::EnsureVisible(int index, BOOL force, bool asTop) {
    if (index < 0 || index >= itemCount)
        return;
    const int target = filter ? NearestMatch(index, index > selection ? 1 : -1) : index;
    if (target < 0)
        return;
    selection = target;
    const int oldTop = topIndex;
    topIndex = asTop ? target : std::max(target - rowsPerPage + 1, 0);
    if (force || topIndex != oldTop)
        Redraw();
}

void CTextListWnd::UpdateScrollRange() {
    if (!hasScrollBar || !m_hWnd)
        return;
    // The range is 0 to itemCount. A list shorter than a page updates its range only when
    // updateScrollRange is set, and then without redrawing the bar.
    if (itemCount >= rowsPerPage)
        ::SetScrollRange(m_hWnd, SB_VERT, 0, itemCount, TRUE);
    else if (updateScrollRange)
        ::SetScrollRange(m_hWnd, SB_VERT, 0, itemCount, FALSE);
}

void CTextListWnd::SetScrollToSelection() {
    // The thumb follows the selection only when the list is longer than a page.
    if (hasScrollBar && m_hWnd && itemCount > rowsPerPage)
        ::SetScrollPos(m_hWnd, SB_VERT, selection, TRUE);
}

void CTextListWnd::SetScrollToTop() {
    if (hasScrollBar && m_hWnd)
        ::SetScrollPos(m_hWnd, SB_VERT, topIndex, TRUE);
}

void CTextListWnd::Redraw() {
    if (!m_hWnd)
        return;
    // FALSE leaves the background, which Draw paints itself; UpdateWindow paints at once.
    Invalidate(FALSE);
    UpdateWindow();
}

void CTextListWnd::NotifyParent() {
    // Posted like a standard control notification: the control id and code in wParam, the window
    // handle in lParam.
    HWND parent = ::GetParent(m_hWnd);
    if (parent) {
        ::PostMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), kSelectionNotification),
                       reinterpret_cast<LPARAM>(m_hWnd));
    }
}

// ---- Filter and type-ahead -----------------------------------------------------------

void CTextListWnd::SetFilter(const char* text) {
    if (filter) {
        g_heap.Free(filter);
        filter = nullptr;
    }
    // The filter stores the text's search key, not the text. A null or empty text leaves no
    // filter.
    if (text && *text) {
        const std::string key = SearchKeyOf(text);
        filter = HeapCopy(key.c_str(), key.size());
    }
    Redraw();
}

int CTextListWnd::FindTyped(const char* typed, BOOL notify) {
    // Empty typing clears the filter and selects the first item.
    if (!typed || !*typed) {
        SetFilter(nullptr);
        lastMatch = -1;
        return SetSelection(0, notify, FALSE);
    }
    const std::string key = SearchKeyOf(typed);

    int answer = -1;
    bool answeredByLastMatch = false;
    int start = 0;
    int end = itemCount;
    // Items may have been deleted since the last match was found.
    const bool lastMatchValid = lastMatch >= 0 && lastMatch < itemCount;
    if (filter) {
        const std::string old = filter;
        // The new key is a proper prefix of the old one, so characters were removed. If the last
        // match still begins with it, the sorted-position answer is taken. Otherwise the search
        // stops at lastMatch, which relies on the items being in CompareNoCase order.
        if (!StartsWith(key, old) && StartsWith(old, key)) {
            // Characters were removed.
            if (lastMatchValid && StartsWith(KeyOf(lastMatch), key))
                answeredByLastMatch = true;
            else if (lastMatchValid)
                end = lastMatch + 1;
        } else if (StartsWith(key, old) && lastMatchValid) {
            // Characters were added.
            const std::string& lastKey = KeyOf(lastMatch);
            // The key grew, or is unchanged. If the last match still begins with the key, the
            // sorted-position answer is taken. If the old key occurs in it past its first byte,
            // the search starts there.
            if (StartsWith(lastKey, key))
                answeredByLastMatch = true;
            else if (lastKey.find(old, 1) != std::string::npos)
                start = lastMatch;
        }
    }
    SetFilter(key.c_str());

    // Scans for the first item whose key begins with the key, remembering the first that only
    // contains it. Once one contains it, the scan stops at the first item sorting above the key.
    if (!answeredByLastMatch && filter) {
        int containing = -1;
        for (int i = start; i < end; ++i) {
            const std::string& itemKey = KeyOf(i);
            if (StartsWith(itemKey, key)) {
                answer = i;
                lastMatch = i;
                break;
            }
            if (containing < 0 && KeyMatches(i, itemKey, key)) {
                containing = i;
            } else if (containing >= 0 &&
                       CompareNoCase(static_cast<const char*>(items[i]), key.c_str(), -1) > 0) {
                break;  // past where a beginning match would sort
            }
        }
        // With neither kind of match the answer stays -1, which SetSelection ignores.
        if (answer < 0)
            answer = containing;
    }
    // Also reached when the key comes out empty and no filter was set. With items "Bar" and "Foo"
    // and a key sorting after both, the answer is the last item, 1.
    if (answeredByLastMatch || !filter) {
        // The first item that does not sort below the key.
        answer = itemCount > 0 ? itemCount - 1 : -1;
        for (int i = 0; i < itemCount; ++i) {
            if (CompareNoCase(static_cast<const char*>(items[i]), key.c_str(), -1) >= 0) {
                answer = i;
                break;
            }
        }
    }
    return SetSelection(answer, notify, FALSE);
}

// ---- Painting ------------------------------------------------------------------------

void CTextListWnd::Draw(CDC* cdc, int) {
    HDC dc = cdc->GetSafeHdc();
    SetBkMode(dc, TRANSPARENT);
    HFONT font = listFont ? listFont : static_cast<HFONT>(fallbackFont1.GetSafeHandle());
    HGDIOBJ oldFont = SelectObject(dc, font);
    // The first paint derives the row height from the font: an lfHeight of -15 gives 18.
    if (rowHeight == 0) {
        LOGFONTW logFont{};
        GetObjectW(font, sizeof logFont, &logFont);
        SetRowHeight(std::abs(static_cast<int>(logFont.lfHeight)) + 3);
    }
    RECT client{};
    GetClientRect(&client);
    const int width = client.right;
    const int height = client.bottom;
    FillSolid(dc, RECT{1, 1, width - 1, height - 1}, kWhite);

    const COLORREF textColour = GetTextColor(dc);
    int y = 1;
    int rows = 0;
    // Only matching items take rows. The loop stops before a row would overlap the bottom border.
    for (int i = topIndex; i < itemCount && y + rowHeight <= height - 1; ++i) {
        if (!Matches(i))
            continue;
        // Marks which item DrawRow is painting.
        drawingRow = i;
        DrawRow(dc, i, y, width, i == selection, textColour);
        y += rowHeight;
        ++rows;
    }
    // Blanks the rows below the last item drawn.
    if (rows < rowsPerPage)
        FillSolid(dc, RECT{1, y, width, 1 + rowsPerPage * rowHeight}, kWhite);

    // A 1-pixel black frame is drawn over the edges after the rows, so rows that reach the right
    // edge do not cover it.
    FillSolid(dc, RECT{0, 0, width, 1}, kBlack);
    FillSolid(dc, RECT{0, height - 1, width, height}, kBlack);
    FillSolid(dc, RECT{0, 0, 1, height}, kBlack);
    FillSolid(dc, RECT{width - 1, 0, width, height}, kBlack);
    // A white strip above the bottom border is repainted, 3 pixels high on scaled screens and 1
    // otherwise.
    if (g_screenScaleY.load() > 1.0f)
        FillSolid(dc, RECT{1, height - 4, width - 1, height - 1}, kWhite);
    else
        FillSolid(dc, RECT{1, height - 2, width - 1, height - 1}, kWhite);
    SelectObject(dc, oldFont);
}

void CTextListWnd::DrawRow(HDC dc, int index, int y, int width, bool selected,
                           COLORREF textColour) {
    const RECT band{1, y, width, y + rowHeight};
    if (selected)
        FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
    else
        FillSolid(dc, band, kWhite);
    const auto* text = static_cast<const char*>(items[index]);
    if (!text || !*text)
        return;

    // A longer item is drawn cut, not left empty.
    WCHAR wide[kMaxItemBytes];
    // Capped so the converted text always fits wide.
    const int bytes = static_cast<int>(strnlen(text, kMaxItemBytes - 1));
    const int length = MultiByteToWideChar(CP_ACP, 0, text, bytes, wide, kMaxItemBytes - 1);
    if (length <= 0)
        return;
    SIZE size{};
    GetTextExtentPoint32W(dc, wide, length, &size);
    HGDIOBJ listFontInDc = nullptr;
    int down = 0;
    // Too wide for the row: fallbackFont1 is tried, then fallbackFont2. down centres the smaller
    // text in the list font's height; listHeight 18 with a 14-pixel font gives 2.
    if (size.cx > width - 1) {
        const LONG listHeight = size.cy;
        listFontInDc = SelectObject(dc, fallbackFont1.GetSafeHandle());
        GetTextExtentPoint32W(dc, wide, length, &size);
        if (size.cx > width - 1) {
            SelectObject(dc, fallbackFont2.GetSafeHandle());
            GetTextExtentPoint32W(dc, wide, length, &size);
        }
        down = static_cast<int>(listHeight - size.cy) / 2;
    }

    const COLORREF colour = selected ? kWhite : textColour;
    const COLORREF matchColour = selected ? kSelectedMatchColour : kMatchColour;
    int matchAt = -1;
    int matchLength = 0;
    // MakeMatchText gives text in the filter's form. The byte offset of the match is then used as
    // a character offset into wide, which holds while the code page has one byte per character.
    if (filter) {
        std::string matchText(std::strlen(text) + 1, '\0');
        MakeMatchText(text, matchText.data());
        const char* found = std::strstr(matchText.c_str(), filter);
        if (found) {
            matchAt = static_cast<int>(found - matchText.c_str());
            matchLength = static_cast<int>(std::strlen(filter));
        }
    }
    int x = 1;
    auto drawPart = [&](int from, int count, COLORREF partColour) {
        if (count <= 0)
            return;
        SetTextColor(dc, partColour);
        ExtTextOutW(dc, x, y + down, 0, nullptr, wide + from, static_cast<UINT>(count), nullptr);
        SIZE part{};
        GetTextExtentPoint32W(dc, wide + from, count, &part);
        x += part.cx;
    };
    // The match is coloured only when it lies within the converted characters.
    if (matchAt >= 0 && matchAt + matchLength <= length) {
        drawPart(0, matchAt, colour);
        drawPart(matchAt, matchLength, matchColour);
        drawPart(matchAt + matchLength, length - matchAt - matchLength, colour);
    } else {
        drawPart(0, length, colour);
    }
    // The caller's text colour and font are put back for the next row.
    SetTextColor(dc, textColour);
    if (listFontInDc)
        SelectObject(dc, listFontInDc);
}

// ---- Messages ------------------------------------------------------------------------

void CTextListWnd::OnPaint() {
    CPaintDC dc(this);
    Draw(&dc, -1);
}

BOOL CTextListWnd::OnEraseBkgnd(CDC*) {
    return TRUE;  // Draw fills every pixel
}

void CTextListWnd::OnLButtonDown(UINT, CPoint point) {
    // tapped records whether this press selected an item, for OnLButtonUp.
    tapped = 0;
    RECT client{};
    GetClientRect(&client);
    if (point.x < 0 || point.x >= client.right || point.y < 1)
        return;
    const int row = (point.y - 1) / std::max(rowHeight, 1);
    if (row >= rowsPerPage)
        return;
    int shown = 0;
    // The n-th row on screen is the n-th matching item from topIndex, the same order Draw paints
    // them in.
    for (int i = topIndex; i < itemCount; ++i) {
        if (!Matches(i))
            continue;
        if (shown++ == row) {
            // Setting selection first skips SetSelection's filter step. With kNotifyStyle,
            // SetSelection also makes the tapped item the top row and notifies the parent.
            selection = i;
            tapped = 1;
            SetSelection(i, TRUE, FALSE);
            Redraw();
            return;
        }
    }
}

void CTextListWnd::OnLButtonUp(UINT, CPoint) {
    // The release message is sent only after a press that landed on an item.
    if (tapped && releaseMessage) {
        HWND parent = ::GetParent(m_hWnd);
        if (parent)
            ::PostMessageW(parent, releaseMessage, releaseWParam, releaseLParam);
    }
    tapped = 0;
}

// Returns the page-th matching item after topIndex, or the last match when fewer follow, or -1
// when none follow. Without a filter, topIndex 10 and 5 rows give 15.
int CTextListWnd::PageDownTarget() const {
    const int page = std::max(rowsPerPage, 1);
    int found = -1;
    int counted = 0;
    for (int i = topIndex + 1; i < itemCount && counted < page; ++i) {
        if (Matches(i)) {
            found = i;
            ++counted;
        }
    }
    return found;
}

int CTextListWnd::PageUpTarget() const {
    const int page = std::max(rowsPerPage, 1);
    int found = -1;
    int counted = 0;
    // Counts back from the row above topIndex; topIndex 10 and 5 rows give 5. min keeps the start
    // inside the list.
    for (int i = std::min(topIndex, itemCount) - 1; i >= 0 && counted < page; --i) {
        if (Matches(i)) {
            found = i;
            ++counted;
        }
    }
    return found;
}

void CTextListWnd::OnVScroll(UINT code, UINT, CScrollBar*) {
    int target = -1;
    switch (code) {
        case SB_LINEUP:
            SelectPrev();
            break;
        case SB_LINEDOWN:
            SelectNext();
            break;
        case SB_PAGEUP:
            target = PageUpTarget();
            break;
        case SB_PAGEDOWN:
            target = PageDownTarget();
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: {
            SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
            // The track position is in items, because the range runs from 0 to itemCount.
            if (::GetScrollInfo(m_hWnd, SB_VERT, &info) && info.nTrackPos != topIndex &&
                info.nTrackPos >= 0 && info.nTrackPos < itemCount)
                target = info.nTrackPos;
            break;
        }
        default:
            break;
    }
    if (target >= 0 && target != selection) {
        if (filter)
            target = NearestMatch(target, target > selection ? 1 : -1);
        if (target >= 0) {
            // With the selection already at target, SetSelection notifies and scrolls it to the
            // top. Without kNotifyStyle, EnsureVisibleUp puts it on the first row.
            selection = target;
            if (GetStyle() & kNotifyStyle)
                SetSelection(target, TRUE, FALSE);
            else
                EnsureVisibleUp(target, FALSE);
        }
    }
    // The thumb is left at topIndex, overriding any position set from the selection above.
    SetScrollToTop();
}
