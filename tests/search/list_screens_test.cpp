// The favourite and recent destinations, the address list and the contacts screens
// headless on the search maps, with the user's files in the test's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/mapdb/geocoder.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/search/address_list_dlg.h"
#include "pathlume/search/contacts_dlg.h"
#include "pathlume/search/destination_list_dlg.h"
#include "pathlume/search/select_address_dlg.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/text.h"
#include "tests/search/search_screen_test.h"
#include "tests/support/test_files.h"

namespace search_test {
namespace {

// The path of the user's list file of that kind; it is formed in a MAX_PATH buffer local to this
// call and handed back as a string the caller keeps.
std::u16string ListPath(int kind) {
    WCHAR path[MAX_PATH] = {};
    return FormatDataFilePath(kind, path);
}

// A record on Carrer Major at the crossing (column, row 1), titled when named.
DestRecord* MakeRecord(const std::string& line1, const std::string& line2, const char* name,
                       int column = 1) {
    // The record is on the heap and the caller owns it; WriteList deletes every record it is
    // given, so the tests pass records to it rather than freeing them.
    auto* record = new DestRecord();
    const MapPoint p = GridPoint(column, kMajorRow);
    // A null name leaves the record untitled, and the favourites screen then shows it by its two
    // address lines, as "12 Apple Rd\nTown".
    record->Set(p.latitude, p.longitude, 0, 0, 0, "", line1.c_str(), line2.c_str(), name);
    return record;
}

// Writes the records as the list file of that kind, then deletes them. A failed write is a fatal
// failure that returns from this helper only, so the calling test runs on.
void WriteList(int kind, const std::vector<DestRecord*>& records) {
    // WriteListFile takes const pointers, so the owning pointers are copied into a vector of that
    // type.
    std::vector<const DestRecord*> view(records.begin(), records.end());
    ASSERT_TRUE(CDestList::WriteListFile(ListPath(kind), view));
    for (DestRecord* r : records)
        delete r;
}

// Reads the file back from disk into a fresh list, so a test sees what was written, not what a
// screen holds. Each entry gives line3 when set, else line1, else an empty string.
std::vector<std::string> Line1s(int kind) {
    CDestList list;
    list.path = ListPath(kind);
    list.Load(0, 0);
    std::vector<std::string> lines;
    for (DestRecord* r : list.records)
        lines.push_back(r->line3 ? r->line3 : r->line1 ? r->line1 : "");
    return lines;
}

// The rows of a list window top to bottom, each item read as a C string; these screens join an
// entry's two lines with a newline.
std::vector<std::string> Rows(CTextListWnd& list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.GetCount(); ++i)
        rows.push_back(static_cast<const char*>(list.GetItem(i)));
    return rows;
}

// Router that Nav reaches through SetDestinationRouter: it reports no detour, records each
// destination's line1 and returns 0, so a test checks which entry was chosen without any route
// being made.
class RecordingRouter final : public IDestinationRouter {
  public:
    BOOL IsDetourActive() override { return FALSE; }
    int RouteTo(DestRecord& record) override {
        // line1 may be null; the empty text keeps std::string from being built from a null
        // pointer.
        routed.push_back(record.line1 ? record.line1 : "");
        return 0;
    }
    std::vector<std::string> routed;
};

using ListScreensTest = SearchScreenTest;

// Thirty entries are written with Place 0 first; the screen lists the file's first 25, so Place 25
// to Place 29 stay out of view.
TEST_F(ListScreensTest, RecentShowsTheNewest25AndADeleteKeepsTheRestInTheFile) {
    std::vector<DestRecord*> records;
    for (int i = 0; i < 30; ++i)
        records.push_back(MakeRecord("Place " + std::to_string(i), "Town", nullptr));
    WriteList(kListRecent, records);
    Scripted<CRecentDlg> screen(nullptr, g_mapDatabase, nullptr);
    std::vector<std::string> before, after;
    std::vector<std::string> fileAfterDelete;
    // Run hands the dialog to each step in the order given; each step here ends with the tap or
    // key that moves the screen on.
    screen.Run({[&](auto& d) {
                    before = Rows(d.List());
                    d.List().SetSelection(2, FALSE, FALSE);
                    // Control 533 on the third row removes that entry, Place 2.
                    TapOn(*d.GetDlgItem(533));
                },
                [&](auto& d) {
                    after = Rows(d.List());
                    // Read while the screen is still open, to show the delete reached the file
                    // before closing.
                    fileAfterDelete = Line1s(kListRecent);
                    platform::PostKeyPress(VK_ESCAPE);
                }});
    ASSERT_EQ(before.size(), 25u);
    EXPECT_EQ(before[0], "Place 0\nTown");
    ASSERT_EQ(after.size(), 25u);
    // Every later entry moves up one row, and Place 25, the file's 26th, fills the freed last row
    // so 25 are still shown.
    EXPECT_EQ(after[2], "Place 3\nTown");
    EXPECT_EQ(after[24], "Place 25\nTown");
    // Written at once, and the five past the shown ones are still there.
    ASSERT_EQ(fileAfterDelete.size(), 29u);
    // Place 2 is gone from the file while the five never shown are kept: 30 less one gives 29.
    EXPECT_EQ(fileAfterDelete[2], "Place 3");
    EXPECT_EQ(fileAfterDelete[28], "Place 29");
}

// Favourites are listed by title, a named entry by its name and an unnamed one by its address, so
// "12 Apple Rd" comes before "Mum" and "Zoo" whatever the file's order.
TEST_F(ListScreensTest, FavouritesInTitleOrderADeleteWrittenOnceOnClosingAndARename) {
    WriteList(kListFavorites,
              {MakeRecord("12 Zed St", "Town", "Zoo"), MakeRecord("12 Apple Rd", "Town", nullptr),
               MakeRecord("3 Main St", "Brook", "Mum")});
    platform::SetMessageBoxHandler({});
    Scripted<CFavoritesDlg> screen(nullptr, g_mapDatabase, nullptr);
    std::vector<std::string> shown, renamed;
    size_t inFileAfterDelete = 0;
    // Escape ends the run, and the screen returns IDCANCEL even though entries were changed.
    EXPECT_EQ(screen.Run({[&](auto& d) {
                              shown = Rows(d.List());
                              // Row 1 in title order is Mum, though Mum is the third record
                              // written.
                              d.List().SetSelection(1, FALSE, FALSE);  // "Mum"
                              TapOn(*d.GetDlgItem(533));
                          },
                          [&](auto& d) {
                              // The delete is still pending: the file holds all three records
                              // while Changed reports the change.
                              inFileAfterDelete = Line1s(kListFavorites).size();
                              EXPECT_TRUE(d.Changed());
                              // Zoo, now the second row, is renamed to nothing: its row
                              // shows its address again.
                              d.List().SetSelection(1, FALSE, FALSE);
                              // Control 532 opens the name screen for Zoo, now at row 1 since Mum
                              // is gone.
                              TapOn(*d.GetDlgItem(532));
                          },
                          [](auto&) {
                              // The name screen is in front, with the name to edit.
                              HWND names = GetActiveWindow();
                              ::SetWindowTextW(GetDlgItem(names, 585), u"");
                              platform::PostKeyPress(VK_RETURN);
                          },
                          [&](auto& d) {
                              renamed = Rows(d.List());
                              platform::PostKeyPress(VK_ESCAPE);
                          }}),
              IDCANCEL);
    EXPECT_EQ(shown, (std::vector<std::string>{"12 Apple Rd\nTown", "Mum", "Zoo"}));
    EXPECT_EQ(inFileAfterDelete, 3u);
    // Untitled now, the Zoo entry shows its address and sorts after "12 Apple Rd".
    EXPECT_EQ(renamed, (std::vector<std::string>{"12 Apple Rd\nTown", "12 Zed St\nTown"}));
    // After closing, the file holds the two remaining entries in the shown order, with the delete
    // and the rename both written.
    EXPECT_EQ(Line1s(kListFavorites), (std::vector<std::string>{"12 Apple Rd", "12 Zed St"}));
}

TEST_F(ListScreensTest, NavRoutesToTheSelectedEntryAndAListThatDoesNotReadWholeIsLeftAlone) {
    // Down in the steps below moves from First to Second.
    WriteList(kListRecent,
              {MakeRecord("First", "Town", nullptr), MakeRecord("Second", "Town", nullptr)});
    // Nav routes from where the vehicle is.
    const LinkSnap start = SnapToNearestLink(g_mapDatabase, MapPoint{42.4015f, 1.4019f}, 1000);
    ASSERT_TRUE(start.Found());
    PlaceVehicleAt(g_mapDatabase, start.link, static_cast<int32_t>(start.segment), start.point);
    RecordingRouter router;
    // The router is a local of this test, so it is unset before the test ends to leave no pointer
    // to it behind.
    SetDestinationRouter(&router);
    Scripted<CRecentDlg> screen(nullptr, g_mapDatabase, nullptr);
    // Down selects the second row and Return routes to it; the run ends with the screen's code
    // 540.
    EXPECT_EQ(screen.Run({[](auto&) { platform::PostKeyPress(VK_DOWN); },
                          [](auto&) { platform::PostKeyPress(VK_RETURN); }}),
              540);
    EXPECT_EQ(router.routed, std::vector<std::string>{"Second"});
    SetDestinationRouter(nullptr);

    // A count past the records: nothing shown, nothing written.
    ASSERT_TRUE(
        testing_support::WriteTestFile(ListPath(kListFavorites), std::string("FI03\x05\0\0\0", 8)));
    Scripted<CFavoritesDlg> broken(nullptr, g_mapDatabase, nullptr);
    int rows = -1;
    // With no rows listed, the delete tap must leave the file as it was, byte for byte.
    EXPECT_EQ(broken.Run({[&](auto& d) {
        rows = d.List().GetCount();
        TapOn(*d.GetDlgItem(533));
        platform::PostKeyPress(VK_ESCAPE);
    }}),
              IDCANCEL);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(testing_support::ReadTestFile(ListPath(kListFavorites)),
              std::string("FI03\x05\0\0\0", 8));
}

TEST_F(ListScreensTest, OriginOnAnEntryWhoseRoadIsGoneMovesNothingAndStillEnds) {
    // An entry at 40 S, 170 E, far from the point near 42.4 N, 1.4 E where these tests snap to the
    // maps.
    auto* far = new DestRecord();
    far->Set(-40.0f, 170.0f, 777, 0, 0, "", "Nowhere", "Sea", nullptr);
    WriteList(kListRecent, {far});
    Scripted<CRecentDlg> screen(nullptr, g_mapDatabase, nullptr);
    // Control 539 still ends the screen with its own code, and the recent file keeps its one entry
    // unchanged.
    EXPECT_EQ(screen.Run({[](auto& d) { TapOn(*d.GetDlgItem(539)); }}), 539);
    EXPECT_EQ(Line1s(kListRecent), std::vector<std::string>{"Nowhere"});
}

TEST_F(ListScreensTest, RecentFavKeepsTheEntryAsAFavouriteAtTheFront) {
    WriteList(kListFavorites, {MakeRecord("Old", "Town", nullptr)});
    WriteList(kListRecent, {MakeRecord("New place", "Town", nullptr)});
    Scripted<CRecentDlg> screen(nullptr, g_mapDatabase, nullptr);
    // Control 501 adds the selected recent entry to the favourites and shows one box; Escape then
    // closes the screen.
    screen.Run({[](auto& d) { TapOn(*d.GetDlgItem(501)); },
                [](auto&) { platform::PostKeyPress(VK_ESCAPE); }});
    // The new favourite goes in front of the one already there.
    EXPECT_EQ(Line1s(kListFavorites), (std::vector<std::string>{"New place", "Old"}));
    const auto boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Add To Favorites");
}

// Fav on an entry that is a favourite already asks whether to override it: the
// notice first, on a line of its own, then the entry's text (its name, or its lines).
TEST_F(ListScreensTest, RecentFavOfAFavouriteBeginsWithTheNotice) {
    struct Case {
        const char* name;
        std::u16string text;
    };
    // Each case writes the same record as favourite and recent entry; an unnamed entry is shown by
    // its two lines, a named one by its name alone, and the text ends in an empty line.
    for (const Case& c :
         {Case{nullptr, u"Duplicate Entry Found\n17 NEUENREUTHER STRASSE\nTown\n\n"},
          Case{"Grandma", u"Duplicate Entry Found\nGrandma\n\n"}}) {
        SCOPED_TRACE(c.name ? c.name : "no name");
        // Boxes from the previous case are cleared so each case counts only its own.
        platform::ClearMessageBoxes();
        WriteList(kListFavorites, {MakeRecord("17 NEUENREUTHER STRASSE", "Town", c.name)});
        WriteList(kListRecent, {MakeRecord("17 NEUENREUTHER STRASSE", "Town", c.name)});
        Scripted<CRecentDlg> screen(nullptr, g_mapDatabase, nullptr);
        screen.Run({[](auto& d) { TapOn(*d.GetDlgItem(501)); },
                    [](auto&) { platform::PostKeyPress(VK_ESCAPE); }});
        const auto boxes = platform::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
    }
}

// House 12 on Carrer Major in region ALPHA matches two places; Escape closes the list with 1.
TEST_F(ListScreensTest, AddressListOffersEachPlaceAndClosesAsBack) {
    AddressListQuery query;
    query.first.nameOffset = NameOffset("CARRER MAJOR");
    query.region = static_cast<uint8_t>(RegionIndex("ALPHA"));
    query.houseNumber = 12;
    Scripted<CAddressListDlg> screen(nullptr, query, g_mapDatabase, nullptr);
    std::vector<std::string> rows;
    EXPECT_EQ(screen.Run({[&](auto& d) {
        rows = Rows(d.List());
        platform::PostKeyPress(VK_ESCAPE);
    }}),
              1);
    EXPECT_EQ(rows.size(), 2u);

    // No place has house 99, so the screen ends at once with 2 after its box; the first run showed
    // none, so the one box counted is this run's.
    query.houseNumber = 99;
    Scripted<CAddressListDlg> none(nullptr, query, g_mapDatabase, nullptr);
    EXPECT_EQ(none.Run({}), 2);
    const auto boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"House number not found");
}

