#include "pathlume/mapdb/geocoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "formats/link_info.h"
#include "formats/street_words.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/data_location.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/foundation/message_dlg.h"
#include "pathlume/foundation/name_text.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/house_numbers.h"
#include "pathlume/mapdb/lfo_index_file.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/name_codes.h"
#include "pathlume/mapdb/position_services.h"
#include "pathlume/mapdb/router_services.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/mapdb/street_name.h"
#include "pathlume/mapdb/street_types.h"
#include "platform/afx/afx_app.h"
#include "platform/afx/afx_wnd.h"

namespace li = formats::link_info;

namespace {

constexpr double kDegToRad = 0.017453292;
constexpr double kMinCos = 1e-6;
// Half of the 5,000 ft area loaded around a found place, in degrees of latitude.
constexpr FLOAT kHalfAreaDegrees = 0.006852859f;
constexpr FLOAT kAreaDegrees = 0.013705719f;
// Where the geocoder's place sits in layer 2 and the matched location's tag.
constexpr int kRouteLayer = 3;
constexpr int kOriginLayer = 4;
constexpr uint32_t kPlacedTag = 4;
// Every item a record can count (the low 7 bits of its flags).
constexpr int kMaxStoredItems = li::kItemCountMask;

std::mutex g_hookLock;
AddressListHook g_addressListHook;

std::u16string Widen(const char* text) {
    std::u16string wide;
    for (const char* c = text ? text : ""; *c; ++c)
        wide.push_back(static_cast<unsigned char>(*c));
    return wide;
}

std::string Upper(const char* text) {
    std::string upper(text ? text : "");
    for (char& c : upper) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
            c = static_cast<char>(u - 0x20);
    }
    return upper;
}

// The decimal number the slot begins with; -1 when it begins with none, -2 when it
// is too large for 31 bits.
int32_t HouseNumberOf(const std::string& digits) {
    int64_t value = 0;
    size_t i = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        value = value * 10 + (digits[i] - '0');
        if (value > INT32_MAX)
            return -2;
    }
    return i == 0 ? -1 : static_cast<int32_t>(value);
}

// The offset of the stored name equal to `name` among the names that begin with
// its first two letters, else of the first that spells the same street (blanks,
// dashes and a type word joined or apart aside: formats/street_words.h), or 0. The
// run is in byte order but names compare with blanks, brackets and accents aside, so
// the whole run is read.
uint32_t FindNameId(const std::string& name) {
    if (name.size() < 1)
        return 0;
    const auto entry = LookupNamesBigram(name[0], name.size() > 1 ? name[1] : '\0');
    if (!entry)
        return 0;
    const std::string same = formats::street_words::SameStreetKey(Upper(name.c_str()));
    uint32_t sameOffset = 0;
    uint32_t offset = entry->firstOffset;
    char stored[kNameBufferSize];
    for (uint32_t k = 0; k < entry->count; ++k) {
        const int length = ReadNamesBinString(offset, stored);
        if (length <= 0 || length >= kNameBufferSize)
            break;
        if (CompareNoCase(stored, name.c_str(), -1) == 0)
            return offset;
        if (sameOffset == 0 && !same.empty() &&
            formats::street_words::SameStreetKey(Upper(stored)) == same)
            sameOffset = offset;
        offset += 1 + static_cast<uint32_t>(length);
    }
    return sameOffset;
}

// Skips the record's items after the first (already read); false on a short read.
bool SkipItems(int count) {
    NameItem skipped[li::kMaxNameItems];
    for (int left = count; left > 0;) {
        const int n = std::min(left, li::kMaxNameItems);
        if (g_linkInfo.ReadNameItems(skipped, n) != n)
            return false;
        left -= n;
    }
    return true;
}

class CandidateCollector {
  public:
    explicit CandidateCollector(AddressSearch& search) : search_(search) {}

    bool Taken() const { return search_.takenByDirection; }

