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

// The number of a house word as written (formats::street_words::ReadHouseNumber, the
// house-number screen's reading): "17A" is 17, the range "4-6" is 4, "B12" is 12; a
// word with a dash before its digits ("-5", "B-12"), a sign of a number that is no
// digit or a number too large for 31 bits is no number (-1), as is one without digits.
int32_t WrittenHouseNumber(const std::string& houseText) {
    const formats::street_words::HouseNumberReading reading =
        formats::street_words::ReadHouseNumber(houseText);
    return reading.kind == reading.kNumber ? reading.number : -1;
}

// The offset of the stored name equal to `name` among the names that begin with
// its first two letters, else of the first that spells the same street (blanks,
// dashes, a type word joined or apart, and the type word's spelling aside:
// formats/street_words.h), or 0. A name that begins with a type word is also looked
// for among the names that begin with its other spellings ("BD DES MOULINS" is
// stored as BOULEVARD DES MOULINS). A run is in byte order but names compare with
// blanks, brackets and accents aside, so the whole run is read.
uint32_t FindNameId(const std::string& name) {
    if (name.size() < 1)
        return 0;
    const std::string upper = Upper(name.c_str());
    const std::string same = formats::street_words::SameStreetKey(upper);
    std::vector<std::string> starts = {upper.substr(0, 2)};
    const std::string firstWord = upper.substr(0, upper.find_first_of(" -"));
    for (const std::string_view spelling : formats::street_words::TypeWordSpellings(firstWord)) {
        const std::string start(spelling.substr(0, 2));
        if (std::find(starts.begin(), starts.end(), start) == starts.end())
            starts.push_back(start);
    }
    uint32_t sameOffset = 0;
    char stored[kNameBufferSize];
    for (const std::string& start : starts) {
        const auto entry = LookupNamesBigram(start[0], start.size() > 1 ? start[1] : '\0');
        if (!entry)
            continue;
        const bool typed = &start == &starts.front();
        uint32_t offset = entry->firstOffset;
        for (uint32_t k = 0; k < entry->count; ++k) {
            const int length = ReadNamesBinString(offset, stored);
            if (length <= 0 || length >= kNameBufferSize)
                break;
            if (typed && CompareNoCase(stored, name.c_str(), -1) == 0)
                return offset;
            if (sameOffset == 0 && !same.empty() &&
                formats::street_words::SameStreetKey(Upper(stored)) == same)
                sameOffset = offset;
            offset += 1 + static_cast<uint32_t>(length);
        }
        // The typed spelling's run comes first: the first run that holds the street
        // ends the search.
        if (sameOffset != 0)
            break;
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
            side = HouseSide(record, number);
            if (side == kSideEither)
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

// Whether the item's street type is one asked for (both 0: any).
bool TypeAdmitted(const NameItem& item, int typeA, int typeB) {
    const int type = item.flags & li::kItemTypeMask;
    return (typeA == 0 && typeB == 0) || type == typeA || type == typeB;
}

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
        if (!TypeAdmitted(record.firstItem, typeA, typeB))
            continue;
        collector.Offer(here, record, record.firstItem, kSideEither, false);
    }
}

// Pass 2: the "lfoidx.bin" list of the name, which holds the names records carry
// after their first.
void IndexPass(AddressSearch& search, int typeA, int typeB, CandidateCollector& collector) {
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
                (search.houseNumber >= 0 && !(items[i].flags & li::kItemHouseNumbers)) ||
                !TypeAdmitted(items[i], typeA, typeB))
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

bool IsDigits(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), IsDigitByte);
}

bool IsLetterByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A house number as written behind a street: digits, then a second number after a
// dash ("17-19") or one letter ("17a").
bool IsTrailingHouseNumber(std::string_view word) {
    size_t digits = 0;
    while (digits < word.size() && IsDigitByte(word[digits]))
        ++digits;
    if (digits == 0)
        return false;
    const std::string_view rest = word.substr(digits);
    if (rest.empty())
        return true;
    if (rest[0] == '-')
        return IsDigits(rest.substr(1));
    return rest.size() == 1 && IsLetterByte(rest[0]);
}

