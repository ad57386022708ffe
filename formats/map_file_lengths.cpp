#include "formats/map_file_lengths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <tuple>

#include "formats/areas.h"
#include "formats/block_contents.h"
#include "formats/chunk_payload.h"
#include "formats/compressed_block.h"
#include "formats/link_info.h"
#include "formats/little_endian.h"
#include "formats/map_container.h"
#include "formats/namdict.h"
#include "formats/name_index.h"
#include "formats/names.h"
#include "formats/poi.h"
#include "formats/polygons.h"
#include "formats/street_types.h"

namespace formats::map_files {
namespace {

namespace areas = formats::areas;
namespace block = formats::compressed_block;
namespace container = formats::map_container;
namespace li = formats::link_info;
namespace ni = formats::name_index;
namespace poi = formats::poi;
namespace st = formats::street_types;

constexpr uint32_t kNoOffset = 0xFFFFFFFFu;

class HostFile : public ByteSource {
  public:
    HostFile(std::ifstream in, uint64_t size) : in_(std::move(in)), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* out, size_t count) override {
        if (offset > size_ || count > size_ - offset)
            return false;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(
            in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count)));
    }

  private:
    std::ifstream in_;
    uint64_t size_;
};

// A file opened once, read by each part of the check that asks for it.
class LentFile : public ByteSource {
  public:
    explicit LentFile(ByteSource& file) : file_(file) {}
    uint64_t Size() const override { return file_.Size(); }
    bool ReadAt(uint64_t offset, void* out, size_t count) override {
        return file_.ReadAt(offset, out, count);
    }

  private:
    ByteSource& file_;
};

// The structure reaches `end`, past the file's last byte.
struct Short {
    uint64_t end;
};

// The file holds bytes its structure does not explain, in its midst.
struct Unexplained {
    std::string reason;
};

// "12,345".
std::string Thousands(uint64_t value);

// Reads a file by its structure; a read past the end throws Short, so the walk
// stops at the first thing the file does not hold.
class Walker {
  public:
    explicit Walker(ByteSource& file) : file_(file), size_(file.Size()) {}
    uint64_t Size() const { return size_; }

    std::vector<uint8_t> Bytes(uint64_t offset, uint64_t count) {
        if (offset > size_ || count > size_ - offset)
            throw Short{offset + count};
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        if (count > 0 && !file_.ReadAt(offset, bytes.data(), bytes.size()))
            throw Short{offset + count};
        return bytes;
    }
    // `count` bytes (at most kWindowSize) at `offset`, read through a window of the
    // file: a walk of small records reads the file in large pieces.
    const uint8_t* Span(uint64_t offset, size_t count) {
        if (offset > size_ || count > size_ - offset)
            throw Short{offset + count};
        if (offset < windowStart_ || offset + count > windowStart_ + window_.size()) {
            window_.resize(static_cast<size_t>(std::min<uint64_t>(kWindowSize, size_ - offset)));
            windowStart_ = offset;
            if (!file_.ReadAt(offset, window_.data(), window_.size())) {
                window_.clear();
                throw Short{offset + count};
            }
        }
        return window_.data() + (offset - windowStart_);
    }
    uint8_t U8(uint64_t offset) { return *Span(offset, 1); }
    uint16_t U16(uint64_t offset) { return LoadU16(Span(offset, 2)); }
    uint32_t U32(uint64_t offset) { return LoadU32(Span(offset, 4)); }
    bool HasMagic(const char (&magic)[4]) { return std::memcmp(Bytes(0, 4).data(), magic, 4) == 0; }

  private:
    static constexpr size_t kWindowSize = 64 * 1024;
    ByteSource& file_;
    uint64_t size_;
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
};

// A grid file: the grid head, the cell table and a compressed block per non-empty
// cell, each of which must lie whole within the file.
uint64_t GridEnd(Walker& file) {
    const container::GridHeader grid =
        container::DecodeHeader(file.Bytes(0, container::kHeaderSize).data());
    if (!container::IsPlausibleGrid(grid))
        return container::kHeaderSize;
    const uint64_t tableEnd = container::TableEnd(grid);
    const std::vector<uint8_t> table =
        file.Bytes(container::kCellTableOffset, tableEnd - container::kCellTableOffset);
    uint64_t end = tableEnd;
    std::vector<std::tuple<uint64_t, uint64_t, size_t>> blocks;  // offset, end, cell
    for (size_t at = 0; at < table.size(); at += container::kCellEntrySize) {
        const uint32_t offset = LoadU32(table.data() + at);
        if (offset == 0)
            continue;
        const uint64_t blockEnd =
            uint64_t{offset} + block::kHeadSize + LoadU32(file.Span(offset, block::kHeadSize));
        blocks.emplace_back(offset, blockEnd, at / container::kCellEntrySize);
        end = std::max(end, blockEnd);
    }
    if (end > file.Size())
        throw Short{end};
    // The writers put the blocks back to back after the cell table: a gap is bytes no
    // block explains (a block zeroed with its head reads as an empty one), and a
    // block begun inside another holds what is not its own.
    std::sort(blocks.begin(), blocks.end());
    uint64_t next = tableEnd;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto [offset, blockEnd, cell] = blocks[i];
        if (i > 0 && offset == std::get<0>(blocks[i - 1]))
            continue;
        if (offset > next)
            throw Unexplained{"bytes before the block of cell " + Thousands(cell) +
                              " that no block holds"};
        if (offset < next)
            throw Unexplained{"the block of cell " + Thousands(cell) + " begins inside " +
                              (offset < tableEnd ? "the cell table" : "another")};
        next = blockEnd;
    }
    return end;
}

// "names.bin": the index gives each letter pair's run of names.
uint64_t NamesEnd(Walker& file) {
    namespace names = formats::names;
    const std::vector<uint8_t> index = file.Bytes(names::kIndexOffset, names::kIndexSize);
    uint64_t end = names::kDeviceNamesOffset;
    for (size_t at = 0; at < index.size(); at += names::kIndexEntrySize) {
        const names::IndexEntry entry = names::DecodeIndexEntry(index.data() + at);
        if (entry.count > 0)
            end = std::max(end, uint64_t{entry.firstOffset} + entry.bytes);
    }
    // The names back to back after the index, those of no run (a second byte without
    // a letter code) among them: the last one ends the file. The one empty name lies
    // in pair 0's run, which the index covers: past the runs a zero is no name but a
    // byte the structure leaves unexplained.
    uint64_t at = names::kDeviceNamesOffset;
    uint64_t named = at;
    while (at < file.Size()) {
        const uint8_t length = file.U8(at);
        at += 1 + uint64_t{length};
        if (length > 0)
            named = at;
    }
    return std::max(end, named);
}

// "sttypes.bin": N names, each ended by its NUL.
uint64_t StreetTypesEnd(Walker& file) {
    const uint32_t count = file.U32(st::kCountOffset);
    const std::vector<uint8_t> text = file.Bytes(st::kNamesOffset, file.Size() - st::kNamesOffset);
    size_t at = 0;
    for (uint32_t name = 0; name < count; ++name) {
        const void* nul =
            at < text.size() ? std::memchr(text.data() + at, 0, text.size() - at) : nullptr;
        if (!nul)
            return file.Size() + 1;
        at = static_cast<size_t>(static_cast<const uint8_t*>(nul) - text.data()) + 1;
    }
    return st::kNamesOffset + at;
}

// The end of `count` link-information records from `offset`.
uint64_t LinkRecordsEnd(Walker& file, uint64_t offset, uint32_t count) {
    for (uint32_t record = 0; record < count; ++record) {
        const uint8_t* base = file.Span(offset, li::kBaseSize);
        const uint16_t flags = LoadU16(base + li::kFlagsOffset);
        const uint16_t addressWord = LoadU16(base + li::kAddressWordOffset);
        offset += li::kBaseSize + li::StoredFieldsSize(flags, addressWord) +
                  li::kNameItemSize * (flags & li::kItemCountMask);
    }
    if (offset > file.Size())
        throw Short{offset};
    return offset;
}

// "linkinfo.bin": the last entry's block ends with the records of its last letter
// pair.
uint64_t LinkInfoEnd(Walker& file) {
    const uint32_t entries = file.U32(li::kEntryCountOffset);
    const std::vector<uint8_t> table =
        file.Bytes(li::kEntriesOffset, uint64_t{li::kEntrySize} * entries);
    uint64_t end = li::kEntriesOffset + table.size();
    uint32_t lastBlock = 0;
    for (size_t at = 0; at < table.size(); at += li::kEntrySize) {
        const li::Entry entry = li::DecodeEntry(table.data() + at);
        if (entry.blockOffset == kNoOffset)
            continue;
        end = std::max(end, uint64_t{entry.blockOffset} + li::kPairTableSize);
        lastBlock = std::max(lastBlock, entry.blockOffset);
    }
    if (table.empty() || lastBlock == 0)
        return end;
    const std::vector<uint8_t> pairs = file.Bytes(lastBlock, li::kPairTableSize);
    li::PairEntry last{0, 0};
    for (size_t at = 0; at < pairs.size(); at += li::kPairEntrySize) {
        const li::PairEntry pair = li::DecodePairEntry(pairs.data() + at);
        if (pair.count > 0 && pair.first != kNoOffset && pair.first >= last.first)
            last = pair;
    }
    if (last.count > 0)
        end = std::max(end, LinkRecordsEnd(file, last.first, last.count));
    return end;
}

// "lfoidx.bin": the last name table's lists end the file.
uint64_t LfoIndexEnd(Walker& file) {
    const uint32_t entries = file.U32(li::kLfoCountOffset);
    const std::vector<uint8_t> table =
        file.Bytes(li::kLfoEntriesOffset, uint64_t{li::kLfoEntrySize} * entries);
    uint64_t end = li::kLfoEntriesOffset + table.size();
    uint32_t lastTable = 0, lastNames = 0;
    for (size_t at = 0; at < table.size(); at += li::kLfoEntrySize) {
        const uint32_t offset = LoadU32(table.data() + at + li::kLfoEntryTableOffset);
        const uint32_t names = LoadU32(table.data() + at + li::kLfoEntryCountOffset);
        if (offset == kNoOffset || names == 0)
            continue;
        end = std::max(end, uint64_t{offset} + uint64_t{li::kLfoNameSize} * names);
        if (offset >= lastTable) {
            lastTable = offset;
            lastNames = names;
        }
    }
    if (lastNames == 0)
        return end;
    const std::vector<uint8_t> names =
        file.Bytes(lastTable, uint64_t{li::kLfoNameSize} * lastNames);
    for (size_t at = 0; at < names.size(); at += li::kLfoNameSize) {
        const uint32_t list = LoadU32(names.data() + at + li::kLfoListOffset);
        end = std::max(
            end, uint64_t{list} + li::kListCountSize + uint64_t{li::kLfoItemSize} * file.U32(list));
    }
    return end;
}

// The end of `count` place records (or names-list names, with `places` false) from
// `offset`.
uint64_t PlacesEnd(Walker& file, uint64_t offset, uint32_t count, bool places) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t head = file.U8(offset);
        if (!places) {
            offset += 1 + head;
        } else {
            offset += areas::kPlaceHeadSize + (head & areas::kPlaceLengthMask) +
                      ((head & areas::kPlaceHasParent) ? areas::kPlaceParentSize : 0);
        }
    }
    if (offset > file.Size())
        throw Short{offset};
    return offset;
}

