// Buttons, statics and edit controls driven through the input queue.
#include <gtest/gtest.h>

#include "tests/platform/user/test_window.h"

namespace {

using namespace user_testing;

// Fixture for the standard control classes: each test makes children of one top-level parent,
// drives them through posted input or direct messages, and reads the parent's WM_COMMAND
// notifications back from the messages UserTest records.
class StandardControlsTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        parent_ = MakeTopLevel({0, 0, 240, 320});
        // Drains the messages produced by creating the parent, so each test starts from a settled
        // queue before it makes its own controls or clears the record.
        platform::PumpUntilIdle();
    }

    // Converts the rectangle to position plus size, so {10, 10, 90, 40} becomes x 10, y 10, width
    // 80, height 30. For a child window the HMENU slot carries the control ID, which is the value
    // Codes and CountOf later match in LOWORD(wParam).
    HWND Make(LPCWSTR className, LPCWSTR text, DWORD style, RECT r, int id) {
        return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, parent_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }

    // The notification codes the parent got from one control, in order.
    static std::vector<int> Codes(int id) {
        std::vector<int> out;
        // Walks every recorded WM_COMMAND in arrival order; the low word of wParam is the sender's
        // ID and the high word the notification code.
        for (const Seen& seen : SeenOf(WM_COMMAND)) {
            if (LOWORD(seen.wParam) == id) {
                out.push_back(HIWORD(seen.wParam));
            }
        }
        return out;
    }

    static int CountOf(int id, int code) {
        // The record only empties on ClearSeen, so the counts tests compare against are running
        // totals, not per-step counts.
        auto codes = Codes(id);
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }

    // Taps far apart in time, so two taps on one control are not a double click.
    static void Tap(POINT point) {
        platform::PostTap(point);
        // Pumping after the clock moves means the tap's down and up are both handled before the
        // helper returns, so the caller can check state at once.
        platform::AdvanceClockAndPump(1000);
    }

    static void Type(const std::u16string& text) {
        for (char16_t c : text) {
            // Letter virtual-key codes are the uppercase ASCII values, so 'a' is posted as 'A'.
            // Every other unit is posted unchanged, which only lines up with a key for digits and
            // the like.
            UINT key = c >= u'a' && c <= u'z' ? c - u'a' + 'A' : c;
            platform::PostKeyPress(key);
        }
        platform::PumpUntilIdle();
    }

    static std::u16string TextOf(HWND hwnd) {
        // The zeroed buffer guarantees a terminator even if nothing is copied; text beyond 255
        // units is cut off.
        WCHAR buffer[256] = {};
        GetWindowTextW(hwnd, buffer, 256);
        return buffer;
    }

    ManualClock clock_;
    HWND parent_ = nullptr;
};

TEST_F(StandardControlsTest, AButtonClicksOnlyWhenReleasedOverIt) {
    HWND button = Make(u"BUTTON", u"OK", BS_PUSHBUTTON, {10, 10, 90, 40}, 7);
    platform::PumpUntilIdle();
    ClearSeen();

    // Pressed, dragged off and released outside: the press shows, then nothing.
    platform::PostPointerDown({50, 25});
    platform::PumpUntilIdle();
    // The press lands inside the 10..90 by 10..40 button, so it captures the pointer and shows
    // pushed before any release.
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    platform::PostPointerMove({150, 150});
    platform::PumpUntilIdle();
    // Still captured, the pointer has left the button, so the pushed look is taken back without a
    // click.
    EXPECT_FALSE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    platform::PostPointerUp({150, 150});
    platform::AdvanceClockAndPump(1000);
    EXPECT_EQ(CountOf(7, BN_CLICKED), 0);
    // Release ends the capture even though it happened outside the button.
    EXPECT_EQ(GetCapture(), nullptr);

    // Dragged back in and released inside: one click, carrying the button.
    platform::PostPointerDown({50, 25});
    // All four events are queued before one pump, so they are handled in order as one gesture; the
    // final up at (20, 20) is back inside.
    platform::PostPointerMove({150, 150});
    platform::PostPointerMove({20, 20});
    platform::PostPointerUp({20, 20});
    platform::PumpUntilIdle();
    ASSERT_EQ(CountOf(7, BN_CLICKED), 1);
    EXPECT_EQ(SeenOf(WM_COMMAND).back().lParam, reinterpret_cast<LPARAM>(button));
    // The click also gives the button focus, which is why the Space key below reaches it.
    EXPECT_EQ(GetFocus(), button);

    // Space presses it from the keyboard; a disabled button ignores BM_CLICK.
    platform::PostKeyPress(VK_SPACE);
    platform::PumpUntilIdle();
    EXPECT_EQ(CountOf(7, BN_CLICKED), 2);
    EnableWindow(button, FALSE);
    // BM_CLICK is sent, not posted, so the count can be checked straight after without pumping.
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(CountOf(7, BN_CLICKED), 2);
}

