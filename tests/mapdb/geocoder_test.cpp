// The address search, its resolution to a point of a link, GeocodeAddress's
// messages and modes, and the questions about a chosen place (DescribePosition,
// FindCrossStreetEnd) on the generated maps of the built-in town.
#include "pathlume/mapdb/geocoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/link_info.h"
#include "formats/names.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/foundation/name_text.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/house_numbers.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/map_index_files.h"
#include "pathlume/mapdb/name_codes.h"
#include "pathlume/mapdb/place_queries.h"
#include "pathlume/mapdb/position_services.h"
#include "pathlume/mapdb/router_services.h"
#include "pathlume/mapdb/spatial_queries.h"
#include "pathlume/mapdb/street_name.h"
#include "pathlume/mapdb/street_texts.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/roots.h"
#include "platform/kernel/text.h"
#include "platform/user/user.h"
#include "tests/mapdb/grid_maps.h"
#include "tests/support/temp_root.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/town.h"
#include "tools/mkmaps/mkmaps.h"
#include "tools/quiet_main_view.h"

namespace {

namespace fs = std::filesystem;
namespace li = formats::link_info;

// Stands in for the router: each call is counted or its arguments kept, so a test can check which
// router actions a geocode or a position description took. No route is ever computed.
class RecordingRouter final : public IRouterServices {
  public:
    // Bits are only ORed in and never cleared, so GetState returns the union of every bit set
    // since the fixture was built.
    void SetStateBits(uint32_t bits) override { state |= bits; }
    uint32_t GetState() override { return state; }
    void ApplyAvoidMarks(MapChunk&) override {}
    void ResetRoute() override { ++resets; }
    void ClearAvoidMarks() override { ++avoidClears; }
    // Keeps the arguments of the latest request only. The routes counter tells how many requests
    // came, so lastTarget is that request's target only when routes is 1.
    void CalculateRoute(MapLink* startLink, uint32_t startSegment, MapPoint startPoint,
                        const RouteTarget& target) override {
        ++routes;
        start = startLink;
        startSegmentSeen = startSegment;
        startPointSeen = startPoint;
        lastTarget = target;
    }
    // The origin is overwritten on each call, and origins counts the calls.
    void SetOriginPoint(MapPoint point) override {
        origin = point;
        ++origins;
    }

    uint32_t state = 0;
    // gtest builds a new fixture object for each test, so these counters start at zero in every
    // test.
    int resets = 0, avoidClears = 0, routes = 0, origins = 0;
    MapLink* start = nullptr;
    uint32_t startSegmentSeen = 0;
    MapPoint startPointSeen, origin;
    RouteTarget lastTarget{};
};

// Stands in for the position services. It counts matcher resets and saves, and it always reports
// zero speed and an unknown direction.
class RecordingPosition final : public IPositionServices {
  public:
    void ResetMatcher() override { ++resets; }
    // A null position still counts as a save but leaves saved as it was.
    void SaveLastPosition(const MapPoint* position) override {
        ++saves;
        if (position)
            saved = *position;
    }
    float GetSpeedMph() override { return 0; }
    TravelDirection GetTravelDirection() override { return kTravelUnknown; }

    int resets = 0, saves = 0;
    MapPoint saved;
};

// Stands in for the main view. It stores the pan mode, the pan centre and the last position as
// they are set, counts refreshes, and records every favourites addition in call order.
class RecordingView final : public QuietMainView {
  public:
    BOOL IsPanMode() override { return panMode; }
    // Hands back the stored centre through the two out pointers, which the caller must supply.
    void GetPanCentre(FLOAT* latitude, FLOAT* longitude) override {
        *latitude = panCentre.latitude;
        *longitude = panCentre.longitude;
    }
    void SetPanCentre(FLOAT latitude, FLOAT longitude) override {
        panCentre = {latitude, longitude};
        ++panCentres;
    }
    void SetLastPosition(FLOAT latitude, FLOAT longitude) override {
        lastPosition = {latitude, longitude};
    }
    void SetPanMode(BOOL on) override { panMode = on; }
    void Refresh() override { ++refreshes; }
    // Keeps the hit, the list kind, the text, the house text and the first flag, ignores the other
    // arguments, and always reports 0.
    int AddToFavorites(const AddressHit& hit, int listKind, const char* text, const char* house,
                       const char*, BOOL flag1, BOOL) override {
        added.push_back({hit, listKind, text, house, flag1});
        return 0;
    }

    // One recorded favourites addition. Tests tell entries apart by listKind and, in route mode,
    // by flag.
    struct Added {
        AddressHit hit;
        int listKind;
        std::string text, house;
        BOOL flag;
    };
    BOOL panMode = FALSE;
    MapPoint panCentre, lastPosition;
    int panCentres = 0, refreshes = 0;
    std::vector<Added> added;
};

// A numbered side of a record: the texts to type and where it must be found.
struct NumberedSide {
    // The byte offset of the record in the link info file. The tests compare it directly with a
    // map link's linkId.
    int32_t offset;
    // kSideLeft or kSideRight: only the sides whose range kind is usable are collected.
    int side;
    std::vector<int32_t> numbers;  // both ends and one inner number of the parity
    // street is the formatted text of the record's first name, city is the name of the side's
    // place, and state is the two-letter code of its owning area.
    std::string street, city, state;
};

// Opens the index files for each test and the map database once per process. It installs the
// recording services and view, and points the user data folder at the test's temporary root so
// written files, such as the itinerary, land there.
class GeocoderTownTest : public mapdb_test::GridMapsTest {
  protected:
    void SetUp() override {
        GridMapsTest::SetUp();
        OpenMapIndexFiles();
        ASSERT_TRUE(g_linkInfo.IsOpen());
        // The static local runs its lambda only once, so every test shares one open database and
        // one exit handler. If Open fails, every later SetUp stops at the assert below.
        static const bool opened = [] {
            const bool done = g_mapDatabase.Open() == 0;
            // Closed before the file mappings the platform keeps are gone.
            std::atexit([] {
                g_mapDatabase.mapFile1.Close();
                g_mapDatabase.mapFile2.Close();
                g_mapDatabase.mapFileT.Close();
            });
            return done;
        }();
        ASSERT_TRUE(opened);
        // The services and view must be installed before any geocoder call, because the calls
        // report through them.
        SetRouterServices(&router_);
        SetPositionServices(&position_);
        g_mainView.store(&view_);
        // The vehicle location and the home key flag are globals, so they are cleared here to keep
        // one test's state out of the next.
        g_vehicleLocation = MapLocation{};
        g_homeKeyPressed.store(0);
        // sizeof savedUserFolder_ bytes are saved here and restored in TearDown. The folder text
        // copied below, plus its terminator, must fit in the global buffer.
        std::memcpy(savedUserFolder_, g_userDataFolder, sizeof savedUserFolder_);
        // The trailing slash lets file names be appended straight onto the folder text.
        const std::u16string folder = platform::HostPathText(roots_.base()) + u"/";
        std::copy(folder.begin(), folder.end(), g_userDataFolder);
        g_userDataFolder[folder.size()] = 0;
    }
    // Undoes SetUp in roughly reverse order. The map database opened in SetUp stays open, and only
    // the index files are closed before the base teardown.
    void TearDown() override {
        std::memcpy(g_userDataFolder, savedUserFolder_, sizeof savedUserFolder_);
        g_vehicleLocation = MapLocation{};
        g_mainView.store(nullptr);
        SetAddressListHook({});
        SetRouterServices(nullptr);
        SetPositionServices(nullptr);
        platform::SetMessageBoxHandler({});
        CloseMapIndexFiles();
        GridMapsTest::TearDown();
    }