// "az.bin": the area entries, then the names lists, then the place records; the
// last area's lists end each part.
uint64_t AreasEnd(Walker& file) {
    const uint16_t count = file.U16(areas::kAreaCountOffset);
    uint64_t at = areas::kAreaEntriesOffset;
    areas::AreaEntry lastNames, lastPlaces;
    for (uint16_t area = 0; area < count; ++area) {
        const uint8_t nameLength = file.U8(at);
        const areas::AreaEntry entry =
            areas::DecodeAreaFixed(file.Span(at + areas::kEntryNameLengthSize, areas::kFixedSize));
        if (entry.nameCount > 0 && entry.namesListOffset >= lastNames.namesListOffset)
            lastNames = entry;
        if ((entry.placeWord & areas::kPlaceCountMask) > 0 &&
            static_cast<uint32_t>(entry.firstPlaceOffset) >=
                static_cast<uint32_t>(lastPlaces.firstPlaceOffset))
            lastPlaces = entry;
        at += areas::AreaEntrySize(nameLength);
    }
    if (at > file.Size())
        throw Short{at};
    uint64_t end = at;
    if (lastNames.nameCount > 0)
        end = std::max(end, PlacesEnd(file, lastNames.namesListOffset, lastNames.nameCount, false));
    if ((lastPlaces.placeWord & areas::kPlaceCountMask) > 0) {
        end = std::max(end, PlacesEnd(file, static_cast<uint32_t>(lastPlaces.firstPlaceOffset),
                                      lastPlaces.placeWord & areas::kPlaceCountMask, true));
    }
    return end;
}

// "azbc.bin": the pointer tables, then the street lists they point at.
uint64_t AreaStreetsEnd(Walker& file) {
    const uint16_t count = file.U16(areas::kAzbcCountOffset);
    const std::vector<uint8_t> table =
        file.Bytes(areas::kAzbcEntriesOffset, uint64_t{areas::kAzbcEntrySize} * count);
    uint64_t end = areas::kAzbcEntriesOffset + table.size();
    for (size_t at = 0; at < table.size(); at += areas::kAzbcEntrySize) {
        const areas::AzbcEntry entry = areas::DecodeAzbcEntry(table.data() + at);
        if (entry.pointerTable == kNoOffset || entry.pointerCount == 0)
            continue;
        const std::vector<uint8_t> pointers =
            file.Bytes(entry.pointerTable, uint64_t{areas::kPointerSize} * entry.pointerCount);
        end = std::max(end, uint64_t{entry.pointerTable} + pointers.size());
        uint32_t last = kNoOffset;
        for (size_t p = 0; p < pointers.size(); p += areas::kPointerSize) {
            const uint32_t list = LoadU32(pointers.data() + p);
            if (list != kNoOffset && (last == kNoOffset || list > last))
                last = list;
        }
        if (last != kNoOffset) {
            end = std::max(end, uint64_t{last} + areas::kListCountSize +
                                    uint64_t{areas::kStreetValueSize} * file.U32(last));
        }
    }
    return end;
}

// "lsr.bin": whole records after the magic, and the furthest one "linkinfo.bin"
// names.
uint64_t PairsEnd(Walker& file, const Context& context) {
    file.Bytes(0, ni::kDevicePairsOffset);
    // Every record the generation writes is named by a link: the file ends with the
    // furthest one, and records after it are bytes no link explains.
    if (context.linksWalked) {
        return context.lastPairOffset < 0
                   ? ni::kDevicePairsOffset
                   : static_cast<uint64_t>(context.lastPairOffset) + ni::kPairSize;
    }
    const uint64_t records = file.Size() - ni::kDevicePairsOffset;
    return ni::kDevicePairsOffset + (records + ni::kPairSize - 1) / ni::kPairSize * ni::kPairSize;
}

// A record of "linkinfo.bin" as the checks read it: its offset (the link's id), its
// fields, and its first street name with the letter pair of the run of records it
// lies in (-1 when it has none).
struct LinkRecordView {
    uint32_t offset = 0;
    li::RecordFields fields;
    int letterPair = -1;
    int32_t firstName = -1;
    uint64_t itemsAt = 0;  // its name items
    uint32_t itemCount = 0;
};

// Visits the records of "linkinfo.bin". Each entry's records follow its letter-pair
// table; no more tables and records are walked than the file could hold, so entries
// that name one block cost no more than distinct ones.
template <class Visit>
void WalkLinkRecords(Walker& file, Visit&& visit) {
    const uint32_t entries = file.U32(li::kEntryCountOffset);
    const std::vector<uint8_t> table =
        file.Bytes(li::kEntriesOffset, uint64_t{li::kEntrySize} * entries);
    uint64_t budget = file.Size();  // bytes of tables and records
    for (size_t at = 0; at < table.size(); at += li::kEntrySize) {
        const li::Entry entry = li::DecodeEntry(table.data() + at);
        if (entry.blockOffset == kNoOffset || entry.recordCount == 0)
            continue;
        if (budget < li::kPairTableSize)
            return;
        budget -= li::kPairTableSize;
        const std::vector<uint8_t> pairs = file.Bytes(entry.blockOffset, li::kPairTableSize);
        // First record, letter pair; the unpaired entry's records (-1) come last and
        // end the run before them.
        std::vector<std::pair<uint32_t, int>> runs;
        for (int pair = 0; pair < li::kPairEntries; ++pair) {
            const li::PairEntry run = li::DecodePairEntry(pairs.data() + li::PairEntryOffset(pair));
            if (run.count > 0 && run.first != kNoOffset)
                runs.emplace_back(run.first, pair == li::kUnpairedEntry ? -1 : pair);
        }
        std::sort(runs.begin(), runs.end());
        // The records come in ascending offsets: the runs begun at or before each one
        // only grow.
        size_t begun = 0;
        uint64_t offset = uint64_t{entry.blockOffset} + li::kPairTableSize;
        for (uint32_t record = 0; record < entry.recordCount && budget >= li::kBaseSize;
             ++record, budget -= li::kBaseSize) {
            const uint8_t* base = file.Span(offset, li::kBaseSize);
            const uint16_t flags = LoadU16(base + li::kFlagsOffset);
            const uint64_t fields =
                li::kBaseSize + li::StoredFieldsSize(flags, LoadU16(base + li::kAddressWordOffset));
            LinkRecordView view;
            view.offset = static_cast<uint32_t>(offset);
            uint16_t stored = 0;
            li::DecodeRecordFields(file.Span(offset, fields), fields, view.fields, stored);
            while (begun < runs.size() && runs[begun].first <= offset)
                ++begun;
            view.itemsAt = offset + fields;
            view.itemCount = flags & li::kItemCountMask;
            if ((flags & li::kItemCountMask) > 0 && begun > 0 && runs[begun - 1].second >= 0) {
                view.letterPair = runs[begun - 1].second;
                view.firstName = static_cast<int32_t>(file.U32(offset + fields));
            }
            visit(view);
            offset += fields + li::kNameItemSize * (flags & li::kItemCountMask);
        }
    }
}

// "lsrs.bin": texts back to back, and the furthest one "lsr.bin" names.
uint64_t TextsEnd(Walker& file, const Context& context) {
    // Each text is written for a record that names it: where the records the links
    // name are known, the file ends with the furthest text they name, and bytes
    // after it (zeros that would read as empty texts among them) are unexplained.
    if (context.textsNamed) {
        if (context.lastTextOffset < 0)
            return ni::kDeviceTextsOffset;
        const auto named = static_cast<uint64_t>(context.lastTextOffset);
        return named + 1 + file.U8(named);
    }
    const std::vector<uint8_t> texts = file.Bytes(0, file.Size());
    uint64_t at = ni::kDeviceTextsOffset;
    while (at < texts.size())
        at += 1 + uint64_t{texts[at]};
    if (context.lastTextOffset >= 0) {
        const uint64_t named = static_cast<uint64_t>(context.lastTextOffset);
        at = std::max(at, named < texts.size() ? named + 1 + texts[named] : named + 1);
    }
    return at;
}

// "stnl.bin": each entry's items.
uint64_t StreetListsEnd(Walker& file) {
    const uint32_t count = file.U32(ni::kStreetListCountOffset);
    const std::vector<uint8_t> table =
        file.Bytes(ni::kStreetListEntriesOffset, uint64_t{ni::kStreetEntrySize} * count);
    uint64_t end = ni::kStreetListEntriesOffset + table.size();
    for (size_t at = 0; at < table.size(); at += ni::kStreetEntrySize) {
        const ni::StreetEntry entry = ni::DecodeStreetEntry(table.data() + at);
        if (entry.count > 0)
            end = std::max(
                end, uint64_t{entry.itemsOffset} + uint64_t{ni::kStreetItemSize} * entry.count);
    }
    return end;
}

// The end of the records of the last category of a "poi.bin" cell.
uint64_t PoiCellEnd(Walker& file, uint32_t cellOffset) {
    const poi::CellHeader header =
        poi::DecodeCellHeader(file.Bytes(cellOffset, poi::kCellHeaderSize).data());
    uint64_t end = uint64_t{cellOffset} + poi::kCellHeaderSize;
    int last = -1;
    for (int category = 0; category < poi::kCategoryCount; ++category) {
        if (header.counts[category] > 0 &&
            (last < 0 || header.offsets[category] >= header.offsets[last]))
            last = category;
    }
    if (last < 0)
        return end;
    uint64_t at = header.offsets[last];
    for (uint16_t record = 0; record < header.counts[last]; ++record) {
        const uint16_t flags = file.U16(at + poi::kRecordFlagsOffset);
        at += poi::kRecordSize + ((flags & poi::kSecondPlaceFlag) ? poi::kOptionalPlaceSize : 0) +
              ((flags & poi::kThirdPlaceFlag) ? poi::kOptionalPlaceSize : 0);
    }
    return std::max(end, at);
}

// Where the tables of "poi.bin" lie. The area table has one entry per area of
// "az.bin" but no count of its own: it ends where the first cell, or with no cells
// the first run list, begins.
struct PoiLayout {
    uint64_t names = 0;      // the end of the names
    uint64_t areaTable = 0;  // the start of the area table (the end of the cell table)
    std::vector<uint32_t> cells;
    int64_t areaCount = -1;  // -1: the table does not read
};

std::optional<PoiLayout> ReadPoiLayout(Walker& file) {
    const poi::Head head = poi::DecodeHead(file.Bytes(0, poi::kHeadSize).data());
    if (!container::IsPlausibleGrid(head.grid))
        return std::nullopt;
    PoiLayout layout;
    layout.names = poi::kNamesOffset;
    for (uint32_t bytes : head.categoryNameBytes)
        layout.names += bytes;
    const uint64_t cellTable =
        uint64_t{head.phoneTableOffset} +
        poi::kPhoneEntrySize * static_cast<uint64_t>(std::max(head.phoneCount, 0));
    layout.areaTable =
        cellTable + container::kCellEntrySize * uint64_t{container::CellCount(head.grid)};
    const std::vector<uint8_t> cells = file.Bytes(cellTable, layout.areaTable - cellTable);
    uint64_t firstCell = UINT64_MAX;
    for (size_t at = 0; at < cells.size(); at += container::kCellEntrySize) {
        layout.cells.push_back(LoadU32(cells.data() + at));
        if (layout.cells.back() != 0)
            firstCell = std::min<uint64_t>(firstCell, layout.cells.back());
    }
    if (firstCell == layout.areaTable || file.Size() == layout.areaTable) {
        layout.areaCount = 0;
        return layout;
    }
    const uint64_t bound = std::min<uint64_t>(firstCell, file.U32(layout.areaTable));
    if (bound >= layout.areaTable + poi::kAreaEntrySize &&
        (bound - layout.areaTable) % poi::kAreaEntrySize == 0)
        layout.areaCount = static_cast<int64_t>((bound - layout.areaTable) / poi::kAreaEntrySize);
    return layout;
}

