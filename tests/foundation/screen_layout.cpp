/*
 * Turns a window's layout into readable fault strings. It reports a window that runs off the
 * screen, drawn children that run off the page, overlapping pairs where neither is a frame or
 * picture holding the other whole, and captions too big for their control in its font.
 * LayoutFaults snapshots each child once into a Control, keeps the drawn ones and checks every
 * pair. It measures text with TextSize, asking fontOf first and falling back to WM_GETFONT. A
 * scrolling window's page reaches down over its scroll range and stops at its client's right edge.
 */
#include "tests/foundation/screen_layout.h"

#include <algorithm>
#include <sstream>

#include "platform/gdi/gdi.h"
#include "platform/user/controls.h"

namespace screen_testing {
namespace {

struct Control {
    HWND window;
    RECT rect;  // screen coordinates
    std::u16string className;
    std::u16string text;
    DWORD style;
};

// Keeps ASCII as it is and turns other characters into '?' and newlines into '|', so each fault
// stays on one line. For example, u"Route\nOptions" becomes "Route|Options".
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c == u'\n' ? '|' : c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::string Name(const Control& c) {
    std::ostringstream out;
    out << "control " << GetDlgCtrlID(c.window) << " \"" << Narrow(c.text) << "\" at ("
        << c.rect.left << "," << c.rect.top << ")-(" << c.rect.right << "," << c.rect.bottom << ")";
    return out.str();
}

bool IsStatic(const Control& c) {
    return c.className == u"STATIC" || c.className == u"Static";
}
bool IsButton(const Control& c) {
    return c.className == u"BUTTON" || c.className == u"Button";
}
bool IsGroupFrame(const Control& c) {
    // The low four bits of a button's style hold its type.
    return IsButton(c) && (c.style & 0xF) == BS_GROUPBOX;
}
bool IsPicture(const Control& c) {
    return IsStatic(c) &&
           ((c.style & SS_TYPEMASK) == SS_BITMAP || (c.style & SS_TYPEMASK) == SS_ICON);
}
// A control that may hold others whole.
bool Holds(const Control& outer, const Control& inner) {
    RECT both;
    UnionRect(&both, &outer.rect, &inner.rect);
    // The union equals the outer rect only when the inner rect lies wholly inside it. Even then,
    // only group frames and pictures may hold other controls.
    return (IsGroupFrame(outer) || IsPicture(outer)) && EqualRect(&both, &outer.rect);
}

// Shown controls (the screen itself may not be shown yet), and the labels the screen
// draws from hidden statics.
bool Drawn(const Control& c) {
    return (c.style & WS_VISIBLE) != 0 || (IsStatic(c) && !c.text.empty() && !IsPicture(c));
}

// The text's size in the font: each line on its own for a button, wrapped to the
// control's width for a label.
SIZE TextSize(const Control& c, HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    SIZE size{};
    if (IsStatic(c)) {
        // The width is fixed to the control and the height starts at 0. DT_CALCRECT then grows the
        // bottom to the wrapped height.
        RECT r{0, 0, c.rect.right - c.rect.left, 0};
        DrawTextW(dc, c.text.c_str(), static_cast<int>(c.text.size()), &r,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        size = {r.right - r.left, r.bottom - r.top};
    } else {
        size_t start = 0;
        // `<=` lets the loop run once more after the last newline, so "A\n" counts a second, empty
        // line with its height. Widths take the maximum and heights add up.
        while (start <= c.text.size()) {
            size_t end = c.text.find(u'\n', start);
            if (end == std::u16string::npos)
                end = c.text.size();
            SIZE line{};
            GetTextExtentPoint32W(dc, c.text.c_str() + start, static_cast<int>(end - start), &line);
            size.cx = std::max(size.cx, line.cx);
            size.cy += line.cy;
            start = end + 1;
        }
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return size;
}

}  // namespace

std::vector<std::string> LayoutFaults(HWND window, const ControlFont& fontOf) {
    std::vector<std::string> faults;
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    auto inside = [&](const RECT& r) {
        RECT both;
        UnionRect(&both, &screen, &r);
        return EqualRect(&both, &screen);
    };
    RECT own;
    GetWindowRect(window, &own);
    if (!inside(own))
        faults.push_back("the screen's window runs off the screen");

    // A screen that scrolls holds its controls over the whole of its range, and left of
    // its scroll bar.
    RECT page = screen;
    SCROLLINFO scroll{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
    if ((GetWindowLongW(window, GWL_STYLE) & WS_VSCROLL) &&
        GetScrollInfo(window, SB_VERT, &scroll)) {
        // Only ever grows the page. For example, a top of 0 with nMax 479 reaches 480.
        page.bottom = std::max(page.bottom, own.top + scroll.nMax + 1);
        RECT client{};
        GetClientRect(window, &client);
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
        // The client's right edge in screen coordinates leaves out the scroll bar.
        page.right = std::min(page.right, client.right);
    }
    auto onPage = [&](const RECT& r) {
        RECT both;
        UnionRect(&both, &page, &r);
        return EqualRect(&both, &page);
    };
    std::vector<Control> controls;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        Control c{child, {}, {}, {}, static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE))};
        GetWindowRect(child, &c.rect);
        WCHAR buffer[256] = {};
        GetClassNameW(child, buffer, 256);
        c.className = buffer;
        // Reset so that a failed GetWindowTextW gives empty text rather than the class name left
        // in the buffer. Both reads are cut at 256 characters.
        buffer[0] = 0;
        GetWindowTextW(child, buffer, 256);
        c.text = buffer;
        // Controls with an empty rect are skipped entirely.
        if (Drawn(c) && !IsRectEmpty(&c.rect))
            controls.push_back(c);
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        const Control& c = controls[i];
        if (!onPage(c.rect))
            faults.push_back(Name(c) + " runs off the screen");
        // Starting at i+1 compares each unordered pair once and never a control with itself.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const Control& d = controls[j];
            RECT common;
            if (IntersectRect(&common, &c.rect, &d.rect) && !Holds(c, d) && !Holds(d, c))
                faults.push_back(Name(c) + " overlaps " + Name(d));
        }
        // A check box no wider than its box has its caption drawn beside it by the screen.
        const bool boxOnly = IsButton(c) && (c.style & 0xF) == BS_CHECKBOX &&
                             c.rect.right - c.rect.left <= c.rect.bottom - c.rect.top;
        if (c.text.empty() || (!IsStatic(c) && !IsButton(c)) || IsPicture(c) || boxOnly)
            continue;
        HFONT font = fontOf ? fontOf(c.window) : nullptr;
        if (!font)
            font = reinterpret_cast<HFONT>(SendMessageW(c.window, WM_GETFONT, 0, 0));
        const SIZE text = TextSize(c, font);
        // A frame's caption sits on its top edge, a check box's beside its box.
        const LONG room = c.rect.right - c.rect.left -
                          (IsGroupFrame(c) ? 8 : ((c.style & 0xF) == BS_CHECKBOX ? 16 : 0));
        const LONG height = c.rect.bottom - c.rect.top;
        if (text.cx > room || (!IsGroupFrame(c) && text.cy > height))
            faults.push_back(Name(c) + ": its text needs " + std::to_string(text.cx) + "x" +
                             std::to_string(text.cy));
    }
    return faults;
}

}  // namespace screen_testing
