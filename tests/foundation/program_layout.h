// The navigation program's screens under the layout check: while a LayoutWatch
// lives, every dialog made from a template is checked as it opens.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pathlume/foundation/map_button.h"
#include "pathlume/foundation/owner_draw.h"
#include "platform/user/dialog_watch.h"
#include "tests/foundation/screen_layout.h"

namespace screen_testing {

// The font an owner-drawn button of the program draws with.
inline HFONT ProgramControlFont(HWND control) {
    CWnd* window = CWnd::FromHandlePermanent(control);
    CFont* font = nullptr;
    if (auto* image = dynamic_cast<CImageButton*>(window))
        font = image->font;
    else if (auto* button = dynamic_cast<CMapButton*>(window))
        font = button->font;
    return font ? static_cast<HFONT>(font->GetSafeHandle()) : nullptr;
}

// Each fault of the window's layout as a test failure, under the name.
inline void ExpectWholeLayout(HWND window, const std::string& name) {
    for (const std::string& fault : LayoutFaults(window, ProgramControlFont))
        ADD_FAILURE() << name << ": " << fault;
}

class LayoutWatch {
  public:
    // `form` names the screen's form in the failures.
    explicit LayoutWatch(std::string form) : form_(std::move(form)) {
        platform::WatchDialogs([this](HWND dialog, WORD templateId) {
            ExpectWholeLayout(dialog, form_ + ", template " + std::to_string(templateId));
            checked_.insert(templateId);
        });
    }
    ~LayoutWatch() { platform::WatchDialogs(nullptr); }
    LayoutWatch(const LayoutWatch&) = delete;
    LayoutWatch& operator=(const LayoutWatch&) = delete;

    // The templates of the dialogs checked so far.
    const std::set<WORD>& Checked() const { return checked_; }

  private:
    std::string form_;
    std::set<WORD> checked_;
};

}  // namespace screen_testing