// "poi.bin": the names, the phone table, the cell table and the area table, then the
// cells and the areas' run lists.
uint64_t PoiEnd(Walker& file) {
    const std::optional<PoiLayout> layout = ReadPoiLayout(file);
    if (!layout)
        return poi::kHeadSize;
    uint64_t end = std::max(layout->names, layout->areaTable);
    uint32_t lastCell = 0;
    for (uint32_t cell : layout->cells)
        lastCell = std::max(lastCell, cell);
    if (lastCell != 0)
        end = std::max(end, PoiCellEnd(file, lastCell));
    if (layout->areaCount < 0)
        return end;
    const std::vector<uint8_t> table = file.Bytes(
        layout->areaTable, poi::kAreaEntrySize * static_cast<uint64_t>(layout->areaCount));
    end = std::max(end, layout->areaTable + table.size());
    for (size_t at = 0; at < table.size(); at += poi::kAreaEntrySize) {
        end = std::max(end, uint64_t{LoadU32(table.data() + at)} +
                                poi::kRunSize * uint64_t{LoadU32(table.data() + at + 4)});
    }
    return end;
}

// "namdict.bin": the choice words and the names, or the city's three texts.
uint64_t DictionaryEnd(Walker& file, bool regions) {
    namespace nd = formats::namdict;
    uint64_t at = nd::kCityTextsOffset;
    uint32_t texts = 3;
    if (regions) {
        texts = file.U32(nd::kNameCountOffset);
        at = nd::kEntriesOffset + uint64_t{4} * file.U32(nd::kEntryCountOffset);
    }
    for (uint32_t text = 0; text < texts; ++text)
        at += nd::kLengthSize + uint64_t{file.U32(at)};
    if (at > file.Size())
        throw Short{at};
    return at;
}

// "strabbr.bin": text up to the end of its "END-OF-FILE=" line.
uint64_t AbbreviationsEnd(Walker& file) {
    const std::vector<uint8_t> bytes = file.Bytes(0, file.Size());
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t version = text.find(st::kVersionKey);
    const size_t end =
        version == std::string_view::npos ? version : text.find(st::kEndKey, version);
    if (end == std::string_view::npos)
        return text.size() + 1;
    return end + std::strlen(st::kEndKey) + std::strlen(st::kLineEnd);
}

// The magic a file must begin with for its structure to be known here; null for a
// file without one.
const char* MagicOf(std::u16string_view name) {
    if (name == u"names.bin")
        return formats::names::kDeviceMagic;
    if (name == u"sttypes.bin")
        return st::kMagic;
    if (name == u"linkinfo.bin")
        return li::kLinkInfoMagic;
    if (name == u"az.bin")
        return areas::kAzMagic;
    if (name == u"lfoidx.bin")
        return li::kLfoIndexMagic;
    if (name == u"azbc.bin")
        return areas::kAzbcMagic;
    if (name == u"lsr.bin")
        return ni::kPairMagic;
    if (name == u"lsrs.bin")
        return ni::kTextMagic;
    if (name == u"stnl.bin")
        return ni::kStreetListMagic;
    if (name == u"mapdata1.biz" || name == u"mapdatat.biz" || name == u"mapdata2.biz")
        return container::kMagic;
    if (name == u"polygons.biz")
        return formats::polygons::kMagic;
    if (name == u"poi.bin")
        return poi::kDeviceMagic;
    return nullptr;
}

uint64_t StructureEnd(std::u16string_view name, Walker& file, const Context& context) {
    if (name == u"names.bin")
        return NamesEnd(file);
    if (name == u"sttypes.bin")
        return StreetTypesEnd(file);
    if (name == u"linkinfo.bin")
        return LinkInfoEnd(file);
    if (name == u"az.bin")
        return AreasEnd(file);
    if (name == u"lfoidx.bin")
        return LfoIndexEnd(file);
    if (name == u"azbc.bin")
        return AreaStreetsEnd(file);
    if (name == u"lsr.bin")
        return PairsEnd(file, context);
    if (name == u"lsrs.bin")
        return TextsEnd(file, context);
    if (name == u"stnl.bin")
        return StreetListsEnd(file);
    if (name == u"poi.bin")
        return PoiEnd(file);
    if (name == u"namdict.bin")
        return DictionaryEnd(file, file.HasMagic(formats::namdict::kRegionMagic));
    if (name == u"strabbr.bin")
        return AbbreviationsEnd(file);
    return GridEnd(file);
}

// What "az.bin", "linkinfo.bin" and "lsr.bin" tell of "poi.bin", "lsr.bin" and
// "lsrs.bin"; what cannot be read stays unknown (their own checks say why).
// A whole-looking container's head and cell table.
struct Grid {
    container::GridHeader head;
    std::vector<uint32_t> cells;
    // Whether the cell at `index` of the table holds a block.
    bool Holds(uint32_t index) const { return index < cells.size() && cells[index] != 0; }
};

std::optional<Grid> ReadGrid(ByteSource& file, bool withCells) {
    Walker walker(file);
    try {
        if (!walker.HasMagic(container::kMagic) && !walker.HasMagic(formats::polygons::kMagic))
            return std::nullopt;
        Grid grid;
        grid.head = container::DecodeHeader(walker.Bytes(0, container::kHeaderSize).data());
        if (!container::IsPlausibleGrid(grid.head))
            return std::nullopt;
        if (!withCells)
            return grid;
        const std::vector<uint8_t> table =
            walker.Bytes(container::kCellTableOffset,
                         container::TableEnd(grid.head) - container::kCellTableOffset);
        grid.cells.resize(container::CellCount(grid.head));
        for (size_t cell = 0; cell < grid.cells.size(); ++cell)
            grid.cells[cell] = LoadU32(table.data() + cell * container::kCellEntrySize);
        return grid;
    } catch (const Short&) {
        return std::nullopt;
    }
}

std::optional<Grid> OpenGrid(const FileOpener& open, std::u16string_view name, bool withCells) {
    std::unique_ptr<ByteSource> file = open(name);
    return file ? ReadGrid(*file, withCells) : std::nullopt;
}

// Where the place records of "az.bin" start, and how many each area has; nullopt
// when the file cannot be walked. No more records are walked than the file could
// hold.
struct AreaFacts {
    std::vector<bool> starts;
    std::vector<uint32_t> placesOfArea;
    // Each place record with a text: whether it is another name of the place it
    // names (`parent`), and whether its text was blanked (its first byte 0), as the
    // installation does to a place no link names.
    struct Place {
        uint32_t offset = 0;
        bool alias = false;
        uint32_t parent = 0;
        bool blank = false;
    };
    std::vector<Place> places;
};

std::optional<AreaFacts> PlaceStarts(ByteSource& source) {
    Walker file(source);
    try {
        if (!file.HasMagic(areas::kAzMagic))
            return std::nullopt;
        AreaFacts facts;
        facts.starts.resize(file.Size());
        uint64_t budget = file.Size();
        const uint16_t count = file.U16(areas::kAreaCountOffset);
        uint64_t at = areas::kAreaEntriesOffset;
        for (uint16_t area = 0; area < count; ++area) {
            const uint8_t nameLength = file.U8(at);
            const areas::AreaEntry entry = areas::DecodeAreaFixed(
                file.Span(at + areas::kEntryNameLengthSize, areas::kFixedSize));
            at += areas::AreaEntrySize(nameLength);
            facts.placesOfArea.push_back(entry.placeWord & areas::kPlaceCountMask);
            uint64_t place = static_cast<uint32_t>(entry.firstPlaceOffset);
            for (uint32_t i = 0; i < (entry.placeWord & areas::kPlaceCountMask) && budget > 0;
                 ++i, --budget) {
                const uint8_t head = file.U8(place);
                facts.starts[place] = true;
                const uint64_t text =
                    place + areas::kPlaceHeadSize +
                    ((head & areas::kPlaceHasParent) ? areas::kPlaceParentSize : 0);
                if ((head & areas::kPlaceLengthMask) != 0 && text < file.Size()) {
                    const bool alias = (head & areas::kPlaceAlias) == areas::kPlaceAlias;
                    facts.places.push_back(
                        {static_cast<uint32_t>(place), alias,
                         alias ? file.U32(place + areas::kPlaceHeadSize) & ~areas::kParentIsPlace
                               : 0,
                         file.U8(text) == 0});
                }
                place = text + (head & areas::kPlaceLengthMask);
            }
        }
        return facts;
    } catch (const Short&) {
        return std::nullopt;
    }
}

// The runs of "names.bin"'s index, by letter pair; nullopt when it cannot be read.
std::optional<std::vector<formats::names::IndexEntry>> NameRuns(ByteSource& source) {
    namespace names = formats::names;
    Walker file(source);
    try {
        if (!file.HasMagic(names::kDeviceMagic))
            return std::nullopt;
        const std::vector<uint8_t> index = file.Bytes(names::kIndexOffset, names::kIndexSize);
        std::vector<names::IndexEntry> runs;
        for (size_t at = 0; at < index.size(); at += names::kIndexEntrySize)
            runs.push_back(names::DecodeIndexEntry(index.data() + at));
        return runs;
    } catch (const Short&) {
        return std::nullopt;
    }
}

// Whether "names.bin" holds a name at `offset` whose second byte has no letter code:
// such a name is in no run of the index, whatever pair its records are filed under.
bool IsUnpairedName(ByteSource& names, uint32_t offset) {
    uint8_t name[3] = {};
    if (!names.ReadAt(offset, name, 1))
        return false;
    const size_t letters = std::min<size_t>(name[0], 2);
    return names.ReadAt(uint64_t{offset} + 1, name + 1, letters) &&
           formats::names::LetterPairOfName(
               std::string_view(reinterpret_cast<const char*>(name + 1), letters)) < 0;
}

// What the records of "linkinfo.bin" hold that other files name: where each starts
// (a link's id), and the largest street-type code of their names.
struct LinkFacts {
    std::vector<uint32_t> records;  // ascending
    uint32_t entries = 0;
    int maxTypeCode = -1;
    std::vector<uint32_t> itemsOfTypeCode = std::vector<uint32_t>(li::kItemTypeMask + 1);
    std::vector<uint32_t> cellWords;  // each record's cell word, in the order of records
    std::vector<bool> placesNamed;    // by offset: the "az.bin" places the records name
    bool Holds(uint32_t record) const {
        return std::binary_search(records.begin(), records.end(), record);
    }
};

