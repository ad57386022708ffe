// The destination search in the running program, in-process on the town's maps: the
// chains from Set Destination to a route, and the lists after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/geocoder.h"
#include "pathlume/mapdb/geodesy.h"
#include "pathlume/mapdb/house_numbers.h"
#include "pathlume/mapdb/place_queries.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/route/router.h"
#include "pathlume/search/address_list_dlg.h"
#include "pathlume/search/city_entry_dlg.h"
#include "pathlume/search/contacts_dlg.h"
#include "pathlume/search/destination_list_dlg.h"
#include "pathlume/search/house_number_dlg.h"
#include "pathlume/search/input_method_dlg.h"
#include "pathlume/search/select_address_dlg.h"
#include "pathlume/search/set_destination_dlg.h"
#include "pathlume/search/street_entry_dlg.h"
#include "pathlume/search/street_list.h"
#include "pathlume/shell/destination_search.h"
#include "pathlume/shell/main_frame.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/msgbox.h"
#include "tests/route/route_test_maps.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/screen_chain.h"
#include "tests/shell/town_route.h"
#include "tests/support/device_maps.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace shell_test {
namespace {

std::vector<std::string> Line1s(int kind) {
    WCHAR path[MAX_PATH] = {};
    CDestList list;
    list.path = FormatDataFilePath(kind, path);
    list.Load(0, 0);
    std::vector<std::string> lines;
    for (DestRecord* record : list.records)
        lines.push_back(record->line1 ? record->line1 : "");
    return lines;
}

// The index of the region of that name, 255 for none.
int RegionNamed(const char* name) {
    for (size_t i = 0; i < g_areaZones.AreaCount(); ++i) {
        if (g_areaZones.GetArea(i)->name == name)
            return static_cast<int>(i);
    }
    return 255;
}

class DestinationSearchTest : public AppTest {
  protected:
    static void SetUpTestSuite() { route_test::RouteTownMaps(); }
    void SetUp() override {
        InstallTownMaps();
        InstallVoiceFiles();
        ASSERT_TRUE(Start(u"nowarning", std::vector<UINT>{}));
        Pump();
        platform::UseDrawnMessageBox(false);
        platform::ClearMessageBoxes();
    }
    void TearDown() override { Close(); }
    CMainView& View() { return static_cast<CMainFrame*>(app_->m_pMainWnd)->View(); }
    int Region(const char* name) { return RegionNamed(name); }
};

TEST_F(DestinationSearchTest, AnAddressChainEndsInARouteAndTheListsRememberIt) {
    ASSERT_TRUE(RouteAcrossTown(View(), 1));
    ScreenChain chain;
    chain.Then<CSetDestinationDlg>([](auto& screen) { Tap(screen.m_buttons[0]); });
    chain.Then<CInputMethodDlg>([](auto& screen) { Tap(screen.m_streetFirst); });
    chain.Then<CStreetEntryDlg>([](auto& screen) { screen.Field().SetWindowText(u"MAPLE"); });
    chain.Then<CStreetEntryDlg>([](auto& screen) {
        ASSERT_NE(screen.SelectedRow(), nullptr);
        EXPECT_STREQ(screen.SelectedRow(), "MAPLE");
        platform::PostKeyPress(VK_RETURN);
    });
    chain.Then<CHouseNumberDlg>([](auto&) { platform::PostKeyPress(VK_RETURN); });
    chain.Then<CAddressListDlg>([](auto& screen) {
        EXPECT_GE(screen.Rows().size(), 1u);
        platform::PostKeyPress(VK_RETURN);
    });
    chain.Start(View().m_hWnd);
    g_homeKeyPressed.store(0);
    RunDestinationSearch(View(), Region("CALIFORNIA"));
    EXPECT_TRUE(chain.Done()) << "stopped after step " << chain.StepsTaken();
    // The route search ended the flow through the Home flag.
    EXPECT_EQ(g_homeKeyPressed.exchange(0), 1u);
    ASSERT_NE(g_router, nullptr);
    EXPECT_TRUE(g_router->state & kRouterRouteState);
    const std::vector<std::string> recent = Line1s(kListRecent);
    ASSERT_FALSE(recent.empty());
    EXPECT_NE(recent[0].find("MAPLE"), std::string::npos) << recent[0];
    const std::vector<std::string> itinerary = Line1s(kListItinerary);
    ASSERT_FALSE(itinerary.empty());
    EXPECT_EQ(itinerary[0], recent[0]);

    // Recent, Nav: the same place again, from the list.
    ScreenChain again;
    again.Then<CSetDestinationDlg>([](auto& screen) { Tap(screen.m_buttons[6]); });
    again.Then<CRecentDlg>([](auto&) { platform::PostKeyPress(VK_RETURN); });
    again.Start(View().m_hWnd);
    EXPECT_EQ(RunDestinationSearch(View(), Region("CALIFORNIA")), 540);
    EXPECT_TRUE(again.Done());
    EXPECT_EQ(Line1s(kListRecent)[0], recent[0]);
}

TEST_F(DestinationSearchTest, ClosingEachScreenGoesBackAndTheLastClosesTheSearch) {
    ScreenChain chain;
    chain.Then<CSetDestinationDlg>([](auto& screen) { Tap(screen.m_buttons[1]); });
    chain.Then<CInputMethodDlg>([](auto& screen) { Tap(screen.m_streetFirst); });
    chain.Then<CStreetEntryDlg>([](auto&) { platform::PostKeyPress(VK_ESCAPE); });
    chain.Then<CInputMethodDlg>([](auto&) { platform::PostKeyPress(VK_ESCAPE); });
    chain.Then<CSetDestinationDlg>([](auto& screen) { Tap(screen.m_buttons[5]); });
    chain.Then<CFavoritesDlg>([](auto&) { platform::PostKeyPress(VK_ESCAPE); });
    chain.Then<CSetDestinationDlg>([](auto&) { platform::PostKeyPress(VK_ESCAPE); });
    chain.Start(View().m_hWnd);
    EXPECT_EQ(RunDestinationSearch(View(), Region("CALIFORNIA")), kSearchClosed);
    EXPECT_TRUE(chain.Done()) << "stopped after step " << chain.StepsTaken();
    EXPECT_EQ(g_homeKeyPressed.load(), 0u);
}

// Andorra's maps, the vehicle in Andorra la Vella: a city first address chain typed on
// the drawn keys with an accented name, and a contact's address.
class AndorraSearchTest : public AppTest {
  protected:
    void SetUp() override {
        if (!InstallAndorraMaps())
            GTEST_SKIP() << NoAndorraMaps();
        InstallVoiceFiles();
        ASSERT_TRUE(Start(u"nowarning", std::vector<UINT>{}));
        Pump();
        platform::UseDrawnMessageBox(false);
        platform::ClearMessageBoxes();
        ASSERT_TRUE(
            RouteBetween(View(), MapPoint{42.5063f, 1.5218f}, MapPoint{42.5350f, 1.5800f}, 1));
        g_homeKeyPressed.store(0);
    }
    void TearDown() override {
        platform::UseManualClock(false);
        if (app_)
            Close();
    }
    CMainView& View() { return static_cast<CMainFrame*>(app_->m_pMainWnd)->View(); }
};

// Taps the key that types `code`, 200 ms after the last tap.
void TapKey(KeyboardEntryDlg& screen, uint8_t code) {
    const KeyLayout& layout = screen.CurrentLayout();
    for (int cell = 0; cell < kKeyCells; ++cell) {
        if (layout[static_cast<size_t>(cell)] == code) {
            const RECT key = screen.m_grid.KeyRect(layout, cell);
            platform::AdvanceClock(200);
            platform::PostTap(POINT{(key.left + key.right) / 2, (key.top + key.bottom) / 2});
            return;
        }
    }
    ADD_FAILURE() << "no key " << static_cast<int>(code);
}

TEST_F(AndorraSearchTest, CityFirstTypedOnTheKeysEndsInARouteToTheStreet) {
    platform::UseManualClock(true);
    ScreenChain chain;
    chain.Then<CSetDestinationDlg>([](auto& screen) { Tap(screen.m_buttons[0]); });
    chain.Then<CInputMethodDlg>([](auto& screen) { Tap(screen.m_cityFirst); });
    for (const uint8_t code : std::string("SANT") + "f" + "J")
        chain.Then<CCityEntryDlg>([code](auto& screen) { TapKey(screen, code); });
    chain.Then<CCityEntryDlg>([](auto& screen) {
        ASSERT_NE(screen.SelectedRow(), nullptr);
        EXPECT_STREQ(screen.SelectedRow(), "SANT JULIA DE LORIA");
        TapKey(screen, 'e');
    });
    chain.Then<CStreetEntryDlg>(
        [](auto& screen) { screen.Field().SetWindowText(u"CARRER FRANCESC E"); });
    chain.Then<CStreetEntryDlg>([](auto& screen) {
        ASSERT_NE(screen.SelectedRow(), nullptr);
        EXPECT_STREQ(screen.SelectedRow(), "CARRER FRANCESC ESCUDE");
        TapKey(screen, 'e');
    });
    chain.Then<CAddressListDlg>([](auto& screen) {
        ASSERT_FALSE(screen.Rows().empty());
        EXPECT_NE(screen.Rows()[0].text.find("SANT JULIA DE LORIA"), std::string::npos);
        platform::PostKeyPress(VK_RETURN);
    });
    chain.Start(View().m_hWnd);
    RunDestinationSearch(View(), 0);
    EXPECT_TRUE(chain.Done()) << "stopped after step " << chain.StepsTaken();
    EXPECT_EQ(g_homeKeyPressed.exchange(0), 1u);
    EXPECT_TRUE(g_router->state & kRouterRouteState);
    const std::vector<std::string> recent = Line1s(kListRecent);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent[0], "CARRER FRANCESC ESCUDE");
    EXPECT_EQ(Line1s(kListItinerary)[0], recent[0]);
}

