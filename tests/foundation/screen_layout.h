// The layout check every screen passes on every form of its screen: each control lies
// inside the screen, no two overlap (a group frame or a picture may hold others
// whole), and each text fits its control in the control's font.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace screen_testing {

// The font a control draws its text with; WM_GETFONT's answer unless the resolver
// knows better (owner-drawn buttons keep theirs in their object).
using ControlFont = std::function<HFONT(HWND control)>;

// One line for each fault of the window and its direct children, naming the control
// by id and text; empty when the layout is whole.
std::vector<std::string> LayoutFaults(HWND window, const ControlFont& fontOf = nullptr);

}  // namespace screen_testing