    // The callback receives the record's offset, its area, the record and its name items, as the
    // uses below show.
    template <typename F>
    static void ForEachRecord(F f) {
        mapdb_test::ForEachLinkInfoRecord(f);
    }

    // Gives an empty string for a place of zero or less, or for one ReadPlace cannot read. The
    // parent it reads is discarded.
    static std::string PlaceName(int32_t place) {
        std::string text;
        int32_t parent = 0;
        return place > 0 && g_areaZones.ReadPlace(place, text, parent) ? text : std::string();
    }

    // Takes the first two characters of the area entry's code, or an empty string when the area is
    // unknown.
    static std::string StateCode(uint32_t area) {
        const AreaZoneFile::Area* entry = g_areaZones.GetArea(area);
        return entry ? std::string(entry->entry.code, 2) : std::string();
    }

    // The numbered sides of the records whose first name carries the numbers.
    static std::vector<NumberedSide> NumberedSides(int* otherAreaOut = nullptr) {
        std::vector<NumberedSide> sides;
        int otherArea = 0;
        ForEachRecord([&](int32_t offset, uint32_t area, const LinkInfoRecord& record,
                          const NameItem* items) {
            // A record with no items, or whose first item lacks the house number flag, gives no
            // sides.
            if (record.ItemCount() < 1 || !(items[0].flags & li::kItemHouseNumbers))
                return;
            char street[kStreetTextSize];
            // The street text is formatted once from item 0 and shared by both sides.
            FormatHouseRange(g_linkInfo, offset, 0, street, sizeof street, nullptr, false);
            for (const int side : {kSideLeft, kSideRight}) {
                const li::HouseRange& range = side == kSideLeft ? record.left : record.right;
                const bool usable = side == kSideLeft
                                        ? li::LeftKind(record.addressWord) == li::kLeftRangeKind
                                        : li::RightKind(record.addressWord) == li::kRightRangeKind;
                if (!usable)
                    continue;
                const li::Parity parity = side == kSideLeft ? li::LeftParity(record.addressWord)
                                                            : li::RightParity(record.addressWord);
                // Odd-only or even-only parity steps by 2, both parities by 1. For example, an
                // even range 100..110 has low 100 and high 110; since 110 minus 100 is more than
                // 2, the inner number 102 is added. An odd range 101..103 gains no inner number
                // because 103 is the next odd number.
                const int32_t step = parity == li::kParityBoth ? 1 : 2;
                const int32_t low = std::min(range.from, range.to);
                const int32_t high = std::max(range.from, range.to);
                // The state is the one the side's place lies in. A record is filed
                // in one area's block: a side whose place lies in another area is
                // not found by its address.
                char areaName[kPlaceTextSize];
                const int owner = g_areaZones.GetAreaName(record, areaName, sizeof areaName, side);
                // GetAreaName returns the owning area of that side; a mismatch means the address
                // search in this area would not reach the side.
                if (static_cast<uint32_t>(owner) != area) {
                    ++otherArea;
                    continue;
                }
                // numbers starts as {from, to} in stored order, not sorted. The inner number is
                // appended last, so numbers.back() is the inner number when the range has one and
                // otherwise the `to` end.
                NumberedSide s{offset,
                               side,
                               {range.from, range.to},
                               street,
                               PlaceName(side == kSideLeft ? record.leftPlace : record.rightPlace),
                               StateCode(static_cast<uint32_t>(owner))};
                // A range such as 5..5, or one only a single step wide, keeps just its two ends.
                if (high - low > step)
                    s.numbers.push_back(low + step);
                sides.push_back(s);
            }
        });
        if (otherAreaOut)
            *otherAreaOut = otherArea;
        return sides;
    }

    // A numbered side of a street typed without a direction word.
    static NumberedSide Undirected() {
        // Returns the first side whose plain street search reports no direction word. If none
        // does, the failure is recorded and an empty side is returned, which callers then use as
        // it stands.
        for (const NumberedSide& s : NumberedSides()) {
            if (FindAddress(s.street.c_str(), s.city.c_str(), s.state.c_str(), "")
                    .direction.empty())
                return s;
        }
        ADD_FAILURE() << "every street has a direction";
        return {};
    }