// The rows of a keyboard screen's list.
std::vector<std::string> ListRows(KeyboardEntryDlg& screen) {
    std::vector<std::string> rows;
    CTextListWnd* list = screen.List();
    for (int i = 0; list && i < list->GetCount(); ++i)
        rows.emplace_back(static_cast<const char*>(list->items[i]));
    return rows;
}

TEST_F(AndorraSearchTest, CityFirstFindsAPlaceByItsNameInAnotherLanguageAndListsItsStreets) {
    // The streets City First lists for Andorra la Vella by its own name.
    CitySelection vella;
    for (const CityEntry& entry : BuildCityList(g_areaZones, 0)) {
        if (entry.displayName == "ANDORRA LA VELLA") {
            vella.recordNumber = entry.recordNumber;
            vella.fileOffset = entry.fileOffset;
        }
    }
    ASSERT_NE(vella.fileOffset, 0u);
    StreetList streets;
    streets.LoadCity(0, vella);
    const std::vector<std::string> expected(streets.Rows().begin(), streets.Rows().end());
    ASSERT_GT(expected.size(), 10u);

    platform::UseManualClock(true);
    ScreenChain chain;
    std::vector<std::string> listed;
    chain.Then<CSetDestinationDlg>([](auto& screen) { Tap(screen.m_buttons[0]); });
    chain.Then<CInputMethodDlg>([](auto& screen) { Tap(screen.m_cityFirst); });
    // Its French name, typed without the accents the French write none of here.
    for (const uint8_t code : std::string("ANDORRE"))
        chain.Then<CCityEntryDlg>([code](auto& screen) { TapKey(screen, code); });
    // The one row left is tapped, then OK.
    chain.Then<CCityEntryDlg>([](auto& screen) {
        CTextListWnd* list = screen.List();
        ASSERT_NE(list, nullptr);
        CRect rect;
        list->GetWindowRect(&rect);
        platform::AdvanceClock(200);
        platform::PostTap(CPoint(rect.left + rect.Width() / 2, rect.top + 1 + list->rowHeight / 2));
    });
    chain.Then<CCityEntryDlg>([](auto& screen) {
        ASSERT_NE(screen.SelectedRow(), nullptr);
        EXPECT_STREQ(screen.SelectedRow(), "ANDORRA LA VELLA (ANDORRE-LA-VIEILLE)");
        TapKey(screen, 'e');
    });
    chain.Then<CStreetEntryDlg>([&listed](auto& screen) {
        listed = ListRows(screen);
        platform::PostKeyPress(VK_ESCAPE);
    });
    chain.Then<CCityEntryDlg>([](auto&) { platform::PostKeyPress(VK_ESCAPE); });
    chain.Then<CInputMethodDlg>([](auto&) { platform::PostKeyPress(VK_ESCAPE); });
    chain.Then<CSetDestinationDlg>([](auto&) { platform::PostKeyPress(VK_ESCAPE); });
    chain.Start(View().m_hWnd);
    EXPECT_EQ(RunDestinationSearch(View(), 0), kSearchClosed);
    EXPECT_TRUE(chain.Done()) << "stopped after step " << chain.StepsTaken();
    EXPECT_EQ(listed, expected);
}

