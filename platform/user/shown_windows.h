// What a user sees in front: the modal loops running and the window shown at a point.
// Apart from user.h: only the script runner and the modal loops need it.
#pragma once

#include <optional>

#include "platform/user/user.h"

namespace platform {

// Marks a modal loop that is not the window system's own (a class library's) while it
// runs, for NewestModalDialog.
class ModalLoopScope {
  public:
    explicit ModalLoopScope(HWND dialog);
    ~ModalLoopScope();
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;

  private:
    HWND dialog_;
};
// The dialog of the newest modal loop running (a box, a dialog, a class library's
// dialog), leaving out `besides` (a program whose main window is itself a modal
// dialog); null when none runs.
HWND NewestModalDialog(HWND besides = nullptr);
// The topmost window shown at a screen point, enabled or not: what a user sees
// there. Null where no window is.
HWND WindowShownAt(POINT point);
// Where a user's tap on the control lands: the middle of the part of it that shows,
// when it is shown, enabled (its window too) and not covered there; nothing otherwise.
std::optional<POINT> ControlTapPoint(HWND control);
// A box or file dialog that is still up though a scripted answer will end it: the
// taps of that answer were posted (within the last 5 s), or the box is in front and
// an answer it takes waits. Null when there is none.
HWND AnsweredBoxGoing();

}  // namespace platform