    // A record of the street in the city, with its item `item`: accepted when it
    // carries the number (or none was given) and its direction is the one asked
    // for. `side` is the side found, for a record already tested.
    void Offer(int32_t offset, const LinkInfoRecord& record, const NameItem& item, int side,
               bool sideKnown) {
        const int32_t number = search_.houseNumber;
        if (number >= 0 && !sideKnown) {
            if (!(item.flags & li::kItemHouseNumbers))
                return;
            if (SideCarriesNumber(record, kSideLeft, number))
                side = kSideLeft;
            else if (SideCarriesNumber(record, kSideRight, number))
                side = kSideRight;
            else
                return;
        }
        const AddressCandidate candidate{offset, record.cellWord, side};
        if (search_.direction.empty()) {
            // The same record may come from both passes: it is one place.
            for (const AddressCandidate& known : search_.candidates) {
                if (known.recordOffset == offset && known.side == side)
                    return;
            }
            search_.candidates.push_back(candidate);
            return;
        }
        const char* text = GetDirectionText(item.direction, 0);
        if (!text[0])
            text = GetDirectionText(item.direction, 1);
        if (search_.direction == text) {
            search_.candidates.assign(1, candidate);
            search_.takenByDirection = true;
        }
    }

  private:
    AddressSearch& search_;
};

// Pass 1: the records of the name's letter pair whose first name is the street.
void LetterPairPass(AddressSearch& search, int typeA, int typeB, CandidateCollector& collector) {
    uint32_t count = 0;
    const int32_t first = g_linkInfo.FindLetterPair(
        search.street[0], search.street.size() > 1 ? search.street[1] : 0, &count);
    if (first < 0)
        return;
    int32_t offset = first;
    for (uint32_t k = 0; k < count && !collector.Taken(); ++k) {
        LinkInfoRecord record;
        if (g_linkInfo.ReadRecord(offset, record, true) != 0)
            return;
        const int items = record.ItemCount();
        if (items > 0 && !SkipItems(items - 1))
            return;
        const int32_t here = offset;
        offset = g_linkInfo.File().Tell();
        if (items < 1 || items > li::kMaxNameItems || !record.HasPlace(search.city) ||
            record.firstItem.name != search.nameId)
            continue;
        const int type = record.firstItem.flags & li::kItemTypeMask;
        if (!(typeA == 0 && typeB == 0) && type != typeA && type != typeB)
            continue;
        collector.Offer(here, record, record.firstItem, kSideEither, false);
    }
}

// Pass 2: the "lfoidx.bin" list of the name, which holds the names records carry
// after their first.
void IndexPass(AddressSearch& search, CandidateCollector& collector) {
    LfoIndexFile index;
    if (index.Open(static_cast<uint32_t>(search.areaIndex), search.nameId, search.houseNumber) != 0)
        return;
    NameItem items[kMaxStoredItems];
    while (!collector.Taken()) {
        const uint32_t offset = index.NextRecord();
        if (offset == 0)
            break;
        LinkInfoRecord record;
        int side = kSideEither;
        // An unreadable record is passed over, as in the letter-pair pass.
        if (g_linkInfo.ReadRecord(static_cast<int32_t>(offset), record, false) != 0 ||
            MatchHouseNumberOnLink(search.houseNumber, record, &side, search.city, false) != 1)
            continue;
        const int count = record.ItemCount();
        if (g_linkInfo.ReadNameItems(items, count) != count)
            continue;
        for (int i = 0; i < count && !collector.Taken(); ++i) {
            if (items[i].name != search.nameId ||
                (search.houseNumber >= 0 && !(items[i].flags & li::kItemHouseNumbers)))
                continue;
            collector.Offer(static_cast<int32_t>(offset), record, items[i], side, true);
        }
    }
    index.Close();
}

void Fail(AddressSearch& search, AddressResult result, UINT messageId) {
    search.result = result;
    search.messageId = messageId;
    search.candidates.clear();
}

void CopyCut(char* target, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

}  // namespace

const char* AddressResultText(AddressResult result) {
    switch (result) {
        case AddressResult::kFound:
            return "found";
        case AddressResult::kParseError:
            return "parse error";
        case AddressResult::kStreetNotFound:
            return "street not found";
        case AddressResult::kTypeNotFound:
            return "type not found";
        case AddressResult::kCityNotFound:
            return "city not found";
        case AddressResult::kNotFound:
            break;
    }
    return "not found";
}