TEST_F(AndorraSearchTest, AContactsAccentedAddressIsFoundAndDrivenTo) {
    ASSERT_TRUE(testing_support::WriteTestFile(
        u"\\My Documents\\contacts.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jos\xC3\xA9 Escud\xC3\xA9\r\nADR;TYPE=home:;;Carrer "
        "Francesc "
        "Escud\xC3\xA9;Sant Juli\xC3\xA0 de L\xC3\xB2ria;;AD600;Andorra\r\nEND:VCARD\r\n"));
    ScreenChain chain;
    chain.Then<CSetDestinationDlg>([](auto& screen) { Tap(screen.m_buttons[4]); });
    chain.Then<CContactsDlg>([](auto& screen) { screen.Field().SetWindowText(u"JOSE"); });
    chain.Then<CContactsDlg>([](auto& screen) {
        ASSERT_NE(screen.SelectedRow(), nullptr);
        platform::PostKeyPress(VK_RETURN);
    });
    chain.Then<CSelectAddressDlg>([](auto&) { platform::PostKeyPress(VK_RETURN); });
    chain.Start(View().m_hWnd);
    RunDestinationSearch(View(), 0);
    EXPECT_TRUE(chain.Done()) << "stopped after step " << chain.StepsTaken();
    EXPECT_TRUE(g_router->state & kRouterRouteState);
    EXPECT_NE(std::string(g_destinationText).find("JOS"), std::string::npos) << g_destinationText;
    const std::vector<std::string> recent = Line1s(kListRecent);
    ASSERT_FALSE(recent.empty());
    EXPECT_NE(recent[0].find("CARRER FRANCESC ESCUDE"), std::string::npos) << recent[0];
    for (const auto& box : platform::ShownMessageBoxes())
        EXPECT_EQ(box.text.find(u"Cannot find"), std::u16string::npos)
            << platform::WideToUtf8(box.text);
}

// What the screens a driver taps made of an address: the house screen refused the
// number, the address list found nothing, the street screen found no street, or the
// address list's rows (link and side); with one row and Origin tapped, where the car
// was put.
struct KeysAnswer {
    enum Kind { kRefused, kNotFound, kNoStreet, kRows, kStuck } kind = kStuck;
    std::set<std::pair<int32_t, int>> rows;
    bool placed = false;
    MapPoint origin{};
};

// What the geocode tool answers for the line on the same maps: its result and the
// candidates' links and sides.
struct ToolAnswer {
    std::string result;
    std::set<std::pair<int32_t, int>> rows;
    std::vector<MapPoint> points;  // each candidate's
};

struct KeysCase {
    bool cityFirst;
    const char* street;     // tapped on the drawn keys
    const char16_t* house;  // tapped on the drawn keys, or typed on the PC's
    bool pcKeyboard;
    std::string line;  // the same address as one line, for the geocode tool
};

