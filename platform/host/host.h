// The host the device runs in: the screen's size and the backend that shows it.
//
// Two backends sit behind one small table of functions chosen at start-up:
//  - headless: no window system at all. The screen is only the off-screen surface;
//    input comes from platform::PostTap / PostKeyPress (platform/user/user.h). Every
//    test and CI use it.
//  - SDL2: a real window showing the screen, scaled up twice for screens up to
//    400 pixels high (QVGA, square). The mouse is the stylus (a press, moves while
//    pressed, the release); the arrow keys, Enter, Escape and Home are the
//    handheld's buttons, F1 to F6 its application buttons (VK_APP1..VK_APP6).
//    What the host's keyboard types (SDL's text input, in the host's layout, accents
//    and composed characters too) reaches the focused window as characters
//    (platform::PostCharacter), and Backspace, Delete, Tab, End, Shift and Ctrl as
//    their keys, so a field takes typing and Tab moves between a dialog's controls;
//    a letter pressed with Ctrl held, which types nothing, passes as its key (Ctrl+A
//    selects a field's text).
//    Closing the window closes the program's boxes and modal dialogs and then its
//    main window (platform::PostCloseToMainWindow), or sends WM_QUIT to the thread
//    that started the host when there is no main window. The window runs on a
//    thread of its own, which shows a new frame whenever something was drawn
//    through the window system.
//
// PATHLUME_SCREENSHOT=file.png makes the program write its screen to that file when
// the host stops (StopHost, or the program's normal exit): the screen as it is then,
// or, when the main window is gone by then, as it was just before the main window
// was destroyed.
//
// PATHLUME_SCRIPT=file drives a run for tests and demonstrations, with either backend.
// It is not passed on to the programs a program starts: a started program reads
// PATHLUME_SCRIPT_<NAME> instead (its file name without ".exe" in upper case, as
// PATHLUME_SCRIPT_PORTSCOUT), which any program reads before PATHLUME_SCRIPT.
// One line each, blank lines and lines beginning with '#' aside:
//   at MS ACTION    MS milliseconds of the kernel clock after the program's first
//                   window showed (a box or dialog before the main window too)
//   idle ACTION     when the user-interface thread then first has nothing queued or
//                   to paint
//   when TEXT ACTION  once TEXT (a word, or "quoted text") is part of a text that
//                   shows on the screen, in a window a user can act on (not one that
//                   a box or modal dialog disables), and came there after the last
//                   line before this one that acts on the screen ran (after the start
//                   when none did: a shot or an answer changes nothing there), looked
//                   at every 50 ms and just before a top-level window that shows goes
//                   (its action then runs at the next look); when 60 s of the kernel
//                   clock pass
//                   without it, the program ends with status 2 and a line on stderr,
//                   a modal dialog up or not; a line that waits 10 s while a box or a
//                   modal dialog is up says so on stderr; both lines name the texts
//                   that show then. In a window (someone answers the boxes) it waits
//                   without a limit and says nothing: closing the window ends the run
//   when TEXT after MS ACTION  as when TEXT ACTION, the action MS milliseconds of
//                   the kernel clock after the text showed (what a user sees before
//                   acting; the lines after it wait for the action as for any)
//   ACTION          answer and file wait for their box or dialog from the start; any
//                   other plain action runs as "at 0"
// Actions: tap X Y (screen pixels); hold X Y MS (a press at X Y held MS milliseconds
// of the kernel clock, then released); drag X1 Y1 X2 Y2 [MS] (a press at X1 Y1, the
// pen moved along the line to X2 Y2 over MS milliseconds of the kernel clock, 500
// without it, a move every 20 ms, then let go there; the two points differ); key
// NAME|CODE (the virtual-key names without
// "VK_": RETURN, ESCAPE, LEFT, UP, F1-F12, APP1-APP6, a letter or digit; or a key
// code); command ID (WM_COMMAND to the main window, as its menu sends it; refused
// while a box or a modal dialog other than the main window is up, since no user
// reaches the menu then); press ID (a tap in the middle of control ID of the window
// in front, at any depth: a dialog while one runs, else the main window; refused
// when the control is not there, hidden, disabled or covered where it would be
// tapped); close (as the window's close button: WM_CLOSE to the open boxes and
// dialogs, then to the main window); resume (a power resume); shot FILE.png (and its
// list FILE.txt, as below); every MS
// shots DIR (from then on, every MS: DIR/NNNNNN.png and DIR/NNNNNN.txt, first "@ T",
// the ms after the first window showed when the shot was taken, then the texts its
// picture shows, each once, in the order they came onto the screen: not one painted
// over since, nor under a window above it, "X Y TEXT" a line, screen pixels, UTF-8; a
// shot the program was too busy to take in time is not taken, so T says when each one
// was);
// pick ID TEXT|N (control ID of the window in front, at any depth, takes a user's
// choice with the notifications a click sends: the combo or list item beginning with
// TEXT, blanks around texts aside; the tree item TEXT, "Parent/Child" for a child, by
// a click on its state image; trackbar position N; the tab whose text begins with
// TEXT, by a tap on it; no such control or item ends the program with status 2);
// answer ID
// (a tap on button ID of the next box, once it is drawn and in front: a message box or
// one of the program's own; no such button ends the run with status 2); file
// PATH|cancel (on the next file dialog, once drawn: the device path typed into its
// name field and OK tapped, or Cancel tapped). Boxes and file dialogs are drawn with
// either backend; headless with a script, one no answer is queued for waits for the
// script's taps; headless without a script, it taps its default at once. Actions and
// shots run on the user-interface thread between two messages. A refused line ends
// the run with exit status 2 and a line on stderr naming it. A script that cannot be
// read or has a line that is not understood ends the program at StartHost with exit
// status 2 and a line on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace platform {

enum class HostBackend {
    Automatic,  // PATHLUME_BACKEND (headless|sdl), else SDL when a display is there
    Headless,
    Sdl,
};

struct HostOptions {
    int width = 240;
    int height = 320;
    int dpi = 96;
    HostBackend backend = HostBackend::Automatic;
    std::string title = "pathlume";
};

// Sets the screen mode and starts the backend; an SDL backend that cannot open its
// window falls back to headless (saying so on stderr). Returns the backend running.
// A host already running is stopped first.
HostBackend StartHost(const HostOptions& options);
// As StartHost, but a window opens while the caller goes on starting: whatever needs
// the backend (a box or a file dialog, a sound, a frame read, the stop) waits for the
// window then, and a window that did not open leaves the program headless there. A
// window asked for by PATHLUME_BACKEND=sdl is still opened before this returns.
void BeginHost(const HostOptions& options);
// Writes the screenshot when asked for and stops the backend.
void StopHost();
HostBackend CurrentHostBackend();

// For tests of a backend.
struct HostFrame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
};
// Shows the screen as it is now and returns what the backend's window holds (an empty
// frame for the headless backend).
HostFrame PresentAndReadHostFrame();
// How many frames the backend has shown since it started.
uint64_t HostFramesPresented();

}  // namespace platform