TEST_F(ListScreensTest, NavOnTheAddressListRemembersThePlace) {
    AddressListQuery query;
    query.first.nameOffset = NameOffset("CARRER MAJOR");
    query.region = static_cast<uint8_t>(RegionIndex("ALPHA"));
    query.houseNumber = 12;
    // Nav routes from where the vehicle is; without it a box says so and Nav stays.
    const LinkSnap start = SnapToNearestLink(g_mapDatabase, MapPoint{42.4015f, 1.4019f}, 1000);
    ASSERT_TRUE(start.Found());
    PlaceVehicleAt(g_mapDatabase, start.link, static_cast<int32_t>(start.segment), start.point);
    Scripted<CAddressListDlg> screen(nullptr, query, g_mapDatabase, nullptr);
    // Down then Return chooses the second row; the run ends with 2.
    EXPECT_EQ(screen.Run({[](auto&) { platform::PostKeyPress(VK_DOWN); },
                          [](auto&) { platform::PostKeyPress(VK_RETURN); }}),
              2);
    // The chosen place becomes the destination text, number and street above the place and region.
    EXPECT_STREQ(g_destinationText, "12 CARRER MAJOR\nSANT JULIA DE LORIA, SOUTH COUNTY");
    CDestList itinerary;
    itinerary.path = ListPath(kListItinerary);
    // Nav also puts the place first in the itinerary file, with the house number as its short
    // name.
    ASSERT_EQ(itinerary.Load(0, 0), 0);
    EXPECT_STREQ(itinerary.records[0]->line1, "12 CARRER MAJOR");
    EXPECT_STREQ(itinerary.records[0]->shortName, "12");

    // Without a number the row is the street and the place, and "-1" stands for none.
    query.houseNumber = -1;
    Scripted<CAddressListDlg> street(nullptr, query, g_mapDatabase, nullptr);
    // Return on the first row, without Down.
    EXPECT_EQ(street.Run({[](auto&) { platform::PostKeyPress(VK_RETURN); }}), 2);
    CDestList again;
    again.path = ListPath(kListItinerary);
    ASSERT_EQ(again.Load(0, 0), 0);
    EXPECT_STREQ(again.records[0]->line1, "CARRER MAJOR");
    EXPECT_STREQ(again.records[0]->shortName, "-1");
}