// Drives the address screens as a driver taps them and asks the geocode tool for the
// same address as one line, on the maps the program reads.
class AddressKeysTest : public AppTest {
  protected:
    void StartProgram() {
        InstallVoiceFiles();
        ASSERT_TRUE(Start(u"nowarning", std::vector<UINT>{}));
        Pump();
        platform::UseDrawnMessageBox(false);
        platform::ClearMessageBoxes();
    }
    void TearDown() override {
        platform::UseManualClock(false);
        if (app_)
            Close();
    }
    CMainView& View() { return static_cast<CMainFrame*>(app_->m_pMainWnd)->View(); }
    // Address, City First (the city typed) or Street First, the street and the house
    // typed, OK: what the screens answer; with origin_, Origin is tapped on a list of
    // one row.
    KeysAnswer OnTheKeys(const KeysCase& c) {
        platform::UseManualClock(true);
        platform::ClearMessageBoxes();
        KeysAnswer answer;
        ScreenChain chain;
        chain.Then<CSetDestinationDlg>([](auto& screen) { Tap(screen.m_buttons[0]); });
        chain.Then<CInputMethodDlg>(
            [&c](auto& screen) { Tap(c.cityFirst ? screen.m_cityFirst : screen.m_streetFirst); });
        if (c.cityFirst) {
            for (const uint8_t code : city_)
                chain.Then<CCityEntryDlg>([code](auto& screen) { TapKey(screen, code); });
            chain.Then<CCityEntryDlg>([](auto& screen) { TapKey(screen, 'e'); });
        }
        for (const char letter : std::string(c.street)) {
            const uint8_t code = letter == ' ' ? 'f' : static_cast<uint8_t>(letter);
            chain.Then<CStreetEntryDlg>([code](auto& screen) { TapKey(screen, code); });
        }
        chain.Then<CStreetEntryDlg>([](auto& screen) { TapKey(screen, 'e'); });
        // What is in front once OK is taken: the address list, or a screen that stayed
        // or came back after its box.
        const auto answered = [this, &answer](CWnd& front) {
            if (auto* list = dynamic_cast<CAddressListDlg*>(&front)) {
                answer.kind = KeysAnswer::kRows;
                for (const AddressRow& row : list->Rows())
                    answer.rows.insert({row.hit.linkId, row.hit.side});
                if (origin_ && list->Rows().size() == 1) {
                    answer.placed = true;
                    Tap(*list->GetDlgItem(kOriginButton));
                    return;
                }
            } else {
                for (const auto& box : platform::ShownMessageBoxes()) {
                    if (box.text == u"Please enter a valid house number")
                        answer.kind = KeysAnswer::kRefused;
                    else if (box.text == u"House number not found")
                        answer.kind = KeysAnswer::kNotFound;
                }
                if (answer.kind == KeysAnswer::kStuck && dynamic_cast<CStreetEntryDlg*>(&front))
                    answer.kind = KeysAnswer::kNoStreet;
            }
            platform::PostKeyPress(VK_HOME);
        };
        // The house typed while the house screen is in front; where none follows the
        // street, the answer is taken then.
        const auto onHouseScreen = [&chain, answered](std::function<void(CHouseNumberDlg&)> act) {
            chain.Then<CWnd>([&chain, answered, act](CWnd& front) {
                if (auto* house = dynamic_cast<CHouseNumberDlg*>(&front)) {
                    act(*house);
                } else {
                    answered(front);
                    chain.Stop();
                }
            });
        };
        for (const char16_t typed : std::u16string(c.house)) {
            onHouseScreen([typed, &c](CHouseNumberDlg& screen) {
                if (c.pcKeyboard)
                    platform::PostCharacter(typed);
                else
                    TapKey(screen, typed == u' ' ? 'f' : static_cast<uint8_t>(typed));
            });
        }
        onHouseScreen([](CHouseNumberDlg& screen) { TapKey(screen, 'e'); });
        chain.Then<CWnd>(answered);
        chain.Start(View().m_hWnd);
        g_homeKeyPressed.store(0);
        RunDestinationSearch(View(), region_);
        g_homeKeyPressed.store(0);
        if (answer.placed)
            answer.origin = g_vehicleLocation.position;
        EXPECT_TRUE(chain.Done()) << c.street << " " << platform::WideToUtf8(c.house)
                                  << ": stopped after step " << chain.StepsTaken();
        platform::UseManualClock(false);
        return answer;
    }
    // The geocode tool's answers for the lines, on the maps the program reads.
    std::vector<ToolAnswer> Geocoded(const std::vector<std::string>& lines) {
        std::string args = "--json --maps '" + (InstallFolder() / "Maps").string() + "'";
        for (const std::string& line : lines)
            args += " '" + line + "'";
        const testing_support::ToolRun run =
            testing_support::RunTool(GEOCODE_EXE, args, roots_.base());
        std::vector<ToolAnswer> answers;
        const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
        if (report.is_discarded()) {
            ADD_FAILURE() << run.err;
            return answers;
        }
        for (const auto& query : report["queries"]) {
            ToolAnswer answer;
            answer.result = query["result"].get<std::string>();
            for (const auto& candidate : query["candidates"]) {
                answer.rows.insert(
                    {candidate["link"].get<int32_t>(), candidate["side"].get<int>()});
                answer.points.push_back(
                    {candidate["lat"].get<FLOAT>(), candidate["lon"].get<FLOAT>()});
            }
            answers.push_back(answer);
        }
        return answers;
    }
    // Each case on the keys beside the tool's answer for its line: what one finds, the
    // other finds on the same link and side; what one refuses or misses, so does the
    // other. The tool's answers, in the cases' order.
    std::vector<ToolAnswer> ExpectKeysAsGeocoded(const std::vector<KeysCase>& cases) {
        std::vector<std::string> lines;
        for (const KeysCase& c : cases)
            lines.push_back(c.line);
        const std::vector<ToolAnswer> tool = Geocoded(lines);
        EXPECT_EQ(tool.size(), cases.size());
        for (size_t i = 0; i < cases.size() && i < tool.size(); ++i) {
            const KeysCase& c = cases[i];
            SCOPED_TRACE(c.line);
            const KeysAnswer keys = OnTheKeys(c);
            const ToolAnswer& geocoded = tool[i];
            switch (keys.kind) {
                case KeysAnswer::kRefused:
                    EXPECT_EQ(geocoded.result, "parse error") << "the keys refused the number";
                    break;
                case KeysAnswer::kNotFound:
                    EXPECT_TRUE(geocoded.result == "type not found" ||
                                geocoded.result == "not found")
                        << "the keys found no house, geocode: " << geocoded.result;
                    break;
                case KeysAnswer::kNoStreet:
                    EXPECT_EQ(geocoded.result, "street not found") << "the keys found no street";
                    break;
                case KeysAnswer::kRows:
                    EXPECT_EQ(geocoded.result, "found");
                    // Street First lists the street of every place; the city's row is one.
                    if (c.cityFirst)
                        EXPECT_EQ(keys.rows, geocoded.rows);
                    else
                        EXPECT_TRUE(std::includes(keys.rows.begin(), keys.rows.end(),
                                                  geocoded.rows.begin(), geocoded.rows.end()));
                    break;
                case KeysAnswer::kStuck:
                    ADD_FAILURE() << "the screens gave no answer";
                    break;
            }
        }
        return tool;
    }