Context ContextOf(const FileOpener& open, LinkFacts& linkFacts) {
    Context context;
    if (std::unique_ptr<ByteSource> links = open(u"linkinfo.bin")) {
        // What the records name is tested against the files named, as they are.
        const std::optional<Grid> overview = OpenGrid(open, u"mapdata1.biz", true);
        const std::optional<Grid> detailed = OpenGrid(open, u"mapdata2.biz", true);
        std::optional<std::vector<bool>> places;
        if (std::unique_ptr<ByteSource> az = open(u"az.bin")) {
            if (std::optional<AreaFacts> facts = PlaceStarts(*az))
                places = std::move(facts->starts);
        }
        std::optional<std::vector<formats::names::IndexEntry>> runs;
        std::unique_ptr<ByteSource> names = open(u"names.bin");
        if (names)
            runs = NameRuns(*names);
        Context walked;
        walked.linksWalked = true;
        LinkFacts facts;
        size_t strays = 0;  // records naming a place or name that is not there
        std::string stray;
        if (places)
            facts.placesNamed.resize(places->size());
        Walker walker(*links);
        try {
            if (walker.HasMagic(li::kLinkInfoMagic)) {
                facts.entries = walker.U32(li::kEntryCountOffset);
                WalkLinkRecords(walker, [&](const LinkRecordView& record) {
                    const li::RecordFields& fields = record.fields;
                    facts.records.push_back(record.offset);
                    for (uint32_t item = 0; item < record.itemCount; ++item) {
                        const uint16_t flags = walker.U16(
                            record.itemsAt + li::kNameItemSize * item + li::kItemFlagsOffset);
                        facts.maxTypeCode =
                            std::max(facts.maxTypeCode, int{flags & li::kItemTypeMask});
                        ++facts.itemsOfTypeCode[flags & li::kItemTypeMask];
                    }
                    // A negative pair names none, as the program reads it.
                    const auto pair = static_cast<int32_t>(fields.namePair);
                    if ((fields.addressWord & li::kHasNamePair) && pair >= 0)
                        walked.lastPairOffset = std::max<int64_t>(walked.lastPairOffset, pair);
                    const uint32_t cell = fields.cellWord & li::kCellIndexMask;
                    facts.cellWords.push_back(fields.cellWord);
                    if (fields.cellWord & li::kDetailedCell) {
                        if (detailed && !detailed->Holds(cell))
                            walked.detailedCellsHeld = false;
                    } else if (overview && !overview->Holds(cell)) {
                        walked.overviewCellsHeld = false;
                    }
                    bool strayPlace = false;
                    for (int32_t place :
                         {fields.leftPlace, fields.rightPlace, fields.leftAlternative,
                          fields.rightAlternative, fields.leftExtra, fields.rightExtra}) {
                        if (place >= 0 && places &&
                            (static_cast<size_t>(place) >= places->size() || !(*places)[place]))
                            strayPlace = true;
                        else if (place >= 0 && places)
                            facts.placesNamed[place] = true;
                    }
                    bool strayName = false;
                    if (runs && record.letterPair >= 0 && record.firstName >= 0) {
                        const formats::names::IndexEntry& run = (*runs)[record.letterPair];
                        const auto name = static_cast<uint32_t>(record.firstName);
                        strayName =
                            (name < run.firstOffset || name - run.firstOffset >= run.bytes) &&
                            !IsUnpairedName(*names, name);
                    }
                    walked.placesFound = walked.placesFound && !strayPlace;
                    walked.namesInRuns = walked.namesInRuns && !strayName;
                    if ((strayPlace || strayName) && strays++ == 0) {
                        stray = "its record at " + Thousands(record.offset) + " names " +
                                (strayPlace ? "a place az.bin does not hold"
                                            : "a street name outside its letter pair's names");
                    }
                });
                // One record alone naming what is not there, among records whose places
                // and names are, is that record's damage: another map's "az.bin" or
                // "names.bin" (or one damaged in its own right) misses many.
                if (strays == 1 && facts.records.size() > 1) {
                    walked.placesFound = walked.namesInRuns = true;
                    walked.linkFault = stray;
                }
                context = walked;
                // The walk meets the records in ascending order unless entries share
                // or cross blocks.
                if (!std::is_sorted(facts.records.begin(), facts.records.end())) {
                    std::vector<std::pair<uint32_t, uint32_t>> sorted;
                    for (size_t i = 0; i < facts.records.size(); ++i)
                        sorted.emplace_back(facts.records[i], facts.cellWords[i]);
                    std::sort(sorted.begin(), sorted.end());
                    for (size_t i = 0; i < sorted.size(); ++i)
                        std::tie(facts.records[i], facts.cellWords[i]) = sorted[i];
                }
                linkFacts = std::move(facts);
            }
        } catch (const Short&) {
        }
    }
    if (std::unique_ptr<ByteSource> az = open(u"az.bin")) {
        uint8_t head[areas::kAreaEntriesOffset];
        if (az->ReadAt(0, head, sizeof head) && std::memcmp(head, areas::kAzMagic, 4) == 0)
            context.areaCount = LoadU16(head + areas::kAreaCountOffset);
    }
    if (std::unique_ptr<ByteSource> pairs = open(u"lsr.bin")) {
        const uint64_t size = pairs->Size();
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (size >= ni::kDevicePairsOffset && pairs->ReadAt(0, bytes.data(), bytes.size()) &&
            std::memcmp(bytes.data(), ni::kPairMagic, 4) == 0) {
            // Only the records a link names: one past them is not the map's.
            size_t end = bytes.size();
            if (context.linksWalked)
                end = std::min<uint64_t>(
                    end, context.lastPairOffset < 0 ? 0 : context.lastPairOffset + ni::kPairSize);
            context.textsNamed = context.linksWalked;
            // Where the texts of a "lsrs.bin" that reads whole (back to back to its
            // end) start; empty when it does not.
            std::vector<bool> starts;
            if (std::unique_ptr<ByteSource> texts = open(u"lsrs.bin")) {
                std::vector<uint8_t> text(static_cast<size_t>(texts->Size()));
                if (text.size() >= ni::kDeviceTextsOffset &&
                    texts->ReadAt(0, text.data(), text.size()) &&
                    std::memcmp(text.data(), MagicOf(u"lsrs.bin"), 4) == 0) {
                    starts.resize(text.size());
                    size_t at = ni::kDeviceTextsOffset;
                    for (; at < text.size(); at += 1 + size_t{text[at]})
                        starts[at] = true;
                    if (at != text.size())
                        starts.clear();
                }
            }
            // A text named inside the magic of "lsrs.bin" is no text of any map; one
            // record alone naming no text of a whole "lsrs.bin" is that record's
            // damage. A record naming where a text after the last would start reads
            // as "lsrs.bin" cut at a text's end, and is left to its check.
            size_t strays = 0;
            bool atEnd = false;
            std::string stray;
            for (size_t at = ni::kDevicePairsOffset; at + ni::kPairSize <= end;
                 at += ni::kPairSize) {
                const ni::NamePair pair = ni::DecodeNamePair(bytes.data() + at);
                bool strayHere = false;
                for (int32_t text : {pair.nameText, pair.exitText}) {
                    if (text < 0)
                        continue;
                    context.lastTextOffset = std::max<int64_t>(context.lastTextOffset, text);
                    const auto offset = static_cast<size_t>(text);
                    if (offset < ni::kDeviceTextsOffset && context.pairFault.empty())
                        context.pairFault = "its record at " + Thousands(at) +
                                            " names a text inside the magic of lsrs.bin";
                    atEnd = atEnd || (!starts.empty() && offset == starts.size());
                    strayHere = strayHere || (!starts.empty() && offset != starts.size() &&
                                              (offset > starts.size() || !starts[offset]));
                }
                if (strayHere && strays++ == 0)
                    stray = "its record at " + Thousands(at) + " names no text of lsrs.bin";
            }
            if (context.pairFault.empty() && strays == 1 && !atEnd)
                context.pairFault = stray;
        }
    }
    return context;
}

// The records of one file a walk has been to. A list that several records share (or
// that a damaged file makes them share, whole or in part) is walked once: a walk
// leaves a list at the first record it has seen, so a check costs at most the
// file's own length however its counts repeat.
class Visited {
  public:
    explicit Visited(uint64_t size) : seen_(static_cast<size_t>(size)) {}
    // False once the record at `offset` was walked; a record past the end is left to
    // the read, which refuses it.
    bool First(uint64_t offset) {
        if (offset >= seen_.size())
            return true;
        if (seen_[offset])
            return false;
        seen_[offset] = true;
        return true;
    }

  private:
    std::vector<bool> seen_;
};

// Visits the street names and the link records (with `records`) "lfoidx.bin" names,
// each list once, while the visits return true.
template <class OnName, class OnRecord>
void WalkLfoIndex(Walker& walker, bool records, OnName&& onName, OnRecord&& onRecord) {
    const uint32_t count = walker.U32(li::kLfoCountOffset);
    Visited seen(walker.Size());
    for (uint32_t e = 0; e < count; ++e) {
        const li::LfoEntry entry =
            li::DecodeLfoEntry(walker.Span(li::LfoEntryOffset(e), li::kLfoEntrySize));
        if (entry.nameTable == kNoOffset)
            continue;
        for (uint32_t n = 0; n < entry.nameCount; ++n) {
            const uint64_t named = entry.nameTable + uint64_t{li::kLfoNameSize} * n;
            if (!seen.First(named))
                break;
            const li::LfoName name = li::DecodeLfoName(walker.Span(named, li::kLfoNameSize));
            if (!onName(name.name))
                return;
            if (!records)
                continue;
            const uint32_t items = walker.U32(name.list);
            for (uint32_t i = 0; i < items; ++i) {
                const uint64_t at = name.list + li::kListCountSize + uint64_t{li::kLfoItemSize} * i;
                if (!seen.First(at))
                    break;
                if (!onRecord(walker.U32(at + li::kLfoItemRecordOffset)))
                    return;
            }
        }
    }
}

// Visits the points of each cell of "poi.bin", each record once, while the visit
// returns true.
template <class OnPoint>
void WalkPoints(Walker& walker, const PoiLayout& layout, OnPoint&& onPoint) {
    Visited seen(walker.Size());
    for (uint32_t cell : layout.cells) {
        if (cell == 0 || !seen.First(cell))
            continue;
        const poi::CellHeader header =
            poi::DecodeCellHeader(walker.Bytes(cell, poi::kCellHeaderSize).data());
        for (int category = 0; category < poi::kCategoryCount; ++category) {
            uint64_t at = header.offsets[category];
            for (uint16_t r = 0; r < header.counts[category]; ++r) {
                if (!seen.First(at))
                    break;
                poi::Record record;
                at += poi::DecodeRecord(
                    walker.Span(at, poi::kRecordSize + 2 * poi::kOptionalPlaceSize),
                    poi::kRecordSize + 2 * poi::kOptionalPlaceSize, record);
                if (!onPoint(record))
                    return;
            }
        }
    }
}

// Whether the links "lfoidx.bin" and "poi.bin" name (offsets of "linkinfo.bin"
// records, as the chunks' links are) are records of "linkinfo.bin", and "lfoidx.bin"
// has its areas; nullopt when neither whole file names a link. Of another map's
// "linkinfo.bin" they name other offsets.
std::optional<bool> LinksNamedElsewhereHeld(const FileOpener& open, const LinkFacts& links,
                                            bool lfoWhole, bool poiWhole) {
    std::optional<bool> held;
    auto test = [&](uint32_t record) {
        held = links.Holds(record);
        return *held;
    };
    try {
        if (std::unique_ptr<ByteSource> file = lfoWhole ? open(u"lfoidx.bin") : nullptr) {
            Walker walker(*file);
            if (walker.U32(li::kLfoCountOffset) != links.entries)
                return false;
            WalkLfoIndex(
                walker, true, [](uint32_t) { return true; }, test);
            if (held == false)
                return false;
        }
        if (std::unique_ptr<ByteSource> file = poiWhole ? open(u"poi.bin") : nullptr) {
            Walker walker(*file);
            if (const std::optional<PoiLayout> layout = ReadPoiLayout(walker))
                WalkPoints(walker, *layout,
                           [&](const poi::Record& point) { return test(point.LinkRecord()); });
        }
    } catch (const Short&) {
        return std::nullopt;
    }
    return held;
}

// ---- Which container is which -----------------------------------------------------

constexpr std::u16string_view kOverviewFile = u"mapdata1.biz";
constexpr std::u16string_view kReducedFile = u"mapdatat.biz";
constexpr std::u16string_view kDetailedFile = u"mapdata2.biz";

bool IsContainerName(std::u16string_view name) {
    return name == kOverviewFile || name == kReducedFile || name == kDetailedFile;
}

// The same origin and cells: grids of one family, whatever part of it they cover.
bool SameFamily(const container::GridHeader& a, const container::GridHeader& b) {
    return a.originLongitude == b.originLongitude && a.originLatitude == b.originLatitude &&
           a.cellWidth == b.cellWidth && a.cellHeight == b.cellHeight;
}

