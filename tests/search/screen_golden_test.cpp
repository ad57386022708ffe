// The destination screens drawn at QVGA and VGA and compared with golden pictures
// (tests/search/golden; PATHLUME_UPDATE_GOLDEN=1 rewrites them, on purpose and with a
// reason in the commit).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/poi_file.h"
#include "pathlume/search/address_list_dlg.h"
#include "pathlume/search/city_entry_dlg.h"
#include "pathlume/search/contacts_dlg.h"
#include "pathlume/search/destination_list_dlg.h"
#include "pathlume/search/favorite_name_dlg.h"
#include "pathlume/search/house_number_dlg.h"
#include "pathlume/search/poi_category_dlg.h"
#include "pathlume/search/poi_here_list_dlg.h"
#include "pathlume/search/poi_options_dlg.h"
#include "pathlume/search/poi_search_dlg.h"
#include "pathlume/search/poi_select_dlg.h"
#include "pathlume/search/set_destination_dlg.h"
#include "platform/kernel/clock.h"
#include "tests/foundation/program_layout.h"
#include "tests/search/search_screen_test.h"
#include "tests/support/screen_forms.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_files.h"

namespace search_test {
namespace {

using testing_support::ScreenSet;

// Fixture run once per screen form from AllScreenForms, so each golden test draws and compares its
// screens at every listed size and density, naming each picture by the set. The screen form is
// chosen before any dialog is built.
class ScreenGoldenTest : public SearchScreenTest, public testing::WithParamInterface<ScreenSet> {
  protected:
    // The clock is made manual before the layout watch starts, so taps in the steps are spaced
    // only by the AdvanceClock calls the tests make.
    void SetUp() override {
        SearchScreenTest::SetUp();
        const ScreenSet set = GetParam();
        UseScreen(set.width, set.height, set.dpi);
        platform::UseManualClock(true);
        platform::AdvanceClock(1000);
        // The watch is built last in SetUp and reset first in TearDown, so it is alive for every
        // dialog the test opens and is gone before the base fixture closes the maps.
        watch_.emplace(set.name);
    }
    void TearDown() override {
        watch_.reset();
        SearchScreenTest::TearDown();
    }
    // Compares the whole screen with golden/<what>_<set>.png.
    void ExpectGolden(const std::string& what) {
        // EXPECT rather than ASSERT, so a mismatch at one form still lets the step close its
        // dialog and the test go on to its other screens.
        EXPECT_TRUE(screen_testing::ScreenMatchesGolden(
            testing_support::RepositoryFolder() / "tests" / "search" / "golden",
            what + "_" + GetParam().name));
    }