    // Installed as the global services and view in SetUp and removed again in TearDown.
    RecordingRouter router_;
    RecordingPosition position_;
    RecordingView view_;
    WCHAR savedUserFolder_[MAX_PATH];
};

// True when any candidate of the search has that record offset and that side. Order and count do
// not matter.
bool HasCandidate(const AddressSearch& search, int32_t offset, int side) {
    return std::any_of(
        search.candidates.begin(), search.candidates.end(),
        [&](const AddressCandidate& c) { return c.recordOffset == offset && c.side == side; });
}

// For every collected side, each of its numbers must be found on that record, and the inner or
// last number must resolve to the record's link at the same point PositionForHouseNumber gives.
TEST_F(GeocoderTownTest, EveryNumberOfEveryNumberedSideFindsItsLinkAndSide) {
    int otherArea = 0;
    const std::vector<NumberedSide> sides = NumberedSides(&otherArea);
    ASSERT_GT(sides.size(), 50u);
    // Fewer than one side in twenty may fall in another area. With 60 sides, for example,
    // otherArea may be at most 2.
    EXPECT_LT(otherArea * 20, static_cast<int>(sides.size())) << otherArea;
    int resolved = 0;
    for (const NumberedSide& s : sides) {
        for (const int32_t number : s.numbers) {
            // The number, one blank, then the street text: 102, for example, gives "102 " followed
            // by the street.
            const std::string line = std::to_string(number) + " " + s.street;
            const AddressSearch search =
                FindAddress(line.c_str(), s.city.c_str(), s.state.c_str(), "");
            ASSERT_EQ(search.result, AddressResult::kFound)
                << line << ", " << s.city << ", " << s.state << ": " << search.messageId;
            EXPECT_EQ(search.houseNumber, number);
            // A number both sides carry is found on the side the match prefers.
            LinkInfoRecord record;
            ASSERT_EQ(g_linkInfo.ReadRecord(s.offset, record, false), 0);
            // HouseSide picks the side the record itself prefers for the number, which can differ
            // from s.side when both sides carry the number.
            const int side = HouseSide(record, number);
            EXPECT_TRUE(HasCandidate(search, s.offset, side))
                << line << ", " << s.city << " at " << s.offset << " side " << side;
        }
        // One number per side is resolved on the map: the link of the record, at the
        // point of the number.
        const AddressCandidate candidate{s.offset, 0, s.side};
        LinkInfoRecord record;
        ASSERT_EQ(g_linkInfo.ReadRecord(s.offset, record, false), 0);
        ResolvedAddress place;
        AddressCandidate withCell = candidate;
        withCell.cellWord = record.cellWord;
        // A zero return means the link was found; its linkId must then equal the record offset.
        ASSERT_EQ(ResolveAddressHit(g_mapDatabase, withCell, s.numbers.back(), 3, place), 0)
            << s.offset;
        ASSERT_EQ(place.link->linkId, s.offset);
        // The shape and point are recomputed straight from the resolved link, so the resolver must
        // give exactly the same shape index and coordinates.
        int32_t shape = -2;
        MapPoint point;
        PositionForHouseNumber(*place.link, s.numbers.back(), s.side, &shape, &point, nullptr);
        EXPECT_EQ(place.shapeIndex, shape);
        EXPECT_EQ(place.point.latitude, point.latitude);
        EXPECT_EQ(place.point.longitude, point.longitude);
        ++resolved;
    }
    // An ASSERT inside the loop ends the test at the first failure, so this count confirms the
    // loop ran over every side.
    EXPECT_EQ(resolved, static_cast<int>(sides.size()));
}

// With no house number, the expected set is every record that lies in the city's place and carries
// the found name id in any of its items. The sets are compared, so candidate order and duplicates
// do not matter.
TEST_F(GeocoderTownTest, WithoutANumberEveryRecordOfTheStreetInTheCityIsACandidate) {
    const NumberedSide s = Undirected();
    const AddressSearch search = FindAddress(s.street.c_str(), s.city.c_str(), s.state.c_str(), "");
    ASSERT_EQ(search.result, AddressResult::kFound);
    EXPECT_EQ(search.houseNumber, -1);
    // The city is looked up by name within the area of the state code.
    const int32_t city =
        g_areaZones.FindPlace(s.city.c_str(), g_areaZones.FindArea(s.state.c_str()));
    std::set<int32_t> expected;
    ForEachRecord(
        [&](int32_t offset, uint32_t, const LinkInfoRecord& record, const NameItem* items) {
            if (record.HasPlace(city) &&
                std::any_of(items, items + record.ItemCount(),
                            [&](const NameItem& item) { return item.name == search.nameId; }))
                expected.insert(offset);
        });
    std::set<int32_t> found;
    for (const AddressCandidate& c : search.candidates) {
        // Without a number, no side is chosen, so each candidate must carry kSideEither.
        EXPECT_EQ(c.side, kSideEither);
        found.insert(c.recordOffset);
    }
    EXPECT_EQ(found, expected);
    EXPECT_GT(found.size(), 1u);
}

TEST_F(GeocoderTownTest, AGivenDirectionTakesTheFirstMatchingCandidateAtOnce) {
    // A street with a direction word and several records: the same street without
    // the word has them all, with it only the first of that direction.
    for (const NumberedSide& s : NumberedSides()) {
        // Only street texts that begin with "N " and have more after it qualify. bare is the same
        // text with those two characters removed.
        if (s.street.size() < 3 || (s.street.compare(0, 2, "N ") != 0))
            continue;
        const std::string bare = s.street.substr(2);
        const AddressSearch all = FindAddress(bare.c_str(), s.city.c_str(), s.state.c_str(), "");
        const AddressSearch north =
            FindAddress(s.street.c_str(), s.city.c_str(), s.state.c_str(), "");
        ASSERT_EQ(north.result, AddressResult::kFound);
        // The direction word is split off the typed street, and the search stops at its first
        // candidate in that direction.
        EXPECT_EQ(north.direction, "N");
        ASSERT_EQ(north.candidates.size(), 1u);
        EXPECT_TRUE(north.takenByDirection);
        // The first candidate of the undirected search whose direction is north.
        for (const AddressCandidate& c : all.candidates) {
            LinkInfoRecord record;
            // The third argument true is used here, where firstItem's direction is read; the
            // numbered tests pass false.
            ASSERT_EQ(g_linkInfo.ReadRecord(c.recordOffset, record, true), 0);
            if (std::string(GetDirectionText(record.firstItem.direction, 0)) == "N") {
                EXPECT_EQ(north.candidates[0].recordOffset, c.recordOffset);
                break;
            }
        }
        EXPECT_GT(all.candidates.size(), 1u);
        // Only the first qualifying street is checked.
        return;
    }
    GTEST_SKIP() << "the town has no street with a north prefix";
}

// Each bad input gives its own message id and no candidates. GeocodeAddress then shows the box and
// returns 0, or returns 1 if the home key was pressed while the box was up; either way it leaves
// the home key flag cleared.
TEST_F(GeocoderTownTest, EachMessageComesForItsInputWithResultZeroOrOneAfterTheHomeKey) {
    const NumberedSide s = NumberedSides().front();
    // The cases in order are an unknown street, an unknown city, a number past every range, a
    // house text with letters, and a number too long to parse. The last two share id 6064.
    const struct {
        std::string line, city;
        UINT message;
    } cases[] = {
        {"ZZYZX ST", s.city, kMsgStreetNotFound},
        {s.street, "NOWHERE TOWN", kMsgCityNotFound},
        {"99999 " + s.street, s.city, kMsgAddressNotFound},
        // A house text without digits, and one too large for a number.
        {"1A-B " + s.street, s.city, 6064},
        {"99999999999 " + s.street, s.city, 6064},
    };
    for (const auto& c : cases) {
        const AddressSearch search =
            FindAddress(c.line.c_str(), c.city.c_str(), s.state.c_str(), "");
        EXPECT_EQ(search.messageId, c.message) << c.line << ", " << c.city;
        EXPECT_TRUE(search.candidates.empty());
        for (const bool home : {false, true}) {
            // Boxes are cleared and a new handler is installed for each run, so each run sees only
            // its own box.
            platform::ClearMessageBoxes();
            bool waitCursorShown = true;
            platform::SetMessageBoxHandler(
                [home, &waitCursorShown](HWND, const std::u16string&, const std::u16string&, UINT) {
                    // Records whether the wait cursor is current when the box appears. The handler
                    // always answers IDCANCEL.
                    waitCursorShown = GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
                    if (home)
                        g_homeKeyPressed.store(1);
                    return IDCANCEL;
                });
            const int result = GeocodeAddress(c.line.c_str(), c.city.c_str(), s.state.c_str(), "",
                                              nullptr, 0, FALSE, FALSE, FALSE);
            EXPECT_EQ(result, home ? 1 : 0) << c.line;
            // The wait cursor is taken down before the message shows.
            EXPECT_FALSE(waitCursorShown) << c.line;
            EXPECT_EQ(g_homeKeyPressed.load(), 0u);
            platform::SetMessageBoxHandler({});
        }
        // No route or favourite may result from any failed input.
        EXPECT_EQ(router_.routes, 0);
        EXPECT_TRUE(view_.added.empty());
    }
}

// With the link info file closed, no record can be read, so even a real address is not found.
// GeocodeAddress shows exactly one box with that message.
TEST_F(GeocoderTownTest, WithoutTheLinkFileEveryAddressIsNotFound) {
    const NumberedSide s = NumberedSides().front();
    g_linkInfo.Close();
    const std::string line = std::to_string(s.numbers[0]) + " " + s.street;
    const AddressSearch search = FindAddress(line.c_str(), s.city.c_str(), s.state.c_str(), "");
    EXPECT_EQ(search.result, AddressResult::kNotFound);
    EXPECT_EQ(search.messageId, kMsgAddressNotFound);
    EXPECT_EQ(GeocodeAddress(line.c_str(), s.city.c_str(), s.state.c_str(), "", nullptr, 0, FALSE,
                             FALSE, FALSE),
              0);
    ASSERT_EQ(platform::ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::WideToUtf8(platform::ShownMessageBoxes()[0].text), "Address Not Found");
}

// Every map file except strabbr.bin is copied to a new folder, which becomes the data folder. The
// search reports the missing file in parseErrors and shows one box, yet still finds the address
// when typed with the record's stored first name.
TEST_F(GeocoderTownTest, WithoutTheStreetTypeWordsANumberedAddressIsStillSearched) {
    const NumberedSide s = Undirected();
    LinkInfoRecord record;
    ASSERT_EQ(g_linkInfo.ReadRecord(s.offset, record, true), 0);
    char name[kNameBufferSize];
    // The stored name of the record's first item, so the typed text needs no street type word
    // expanded.
    ReadNamesBinString(record.firstItem.name, name);
    const fs::path folder = roots_.base() / "no-abbreviations";
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(mapdb_test::GridMapsFolder())) {
        if (entry.path().filename() != "strabbr.bin")
            fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    mapdb_test::SetDataFolder(folder);
    // The missing file has its own box; the search goes on with the name as typed.
    const std::string line = std::to_string(s.numbers[0]) + " " + name;
    const AddressSearch search = FindAddress(line.c_str(), s.city.c_str(), s.state.c_str(), "");
    EXPECT_EQ(search.parseErrors & kStreetErrorNoAbbreviations, kStreetErrorNoAbbreviations);
    EXPECT_EQ(search.result, AddressResult::kFound) << line << ": " << search.messageId;
    EXPECT_FALSE(search.candidates.empty());
    ASSERT_EQ(platform::ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::WideToUtf8(platform::ShownMessageBoxes()[0].text),
              "Bad or missing strabbr.bin");
}

TEST_F(GeocoderTownTest, SeveralCandidatesGoToTheAddressListWithTheSearchedValues) {
    const NumberedSide s = Undirected();
    // With several candidates and no list hook installed, GeocodeAddress returns 0.
    EXPECT_EQ(GeocodeAddress(s.street.c_str(), s.city.c_str(), s.state.c_str(), "", nullptr, 0,
                             FALSE, FALSE, FALSE),
              0);
    AddressListRequest seen;
    // The hook stands in for the address list dialog. Its return value, 7 here, becomes
    // GeocodeAddress's result, and the request it receives carries the searched name id, no number
    // (-1) and the state's area index.
    SetAddressListHook([&](CWnd*, const AddressListRequest& request) {
        seen = request;
        return 7;
    });
    EXPECT_EQ(GeocodeAddress(s.street.c_str(), s.city.c_str(), s.state.c_str(), "", nullptr, 0,
                             FALSE, FALSE, FALSE),
              7);
    EXPECT_NE(seen.nameId, 0u);
    EXPECT_EQ(seen.houseNumber, -1);
    EXPECT_EQ(seen.areaIndex, g_areaZones.FindArea(s.state.c_str()));
    EXPECT_EQ(router_.routes, 0);
}

// Picks the first side whose inner or last number matches exactly one candidate, so GeocodeAddress
// resolves it directly without the address list.
class GeocoderModesTest : public GeocoderTownTest {
  protected:
    void SetUp() override {
        GeocoderTownTest::SetUp();
        const std::vector<NumberedSide> sides = NumberedSides();
        // A side whose middle number is on one record only.
        for (const NumberedSide& s : sides) {
            line_ = std::to_string(s.numbers.back()) + " " + s.street;
            const AddressSearch search =
                FindAddress(line_.c_str(), s.city.c_str(), s.state.c_str(), "");
            if (search.candidates.size() == 1) {
                side_ = s;
                return;
            }
        }
        // FAIL in SetUp stops each test of this fixture before its body runs.
        FAIL() << "no number is on one record alone";
    }