TEST_F(StandardControlsTest, CheckBoxesAndRadioButtonsKeepTheirState) {
    HWND autoCheck = Make(u"Button", u"auto", BS_AUTOCHECKBOX, {10, 10, 110, 30}, 1);
    HWND plainCheck = Make(u"Button", u"plain", BS_CHECKBOX, {10, 40, 110, 60}, 2);
    HWND threeState = Make(u"Button", u"three", BS_AUTO3STATE, {10, 70, 110, 90}, 3);
    platform::PumpUntilIdle();

    // (20, 20) lies in the auto check box; two taps toggle it on and off, giving two clicks.
    Tap({20, 20});
    EXPECT_EQ(SendMessageW(autoCheck, BM_GETCHECK, 0, 0), BST_CHECKED);
    Tap({20, 20});
    EXPECT_EQ(SendMessageW(autoCheck, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(CountOf(1, BN_CLICKED), 2);

    // A plain check box only tells; its owner checks it.
    Tap({20, 50});
    EXPECT_EQ(SendMessageW(plainCheck, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(CountOf(2, BN_CLICKED), 1);
    SendMessageW(plainCheck, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(plainCheck, BM_GETCHECK, 0, 0), BST_CHECKED);
    // Indeterminate is for three-state boxes only.
    SendMessageW(plainCheck, BM_SETCHECK, BST_INDETERMINATE, 0);
    // The indeterminate request is ignored for a two-state box, so it keeps the checked state set
    // just before.
    EXPECT_EQ(SendMessageW(plainCheck, BM_GETCHECK, 0, 0), BST_CHECKED);

    std::vector<LRESULT> cycle;
    // Starting unchecked, three taps on the three-state box at (20, 80) walk checked,
    // indeterminate, unchecked.
    for (int i = 0; i < 3; ++i) {
        Tap({20, 80});
        cycle.push_back(SendMessageW(threeState, BM_GETCHECK, 0, 0));
    }
    EXPECT_EQ(cycle, (std::vector<LRESULT>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));
}

TEST_F(StandardControlsTest, AutoRadioButtonsUncheckTheRestOfTheirGroupOnly) {
    // WS_GROUP on a and on d starts two groups: a, b and c form one, d begins the next.
    HWND a = Make(u"Button", u"a", BS_AUTORADIOBUTTON | WS_GROUP, {10, 10, 110, 30}, 1);
    HWND b = Make(u"Button", u"b", BS_AUTORADIOBUTTON, {10, 40, 110, 60}, 2);
    HWND c = Make(u"Button", u"c", BS_AUTORADIOBUTTON, {10, 70, 110, 90}, 3);
    HWND d = Make(u"Button", u"d", BS_AUTORADIOBUTTON | WS_GROUP, {10, 100, 110, 120}, 4);
    platform::PumpUntilIdle();
    SendMessageW(d, BM_SETCHECK, BST_CHECKED, 0);

    // Tapping a and then c at (20, 80) leaves only c checked in its group, while d, set directly
    // beforehand, is untouched.
    Tap({20, 20});
    Tap({20, 80});
    EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(d, BM_GETCHECK, 0, 0), BST_CHECKED);  // another group
    // Tapped again it stays checked and tells again.
    Tap({20, 80});
    EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_CHECKED);
    // Two clicks on c: the first tap and the repeat tap on an already checked button.
    EXPECT_EQ(CountOf(3, BN_CLICKED), 2);
}

TEST_F(StandardControlsTest, DialogCodesAndTheDefaultPushStyle) {
    struct Case {
        DWORD style;
        LRESULT code;
    };
    const Case cases[] = {
        {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
        {BS_AUTOCHECKBOX, DLGC_BUTTON},
        {BS_GROUPBOX, DLGC_STATIC},
        {BS_OWNERDRAW, DLGC_BUTTON},
    };
    // Each case reuses ID 9, so the window is destroyed before the next case is made.
    for (const Case& c : cases) {
        HWND button = Make(u"Button", u"x", c.style, {0, 0, 50, 20}, 9);
        EXPECT_EQ(SendMessageW(button, WM_GETDLGCODE, 0, 0), c.code) << c.style;
        DestroyWindow(button);
    }
    HWND edit = Make(u"Edit", u"", 0, {0, 0, 50, 20}, 9);
    EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, 0, 0),
              DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
    // This static is made inline only to ask its code and is left to the parent.
    EXPECT_EQ(SendMessageW(Make(u"Static", u"", 0, {0, 0, 5, 5}, 8), WM_GETDLGCODE, 0, 0),
              DLGC_STATIC);

    // The dialog manager moves the default look between push buttons.
    HWND push = Make(u"Button", u"OK", BS_PUSHBUTTON | WS_TABSTOP, {0, 0, 50, 20}, 1);
    // BM_SETSTYLE swaps only the button type bits; masking with BS_TYPEMASK | WS_TABSTOP shows the
    // new type while WS_TABSTOP survives.
    SendMessageW(push, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(push, GWL_STYLE)) & (BS_TYPEMASK | WS_TABSTOP),
              static_cast<DWORD>(BS_DEFPUSHBUTTON | WS_TABSTOP));
    EXPECT_EQ(SendMessageW(push, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
}

TEST_F(StandardControlsTest, AnOwnerDrawnButtonAsksItsParentToDrawItsState) {
    std::vector<DRAWITEMSTRUCT> draws;
    // The structure is copied because lParam points at it only while WM_DRAWITEM is being handled;
    // returning TRUE tells the button the parent drew it.
    SetHandler(parent_, [&](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
        if (message != WM_DRAWITEM) {
            return false;
        }
        draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        *result = TRUE;
        return true;
    });
    HWND button = Make(u"Button", u"", BS_OWNERDRAW, {10, 10, 60, 40}, 5);
    platform::PumpUntilIdle();
    // Creation and the first paint ask the parent to draw at least once.
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(draws.back().CtlID, 5u);
    EXPECT_EQ(draws.back().hwndItem, button);
    EXPECT_EQ(draws.back().itemState & ODS_SELECTED, 0u);
    // rcItem is in the button's client space: 60 - 10 = 50 wide, 40 - 10 = 30 high.
    RECT expected{0, 0, 50, 30};
    EXPECT_TRUE(EqualRect(&draws.back().rcItem, &expected));

    platform::PostPointerDown({20, 20});
    platform::PumpUntilIdle();
    // Pressing inside both selects the button and focuses it, and both show in the next draw
    // request.
    EXPECT_TRUE(draws.back().itemState & ODS_SELECTED);
    EXPECT_TRUE(draws.back().itemState & ODS_FOCUS);
    platform::PostPointerUp({20, 20});
    platform::PumpUntilIdle();
    EXPECT_FALSE(draws.back().itemState & ODS_SELECTED);
    EXPECT_EQ(CountOf(5, BN_CLICKED), 1);
    // BM_SETSTATE shows and takes back the pressed look.
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    platform::PumpUntilIdle();
    EXPECT_TRUE(draws.back().itemState & ODS_SELECTED);
    SendMessageW(button, BM_SETSTATE, FALSE, 0);
    platform::PumpUntilIdle();
    EXPECT_FALSE(draws.back().itemState & ODS_SELECTED);
}

TEST_F(StandardControlsTest, APushButtonDrawsAFrameAFaceAndItsCaption) {
    // The recording has to exist before the button is made so the first paint's text calls are
    // captured.
    platform::TextRecording recording;
    HWND button = Make(u"Button", u"Go", BS_DEFPUSHBUTTON, {20, 20, 100, 50}, 1);
    platform::PumpUntilIdle();
    HDC screen = GetDC(nullptr);
    // x 20 is the button's left edge; a default push button draws its frame two pixels thick, so x
    // 21 has the frame colour too, while (25, 23) is inside on the face.
    EXPECT_EQ(GetPixel(screen, 20, 35), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(GetPixel(screen, 21, 35),
              GetSysColor(COLOR_WINDOWFRAME));  // the default's second line
    EXPECT_EQ(GetPixel(screen, 25, 23), GetSysColor(COLOR_BTNFACE));
    ReleaseDC(nullptr, screen);
    bool drawn = false;
    for (const auto& text : recording.Texts()) {
        if (text.window == button && text.text == u"Go") {
            drawn = true;
            // The caption must fall between the button's left edge 20 and right edge 100.
            EXPECT_GT(text.onSurface.x, 20);
            EXPECT_LT(text.onSurface.x, 100);
        }
    }
    EXPECT_TRUE(drawn);

    // The parent's colour answer paints the face.
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    // The brush the parent returns for WM_CTLCOLORBTN is what fills the face on the repaint forced
    // below.
    SetHandler(parent_, [&](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != WM_CTLCOLORBTN) {
            return false;
        }
        *result = reinterpret_cast<LRESULT>(green);
        return true;
    });
    InvalidateRect(button, nullptr, TRUE);
    platform::PumpUntilIdle();
    screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, 25, 23), RGB(0, 160, 0));
    ReleaseDC(nullptr, screen);
    // The handler still hands out the brush, so the button goes before the brush is deleted.
    DestroyWindow(button);
    DeleteObject(green);
}

TEST_F(StandardControlsTest, AStaticLetsThePointerThroughUnlessItNotifies) {
    // A plain child under both statics, later sent to the bottom of the z order so the statics lie
    // on top of it.
    HWND under = MakeChild(parent_, {0, 100, 240, 200}, 50);
    Make(u"Static", u"label", SS_LEFT, {10, 110, 100, 130}, 51);
    HWND notifying = Make(u"Static", u"link", SS_NOTIFY, {10, 150, 100, 170}, 52);
    SetWindowPos(under, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    platform::PumpUntilIdle();
    ClearSeen();

    // (20, 120) hits the label without SS_NOTIFY and falls through to the window beneath; (20,
    // 160) hits the notifying static, which answers with STN_CLICKED.
    Tap({20, 120});
    Tap({20, 160});
    auto downs = SeenOf(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, under);
    // The window beneath starts at y 100, so the tap at (20, 120) arrives as (20, 20) in its
    // space.
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 20);  // in the window beneath's coordinates
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 20);
    EXPECT_EQ(Codes(52), std::vector<int>{STN_CLICKED});
    EXPECT_EQ(SendMessageW(notifying, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(StandardControlsTest, ABitmapStaticTakesTheBitmapsSizeAndLeavesItToTheCaller) {
    HDC dc = CreateCompatibleDC(nullptr);
    // A 30 by 12 bitmap is filled red off screen; the DC and brush are freed first so the object
    // count baseline below includes only the bitmap among them.
    HBITMAP picture = CreateCompatibleBitmap(dc, 30, 12);
    HGDIOBJ old = SelectObject(dc, picture);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 30, 12};
    FillRect(dc, &all, red);
    SelectObject(dc, old);
    DeleteObject(red);
    DeleteDC(dc);
    int objects = platform::CountGdiObjects();

    // Made 1 by 1; setting a bitmap resizes the static to the bitmap's 30 by 12.
    HWND image = Make(u"Static", nullptr, SS_BITMAP, {50, 60, 51, 61}, 1010);
    // STM_SETIMAGE answers with the image it replaces, which is none for a new static.
    EXPECT_EQ(SendMessageW(image, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)),
              0);
    RECT box{};
    GetWindowRect(image, &box);
    EXPECT_EQ(box.right - box.left, 30);
    EXPECT_EQ(box.bottom - box.top, 12);
    platform::PumpUntilIdle();
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, 50, 60), RGB(255, 0, 0));
    // The far corner is (50 + 30 - 1, 60 + 12 - 1), so both corners red means the whole bitmap is
    // drawn.
    EXPECT_EQ(GetPixel(screen, 79, 71), RGB(255, 0, 0));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(SendMessageW(image, STM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(picture));
    // Setting no image hands back the bitmap, detaching it from the static.
    EXPECT_EQ(SendMessageW(image, STM_SETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(picture));
    DestroyWindow(image);
    // Destroying the static frees nothing of the caller's, and the bitmap can still be deleted, so
    // the caller keeps ownership.
    EXPECT_EQ(platform::CountGdiObjects(), objects);
    EXPECT_TRUE(DeleteObject(picture));
}

TEST_F(StandardControlsTest, EditTypingBackspaceAndTheLimit) {
    HWND edit = Make(u"Edit", u"", WS_BORDER | ES_AUTOHSCROLL, {10, 10, 200, 30}, 3);
    SendMessageW(edit, EM_LIMITTEXT, 5, 0);
    SetFocus(edit);
    platform::PumpUntilIdle();
    ClearSeen();

    // With a limit of 5, "abc" makes three changes; Backspace makes the fourth and leaves "ab".
    Type(u"abc");
    EXPECT_EQ(TextOf(edit), u"abc");
    EXPECT_EQ(CountOf(3, EN_CHANGE), 3);
    platform::PostKeyPress(VK_BACK);
    platform::PumpUntilIdle();
    EXPECT_EQ(TextOf(edit), u"ab");
    Type(u"1234");
    // "1" to "3" fill the field to five; "4" is refused with one EN_MAXTEXT and no change, so
    // changes total 4 + 3 = 7.
    EXPECT_EQ(TextOf(edit), u"ab123");
    EXPECT_EQ(CountOf(3, EN_MAXTEXT), 1);
    EXPECT_EQ(CountOf(3, EN_CHANGE), 7);

    // The caret moves with the arrows; Delete takes the character after it.
    platform::PostKeyPress(VK_HOME);
    platform::PostKeyPress(VK_RIGHT);
    platform::PostKeyPress(VK_DELETE);
    platform::PumpUntilIdle();
    // Home then Right puts the caret at 1, so Delete removes the "b".
    EXPECT_EQ(TextOf(edit), u"a123");
    // Seeded with 9 so the check proves EM_GETSEL wrote both values.
    DWORD start = 9;
    DWORD end = 9;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 1u);
    // Backspace at the start does nothing and says nothing.
    int changes = CountOf(3, EN_CHANGE);
    platform::PostKeyPress(VK_HOME);
    platform::PostKeyPress(VK_BACK);
    platform::PumpUntilIdle();
    EXPECT_EQ(TextOf(edit), u"a123");
    EXPECT_EQ(CountOf(3, EN_CHANGE), changes);
}