    static constexpr int kOriginButton = 539;
    std::string city_;
    int region_ = 0;
    bool origin_ = false;
};

// The town's maps: City First RIVERTON in CALIFORNIA.
class TownAddressKeysTest : public AddressKeysTest {
  protected:
    static void SetUpTestSuite() { route_test::RouteTownMaps(); }
    void SetUp() override {
        InstallTownMaps();
        StartProgram();
        city_ = "RIVERTON";
        region_ = RegionNamed("CALIFORNIA");
    }
};

// The keys and the geocoder read an address alike: a type written with a name the map
// keeps apart from it is that street (OAK AVE is not the town's OAK LN), a number that
// begins with a dash is refused, a range is its first number, blanks between digits
// go, digits of other scripts are digits and a number sign that is no digit is
// refused; what one finds, the other finds on the same link and side.
TEST_F(TownAddressKeysTest, TheKeysTakeAnAddressAsTheGeocoderReadsIt) {
    const std::vector<KeysCase> cases = {
        {true, "OAK AVE", u"250", false, "250 OAK AVE, RIVERTON"},
        {true, "OAK AVENUE", u"250", false, "250 OAK AVENUE, RIVERTON"},
        {false, "OAK AVE", u"250", false, "250 OAK AVE, RIVERTON"},
        {true, "OAK LN", u"250", false, "250 OAK LN, RIVERTON"},
        {true, "OAK LANE", u"250", false, "OAK LANE 250, RIVERTON"},
        {true, "OAK LN", u"-250", false, "-250 OAK LN, RIVERTON"},
        {true, "OAK LN", u"\u2212250", true, "\u2212250 OAK LN, RIVERTON"},
        {true, "OAK LN", u"250-252", false, "250-252 OAK LN, RIVERTON"},
        {true, "OAK LN", u"250 - 252", false, "250 - 252 OAK LN, RIVERTON"},
        {true, "OAK LN", u"250 -252", true, "OAK LN 250 -252, RIVERTON"},
        {true, "OAK LN", u"250- 252", true, "250- 252 OAK LN, RIVERTON"},
        {true, "OAK LN", u"2 50", false, "2 50 OAK LN, RIVERTON"},
        {true, "OAK LN", u"250 A", false, "OAK LN 250 a, RIVERTON"},
        {true, "OAK LN", u"\u0662\u0665\u0660", true, "\u0662\u0665\u0660 OAK LN, RIVERTON"},
        {true, "OAK LN", u"\uFF12\uFF15\uFF10", true, "OAK LN \uFF12\uFF15\uFF10, RIVERTON"},
        {true, "OAK LN", u"25\u00BD", true, "25\u00BD OAK LN, RIVERTON"},
        // Refused by both: a plus-minus sign may be a minus, Han numerals are no digits.
        {true, "OAK LN",
         u"\u00B1"
         u"250",
         true,
         "\u00B1"
         "250 OAK LN, RIVERTON"},
        {true, "OAK LN", u"\u4E8C\u767E\u4E94\u5341", true,
         "\u4E8C\u767E\u4E94\u5341 OAK LN, RIVERTON"},
    };
    const std::vector<ToolAnswer> tool = ExpectKeysAsGeocoded(cases);
    ASSERT_EQ(tool.size(), cases.size());
    EXPECT_EQ(tool[3].rows.size(), 1u) << tool[3].result;
    for (size_t i = cases.size() - 2; i < cases.size(); ++i)
        EXPECT_EQ(tool[i].result, "parse error") << cases[i].line;
}

// Krems's maps, City First KREMS or Street First: streets as their signs and houses
// spell them. Seen failing: "WIENER STR." took WIENER BRUCKE, the first row that began
// with WIENER, and the flow ended "House number not found"; the spellings of
// EDMUND-HOFBAUERSTRASSE with blanks or dashes chose it, yet house 7 was not found,
// as the typed type word STR kept the address list to streets stored with that type.
class KremsAddressKeysTest : public AddressKeysTest {
  protected:
    void SetUp() override {
        if (!InstallExtractMaps("krems.osm.gz"))
            GTEST_SKIP() << "no shared OpenStreetMap data: Krems's maps are not made";
        StartProgram();
        city_ = "KREMS";
        region_ = 0;
    }
};