    // Geocodes the chosen line with no caption, with the fourth flag always TRUE and the other two
    // flags chosen by the test.
    int Geocode(BOOL setOrigin, BOOL favouritesOnly) {
        return GeocodeAddress(line_.c_str(), side_.city.c_str(), side_.state.c_str(), "", nullptr,
                              0, setOrigin, TRUE, favouritesOnly);
    }

    NumberedSide side_;
    std::string line_;
};

// Set-origin mode places the vehicle at the house number's point, resets the matcher, the route
// and the avoid marks once each, pans the view there without routing, and adds two favourites:
// list kind 1 first, then 0.
TEST_F(GeocoderModesTest, SetOriginMovesTheVehicleTheRouterAndThePan) {
    ASSERT_EQ(Geocode(TRUE, FALSE), 1);
    EXPECT_EQ(g_vehicleLocation.tag, 4u);
    ASSERT_NE(g_vehicleLocation.link, nullptr);
    EXPECT_EQ(g_vehicleLocation.linkId, side_.offset);
    int32_t shape = 0;
    MapPoint point;
    PositionForHouseNumber(*g_vehicleLocation.link, side_.numbers.back(), side_.side, &shape,
                           &point, nullptr);
    EXPECT_EQ(g_vehicleLocation.position.latitude, point.latitude);
    EXPECT_EQ(g_vehicleLocation.position.longitude, point.longitude);
    // A negative shape index becomes kNoSegment; otherwise the shape index is the segment.
    EXPECT_EQ(g_vehicleLocation.segment,
              shape < 0 ? MapLocation::kNoSegment : static_cast<uint32_t>(shape));
    EXPECT_EQ(position_.resets, 1);
    EXPECT_EQ(position_.saves, 1);
    EXPECT_EQ(position_.saved.latitude, point.latitude);
    EXPECT_EQ(router_.origins, 1);
    EXPECT_EQ(router_.origin.longitude, point.longitude);
    EXPECT_EQ(router_.resets, 1);
    EXPECT_EQ(router_.avoidClears, 1);
    EXPECT_EQ(router_.routes, 0);
    EXPECT_TRUE(view_.panMode);
    EXPECT_EQ(view_.panCentre.latitude, point.latitude);
    ASSERT_EQ(view_.added.size(), 2u);
    EXPECT_EQ(view_.added[0].listKind, 1);
    EXPECT_EQ(view_.added[1].listKind, 0);
    EXPECT_EQ(view_.added[0].house, std::to_string(side_.numbers.back()));
    EXPECT_EQ(view_.added[0].hit.linkId, side_.offset);
    EXPECT_EQ(view_.added[0].hit.side, side_.side);
}

// After set-origin has put the vehicle on the link, route mode asks the router for one route from
// that link. The target's short name is the house number and its areaCode is the side. The
// itinerary is written to the user folder, and the second favourite is added with its flag set.
TEST_F(GeocoderModesTest, RouteModeRewritesTheItineraryAndRequestsTheRoute) {
    // The vehicle stands on the place itself, as set-origin leaves it.
    ASSERT_EQ(Geocode(TRUE, FALSE), 1);
    MapLink* start = g_vehicleLocation.link;
    // The set-origin call already added two entries, so they are cleared to count only the route
    // call's additions.
    view_.added.clear();
    ASSERT_EQ(Geocode(FALSE, FALSE), 1);
    ASSERT_EQ(router_.routes, 1);
    EXPECT_EQ(router_.start, start);
    EXPECT_EQ(router_.lastTarget.link->linkId, side_.offset);
    EXPECT_STREQ(router_.lastTarget.shortName, std::to_string(side_.numbers.back()).c_str());
    EXPECT_EQ(static_cast<int32_t>(router_.lastTarget.areaCode), side_.side);
    EXPECT_TRUE(fs::exists(roots_.base() / "itinerary.dat"));
    ASSERT_EQ(view_.added.size(), 2u);
    EXPECT_EQ(view_.added[1].flag, TRUE);
    EXPECT_NE(std::string(g_destinationText).find(side_.city), std::string::npos);
}

// Favourites-only mode adds a single entry of list kind 0, requests no route and writes no
// itinerary.
TEST_F(GeocoderModesTest, FavouritesOnlyAddsToTheFavouritesAlone) {
    ASSERT_EQ(Geocode(FALSE, TRUE), 1);
    EXPECT_EQ(router_.routes, 0);
    EXPECT_FALSE(fs::exists(roots_.base() / "itinerary.dat"));
    ASSERT_EQ(view_.added.size(), 1u);
    EXPECT_EQ(view_.added[0].listKind, 0);
}

// A 1000-character caption is cut to fit the destination text: kDestinationTextSize - 1 characters
// plus the terminator. Its first letter comes out upper case.
TEST_F(GeocoderModesTest, ALongCaptionIsCutToTheDestinationText) {
    const std::string caption(1000, 'q');
    ASSERT_EQ(GeocodeAddress(line_.c_str(), side_.city.c_str(), side_.state.c_str(), "",
                             caption.c_str(), 0, FALSE, FALSE, TRUE),
              1);
    EXPECT_EQ(std::strlen(g_destinationText), kDestinationTextSize - 1);
    EXPECT_EQ(g_destinationText[0], 'Q');
}

// The centre of a numbered record's link, as the map has it.
struct PlacedLink {
    int32_t offset = 0;
    MapLink* link = nullptr;
    MapPoint middle;
};

// Resolves the record with no house number (-1). It then places the integer middle of the two
// range ends on the link: 100..110 gives 105, and 101..104 gives 102.
PlacedLink PlaceOf(const NumberedSide& s) {
    PlacedLink placed;
    placed.offset = s.offset;
    LinkInfoRecord record;
    if (g_linkInfo.ReadRecord(s.offset, record, false) != 0)
        return placed;
    ResolvedAddress place;
    if (ResolveAddressHit(g_mapDatabase, {s.offset, record.cellWord, s.side}, -1, 3, place) != 0)
        return placed;
    placed.link = place.link;
    int32_t shape = 0;
    const int32_t middle = (s.numbers[0] + s.numbers[1]) / 2;
    // This overload takes the record as read, rather than just the link.
    PositionForHouseNumber(*place.link, record, middle, s.side, &shape, &placed.middle, nullptr);
    return placed;
}

// Describing the middle of a numbered link returns that link's id. With the fourth argument 1, the
// point becomes the vehicle position: the matcher is reset, the router origin is set, the view is
// refreshed, and one favourite of list kind 1 is added.
TEST_F(GeocoderTownTest, DescribePositionNamesTheNearestStreetAndMakesItTheCurrentPosition) {
    const NumberedSide s = NumberedSides().front();
    const PlacedLink placed = PlaceOf(s);
    ASSERT_NE(placed.link, nullptr);
    const int32_t id = DescribePosition(3, placed.middle, 1, 1, 0, "-", FALSE, TRUE);
    ASSERT_EQ(id, s.offset);
    EXPECT_EQ(g_vehicleLocation.tag, 4u);
    EXPECT_EQ(g_vehicleLocation.linkId, s.offset);
    EXPECT_EQ(position_.resets, 1);
    EXPECT_EQ(router_.origins, 1);
    EXPECT_EQ(view_.refreshes, 1);
    EXPECT_NEAR(view_.lastPosition.latitude, placed.middle.latitude, 1e-5);
    // A house text beginning with "-" gives no number: the street with its range,
    // then the place.
    const std::string description = view_.description;
    const std::string firstLine = description.substr(0, description.find('\n'));
    // The first line of the description must end with the street text and hold the range's '-',
    // since no number was given.
    EXPECT_EQ(firstLine.substr(firstLine.size() - s.street.size()), s.street) << description;
    EXPECT_NE(firstLine.find('-'), std::string::npos) << description;
    EXPECT_NE(description.find(s.city), std::string::npos) << description;
    ASSERT_EQ(view_.added.size(), 1u);
    EXPECT_EQ(view_.added[0].listKind, 1);

    // A number in front, as typed.
    DescribePosition(3, placed.middle, 1, 0, 0, "12", FALSE, FALSE);
    EXPECT_EQ(std::string(view_.description).find("12 " + s.street), 0u) << view_.description;
}

// With the fourth argument 0 and routing asked for, no vehicle link has been matched, so only the
// itinerary is written. After a call with 1 makes the place the vehicle position, the same routing
// call requests one route to the link.
TEST_F(GeocoderTownTest, DescribePositionRoutesOnlyFromAMatchedPosition) {
    const NumberedSide s = NumberedSides().front();
    const PlacedLink placed = PlaceOf(s);
    ASSERT_NE(placed.link, nullptr);
    // No matched link: the itinerary is written, no route is asked for.
    EXPECT_EQ(DescribePosition(3, placed.middle, 1, 0, 0, nullptr, TRUE, TRUE), s.offset);
    EXPECT_EQ(router_.routes, 0);
    EXPECT_TRUE(fs::exists(roots_.base() / "itinerary.dat"));
    ASSERT_EQ(view_.added.size(), 1u);
    EXPECT_EQ(view_.added[0].listKind, 1);

    DescribePosition(3, placed.middle, 1, 1, 0, nullptr, FALSE, FALSE);
    EXPECT_EQ(DescribePosition(3, placed.middle, 1, 0, 0, nullptr, TRUE, FALSE), s.offset);
    EXPECT_EQ(router_.routes, 1);
    EXPECT_EQ(router_.lastTarget.link->linkId, s.offset);
}

// A point far from every road returns kNoLinkFound. It only resets the route, and leaves the
// vehicle and the favourites untouched.
TEST_F(GeocoderTownTest, DescribePositionFarFromEveryRoadOnlyResetsTheRoute) {
    EXPECT_EQ(DescribePosition(3, {10.0f, 10.0f}, 1, 1, 0, "12", TRUE, TRUE), kNoLinkFound);
    EXPECT_EQ(router_.resets, 1);
    EXPECT_EQ(router_.routes, 0);
    EXPECT_EQ(g_vehicleLocation.link, nullptr);
    EXPECT_TRUE(view_.added.empty());
}

// The cells searched reach well past 2,500 ft around the point: only a road within
// that distance is the nearest road, and a point farther from every road has none
// (the town's grid holds such points between the mainland and the island).
TEST_F(GeocoderTownTest, TheNearestRoadLiesWithin2500Feet) {
    // Converts a distance in degrees to feet, as used both by roadFeet and for the map's own
    // distanceDegrees.
    constexpr double kFeetPerDegree = 364811.22;
    constexpr double kLimitFeet = 2500;
    const discmaker::Network& town = mapdb_test::GridMapsTown();
    // The island is a region of its own, not on these maps.
    auto onIsland = [&](const discmaker::Link& link) {
        uint32_t area = link.leftArea;
        while (area < town.areas.size() && town.areas[area].kind != discmaker::AreaKind::State)
            area = town.areas[area].parent;
        return area < town.areas.size() && town.areas[area].code == "HI";
    };
    // Points over the mainland and the island's waters, which the map's grid spans.
    double south = 90, north = -90, west = 180, east = -180;
    // The bounding box of every node, island nodes included, so the sampled grid spans both.
    for (const discmaker::Node& node : town.nodes) {
        south = std::min(south, node.position.lat), north = std::max(north, node.position.lat);
        west = std::min(west, node.position.lon), east = std::max(east, node.position.lon);
    }
    // The distance in feet from a point to the nearest stretch of any road.
    auto roadFeet = [&](double lat, double lon) {
        const double c = std::cos(lat * 0.017453292);
        double best = 1e30;
        for (uint32_t l = 0; l < town.links.size(); ++l) {
            if (onIsland(town.links[l]))
                continue;
            const std::vector<discmaker::LatLon> points = town.LinkPoints(l);
            for (size_t k = 0; k + 1 < points.size(); ++k) {
                const double ax = (points[k].lon - lon) * c, ay = points[k].lat - lat;
                const double bx = (points[k + 1].lon - lon) * c, by = points[k + 1].lat - lat;
                const double dx = bx - ax, dy = by - ay;
                const double length2 = dx * dx + dy * dy;
                const double t =
                    length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
                best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
            }
        }
        return best * kFeetPerDegree;
    };
    int far = 0, near = 0;
    // Seventeen steps on each axis, edges included, give 289 sample points.
    constexpr int kSteps = 16;
    for (int i = 0; i <= kSteps; ++i) {
        for (int k = 0; k <= kSteps; ++k) {
            const double lat = south + (north - south) * i / kSteps;
            const double lon = west + (east - west) * k / kSteps;
            const double feet = roadFeet(lat, lon);
            // Points at the limit itself are left to the rounding of f32 positions.
            if (std::fabs(feet - kLimitFeet) < 100)
                continue;
            const NearestLink found = FindNearestLinkAt(
                g_mapDatabase, 3, {static_cast<FLOAT>(lat), static_cast<FLOAT>(lon)}, 0, 0);
            // Past the limit, no link may be returned. Within it, a link must be returned, and its
            // distance must stay inside the limit.
            if (feet > kLimitFeet) {
                ++far;
                EXPECT_EQ(found.nearest, nullptr) << lat << "," << lon << ": " << feet << " ft";
            } else {
                ++near;
                ASSERT_NE(found.nearest, nullptr) << lat << "," << lon << ": " << feet << " ft";
                EXPECT_LE(found.distanceDegrees * kFeetPerDegree, kLimitFeet);
            }
        }
    }
    EXPECT_GT(far, 0);
    EXPECT_GT(near, 0);
    // The caller's answer: no place is made of a point with no road near.
    EXPECT_EQ(DescribePosition(3, {static_cast<FLOAT>(south), static_cast<FLOAT>(east)}, 1, 0, 0,
                               nullptr, TRUE, TRUE) == kNoLinkFound,
              roadFeet(south, east) > kLimitFeet);
}

// For a point whose nearest link has a history, a house number held by a later history entry k,
// and by no earlier entry, must make that entry the chosen link. The nearest link, the point and
// the left side stay as the plain query gives them. Only the first such case is checked.
TEST_F(GeocoderTownTest, FindNearestLinkAtTakesAnEarlierNearestLinkThatHoldsTheNumber) {
    const std::vector<NumberedSide> sides = NumberedSides();
    for (const NumberedSide& s : sides) {
        const PlacedLink placed = PlaceOf(s);
        if (!placed.link)
            continue;
        const NearestLink plain = FindNearestLinkAt(g_mapDatabase, 3, placed.middle, 0, 0);
        // history[1] must exist for there to be an earlier nearest link to choose.
        if (plain.nearest == nullptr || plain.history[1] == nullptr)
            continue;
        // A number only an earlier entry of the history holds picks that link, while
        // the point stays on the nearest.
        for (int k = 1; k < kNearestHistorySize && plain.history[k]; ++k) {
            LinkInfoRecord record;
            if (g_linkInfo.ReadRecord(plain.history[k]->linkId, record, false) != 0 ||
                li::LeftKind(record.addressWord) != li::kLeftRangeKind)
                continue;
            // The left range's first number is the candidate number. Zero or negative numbers are
            // skipped.
            const int32_t number = record.left.from;
            if (number <= 0)
                continue;
            bool earlierHolds = false;
            for (int j = 0; j < k; ++j) {
                LinkInfoRecord other;
                int side = 0;
                // MatchHouseNumberOnLink returning 1 means that record holds the number. Any
                // earlier entry holding it would be chosen first, so such numbers are skipped.
                earlierHolds |=
                    g_linkInfo.ReadRecord(plain.history[j]->linkId, other, false) == 0 &&
                    MatchHouseNumberOnLink(number, other, &side, 0, false) == 1;
            }
            if (earlierHolds)
                continue;
            const NearestLink numbered =
                FindNearestLinkAt(g_mapDatabase, 3, placed.middle, number, 0);
            EXPECT_EQ(numbered.chosen->linkId, plain.history[k]->linkId);
            EXPECT_EQ(numbered.nearest->linkId, plain.nearest->linkId);
            EXPECT_EQ(numbered.point.latitude, plain.point.latitude);
            EXPECT_EQ(numbered.side, kSideLeft);
            return;
        }
    }
    GTEST_SKIP() << "no point of the town has an earlier nearest link with numbers";
}

TEST_F(GeocoderTownTest, FindCrossStreetEndFindsEitherEndOfATownStreet) {
    const discmaker::Network& town = mapdb_test::GridMapsTown();
    // Main Street links with a named street crossing at each end.
    std::map<uint32_t, std::vector<const discmaker::Link*>> linksAt;
    // Maps each node to every link touching it at either end.
    for (const discmaker::Link& link : town.links) {
        linksAt[link.from].push_back(&link);
        linksAt[link.to].push_back(&link);
    }
    // The first other link at the node whose base name is non-empty and differs from the street's,
    // turned into name text of at most 63 characters. It is empty when no such link exists.
    auto crossingName = [&](const discmaker::Link& street, uint32_t node) -> std::string {
        for (const discmaker::Link* other : linksAt[node]) {
            if (other != &street && !other->name->base.empty() &&
                other->name->base != street.name->base)
                return formats::names::ToNameText(other->name->base, 63);
        }
        return {};
    };
    auto nameId = [](const std::string& text) { return mapdb_test::NameIdOf(text); };
    for (const discmaker::Link& street : town.links) {
        if (street.name->base.empty() || street.roadClass != discmaker::RoadClass::Street)
            continue;
        const std::string atFrom = crossingName(street, street.from);
        const std::string atTo = crossingName(street, street.to);
        // A street is skipped when either end lacks a named crossing, or when both ends cross the
        // same name, since the end would then be ambiguous.
        if (atFrom.empty() || atTo.empty() || atFrom == atTo)
            continue;
        const discmaker::LatLon a = town.nodes[street.from].position;
        const discmaker::LatLon b = town.nodes[street.to].position;
        const MapPoint middle{static_cast<FLOAT>((a.lat + b.lat) / 2),
                              static_cast<FLOAT>((a.lon + b.lon) / 2)};
        // The nearest map link to the midpoint of the street's two end nodes is taken to be that
        // street's link.
        const NearestLink near = FindNearestLinkAt(g_mapDatabase, 3, middle, 0, 0);
        ASSERT_NE(near.nearest, nullptr);
        const MapLink link = *near.nearest;
        // True when the map link runs the same way as the town link: its from node lies within
        // 1e-5 degrees of the town link's from node.
        const bool forward =
            std::fabs(link.fromNode->position.latitude - static_cast<FLOAT>(a.lat)) < 1e-5 &&
            std::fabs(link.fromNode->position.longitude - static_cast<FLOAT>(a.lon)) < 1e-5;
        const MapPoint from = link.fromNode->position, to = link.toNode->position;
        for (const bool wantFrom : {true, false}) {
            // When the map link runs the same way, the crossing at the town from node sits at the
            // map link's from end. Otherwise the town's to node is the map's from end, so the
            // other name is used.
            const std::string& name = (wantFrom == forward) ? atFrom : atTo;
            MapPoint position;
            int32_t shape = -5;
            MapLink* found = FindCrossStreetEnd(g_mapDatabase, 3, link, link.linkId, nameId(name),
                                                &position, &shape);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(found->linkId, link.linkId);
            const MapPoint& end = wantFrom ? from : to;
            EXPECT_EQ(position.latitude, end.latitude) << name;
            EXPECT_EQ(position.longitude, end.longitude) << name;
            // The shape index reported must be the one MatchLinkEnd gives for that end point.
            EXPECT_EQ(shape, MatchLinkEnd(*found, end));
        }
        MapPoint position;
        int32_t shape = 0;
        // A name that crosses at neither end gives a null link and sets the shape to -1. Only the
        // first qualifying street is checked.
        EXPECT_EQ(FindCrossStreetEnd(g_mapDatabase, 3, link, link.linkId, nameId("ZZZ"), &position,
                                     &shape),
                  nullptr);
        EXPECT_EQ(shape, -1);
        return;
    }
    FAIL() << "no town street has named crossings at both ends";
}

}  // namespace