// A character beyond the basic plane (an emoji) comes as two units, as the window
// types it; the caret, Backspace and Delete take it whole, and Ctrl+A selects all.
TEST_F(StandardControlsTest, EditTakesACharacterOfTwoUnitsWholeAndCtrlASelectsAll) {
    HWND edit = Make(u"Edit", u"", WS_BORDER | ES_AUTOHSCROLL, {10, 10, 200, 30}, 3);
    SetFocus(edit);
    platform::PumpUntilIdle();
    // Posts raw UTF-16 units as characters, so a surrogate pair arrives as two separate units.
    auto typeUnits = [](const std::u16string& text) {
        for (char16_t c : text) {
            platform::PostCharacter(c);
        }
        platform::PumpUntilIdle();
    };
    auto press = [](std::initializer_list<UINT> keys) {
        for (UINT key : keys) {
            platform::PostKeyPress(key);
        }
        platform::PumpUntilIdle();
    };
    const std::u16string smile = u"\U0001F600";
    typeUnits(u"ab" + smile);
    EXPECT_EQ(TextOf(edit), u"ab" + smile);
    // Backspace removes both units of the emoji at once, so typing "z" afterward gives "abz".
    press({VK_BACK});
    typeUnits(u"z");
    EXPECT_EQ(TextOf(edit), u"abz");

    typeUnits(smile + u"y");
    // From the end of "abz" + emoji + "y", the first Left steps over "y" to 5 and the second over
    // the pair to 3; Delete then removes the pair.
    press({VK_LEFT, VK_LEFT, VK_DELETE});
    EXPECT_EQ(TextOf(edit), u"abzy");
    typeUnits(smile);
    // After typing the emoji again the caret is at 5; Right goes to 6, and two Lefts step over "y"
    // and then over the pair, landing at 3, where "x" goes in.
    press({VK_RIGHT, VK_LEFT, VK_LEFT});
    typeUnits(u"x");
    EXPECT_EQ(TextOf(edit), u"abzx" + smile + u"y");
    // A caret asked for inside the pair goes before it.
    SendMessageW(edit, EM_SETSEL, 5, 5);
    // In "abzx" + emoji + "y" the pair sits at units 4 and 5, so 5 falls inside it and the caret
    // snaps back to 4.
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELRESULT(4, 4));

    platform::PostKeyDown(VK_CONTROL);
    platform::PostKeyPress('A');
    platform::PostKeyUp(VK_CONTROL);
    platform::PumpUntilIdle();
    // Ctrl+A selects all seven units without changing the text; typing "q" then replaces the whole
    // selection.
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELRESULT(0, 7));
    EXPECT_EQ(TextOf(edit), u"abzx" + smile + u"y");
    typeUnits(u"q");
    EXPECT_EQ(TextOf(edit), u"q");
}

