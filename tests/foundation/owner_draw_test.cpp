// The image button: taps reach the parent as WM_COMMAND, and its text layout.
#include <gtest/gtest.h>

#include <vector>

#include "pathlume/foundation/owner_draw.h"
#include "pathlume/foundation/screen_draw.h"
#include "screen_test_support.h"

namespace {

// Expected in the low word of wParam of every command the parent receives.
constexpr UINT kImageButtonId = 42;

using screen_testing::CommandParent;

class ImageButtonTest : public screen_testing::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(parent.Make());
        // The button is created 40x15 at (20,100) in the parent, and the taps at (50,110) are
        // meant to land on it.
        ASSERT_TRUE(button.Create(u"OK", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                                  CRect(20, 100, 60, 115), &parent, kImageButtonId));
        platform::PumpUntilIdle();
    }
    void TearDown() override {
        button.DestroyWindow();
        parent.DestroyWindow();
        ScreenTest::TearDown();
    }

    // Draws the button's face and text into a bitmap of the given size and returns
    // the texts drawn.
    std::vector<platform::DrawnText> DrawInto(int width, int height) {
        // Calls DrawItem directly on a memory DC instead of waiting for a paint. TextsOf(dc) keeps
        // only the texts drawn on this DC, so an on-screen repaint at the same moment is not
        // counted.
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ old = SelectObject(dc, bitmap);
        platform::TextRecording recording;
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.hwndItem = button.GetSafeHwnd();
        item.hDC = dc;
        item.rcItem = RECT{0, 0, width, height};
        button.DrawItem(&item);
        auto texts = recording.TextsOf(dc);
        // The bitmap is selected out before it is deleted, because GDI does not delete a bitmap
        // while it is still selected into a DC.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return texts;
    }

    CommandParent parent;
    CImageButton button;
};

// With no images, SizeToBitmap fails and leaves the 40-wide rect untouched. After SetImages, it
// resizes the window to 64x26 and keeps the top-left corner at (20,100).
TEST_F(ImageButtonTest, SizesToItsFaceOnceItHasOne) {
    EXPECT_FALSE(button.SizeToBitmap());
    CRect before;
    button.GetClientRect(&before);
    EXPECT_EQ(before.Width(), 40);
    button.SetImages(367, &g_fontBold12, 0, RGB(255, 255, 255), 348, 18, 1);
    EXPECT_EQ(button.imageId, 367u);
    ASSERT_TRUE(button.SizeToBitmap());
    CRect window;
    button.GetWindowRect(&window);
    EXPECT_EQ(window.left, 20);
    EXPECT_EQ(window.top, 100);
    EXPECT_EQ(window.Width(), 64);
    EXPECT_EQ(window.Height(), 26);
}

// Every release that follows a press on the button sends the command, with the button's HWND as
// lParam. This holds even after a drag far outside. The pressed flag is 1 while the pointer is
// down and returns to 0 on release.
TEST_F(ImageButtonTest, EveryReleaseSendsTheCommandEvenOutside) {
    button.SetImages(367, &g_fontBold12, 0, RGB(255, 255, 255), 348, 18, 1);
    button.SizeToBitmap();
    platform::PostTap(POINT{50, 110});
    platform::PumpUntilIdle();
    ASSERT_EQ(parent.commands.size(), 1u);
    EXPECT_EQ(parent.commands[0].wParam, MAKEWPARAM(kImageButtonId, 0));
    EXPECT_EQ(parent.commands[0].lParam, reinterpret_cast<LPARAM>(button.GetSafeHwnd()));

    // Pressed on the button, slid off and released far away.
    platform::PostPointerDown(POINT{50, 110});
    platform::PumpUntilIdle();
    EXPECT_EQ(button.pressed, 1);
    platform::PostPointerMove(POINT{200, 300});
    platform::PostPointerUp(POINT{200, 300});
    platform::PumpUntilIdle();
    EXPECT_EQ(button.pressed, 0);
    ASSERT_EQ(parent.commands.size(), 2u);
    EXPECT_EQ(parent.commands[1].wParam, MAKEWPARAM(kImageButtonId, 0));
    EXPECT_EQ(GetCapture(), nullptr);

    // A tap elsewhere is not the button's.
    platform::PostTap(POINT{200, 300});
    platform::PumpUntilIdle();
    EXPECT_EQ(parent.commands.size(), 2u);
}