TEST_F(KremsAddressKeysTest, StreetsSpelledAsWrittenFindTheHouseTheGeocoderFinds) {
    std::vector<KeysCase> cases;
    for (const bool cityFirst : {true, false}) {
        cases.push_back({cityFirst, "WIENER STR.", u"5B", false, "Wiener Str. 5B, Krems"});
        cases.push_back({cityFirst, "WIENER STR.", u"30", false, "Wiener Str. 30, Krems"});
    }
    for (const char* street : {"EDMUND HOFBAUER STR", "EDMUND HOFBAUER STRASSE",
                               "EDMUND-HOFBAUER-STRASSE", "EDMUND-HOFBAUER-STR."}) {
        cases.push_back({true, street, u"7", false, std::string(street) + " 7, Krems"});
    }
    const std::vector<ToolAnswer> tool = ExpectKeysAsGeocoded(cases);
    ASSERT_EQ(tool.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(tool[i].result, "found") << cases[i].line;
}

// A contact's numbers as its card writes them: the Select Contact Address rows show
// digits of other scripts as digits, and Nav on a number that cannot be read says it
// is the number. Seen failing: "Ringstraße １６" showed as "Ringstraße ??", and
// "Ringstraße −5" said "Cannot find matching street name", the number read into the
// street.
TEST_F(KremsAddressKeysTest, AContactsNumbersShowAsDigitsAndOneUnreadIsSaidToBeTheNumber) {
    ASSERT_TRUE(testing_support::WriteTestFile(u"\\My Documents\\contacts.vcf",
                                               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ida Ring\r\n"
                                               "ADR;TYPE=home:;;Ringstra\xC3\x9F"
                                               "e \uFF11\uFF16;Krems;;3500;Austria\r\n"
                                               "ADR;TYPE=work:;;Ringstra\xC3\x9F"
                                               "e \u0661\u0666;Krems;;3500;Austria\r\n"
                                               "ADR;TYPE=other:;;Ringstra\xC3\x9F"
                                               "e \u2212"
                                               "5;Krems;;3500;Austria\r\n"
                                               "END:VCARD\r\n"));
    std::vector<std::string> rows;
    ScreenChain chain;
    chain.Then<CSetDestinationDlg>([](auto& screen) { Tap(screen.m_buttons[4]); });
    for (const uint8_t code : std::string("IDA"))
        chain.Then<CContactsDlg>([code](auto& screen) { TapKey(screen, code); });
    chain.Then<CContactsDlg>([](auto& screen) { TapKey(screen, 'e'); });
    // The screen's down arrow (536) twice, to the other address, then Nav (540).
    const auto tapButton = [](CSelectAddressDlg& screen, int id) {
        CWnd* button = screen.GetDlgItem(id);
        ASSERT_NE(button, nullptr) << id;
        Tap(*button);
    };
    chain.Then<CSelectAddressDlg>([&rows, tapButton](auto& screen) {
        CTextListWnd& list = screen.List();
        for (int i = 0; i < list.GetCount(); ++i)
            rows.emplace_back(static_cast<const char*>(list.items[i]));
        tapButton(screen, 536);
    });
    chain.Then<CSelectAddressDlg>([tapButton](auto& screen) { tapButton(screen, 536); });
    chain.Then<CSelectAddressDlg>([tapButton](auto& screen) { tapButton(screen, 540); });
    platform::UseManualClock(true);
    chain.Start(View().m_hWnd);
    RunDestinationSearch(View(), region_);
    EXPECT_TRUE(chain.Done()) << "stopped after step " << chain.StepsTaken();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, rows[0].find(", ")),
              "Home\nRingstra\xDF"
              "e 16\nKrems");
    EXPECT_EQ(rows[1].substr(0, rows[1].find(", ")),
              "Work\nRingstra\xDF"
              "e 16\nKrems");
    EXPECT_EQ(rows[2].substr(0, rows[2].find(", ")),
              "Other\nRingstra\xDF"
              "e -5\nKrems");
    const auto& boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Street number is missing or it is non-numeric"),
              std::u16string::npos)
        << platform::WideToUtf8(boxes[0].text);
}

// Metres between two points.
double MetresApart(const MapPoint& a, const MapPoint& b) {
    return GeoDistance(a, b) * kEarthRadiusKm * 1000;
}

// Muehlgasse, 200 m west to east, numbered as streets are where a corner house stands
// among the other side's houses: its left (north) side holds the even numbers and the
// corner's 17, both parities from 20 at its west end to 4 at its east end; its right
// side the odd numbers, from 15 at its west end on to -5 before its east end. 9 stands
// 60 m along on the right, where the left's range would put it 137.5 m along.
constexpr discmaker::LatLon kMuehlgasseWest{49.95, 11.58}, kMuehlgasseEast{49.95, 11.582793};

discmaker::Network MixedSideStreet() {
    using namespace discmaker;
    Network net;
    const LatLon sw{49.948, 11.578}, ne{49.995, 11.585};
    const std::vector<LatLon> box = {sw, {sw.lat, ne.lon}, ne, {ne.lat, sw.lon}};
    const uint32_t state = net.AddArea({AreaKind::State, "Bayern", "BY", kNone, sw, {}});
    const uint32_t town = net.AddArea({AreaKind::City, "Lindach", "", state, kMuehlgasseWest, box});
    const uint32_t west = net.AddNode(kMuehlgasseWest);
    const uint32_t east = net.AddNode(kMuehlgasseEast);
    // Angerweg runs 4.4 km north, so that the map's cells are wider than Muehlgasse.
    const uint32_t north = net.AddNode({49.99, kMuehlgasseEast.lon});
    Link muehlgasse;
    muehlgasse.from = west;
    muehlgasse.to = east;
    muehlgasse.name = StreetName{{}, {}, "Muehlgasse", {}, {}};
    muehlgasse.left = {20, 4, Parity::Mixed};
    muehlgasse.right = {15, -5, Parity::Odd};
    muehlgasse.leftArea = muehlgasse.rightArea = town;
    net.AddLink(std::move(muehlgasse));
    Link anger;
    anger.from = east;
    anger.to = north;
    anger.name = StreetName{{}, {}, "Angerweg", {}, {}};
    anger.leftArea = anger.rightArea = town;
    net.AddLink(std::move(anger));
    Region region;
    region.number = 1;
    region.name = "Bayern";
    region.area = state;
    region.outline = box;
    net.regions.push_back(region);
    return net;
}