TEST_F(StandardControlsTest, EditSelectionReplacementAndStyles) {
    HWND edit = Make(u"Edit", u"hello world", ES_AUTOHSCROLL, {10, 10, 200, 30}, 4);
    // An end of -1 means the end of the text, here 11 units.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELRESULT(0, 11));
    SendMessageW(edit, EM_SETSEL, 6, 11);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"there"));
    EXPECT_EQ(TextOf(edit), u"hello there");
    // After replacing units 6 to 11 the caret sits just past the inserted "there".
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELRESULT(11, 11));
    // Out-of-range ends are clamped, a reversed pair keeps its order of anchor and caret.
    SendMessageW(edit, EM_SETSEL, 50, 2);
    // 50 is clamped to the length 11, and EM_GETSEL reports the smaller end in the low word and
    // the larger in the high word.
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELRESULT(2, 11));

    struct Case {
        DWORD style;
        const char16_t* typed;
        const char16_t* kept;
    };
    const Case cases[] = {
        {ES_NUMBER, u"a1b2", u"12"},
        {ES_UPPERCASE, u"ab", u"AB"},
        {ES_LOWERCASE, u"AB", u"ab"},
        {ES_READONLY, u"ab", u""},
    };
    for (const Case& c : cases) {
        HWND field = Make(u"Edit", u"", c.style | ES_AUTOHSCROLL, {10, 40, 200, 60}, 5);
        for (const char16_t* p = c.typed; *p; ++p) {
            // Characters are sent straight to the field, so no focus or pumping is needed.
            SendMessageW(field, WM_CHAR, *p, 0);
        }
        EXPECT_EQ(TextOf(field), c.kept) << c.style;
        DestroyWindow(field);
    }

    // A password field keeps the text and shows stars.
    platform::TextRecording recording;
    HWND password = Make(u"Edit", u"secret", ES_PASSWORD, {10, 70, 200, 90}, 6);
    platform::PumpUntilIdle();
    EXPECT_EQ(TextOf(password), u"secret");
    bool starred = false;
    for (const auto& text : recording.Texts()) {
        EXPECT_FALSE(text.window == password && text.text.find(u"secret") != std::u16string::npos);
        // "secret" is six units, so six stars are expected on screen.
        starred = starred || (text.window == password && text.text == u"******");
    }
    EXPECT_TRUE(starred);
}

