/*
 * Fits a portrait-designed dialog onto a shorter screen by moving and resizing its child windows.
 * FitScreenToForm collects the children and any self-drawn texts and merges those whose vertical
 * extents overlap into rows. FitRows then closes the gaps between rows and lowers the rows
 * themselves, sharing each cut in proportion to the slack with Shares. Every old y is mapped
 * through the old and new row edges, and each control is moved by that map. If even the least
 * heights do not fit, MakeScreenScroll adds a scroll bar and ScrollScreen later shifts the
 * children on WM_VSCROLL.
 */
#include "pathlume/foundation/screen_fit.h"

#include <algorithm>
#include <vector>

#include "pathlume/foundation/owner_draw.h"
#include "pathlume/foundation/registry_helpers.h"
#include "platform/user/controls.h"

namespace {

// Takes `total` from the slacks in proportion to each, rounding so that the parts sum
// to the total.
std::vector<int> Shares(const std::vector<int>& slacks, int total) {
    // Each share is the difference between the floored running totals, so the parts always add up
    // to exactly `total`. With slacks {2, 6} and total 4, all is 8; i=0 gives upTo 2*4/8=1 and
    // share 1, and i=1 gives upTo 8*4/8=4 and share 3. The running products are kept in long long.
    long long all = 0;
    for (int slack : slacks)
        all += slack;
    std::vector<int> shares(slacks.size(), 0);
    // A zero or negative sum gives all-zero shares, which also keeps the division below from
    // dividing by zero.
    if (all <= 0)
        return shares;
    long long before = 0;
    long long taken = 0;
    for (size_t i = 0; i < slacks.size(); ++i) {
        before += slacks[i];
        const long long upTo = before * total / all;
        shares[i] = static_cast<int>(upTo - taken);
        taken = upTo;
    }
    return shares;
}

// One control, or one self-drawn text when window is null. inRows says whether it helps build the
// rows, and leastHeight comes from LeastHeight or the text's own height.
struct Child {
    HWND window;
    RECT rect;  // client coordinates of the screen
    bool inRows;
    int leastHeight;
};

// Compares the class name case-insensitively, folding only ASCII A–Z. A name of 64 or more
// characters is cut by the buffer and then fails the length test.
bool IsClass(HWND window, const char16_t* name) {
    WCHAR buffer[64] = {};
    GetClassNameW(window, buffer, 64);
    const std::u16string_view have(buffer);
    const std::u16string_view want(name);
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    return have.size() == want.size() &&
           std::equal(have.begin(), have.end(), want.begin(),
                      [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
}

// The least height a control may be given: a list keeps three rows, a square key its
// shape, a label its line, anything else three quarters of its height and at least a
// line of text.
int LeastHeight(HWND window, const RECT& r) {
    // A 24-pixel edit gets min(24, max(18, ScaleY(18))). A list, or any control with a vertical
    // scroll bar, gets at most ScaleY(48). A square control, or a static with text, keeps its full
    // height.
    const int height = r.bottom - r.top;
    const int width = r.right - r.left;
    if (IsClass(window, u"LISTBOX") || IsClass(window, WC_LISTVIEW) ||
        (GetWindowLongW(window, GWL_STYLE) & WS_VSCROLL) != 0)
        return std::min(height, ScaleY(48));
    WCHAR text[2] = {};
    if (width == height || (IsClass(window, u"STATIC") && GetWindowTextW(window, text, 2) > 0))
        return height;
    return std::min(height, std::max(height * 3 / 4, ScaleY(18)));
}

// The controls drawn narrower by the width the scroll bar takes, each edge moved in
// proportion, so that none runs under the bar.
void SqueezeToWidth(CWnd& screen, int was, int now) {
    // With was=240 and now=227, a control spanning 100–200 becomes 94–189, because integer
    // division floors each edge separately.
    for (HWND child = ::GetWindow(screen.m_hWnd, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, screen.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        const int left = r.left * now / was;
        const int right = r.right * now / was;
        ::SetWindowPos(child, nullptr, left, r.top, right - left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        // Only a button whose width really changed is told to stretch its face.
        if (right - left != r.right - r.left) {
            if (auto* button = dynamic_cast<CImageButton*>(CWnd::FromHandlePermanent(child)))
                button->stretchFace = true;
        }
    }
}

}  // namespace

bool FitRows(FitRow* rows, int count, int from, int limit, int leastGap) {
    // A single row gets gap 0. Overlapping rows also count a gap of 0 because of the max.
    if (count <= 0)
        return true;
    std::vector<int> heights(static_cast<size_t>(count));
    std::vector<int> gaps(static_cast<size_t>(count), 0);
    int need = 0;
    for (int i = 0; i < count; ++i) {
        heights[i] = rows[i].bottom - rows[i].top;
        if (i > 0)
            gaps[i] = std::max(0, rows[i].top - rows[i - 1].bottom);
        need += heights[i] + gaps[i];
    }
    int start = rows[0].top;
    // When the rows already fit, nothing is written and the rows keep their places.
    if (need <= limit - start)
        return true;
    // The start may move up toward limit - need but never above from, and never down. With top 40,
    // from 20, limit 238 and need 230: max(20, 8)=20, so start=20 and excess=230-218=12.
    start = std::min(start, std::max(from, limit - need));
    int excess = need - (limit - start);
    std::vector<int> gapSlack(gaps.size());
    for (size_t i = 0; i < gaps.size(); ++i)
        gapSlack[i] = std::max(0, gaps[i] - leastGap);
    int allGapSlack = 0;
    for (int slack : gapSlack)
        allGapSlack += slack;
    // Gaps shrink first, each no lower than leastGap, in proportion to what it has above leastGap.
    const std::vector<int> gapCuts = Shares(gapSlack, std::min(excess, allGapSlack));
    for (size_t i = 0; i < gaps.size(); ++i)
        gaps[i] -= gapCuts[i];
    excess -= std::min(excess, allGapSlack);
    bool fits = true;
    if (excess > 0) {
        std::vector<int> heightSlack(heights.size());
        int allHeightSlack = 0;
        for (int i = 0; i < count; ++i) {
            heightSlack[i] = std::max(0, heights[i] - rows[i].leastHeight);
            allHeightSlack += heightSlack[i];
        }
        // When the heights cannot absorb the rest, every row is still cut down to its least height
        // and false is returned.
        fits = allHeightSlack >= excess;
        const std::vector<int> cuts = Shares(heightSlack, std::min(excess, allHeightSlack));
        for (int i = 0; i < count; ++i)
            heights[i] -= cuts[i];
    }
    // The rows are laid out again from start. The first row's gap is ignored, so it begins exactly
    // at start.
    int y = start;
    for (int i = 0; i < count; ++i) {
        y += i > 0 ? gaps[i] : 0;
        rows[i].top = y;
        y += heights[i];
        rows[i].bottom = y;
    }
    return fits;
}

void FitScreenToForm(CWnd& screen, int freeFrom, std::initializer_list<DrawnRow> drawn) {
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Screens at least ScaleY(320) tall are left as laid out.
    if (screenHeight >= ScaleY(320))
        return;
    std::vector<Child> children;
    for (HWND child = ::GetWindow(screen.m_hWnd, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        Child c{child, {}, false, 0};
        ::GetWindowRect(child, &c.rect);
        ::MapWindowPoints(nullptr, screen.m_hWnd, reinterpret_cast<POINT*>(&c.rect), 2);
        // A child with an empty rectangle is neither measured nor moved.
        if (IsRectEmpty(&c.rect))
            continue;
        const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        // Group boxes span several rows, so they stay out of the rows. They are still in children,
        // so mapY moves and stretches them with their contents.
        const bool frame = IsClass(child, u"BUTTON") && (style & 0xF) == BS_GROUPBOX;
        WCHAR text[2] = {};
        const bool label = IsClass(child, u"STATIC") && GetWindowTextW(child, text, 2) > 0;
        // Hidden lists count (a screen shows its list once filled); a hidden button may
        // wait anywhere.
        c.inRows = !frame && ((style & WS_VISIBLE) != 0 || label || !IsClass(child, u"BUTTON"));
        c.leastHeight = LeastHeight(child, c.rect);
        children.push_back(c);
    }
    // Rows: controls whose heights overlap, top to bottom.
    std::vector<Child> texts;
    for (const DrawnRow& row : drawn)
        texts.push_back({nullptr, {0, *row.top, 1, *row.top + row.height}, true, row.height});
    std::vector<const Child*> inRows;
    for (const Child& c : children)
        if (c.inRows)
            inRows.push_back(&c);
    for (const Child& c : texts)
        inRows.push_back(&c);
    // Sorted by top so that overlapping neighbours become adjacent; entries with equal tops come
    // in no fixed order.
    std::sort(inRows.begin(), inRows.end(),
              [](const Child* a, const Child* b) { return a->rect.top < b->rect.top; });
    std::vector<FitRow> rows;
    for (const Child* c : inRows) {
        // An entry that starts above the current row's bottom joins that row. For a row 50–70 with
        // least 15 and a control 60–90 with least 20: grows=20, least=max(35, 10+20)=35, and
        // bottom becomes 90.
        if (!rows.empty() && c->rect.top < rows.back().bottom) {
            FitRow& row = rows.back();
            const int grows = std::max(0, static_cast<int>(c->rect.bottom) - row.bottom);
            row.leastHeight = std::max(row.leastHeight + grows,
                                       static_cast<int>(c->rect.top) - row.top + c->leastHeight);
            row.bottom = std::max(row.bottom, static_cast<int>(c->rect.bottom));
        } else {
            rows.push_back({c->rect.top, c->rect.bottom, c->leastHeight});
        }
    }
    std::vector<FitRow> fitted = rows;
    if (fitted.empty())
        return;
    // By default from is the first row's top, so FitRows keeps the first row where it is.
    const int from = freeFrom < 0 ? fitted.front().top : freeFrom;
    const int limit = screenHeight - ScaleY(2);
    bool scrolls = false;
    // On failure, every row's least height is set to its full height so only the gaps close. That
    // second fit's result is not needed because the screen scrolls anyway.
    if (!FitRows(fitted.data(), static_cast<int>(fitted.size()), from, limit, ScaleY(2))) {
        // Too much for the screen even with lower rows: the rows keep their heights
        // and the screen scrolls.
        fitted = rows;
        for (FitRow& row : fitted)
            row.leastHeight = row.bottom - row.top;
        FitRows(fitted.data(), static_cast<int>(fitted.size()), from, limit, ScaleY(2));
        scrolls = true;
    }
    // Every y of the portrait layout, mapped through the rows' old and new edges.
    auto mapY = [&](int y) {
        // A y above the first row stays put, and a y inside row i scales linearly into its new
        // span. A y in a gap scales across the new gap, and a y below the last row moves by as
        // much as the last bottom did. For example, if a row moves from 100–140 to 90–110, y=120
        // maps to 90+20*20/40=100.
        if (y < rows.front().top)
            return y;
        for (size_t i = 0; i < rows.size(); ++i) {
            const FitRow& was = rows[i];
            const FitRow& now = fitted[i];
            if (y <= was.bottom) {
                const int span = was.bottom - was.top;
                return span > 0 ? now.top + (y - was.top) * (now.bottom - now.top) / span : now.top;
            }
            // Rows merged above never overlap, so a y strictly between two rows means the gap is
            // at least 2 and the division is safe.
            if (i + 1 < rows.size() && y < rows[i + 1].top) {
                const int gap = rows[i + 1].top - was.bottom;
                return now.bottom + (y - was.bottom) * (fitted[i + 1].top - now.bottom) / gap;
            }
        }
        return y - rows.back().bottom + fitted.back().bottom;
    };
    // Drawn texts get their new tops written back through their pointers.
    for (const DrawnRow& row : drawn)
        *row.top = mapY(*row.top);
    for (const Child& c : children) {
        const int top = mapY(c.rect.top);
        const int bottom = mapY(c.rect.bottom);
        if (top == c.rect.top && bottom == c.rect.bottom)
            continue;
        ::SetWindowPos(c.window, nullptr, c.rect.left, top, c.rect.right - c.rect.left,
                       bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
        // stretchFace is set to whether the height changed, so it is cleared again when the height
        // did not change.
        if (auto* button = dynamic_cast<CImageButton*>(CWnd::FromHandlePermanent(c.window)))
            button->stretchFace = bottom - top != c.rect.bottom - c.rect.top;
    }
    // Adding the scroll bar narrows the client area. The widths measured before and after tell
    // SqueezeToWidth how far to pull the controls in.
    if (scrolls) {
        RECT before{};
        screen.GetClientRect(&before);
        MakeScreenScroll(screen, fitted.back().bottom + ScaleY(4));
        RECT after{};
        screen.GetClientRect(&after);
        if (after.right < before.right)
            SqueezeToWidth(screen, before.right, after.right);
    }
}

void MakeScreenScroll(CWnd& screen, int contentBottom) {
    // SWP_FRAMECHANGED makes the window recompute its frame, so the client rectangle read next
    // already excludes the new bar.
    screen.ModifyStyle(0, WS_VSCROLL);
    ::SetWindowPos(screen.m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    RECT client{};
    screen.GetClientRect(&client);
    SCROLLINFO info{};
    info.cbSize = sizeof(SCROLLINFO);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = contentBottom;
    // The zeroed info leaves nMin and nPos at 0; the page is one client height.
    info.nPage = static_cast<UINT>(client.bottom);
    ::SetScrollInfo(screen.m_hWnd, SB_VERT, &info, TRUE);
}

int ScrollScreen(CWnd& screen, UINT code, HWND keep) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    if (!(screen.GetStyle() & WS_VSCROLL) || !::GetScrollInfo(screen.m_hWnd, SB_VERT, &info))
        return 0;
    const int page = static_cast<int>(info.nPage);
    // A page moves by one line less than its height, so one line stays on screen from the previous
    // page.
    const int line = ScaleY(20);
    int position = info.nPos;
    switch (code) {
        case SB_LINEUP:
            position -= line;
            break;
        case SB_LINEDOWN:
            position += line;
            break;
        case SB_PAGEUP:
            position -= page - line;
            break;
        case SB_PAGEDOWN:
            position += page - line;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            position = info.nTrackPos;
            break;
        default:
            return 0;
    }
    // The position may run from nMin to nMax - page + 1. For nMax 400 and page 200 that is 201.
    // The max keeps the upper bound valid when the content is shorter than a page.
    position = std::clamp(position, info.nMin, std::max(info.nMin, info.nMax - page + 1));
    // The sign of delta is the direction the controls move. From nPos 60, SB_LINEUP with a
    // 20-pixel line gives position 40 and delta +20, so every control moves down 20.
    const int delta = info.nPos - position;
    if (delta == 0)
        return 0;
    for (HWND child = ::GetWindow(screen.m_hWnd, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (child == keep)
            continue;
        RECT r{};
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, screen.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::SetWindowPos(child, nullptr, r.left, r.top + delta, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    info.fMask = SIF_POS;
    info.nPos = position;
    ::SetScrollInfo(screen.m_hWnd, SB_VERT, &info, TRUE);
    // The whole screen is repainted so that anything the screen draws itself follows the controls.
    screen.Invalidate(TRUE);
    return delta;
}