// The keys and the geocoder put a house number on the side its house stands on; the
// keys' Origin on the one row puts the car there.
class HouseSideTest : public AddressKeysTest {
  protected:
    static void SetUpTestSuite() { FixtureMaps(); }
    static const std::filesystem::path& FixtureMaps() {
        static const testing_support::GeneratedDeviceMaps maps(MixedSideStreet(), {}, "house-side");
        return maps.folder();
    }
    // Each test installs its maps and starts the program on them; a map without
    // regions gives none.
    void StartOn(const std::string& city, const char* region) {
        StartProgram();
        city_ = city;
        region_ = region ? RegionNamed(region) : 0;
        origin_ = true;
    }
    struct AtHouseCase {
        const char* typed;  // the street on the keys, City First
        const char16_t* number;
        const char* line;  // for the geocode tool
        std::vector<MapPoint> houses;
        double metres = 25;    // how far from where its house meets the road
        bool fromRoad = true;  // else from the house itself
    };
    // Each case on the keys (Origin on its one row) and in the geocode tool: the same
    // row, and the car and the tool's point near where each of its houses meets the
    // road (or near the house).
    void ExpectAtTheirHouses(const std::vector<AtHouseCase>& cases) {
        std::vector<std::string> lines;
        for (const auto& c : cases)
            lines.push_back(c.line);
        const std::vector<ToolAnswer> tool = Geocoded(lines);
        ASSERT_EQ(tool.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.line);
            const KeysAnswer keys = OnTheKeys({true, c.typed, c.number, false, c.line});
            ASSERT_EQ(tool[i].rows.size(), 1u) << tool[i].result;
            EXPECT_EQ(keys.rows, tool[i].rows);
            ASSERT_TRUE(keys.placed);
            for (const MapPoint& house : c.houses) {
                const LinkSnap road = SnapToNearestLink(g_mapDatabase, house, 100);
                ASSERT_TRUE(road.Found());
                const MapPoint& mark = c.fromRoad ? road.point : house;
                const double keysOff = MetresApart(keys.origin, mark);
                const double toolOff = MetresApart(tool[i].points.at(0), mark);
                std::printf("%s: the keys %.1f m, geocode %.1f m from the house%s\n", c.line,
                            keysOff, toolOff, c.fromRoad ? "'s place on its road" : "");
                EXPECT_LT(keysOff, c.metres);
                EXPECT_LT(toolOff, c.metres);
            }
        }
    }
};

// 9 MUEHLGASSE, City First LINDACH, on the keys (Origin on its row) and in the geocode
// tool. Seen failing: both took the left side, where its range puts 9 77.5 m off.
TEST_F(HouseSideTest, ANumberBothSidesHoldIsOnTheSideOfItsOwnParity) {
    const std::filesystem::path maps = InstallFolder() / "Maps";
    std::filesystem::create_directories(maps);
    for (const auto& entry : std::filesystem::directory_iterator(FixtureMaps()))
        std::filesystem::copy_file(entry.path(), maps / entry.path().filename());
    StartOn("LINDACH", "BAYERN");
    const MapPoint nine{static_cast<FLOAT>(kMuehlgasseWest.lat),
                        static_cast<FLOAT>(kMuehlgasseWest.lon +
                                           0.3 * (kMuehlgasseEast.lon - kMuehlgasseWest.lon))};
    const KeysAnswer keys = OnTheKeys({true, "MUEHLGASSE", u"9", false, ""});
    const std::vector<ToolAnswer> tool = Geocoded({"9 Muehlgasse, Lindach"});
    ASSERT_EQ(tool.size(), 1u);
    ASSERT_EQ(tool[0].rows.size(), 1u) << tool[0].result;
    EXPECT_EQ(tool[0].rows.begin()->second, kSideRight);
    EXPECT_EQ(keys.rows, tool[0].rows);
    EXPECT_LT(MetresApart(tool[0].points.at(0), nine), 2.0);
    ASSERT_TRUE(keys.placed);
    EXPECT_LT(MetresApart(keys.origin, nine), 2.0);
    // A side asked for is taken where its own range holds the number, as a stored
    // destination's side is; without one the number's own side.
    for (const int side : {kSideLeft, kSideRight, kSideEither}) {
        const NearestLink found = FindNearestLinkAt(g_mapDatabase, 3, nine, 9, side);
        ASSERT_NE(found.chosen, nullptr);
        EXPECT_EQ(found.side, side == kSideEither ? kSideRight : side) << side;
    }
}

