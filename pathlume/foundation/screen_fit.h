// The screens are laid out for the portrait screen (240 x 320, scaled). On a
// landscape or square screen, which is shorter, a screen whose controls would run
// off the bottom is fitted: the gaps between its rows of controls close first, then
// the rows themselves get lower (lists most, buttons and labels no lower than their
// text needs), and the controls move with their rows; a screen that still does not
// fit scrolls. Portrait screens are left as they are.
#pragma once

#include <initializer_list>

#include "platform/afx/afx.h"

// Fits the dialog's controls to the screen's height; call at the end of its
// WM_INITDIALOG, once every control has its portrait place and size. With freeFrom
// (pixels) the rows may move up to there, over what the screen leaves empty above
// its first row; otherwise the first row stays where it is.
// When even that does not fit, the rows keep their heights and the screen gets a
// scroll bar (ScrollScreen moves its controls).
// A text the screen draws itself (its top row, written back when it moves, and its
// height) takes part in the fit as a row of its own.
struct DrawnRow {
    int* top;
    int height;
};
void FitScreenToForm(CWnd& screen, int freeFrom = -1, std::initializer_list<DrawnRow> drawn = {});
// Gives the screen a scroll bar over a page of that height.
void MakeScreenScroll(CWnd& screen, int contentBottom);
// Moves a scrolling screen's controls (all but `keep`) for a WM_VSCROLL code; the
// pixels they moved down (up when negative), 0 for a screen that does not scroll.
int ScrollScreen(CWnd& screen, UINT code, HWND keep = nullptr);

// The vertical fit as plain numbers: rows (top, bottom) in order, each with the
// least height it may be given, fitted above limit, the first row moving up no
// further than from. Each row's new top and bottom are written back; false when
// even the least heights do not fit (the rows then keep their least heights).
struct FitRow {
    int top;
    int bottom;
    int leastHeight;
};
bool FitRows(FitRow* rows, int count, int from, int limit, int leastGap);