class ContactsScreenTest : public SearchScreenTest {
  protected:
    // The device path of the contacts file; it lies under roots_.device(), as the folder test
    // below shows.
    void WriteContacts(const std::string& text) {
        ASSERT_TRUE(testing_support::WriteTestFile(u"\\My Documents\\contacts.vcf", text));
    }
};

TEST_F(ContactsScreenTest, NamesInUpperCaseTypedWithoutAccentsAndTheChosenContactsAddresses) {
    // Three cards: Anna with a home address, one with no FN and a work address, and José with a
    // work address and an untyped second address holding only a street and postal code.
    WriteContacts(
        "BEGIN:VCARD\nVERSION:3.0\nFN:Anna Pujol\nADR;TYPE=home:;;Carrer Major 12;Sant "
        "Juli\xC3\xA0 "
        "de L\xC3\xB2ria;;;\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nADR;TYPE=work:;;Nameless 1;Encamp;;;\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN:Jos\xC3\xA9 Garc\xC3\xAD"
        "a\nADR;TYPE=work:;;Carrer Francesc Escud\xC3\xA9;Sant Juli\xC3\xA0 de L\xC3\xB2ria;;AD600;"
        "\nADR:;;Postal only 3;;;AD500;\nEND:VCARD\n");
    std::u16string name;
    ContactAddresses addresses;
    Scripted<CContactsDlg> screen(&name, &addresses, nullptr);
    std::vector<std::string> rows;
    std::string selected;
    bool downMoved = false;
    screen.Run({[&](auto& d) {
                    rows = Rows(*d.List());
                    // Down in the text field moves the list, not the caret.
                    platform::PostKeyPress(VK_DOWN);
                },
                [&](auto& d) {
                    downMoved = d.List()->selection == 1 && d.FieldText().empty();
                    // Typed in lower case without accents, "jose" still selects José García's row.
                    d.Field().SetWindowText(u"jose");
                },
                [&](auto& d) {
                    selected = d.SelectedRow() ? d.SelectedRow() : "";
                    platform::PostKeyPress(VK_RETURN);
                }});
    EXPECT_TRUE(downMoved);
    // Names are listed upper-case in Latin-1; the card without FN gets no row.
    EXPECT_EQ(rows, (std::vector<std::string>{"ANNA PUJOL",
                                              "JOS\xC9 GARC\xCD"
                                              "A"}));
    EXPECT_EQ(selected,
              "JOS\xC9 GARC\xCD"
              "A");
    // The name handed back keeps the card's case and accents, in UTF-16.
    EXPECT_EQ(name, u"Jos\u00E9 Garc\u00EDa");
    // José has no home address, so that slot is unusable; his work address and the untyped one
    // fill Work and Other.
    EXPECT_EQ(addresses[kContactHome].kind, kUnusableAddress);
    EXPECT_EQ(addresses[kContactWork].kind, 0);
    EXPECT_EQ(addresses[kContactWork].street, u"Carrer Francesc Escud\u00E9");
    // A street and a postal code without a city is usable.
    EXPECT_EQ(addresses[kContactOther].kind, 2);
    // Usable addresses are joined as label, street, then "city,   code", each ended by "|"; the
    // unusable home is left out.
    EXPECT_EQ(JoinContactAddresses(addresses),
              "Work\nCarrer Francesc Escud\xE9\nSant Juli\xE0 de L\xF2ria,   AD600|"
              "Other\nPostal only 3\n,   AD500|");
}

