// The search screens' fixture: the search maps opened as the program opens them, a
// QVGA screen at scale 1 with the program's fonts, and the user files in the test's
// own folder.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pathlume/foundation/app_services.h"
#include "pathlume/search/keyboard_entry_dlg.h"
#include "platform/kernel/clock.h"
#include "tests/search/screen_script.h"
#include "tests/search/search_maps.h"

namespace search_test {

class SearchScreenTest : public SearchMapsTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Points the screen at another size and density (the scales follow).
    static void UseScreen(int width, int height, int dpi);

    WCHAR savedUserFolder_[MAX_PATH] = {};
};

// The texts drawn since the recording began, joined by "|".
std::u16string DrawnTexts(const platform::TextRecording& recording);

// The rectangle of the key that types `c` on the letters page.
inline RECT KeyFor(KeyboardEntryDlg& screen, uint8_t code) {
    const KeyLayout& layout = screen.CurrentLayout();
    for (int cell = 0; cell < kKeyCells; ++cell) {
        if (layout[static_cast<size_t>(cell)] == code)
            return screen.m_grid.KeyRect(layout, cell);
    }
    ADD_FAILURE() << "no key " << static_cast<int>(code);
    return RECT{};
}

// Steps that type each character of the text, a tap each, 200 ms apart.
template <class Dialog>
std::vector<typename Scripted<Dialog>::Step> TypeSteps(const std::string& text) {
    std::vector<typename Scripted<Dialog>::Step> steps;
    for (char c : text) {
        steps.push_back([c](Scripted<Dialog>& d) {
            platform::AdvanceClock(200);
            TapAt(KeyFor(d, static_cast<uint8_t>(c == ' ' ? 'f' : c)));
        });
    }
    return steps;
}

}  // namespace search_test