bool SameGrid(const container::GridHeader& a, const container::GridHeader& b) {
    return SameFamily(a, b) && a.firstColumn == b.firstColumn && a.firstRow == b.firstRow &&
           a.columns == b.columns && a.rows == b.rows;
}

// A detailed grid of the overview grid's map: its origin, and each overview cell a
// whole number of its cells.
bool DetailOf(const container::GridHeader& detail, const container::GridHeader& overview) {
    auto whole = [](double ratio) { return ratio >= 1 && ratio == std::floor(ratio); };
    return detail.originLongitude == overview.originLongitude &&
           detail.originLatitude == overview.originLatitude &&
           whole(double{overview.cellWidth} / detail.cellWidth) &&
           whole(double{overview.cellHeight} / detail.cellHeight);
}

// Whether two files hold the same bytes; false when `other` is missing.
bool SameBytes(ByteSource& one, ByteSource* other) {
    if (!other || one.Size() != other->Size())
        return false;
    std::vector<uint8_t> a(1 << 16), b(1 << 16);
    for (uint64_t at = 0; at < one.Size(); at += a.size()) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(a.size(), one.Size() - at));
        if (!one.ReadAt(at, a.data(), count) || !other->ReadAt(at, b.data(), count) ||
            std::memcmp(a.data(), b.data(), count) != 0)
            return false;
    }
    return true;
}

// How the cells of "mapdatat.biz" compare with those of "mapdata1.biz", by the raw
// sizes of their blocks: a cell's reduced chunk is never larger than its own.
struct Comparison {
    bool reducedLarger = false;   // some cell of "mapdatat.biz" is larger
    bool overviewLarger = false;  // some cell of "mapdata1.biz" is larger
};

Comparison CompareCells(ByteSource& overviewFile, const Grid& overview, ByteSource& reducedFile,
                        const Grid& reduced) {
    Comparison comparison;
    Walker one(overviewFile), other(reducedFile);
    auto rawSize = [](Walker& file, uint32_t offset) -> uint64_t {
        try {
            return LoadU32(file.Span(offset, block::kHeadSize) + block::kRawSizeOffset);
        } catch (const Short&) {
            return 0;
        }
    };
    // Only the cells both hold: a cell emptied in one is damage its reader meets.
    for (size_t cell = 0; cell < overview.cells.size(); ++cell) {
        if (!overview.cells[cell] || !reduced.cells[cell])
            continue;
        const uint64_t own = rawSize(one, overview.cells[cell]);
        const uint64_t derived = rawSize(other, reduced.cells[cell]);
        comparison.reducedLarger = comparison.reducedLarger || derived > own;
        comparison.overviewLarger = comparison.overviewLarger || own > derived;
    }
    return comparison;
}

// Whether the reduction that makes "mapdatat.biz" would join a link of the chunk
// with the other link at its from-node: that node has exactly two sc-link ends and
// no ed link, the two links agree in the joined attributes, no turn between them is
// forbidden, the other is not a one-way link that would be turned round, and the
// joined shape fits the shape word. A reduced chunk has no such link left: each
// link is joined at its from-node until the node no longer qualifies, and a later
// join never makes an earlier link's node qualify.
bool HasJoinableLink(const formats::chunk_payload::Chunk& chunk) {
    namespace payload = formats::chunk_payload;
    struct NodeLinks {
        std::vector<uint32_t> links;
        std::array<bool, 16> slotTaken{};
        bool touchedByEdLink = false;
    };
    std::vector<NodeLinks> nodes(chunk.nodes.size());
    const std::vector<payload::LinkRecord>& links = chunk.scLinks;
    for (uint32_t i = 0; i < links.size(); ++i) {
        const uint32_t ends[2] = {uint32_t{links[i].fromRef} & payload::kRefIndexMask,
                                  uint32_t{links[i].toRef} & payload::kRefIndexMask};
        const uint32_t slots[2] = {links[i].slots & 0x0Fu,
                                   static_cast<uint32_t>(links[i].slots) >> 4};
        for (int end = 0; end < 2; ++end) {
            if (ends[end] >= nodes.size())
                return false;
            nodes[ends[end]].links.push_back(i);
            nodes[ends[end]].slotTaken[slots[end]] = true;
        }
    }
    for (const payload::LinkRecord& link : chunk.edLinks) {
        for (uint16_t ref : {link.fromRef, link.toRef}) {
            if (!(ref & payload::kRefOverview) && (ref & payload::kRefIndexMask) < nodes.size())
                nodes[ref & payload::kRefIndexMask].touchedByEdLink = true;
        }
    }
    auto oneWay = [](uint32_t attributes) {
        const uint32_t direction = attributes & payload::kDirectionMask;
        return direction == payload::kDirectionForward || direction == payload::kDirectionBackward;
    };
    for (uint32_t i = 0; i < links.size(); ++i) {
        const payload::LinkRecord& link = links[i];
        const uint32_t shared = link.fromRef & payload::kRefIndexMask;
        const NodeLinks& node = nodes[shared];
        if (shared == (link.toRef & payload::kRefIndexMask) || node.touchedByEdLink ||
            node.links.size() != 2)
            continue;
        const uint32_t otherIndex = node.links[0] == i ? node.links[1] : node.links[0];
        if (otherIndex == i)
            continue;
        const payload::LinkRecord& other = links[otherIndex];
        if ((other.body.attributes & payload::kJoinAttributeMask) !=
            (link.body.attributes & payload::kJoinAttributeMask))
            continue;
        bool forbidden = false;
        for (uint8_t turn : chunk.nodes[shared].name)
            forbidden = forbidden || (node.slotTaken[turn >> 4] && node.slotTaken[turn & 0x0F]);
        const bool otherRunsAway = (other.fromRef & payload::kRefIndexMask) == shared;
        if (forbidden || (otherRunsAway && oneWay(other.body.attributes)) ||
            other.ShapeCount() + 1 + link.ShapeCount() > payload::kMaxShapePoints)
            continue;
        return true;
    }
    return false;
}

// What the check found of a block: whether it inflated, and what of it does not
// hold together.
struct BlockVerdict {
    uint32_t offset = 0;
    bool inflates = false;
    std::string fault;
};

// The blocks of one grid file the check has inflated and judged, by offset
// (ascending), and their judge: each block is inflated and judged once in a check.
struct GridBlocks {
    GridJudge judge;
    std::vector<BlockVerdict> blocks;
    const BlockVerdict* Find(uint32_t offset) const {
        const auto at = std::lower_bound(
            blocks.begin(), blocks.end(), offset,
            [](const BlockVerdict& block, uint32_t value) { return block.offset < value; });
        return at != blocks.end() && at->offset == offset ? &*at : nullptr;
    }
};

class BlockVerdicts {
  public:
    GridBlocks& Of(std::u16string_view name) {
        const GridJudge::Kind kind = name == u"mapdatat.biz"   ? GridJudge::Kind::kReducedRoads
                                     : name == u"polygons.biz" ? GridJudge::Kind::kPolygons
                                                               : GridJudge::Kind::kRoads;
        return files_.try_emplace(std::u16string(name), GridBlocks{GridJudge(kind), {}})
            .first->second;
    }

  private:
    std::map<std::u16string, GridBlocks, std::less<>> files_;
};

// Inflates the block of `cell` at `offset` into `raw` and judges it.
BlockVerdict JudgeBlock(ByteSource& file, const container::GridHeader& grid, uint32_t offset,
                        uint32_t cell, const BlockInflater& inflate, GridJudge& judge,
                        std::vector<uint8_t>& raw) {
    BlockVerdict verdict;
    verdict.offset = offset;
    verdict.inflates = inflate(file, offset, &raw);
    if (verdict.inflates)
        verdict.fault = judge.Block(raw.data(), raw.size(), CellAreaOf(grid, cell));
    return verdict;
}

// What a container's chunks say of "linkinfo.bin", read in one pass of its blocks:
// each link's id is the offset of its record, and each record names the cell whose
// chunk holds its link.
struct ChunkReading {
    bool read = false;         // some block inflated and read
    bool unread = false;       // some block did not inflate or read
    bool foreignLink = false;  // a link whose id is no record
    bool lacking = false;      // a record placed in a cell missing from its chunk
    bool joinable = false;     // asked of the overview: a link the reduction would join
    // Whether the links are the records placed in its cells; unknown when no block
    // read (a block that does not inflate is refused on its own).
    std::optional<bool> Agrees() const {
        if (foreignLink || lacking)
            return false;
        return read ? std::optional<bool>(true) : std::nullopt;
    }
};

// Reads each block of a container once (cells that name one block share its
// chunk), noting in `inflated` whether it inflated. Without `judgeJoins` the pass
// ends at the first link that is no record; with it every chunk is also decoded and
// tested for a link the reduction would join. `detailed`: the container of the
// detailed grid, whose cells the records name with bit 31 of their cell word.
ChunkReading ReadChunks(ByteSource& file, const Grid& grid, bool detailed, const LinkFacts& links,
                        const BlockInflater& inflate, bool judgeJoins, GridBlocks& inflated) {
    // Ids are offsets into "linkinfo.bin": one bit a byte marks where its records
    // start, and where the links of the chunk at hand do, so a chunk costs its own
    // links and records whatever the size of the map.
    const uint64_t extent = links.records.empty() ? 0 : uint64_t{links.records.back()} + 1;
    std::vector<bool> isRecord(static_cast<size_t>(extent)), inChunk(isRecord.size());
    for (uint32_t record : links.records)
        isRecord[record] = true;
    // The records of each cell of this grid, grouped by cell.
    const uint32_t layer = detailed ? li::kDetailedCell : 0;
    const size_t cells = grid.cells.size();
    auto cellOf = [&](size_t record) -> size_t {
        const uint32_t word = links.cellWords[record];
        return (word & li::kDetailedCell) == layer ? word & li::kCellIndexMask : cells;
    };
    std::vector<uint32_t> firstOfCell(cells + 2);
    for (size_t record = 0; record < links.records.size(); ++record)
        ++firstOfCell[std::min(cellOf(record), cells) + 1];
    for (size_t cell = 1; cell < firstOfCell.size(); ++cell)
        firstOfCell[cell] += firstOfCell[cell - 1];
    std::vector<uint32_t> byCell(links.records.size());
    {
        std::vector<uint32_t> next(firstOfCell.begin(), firstOfCell.end() - 1);
        for (size_t record = 0; record < links.records.size(); ++record)
            byCell[next[std::min(cellOf(record), cells)]++] = links.records[record];
    }

    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // offset, cell
    for (uint32_t cell = 0; cell < cells; ++cell) {
        if (grid.cells[cell])
            blocks.emplace_back(grid.cells[cell], cell);
    }
    std::sort(blocks.begin(), blocks.end());
    ChunkReading reading;
    std::vector<uint8_t> raw;
    std::vector<uint32_t> ids;
    bool read = false;
    for (size_t at = 0; at < blocks.size(); ++at) {
        if (at == 0 || blocks[at].first != blocks[at - 1].first) {
            for (uint32_t id : ids) {
                if (id < inChunk.size())
                    inChunk[id] = false;
            }
            ids.clear();
            inflated.blocks.push_back(JudgeBlock(file, grid.head, blocks[at].first,
                                                 blocks[at].second, inflate, inflated.judge, raw));
            if (!inflated.blocks.back().inflates) {
                read = false;
            } else if (judgeJoins) {
                // The links' ids from the chunk decoded whole.
                formats::chunk_payload::Chunk chunk;
                read = formats::chunk_payload::DecodeChunk(raw.data(), raw.size(), chunk) != 0;
                reading.joinable = reading.joinable || (read && HasJoinableLink(chunk));
                for (const auto* links : {&chunk.scLinks, &chunk.edLinks}) {
                    for (size_t i = 0; read && i < links->size(); ++i)
                        ids.push_back(static_cast<uint32_t>((*links)[i].body.linkId));
                }
            } else {
                read = formats::chunk_payload::ChunkLinkIds(raw.data(), raw.size(), ids);
            }
            reading.unread = reading.unread || !read;
            if (!read)
                continue;
            reading.read = true;
            for (uint32_t id : ids) {
                // A link whose record the map did not keep (another region's) has none.
                if (id == kNoOffset)
                    continue;
                const bool known = id < isRecord.size() && isRecord[id];
                reading.foreignLink = reading.foreignLink || !known;
                if (known)
                    inChunk[id] = true;
            }
        }
        if (!read)
            continue;
        // Every record placed in the cell is a link of its chunk.
        const uint32_t cell = blocks[at].second;
        for (uint32_t i = firstOfCell[cell]; i < firstOfCell[cell + 1] && !reading.lacking; ++i)
            reading.lacking = !inChunk[byCell[i]];
        if (!judgeJoins && reading.foreignLink)
            break;
    }
    return reading;
}