TEST_F(StandardControlsTest, ANarrowFieldScrollsWithTheCaretOrRefusesWithoutAutoScroll) {
    // Only 40 pixels wide; twenty wide "W" characters overflow it.
    HWND scrolling = Make(u"Edit", u"", ES_AUTOHSCROLL, {10, 10, 50, 30}, 8);
    HWND fixed = Make(u"Edit", u"", 0, {10, 40, 50, 60}, 9);
    for (HWND edit : {scrolling, fixed}) {
        for (int i = 0; i < 20; ++i) {
            SendMessageW(edit, WM_CHAR, u'W', 0);
        }
    }
    EXPECT_EQ(TextOf(scrolling).size(), 20u);
    size_t kept = TextOf(fixed).size();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 20u);
    // The fixed field refuses each character that does not fit and sends one EN_MAXTEXT per
    // refusal, 20 - kept in all.
    EXPECT_EQ(CountOf(9, EN_MAXTEXT), static_cast<int>(20 - kept));

    // Repaints the scrolling field under a fresh recording and returns the leftmost x its text was
    // drawn at; 1000 remains if nothing was drawn, which would fail the check below.
    auto drawnAt = [&]() {
        platform::TextRecording recording;
        InvalidateRect(scrolling, nullptr, TRUE);
        platform::PumpUntilIdle();
        LONG x = 1000;
        for (const auto& text : recording.Texts()) {
            if (text.window == scrolling) {
                x = std::min(x, text.onSurface.x);
            }
        }
        return x;
    };
    // The field's left edge is at x 10, so text starting further left has been scrolled out of
    // view.
    EXPECT_LT(drawnAt(), 10);  // the start is scrolled off to the left
    SendMessageW(scrolling, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(drawnAt(), 12);  // back at the margin
}