namespace {

bool IsDigitByte(char c) {
    return c >= '0' && c <= '9';
}

// A house number as written behind a street: digits, then at most one letter ("17a").
bool IsTrailingHouseNumber(std::string_view word) {
    size_t digits = 0;
    while (digits < word.size() && IsDigitByte(word[digits]))
        ++digits;
    if (digits == 0)
        return false;
    const size_t rest = word.size() - digits;
    if (rest == 0)
        return true;
    const unsigned char letter = static_cast<unsigned char>(word.back());
    return rest == 1 && ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'));
}

// The street line with the house number written behind the street ("NEUENREUTHER
// STRASSE 17", as every country of Europe writes it) put in front, as the parser reads
// it ("17 NEUENREUTHER STRASSE"); nothing when the line has a number in front, or none
// behind. What follows a comma stays behind.
struct NumberBehind {
    std::string moved;   // the line with the number in front
    std::string number;  // the number as written, upper case
};
std::optional<NumberBehind> NumberWrittenBehind(const char* streetLine) {
    const std::string line(streetLine ? streetLine : "");
    const size_t comma = std::min(line.find(','), line.size());
    const std::string_view street = std::string_view(line).substr(0, comma);
    const size_t lastEnd = street.find_last_not_of(' ');
    if (lastEnd == std::string_view::npos)
        return std::nullopt;
    const size_t lastStart = street.find_last_of(' ', lastEnd);
    if (lastStart == std::string_view::npos)
        return std::nullopt;
    const std::string_view number = street.substr(lastStart + 1, lastEnd - lastStart);
    const size_t firstStart = street.find_first_not_of(' ');
    const std::string_view first =
        street.substr(firstStart, street.find(' ', firstStart) - firstStart);
    if (!IsTrailingHouseNumber(number) || std::any_of(first.begin(), first.end(), IsDigitByte))
        return std::nullopt;
    NumberBehind behind;
    behind.number = Upper(std::string(number).c_str());
    behind.moved = std::string(number) + " " +
                   std::string(street.substr(firstStart, lastStart - firstStart)) +
                   line.substr(comma);
    return behind;
}

AddressSearch FindAddressAsParsed(const char* streetLine, const char* city, const char* state,
                                  const char* label);

}  // namespace

AddressSearch FindAddress(const char* streetLine, const char* city, const char* state,
                          const char* label) {
    const std::optional<NumberBehind> behind = NumberWrittenBehind(streetLine);
    AddressSearch written = FindAddressAsParsed(streetLine, city, state, label);
    if (!behind)
        return written;
    // A street whose own name ends in the number ("STRASSE 2") is found as a name
    // first; otherwise the number behind the street is its house number.
    const size_t lastWord = written.street.rfind(' ');
    const std::string_view nameEnd =
        std::string_view(written.street).substr(lastWord == std::string::npos ? 0 : lastWord + 1);
    if (written.result == AddressResult::kFound && nameEnd == behind->number)
        return written;
    AddressSearch numbered = FindAddressAsParsed(behind->moved.c_str(), city, state, label);
    // The street found, with or without the number: that is the answer for the house.
    if (numbered.result == AddressResult::kFound || numbered.result == AddressResult::kNotFound)
        return numbered;
    return written;
}