// The street part's words (before the comma) and what follows them.
struct LineWords {
    std::vector<std::string> words;
    std::string rest;  // from the comma on
};
LineWords SplitLine(const std::string& line) {
    LineWords split;
    const size_t comma = std::min(line.find(','), line.size());
    split.rest = line.substr(comma);
    std::string word;
    for (size_t i = 0; i <= comma; ++i) {
        if (i == comma || line[i] == ' ') {
            if (!word.empty())
                split.words.push_back(std::move(word));
            word.clear();
        } else {
            word += line[i];
        }
    }
    return split;
}

std::string JoinLine(const LineWords& split) {
    std::string line;
    for (const std::string& word : split.words)
        line += (line.empty() ? "" : " ") + word;
    return line + split.rest;
}

bool OneLetter(const std::string& word) {
    return word.size() == 1 && IsLetterByte(word[0]);
}

// The line with the letter written apart behind a house number that follows the
// street joined to it ("Mitteraustrasse 17 a" reads 17A, as "17a" does), because the
// street-type step would cut "17 A" off behind a type word ("STR. 17 A") and lose the
// number.
std::string WithLetterBehindJoined(const std::string& line) {
    LineWords split = SplitLine(line);
    std::vector<std::string>& words = split.words;
    if (words.size() < 3 || !IsDigits(words[words.size() - 2]) || !OneLetter(words.back()) ||
        std::any_of(words[0].begin(), words[0].end(), IsDigitByte))
        return line;
    words[words.size() - 2] += words.back();
    words.pop_back();
    return JoinLine(split);
}

// The line with a letter written apart behind a house number in front joined to it
// ("17 a Mitteraustrasse"), when it is no compass direction ("12 N MAIN ST").
std::string WithLetterInFrontJoined(const std::string& line) {
    LineWords split = SplitLine(line);
    std::vector<std::string>& words = split.words;
    if (words.size() < 3 || !IsDigits(words[0]) || !OneLetter(words[1]) ||
        std::string_view("NSEWnsew").find(words[1][0]) != std::string_view::npos)
        return line;
    words[0] += words[1];
    words.erase(words.begin() + 1);
    return JoinLine(split);
}

// The line with a range written with blanks joined as the house-number screen reads
// it ("4 - 6", "4 -6" and "4- 6" read as "4-6", the form OpenStreetMap's tag has too).
std::string WithRangesJoined(const std::string& line) {
    LineWords split = SplitLine(line);
    std::vector<std::string>& words = split.words;
    auto digitsThen = [](std::string_view word, bool dashBehind) {
        if (dashBehind && word.ends_with('-'))
            word.remove_suffix(1);
        return IsDigits(word);
    };
    auto dashThenDigits = [](std::string_view word) {
        return word.size() > 1 && word[0] == '-' && IsDigits(word.substr(1));
    };
    bool joined = false;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const bool dashApart = words[i + 1] == "-" && i + 2 < words.size() && IsDigits(words[i]) &&
                               IsDigits(words[i + 2]);
        if (dashApart) {
            words[i] += "-" + words[i + 2];
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        words.begin() + static_cast<std::ptrdiff_t>(i) + 3);
            joined = true;
        } else if ((IsDigits(words[i]) && dashThenDigits(words[i + 1])) ||
                   (words[i].size() > 1 && words[i].ends_with('-') && digitsThen(words[i], true) &&
                    IsDigits(words[i + 1]))) {
            words[i] += words[i + 1];
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            joined = true;
        }
    }
    return joined ? JoinLine(split) : line;
}