namespace {

// A town whose two streets are renamed "Main's" and "Main-X": "names.bin" keeps
// them in byte order, MAIN'S first, while names compare with '-' as a blank, so
// MAIN'S sorts after MAIN-X.
class NameOrderTest : public testing_support::RootsTest {
  protected:
    void SetUp() override {
        // Collects the first two distinct non-empty base names of links with a left range, then
        // renames every link carrying them.
        discmaker::Network town = discmaker::BuildTown(5, 400);
        std::vector<std::string> bases;
        for (const discmaker::Link& link : town.links) {
            if (!link.name->base.empty() && !link.left.Empty() &&
                std::find(bases.begin(), bases.end(), link.name->base) == bases.end())
                bases.push_back(link.name->base);
        }
        ASSERT_GE(bases.size(), 2u);
        for (discmaker::Link& link : town.links) {
            discmaker::StreetName name = link.name;
            if (name.base == bases[0])
                name.base = "Main's";
            else if (name.base == bases[1])
                name.base = "Main-X";
            link.name = name;
        }
        // The discs and maps are generated in a separate temporary root. Only the generated maps
        // are copied into the fixture's root, which then becomes the data folder.
        testing_support::TempRoots roots;
        discmaker::BuildDiscs(town, roots.base() / "disc");
        std::ostringstream out, err;
        ASSERT_TRUE(mkmaps::Generate({roots.base() / "disc", roots.base() / "maps", {}}, out, err)
                        .completed)
            << err.str();
        // The device side is selected before the data folder is set and the index files are
        // opened.
        platform::SetCurrentSide(platform::Side::Device);
        maps_ = roots_.base() / "maps";
        fs::create_directories(maps_);
        for (const fs::directory_entry& entry : fs::directory_iterator(roots.base() / "maps"))
            fs::copy_file(entry.path(), maps_ / entry.path().filename());
        mapdb_test::SetDataFolder(maps_);
        OpenMapIndexFiles();
    }
    // Closes the index files and clears the data folder, so later fixtures open their own maps.
    void TearDown() override {
        CloseMapIndexFiles();
        mapdb_test::SetDataFolder({});
    }