namespace {

AddressSearch FindAddressAsParsed(const char* streetLine, const char* city, const char* state,
                                  const char* label) {
    AddressSearch search;
    CStreetName parser;
    parser.Parse(Widen(streetLine).c_str(), Widen(label).c_str());
    char fields[kStreetExportSize];
    search.parseErrors = parser.ExportFields(fields);
    auto field = [&](CStreetName::Field f) { return std::string(fields + f * kStreetFieldSize); };
    search.houseText = field(CStreetName::kHouseText);
    search.street = field(CStreetName::kStreet);
    search.direction = field(CStreetName::kDirection);
    search.typeText = field(CStreetName::kPrefixType);
    search.typeWord = field(CStreetName::kPrefixWord);

    // Without a typed number the parse errors are passed over. A missing
    // "strabbr.bin" (0x1) has had its own box and stops nothing.
    const uint32_t stopping = kStreetErrorNoStreet | kStreetErrorNoHouseNumber;
    if (!search.houseText.empty()) {
        const int32_t number = HouseNumberOf(field(CStreetName::kHouseDigits));
        if (number == -2) {
            // Too large for a number: as a number that is not numeric.
            search.parseErrors |= kStreetErrorNoHouseNumber;
        } else {
            search.houseNumber = number;
        }
        if (search.parseErrors & stopping) {
            const bool noStreet = search.parseErrors & kStreetErrorNoStreet;
            const bool noNumber = search.parseErrors & kStreetErrorNoHouseNumber;
            Fail(search, AddressResult::kParseError,
                 noStreet && noNumber ? 6062u
                 : noStreet           ? 6063u
                                      : 6064u);
            return search;
        }
    }

    // The typed name, then the names it makes with the type word or the suffix word
    // the parser took off ("CARRER DE LES ESCOLES", "PARK AVE"): a stored name may
    // hold the word, and then no type is asked for. A later one is tried when the
    // names before it give no street in the place.
    struct NameChoice {
        std::string street;
        uint32_t nameId = 0;
        bool typeInName = false;
    };
    std::vector<NameChoice> names;
    const std::string suffixWord = field(CStreetName::kSuffixWord);
    for (const auto& [text, typeInName] :
         {std::pair<std::string, bool>{search.street, false},
          {search.typeWord.empty() ? std::string() : search.typeWord + " " + search.street, true},
          {suffixWord.empty() ? std::string() : search.street + " " + suffixWord, true}}) {
        if (text.empty())
            continue;
        if (const uint32_t id = FindNameId(text))
            names.push_back({text, id, typeInName});
    }
    if (names.empty()) {
        Fail(search, AddressResult::kStreetNotFound, kMsgStreetNotFound);
        return search;
    }
    int typeA = g_streetTypes.FindCode(search.typeText.c_str());
    const int typeB = g_streetTypes.FindCode(search.typeWord.c_str());
    if (typeA == -1)
        typeA = typeB;
    // The typed type matters only for the typed name.
    if (typeA == -1)
        std::erase_if(names, [](const NameChoice& name) { return !name.typeInName; });
    if (names.empty()) {
        Fail(search, AddressResult::kTypeNotFound, kMsgTypeNotFound);
        return search;
    }

    search.areaIndex = g_areaZones.FindArea(state ? state : "");
    // A city and a county may share a name: each place of the name is tried in turn.
    const std::vector<int32_t> places =
        g_areaZones.FindPlaces(Upper(city).c_str(), search.areaIndex);
    if (places.empty()) {
        Fail(search, AddressResult::kCityNotFound, kMsgCityNotFound);
        return search;
    }
    search.city = places.front();
    search.street = names.front().street;
    search.nameId = names.front().nameId;
    if (!g_linkInfo.IsOpen() || g_linkInfo.Seek(static_cast<uint32_t>(search.areaIndex)) != 0) {
        Fail(search, AddressResult::kNotFound, kMsgAddressNotFound);
        return search;
    }

    for (const NameChoice& name : names) {
        for (const int32_t place : places) {
            search.street = name.street;
            search.nameId = name.nameId;
            search.city = place;
            CandidateCollector collector(search);
            LetterPairPass(search, name.typeInName ? 0 : typeA, name.typeInName ? 0 : typeB,
                           collector);
            // Also when the letter pair holds nothing: a street known only by a later
            // name of its records is in the index alone.
            if (!collector.Taken())
                IndexPass(search, collector);
            if (!search.candidates.empty()) {
                search.result = AddressResult::kFound;
                return search;
            }
        }
    }
    search.street = names.front().street;
    search.nameId = names.front().nameId;
    search.city = places.front();
    Fail(search, AddressResult::kNotFound, kMsgAddressNotFound);
    return search;
}

}  // namespace

int ResolveAddressHit(CMapDatabase& database, const AddressCandidate& candidate,
                      int32_t houseNumber, int layerIndex, ResolvedAddress& out) {
    out = ResolvedAddress{};
    LinkInfoRecord record;
    if (g_linkInfo.ReadRecord(candidate.recordOffset, record, false) != 0)
        return 1;
    uint32_t cellWord = candidate.cellWord;
    MapPoint centre;
    int cellLayer = 0;
    database.LoadAreaAroundCell(layerIndex, cellWord, kHalfAreaDegrees, &centre, &cellLayer);
    MapLink* link = database.FindLink(cellLayer, centre, candidate.recordOffset, 7, 0);
    if (!link)
        return 1;
    // An overview chunk is loaded with some of its shape points: the number is placed
    // along the road's whole shape, wherever the link was loaded from, so that every
    // caller puts it at one point.
    database.LoadFullShapes(link->fromNode);
    out.link = link;
    PositionForHouseNumber(*link, record, houseNumber, candidate.side, &out.shapeIndex, &out.point,
                           &out.exact);
    return 0;
}

void SetAddressListHook(AddressListHook hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_addressListHook = std::move(hook);
}

int ShowMapMessage(UINT id) {
    const std::u16string text = LoadResStringOr(id, u"");
    const std::u16string caption = LoadResStringOr(6044, u"Error");
    CWnd* main = GetAppMainWindow();
    MessageBoxW(main ? main->m_hWnd : nullptr, text.c_str(), caption.c_str(),
                MB_OKCANCEL | MB_ICONERROR);
    if (g_homeKeyPressed.exchange(0) != 0)
        return 1;
    return 0;
}