// The line with the blanks between the digits of a house number left out ("1 2
// Neuenreuther Strasse" is 12, as the house-number screen reads "1 2"), in front or
// behind the street.
std::string WithDigitsJoined(const std::string& line) {
    LineWords split = SplitLine(line);
    std::vector<std::string>& words = split.words;
    size_t front = 0;
    while (front < words.size() && IsDigits(words[front]))
        ++front;
    size_t behind = 0;
    while (behind < words.size() && IsDigits(words[words.size() - 1 - behind]))
        ++behind;
    size_t first = 0, count = 0;
    if (front >= 2 && front < words.size()) {
        count = front;
    } else if (behind >= 2 && behind < words.size() &&
               std::none_of(words[0].begin(), words[0].end(), IsDigitByte)) {
        first = words.size() - behind;
        count = behind;
    } else {
        return line;
    }
    for (size_t i = first + 1; i < first + count; ++i)
        words[first] += words[i];
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(first + 1),
                words.begin() + static_cast<std::ptrdiff_t>(first + count));
    return JoinLine(split);
}

// The street line with the house number written behind the street ("NEUENREUTHER
// STRASSE 17", as every country of Europe writes it) put in front, as the parser reads
// it ("17 NEUENREUTHER STRASSE"); nothing when the line has a number in front, or none
// behind. What follows a comma stays behind.
struct NumberBehind {
    std::string moved;   // the line with the number in front
    std::string number;  // the number as written, upper case
};
std::optional<NumberBehind> NumberWrittenBehind(const std::string& line) {
    LineWords split = SplitLine(line);
    std::vector<std::string>& words = split.words;
    if (words.size() < 2 || !IsTrailingHouseNumber(words.back()) ||
        std::any_of(words[0].begin(), words[0].end(), IsDigitByte))
        return std::nullopt;
    NumberBehind behind;
    behind.number = Upper(words.back().c_str());
    std::rotate(words.begin(), words.end() - 1, words.end());
    behind.moved = JoinLine(split);
    return behind;
}

// The line cut before the first word behind the street that holds a digit
// ("HAUPTSTRASSE -5", "RINGSTRASSE 38 B-C"), and the words cut off; nothing when the
// line begins with a number or holds none behind its first word.
struct WordsBehind {
    std::string street;  // the line without them, what follows a comma kept
    std::string number;
};
std::optional<WordsBehind> NumberWordsBehind(const std::string& line) {
    LineWords split = SplitLine(line);
    std::vector<std::string>& words = split.words;
    if (words.empty() || std::any_of(words[0].begin(), words[0].end(), IsDigitByte))
        return std::nullopt;
    const auto first = std::find_if(words.begin() + 1, words.end(), [](const std::string& word) {
        return std::any_of(word.begin(), word.end(), IsDigitByte);
    });
    if (first == words.end())
        return std::nullopt;
    WordsBehind behind;
    for (auto word = first; word != words.end(); ++word)
        behind.number += (behind.number.empty() ? "" : " ") + *word;
    words.erase(first, words.end());
    behind.street = JoinLine(split);
    return behind;
}

AddressSearch FindAddressAsParsed(const char* streetLine, const char* city, const char* state,
                                  const char* label);

AddressSearch FindAddressInLine(const std::string& line, const char* city, const char* state,
                                const char* label) {
    const std::optional<NumberBehind> behind = NumberWrittenBehind(line);
    AddressSearch written = FindAddressAsParsed(line.c_str(), city, state, label);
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
    // The street found, with or without the number or its type: that is the answer for
    // the house.
    if (numbered.result == AddressResult::kFound || numbered.result == AddressResult::kNotFound ||
        numbered.result == AddressResult::kTypeNotFound)
        return numbered;
    return written;
}

}  // namespace

