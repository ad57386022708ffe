// What the dialog, menu, command bar and message box files share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/user_internal.h"

namespace platform::user {

// --- dialog.cpp ----------------------------------------------------------------
WNDCLASSW DialogClass();
// A modal dialog of the window system's own (a message box), sized in pixels, with the
// system's UI font, hidden, after its WM_INITDIALOG; for RunModalDialog.
HWND CreateOwnDialog(DWORD style, DWORD exStyle, const RECT& windowRect,
                     const std::u16string& caption, HWND owner, DLGPROC proc, LPARAM initParam);
// The modal loop: disables the owner (a top-level window or null), shows the dialog,
// pumps until EndDialog, enables the owner again and destroys the dialog. Returns the
// EndDialog value (IDCANCEL when a WM_QUIT ended the loop).
INT_PTR RunModalDialog(HWND dialog, HWND owner);
// The top-level window a dialog or menu owned by `hwnd` is owned by; null for none.
HWND OwnerTopLevel(HWND hwnd);
// The dialog font's base units, or the system font's for a window that is not a
// dialog.
SIZE DialogBaseUnits(HWND dialog);
// A font for the window system's own windows (menus, the command bar, message boxes):
// Tahoma at `points` (bold when asked), made once and kept.
HFONT SystemUiFont(int points, bool bold = false);
// Pixels for a length given at 96 dpi.
int Scaled(int pixelsAt96);

// --- box_answers.cpp -----------------------------------------------------------
// Calls `look` on the box's thread once the box is drawn and in front (the newest
// modal loop, nothing left to paint), and again after each answer queued for a box or
// file dialog while it stays so. `answerWaits` tells whether an answer waits that
// `look` would take.
void WatchBox(HWND box, std::function<void(HWND)> look, std::function<bool()> answerWaits);
// The boxes watched look again, each when its thread is next idle.
void LookAtBoxesSoon();
std::string TitleOfWindow(HWND window);
// A scripted answer no user could give: a line on stderr, and the run ends with 2.
[[noreturn]] void BoxRefuses(HWND box, const std::string& why);
// A box's line on stderr when nobody sees the screen.
void SayBoxOnStderr(const std::u16string& said);
// A tap at a screen point, when the box or one of its controls shows there.
bool TapInBox(HWND box, POINT screenPoint);
// The box's scripted answer is being given: its taps and keys are posted now.
void MarkAnswered(HWND box);

// --- menu.cpp ------------------------------------------------------------------
struct MenuItem {
    UINT flags = 0;  // MF_ state and type, without MF_BYPOSITION/MF_POPUP
    UINT id = 0;
    HMENU popup = nullptr;
    std::u16string text;
};
// A copy of a menu's items; false for no such menu.
bool MenuItems(HMENU menu, std::vector<MenuItem>* items);

// --- menu_bar.cpp --------------------------------------------------------------
// The widths of a bar's entries, left to right, in the system's UI font: the window's
// menu bar and the command bar measure them alike.
std::vector<int> MenuBarEntryWidths(const std::vector<MenuItem>& items);

// --- menu_popup.cpp ------------------------------------------------------------
WNDCLASSW PopupMenuClass();
// Shows a popup menu and runs its loop; returns the command chosen, 0 for none. With
// `exclude` set, the menu avoids covering that screen rectangle when it can. The owner
// is told as the loop begins and ends (WM_ENTERMENULOOP, WM_EXITMENULOOP with
// `shortcut`), but with TPM_NONOTIFY.
UINT RunPopupMenu(HMENU menu, UINT flags, POINT at, HWND owner, const RECT* exclude, bool shortcut);

// --- command_bar.cpp -----------------------------------------------------------
WNDCLASSW CommandBarClass();

}  // namespace platform::user