// Marks the containers (and "linkinfo.bin") that are not what their names say, by
// what they hold and what the other files of the set say of them. Only files whose
// own check found them whole take part.
void PlaceContainers(const FileOpener& open, const Context& context, const LinkFacts& linkFacts,
                     const BlockInflater& inflate, BlockVerdicts& inflated,
                     std::vector<LengthCheck>& checks) {
    auto checkOf = [&](std::u16string_view name) -> LengthCheck* {
        for (LengthCheck& check : checks) {
            if (check.name == name)
                return check.state == State::kWhole ? &check : nullptr;
        }
        return nullptr;
    };
    auto misplace = [](LengthCheck* check, std::string reason) {
        check->state = State::kMisplaced;
        check->reason = std::move(reason);
    };
    struct Container {
        LengthCheck* check = nullptr;
        std::unique_ptr<ByteSource> file;
        std::optional<Grid> grid;
        bool Usable() const { return check && check->state == State::kWhole && grid; }
    };
    auto load = [&](std::u16string_view name, bool withCells) {
        Container container;
        container.check = checkOf(name);
        if (container.check)
            container.file = open(name);
        if (container.file)
            container.grid = ReadGrid(*container.file, withCells);
        return container;
    };
    Container overview = load(kOverviewFile, true), reduced = load(kReducedFile, true),
              detailed = load(kDetailedFile, true), polygons = load(u"polygons.biz", false);

    // The overview grid: the polygon grid's family; "mapdatat.biz" has the very grid of
    // "mapdata1.biz".
    if (polygons.Usable()) {
        const container::GridHeader& polygonGrid = polygons.grid->head;
        // The polygon grid is the odd one out when the overview grid has another
        // witness: the reduced grid, or a detailed grid of it only.
        const bool overviewWitnessed =
            overview.Usable() &&
            ((reduced.Usable() && SameGrid(overview.grid->head, reduced.grid->head)) ||
             (detailed.Usable() && DetailOf(detailed.grid->head, overview.grid->head) &&
              !DetailOf(detailed.grid->head, polygonGrid)));
        if (overview.Usable() && !SameFamily(overview.grid->head, polygonGrid) &&
            overviewWitnessed) {
            misplace(polygons.check, "not the overview grid of mapdata1.biz");
        } else {
            for (Container* container : {&overview, &reduced}) {
                if (container->Usable() && !SameFamily(container->grid->head, polygonGrid))
                    misplace(container->check, "not the overview grid polygons.biz has");
            }
        }
    }
    if (overview.Usable() && reduced.Usable() && !SameGrid(overview.grid->head, reduced.grid->head))
        misplace(reduced.check, "not the grid of mapdata1.biz");
    const Container* reference = overview.Usable()   ? &overview
                                 : reduced.Usable()  ? &reduced
                                 : polygons.Usable() ? &polygons
                                                     : nullptr;
    auto finerGridElsewhere = [&](const Container& other) {
        return other.grid && detailed.grid && reference &&
               !SameGrid(other.grid->head, detailed.grid->head) &&
               DetailOf(other.grid->head, reference->grid->head);
    };
    if (detailed.Usable() && reference && !DetailOf(detailed.grid->head, reference->grid->head))
        misplace(detailed.check, "not a detailed grid of this map's overview grid");
    else if (detailed.Usable() && reference && reference != &polygons &&
             SameGrid(detailed.grid->head, reference->grid->head) &&
             (finerGridElsewhere(overview) || finerGridElsewhere(reduced) ||
              SameBytes(*detailed.file, overview.file.get()) ||
              SameBytes(*detailed.file, reduced.file.get())))
        // A map whose roads are few has one grid for both layers, so the grid alone
        // does not tell a copy: the copy is one of the overview containers byte for
        // byte, or the map's finer grid stands in another container.
        misplace(detailed.check, "it holds the overview grid");

    // "mapdatat.biz" holds each cell of "mapdata1.biz" reduced, by the raw sizes of
    // their blocks; the same cells in both are told apart by their chunks below.
    std::optional<Comparison> comparison;
    if (overview.Usable() && reduced.Usable())
        comparison = CompareCells(*overview.file, *overview.grid, *reduced.file, *reduced.grid);
    const bool sameCells = comparison && !comparison->reducedLarger && !comparison->overviewLarger;

    // The cells "linkinfo.bin" names in each grid hold blocks, and their chunks its
    // links; the places and names it names are in "az.bin" and "names.bin".
    LengthCheck* links = checkOf(u"linkinfo.bin");
    ChunkReading overviewChunks, detailedChunks;
    if (links && context.linksWalked && inflate) {
        if (overview.Usable())
            overviewChunks = ReadChunks(*overview.file, *overview.grid, false, linkFacts, inflate,
                                        sameCells, inflated.Of(kOverviewFile));
        if (detailed.Usable())
            detailedChunks = ReadChunks(*detailed.file, *detailed.grid, true, linkFacts, inflate,
                                        false, inflated.Of(kDetailedFile));
    }
    if (links && context.linksWalked) {
        const bool overviewFits = !overview.Usable() || context.overviewCellsHeld;
        const bool detailedFits = !detailed.Usable() || context.detailedCellsHeld;
        // The files that disagree with the records, and those whose chunks agree.
        std::vector<std::string> against;
        int agreeing = 0;
        for (const auto& [name, chunks] :
             {std::pair{"mapdata1.biz", &overviewChunks}, {"mapdata2.biz", &detailedChunks}}) {
            if (chunks->Agrees() == false)
                against.push_back(name);
            agreeing += chunks->Agrees() == true;
        }
        LengthCheck* areas = checkOf(u"az.bin");
        LengthCheck* names = checkOf(u"names.bin");
        const size_t containersAgainst = against.size();
        if (areas && !context.placesFound)
            against.push_back("az.bin");
        if (names && !context.namesInRuns)
            against.push_back("names.bin");
        // One container's cells emptied is damage its reader meets cell by cell; the
        // records fitting neither is a "linkinfo.bin" of another map. So is one that
        // two other files disagree with while no container's chunks hold its links:
        // two files of one map agree against it. Unless only the two containers are
        // against it and the files that name its records ("lfoidx.bin", "poi.bin")
        // hold to it: then the containers are another map's. A file that disagrees
        // alone, beside a container that holds the links, is the one of another map.
        const bool neitherFits = !overviewFits && !detailedFits;
        const auto containersOfAnotherMap = [&] {
            return containersAgainst == against.size() &&
                   LinksNamedElsewhereHeld(open, linkFacts, checkOf(u"lfoidx.bin") != nullptr,
                                           checkOf(u"poi.bin") != nullptr) == true;
        };
        if (neitherFits && !containersOfAnotherMap()) {
            misplace(links, "its links lie in cells neither container holds");
        } else if (!neitherFits && against.size() >= 2 && agreeing == 0 &&
                   !containersOfAnotherMap()) {
            std::string files;
            for (size_t i = 0; i < against.size(); ++i)
                files += (i == 0 ? "" : i + 1 == against.size() ? " and " : ", ") + against[i];
            misplace(links, "its links are not those " + files + " hold");
        } else {
            // A container whose links are no records of this "linkinfo.bin" is another
            // map's; one whose cells hold this map's links elsewhere than the records
            // place them is damage its reader meets cell by cell. The overview grid with
            // the cells of "mapdatat.biz" is told from its copy below.
            auto refuse = [&](Container& container, const ChunkReading& chunks, bool judged) {
                if (chunks.foreignLink && judged)
                    misplace(container.check, "its links are not records of linkinfo.bin");
                else if (neitherFits)
                    misplace(container.check, "the cells linkinfo.bin names hold no block");
            };
            refuse(detailed, detailedChunks, true);
            refuse(overview, overviewChunks, !sameCells);
            if (areas && !context.placesFound)
                misplace(areas, "the places linkinfo.bin names are not there");
            if (names && !context.namesInRuns)
                misplace(names, "the street names linkinfo.bin names are not there");
        }
    }

    // A reduced grid is not judged by an overview grid of another map.
    if (!comparison || overview.check->state != State::kWhole)
        return;
    if (comparison->reducedLarger && !comparison->overviewLarger) {
        misplace(overview.check, "it holds the reduced network of mapdatat.biz");
    } else if (comparison->reducedLarger) {
        misplace(reduced.check, "its cells are not the reduced cells of mapdata1.biz");
    } else if (sameCells && inflate && links && links->state == State::kWhole &&
               !overviewChunks.unread) {
        // The same cells in both: one was copied over the other, unless the reduction
        // changed nothing (a map with no overview roads). A link the reduction would
        // join shows the full network; none, and links missing, the reduced one.
        if (overviewChunks.joinable)
            misplace(reduced.check, "it holds the overview network of mapdata1.biz");
        else if (overviewChunks.lacking)
            misplace(overview.check, "it holds the reduced network of mapdatat.biz");
    }
}

std::string Thousands(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// A magic as text; bytes that are no printable character as "?".
std::string Printable(std::string text) {
    for (char& c : text) {
        if (c < 0x20 || c > 0x7E)
            c = '?';
    }
    return text;
}

std::string Bytes(uint64_t value) {
    return Thousands(value) + (value == 1 ? " byte" : " bytes");
}

// ---- What ties each file to the others of the set ----------------------------------

// The tests one file's ties undergo: any that fails refuses it as another map's.
class Ties {
  public:
    void Test(bool holds, const std::string& otherwise) {
        tested_ = true;
        if (!holds && broken_.empty())
            broken_ = otherwise;
    }
    // A walk ends at its first broken tie: one is enough to refuse the file.
    bool Broken() const { return !broken_.empty(); }
    void Apply(LengthCheck* check) const {
        if (!check)
            return;
        if (!broken_.empty()) {
            check->state = State::kMisplaced;
            check->reason = broken_;
        } else {
            check->tied = check->tied || tested_;
        }
    }

  private:
    bool tested_ = false;
    std::string broken_;
};

// The length of the name starting at each offset of "names.bin" (0xFF: none starts
// there); nullopt when the file does not read.
std::optional<std::vector<uint8_t>> NameStarts(ByteSource& source) {
    namespace names = formats::names;
    const uint64_t size = source.Size();
    if (size < names::kDeviceNamesOffset)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!source.ReadAt(0, bytes.data(), bytes.size()))
        return std::nullopt;
    std::vector<uint8_t> lengths(bytes.size(), 0xFF);
    for (size_t at = names::kDeviceNamesOffset; at < bytes.size(); at += 1 + bytes[at])
        lengths[at] = bytes[at];
    return lengths;
}