    fs::path maps_;
};

TEST_F(NameOrderTest, ANameIsFoundPastAStoredNameThatComparesAboveIt) {
    // The fixture shows the fault: MAIN'S stands before MAIN-X in the run.
    const uint32_t quote = mapdb_test::NameIdOf("MAIN'S");
    const uint32_t hyphen = mapdb_test::NameIdOf("MAIN-X");
    ASSERT_NE(quote, 0u);
    ASSERT_NE(hyphen, 0u);
    ASSERT_LT(quote, hyphen);
    ASSERT_GT(CompareNoCase("MAIN'S", "MAIN-X", -1), 0);

    int32_t place = 0;
    std::string state;
    mapdb_test::ForEachLinkInfoRecord(
        [&](int32_t, uint32_t area, const LinkInfoRecord& record, const NameItem* items) {
            // Takes the first record whose first name is MAIN-X and which has a left place,
            // together with the two-letter code of its area.
            if (place == 0 && record.ItemCount() > 0 && items[0].name == hyphen &&
                record.leftPlace > 0) {
                place = record.leftPlace;
                const AreaZoneFile::Area* entry = g_areaZones.GetArea(area);
                state = entry ? std::string(entry->entry.code, 2) : "";
            }
        });
    ASSERT_NE(place, 0);
    std::string city;
    int32_t parent = 0;
    ASSERT_TRUE(g_areaZones.ReadPlace(place, city, parent));
    // Both the hyphen as typed and a blank in its place must find the MAIN-X name id.
    for (const char* typed : {"MAIN-X", "MAIN X"}) {
        const AddressSearch search = FindAddress(typed, city.c_str(), state.c_str(), "");
        EXPECT_EQ(search.nameId, hyphen) << typed;
        EXPECT_EQ(search.result, AddressResult::kFound) << typed << ": " << search.messageId;
    }
}

}  // namespace