// Enter and VK_SELECT key-downs are consumed (TRUE), while Escape and key-ups pass on.
// WM_GETDLGCODE asks for all keys and also clears the extended style. A space with focus sends no
// command.
TEST_F(ImageButtonTest, KeysAreIgnoredAndEnterIsSwallowed) {
    MSG msg{button.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(button.PreTranslateMessage(&msg));
    msg.wParam = VK_SELECT;
    EXPECT_TRUE(button.PreTranslateMessage(&msg));
    msg.wParam = VK_ESCAPE;
    EXPECT_FALSE(button.PreTranslateMessage(&msg));
    msg.message = WM_KEYUP;
    msg.wParam = VK_RETURN;
    EXPECT_FALSE(button.PreTranslateMessage(&msg));

    SetWindowLongW(button.GetSafeHwnd(), GWL_EXSTYLE, WS_EX_CLIENTEDGE);
    EXPECT_EQ(button.SendMessage(WM_GETDLGCODE), DLGC_WANTALLKEYS);
    EXPECT_EQ(GetWindowLongW(button.GetSafeHwnd(), GWL_EXSTYLE), 0);

    button.SetFocus();
    platform::PostKeyPress(VK_SPACE);
    platform::PumpUntilIdle();
    EXPECT_TRUE(parent.commands.empty());
}

TEST_F(ImageButtonTest, TextLayout) {
    struct Case {
        const char* label;
        const char16_t* text;
        int iconMode;
        UINT align;
        int width;
        int height;
        std::vector<POINT> expected;  // top left of each line drawn; -1 = centred
    };
    // The line height is measured from the real font so the expected positions follow its metrics.
    // For example, if tmHeight is 14, centreY is (26-14)/2 = 6.
    const LONG lineHeight = [] {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(g_fontBold12));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        DeleteDC(dc);
        return metrics.tmHeight;
    }();
    const LONG centreY = (26 - lineHeight) / 2;
    // Lines start at x 10 unless an icon is shown, in which case they start at 37. On the 26-high
    // button the two lines start 7 above the single-line top of 5 and are 14 apart. The 70-high
    // button keeps them at 5 and 19.
    const Case cases[] = {
        {"one line, left with margin", u"Street", 0, 0x1, 120, 26, {{10, centreY}}},
        {"top alignment", u"Street", 0, 0x8 | 0x1, 120, 26, {{10, 5}}},
        {"bottom alignment", u"Street", 0, 0x20 | 0x1, 120, 26, {{10, 26 - lineHeight}}},
        {"two lines on a short button",
         u"Route\nOptions",
         0,
         0x8 | 0x1,
         120,
         26,
         {{10, 5 - 7}, {10, 5 - 7 + 14}}},
        {"two lines on a tall button",
         u"Route\nOptions",
         0,
         0x8 | 0x1,
         120,
         70,
         {{10, 5}, {10, 19}}},
        {"icon: text after it whatever the alignment", u"Street", 1, 0x4 | 0x8, 120, 26, {{37, 5}}},
    };
    for (const Case& c : cases) {
        // Each case calls SetImages again with its own mode and alignment before drawing. The icon
        // mode uses a different image id.
        button.SetImages(c.iconMode ? 348 : 367, &g_fontBold12, c.iconMode, RGB(0, 0, 0), 367,
                         c.align, 1);
        button.SetWindowText(c.text);
        auto texts = DrawInto(c.width, c.height);
        ASSERT_EQ(texts.size(), c.expected.size()) << c.label;
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].position.x, c.expected[i].x) << c.label << " line " << i;
            EXPECT_EQ(texts[i].position.y, c.expected[i].y) << c.label << " line " << i;
            EXPECT_EQ(texts[i].height, 12) << c.label;
        }
    }
}

// Right alignment puts the cell's right edge exactly at 120. Centring puts the left edge at
// (120-width)/2 within one pixel; for example, a width of 30 gives 45. Bottom alignment ends at 40
// even when the last argument is 0. Empty text draws nothing.
TEST_F(ImageButtonTest, CentredAndRightAlignedText) {
    button.SetImages(367, &g_fontBold12, 0, RGB(255, 255, 255), 348, 0x4, 1);
    button.SetWindowText(u"Next");
    auto right = DrawInto(120, 26);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].cell.right, 120);
    EXPECT_EQ(right[0].color, RGB(255, 255, 255));

    button.SetImages(367, &g_fontBold12, 0, RGB(255, 255, 255), 348, 18, 1);
    auto centred = DrawInto(120, 26);
    ASSERT_EQ(centred.size(), 1u);
    const LONG width = centred[0].cell.right - centred[0].cell.left;
    EXPECT_NEAR(centred[0].cell.left, (120 - width) / 2, 1);

    // Bottom alignment keeps to the bottom even on a button not marked single-line.
    button.SetImages(367, &g_fontBold12, 0, RGB(255, 255, 255), 348, 0x20, 0);
    auto bottom = DrawInto(120, 40);
    ASSERT_EQ(bottom.size(), 1u);
    EXPECT_EQ(bottom[0].cell.bottom, 40);

    button.SetWindowText(u"");
    EXPECT_TRUE(DrawInto(120, 26).empty());
}

}  // namespace