// A range written with blanks and a letter apart behind the number are read as
// joined. Then the line as written first: "105 B ST" is house 105 of B Street, "STRASSE
// 2 17" house 17 of Strasse 2. Only when that finds no street is a letter apart in
// front taken as the house number's ("17 a Mitteraustrasse"), or digits apart as one
// number ("1 2 Neuenreuther Strasse").
AddressSearch FindAddress(const char* streetLine, const char* city, const char* state,
                          const char* label) {
    const std::string written =
        WithLetterBehindJoined(WithRangesJoined(streetLine ? streetLine : ""));
    AddressSearch search = FindAddressInLine(written, city, state, label);
    auto unparsed = [](const AddressSearch& s) {
        return s.result == AddressResult::kStreetNotFound || s.result == AddressResult::kParseError;
    };
    if (!unparsed(search))
        return search;
    for (const std::string& other : {WithLetterInFrontJoined(written), WithDigitsJoined(written)}) {
        if (other == written)
            continue;
        AddressSearch again = FindAddressInLine(other, city, state, label);
        if (!unparsed(again))
            return again;
    }
    // Words with digits behind a street that is there without them are its house
    // number, one that cannot be read ("HAUPTSTRASSE -5", "RINGSTRASSE 38 B-C"): that
    // is what the driver is told, as for "-5 HAUPTSTRASSE", not that no street has the
    // name the number made.
    if (search.result == AddressResult::kStreetNotFound) {
        if (const std::optional<WordsBehind> behind = NumberWordsBehind(written)) {
            AddressSearch street = FindAddressInLine(behind->street, city, state, label);
            if (!unparsed(street)) {
                street.houseText = behind->number;
                street.houseNumber = -1;
                Fail(street, AddressResult::kParseError, 6064u);
                return street;
            }
        }
    }
    return search;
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

    // A number the parse left out (words behind a type word in the middle of the line:
    // "STR 17 B C") is refused, never dropped.
    auto digitsIn = [](std::string_view text) {
        return std::count_if(text.begin(), text.end(), IsDigitByte);
    };
    // A sign of a number that is no digit ('?' in address text: "½", the Han "二百五十")
    // is a number that cannot be read, wherever it stands.
    const std::string_view line(streetLine ? streetLine : "");
    const std::string_view streetPart = line.substr(0, line.find(','));
    const auto lineDigits = digitsIn(streetPart);
    if (streetPart.find('?') != std::string_view::npos ||
        lineDigits > digitsIn(search.houseText) + digitsIn(search.street) +
                         digitsIn(search.typeWord) + digitsIn(field(CStreetName::kSuffixWord))) {
        const size_t sign = search.houseText.empty() ? streetPart.find('?') : std::string::npos;
        if (sign != std::string::npos) {
            const size_t start = streetPart.rfind(' ', sign);
            const size_t from = start == std::string::npos ? 0 : start + 1;
            search.houseText =
                std::string(streetPart.substr(from, streetPart.find(' ', sign) - from));
        }
        Fail(search, AddressResult::kParseError, 6064u);
        return search;
    }

    // Without a typed number the parse errors are passed over. A missing
    // "strabbr.bin" (0x1) has had its own box and stops nothing.
    const uint32_t stopping = kStreetErrorNoStreet | kStreetErrorNoHouseNumber;
    if (!search.houseText.empty()) {
        const int32_t number = WrittenHouseNumber(search.houseText);
        if (number < 0) {
            // Too large for a number, or none: as a number that is not numeric.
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
        // The stored name is the street from here on: its letter pair files its
        // records ("BD DES MOULINS" is BOULEVARD DES MOULINS).
        char stored[kNameBufferSize];
        if (const uint32_t id = FindNameId(text); id != 0 && ReadNamesBinString(id, stored) > 0)
            names.push_back({stored, id, typeInName});
    }
    if (names.empty()) {
        Fail(search, AddressResult::kStreetNotFound, kMsgStreetNotFound);
        return search;
    }
    int typeA = g_streetTypes.FindCode(search.typeText.c_str());
    int typeB = g_streetTypes.FindCode(search.typeWord.c_str());
    if (typeA == -1)
        typeA = typeB;
    // A type written behind the name ("OAK AVE") is asked for as one in front is: a
    // street of another type ("OAK TER") is another street. The parser cut the word
    // off only where its type is in the table.
    if (typeA == 0 && typeB == 0) {
        const std::string suffix = field(CStreetName::kSuffixType);
        const int suffixType = g_streetTypes.FindCode(suffix.c_str());
        if (suffixType > 0) {
            typeA = suffixType;
            typeB = suffixType;
            search.typeText = suffix;
        }
    }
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

    // The candidates of the first name that has some in a place, of the types asked
    // for (both 0: any).
    auto collect = [&](int askedA, int askedB) {
        for (const NameChoice& name : names) {
            for (const int32_t place : places) {
                search.street = name.street;
                search.nameId = name.nameId;
                search.city = place;
                CandidateCollector collector(search);
                LetterPairPass(search, name.typeInName ? 0 : askedA, name.typeInName ? 0 : askedB,
                               collector);
                // Also when the letter pair holds nothing: a street known only by a
                // later name of its records is in the index alone.
                if (!collector.Taken())
                    IndexPass(search, name.typeInName ? 0 : askedA, name.typeInName ? 0 : askedB,
                              collector);
                if (!search.candidates.empty())
                    return true;
            }
        }
        return false;
    };
    if (collect(typeA, typeB)) {
        search.result = AddressResult::kFound;
        return search;
    }
    // The street is there with another type only ("OAK AVE" where the city has OAK
    // TER): the driver is told the type, not offered the other street.
    const bool typeAsked = !(typeA == 0 && typeB == 0);
    if (typeAsked && collect(0, 0)) {
        Fail(search, AddressResult::kTypeNotFound, kMsgTypeNotFound);
        return search;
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
    // A chunk is loaded with some of its shape points: the number is placed along the
    // road's whole shape, wherever the link was loaded from, so that every caller (and
    // the reverse answer) puts it at one point. The link lies in its from-node's chunk
    // or its to-node's: both are made whole, or a link of the other one stays a
    // straight line between its ends.
    database.LoadFullShapes(link->fromNode);
    database.LoadFullShapes(link->toNode);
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

bool ConfirmRouteStart(int32_t* startLinkId) {
    if (const LinkSnap start = VehicleRouteStart(); start.Found()) {
        if (!startLinkId)
            return true;
        *startLinkId = start.link->linkId;
        // A vehicle matched in a lane no car can leave: the router starts on the road
        // it goes to first (or, with none near, in the lane), and where a car arrives
        // is judged from there.
        if (IsDrivable(*start.link) && CarCanLeave(*start.link))
            return true;
        if (const LinkSnap out =
                DrivableWayTo(g_mapDatabase, nullptr, 0, start.point, RouteEnd::kStart);
            out.Found())
            *startLinkId = out.link->linkId;
        return true;
    }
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
    int32_t startLinkId = 0;
    if (routes && !ConfirmRouteStart(&startLinkId))
        return 0;
    const int layer = setOrigin ? kOriginLayer : kRouteLayer;
    ResolvedAddress place;
    // A house on a link no car may use is reached by the nearest road a car may. With
    // none near, the route and the lists stay as they were: that is known before the
    // reset, which drops the links resolved here.
    if (routes &&
        ResolveAddressHit(g_mapDatabase, candidate, search.houseNumber, layer, place) == 0 &&
        !DrivableWayTo(g_mapDatabase, place.link, static_cast<uint32_t>(place.shapeIndex),
                       place.point, RouteEnd::kDestination, startLinkId)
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
        const LinkSnap way =
            DrivableWayTo(g_mapDatabase, place.link, static_cast<uint32_t>(place.shapeIndex),
                          place.point, RouteEnd::kDestination, startLinkId);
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
