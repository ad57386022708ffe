// A window's DC on the screen, as the window system builds it: only the window system
// needs this, so the other programs' sources do not see it.
#pragma once

#include <vector>

#include "platform/gdi/gdi.h"

namespace platform {

// A screen DC as CreateScreenDC(window, origin, clip, over) makes it that never
// draws into `hidden` (screen pixels): where the windows in front of `window` show,
// as a screen leaves them.
HDC CreateScreenDC(HWND window, POINT origin, const RECT& clip, std::vector<HWND> over,
                   std::vector<RECT> hidden);

}  // namespace platform
