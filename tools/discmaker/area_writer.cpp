/*
 * Writes the two area files of a map data folder and the place numbering later writers use.
 * WriteAreaFiles first plans each list entry: its name, the non-state areas layout.EntryOfArea
 * assigns to it in network order, the counties among them for its names list, then the alias texts
 * of those places. It then numbers the place records across the whole file, each entry's places
 * before its aliases, so an alias record can point at its place. It builds az.raw in a Bytes
 * buffer, patching each entry's fixed slot once its offsets are known, and finally builds
 * azbc.raw, giving each place the ascending name numbers of the links touching it.
 */
#include "tools/discmaker/area_writer.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "formats/areas.h"
#include "platform/afx/afx_file.h"
#include "platform/kernel/paths.h"

namespace discmaker {

namespace az = formats::areas;

namespace {

// Appends values through az's store helpers. At points into the vector and stays valid only until
// an append reallocates it, so each caller writes through it at once.
class Bytes {
  public:
    void U8(uint8_t value) { data_.push_back(value); }
    void U16(uint16_t value) {
        uint8_t field[2];
        az::StoreU16(field, value);
        data_.insert(data_.end(), field, field + 2);
    }
    void U32(uint32_t value) {
        uint8_t field[4];
        az::StoreU32(field, value);
        data_.insert(data_.end(), field, field + 4);
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void Raw(const void* bytes, size_t size) {
        const auto* begin = static_cast<const uint8_t*>(bytes);
        data_.insert(data_.end(), begin, begin + size);
    }
    void Text(const std::string& text) { Raw(text.data(), text.size()); }
    size_t Size() const { return data_.size(); }
    uint8_t* At(size_t offset) { return data_.data() + offset; }
    const std::vector<uint8_t>& Data() const { return data_; }

  private:
    std::vector<uint8_t> data_;
};

// CFile reports errors as heap CException pointers; each is deleted and replaced by a
// runtime_error naming the path, which WriteAreaFiles lets propagate. modeCreate truncates an
// existing file.
void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    try {
        CFile file(platform::HostPathText(path).c_str(), CFile::modeCreate | CFile::modeWrite);
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        file.Close();
    } catch (CException* error) {
        error->Delete();
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The navigation program treats codes 60 to 72 as the provinces (their own route
// shields, routes across the northern border); the provinces are regions 51 to 63.
uint32_t AreaCodeNumber(uint16_t regionNumber) {
    // Region 55, for example, becomes code 64, while regions below 51 keep their own number.
    constexpr uint16_t kFirstProvinceRegion = 51;
    constexpr uint32_t kFirstProvinceCode = 60;
    return regionNumber >= kFirstProvinceRegion
               ? kFirstProvinceCode + (regionNumber - kFirstProvinceRegion)
               : regionNumber;
}

// The two-letter code as the area entry holds it: upper case, blank-padded.
void AreaCode(const std::string& code, char (&out)[az::kCodeSize]) {
    // A shorter code is padded with blanks to kCodeSize, and no terminating NUL is written.
    const std::string text = ToNameText(code, az::kCodeSize);
    for (size_t i = 0; i < az::kCodeSize; ++i) {
        out[i] = i < text.size() ? text[i] : ' ';
    }
}

// The alias texts of a place: its aliases as place texts, each written once, none
// the place's own text, at most kMaxPlaceAliases.
std::vector<std::string> AliasTexts(const Area& area) {
    const std::string own = ToNameText(area.name, az::kMaxPlaceTextLength);
    std::vector<std::string> texts;
    for (const std::string& alias : area.aliases) {
        // The cap counts accepted texts and is checked before each alias, so aliases past it are
        // dropped. Comparisons use the ToNameText forms, so aliases alike after that conversion
        // count once.
        if (texts.size() == kMaxPlaceAliases) {
            break;
        }
        std::string text = ToNameText(alias, az::kMaxPlaceTextLength);
        if (!text.empty() && text != own &&
            std::find(texts.begin(), texts.end(), text) == texts.end()) {
            texts.push_back(std::move(text));
        }
    }
    return texts;
}

struct AliasPlan {
    uint32_t area = kNone;  // the place it names
    std::string text;
};

struct EntryPlan {
    std::string name;
    std::vector<uint32_t> places;     // network areas, in place order
    std::vector<AliasPlan> aliases;   // after the places, in their order
    std::vector<uint32_t> listNames;  // network counties named in the names list
    uint32_t firstListName = 0;       // names-list number of listNames[0]
};

}  // namespace

// An area past the table, or one with no place record, gives az::kNone.
int32_t AreaTables::PlaceValue(uint32_t area) const {
    if (area >= placeOfArea.size() || placeOfArea[area] == kNone) {
        return az::kNone;
    }
    return static_cast<int32_t>(placeOfArea[area]);
}

AreaTables WriteAreaFiles(const Network& network, const DiscLayout& layout, const NameTables& names,
                          const std::filesystem::path& disc1MapData) {
    const size_t entryCount = layout.entries.size();
    // The count is checked before any byte is written, so too many entries leave no partial file
    // and the count fits its U16 field.
    if (entryCount > az::kMaxAreas) {
        throw std::runtime_error("too many list entries for az.raw: " + std::to_string(entryCount));
    }

    // Places of each entry: its state's counties and cities, in network order.
    std::vector<EntryPlan> plans(entryCount);
    for (size_t e = 0; e < entryCount; ++e) {
        const uint32_t state = layout.entries[e].area;
        plans[e].name = state < network.areas.size()
                            ? ToNameText(network.areas[state].name, az::kMaxAreaNameLength)
                            : std::string();
    }
    // Network order fixes the place order within an entry. States are skipped, as are areas whose
    // entry is out of range, and those keep placeOfArea at kNone; counties are also queued for the
    // names list.
    for (uint32_t a = 0; a < network.areas.size(); ++a) {
        if (network.areas[a].kind == AreaKind::State) {
            continue;
        }
        const uint32_t entry = layout.EntryOfArea(network, a);
        if (entry >= entryCount) {
            continue;
        }
        plans[entry].places.push_back(a);
        if (network.areas[a].kind == AreaKind::County) {
            plans[entry].listNames.push_back(a);
        }
    }
    // Aliases follow all of an entry's places, so the places keep their numbers.
    for (EntryPlan& plan : plans) {
        for (uint32_t a : plan.places) {
            for (std::string& text : AliasTexts(network.areas[a])) {
                plan.aliases.push_back({a, std::move(text)});
            }
        }
    }

    AreaTables tables;
    tables.placeOfArea.assign(network.areas.size(), kNone);
    tables.firstPlaceOfEntry.resize(entryCount);
    tables.placeCountOfEntry.resize(entryCount);
    std::vector<uint32_t> listNameOfArea(network.areas.size(), kNone);
    uint32_t placeNumber = 0;
    uint32_t listNameNumber = 0;
    // Record numbers run across entries. For example, entry 0 with places A and B and one alias,
    // followed by entry 1 with three places, gives A=0, B=1 and the alias 2, entry 1 records 3 to
    // 5, first places 0 and 3, and counts 3 and 3. An alias only advances the number, so
    // placeOfArea keeps the place's own record.
    for (size_t e = 0; e < entryCount; ++e) {
        tables.firstPlaceOfEntry[e] = placeNumber;
        tables.placeCountOfEntry[e] =
            static_cast<uint32_t>(plans[e].places.size() + plans[e].aliases.size());
        for (uint32_t area : plans[e].places) {
            tables.placeOfArea[area] = placeNumber++;
            tables.areaOfPlace.push_back(area);
        }
        for (const AliasPlan& alias : plans[e].aliases) {
            ++placeNumber;
            tables.areaOfPlace.push_back(alias.area);
        }
        plans[e].firstListName = listNameNumber;
        for (uint32_t county : plans[e].listNames) {
            listNameOfArea[county] = listNameNumber++;
        }
    }

    // A city names its county through the names list (the place text then reads
    // "CITY, COUNTY"), a place inside another city that city's record; a place
    // directly in its state has no parent.
    auto parentOf = [&](uint32_t area) -> int32_t {
        // A county parent gives its names-list number; failing that, a numbered city parent gives
        // its place record with kParentIsPlace set; a state or anything else gives az::kNoParent.
        const uint32_t parent = network.areas[area].parent;
        if (parent >= network.areas.size()) {
            return az::kNoParent;
        }
        if (listNameOfArea[parent] != kNone) {
            return static_cast<int32_t>(listNameOfArea[parent]);
        }
        if (network.areas[parent].kind == AreaKind::City && tables.placeOfArea[parent] != kNone) {
            return static_cast<int32_t>(tables.placeOfArea[parent] | az::kParentIsPlace);
        }
        return az::kNoParent;
    };

    // ---- "az.raw" ----
    Bytes file;
    // The header is the magic and the entry count, then for each entry a one-byte name length, a
    // zeroed slot of kFixedSize bytes and the name text; fixedAt keeps each slot's offset.
    file.Raw(az::kAzMagic, az::kMagicSize);
    file.U16(static_cast<uint16_t>(entryCount));
    std::vector<size_t> fixedAt(entryCount);
    for (size_t e = 0; e < entryCount; ++e) {
        file.U8(static_cast<uint8_t>(plans[e].name.size()));
        fixedAt[e] = file.Size();
        file.Raw(std::string(az::kFixedSize, '\0').data(), az::kFixedSize);
        file.Text(plans[e].name);
    }
    std::vector<az::AreaEntry> fixed(entryCount);
    for (size_t e = 0; e < entryCount; ++e) {
        // Each entry's names list holds its counties' texts, each preceded by a one-byte length.
        fixed[e].namesListOffset = static_cast<uint32_t>(file.Size());
        fixed[e].nameCount = static_cast<uint32_t>(plans[e].listNames.size());
        for (uint32_t county : plans[e].listNames) {
            const std::string text =
                ToNameText(network.areas[county].name, az::kMaxWrittenListNameLength);
            file.U8(static_cast<uint8_t>(text.size()));
            file.Text(text);
        }
    }
    for (size_t e = 0; e < entryCount; ++e) {
        // An area without places still gets the offset where they would start, so
        // the areas stay in ascending order of their first place.
        fixed[e].firstPlaceOffset = static_cast<int32_t>(file.Size());
        fixed[e].placeWord = tables.placeCountOfEntry[e];
        fixed[e].codeNumber = AreaCodeNumber(layout.entries[e].regionNumber);
        const uint32_t state = layout.entries[e].area;
        AreaCode(state < network.areas.size() ? network.areas[state].code : std::string(),
                 fixed[e].code);
        for (uint32_t area : plans[e].places) {
            const std::string text = ToNameText(network.areas[area].name, az::kMaxPlaceTextLength);
            const int32_t parent = parentOf(area);
            // The buffer is sized for a header, a parent field and a text of kMaxPlaceTextLength,
            // the limit passed to ToNameText.
            uint8_t record[az::kPlaceHeadSize + az::kPlaceParentSize + az::kMaxPlaceTextLength];
            const size_t size = az::EncodePlaceRecord(parent, text, record);
            file.Raw(record, size);
        }
        for (const AliasPlan& alias : plans[e].aliases) {
            // An alias's parent field holds its place's record number with kParentIsPlace set.
            const int32_t place =
                static_cast<int32_t>(tables.placeOfArea[alias.area] | az::kParentIsPlace);
            uint8_t record[az::kPlaceHeadSize + az::kPlaceParentSize + az::kMaxPlaceTextLength];
            const size_t size = az::EncodePlaceRecord(place, alias.text, record, true);
            file.Raw(record, size);
        }
        // The slot is filled only now, once this entry's offsets and counts are all known.
        az::EncodeAreaFixed(fixed[e], file.At(fixedAt[e]));
    }
    WriteWholeFile(disc1MapData / "az.raw", file.Data());
    tables.bytesWritten += file.Size();

    // ---- "azbc.raw" ----
    // The street names of each place: every name of every link with the place on
    // either side, in name-number order (the order of "names.bin").
    std::vector<std::set<uint32_t>> streetsOfPlace(placeNumber);
    // Streets are sized over every record, aliases included, but keyed through placeOfArea, so
    // alias pointers stay az::kNone. A link counts for its left and right areas and what
    // network.AlternativeOf gives for each, and the set drops repeats and keeps name numbers
    // ascending.
    for (uint32_t l = 0; l < network.links.size() && l < names.linkNames.size(); ++l) {
        const Link& link = network.links[l];
        for (uint32_t area : {link.leftArea, link.rightArea, network.AlternativeOf(link.leftArea),
                              network.AlternativeOf(link.rightArea)}) {
            if (area >= tables.placeOfArea.size() || tables.placeOfArea[area] == kNone) {
                continue;
            }
            for (const LinkName& name : names.linkNames[l]) {
                streetsOfPlace[tables.placeOfArea[area]].insert(name.nameNumber);
            }
        }
    }

    Bytes bc;
    bc.Raw(az::kAzbcMagic, az::kMagicSize);
    bc.U16(static_cast<uint16_t>(entryCount));
    // Each entry's slot here starts zeroed and is encoded after that entry's pointer table and
    // lists have been appended.
    const size_t entriesAt = bc.Size();
    bc.Raw(std::string(entryCount * az::kAzbcEntrySize, '\0').data(),
           entryCount * az::kAzbcEntrySize);
    for (size_t e = 0; e < entryCount; ++e) {
        az::AzbcEntry entry;
        entry.pointerCount = tables.placeCountOfEntry[e];
        const uint32_t first = tables.firstPlaceOfEntry[e];
        if (entry.pointerCount > 0) {
            entry.pointerTable = static_cast<uint32_t>(bc.Size());
            const size_t tableAt = bc.Size();
            // Every pointer starts as az::kNone; a place with streets has its pointer patched to
            // its list's offset, where a count is followed by one value per name.
            for (uint32_t k = 0; k < entry.pointerCount; ++k) {
                bc.U32(static_cast<uint32_t>(az::kNone));
            }
            for (uint32_t k = 0; k < entry.pointerCount; ++k) {
                const std::set<uint32_t>& streets = streetsOfPlace[first + k];
                if (streets.empty()) {
                    continue;
                }
                az::StoreU32(bc.At(tableAt + k * az::kPointerSize),
                             static_cast<uint32_t>(bc.Size()));
                bc.U32(static_cast<uint32_t>(streets.size()));
                for (uint32_t number : streets) {
                    // A name number past the names table counts as length 0, and lengths are
                    // clamped to kLengthMask before SourceStreetValue combines them with the
                    // number.
                    const size_t length =
                        number < names.names.size() ? names.names[number].size() : 0;
                    bc.U32(
                        az::SourceStreetValue(number, std::min<size_t>(length, az::kLengthMask)));
                }
            }
        }
        az::EncodeAzbcEntry(entry, bc.At(entriesAt + e * az::kAzbcEntrySize));
    }
    WriteWholeFile(disc1MapData / "azbc.raw", bc.Data());
    tables.bytesWritten += bc.Size();
    return tables;
}

}  // namespace discmaker
