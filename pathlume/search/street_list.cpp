/*
 * Builds and serves street name rows for the street screens. Each row is a NUL-terminated name
 * followed by a 4-byte little-endian name offset, which GetRowNameOffset reads back. Region rows
 * sit in one block of area_, laid out as the item table, then the row text, then a 64 KiB read
 * window that is released once loading ends; city, cross-street and message rows are held in
 * owned_ buffers. A list with no rows gets a message row whose offset is kNoNameReference.
 * GetSelectedStreet and CountStreetRecords walk the link-info records of a name's letter pair, and
 * GetSelectedStreet also uses the LFO index, to find a street's house range or its record count.
 */
#include "pathlume/search/street_list.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "formats/link_info.h"
#include "formats/little_endian.h"
#include "pathlume/foundation/name_text.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/lfo_index_file.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/name_codes.h"
#include "pathlume/mapdb/street_name_list_file.h"
#include "pathlume/mapdb/street_texts.h"
#include "platform/afx/afx.h"

namespace {

namespace ni = formats::name_index;
namespace li = formats::link_info;

// The trailer holds the row's 32-bit name offset.
constexpr size_t kRowTrailer = 4;
constexpr int kWindowBytes = 65536;
// A name shorter than 80 bytes starting at most this far into the window lies in it.
constexpr int64_t kWindowReach = kWindowBytes - kNameBufferSize;

// A row needs length + 5 bytes: "Oak" is stored as 'O' 'a' 'k' '\0' followed by the 4 offset
// bytes.
char* PutRow(char* at, const char* name, size_t length, uint32_t nameOffset) {
    std::memcpy(at, name, length);
    at[length] = '\0';
    formats::StoreU32(reinterpret_cast<uint8_t*>(at + length + 1), nameOffset);
    return at;
}

std::string MessageText(unsigned id) {
    return LoadStringText(id, std::string(kStreetWordSize, '\0').data(), kStreetWordSize);
}

// A record of the letter pair and its name items; false when it cannot be read whole.
bool ReadWithItems(int32_t offset, LinkInfoRecord& record, NameItem (&items)[li::kMaxNameItems],
                   int& count) {
    if (g_linkInfo.ReadRecord(offset, record, false) != 0)
        return false;
    count = record.ItemCount();
    // An item count outside 1..kMaxNameItems is treated as unreadable.
    if (count < 1 || count > li::kMaxNameItems)
        return false;
    return g_linkInfo.ReadNameItems(items, count) == count;
}

// Skips the items after the first one, which ReadRecord with its item read.
bool SkipRemainingItems(const LinkInfoRecord& record) {
    NameItem skipped[li::kMaxNameItems];
    // For example, a record with 3 items reads 2 more, in chunks of at most kMaxNameItems.
    for (int left = record.ItemCount() - 1; left > 0;) {
        const int n = std::min(left, li::kMaxNameItems);
        if (g_linkInfo.ReadNameItems(skipped, n) != n)
            return false;
        left -= n;
    }
    return true;
}

// Widens [low, high] to cover the numbers each side admits; a side with kind 0, or with no
// admitted number (highest below lowest), is ignored. With low 10, high 20 and 5..15 admitted, the
// result is 5..20.
void Widen(const LinkInfoRecord& record, int32_t& low, int32_t& high) {
    const auto take = [&](const li::HouseRange& range, li::Parity parity) {
        const li::AdmittedNumbers numbers = li::Admitted(range, parity);
        if (numbers.highest < numbers.lowest)
            return;
        low = static_cast<int32_t>(std::min<int64_t>(low, numbers.lowest));
        high = static_cast<int32_t>(std::max<int64_t>(high, numbers.highest));
    };
    if (li::LeftKind(record.addressWord) != 0)
        take(record.left, li::LeftParity(record.addressWord));
    if (li::RightKind(record.addressWord) != 0)
        take(record.right, li::RightParity(record.addressWord));
}

}  // namespace

uint32_t GetRowNameOffset(const char* row) {
    if (!row)
        return kNoNameReference;
    // The offset trailer starts right after the name's terminator.
    return formats::LoadU32(reinterpret_cast<const uint8_t*>(row + std::strlen(row) + 1));
}

void StreetList::AddMessage(unsigned id, const char* text) {
    messageId_ = id;
    // A null text becomes an empty message row.
    AddOwned(text ? text : "", kNoNameReference);
}

void StreetList::AddOwned(const std::string& name, uint32_t nameOffset) {
    auto row = std::make_unique<char[]>(name.size() + 1 + kRowTrailer);
    // The row pointer stays valid after the move, because moving a unique_ptr does not move the
    // array it holds.
    rows_.push_back(PutRow(row.get(), name.data(), name.size(), nameOffset));
    owned_.push_back(std::move(row));
}