void PlaceVehicleAt(CMapDatabase& database, MapLink* link, int32_t segment, const MapPoint& point) {
    if (IMainView* view = g_mainView.load())
        view->SetPanMode(TRUE);
    const FLOAT c = static_cast<FLOAT>(std::max(std::cos(point.latitude * kDegToRad), kMinCos));
    g_vehicleLocation.Set(link, kPlacedTag);
    g_vehicleLocation.linkId = link->linkId;
    g_vehicleLocation.cosLat = c;
    g_vehicleLocation.scaledLon = point.longitude * c;
    g_vehicleLocation.lat = point.latitude;
    g_vehicleLocation.SetShapeIndex(static_cast<uint32_t>(segment));
    g_vehicleLocation.SetPosition(point);
    g_vehicleLocation.stale = 0;
    database.LoadArea(2, point, kAreaDegrees / c, kAreaDegrees, 0, 0, true, true);
    GetPositionServices().ResetMatcher();
    GetRouterServices().SetOriginPoint(point);
    // The place is saved, not the receiver's fix: it is where the driver said they are.
    // Without a fix the receiver stands there too, so that what shows its position
    // (GPS Info) shows the vehicle's, not where the start had put the receiver.
    GetPositionServices().SaveLastPosition(&point);
    GetPositionServices().TakePlacedPosition(point);
}

LinkSnap VehicleRouteStart() {
    const MapLocation& at = g_vehicleLocation;
    if (MapLink* link = at.GetLink(true); link && at.cosLat != 0) {
        LinkSnap matched;
        matched.link = link;
        matched.segment = at.segment;
        matched.point = MapPoint{at.lat, at.scaledLon / at.cosLat};
        matched.metres = 0;
        return matched;
    }
    // A position the matcher did not take (a car park, a yard beside the road): the
    // route starts on the nearest road a car may use within reach, as any route's
    // start does. Its stale link may be gone and is not read. A location nothing has
    // placed or matched (its tag unset) has no position.
    const MapPoint position = at.position;
    if (at.tag == MapLocation::kNoTag || at.cosLat == 0 || position.latitude == 0 ||
        position.longitude == 0)
        return {};
    return DrivableWayTo(g_mapDatabase, nullptr, 0, position, RouteEnd::kStart);
}

bool HasRouteStart() {
    return VehicleRouteStart().Found();
}

namespace {

void ShowWarning(UINT id, const char16_t* text) {
    const std::u16string caption = LoadResStringOr(6007, u"Warning");
    const std::u16string message = LoadResStringOr(id, text);
    const std::u16string confirm = LoadResStringOr(6009, u"Confirm");
    CMessageDlg box(GetAppMainWindow(), caption.c_str(), message.c_str(), u"", confirm.c_str(), u"",
                    1);
    box.DoModal();
}

}  // namespace

bool ConfirmRouteStart() {
    if (HasRouteStart())
        return true;
    ShowWarning(kMsgNoRouteStart,
                u"No current position.\r\n\r\nWait for the GPS to find the "
                u"position, or set the start with Origin.");
    return false;
}

void ShowNoRouteToDestination() {
    ShowWarning(kMsgNoRoute, u"No Route to Destination");
}

bool RouteFromVehicle(const RouteTarget& target, const RouteCalculation& calculate) {
    // A start found near the position loads its area, which may free the target's
    // link: the router is handed a copy and finds it again by id.
    MapLink destination{};
    RouteTarget kept = target;
    if (target.link && !g_vehicleLocation.GetLink(true)) {
        destination = *target.link;
        kept.link = &destination;
    }
    const LinkSnap start = VehicleRouteStart();
    if (!start.Found())
        return false;
    MapLink startLink = *start.link;
    calculate(start.link == g_vehicleLocation.link ? start.link : &startLink, start.segment,
              start.point, kept);
    return true;
}

void RequestRouteFromVehicle(const RouteTarget& target) {
    RouteFromVehicle(target, [](MapLink* startLink, uint32_t startSegment, MapPoint startPoint,
                                const RouteTarget& kept) {
        GetRouterServices().CalculateRoute(startLink, startSegment, startPoint, kept);
    });
}