TEST_F(ContactsScreenTest, WithoutContactsOkDoesNothingAndAnUnreadableStoreSaysSo) {
    Scripted<CContactsDlg> empty(nullptr, nullptr, nullptr);
    // Return with no contacts leaves the screen open, so the second step's Escape ends it, with no
    // box shown.
    EXPECT_EQ(empty.Run({[](auto&) { platform::PostKeyPress(VK_RETURN); },
                         [](auto&) { platform::PostKeyPress(VK_ESCAPE); }}),
              IDCANCEL);
    EXPECT_TRUE(platform::ShownMessageBoxes().empty());

    // A folder at the contacts file's path makes the read fail: an empty list and an Error box
    // with the system's message.
    std::filesystem::create_directories(roots_.device() / "My Documents" / "contacts.vcf");
    Scripted<CContactsDlg> folder(nullptr, nullptr, nullptr);
    int rows = -1;
    folder.Run({[&](auto& d) {
        rows = d.List()->GetCount();
        platform::PostKeyPress(VK_ESCAPE);
    }});
    EXPECT_EQ(rows, 0);
    const auto boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].text, u"Access is denied.\r\n");
}

// An empty address book and a contact without an address each say why on the screen;
// OK on the contact stays there, and a contact with an address is taken after it.
TEST_F(ContactsScreenTest, NoContactsAndAContactWithoutAnAddressSayWhy) {
    // The clock is driven by hand so each OK tap comes a fixed 200 after the step before it.
    platform::UseManualClock(true);
    platform::AdvanceClock(1000);
    {
        // The recording keeps the texts drawn while it lives; its scope ends here so the later
        // recording starts empty.
        platform::TextRecording recording;
        Scripted<CContactsDlg> empty(nullptr, nullptr, nullptr);
        EXPECT_EQ(empty.Run({[](auto&) { platform::PostKeyPress(VK_ESCAPE); }}), IDCANCEL);
        EXPECT_NE(DrawnTexts(recording).find(u"No Contacts in contacts.vcf"), std::u16string::npos)
            << platform::WideToUtf8(DrawnTexts(recording));
    }
    // Anna has only a phone number; Berta has a home address in Encamp.
    WriteContacts(
        "BEGIN:VCARD\nVERSION:3.0\nFN:Anna Pujol\nTEL:+376 123 456\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN:Berta Vidal\nADR;TYPE=home:;;Carrer Major 12;Encamp;;;"
        "\nEND:VCARD\n");
    std::u16string name;
    ContactAddresses addresses;
    platform::TextRecording recording;
    Scripted<CContactsDlg> screen(&name, &addresses, nullptr);
    std::u16string said, titleBefore;
    // TypeSteps types ANNA key by key; the steps added after it tap 'e', the OK key.
    auto steps = TypeSteps<CContactsDlg>("ANNA");
    steps.push_back([&](auto& d) {
        // Taken before OK, to show the notice comes from OK and not from typing.
        titleBefore = DrawnTexts(recording);
        platform::AdvanceClock(200);
        TapAt(KeyFor(d, 'e'));
    });
    steps.push_back([&](auto& d) {
        // After OK on Anna the screen stays open and draws the notice; typing BERTA then picks the
        // contact with an address.
        said = DrawnTexts(recording);
        d.Field().SetWindowText(u"BERTA");
        platform::AdvanceClock(200);
        TapAt(KeyFor(d, 'e'));
    });
    // OK on Berta, who has an address, closes the screen with IDOK.
    EXPECT_EQ(screen.Run(steps), IDOK);
    EXPECT_EQ(titleBefore.find(u"-- Contact Has No Address --"), std::u16string::npos);
    EXPECT_NE(said.find(u"-- Contact Has No Address --"), std::u16string::npos)
        << platform::WideToUtf8(said);
    EXPECT_EQ(name, u"Berta Vidal");
    EXPECT_EQ(addresses[kContactHome].kind, 1);
}

