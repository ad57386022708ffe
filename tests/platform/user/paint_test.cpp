// Invalid areas, WM_PAINT and what reaches the screen.
#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/user/test_window.h"

namespace {

using namespace user_testing;

// kBlack is the color SetUp paints over the whole screen, so any pixel still black after a test's
// paints was reached by no window.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Each window class here erases with a solid brush of its own color, so reading a screen pixel
// tells which window last painted it.
class PaintTest : public UserTest {
  protected:
    // Runs once, before any test of the suite, so the three recording classes and their brushes
    // last for every test.
    static void SetUpTestSuite() {
        RegisterRecordingClass(u"Red", CreateSolidBrush(kRed));
        RegisterRecordingClass(u"Green", CreateSolidBrush(kGreen));
        RegisterRecordingClass(u"Blue", CreateSolidBrush(kBlue));
    }
    void SetUp() override {
        UserTest::SetUp();
        // The screen is cleared after the base SetUp, so leftovers from earlier windows cannot
        // pass for a window's paint.
        FillScreen(kBlack);
    }

    static COLORREF At(int x, int y) {
        HDC dc = GetDC(nullptr);
        COLORREF color = GetPixel(dc, x, y);
        ReleaseDC(nullptr, dc);
        return color;
    }
    static void FillScreen(COLORREF color) {
        HDC dc = GetDC(nullptr);
        HBRUSH brush = CreateSolidBrush(color);
        // Covers 0..239 x 0..319, which holds every point that At reads in these tests.
        RECT all{0, 0, 240, 320};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        ReleaseDC(nullptr, dc);
    }
    // Keeps the order in which SeenOf returns the WM_PAINTs, and the tests compare against that
    // order, parent before child before popup.
    static std::vector<HWND> Painted() {
        std::vector<HWND> out;
        for (const Seen& seen : SeenOf(WM_PAINT)) {
            out.push_back(seen.hwnd);
        }
        return out;
    }
};

TEST_F(PaintTest, InvalidationsCoalesceIntoOnePaintOfTheirUnion) {
    HWND window = MakeWindowOf(u"Red", nullptr, {0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    platform::PumpUntilIdle();
    EXPECT_EQ(At(50, 50), kRed);
    FillScreen(kBlack);
    ClearSeen();
    PAINTSTRUCT painted{};
    // The handler only validates: BeginPaint does the erase with the class brush, and the
    // PAINTSTRUCT is kept for the checks below.
    SetHandler(window, [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != WM_PAINT) {
            return false;
        }
        BeginPaint(hwnd, &painted);
        EndPaint(hwnd, &painted);
        *result = 0;
        return true;
    });
    RECT first{10, 10, 20, 20};
    RECT second{50, 40, 60, 70};
    InvalidateRect(window, &first, FALSE);
    // Only this second call asks for an erase, yet the checks expect red at (10, 10), inside the
    // first rectangle, so the erase request applies to the whole union.
    InvalidateRect(window, &second, TRUE);
    RECT update;
    // The update area is already pending before any pump, and the pump's paint must then clear it.
    ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
    platform::PumpUntilIdle();

    ASSERT_EQ(Painted().size(), 1u);
    // The union of both rectangles: left min(10, 50) = 10, top min(10, 40) = 10, right max(20, 60)
    // = 60, bottom max(20, 70) = 70.
    RECT expected{10, 10, 60, 70};
    EXPECT_TRUE(EqualRect(&painted.rcPaint, &expected));
    EXPECT_FALSE(painted.fErase);  // the class brush erased it
    EXPECT_EQ(SeenOf(WM_ERASEBKGND).size(), 1u);
    // Erased inside the union, and nowhere else.
    EXPECT_EQ(At(10, 10), kRed);
    // The right and bottom edges are exclusive, so (59, 69) is the last pixel inside the union and
    // (60, 50) the first one outside it on the right.
    EXPECT_EQ(At(59, 69), kRed);
    EXPECT_EQ(At(9, 10), kBlack);
    EXPECT_EQ(At(60, 50), kBlack);
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
    // Once the single paint has validated the window, the pump is expected to report 0.
    EXPECT_EQ(platform::PumpUntilIdle(), 0);
}

TEST_F(PaintTest, ChildrenAndHigherWindowsPaintAgainOverTheirParent) {
    HWND parent = MakeWindowOf(u"Blue", nullptr, {0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
    // The child's rectangle is in parent coordinates; the popup parent has no frame, so it is also
    // 50..100 on the screen.
    HWND child = MakeWindowOf(u"Green", parent, {50, 50, 100, 100}, WS_CHILD | WS_VISIBLE, 1);
    // The popup overlaps the parent's corner 150..200 and reaches beyond it to 220.
    HWND popup = MakeWindowOf(u"Red", nullptr, {150, 150, 220, 220}, WS_POPUP | WS_VISIBLE);
    platform::PumpUntilIdle();
    EXPECT_EQ(Painted(), (std::vector<HWND>{parent, child, popup}));
    EXPECT_EQ(At(10, 10), kBlue);
    EXPECT_EQ(At(75, 75), kGreen);
    EXPECT_EQ(At(160, 160), kRed);
    EXPECT_EQ(At(210, 210), kRed);

    // Repainting only the parent brings its child and the popup back over it.
    FillScreen(kBlack);
    ClearSeen();
    // With a null rectangle the parent's whole client area becomes invalid; nothing is invalidated
    // on the child or the popup here.
    InvalidateRect(parent, nullptr, TRUE);
    platform::PumpUntilIdle();
    EXPECT_EQ(Painted(), (std::vector<HWND>{parent, child, popup}));
    EXPECT_EQ(At(75, 75), kGreen);
    EXPECT_EQ(At(160, 160), kRed);
    // At (160, 160) the popup paints again where it overlaps the repainted parent. At (210, 210),
    // outside the parent, the fixture's black is left untouched.
    EXPECT_EQ(At(210, 210), kBlack);  // outside the parent: nothing asked to paint there

    // A window DC draws only inside its window.
    HDC dc = GetDC(child);
    RECT huge{-1000, -1000, 1000, 1000};
    // A rectangle far larger than the screen shows the clipping: only the child's own 50..100
    // square turns white.
    FillRect(dc, &huge, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(child, dc);
    EXPECT_EQ(At(50, 50), RGB(255, 255, 255));
    EXPECT_EQ(At(49, 50), kBlue);
    // (100, 75) is one pixel past the child's exclusive right edge.
    EXPECT_EQ(At(100, 75), kBlue);
}

TEST_F(PaintTest, HidingMovingAndDestroyingRepaintWhatWasBeneath) {
    HWND parent = MakeWindowOf(u"Blue", nullptr, {0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
    HWND child = MakeWindowOf(u"Green", parent, {50, 50, 100, 100}, WS_CHILD | WS_VISIBLE, 1);
    HWND popup = MakeWindowOf(u"Red", nullptr, {150, 150, 220, 220}, WS_POPUP | WS_VISIBLE);
    platform::PumpUntilIdle();

    ShowWindow(child, SW_HIDE);
    platform::PumpUntilIdle();
    EXPECT_EQ(At(75, 75), kBlue);
    ShowWindow(child, SW_SHOW);
    // The child moves to parent coordinates 0..20. The square it leaves must be repainted by the
    // parent, and the new spot by the child.
    MoveWindow(child, 0, 0, 20, 20, TRUE);
    platform::PumpUntilIdle();
    EXPECT_EQ(At(75, 75), kBlue);
    EXPECT_EQ(At(10, 10), kGreen);

    DestroyWindow(popup);
    platform::PumpUntilIdle();
    EXPECT_EQ(At(160, 160), kBlue);
    // Nothing paints the desktop, so the black that SetUp laid down shows through once the popup
    // is gone.
    EXPECT_EQ(At(210, 210), kBlack);  // the bare desktop
}

// A window under another that paints (another thread's box stays up above it until
// its own thread draws it again) leaves the texts of the one in front standing, as a
// screen shows them; a window's own paint still covers its own.
TEST_F(PaintTest, AWindowPaintingUnderAnotherLeavesTheTextsOfTheOneInFront) {
    // The log records drawn text; Shown lists only the texts that are still visible on the screen.
    platform::ScreenTextLog log;
    HWND under = MakeWindowOf(u"Blue", nullptr, {0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
    HWND box = CreateWindowExW(0, u"STATIC", u"Incomplete map data", WS_POPUP | WS_VISIBLE, 20, 20,
                               160, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(box);
    platform::PumpUntilIdle();
    auto standing = [&] {
        std::vector<std::u16string> texts;
        for (const platform::DrawnText& text : log.Shown())
            texts.push_back(text.text);
        return texts;
    };
    ASSERT_EQ(standing(), std::vector<std::u16string>{u"Incomplete map data"});

    // The box's own color is read, not assumed, because the STATIC class's brush is not set in
    // this file.
    const COLORREF boxPixel = At(100, 30);
    InvalidateRect(under, nullptr, TRUE);
    // UpdateWindow paints `under` at once without pumping, so the box has not yet redrawn. Its
    // pixels and its text are expected to survive the paint beneath it.
    UpdateWindow(under);  // the box, asked to paint again, has not yet
    EXPECT_EQ(At(10, 10), kBlue);
    EXPECT_EQ(At(100, 30), boxPixel);
    EXPECT_EQ(standing(), std::vector<std::u16string>{u"Incomplete map data"});

    HDC dc = GetDC(box);
    RECT all{0, 0, 160, 40};
    // Filling over the box's own text through its own DC is what removes that text from the log.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(box, dc);
    EXPECT_TRUE(standing().empty());
    DestroyWindow(box);
}

// A window in front that paints while one under it is still drawing (its own thread
// answered the first ask at once) is asked again once that paint ends, so it is not
// left drawn over.
TEST_F(PaintTest, AWindowInFrontThatPaintedDuringAPaintUnderItPaintsAgainAfterIt) {
    HWND under = MakeWindowOf(u"Blue", nullptr, {0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
    HWND front = MakeWindowOf(u"Red", nullptr, {50, 50, 150, 150}, WS_POPUP | WS_VISIBLE);
    platform::PumpUntilIdle();
    SetHandler(under, [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != WM_PAINT) {
            return false;
        }
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        // Front paints between BeginPaint and the white fill. The check at (100, 100) needs front
        // to stay red after the white fill too, which can only come from a later repaint.
        UpdateWindow(front);  // as the other thread would, between the two
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(hwnd, &paint);
        *result = 0;
        return true;
    });
    // FALSE means no erase, so the only white comes from the handler's own fill.
    InvalidateRect(under, nullptr, FALSE);
    platform::PumpUntilIdle();
    EXPECT_EQ(At(100, 100), kRed);
    EXPECT_EQ(At(10, 10), RGB(255, 255, 255));
}

// A window's DC, whichever way it was taken, draws around the windows in front of it
// and never over them: the map drawn at each fix covered an open menu, which stayed
// open unseen.
TEST_F(PaintTest, AWindowDCNeverDrawsOverTheWindowsInFrontOfIt) {
    HWND under = MakeWindowOf(u"Blue", nullptr, {0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
    HWND front = MakeWindowOf(u"Red", nullptr, {50, 50, 150, 150}, WS_POPUP | WS_VISIBLE);
    // A submenu beside its menu, over its edge.
    HWND beside = MakeWindowOf(u"Green", nullptr, {120, 80, 180, 120}, WS_POPUP | WS_VISIBLE);
    platform::PumpUntilIdle();
    const RECT huge{-1000, -1000, 1000, 1000};
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // A 240 x 320 white bitmap in a memory DC is the source for the SRCCOPY case.
    HDC memory = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    HBITMAP picture = CreateCompatibleBitmap(screen, 240, 320);
    ReleaseDC(nullptr, screen);
    SelectObject(memory, picture);
    FillRect(memory, &huge, white);
    const std::function<void(HDC)> draws[] = {
        [&](HDC dc) { FillRect(dc, &huge, white); },
        [&](HDC dc) { BitBlt(dc, 0, 0, 240, 320, nullptr, 0, 0, WHITENESS); },
        [&](HDC dc) { BitBlt(dc, 0, 0, 240, 320, memory, 0, 0, SRCCOPY); },
        [&](HDC dc) {
            SelectObject(dc, GetStockObject(WHITE_PEN));
            MoveToEx(dc, 0, 100, nullptr);
            LineTo(dc, 200, 100);
            SetPixel(dc, 100, 60, RGB(255, 255, 255));
        },
    };
    for (size_t i = 0; i < std::size(draws); ++i) {
        SCOPED_TRACE(i);
        // Both DCs are taken when the list is built, before the first round. Each one is released
        // after its own round.
        for (HDC dc : {GetDC(under), GetWindowDC(under)}) {
            FillScreen(kBlack);
            // FillScreen has blackened front and beside, so they are repainted before every draw.
            // Otherwise red and green could not show that they were drawn around.
            for (HWND window : {front, beside}) {
                InvalidateRect(window, nullptr, TRUE);
                UpdateWindow(window);
            }
            draws[i](dc);
            ReleaseDC(under, dc);
            EXPECT_EQ(At(100, 100), kRed);
            EXPECT_EQ(At(100, 60), kRed);
            EXPECT_EQ(At(170, 100), kGreen);
            // (10, 100) and (190, 100) lie on the line but are covered by no window in front, so
            // they must turn white.
            EXPECT_EQ(At(10, 100), RGB(255, 255, 255));
            EXPECT_EQ(At(190, 100), RGB(255, 255, 255));
        }
    }
    DeleteDC(memory);
    DeleteObject(picture);
    // A paint of the window too.
    SetHandler(under, [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != WM_PAINT) {
            return false;
        }
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        FillRect(dc, &huge, white);
        // This runs before EndPaint, so it checks the paint DC itself and not a later repaint of
        // front.
        EXPECT_EQ(At(100, 100), kRed);
        EndPaint(hwnd, &paint);
        *result = 0;
        return true;
    });
    // The whole screen starts red and front is not repainted. If the white fill reached front,
    // (100, 100) would turn white.
    FillScreen(kRed);
    InvalidateRect(under, nullptr, FALSE);
    UpdateWindow(under);
    EXPECT_EQ(At(10, 10), RGB(255, 255, 255));
}

TEST_F(PaintTest, APaintHandlerThatDoesNotPaintIsNotAskedAgain) {
    HWND window = MakeTopLevel({0, 0, 50, 50});
    // The handler claims WM_PAINT but never calls BeginPaint, so the window is never validated.
    SetHandler(window, [](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        *result = 0;
        return message == WM_PAINT;
    });
    platform::PumpUntilIdle();
    // Even so, exactly one WM_PAINT arrives, and the next pump finds nothing to do.
    EXPECT_EQ(Painted().size(), 1u);
    EXPECT_EQ(platform::PumpUntilIdle(), 0);
}

TEST_F(PaintTest, UpdateWindowPaintsAtOnceAndHiddenWindowsWait) {
    // Without WS_VISIBLE the window stays hidden, and its invalid area produces no WM_PAINT,
    // whether pumped or forced by UpdateWindow.
    HWND window = MakeTopLevel({0, 0, 50, 50}, WS_POPUP);
    InvalidateRect(window, nullptr, TRUE);
    EXPECT_EQ(platform::PumpUntilIdle(), 0);
    UpdateWindow(window);
    EXPECT_TRUE(Painted().empty());

    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // Counted before any pump, this paint was sent straight from UpdateWindow.
    EXPECT_EQ(Painted().size(), 1u);
    EXPECT_EQ(platform::PumpUntilIdle(), 0);
}

TEST_F(PaintTest, TheFrameIsDrawnAroundTheClientArea) {
    HWND window =
        MakeWindowOf(u"Red", nullptr, {10, 10, 110, 110}, WS_POPUP | WS_VISIBLE | WS_CAPTION);
    platform::PumpUntilIdle();
    EXPECT_EQ(SeenOf(WM_NCPAINT).size(), 1u);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    // The one-pixel border sits at 10, so the caption starts at y 11. With a caption height of c,
    // the client area begins at 11 + c, as ClientToScreen confirms below.
    EXPECT_EQ(At(10, 10), kBlack);          // the border
    EXPECT_EQ(At(50, 12), RGB(0, 0, 128));  // the active caption
    EXPECT_EQ(At(50, 11 + caption), kRed);  // the client area
    // The right and bottom border is the last pixel, 109; 108 is still client area.
    EXPECT_EQ(At(109, 109), kBlack);
    EXPECT_EQ(At(108, 108), kRed);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.y, 11 + caption);
}

}  // namespace