    // Every screen the test opens is checked for a whole layout.
    std::optional<screen_testing::LayoutWatch> watch_;
};

// Scans the cells of the page now shown for the first one that types code and returns that cell's
// rectangle. Unlike KeyFor it adds no failure when no cell holds the code; it returns an empty
// rectangle.
RECT KeyOf(KeyboardEntryDlg& screen, uint8_t code) {
    const KeyLayout& layout = screen.CurrentLayout();
    for (int cell = 0; cell < kKeyCells; ++cell) {
        if (layout[static_cast<size_t>(cell)] == code)
            return screen.m_grid.KeyRect(layout, cell);
    }
    return RECT{};
}

// The only step compares the screen as first drawn and then cancels it, so Run returns once the
// golden is checked.
TEST_P(ScreenGoldenTest, SetDestination) {
    Scripted<CSetDestinationDlg> screen(nullptr);
    screen.Run({[&](auto& d) {
        ExpectGolden("set_destination");
        d.EndDialog(IDCANCEL);
    }});
}

// The cancel key shows what it does: a white cross on its red disc, whose middle is
// near white (the screen is the dialog's, at its top left).
void ExpectCrossOnCancelKey(KeyboardEntryDlg& screen) {
    // The 'g' key is the cancel key: the keyboard test below taps it and expects IDCANCEL. Its
    // middle comes from the key's corners; a key at (10,200)-(50,230) is sampled at (30,215).
    const RECT key = KeyOf(screen, 'g');
    HDC dc = ::GetDC(nullptr);
    const COLORREF middle = GetPixel(dc, (key.left + key.right) / 2, (key.top + key.bottom) / 2);
    ::ReleaseDC(nullptr, dc);
    // Each channel must be above 0xE0 (224), so a red or grey middle fails while the white cross
    // passes.
    EXPECT_TRUE(GetRValue(middle) > 0xE0 && GetGValue(middle) > 0xE0 && GetBValue(middle) > 0xE0)
        << "the cancel key's middle is " << std::hex << middle;
}

// The steps type R and I 200 ms apart, compare the letters page, tap 'h' to reach the symbols
// page, compare it, then tap cancel. Each compare also checks the cancel key's cross on that page.
TEST_P(ScreenGoldenTest, KeyboardPagesNarrowingTheCities) {
    Scripted<CCityEntryDlg> screen(nullptr, static_cast<uint8_t>(RegionIndex("ALPHA")));
    std::vector<Scripted<CCityEntryDlg>::Step> steps;
    // Each step captures its character by value, because the string it loops over is a temporary.
    for (char c : std::string("RI")) {
        steps.push_back([c](auto& d) {
            platform::AdvanceClock(200);
            TapAt(KeyOf(d, static_cast<uint8_t>(c)));
        });
    }
    steps.push_back([&](auto& d) {
        ExpectGolden("keyboard_letters");
        ExpectCrossOnCancelKey(d);
        platform::AdvanceClock(200);
        TapAt(KeyOf(d, 'h'));
    });
    steps.push_back([&](auto& d) {
        ExpectGolden("keyboard_symbols");
        ExpectCrossOnCancelKey(d);
        platform::AdvanceClock(200);
        TapAt(KeyOf(d, 'g'));
    });
    // Runs only when the tap left the screen open.
    steps.push_back([](auto& d) {
        ADD_FAILURE() << "the tap on the cancel key did not close the keyboard";
        d.EndDialog(IDOK);
    });
    // IDCANCEL can come only from the cancel key; the fallback step ends the dialog with IDOK.
    EXPECT_EQ(screen.Run(steps), IDCANCEL);
}

// Each key of each page lies whole on the screen, so that it can be tapped.
void ExpectKeysOnScreen(KeyboardEntryDlg& screen, const char* name) {
    RECT client{};
    ::GetClientRect(screen.m_hWnd, &client);
    // The area checked is the smaller of the dialog's client area and the physical screen. A 240 x
    // 320 screen with a taller client area is checked against 240 x 320.
    const RECT shown{0, 0, std::min<LONG>(client.right, GetSystemMetrics(SM_CXSCREEN)),
                     std::min<LONG>(client.bottom, GetSystemMetrics(SM_CYSCREEN))};
    for (const KeyLayout* page :
         {&kLettersWithSearch, &kLettersWithAmpersand, &kSymbolsPage, &kMinimalPage}) {
        // The cell index advances by the key's span, so a key over several cells is checked once,
        // at its first cell.
        for (int cell = 0; cell < kKeyCells; cell += KeyGridGeometry::SpanAt(*page, cell)) {
            // A cell holding 0 has no key, so nothing needs to fit there.
            if ((*page)[static_cast<size_t>(cell)] == 0)
                continue;
            const RECT key = screen.m_grid.KeyRect(*page, cell);
            RECT both;
            // The union equals the shown area only when the key lies wholly inside it. A key whose
            // right edge is 250 on a 240-wide screen widens the union to 250 and fails.
            UnionRect(&both, &shown, &key);
            EXPECT_TRUE(EqualRect(&both, &shown))
                << name << ": key " << (*page)[static_cast<size_t>(cell)] << " at (" << key.left
                << "," << key.top << ")-(" << key.right << "," << key.bottom << ") on "
                << shown.right << " x " << shown.bottom;
        }
    }
}

// All four pages are checked on each of three keyboard screens, whatever page each screen shows
// first.
TEST_P(ScreenGoldenTest, EveryKeyLiesOnTheScreen) {
    Scripted<CCityEntryDlg> city(nullptr, static_cast<uint8_t>(RegionIndex("ALPHA")));
    city.Run({[](auto& d) {
        ExpectKeysOnScreen(d, "city");
        d.EndDialog(IDCANCEL);
    }});
    // The range 1 to 20 matches the house numbers CARRER MAJOR carries on each of its links in the
    // search maps.
    const StreetRecord street{NameOffset("CARRER MAJOR"), 1, 20};
    Scripted<CHouseNumberDlg> number(nullptr, &street);
    number.Run({[](auto& d) {
        ExpectKeysOnScreen(d, "house number");
        d.EndDialog(IDCANCEL);
    }});
    Scripted<CFavoriteNameDlg> name(nullptr, "Grandma", "12 CARRER MAJOR", "ENCAMP");
    name.Run({[](auto& d) {
        ExpectKeysOnScreen(d, "favourite name");
        d.EndDialog(IDCANCEL);
    }});
}

// The query names 12 CARRER MAJOR in ALPHA; the step ends the dialog with 1 after the compare.
TEST_P(ScreenGoldenTest, AddressList) {
    AddressListQuery query;
    query.first.nameOffset = NameOffset("CARRER MAJOR");
    query.region = static_cast<uint8_t>(RegionIndex("ALPHA"));
    query.houseNumber = 12;
    Scripted<CAddressListDlg> screen(nullptr, query, g_mapDatabase, nullptr);
    screen.Run({[&](auto& d) {
        ExpectGolden("address_list");
        d.EndDialog(1);
    }});
}

TEST_P(ScreenGoldenTest, Favourites) {
    std::vector<DestRecord*> records;
    // Three records are written to the favourites file, and the dialog reads them from that file.
    // The first and third have no name of their own; the third's first line begins with byte 0x01.
    for (const auto& [line1, line2, name] :
         std::vector<std::tuple<const char*, const char*, const char*>>{
             {"12 CARRER MAJOR", "SANT JULIA DE LORIA", nullptr},
             {"4 CARRER NOU", "LA MASSANA", "Grandma"},
             {"\x01"
              "CARRER MAJOR",
              "CARRER DEL BISBE, SANT JULIA DE LORIA", nullptr}}) {
        auto* r = new DestRecord();
        r->Set(42.4f, 1.4f, 0, 0, 0, "", line1, line2, name);
        records.push_back(r);
    }
    WCHAR path[MAX_PATH] = {};
    // WriteListFile gets its own range over the records before they are deleted, and the dialog is
    // opened only after the file is written.
    ASSERT_TRUE(CDestList::WriteListFile(FormatDataFilePath(kListFavorites, path),
                                         {records.begin(), records.end()}));
    for (DestRecord* r : records)
        delete r;
    Scripted<CFavoritesDlg> screen(nullptr, g_mapDatabase, nullptr);
    screen.Run({[&](auto& d) {
        ExpectGolden("favorites");
        d.EndDialog(IDCANCEL);
    }});
}

TEST_P(ScreenGoldenTest, Contacts) {
    // Three vCards, the second written in UTF-8. The literal breaks after "\xC3\xAD" so the
    // following "a" stays a letter and is not read as part of the escape.
    ASSERT_TRUE(testing_support::WriteTestFile(
        u"\\My Documents\\contacts.vcf",
        "BEGIN:VCARD\nFN:Anna Pujol\nADR;TYPE=home:;;Carrer Major 12;Encamp;;;\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Jos\xC3\xA9 Garc\xC3\xAD"
        "a\nADR;TYPE=work:;;Carrer Nou 4;Ordino;;;\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Joan Roig\nADR;TYPE=work:;;Carrer Prat 2;Canillo;;;\nEND:VCARD\n"));
    ContactAddresses addresses;
    std::u16string name;
    Scripted<CContactsDlg> screen(&name, &addresses, nullptr);
    // The golden is taken a step after "JO" is set in the field, so the dialog has handled the
    // change before it is drawn.
    screen.Run({[](auto& d) { d.Field().SetWindowText(u"JO"); },
                [&](auto& d) {
                    ExpectGolden("contacts");
                    d.EndDialog(IDCANCEL);
                }});
}

TEST_P(ScreenGoldenTest, PoiCategoriesPickerAndOptions) {
    Scripted<CPoiCategoryDlg> categories(nullptr);
    categories.Run({[&](auto& d) {
        ExpectGolden("poi_categories");
        d.EndDialog(IDCANCEL);
    }});
    Scripted<CTransportationTypeDlg> picker(nullptr);
    picker.Run({[&](auto& d) {
        ExpectGolden("poi_picker");
        d.EndDialog(IDCANCEL);
    }});
    Scripted<CPoiOptionsDlg> options(nullptr, 0xFF06, static_cast<uint8_t>(RegionIndex("ALPHA")));
    options.Run({[&](auto& d) {
        ExpectGolden("poi_options");
        d.EndDialog(IDCANCEL);
    }});
}

// The lists and details of the points of interest around the grid's middle.
class PoiGoldenTest : public ScreenGoldenTest {
  protected:
    void SetUp() override {
        ScreenGoldenTest::SetUp();
        // The POI file is opened before the vehicle is placed, and TearDown undoes both in reverse
        // order.
        ASSERT_EQ(OpenPoiFile(), 0);
        const MapPoint centre = GridPoint(1, 2);
        g_vehicleLocation.Set(nullptr, MapLocation::kNoTag);
        g_vehicleLocation.lat = centre.latitude;
        // 0.74 is close to cos 42.4 degrees, the grid's latitude; scaledLon is the longitude times
        // that factor, as cosLat and scaledLon are set side by side.
        g_vehicleLocation.cosLat = 0.74f;
        g_vehicleLocation.scaledLon = centre.longitude * 0.74f;
        g_options.store(kOptionMetric);
    }
    void TearDown() override {
        // The location and its cosLat are cleared so later tests do not start from this grid
        // point.
        g_vehicleLocation.Set(nullptr, MapLocation::kNoTag);
        g_vehicleLocation.cosLat = 0;
        ClosePoiFile();
        ScreenGoldenTest::TearDown();
    }
};

TEST_P(PoiGoldenTest, NameSearchDetailsNearbyAndTapList) {
    Scripted<CPoiSearchDlg> names(nullptr, 0xFF0600, 0, 0);
    names.Run({[&](auto& d) {
        ExpectGolden("poi_names");
        d.EndDialog(IDCANCEL);
    }});
    // The loop stops at the first result whose stored name is PIZZERIA NOU. The dialog then opens
    // on that result's index.
    CPoiSearch search(0xFF06, CPoiSearch::kAroundCentre, 0, 255);
    ASSERT_EQ(search.Search(), CPoiSearch::kFound);
    int pizzeria = 0;
    while (pizzeria < search.ResultCount() &&
           std::string(search.Result(pizzeria).name) != "PIZZERIA NOU")
        ++pizzeria;
    Scripted<CPoiSelectDlg> details(nullptr, 0x0600, &search, pizzeria);
    details.Run({[&](auto& d) {
        ExpectGolden("poi_details");
        d.EndDialog(IDCANCEL);
    }});
    // This dialog gets no search and index -1, unlike the details screen above.
    Scripted<CPoiSelectDlg> nearby(nullptr, 0xFF0610, nullptr, -1);
    nearby.Run({[&](auto& d) {
        ExpectGolden("poi_nearby");
        d.EndDialog(IDCANCEL);
    }});
    // Two records built by hand, the second with the ten-digit number as FormatPoiPhone formats
    // it.
    std::vector<PoiRecord> hits(2);
    hits[0].name = "BAKERY";
    hits[1].name = "PIZZERIA NOU";
    hits[1].phone = FormatPoiPhone("5551234567");
    Scripted<CPoiHereListDlg> tapped(nullptr, hits);
    tapped.Run({[&](auto& d) {
        ExpectGolden("poi_tap_list");
        d.EndDialog(IDCANCEL);
    }});
}

// Both suites run over the same forms, and ScreenSetName names each instance, so the golden files
// and test names share each set's name.
INSTANTIATE_TEST_SUITE_P(Screens, PoiGoldenTest, testing_support::AllScreenForms(),
                         testing_support::ScreenSetName);

INSTANTIATE_TEST_SUITE_P(Screens, ScreenGoldenTest, testing_support::AllScreenForms(),
                         testing_support::ScreenSetName);

}  // namespace
}  // namespace search_test
