// The destination screens headless on the search maps: their answers, keys, taps on
// the drawn keyboard, the list narrowing, the scroll buttons, and the messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pathlume/foundation/dest_list.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/search/city_entry_dlg.h"
#include "pathlume/search/destination_chains.h"
#include "pathlume/search/favorite_name_dlg.h"
#include "pathlume/search/house_number_dlg.h"
#include "pathlume/search/input_method_dlg.h"
#include "pathlume/search/region_entry_dlg.h"
#include "pathlume/search/set_destination_dlg.h"
#include "pathlume/search/street_entry_dlg.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/msgbox.h"
#include "tests/search/search_screen_test.h"

namespace search_test {
namespace {

// A window behind the screens that keeps the keys posted to it.
class KeyKeeper : public CWnd {
  public:
    // Virtual-key codes from each WM_KEYDOWN the window received, in the order they came.
    std::vector<UINT> keys;
    BOOL Make() {
        return CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    }
    // The key is recorded first, and the message then goes on to the default handling.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KEYDOWN)
            keys.push_back(static_cast<UINT>(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A router that always reports an active detour; the set-destination screen then draws its
// stopover title.
class DetourRouter final : public IDestinationRouter {
  public:
    BOOL IsDetourActive() override { return TRUE; }
    int RouteTo(DestRecord&) override { return 1; }
};

using ScreensTest = SearchScreenTest;

TEST_F(ScreensTest, SetDestinationAnswersItsButtonsAndHomeMarksTheFlow) {
    struct Case {
        const char* label;
        std::function<void(Scripted<CSetDestinationDlg>&)> act;
        INT_PTR result;
        DWORD home;
    };
    // Each case names a button by its index in m_buttons, or a posted key, with the result it must
    // give and the home flag it must leave. Escape and Home both return IDCANCEL; only Home sets
    // the flag.
    const Case cases[] = {
        {"Address", [](auto& d) { TapOn(d.m_buttons[0]); }, kButtonAddress, 0},
        {"Contacts", [](auto& d) { TapOn(d.m_buttons[4]); }, kButtonContacts, 0},
        {"Recent", [](auto& d) { TapOn(d.m_buttons[6]); }, kButtonRecent, 0},
        {"close", [](auto& d) { TapOn(d.m_buttons[7]); }, IDCANCEL, 0},
        {"Escape", [](auto&) { platform::PostKeyPress(VK_ESCAPE); }, IDCANCEL, 0},
        {"Home", [](auto&) { platform::PostKeyPress(VK_HOME); }, IDCANCEL, 1},
    };
    for (const Case& c : cases) {
        // The flag is reset and a fresh screen built for each case, so no case depends on the one
        // before.
        g_homeKeyPressed.store(0);
        Scripted<CSetDestinationDlg> screen(nullptr);
        EXPECT_EQ(screen.Run({c.act}), c.result) << c.label;
        EXPECT_EQ(g_homeKeyPressed.load(), c.home) << c.label;
    }
}

TEST_F(ScreensTest, SetDestinationTitleFollowsTheDetourAndOtherKeysReachTheWindowBehind) {
    KeyKeeper behind;
    ASSERT_TRUE(behind.Make());
    for (const bool detour : {false, true}) {
        DetourRouter router;
        // With detour the router is installed for this pass only, and it is removed after the pass
        // so later tests see none.
        SetDestinationRouter(detour ? &router : nullptr);
        platform::TextRecording recording;
        Scripted<CSetDestinationDlg> screen(&behind);
        // VK_LEFT is posted while the screen runs. The assert below expects one VK_LEFT per pass,
        // two in all, to reach the window behind.
        screen.Run({[](auto&) { platform::PostKeyPress(VK_LEFT); },
                    [](auto& d) { d.EndDialog(IDCANCEL); }});
        const std::u16string drawn = DrawnTexts(recording);
        EXPECT_NE(drawn.find(detour ? u"Set Stopover" : u"Set Destination"), std::u16string::npos)
            << platform::WideToUtf8(drawn);
        SetDestinationRouter(nullptr);
    }
    // Pumping first delivers any keys still queued before the list is compared.
    platform::PumpUntilIdle();
    EXPECT_EQ(behind.keys, (std::vector<UINT>{VK_LEFT, VK_LEFT}));
}

TEST_F(ScreensTest, InputMethodShowsTheRegionAndAnswersItsButtons) {
    platform::TextRecording recording;
    Scripted<CInputMethodDlg> screen(nullptr, static_cast<uint8_t>(RegionIndex("ALPHA BETA")));
    EXPECT_EQ(screen.Run({[](auto& d) { TapOn(d.m_cityFirst); }}), kButtonCityFirst);
    // The label joins the region's name with its abbreviation, AB from the area.
    EXPECT_NE(DrawnTexts(recording).find(u"ALPHA BETA (AB)"), std::u16string::npos);
    // No label for a region beyond the index.
    recording.Clear();
    g_homeKeyPressed.store(0);
    // 200 is far past the three regions, so there is no region to label.
    Scripted<CInputMethodDlg> none(nullptr, 200);
    EXPECT_EQ(none.Run({[](auto&) { platform::PostKeyPress(VK_HOME); }}), IDCANCEL);
    EXPECT_EQ(DrawnTexts(recording).find(u"("), std::u16string::npos);
    EXPECT_EQ(g_homeKeyPressed.load(), 1u);
}

// The manual clock lets each keyboard test space its taps exactly, since taps closer than the
// debounce time are dropped.
class KeyboardTest : public SearchScreenTest {
  protected:
    void SetUp() override {
        SearchScreenTest::SetUp();
        platform::UseManualClock(true);
        platform::AdvanceClock(1000);
    }
};

TEST_F(KeyboardTest, TypedKeysNarrowTheCitiesAndOkTakesTheShownRow) {
    Scripted<CCityEntryDlg> screen(nullptr, static_cast<uint8_t>(RegionIndex("ALPHA")));
    // 'e' is the OK key. Of the two Riberas, the one in North County is the row shown after typing
    // RIB, and OK takes it.
    auto steps = TypeSteps<CCityEntryDlg>("RIB");
    std::u16string field;
    std::string selected;
    steps.push_back([&](auto& d) {
        field = d.FieldText();
        selected = d.SelectedRow() ? d.SelectedRow() : "";
        platform::AdvanceClock(200);
        TapAt(KeyFor(d, 'e'));
    });
    EXPECT_EQ(screen.Run(steps), IDOK);
    EXPECT_EQ(field, u"RIB");
    EXPECT_EQ(selected, "RIBERA, NORTH COUNTY");
    CitySelection city;
    // A 0 result means a city was taken; its file offset must be set.
    ASSERT_EQ(screen.GetSelectedCity(&city), 0);
    EXPECT_STREQ(city.displayName, "RIBERA, NORTH COUNTY");
    EXPECT_NE(city.fileOffset, 0u);
}

TEST_F(KeyboardTest, TheSymbolsPageTypesAccentedCapitalsThatMatchTheirBaseLetters) {
    Scripted<CCityEntryDlg> screen(nullptr, static_cast<uint8_t>(RegionIndex("ALPHA")));
    // TypeSteps types the space with the 'f' key. 0xC0 is the code of A grave on the symbols page.
    auto steps = TypeSteps<CCityEntryDlg>("SANT JULI");
    std::string selected;
    std::u16string field;
    steps.push_back([](auto& d) {
        platform::AdvanceClock(200);
        TapAt(KeyFor(d, 'h'));  // "more"
    });
    steps.push_back([](auto& d) {
        EXPECT_TRUE(d.m_symbolsPage);
        platform::AdvanceClock(200);
        TapAt(KeyFor(d, 0xC0));  // A grave
    });
    steps.push_back([&](auto& d) {
        field = d.FieldText();
        selected = d.SelectedRow() ? d.SelectedRow() : "";
        d.EndDialog(IDCANCEL);
    });
    screen.Run(steps);
    // The field keeps the accent while the list matches the plain row SANT JULIA DE LORIA.
    EXPECT_EQ(field, u"SANT JULI\u00C0");
    EXPECT_EQ(selected, "SANT JULIA DE LORIA");
}

TEST_F(KeyboardTest, ATapSoonerThanTheDebounceIsIgnoredWithItsRelease) {
    Scripted<CCityEntryDlg> screen(nullptr, static_cast<uint8_t>(RegionIndex("ALPHA")));
    std::u16string field;
    screen.Run({[](auto& d) { TapAt(KeyFor(d, 'R')); },
                [](auto& d) {
                    platform::AdvanceClock(150);
                    TapAt(KeyFor(d, 'I'));
                },
                [](auto& d) {
                    platform::AdvanceClock(151);
                    TapAt(KeyFor(d, 'B'));
                },
                [&](auto& d) {
                    field = d.FieldText();
                    d.EndDialog(IDCANCEL);
                }});
    EXPECT_EQ(field, u"RB");
}

TEST_F(KeyboardTest, AReleaseActsOnThePressedKeyAndADoubleKeyTakesItsGap) {
    Scripted<CCityEntryDlg> screen(nullptr, static_cast<uint8_t>(RegionIndex("ALPHA")));
    std::u16string field;
    screen.Run({[](auto& d) {
                    const RECT a = KeyFor(d, 'A');
                    const RECT b = KeyFor(d, 'B');
                    // Pressed on A, dragged to B and released there: the release types A, the key
                    // that was pressed.
                    platform::PostPointerDown(POINT{(a.left + a.right) / 2, a.top + 5});
                    platform::PostPointerMove(POINT{(b.left + b.right) / 2, b.top + 5});
                    platform::PostPointerUp(POINT{(b.left + b.right) / 2, b.top + 5});
                },
                [](auto& d) {
                    platform::AdvanceClock(200);
                    // SPC's two cells and the gap between them are one key.
                    const RECT space = KeyFor(d, 'f');
                    // One key width to the right of the space key's left edge lies past its first
                    // cell, yet it still types a space.
                    TapAt(POINT{space.left + d.m_grid.keyWidth, space.top + 3});
                },
                [&](auto& d) {
                    field = d.FieldText();
                    d.EndDialog(IDCANCEL);
                }});
    EXPECT_EQ(field, u"A ");
}

TEST_F(KeyboardTest, HoldingAScrollButtonMovesThreeRowsAStepAndOneMoreAtTheRelease) {
    Scripted<CStreetEntryDlg> screen(nullptr, nullptr, nullptr, CStreetEntryDlg::kStreet,
                                     static_cast<uint8_t>(RegionIndex("ALPHA")));
    std::vector<int> seen;
    // Only a press is posted here; the next step reads the selection while the clock moves.
    screen.Run({[](auto& d) {
                    const RECT down = d.m_grid.ScrollButtonRect(false, 1.0f, 1.0f);
                    platform::PostPointerDown(POINT{down.left + 5, down.top + 5});
                },
                [&](auto& d) {
                    seen.push_back(d.List()->selection);  // nothing yet
                    // AdvanceClockAndPump delivers the held button's timer messages, so each
                    // reading follows the steps due by then.
                    platform::AdvanceClockAndPump(499);
                    seen.push_back(d.List()->selection);
                    platform::AdvanceClockAndPump(1);  // 500 ms: the first step
                    seen.push_back(d.List()->selection);
                    platform::AdvanceClockAndPump(50);
                    seen.push_back(d.List()->selection);
                    platform::AdvanceClockAndPump(200);  // clamped at the last row
                    seen.push_back(d.List()->selection);
                    const RECT down = d.m_grid.ScrollButtonRect(false, 1.0f, 1.0f);
                    // The release alone moves one more row; here it stays at the last row.
                    platform::PostPointerUp(POINT{down.left + 5, down.top + 5});
                },
                [&](auto& d) {
                    seen.push_back(d.List()->selection);
                    const RECT up = d.m_grid.ScrollButtonRect(true, 1.0f, 1.0f);
                    platform::AdvanceClock(200);
                    TapAt(up);
                },
                [&](auto& d) {
                    seen.push_back(d.List()->selection);
                    d.EndDialog(IDCANCEL);
                }});
    // Ten streets: 0, 0, 3, 6, 9 (clamped), then the release moves one more (still 9),
    // a tap on up one row back.
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 3, 6, 9, 9, 8}));
}

TEST_F(KeyboardTest, OkOnTheMessageRowGoesBackAndHomeEndsTheFlow) {
    // GAMMA has no roads, so its only row is the message row. OK on it closes the screen with
    // IDCANCEL and leaves the home flag at 0.
    Scripted<CStreetEntryDlg> gamma(nullptr, nullptr, nullptr, CStreetEntryDlg::kStreet,
                                    static_cast<uint8_t>(RegionIndex("GAMMA")));
    EXPECT_EQ(gamma.Run({[](auto&) { platform::PostKeyPress(VK_RETURN); }}), IDCANCEL);
    EXPECT_EQ(g_homeKeyPressed.load(), 0u);
    Scripted<CStreetEntryDlg> alpha(nullptr, nullptr, nullptr, CStreetEntryDlg::kStreet,
                                    static_cast<uint8_t>(RegionIndex("ALPHA")));
    EXPECT_EQ(alpha.Run({[](auto&) { platform::PostKeyPress(VK_HOME); }}), IDCANCEL);
    EXPECT_EQ(g_homeKeyPressed.load(), 1u);
}

// A typed name that finds no street says so on the screen and stays to be mended;
// a name typed with an abbreviated type word takes its street.
TEST_F(KeyboardTest, ATypedStreetWithoutARowSaysSoAndAnAbbreviatedTypeFindsIt) {
    Scripted<CStreetEntryDlg> screen(nullptr, nullptr, nullptr, CStreetEntryDlg::kStreet,
                                     static_cast<uint8_t>(RegionIndex("ALPHA")));
    platform::TextRecording recording;
    auto steps = TypeSteps<CStreetEntryDlg>("PLACA NOU");
    std::u16string afterOk;
    std::u16string titled;
    steps.push_back([](auto& d) {
        platform::AdvanceClock(200);
        TapAt(KeyFor(d, 'e'));
    });
    steps.push_back([&](auto& d) {
        afterOk = d.FieldText();
        titled = DrawnTexts(recording);
        // The field is set directly, then OK is tapped. AVDA must find AVINGUDA MERITXELL.
        d.Field().SetWindowText(u"AVDA MERITXELL");
        platform::AdvanceClock(200);
        TapAt(KeyFor(d, 'e'));
    });
    EXPECT_EQ(screen.Run(steps), IDOK);
    // The screen stayed open with the text kept, and the drawn texts hold the no-streets line.
    EXPECT_EQ(afterOk, u"PLACA NOU");
    EXPECT_NE(titled.find(u"-- No Streets Found --"), std::u16string::npos);
    StreetRecord street;
    ASSERT_EQ(screen.GetSelectedName(&street), 0);
    EXPECT_EQ(street.nameOffset, NameOffset("AVINGUDA MERITXELL"));
}

TEST_F(KeyboardTest, TheHouseNumberMustLieInTheRange) {
    const StreetRecord street{NameOffset("CARRER MAJOR"), 1, 20};
    platform::TextRecording recording;
    Scripted<CHouseNumberDlg> screen(nullptr, &street);
    // 25 lies outside 1 to 20, so Enter brings up the message box and the screen stays. The second
    // Enter with "1 2B" is taken as 12.
    auto steps = TypeSteps<CHouseNumberDlg>("25");
    steps.push_back([](auto&) { platform::PostKeyPress(VK_RETURN); });
    steps.push_back([](auto& d) {
        d.Field().SetWindowText(u"1 2B");
        platform::PostKeyPress(VK_RETURN);
    });
    EXPECT_EQ(screen.Run(steps), IDOK);
    EXPECT_EQ(screen.m_houseNumber, 12);
    const auto boxes = platform::ShownMessageBoxes();
    // Exactly one box: the accepted number shows none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Please enter a valid house number");
    const std::u16string drawn = DrawnTexts(recording);
    EXPECT_NE(drawn.find(u"Valid Range (1-20)"), std::u16string::npos);
    EXPECT_NE(drawn.find(u"CARRER MAJOR"), std::u16string::npos);
}

TEST_F(KeyboardTest, TheNameScreenStartsWithTheNameAndTakesAtMost40Characters) {
    Scripted<CFavoriteNameDlg> screen(nullptr, "Grandma", "12 CARRER MAJOR", "ENCAMP");
    std::u16string start;
    // The same key again and again: a second tap soon after one at the same place
    // (a double click) types too.
    auto steps = TypeSteps<CFavoriteNameDlg>(std::string(40, 'A'));
    // Runs before any tap, so it reads the starting text.
    steps.insert(steps.begin(), [&](auto& d) { start = d.FieldText(); });
    steps.push_back([](auto&) { platform::PostKeyPress(VK_RETURN); });
    EXPECT_EQ(screen.Run(steps), IDOK);
    EXPECT_EQ(start, u"Grandma");
    EXPECT_EQ(screen.m_name, u"Grandma" + std::u16string(33, u'A'));
}

// A place without a name of its own is offered under its address line, never under
// its house number alone.
TEST(FavoriteNameTest, APlaceWithoutANameIsOfferedAsItsAddressLine) {
    DestRecord record;
    // No name, so the first address line is offered.
    ASSERT_TRUE(record.Set(42.5f, 1.5f, 1, 0, 0, "11", "11 CARRER MAJOR", "ENCAMP", nullptr));
    EXPECT_EQ(FavoriteNameToEdit(record), "11 CARRER MAJOR");
    ASSERT_TRUE(record.Set(42.5f, 1.5f, 1, 0, 0, "11",
                           "\x01"
                           "CARRER MAJOR & CARRER NOU",
                           nullptr, "Grandma"));
    // With a name, the name is offered.
    EXPECT_EQ(FavoriteNameToEdit(record), "Grandma");
    record.FreeStrings();
    ASSERT_TRUE(record.Set(42.5f, 1.5f, 1, 0, 0, "",
                           "\x01"
                           "CARRER MAJOR & CARRER NOU",
                           nullptr, nullptr));
    // No name and a first line that begins with 0x01: the offered text is that line without its
    // first byte.
    EXPECT_EQ(FavoriteNameToEdit(record), "CARRER MAJOR & CARRER NOU");
}

TEST_F(KeyboardTest, TheRegionOfTheChosenRowEvenWhenAnotherRegionsNameBeginsItsLabel) {
    Scripted<CRegionEntryDlg> screen(static_cast<uint8_t>(RegionIndex("ALPHA")), nullptr);
    // "ALPHA B" and Enter must give ALPHA BETA, not ALPHA, whose name begins the label. The list
    // ends with two rows.
    auto steps = TypeSteps<CRegionEntryDlg>("ALPHA B");
    steps.push_back([](auto&) { platform::PostKeyPress(VK_RETURN); });
    EXPECT_EQ(screen.Run(steps), IDOK);
    EXPECT_EQ(screen.GetSelectedRegion(), RegionIndex("ALPHA BETA"));
    EXPECT_EQ(screen.Rows().size(), 2u);
}

TEST_F(KeyboardTest, WithTheDriversOwnKeyboardOnlyOkAndCancelAreDrawn) {
    // With this option only the minimal page is drawn, so its cells are used directly.
    g_options.store(kOptionOwnKeyboardOff);
    Scripted<CCityEntryDlg> screen(nullptr, static_cast<uint8_t>(RegionIndex("ALPHA")));
    RECT list{};
    int okCell = -1;
    EXPECT_EQ(screen.Run({[&](auto& d) {
        d.List()->GetWindowRect(&list);
        // A point just inside the minimal page's cell 7 must hit cell 7, the OK key. Cell 23 is
        // tapped, and the run must end with IDCANCEL.
        okCell =
            d.m_grid.HitTest(d.CurrentLayout(), POINT{d.m_grid.KeyRect(kMinimalPage, 7).left + 2,
                                                      d.m_grid.KeyRect(kMinimalPage, 7).top + 2});
        TapAt(d.m_grid.KeyRect(kMinimalPage, 23));
    }}),
              IDCANCEL);
    EXPECT_EQ(okCell, 7);
    // The list's bottom is checked at this fixture's QVGA screen at scale 1.
    EXPECT_EQ(list.bottom, 188);
}

}  // namespace
}  // namespace search_test