namespace {

// Takes the first side whose record has cell word 0 and whose inner or last number has a single
// candidate. Geocoding it in favourites-only mode must add one favourite that keeps that record
// and cell word 0. Only that first side is checked.
TEST_F(GeocoderTownTest, AnAddressInTheOverviewGridsFirstCellIsResolvedAlone) {
    // Cell word 0 is the overview grid's first cell, a cell like any other.
    for (const NumberedSide& s : NumberedSides()) {
        LinkInfoRecord record;
        ASSERT_EQ(g_linkInfo.ReadRecord(s.offset, record, false), 0);
        if (record.cellWord != 0)
            continue;
        const std::string line = std::to_string(s.numbers.back()) + " " + s.street;
        const AddressSearch search = FindAddress(line.c_str(), s.city.c_str(), s.state.c_str(), "");
        if (search.candidates.size() != 1)
            continue;
        EXPECT_EQ(GeocodeAddress(line.c_str(), s.city.c_str(), s.state.c_str(), "", nullptr, 0,
                                 FALSE, FALSE, TRUE),
                  1);
        ASSERT_EQ(view_.added.size(), 1u);
        EXPECT_EQ(view_.added[0].hit.linkId, s.offset);
        EXPECT_EQ(view_.added[0].hit.cellWord, 0u);
        return;
    }
    GTEST_SKIP() << "no numbered side of the town lies in the overview grid's first cell";
}

}  // namespace