// Whether the texts of "lsrs.bin" start at each offset of its first `size` bytes.
std::optional<std::vector<bool>> TextStarts(ByteSource& source, uint64_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, source.Size())));
    if (bytes.size() < ni::kDeviceTextsOffset || !source.ReadAt(0, bytes.data(), bytes.size()))
        return std::nullopt;
    std::vector<bool> starts(bytes.size());
    for (size_t at = ni::kDeviceTextsOffset; at < bytes.size(); at += 1 + bytes[at])
        starts[at] = true;
    return starts;
}

// Whole files' bytes; an empty vector when it does not read.
std::vector<uint8_t> AllBytes(ByteSource& source) {
    std::vector<uint8_t> bytes(static_cast<size_t>(source.Size()));
    if (!source.ReadAt(0, bytes.data(), bytes.size()))
        bytes.clear();
    return bytes;
}

// Tests what each file names in the others: street names in "names.bin", places in
// "az.bin", links in "linkinfo.bin", texts in "lsrs.bin", street types in
// "sttypes.bin", and the counts of areas they share. A file is only tested against
// files found whole themselves; one that fails is refused as another map's, one
// that nothing tests stays unchecked.
void TieFiles(const FileOpener& open, const Context& context, const LinkFacts& links,
              std::vector<LengthCheck>& checks) {
    auto usable = [&](std::u16string_view name) -> LengthCheck* {
        for (LengthCheck& check : checks) {
            if (check.name == name)
                return check.state == State::kWhole ? &check : nullptr;
        }
        return nullptr;
    };
    auto file = [&](std::u16string_view name) -> std::unique_ptr<ByteSource> {
        return usable(name) ? open(name) : nullptr;
    };
    // Runs `test` on a whole file; what it cannot read ends the test.
    auto tie = [&](std::u16string_view name, const std::function<void(Walker&, Ties&)>& test) {
        std::unique_ptr<ByteSource> source = file(name);
        if (!source)
            return;
        Ties ties;
        Walker walker(*source);
        try {
            test(walker, ties);
        } catch (const Short&) {
        }
        ties.Apply(usable(name));
    };
    LengthCheck* linkCheck = usable(u"linkinfo.bin");
    const bool linksKnown = linkCheck && context.linksWalked;
    std::optional<AreaFacts> areaFacts;
    if (std::unique_ptr<ByteSource> az = file(u"az.bin"))
        areaFacts = PlaceStarts(*az);
    // The installation blanks the text of each place no link names (but an alias of a
    // named one): the places of another map's "az.bin" are not those the links name,
    // even where each place they name starts a record of it.
    if (areaFacts && linksKnown && context.placesFound &&
        links.placesNamed.size() == areaFacts->starts.size()) {
        size_t apart = 0;
        const AreaFacts::Place* first = nullptr;
        for (const AreaFacts::Place& place : areaFacts->places) {
            const uint32_t of = place.alias ? place.parent : place.offset;
            const bool named = of < links.placesNamed.size() && links.placesNamed[of];
            if (place.blank == named && apart++ == 0)
                first = &place;
        }
        LengthCheck* areaCheck = usable(u"az.bin");
        if (apart >= 2) {
            areaCheck->state = State::kMisplaced;
            areaCheck->reason = "its places are not those linkinfo.bin names";
        } else if (apart == 1) {
            areaCheck->state = State::kDamaged;
            areaCheck->reason = "its place at " + Thousands(first->offset) +
                                (first->blank ? " has no text, though links name it"
                                              : " has a text, though no link names it");
        }
        if (apart > 0)
            areaFacts.reset();
    }
    std::optional<std::vector<uint8_t>> nameLengths;
    if (std::unique_ptr<ByteSource> names = file(u"names.bin"))
        nameLengths = NameStarts(*names);
    const auto areaCount = areaFacts ? static_cast<int64_t>(areaFacts->placesOfArea.size()) : -1;
    // A name the generation did not write reads as one beyond the written names.
    const auto notWritten = static_cast<uint32_t>(formats::names::kNameNotWritten);
    auto isName = [&](uint32_t offset, int length) {
        return offset == notWritten || offset == areas::DeviceValueOffset(notWritten) ||
               (offset < nameLengths->size() && (*nameLengths)[offset] != 0xFF &&
                (length < 0 || (*nameLengths)[offset] == length));
    };
    auto isPlace = [&](int32_t place) {
        return place < 0 ||
               (static_cast<size_t>(place) < areaFacts->starts.size() && areaFacts->starts[place]);
    };
    const std::string areasOfAz =
        "its areas are not the " + Thousands(std::max<int64_t>(areaCount, 0)) + " of az.bin";

    // The hubs: what the records of "linkinfo.bin" name was tested in the walk.
    if (linksKnown) {
        linkCheck->tied = true;
        for (const char16_t* name : {u"az.bin", u"names.bin", u"mapdata1.biz", u"mapdata2.biz"}) {
            if (LengthCheck* check = usable(name))
                check->tied = true;
        }
    }
    if (usable(u"mapdata1.biz")) {
        for (const char16_t* name : {u"mapdatat.biz", u"polygons.biz"}) {
            if (LengthCheck* check = usable(name))
                check->tied = true;
        }
    }

    tie(u"stnl.bin", [&](Walker& walker, Ties& ties) {
        const uint32_t count = walker.U32(ni::kStreetListCountOffset);
        if (areaCount >= 0)
            ties.Test(count == areaCount, areasOfAz);
        Visited seen(walker.Size());
        for (uint32_t entry = 0; entry < count && nameLengths && !ties.Broken(); ++entry) {
            const ni::StreetEntry street = ni::DecodeStreetEntry(
                walker.Span(ni::kStreetListEntriesOffset + uint64_t{ni::kStreetEntrySize} * entry,
                            ni::kStreetEntrySize));
            for (uint32_t item = 0; item < street.count && !ties.Broken(); ++item) {
                const uint64_t at = street.itemsOffset + uint64_t{ni::kStreetItemSize} * item;
                if (!seen.First(at))
                    break;
                const uint32_t name = walker.U32(at + ni::kStreetItemNameOffset);
                ties.Test(isName(name, -1), "its street names are not those of names.bin");
            }
        }
    });

    tie(u"azbc.bin", [&](Walker& walker, Ties& ties) {
        const uint16_t count = walker.U16(areas::kAzbcCountOffset);
        if (areaCount >= 0)
            ties.Test(count == areaCount, areasOfAz);
        Visited seen(walker.Size());
        for (uint16_t area = 0; area < count && !ties.Broken(); ++area) {
            const areas::AzbcEntry entry = areas::DecodeAzbcEntry(
                walker.Span(areas::kAzbcEntriesOffset + uint64_t{areas::kAzbcEntrySize} * area,
                            areas::kAzbcEntrySize));
            if (areaFacts && area < areaFacts->placesOfArea.size())
                ties.Test(entry.pointerCount == areaFacts->placesOfArea[area] ||
                              (entry.pointerCount == 0 && entry.pointerTable == kNoOffset),
                          "its places are not those of az.bin");
            if (entry.pointerTable == kNoOffset || !nameLengths)
                continue;
            for (uint32_t p = 0; p < entry.pointerCount && !ties.Broken(); ++p) {
                const uint64_t pointer = entry.pointerTable + uint64_t{areas::kPointerSize} * p;
                if (!seen.First(pointer))
                    break;
                const uint32_t list = walker.U32(pointer);
                if (list == kNoOffset)
                    continue;
                const uint32_t values = walker.U32(list);
                for (uint32_t v = 0; v < values && !ties.Broken(); ++v) {
                    const uint64_t at =
                        list + areas::kListCountSize + uint64_t{areas::kStreetValueSize} * v;
                    if (!seen.First(at))
                        break;
                    const uint32_t value = walker.U32(at);
                    ties.Test(isName(areas::DeviceValueOffset(value),
                                     static_cast<int>(areas::DeviceValueLength(value))),
                              "its street names are not those of names.bin");
                }
            }
        }
    });

    tie(u"lfoidx.bin", [&](Walker& walker, Ties& ties) {
        if (linksKnown)
            ties.Test(walker.U32(li::kLfoCountOffset) == links.entries,
                      "its areas are not those of linkinfo.bin");
        WalkLfoIndex(
            walker, linksKnown,
            [&](uint32_t name) {
                if (nameLengths)
                    ties.Test(isName(name, -1), "its street names are not those of names.bin");
                return !ties.Broken();
            },
            [&](uint32_t record) {
                ties.Test(links.Holds(record), "its links are not those of linkinfo.bin");
                return !ties.Broken();
            });
    });

    tie(u"poi.bin", [&](Walker& walker, Ties& ties) {
        const std::optional<PoiLayout> layout = ReadPoiLayout(walker);
        if (layout && areaCount >= 0)
            ties.Test(layout->areaCount == areaCount, areasOfAz);
        if (!layout || ties.Broken())
            return;
        WalkPoints(walker, *layout, [&](const poi::Record& record) {
            if (linksKnown)
                ties.Test(links.Holds(record.LinkRecord()),
                          "its points lie on links linkinfo.bin does not hold");
            if (areaFacts)
                ties.Test(isPlace(record.place) && isPlace(record.secondPlace) &&
                              isPlace(record.thirdPlace),
                          "its points name places az.bin does not hold");
            return !ties.Broken();
        });
    });

    // "lsr.bin" is held to the records the links name by its own length; "lsrs.bin"
    // to the texts "lsr.bin" names.
    LengthCheck* pairCheck = usable(u"lsr.bin");
    if (pairCheck && linksKnown)
        pairCheck->tied = true;
    // Bytes after the texts "lsr.bin" names are appended to this map's file when the
    // texts before them are those it names, and another map's file when not.
    LengthCheck* textCheck = nullptr;
    for (LengthCheck& check : checks) {
        if (check.name == u"lsrs.bin" &&
            (check.state == State::kWhole || check.state == State::kDamaged))
            textCheck = &check;
    }
    std::unique_ptr<ByteSource> texts = textCheck ? open(u"lsrs.bin") : nullptr;
    if (pairCheck && pairCheck->tied && texts) {
        // Each text is written for a record that names it.
        Ties ties;
        const std::optional<std::vector<bool>> starts = TextStarts(*texts, textCheck->needed);
        const std::vector<uint8_t> pairs = AllBytes(*open(u"lsr.bin"));
        std::vector<bool> named(starts ? starts->size() : 0);
        for (size_t at = ni::kDevicePairsOffset; starts && at + ni::kPairSize <= pairs.size();
             at += ni::kPairSize) {
            const ni::NamePair pair = ni::DecodeNamePair(pairs.data() + at);
            for (int32_t text : {pair.nameText, pair.exitText}) {
                const bool there =
                    text < 0 || (static_cast<size_t>(text) < starts->size() && (*starts)[text]);
                ties.Test(there, "the texts lsr.bin names are not there");
                if (text >= 0 && there)
                    named[text] = true;
            }
        }
        ties.Test(starts && named == *starts, "it holds texts lsr.bin does not name");
        ties.Apply(textCheck);
    }

    // Street types: the codes the names use, and the types the abbreviations name.
    // A type is written in the letters of the map's names; a byte of another kind
    // is the file's own damage, whatever the other file says.
    auto typeText = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
                   c == '.' || c == '\'';
        });
    };
    std::vector<std::string> types;
    LengthCheck* typeCheck = usable(u"sttypes.bin");
    if (std::unique_ptr<ByteSource> typeFile = file(u"sttypes.bin")) {
        Ties ties;
        const std::vector<uint8_t> bytes = AllBytes(*typeFile);
        if (bytes.size() >= st::kNamesOffset) {
            const uint32_t count = LoadU32(bytes.data() + st::kCountOffset);
            for (size_t at = st::kNamesOffset; at < bytes.size() && types.size() < count;) {
                const auto* nul = static_cast<const uint8_t*>(
                    std::memchr(bytes.data() + at, 0, bytes.size() - at));
                if (!nul)
                    break;
                types.emplace_back(reinterpret_cast<const char*>(bytes.data() + at),
                                   nul - (bytes.data() + at));
                at = static_cast<size_t>(nul - bytes.data()) + 1;
            }
            for (size_t type = 0; type < types.size(); ++type) {
                if (!typeText(types[type])) {
                    typeCheck->state = State::kDamaged;
                    typeCheck->reason = "its street type " + Thousands(type + 1) +
                                        " holds a byte no street type has";
                    break;
                }
            }
            // Code 0 is no type; code k the k-th name. One name item beyond the
            // types while every other is within them is that record's damage.
            uint32_t beyond = 0;
            for (size_t code = count + size_t{1}; code < links.itemsOfTypeCode.size(); ++code)
                beyond += links.itemsOfTypeCode[code];
            if (linksKnown && beyond == 1 && links.maxTypeCode > 1 &&
                typeCheck->state == State::kWhole) {
                linkCheck->state = State::kDamaged;
                linkCheck->reason = "a name item's street type is none of sttypes.bin's";
            } else if (linksKnown) {
                ties.Test(links.maxTypeCode <= static_cast<int64_t>(count),
                          "the street types the links use are not there");
            }
        }
        ties.Apply(usable(u"sttypes.bin"));
    }
    if (std::unique_ptr<ByteSource> words = file(u"strabbr.bin"); words) {
        LengthCheck* wordCheck = usable(u"strabbr.bin");
        const std::vector<uint8_t> bytes = AllBytes(*words);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The lines after the version's, up to the end line: "WORD=TYPE".
        std::map<std::string, int, std::less<>> missing;  // a type sttypes.bin lacks: its lines
        bool tested = false;
        size_t at = text.find(st::kVersionKey);
        at = at == std::string_view::npos ? text.size() : text.find(st::kLineEnd, at);
        for (int number = 2; at != std::string_view::npos && at < text.size(); ++number) {
            at += std::strlen(st::kLineEnd);
            const size_t end = text.find(st::kLineEnd, at);
            const std::string_view line =
                text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            if (line.rfind(st::kEndKey, 0) == 0)
                break;
            const size_t equals = line.find('=');
            if (equals == std::string_view::npos || !typeText(line.substr(0, equals)) ||
                !typeText(line.substr(equals + 1))) {
                wordCheck->state = State::kDamaged;
                wordCheck->reason = "its line " + Thousands(number) + " is no word and street type";
                break;
            }
            if (typeCheck && typeCheck->state == State::kWhole) {
                tested = true;
                const std::string_view type = line.substr(equals + 1);
                if (std::find(types.begin(), types.end(), type) == types.end())
                    ++missing[std::string(type)];
            }
            at = end;
        }
        if (wordCheck && wordCheck->state == State::kWhole && typeCheck &&
            typeCheck->state == State::kWhole) {
            // One changed byte of "strabbr.bin" changes one line: a type that two of its
            // lines name and "sttypes.bin" lacks is the types' damage. A type one line
            // names could be either's.
            const auto lacked = std::find_if(missing.begin(), missing.end(),
                                             [](const auto& type) { return type.second >= 2; });
            if (lacked != missing.end()) {
                typeCheck->state = State::kMisplaced;
                typeCheck->reason =
                    "it lacks the street type " + lacked->first + " that strabbr.bin names";
            } else if (!missing.empty()) {
                const std::string which =
                    " (" + missing.begin()->first + "); which of the two is wrong cannot be told";
                typeCheck->state = State::kMisplaced;
                typeCheck->reason = "it and strabbr.bin disagree on a street type" + which;
                wordCheck->state = State::kMisplaced;
                wordCheck->reason = "it and sttypes.bin disagree on a street type" + which;
            } else if (tested) {
                wordCheck->tied = true;
            }
        }
    }
}