StreetList::Outcome StreetList::LoadRegion(uint8_t region) {
    StreetNameListFile reader;
    const ni::StreetEntry* entry = reader.Open() ? reader.GetEntry(region) : nullptr;
    const uint64_t count = entry ? entry->count : 0;
    // A table the file cannot hold, or a text size no name list reaches (every name
    // is below 80 bytes with its terminator), is never committed.
    const bool plausible =
        entry && reader.ItemsFit(region) && uint64_t{entry->nameBytes} <= count * kNameBufferSize;
    if (count == 0 || !g_namesFile.IsOpen() || !plausible) {
        AddMessage(kNoStreetsFound, MessageText(kNoStreetsFound).c_str());
        return Outcome::kListed;
    }
    // The text budget is the name bytes plus 4 per row: 5000 bytes for 500 names gives 7000.
    const uint64_t budget = uint64_t{entry->nameBytes} + kRowTrailer * count;
    const uint64_t tableBytes = sizeof(ni::StreetItem) * count;
    const uint64_t total = tableBytes + budget + kWindowBytes;
    BYTE* base = nullptr;
    // An allocation that throws gives kOutOfMemory; a null base instead gives the message row
    // below.
    try {
        base = static_cast<BYTE*>(area_.Reserve(static_cast<SIZE_T>(total)));
        if (base)
            area_.Grow(static_cast<SIZE_T>(total));
    } catch (CMemoryException*) {
        area_.Release();
        rows_.clear();
        return Outcome::kOutOfMemory;
    }
    if (!base) {
        AddMessage(kNoStreetsFound, MessageText(kNoStreetsFound).c_str());
        return Outcome::kListed;
    }
    auto* table = reinterpret_cast<ni::StreetItem*>(base);
    char* text = reinterpret_cast<char*>(base + tableBytes);
    BYTE* window = base + tableBytes + budget;
    // The item table is read straight into the reserved block; a failed seek or read leaves no
    // rows, so the message row is added below.
    if (reader.SeekEntry(region) == 0 && reader.Read(table, static_cast<uint32_t>(count)) == 0) {
        table_ = std::span<ni::StreetItem>(table, static_cast<size_t>(count));
        rows_.reserve(static_cast<size_t>(count));
        // The start is far below zero, so the first name, at any offset of 0 or more, lies past
        // the reach and always triggers a read.
        int64_t windowStart = -1000000;
        int windowBytes = 0;
        uint64_t used = 0;
        for (const ni::StreetItem& street : table_) {
            const int64_t o = street.name;
            if (o < windowStart || o > windowStart + kWindowReach) {
                // Offsets above the int range cannot be passed to Seek, so the load stops there.
                if (o > 0x7FFFFFFF || g_namesFile.Seek(static_cast<int>(o), 0) != 0)
                    break;
                windowBytes = g_namesFile.Read(window, kWindowBytes);
                // A read that returns less than a full window, near the end of the file, is
                // handled by the checks against windowBytes below.
                if (windowBytes < 1)
                    break;
                windowStart = o;
            }
            const int64_t at = o - windowStart;
            // A name not wholly inside what the window holds is not read.
            if (at >= windowBytes)
                continue;
            // Each name is a length byte followed by its text; a length of 80 or more, or a name
            // running past the bytes read, is skipped.
            const size_t length = window[at];
            if (length >= static_cast<size_t>(kNameBufferSize) ||
                at + 1 + static_cast<int64_t>(length) > windowBytes)
                continue;
            // Loading stops once the next row would not fit in the text budget, so rows never run
            // into the window.
            if (used + length + 1 + kRowTrailer > budget)
                break;
            rows_.push_back(PutRow(text + used, reinterpret_cast<const char*>(window + at + 1),
                                   length, street.name));
            used += length + 1 + kRowTrailer;
        }
    }
    // The read buffer goes back at once.
    area_.Grow(static_cast<SIZE_T>(tableBytes + budget));
    if (rows_.empty())
        AddMessage(kNoStreetsFound, MessageText(kNoStreetsFound).c_str());
    return Outcome::kListed;
}

void StreetList::LoadCity(uint8_t region, const CitySelection& city) {
    char name[kNameBufferSize];
    for (uint32_t value : AreaZoneBcFile::Load(region, city.recordNumber)) {
        // A zero value ends the list; the low 26 bits of each value are the name offset.
        if (value == 0)
            break;
        const uint32_t offset = value & 0x3FFFFFF;
        // Names that cannot be read, or that are empty, are skipped.
        if (ReadNamesBinString(offset, name) <= 0 || !name[0])
            continue;
        AddOwned(name, offset);
    }
    if (rows_.empty())
        AddMessage(kNoStreetsFound, MessageText(kNoStreetsFound).c_str());
}

void StreetList::LoadCrossStreets(CMapDatabase& database, uint8_t region, uint32_t firstName,
                                  int32_t cityId) {
    char name[kNameBufferSize];
    // When a file is closed or the first name cannot be read, no rows and no message row are
    // added.
    if (!g_linkInfo.IsOpen() || !g_namesFile.IsOpen() || ReadNamesBinString(firstName, name) <= 0 ||
        !name[0])
        return;
    LfoIndexFile index;
    std::vector<CrossStreet> crossing =
        ListCrossStreets(database, index, region, firstName, cityId, false, 0);
    // The stable sort is case-insensitive and keeps equal texts in their order, so the first of
    // each duplicate is the one kept.
    std::stable_sort(crossing.begin(), crossing.end(),
                     [](const CrossStreet& a, const CrossStreet& b) {
                         return CompareNoCase(a.text.c_str(), b.text.c_str(), -1) < 0;
                     });
    std::set<std::string> seen;
    for (const CrossStreet& street : crossing) {
        if (rows_.size() >= kMaxCrossStreetRows)
            break;
        // The first street itself and repeated texts are left out.
        if (street.nameId != firstName && seen.insert(street.text).second)
            AddOwned(street.text, street.nameId);
    }
    if (rows_.empty())
        AddMessage(kNoIntersectionFound, MessageText(kNoIntersectionFound).c_str());
}