int GeocodeAddress(const char* streetLine, const char* city, const char* state, const char* label,
                   const char* caption, int /*ignored*/, BOOL setOrigin, BOOL listFlag,
                   BOOL favouritesOnly) {
    CWnd* main = GetAppMainWindow();
    if (main)
        main->SetForegroundWindow();
    // Taken down (reset) before a message or a list is shown.
    std::optional<CWaitCursor> wait;
    wait.emplace();

    AddressSearch search = FindAddress(streetLine, city, state, label);
    if (search.result != AddressResult::kFound) {
        wait.reset();
        return ShowMapMessage(search.messageId);
    }
    const bool single = search.candidates.size() == 1 && search.candidates[0].recordOffset != 0;
    if (!single) {
        wait.reset();
        AddressListHook hook;
        {
            std::lock_guard<std::mutex> lock(g_hookLock);
            hook = g_addressListHook;
        }
        if (!hook)
            return 0;
        AddressListRequest request;
        request.nameId = search.nameId;
        request.cityPlace = search.city == 0 ? -1 : search.city;
        request.houseNumber = search.houseNumber;
        request.areaIndex = static_cast<uint8_t>(search.areaIndex);
        return hook(main ? main->GetParent() : nullptr, request);
    }

    const AddressCandidate& candidate = search.candidates[0];
    const bool routes = !setOrigin && !favouritesOnly;
    if (routes && !ConfirmRouteStart())
        return 0;
    const int layer = setOrigin ? kOriginLayer : kRouteLayer;
    ResolvedAddress place;
    // A house on a link no car may use is reached by the nearest road a car may. With
    // none near, the route and the lists stay as they were: that is known before the
    // reset, which drops the links resolved here.
    if (routes &&
        ResolveAddressHit(g_mapDatabase, candidate, search.houseNumber, layer, place) == 0 &&
        !DrivableWayTo(g_mapDatabase, place.link, static_cast<uint32_t>(place.shapeIndex),
                       place.point)
             .Found()) {
        wait.reset();
        ShowNoRouteToDestination();
        return 0;
    }
    GetRouterServices().ClearAvoidMarks();
    GetRouterServices().ResetRoute();
    if (ResolveAddressHit(g_mapDatabase, candidate, search.houseNumber, layer, place) != 0) {
        wait.reset();
        return ShowMapMessage(kMsgAddressNotFound);
    }

    char houseText[16] = "";
    if (search.houseNumber >= 0)
        std::snprintf(houseText, sizeof houseText, "%d", search.houseNumber);
    if (setOrigin) {
        PlaceVehicleAt(g_mapDatabase, place.link, place.shapeIndex, place.point);
        if (IMainView* view = g_mainView.load())
            view->SetPanCentre(place.point.latitude, place.point.longitude);
    } else if (routes) {
        const LinkSnap way = DrivableWayTo(g_mapDatabase, place.link,
                                           static_cast<uint32_t>(place.shapeIndex), place.point);
        if (!way.Found()) {
            wait.reset();
            ShowNoRouteToDestination();
            return 0;
        }
        RouteTarget target;
        target.Clear();
        target.link = way.link;
        target.segment = way.segment;
        target.lat = way.point.latitude;
        target.lon = way.point.longitude;
        CopyCut(target.shortName, sizeof target.shortName, houseText);
        target.areaCode = static_cast<DWORD>(candidate.side);
        RequestRouteFromVehicle(target);
    }

    const std::string addressText = Upper((std::string(streetLine ? streetLine : "") + "\n" +
                                           (city ? city : "") + ", " + (state ? state : ""))
                                              .c_str());
    if (caption)
        CopyCut(g_destinationText, sizeof g_destinationText, Upper(caption));
    else if (!addressText.empty())
        CopyCut(g_destinationText, sizeof g_destinationText, addressText);
    const AddressHit hit{candidate.recordOffset, candidate.cellWord, candidate.side,
                         place.point.latitude, place.point.longitude};

    IMainView* view = g_mainView.load();
    if (favouritesOnly) {
        wait.reset();
        if (view)
            view->AddToFavorites(hit, 0, addressText.c_str(), houseText, caption, FALSE, FALSE);
        return 1;
    }
    if (!setOrigin) {
        const DestPlace destination = hit.ToDestPlace();
        RewriteItinerary(nullptr, &destination, addressText.c_str(), houseText, caption);
    }
    if (view) {
        view->AddToFavorites(hit, 1, addressText.c_str(), houseText, caption, FALSE, FALSE);
        view->AddToFavorites(hit, 0, addressText.c_str(), houseText, caption, listFlag, FALSE);
    }
    return 1;
}