// North Bayreuth's streets numbered so: Peuntstraße, Eschengasse and Ängerleinstraße
// have a mixed side whose range holds the other side's numbers. Seen failing: the keys
// and the geocoder alike put each of these houses on the mixed side, 47 to 97 m from
// where its house meets the road; now each lies within 25 m of it (Eschengasse 5,
// Peuntstraße 15 and Ängerleinstraße 10 within a metre). Hofstraße 2 and 4 and Haselhof
// 7 lie where the mixed side's range puts them, nearer than their own side's, which
// the mixed side's numbers held to its own few: seen failing on their own side, 21,
// 49 and 209 m off; now 3, 6 and 54 m.
TEST_F(HouseSideTest, NorthBayreuthsHousesOfAStreetWithAMixedSideLieAtTheirHouse) {
    if (!InstallExtractMaps("north-bayreuth.osm.gz"))
        GTEST_SKIP() << "no shared OpenStreetMap data: north Bayreuth's maps are not made";
    StartOn("BINDLACH", "BAYERN");
    ExpectAtTheirHouses({
        {"ESCHENGASSE", u"3", "3 Eschengasse, Bindlach", {{49.9763711f, 11.6019825f}}},
        {"ESCHENGASSE",
         u"5",
         "5 Eschengasse, Bindlach",
         {{49.9764749f, 11.6022590f}, {49.9764984f, 11.6022966f}}},
        {"PEUNTSTRASSE", u"5", "5 Peuntstraße, Bindlach", {{50.0052324f, 11.5955605f}}},
        {"PEUNTSTRASSE", u"7", "7 Peuntstraße, Bindlach", {{50.0051103f, 11.5958397f}}},
        {"PEUNTSTRASSE", u"9", "9 Peuntstraße, Bindlach", {{50.0050047f, 11.5960614f}}},
        {"PEUNTSTRASSE", u"11", "11 Peuntstraße, Bindlach", {{50.0048723f, 11.5963425f}}},
        {"PEUNTSTRASSE", u"13", "13 Peuntstraße, Bindlach", {{50.0048424f, 11.5966148f}}},
        {"PEUNTSTRASSE", u"15", "15 Peuntstraße, Bindlach", {{50.0047525f, 11.5968506f}}},
        {"ANGERLEINSTRASSE", u"6", "6 Ängerleinstraße, Bindlach", {{50.0087437f, 11.5895318f}}},
        {"ANGERLEINSTRASSE", u"8", "8 Ängerleinstraße, Bindlach", {{50.0089601f, 11.5895471f}}},
        {"ANGERLEINSTRASSE", u"10", "10 Ängerleinstraße, Bindlach", {{50.0085709f, 11.5903227f}}},
        {"HOFSTRASSE", u"2", "2 Hofstraße, Bindlach", {{50.0079183f, 11.5902104f}}, 8},
        {"HOFSTRASSE", u"4", "4 Hofstraße, Bindlach", {{50.0081437f, 11.5905072f}}, 10},
        {"HASELHOF", u"7", "7 Haselhof, Bindlach", {{49.9964969f, 11.5612719f}}, 60},
    });
}

// Krems's Untere Landstraße: 4 is the one number of its side, which put it at the
// link's end, while the other side's range of both parities (1 to 5) puts it nearer.
// The house stands in the pedestrian zone, nearer another road than its street's one
// drivable piece, so the distance counts from the house. Seen failing: 9.0 m from the
// house, on its own side; now 6.4 m.
TEST_F(HouseSideTest, KremsUntereLandstrasse4LiesAtItsHouse) {
    if (!InstallExtractMaps("krems.osm.gz"))
        GTEST_SKIP() << "no shared OpenStreetMap data: Krems's maps are not made";
    StartOn("KREMS", nullptr);
    ExpectAtTheirHouses({{"UNTERE LANDSTRASSE",
                          u"4",
                          "4 Untere Landstraße, Krems",
                          {{48.4112935f, 15.6010406f}},
                          8,
                          false}});
}

// Krems's maps, the car in the east of the town: destinations that the router reached
// only as its own end placement put them, now stored and routed where a car arrives.
class KremsArrivalTest : public AppTest {
  protected:
    void SetUp() override {
        if (!InstallExtractMaps("krems.osm.gz"))
            GTEST_SKIP() << "no shared OpenStreetMap data: Krems's maps are not made";
        InstallVoiceFiles();
        ASSERT_TRUE(Start(u"nowarning", std::vector<UINT>{}));
        Pump();
        platform::UseDrawnMessageBox(false);
        platform::ClearMessageBoxes();
        const LinkSnap start = SnapToNearestLink(g_mapDatabase, kStart, 1000);
        ASSERT_TRUE(start.Found());
        PlaceVehicleAt(g_mapDatabase, start.link, static_cast<int32_t>(start.segment), start.point);
        View().SetPanMode(FALSE);
        g_homeKeyPressed.store(0);
    }
    void TearDown() override {
        if (app_)
            Close();
    }
    CMainView& View() { return static_cast<CMainFrame*>(app_->m_pMainWnd)->View(); }
    static bool NoRouteSaid() {
        for (const auto& box : platform::ShownMessageBoxes()) {
            if (box.text.find(u"No Route to Destination") != std::u16string::npos)
                return true;
        }
        return false;
    }
    static constexpr MapPoint kStart{48.4130f, 15.6150f};
};

// Herzogstraße 1: its number lies at the end of a one-way link that only streets a
// car cannot reach lead into, where Gartenaugasse, Raiffeisengasse and
// Dreifaltigkeitsplatz meet. Seen failing: the destination kept that link and the
// program said "No Route to Destination", where the route tool reached the point.
TEST_F(KremsArrivalTest, AnAddressOnALinkNoCarEntersIsRoutedWhereACarArrives) {
    EXPECT_EQ(GeocodeAddress("HERZOGSTRASSE 1", "KREMS", "", "", nullptr, 0, FALSE, TRUE, FALSE),
              1);
    EXPECT_FALSE(NoRouteSaid());
    EXPECT_TRUE(g_router->state & kRouterRouteState);
    const std::vector<std::string> recent = Line1s(kListRecent);
    ASSERT_FALSE(recent.empty());
    EXPECT_NE(recent[0].find("HERZOGSTRASSE 1"), std::string::npos) << recent[0];
}

// The Kremserbank stands on a pedestrian street of the old town. Seen failing: the
// end went to the nearest road a car may use, Pfarrplatz inside the old town, which no
// car can enter, and the route said "No Route to Destination", where a road 78 m away
// can be entered.
TEST_F(KremsArrivalTest, APlaceOnAPedestrianStreetIsRoutedToARoadACarReaches) {
    const MapPoint bank{48.4113748f, 15.6006765f};
    ASSERT_TRUE(RouteBetween(View(), kStart, bank, 1));
    EXPECT_FALSE(NoRouteSaid());
    const MapPoint end = g_router->destPoint;
    // Metres on a plane at Krems's latitude (0.845 radians).
    const double metres = std::hypot((end.longitude - bank.longitude) * std::cos(0.845),
                                     end.latitude - bank.latitude) *
                          111195.0;
    EXPECT_LT(metres, 150);
}

}  // namespace
}  // namespace shell_test