TEST_F(ContactsScreenTest, TheAddressScreenSplitsItsRowsAndPicksTheRecordByTheRowsWord) {
    ContactAddresses addresses;
    // Work is a full address and Other a postal code alone, joined as the contacts screen joins
    // them.
    addresses[kContactWork] = {0,   u"", u"Carrer Major", u"Sant Juli\u00E0 de L\u00F2ria",
                               u"", u"", u"Andorra"};
    addresses[kContactOther] = {2, u"", u"Postal only 3", u"", u"", u"AD500", u""};
    const std::string lines = JoinContactAddresses(addresses) + "||";
    Scripted<CSelectAddressDlg> screen(nullptr, lines, addresses, u"Anna", "ALPHA (AL)");
    std::vector<std::string> rows;
    CSelectAddressDlg::GeocoderTexts work;
    // Home does not close it; Escape does.
    EXPECT_EQ(screen.Run({[&](auto& d) {
                              rows = Rows(d.List());
                              // ChooseContactRecord picks the slot from a row's first word in any
                              // case, as the last checks show; TextsFor gives Work's geocoder
                              // texts upper-case without accents.
                              work = d.TextsFor(ChooseContactRecord(rows[0].c_str()));
                              platform::PostKeyPress(VK_HOME);
                          },
                          [](auto&) { platform::PostKeyPress(VK_ESCAPE); }}),
              IDCANCEL);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(work.street, "CARRER MAJOR");
    EXPECT_EQ(work.city, "SANT JULIA DE LORIA");
    // The state is the label passed to the screen, not taken from the address.
    EXPECT_EQ(work.state, "ALPHA (AL)");
    EXPECT_EQ(work.country, "ANDORRA");
    EXPECT_EQ(work.caption, "Anna");
    EXPECT_EQ(ChooseContactRecord("home\nx"), kContactHome);
    EXPECT_EQ(ChooseContactRecord("Other\nx"), kContactOther);

    // Nav on the postal-code-only row says the city is not found, then closes.
    Scripted<CSelectAddressDlg> postal(nullptr, lines, addresses, u"Anna", "ALPHA (AL)");
    // Return on the postal-code-only row shows the box, yet the screen still ends with IDOK.
    EXPECT_EQ(postal.Run({[](auto&) { platform::PostKeyPress(VK_DOWN); },
                          [](auto&) { platform::PostKeyPress(VK_RETURN); }}),
              IDOK);
    const auto boxes = platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Cannot find matching city name"), std::u16string::npos);
}

}  // namespace
}  // namespace search_test