TEST_F(StandardControlsTest, EditTellsFocusAndATapPlacesTheCaret) {
    HWND edit = Make(u"Edit", u"abcdef", ES_AUTOHSCROLL, {10, 10, 200, 30}, 6);
    platform::PumpUntilIdle();
    ClearSeen();
    // Ten is the field's left edge, so 12 is before the first character; the seen record was
    // cleared, so EN_SETFOCUS is the only notification so far.
    Tap({12, 20});  // left of the first character
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(Codes(6), std::vector<int>{EN_SETFOCUS});
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELRESULT(0, 0));
    // x 199 lies beyond the end of "abcdef", so the caret goes to 6.
    Tap({199, 20});  // past the last
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELRESULT(6, 6));
    SetFocus(parent_);
    EXPECT_EQ(Codes(6), (std::vector<int>{EN_SETFOCUS, EN_KILLFOCUS}));
}

TEST_F(StandardControlsTest, MultiLineEditMovesBetweenLines) {
    HWND edit = Make(u"Edit", u"", ES_MULTILINE | ES_WANTRETURN, {10, 10, 200, 100}, 7);
    // DLGC_WANTALLKEYS lets Enter reach the multi-line field instead of the dialog.
    EXPECT_TRUE(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
    SetFocus(edit);
    for (char16_t c : std::u16string(u"ab\rcd")) {
        SendMessageW(edit, WM_CHAR, c, 0);
    }
    EXPECT_EQ(TextOf(edit), u"ab\r\ncd");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 1, 0), 4);
    SendMessageW(edit, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELRESULT(2, 2));
    // Backspace at a line start takes the whole line break.
    SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_HOME, 0);
    SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    EXPECT_EQ(TextOf(edit), u"abcd");
}

}  // namespace