// Every block of the grid files inflates and holds together: a block zeroed behind
// its head (its size kept) otherwise reads as a cell without roads or rivers to some
// readers and fails others, and a few bytes changed in a stream can inflate to the
// raw size with other roads or rivers in it. Cells that name one block share its
// verdict.
void InflateBlocks(const FileOpener& open, const BlockInflater& inflate, BlockVerdicts& inflated,
                   std::vector<LengthCheck>& checks) {
    std::vector<uint8_t> raw;
    for (LengthCheck& check : checks) {
        if (check.state != State::kWhole ||
            (!IsContainerName(check.name) && check.name != u"polygons.biz"))
            continue;
        std::unique_ptr<ByteSource> file = open(check.name);
        const std::optional<Grid> grid = file ? ReadGrid(*file, true) : std::nullopt;
        if (!grid)
            continue;
        std::vector<std::pair<uint32_t, uint32_t>> cells;  // block, cell
        for (uint32_t cell = 0; cell < grid->cells.size(); ++cell) {
            if (grid->cells[cell])
                cells.emplace_back(grid->cells[cell], cell);
        }
        std::sort(cells.begin(), cells.end());
        GridBlocks& known = inflated.Of(check.name);
        std::string fault;
        for (size_t at = 0; at < cells.size() && fault.empty(); ++at) {
            if (at > 0 && cells[at].first == cells[at - 1].first)
                continue;
            const BlockVerdict* seen = known.Find(cells[at].first);
            const BlockVerdict verdict =
                seen ? *seen
                     : JudgeBlock(*file, grid->head, cells[at].first, cells[at].second, inflate,
                                  known.judge, raw);
            const std::string cell = "the block of cell " + Thousands(cells[at].second);
            if (!verdict.inflates)
                fault = cell + " does not inflate";
            else if (!verdict.fault.empty())
                fault = cell + ": " + verdict.fault;
        }
        if (fault.empty())
            fault = known.judge.Finish();
        if (!fault.empty()) {
            check.state = State::kDamaged;
            check.reason = fault;
        }
    }
}

}  // namespace

std::unique_ptr<ByteSource> OpenHostFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return nullptr;
    const uintmax_t size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in)
        return nullptr;
    return std::make_unique<HostFile>(std::move(in), size);
}

LengthCheck CheckFile(std::u16string_view name, ByteSource& file, const Context& context) {
    LengthCheck check;
    check.name = name;
    check.size = file.Size();
    Walker walker(file);
    try {
        const char* magic = MagicOf(name);
        const bool own = name == u"namdict.bin"
                             ? walker.HasMagic(formats::namdict::kRegionMagic) ||
                                   walker.HasMagic(formats::namdict::kCityMagic)
                             : !magic || std::memcmp(walker.Bytes(0, 4).data(), magic, 4) == 0;
        if (!own) {
            const std::vector<uint8_t> found = walker.Bytes(0, 4);
            check.state = State::kUnrecognised;
            check.found.assign(found.begin(), found.end());
            check.expected.assign(magic ? magic : formats::namdict::kRegionMagic, 4);
            return check;
        }
        check.needed = StructureEnd(name, walker, context);
    } catch (const Short& cut) {
        check.needed = std::max(cut.end, check.size + 1);
    } catch (const Unexplained& unexplained) {
        check.state = State::kDamaged;
        check.needed = check.size;
        check.reason = unexplained.reason;
        return check;
    }
    check.state = check.needed > check.size ? State::kCut : State::kWhole;
    if (check.needed < check.size) {
        // Bytes the structure does not explain: a body zeroed behind its magic, or
        // something appended.
        check.state = State::kDamaged;
        check.reason = "its structure holds " + Thousands(check.needed);
    }
    const std::string& fault = name == u"linkinfo.bin" ? context.linkFault
                               : name == u"lsr.bin"    ? context.pairFault
                                                       : std::string();
    if (check.state == State::kWhole && !fault.empty()) {
        check.state = State::kDamaged;
        check.reason = fault;
    }
    return check;
}

std::vector<LengthCheck> CheckMapFiles(const FileOpener& openFile, const BlockInflater& inflate) {
    // Each file is opened once for the whole check, however many of its parts read it.
    std::map<std::u16string, std::unique_ptr<ByteSource>, std::less<>> opened;
    const FileOpener open = [&](std::u16string_view name) -> std::unique_ptr<ByteSource> {
        auto at = opened.find(name);
        if (at == opened.end())
            at = opened.emplace(name, openFile(name)).first;
        return at->second ? std::make_unique<LentFile>(*at->second) : nullptr;
    };
    LinkFacts links;
    const Context context = ContextOf(open, links);
    std::vector<LengthCheck> checks;
    auto check = [&](std::u16string_view name, const Context& with) {
        std::unique_ptr<ByteSource> file = open(name);
        if (file)
            return CheckFile(name, *file, with);
        LengthCheck missing;
        missing.name = name;
        return missing;
    };
    for (const char16_t* name : map_set::kFileNames)
        checks.push_back(check(name, context));
    BlockVerdicts inflated;
    PlaceContainers(open, context, links, inflate, inflated, checks);
    // What a refused file says of another says nothing: "lsr.bin" is held to the
    // records a "linkinfo.bin" of this map names, "lsrs.bin" to the texts of those.
    auto at = [&](std::u16string_view name) -> LengthCheck& {
        return *std::find_if(checks.begin(), checks.end(),
                             [&](const LengthCheck& c) { return c.name == name; });
    };
    Context without = context;
    without.lastTextOffset = -1;
    without.textsNamed = false;
    const bool linksWhole = at(u"linkinfo.bin").state == State::kWhole;
    if (!linksWhole) {
        without.linksWalked = false;
        without.lastPairOffset = -1;
        if (at(u"lsr.bin").state != State::kMissing)
            at(u"lsr.bin") = check(u"lsr.bin", without);
    }
    if ((!linksWhole || at(u"lsr.bin").state != State::kWhole) &&
        at(u"lsrs.bin").state != State::kMissing)
        at(u"lsrs.bin") = check(u"lsrs.bin", without);
    TieFiles(open, context, links, checks);
    if (inflate)
        InflateBlocks(open, inflate, inflated, checks);
    return checks;
}

std::vector<LengthCheck> CheckHostMapFolder(const std::filesystem::path& folder,
                                            const BlockInflater& inflate) {
    return CheckMapFiles(
        [&folder](std::u16string_view name) {
            return OpenHostFile(folder / std::filesystem::path(std::u16string(name)));
        },
        inflate);
}

LengthCheck CheckDiscGridFile(const std::filesystem::path& path) {
    const std::u16string name = path.u16string();
    std::unique_ptr<ByteSource> file = OpenHostFile(path);
    if (!file) {
        LengthCheck missing;
        missing.name = name;
        return missing;
    }
    // No magic of its own to hold it to: the grid's structure is read whatever it is.
    return CheckFile(name, *file, Context{});
}

std::string DescribeCheck(const LengthCheck& check) {
    const std::string name = std::filesystem::path(check.name).string();
    switch (check.state) {
        case State::kMissing:
            return name + ": missing";
        case State::kUnrecognised:
            return name + ": " + Bytes(check.size) + ", of another kind (" +
                   Printable(check.found) + ", not " + check.expected + ")";
        case State::kMisplaced:
            return name + ": " + Bytes(check.size) + ", not this map's " + name + " (" +
                   check.reason + ")";
        case State::kDamaged:
            return name + ": " + Bytes(check.size) + ", not whole (" + check.reason + ")";
        case State::kWhole:
            if (!check.tied)
                return name + ": " + Bytes(check.size) + ", unchecked (its structure holds " +
                       Thousands(check.needed) + "; nothing of the other files ties it to them)";
            return name + ": " + Bytes(check.size) + ", whole (its structure holds " +
                   Thousands(check.needed) + ")";
        case State::kCut:
            break;
    }
    return name + ": " + Bytes(check.size) + ", cut short of at least " + Thousands(check.needed);
}

}  // namespace formats::map_files