int StreetList::GetSelectedName(const char* row, StreetRecord& out) const {
    // When no item matches, out keeps kNoNameReference and the result is 1.
    out.nameOffset = kNoNameReference;
    const uint32_t wanted = GetRowNameOffset(row);
    for (const ni::StreetItem& street : table_) {
        if (street.name == wanted) {
            out = {street.name, street.lowest, street.highest};
            return 0;
        }
    }
    return 1;
}

int GetSelectedStreet(const char* row, const CitySelection* city, uint8_t region, bool nameOnly,
                      StreetRecord& out) {
    // Both ends of the range start at kNoRangeLowest.
    out = {0, kNoRangeLowest, kNoRangeLowest};
    const uint32_t nameOffset = GetRowNameOffset(row);
    // A message row or a null row gives 1.
    if (!row || nameOffset == kNoNameReference)
        return 1;
    int32_t low = kUnsearchedLowest;
    int32_t high = kUnsearchedHighest;
    // With nameOnly, no city, or a link file that is closed or cannot be sought, the unsearched
    // range is returned.
    if (!nameOnly && city && g_linkInfo.IsOpen() && g_linkInfo.Seek(region) == 0) {
        int32_t cityId = static_cast<int32_t>(city->fileOffset);
        // A city with no file offset is looked up by its display name.
        if (cityId == 0)
            cityId = g_areaZones.FindPlace(city->displayName, region);
        uint32_t count = 0;
        // Records are grouped by the first two characters of the name; an empty row finds no
        // group.
        const int32_t first = row[0] ? g_linkInfo.FindLetterPair(row[0], row[1], &count) : -1;
        // A large group is not read: it gets the fixed range 1..kLargeBucketHighest.
        if (first >= 0 && count >= kLargeBucketRecords) {
            low = 1;
            high = kLargeBucketHighest;
        } else if (first >= 0) {
            int32_t offset = first;
            for (uint32_t k = 0; k < count; ++k) {
                LinkInfoRecord record;
                if (g_linkInfo.ReadRecord(offset, record, true) != 0 || !SkipRemainingItems(record))
                    break;
                // The next record starts where reading this record and skipping its items ended.
                offset = g_linkInfo.File().Tell();
                if (record.ItemCount() < 1 || !record.HasPlace(cityId))
                    continue;
                // Within the city, the walk stops at the first record whose first name offset is
                // above the wanted one.
                if (record.firstItem.name == nameOffset)
                    Widen(record, low, high);
                else if (record.firstItem.name > nameOffset)
                    break;
            }
            LfoIndexFile index;
            // The LFO index lists further records that hold the name among their items; only items
            // flagged with house numbers widen the range.
            if (index.Open(region, nameOffset, -1) == 0) {
                while (const uint32_t position = index.NextRecord()) {
                    LinkInfoRecord record;
                    NameItem items[li::kMaxNameItems];
                    int itemsRead = 0;
                    if (!ReadWithItems(static_cast<int32_t>(position), record, items, itemsRead))
                        continue;
                    if (!record.HasPlace(cityId))
                        continue;
                    for (int i = 0; i < itemsRead; ++i) {
                        if (items[i].name == nameOffset && (items[i].flags & li::kItemHouseNumbers))
                            Widen(record, low, high);
                    }
                }
                index.Close();
            }
        }
    }
    out = {nameOffset, low, high};
    // A name offset of 0 fills out but still gives 1.
    return nameOffset != 0 ? 0 : 1;
}

// Counts the consecutive records of the name's letter group whose first item is the name, stopping
// at the first mismatch after a match; returns 0 when the name or the region cannot be read.
uint32_t CountStreetRecords(uint8_t region, uint32_t nameOffset) {
    char name[kNameBufferSize];
    if (!g_linkInfo.IsOpen() || ReadNamesBinString(nameOffset, name) <= 0 || !name[0] ||
        g_linkInfo.Seek(region) != 0)
        return 0;
    uint32_t count = 0;
    int32_t offset = g_linkInfo.FindLetterPair(name[0], name[1], &count);
    uint32_t matching = 0;
    for (uint32_t k = 0; offset >= 0 && k < count; ++k) {
        LinkInfoRecord record;
        if (g_linkInfo.ReadRecord(offset, record, true) != 0 || !SkipRemainingItems(record))
            break;
        offset = g_linkInfo.File().Tell();
        const bool match = record.ItemCount() >= 1 && record.firstItem.name == nameOffset;
        if (match)
            ++matching;
        else if (matching > 0)
            break;
    }
    return matching;
}
