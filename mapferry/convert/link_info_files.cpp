/*
 * Converts the link-info file and its lfo name index for a map cut. ReadSourceGrids reads the
 * column and row counts of the two source grids that cell words are placed in.
 * CLinkInfoConverter::ReadSource loads the entry table. Its Write inflates each chosen entry's
 * block and keeps the records whose cell lies in the cut's output window. It renumbers their
 * places, names and name pairs, appends them re-encoded, and records in m_offsets where each
 * source record landed. CLfoIdxConverter::Write renumbers lfo list items through a record offset
 * table it is given and keeps only names left with items.
 */
#include "mapferry/convert/link_info_files.h"

#include <algorithm>
#include <new>

#include "formats/compressed_block.h"
#include "formats/link_info.h"
#include "formats/map_container.h"
#include "mapferry/convert/compressed_block.h"
#include "mapferry/convert/file_services.h"

namespace li = formats::link_info;
namespace mc = formats::map_container;
using convert_io::Fits;
using convert_io::JoinFolder;
using convert_io::OutputFile;
using convert_io::SourceFile;

namespace {

// The smallest record: cell word, flags, address word and the left place.
constexpr uint64_t kMinRecordSize = li::kBaseSize + li::kPlaceSize;

// The bytes that follow a record's 8-byte base, from its flags and address word,
// read in the order of li::DecodeRecord.
size_t RecordTailSize(uint16_t flags, uint16_t addressWord) {
    // The tail length follows the flags and address word: each part is present unless a flag says
    // it repeats another. With flags and address word both zero, the tail is the left place plus
    // the right place, so 2 × kPlaceSize, with no ranges, name pair or items.
    size_t size = li::kPlaceSize;  // left place
    if (addressWord & li::kLeftKindMask) {
        size += li::kRangeSize;
    }
    if (addressWord & li::kRightKindMask) {
        size += li::kRangeSize;
    }
    // The right place is stored only when it is not flagged as the left place over again.
    if (!(flags & li::kFlagRightPlaceIsLeftPlace)) {
        size += li::kPlaceSize;
    }
    if ((flags & li::kFlagLeftAlt) && !(flags & li::kFlagLeftAltIsLeftPlace)) {
        size += li::kPlaceSize;
    }
    // The right alternative is stored only when it repeats neither the left alternative nor the
    // right place.
    if ((flags & li::kFlagRightAlt) &&
        !(flags & (li::kFlagRightAltIsLeftAlt | li::kFlagRightAltIsRightPlace))) {
        size += li::kPlaceSize;
    }
    if (flags & li::kFlagLeftExtra) {
        size += li::kPlaceSize;
    }
    if ((flags & li::kFlagRightExtra) && !(flags & li::kFlagRightExtraIsLeftExtra)) {
        size += li::kPlaceSize;
    }
    if (addressWord & li::kHasNamePair) {
        size += li::kNamePairSize;
    }
    // The low flag bits count the name items that close the record, each kNameItemSize bytes.
    return size + (flags & li::kItemCountMask) * li::kNameItemSize;
}

// Reads the next record of an inflating block; false when the block ends or is
// damaged before the record does.
bool ReadRecord(CBlockStreamReader& reader, std::vector<uint8_t>& bytes, li::Record* record) {
    // The base is read first because its flags and address word decide the tail's length; the tail
    // is then read into the same buffer right after it.
    bytes.resize(li::kBaseSize);
    if (reader.Read(bytes.data(), li::kBaseSize) != 0) {
        return false;
    }
    const size_t tail = RecordTailSize(li::LoadU16(bytes.data() + li::kFlagsOffset),
                                       li::LoadU16(bytes.data() + li::kAddressWordOffset));
    bytes.resize(li::kBaseSize + tail);
    if (reader.Read(bytes.data() + li::kBaseSize, static_cast<DWORD>(tail)) != 0) {
        return false;
    }
    // The decoder must consume exactly the bytes read; any other count means the tail size and the
    // decoder disagree, and the record is treated as damaged.
    return li::DecodeRecord(bytes.data(), bytes.size(), *record) == bytes.size();
}

// A record's cell in its layer's source grid, and where it lies in the cut's
// output window of that layer; false when the window cannot hold it.
struct CellPlace {
    // 1 when the cell word carries kDetailedCell, else 0; it picks both the source grid and the
    // cut's window.
    int layer = 0;
    int32_t column = 0;
    int32_t row = 0;
    // The source word's detailed bit joined to the cell's index in the output window.
    uint32_t outputWord = 0;
};

// The low bits of the cell word count cells row by row across the source grid. With 100 columns,
// index 250 is column 50, row 2. In a window starting at column 40, row 1, 20 columns wide, that
// becomes column 10, row 1, and output index 10 + 1 × 20 = 30.
bool PlaceCell(uint32_t cellWord, const SourceGrids& grids, const CMapCut& cut, CellPlace* place) {
    place->layer = (cellWord & li::kDetailedCell) ? 1 : 0;
    const SourceGrid& grid = grids[place->layer];
    const uint32_t index = cellWord & li::kCellIndexMask;
    // An empty grid has no cells, and a zero column count would divide by zero below.
    if (grid.columns <= 0 || grid.rows <= 0) {
        return false;
    }
    place->column = static_cast<int32_t>(index % static_cast<uint32_t>(grid.columns));
    place->row = static_cast<int32_t>(index / static_cast<uint32_t>(grid.columns));
    // The modulo keeps the column inside the grid; only the row can run past it.
    if (place->row >= grid.rows) {
        return false;
    }
    const CutWindow& window = cut.m_window[place->layer];
    const int64_t column = int64_t{place->column} - window.firstColumn;
    const int64_t row = int64_t{place->row} - window.firstRow;
    if (column < 0 || column >= window.columnCount || row < 0 || row >= window.rowCount) {
        return false;
    }
    // The offsets are inside the window here, so the index is not negative; it must still fit the
    // index mask that the cell word keeps for it.
    const uint64_t output = static_cast<uint64_t>(column + row * window.columnCount);
    if (output > li::kCellIndexMask) {
        return false;
    }
    place->outputWord = (cellWord & li::kDetailedCell) | static_cast<uint32_t>(output);
    return true;
}

// Widens the name's kept house-number span with the numbers each addressed side admits under its
// parity. A name still holding kNoHouseNumberYet at both ends takes the side's span as it is;
// later sides only lower the low end and raise the high end. Sides whose kind bits are zero are
// left out.
void FoldHouseNumbers(KeptLinkNames& kept, uint32_t name, const li::Record& record) {
    auto fold = [&](const li::HouseRange& range, li::Parity parity) {
        const li::AdmittedNumbers numbers = li::Admitted(range, parity);
        // A range that admits no number of its parity yields highest below lowest and changes
        // nothing.
        if (numbers.highest < numbers.lowest) {
            return;
        }
        const auto low = static_cast<int32_t>(numbers.lowest);
        const auto high = static_cast<int32_t>(numbers.highest);
        if (kept.lowest[name] == kNoHouseNumberYet && kept.highest[name] == kNoHouseNumberYet) {
            kept.lowest[name] = low;
            kept.highest[name] = high;
        } else {
            kept.lowest[name] = std::min(kept.lowest[name], low);
            kept.highest[name] = std::max(kept.highest[name], high);
        }
    };
    if (li::LeftKind(record.addressWord) != 0) {
        fold(record.left, li::LeftParity(record.addressWord));
    }
    if (li::RightKind(record.addressWord) != 0) {
        fold(record.right, li::RightParity(record.addressWord));
    }
}

}  // namespace

// Only each container's header is read: layer 0 from mapdata1.raz, layer 1 from mapdata21.raz. A
// failed open, short read or wrong magic returns false, with any earlier layer already stored.
bool ReadSourceGrids(LPCWSTR sourceFolder, SourceGrids* grids) {
    const char16_t* names[2] = {u"mapdata1.raz", u"mapdata21.raz"};
    for (int layer = 0; layer < 2; ++layer) {
        SourceFile file;
        uint8_t header[mc::kHeaderSize];
        if (!file.Open(JoinFolder(sourceFolder, names[layer])) ||
            !file.Read(header, sizeof header) ||
            !std::equal(mc::kMagic, mc::kMagic + mc::kMagicSize, header)) {
            return false;
        }
        const mc::GridHeader grid = mc::DecodeHeader(header);
        (*grids)[layer] = {grid.columns, grid.rows};
    }
    return true;
}

// ---- "linkinfo.bin" ----------------------------------------------------------------

void CLinkInfoConverter::ReadSource(LPCWSTR sourceFolder) {
    // State is cleared first so nothing from an earlier read is left; a missing linkinfo.raz is
    // not a failure here, and Write then returns 1.
    m_index.clear();
    m_entryCount = 0;
    if (!m_source.Open(JoinFolder(sourceFolder, u"linkinfo.raz"))) {
        return;
    }
    m_source.CheckMagic(li::kLinkInfoMagic);
    // The entry count is checked against the file length before the table is sized from it, so a
    // damaged count cannot ask for more bytes than the file holds.
    if (!m_source.ReadU32(&m_entryCount) ||
        !Fits(li::kEntriesOffset, m_entryCount, li::kEntrySize, m_source.Length())) {
        convert_io::Fail(kLinkInfoWhollyReadLine);
    }
    m_index.resize(size_t{m_entryCount} * li::kEntrySize);
    if (!m_source.Read(m_index.data(), m_index.size())) {
        convert_io::Fail(kLinkInfoWhollyReadLine);
    }
}

// Returns 1 when no source was read, kConvertCancelled when cancelled, else 0. The head is written
// first with the chosen source entries as placeholders. Each chosen entry's block is then
// inflated, its pair table checked against the entry's record count and reserved in the output,
// and its kept records appended. The pair table and the entry are patched once their offsets and
// counts are known, and the head is rewritten last.
int CLinkInfoConverter::Write(LPCWSTR /*sourceFolder*/, LPCWSTR temporaryFolder,
                              const NameOffsetTable& names, const PlaceOffsetTable& places,
                              const SourceGrids& grids, CLsrConverter& namePairs) {
    if (!m_source.IsOpen()) {
        return 1;
    }
    // Records are numbered over the whole file, entry by entry. A count no block of
    // this file could hold is damage, caught before the table is made for it.
    std::vector<uint32_t> firstRecord(m_entryCount);
    // The sum is kept in 64 bits so many large counts cannot wrap before the check below.
    uint64_t total = 0;
    for (uint32_t e = 0; e < m_entryCount; ++e) {
        firstRecord[e] = static_cast<uint32_t>(total);
        total += li::DecodeEntry(m_index.data() + e * li::kEntrySize).recordCount;
    }
    // Each source record takes at least kMinRecordSize bytes raw and a block inflates to at most
    // kMaxRatio times its size, so the file cannot hold more records than this.
    const uint64_t mostRecords =
        m_source.Length() * formats::compressed_block::kMaxRatio / kMinRecordSize;
    // A larger total, or one past kCellIndexMask, is taken as damage.
    if (total > mostRecords || total > li::kCellIndexMask) {
        convert_io::Fail(kLinkInfoAllocationLine);
    }
    try {
        // m_offsets is indexed by source record number; records that are not written keep
        // kNotRenumbered.
        m_offsets.assign(static_cast<size_t>(total), kNotRenumbered);
        m_usedPlaces.assign(places.size(), 0);
        m_keptNames.used.assign(names.size(), 0);
        m_keptNames.lowest.assign(names.size(), kNoHouseNumberYet);
        m_keptNames.highest.assign(names.size(), kNoHouseNumberYet);
    } catch (const std::bad_alloc&) {
        convert_io::Fail(kLinkInfoAllocationLine);
    }

    OutputFile out(temporaryFolder);
    if (!out.Create(JoinFolder(temporaryFolder, u"linkinfo.bin"))) {
        convert_io::Fail(kLinkInfoCreateLine);
    }
    const uint32_t chosen = static_cast<uint32_t>(m_cut.ChosenCount());
    // Each entry slot holds the chosen source entry for now and is overwritten with the output
    // block's offset and kept count once that block is written.
    std::vector<uint8_t> head(li::kEntriesOffset + size_t{chosen} * li::kEntrySize);
    std::copy(li::kLinkInfoMagic, li::kLinkInfoMagic + li::kMagicSize, head.begin());
    li::StoreU32(head.data() + li::kEntryCountOffset, chosen);
    for (uint32_t i = 0; i < chosen; ++i) {
        const uint32_t entry = m_cut.ChosenEntry(static_cast<int>(i));
        // A chosen entry number past the source table is reported as a block fault.
        if (entry >= m_entryCount) {
            convert_io::Fail(kLinkInfoBlockLine);
        }
        std::copy_n(m_index.begin() + size_t{entry} * li::kEntrySize, li::kEntrySize,
                    head.begin() + li::EntryOffset(i));
    }
    out.Write(head);

    std::vector<uint8_t> pairTable(li::kPairTableSize);
    std::vector<uint8_t> recordBytes;
    std::vector<uint8_t> encoded;
    for (uint32_t i = 0; i < chosen; ++i) {
        const uint32_t entry = m_cut.ChosenEntry(static_cast<int>(i));
        const bool wholly = m_cut.IsWhollyChosen(static_cast<int>(i));
        // Read faults are reported on a line that tells a wholly chosen entry from a partly chosen
        // one.
        const int readLine = wholly ? kLinkInfoWhollyReadLine : kLinkInfoPartlyReadLine;
        const li::Entry source = li::DecodeEntry(m_index.data() + size_t{entry} * li::kEntrySize);

        CFile* stream = m_source.StreamAt(source.blockOffset);
        if (!stream) {
            convert_io::Fail(kLinkInfoBlockLine);
        }
        CBlockStreamReader reader(stream);
        if (reader.Begin() != 0) {
            convert_io::Fail(kLinkInfoBlockLine);
        }
        if (reader.Read(pairTable.data(), static_cast<DWORD>(pairTable.size())) != 0) {
            convert_io::Fail(readLine);
        }
        uint64_t counted = 0;
        for (int p = 0; p < li::kPairEntries; ++p) {
            counted += li::DecodePairEntry(pairTable.data() + li::PairEntryOffset(p)).count;
        }
        // The pair counts must add up to the entry's record count, or the numbering from
        // firstRecord would drift into the next entry's records.
        if (counted != source.recordCount) {
            convert_io::Fail(readLine);
        }
        // The pair table's place is taken now; its counts and first offsets are known only after
        // the records, and it is rewritten there with WriteAt.
        const uint32_t blockOffset = static_cast<uint32_t>(out.Position());
        out.Write(pairTable);

        // Numbering goes on through skipped records too, since the loop header advances it on
        // continue, so m_offsets stays indexed by source record number.
        uint32_t number = firstRecord[entry];
        uint32_t kept = 0;
        for (int p = 0; p < li::kPairEntries; ++p) {
            const uint32_t count =
                li::DecodePairEntry(pairTable.data() + li::PairEntryOffset(p)).count;
            // Starts with count zero; first is set by the first record kept for this pair.
            li::PairEntry written;
            for (uint32_t k = 0; k < count; ++k, ++number) {
                if (convert_io::Cancelled(m_pCancel)) {
                    return convert_io::kConvertCancelled;
                }
                li::Record record;
                if (!ReadRecord(reader, recordBytes, &record)) {
                    convert_io::Fail(readLine);
                }
                // A record whose cell the output grid cannot hold has no link in the
                // installed map, and its cell word could not be written truly.
                CellPlace cell;
                // A partly chosen entry keeps only the records whose cell the cut contains; a
                // wholly chosen one keeps every record the window can hold.
                if (!PlaceCell(record.cellWord, grids, m_cut, &cell) ||
                    (!wholly && !m_cut.ContainsCell(cell.layer, cell.column, cell.row))) {
                    continue;
                }
                // Names and house-number spans are gathered only from partly chosen entries; name
                // numbers outside the name table are passed over.
                if (!wholly) {
                    for (const li::NameItem& item : record.items) {
                        if (item.name >= names.size()) {
                            continue;
                        }
                        m_keptNames.used[item.name] = 1;
                        if (item.flags & li::kItemHouseNumbers) {
                            FoldHouseNumbers(m_keptNames, item.name, record);
                        }
                    }
                }
                // Each of the six places is mapped through the place table. kNone stays as it is,
                // and a place outside the table or without an offset becomes kNotRenumbered; only
                // places that get an offset are marked used.
                int32_t* placeFields[] = {&record.leftPlace,       &record.rightPlace,
                                          &record.leftAlternative, &record.rightAlternative,
                                          &record.leftExtra,       &record.rightExtra};
                for (int32_t* value : placeFields) {
                    if (*value == li::kNone) {
                        continue;
                    }
                    const uint32_t place = static_cast<uint32_t>(*value);
                    const uint32_t offset = place < places.size() ? places[place] : kNotRenumbered;
                    if (offset != kNotRenumbered) {
                        m_usedPlaces[place] = 1;
                    }
                    *value = static_cast<int32_t>(offset);
                }
                // After mapping, a record with only one side's place uses it for both sides.
                if (record.leftPlace == li::kNone) {
                    record.leftPlace = record.rightPlace;
                } else if (record.rightPlace == li::kNone) {
                    record.rightPlace = record.leftPlace;
                }
                for (li::NameItem& item : record.items) {
                    item.name = NameOffsetOf(names, item.name);
                }
                // The cell word now names the cell in the output window, with the detailed bit
                // kept.
                record.cellWord = cell.outputWord;
                if (record.addressWord & li::kHasNamePair) {
                    // The name pair is swapped for the number namePairs gives it.
                    record.namePair = namePairs.AddRecord(record.namePair);
                }

                const uint32_t offset = static_cast<uint32_t>(out.Position());
                // first is the output offset of the pair's first kept record; count tells how many
                // follow from there.
                if (written.count++ == 0) {
                    written.first = offset;
                }
                encoded.clear();
                li::EncodeRecord(record, encoded);
                out.Write(encoded);
                // Maps the source record number to its offset in linkinfo.bin.
                m_offsets[number] = offset;
                ++kept;
            }
            li::EncodePairEntry(written, pairTable.data() + li::PairEntryOffset(p));
        }
        // Overwrites the reserved pair table with the counts and first offsets of the kept
        // records.
        out.WriteAt(blockOffset, pairTable);
        // The entry now points at the output block and counts only its kept records.
        li::EncodeEntry({blockOffset, kept}, head.data() + li::EntryOffset(i));
    }
    out.WriteAt(0, head);
    out.Close();
    return 0;
}

// ---- "lfoidx.bin" ------------------------------------------------------------------

void CLfoIdxConverter::ReadSource(LPCWSTR sourceFolder) {
    // Unlike linkinfo.raz, a missing lfoidx.raz is a failure.
    m_index.clear();
    m_entryCount = 0;
    if (!m_source.Open(JoinFolder(sourceFolder, u"lfoidx.raz"))) {
        convert_io::Fail(kLfoSourceLine);
    }
    m_source.CheckMagic(li::kLfoIndexMagic);
    if (!m_source.ReadU32(&m_entryCount) ||
        !Fits(li::kLfoEntriesOffset, m_entryCount, li::kLfoEntrySize, m_source.Length())) {
        convert_io::Fail(kLfoIndexReadLine);
    }
    m_index.resize(size_t{m_entryCount} * li::kLfoEntrySize);
    if (!m_source.Read(m_index.data(), m_index.size())) {
        convert_io::Fail(kLfoIndexReadLine);
    }
}

namespace {

// One name's surviving list items, with the name already renumbered.
struct KeptList {
    uint32_t name = 0;
    std::vector<li::LfoItem> items;
};

// Reads the source list at `offset` (plain up to 3 items, else its items as one
// compressed block) and keeps the items whose record was kept, renumbered.
void ReadList(SourceFile& source, uint32_t offset, const LinkInfoOffsetTable& records,
              CBlockReader& block, std::vector<li::LfoItem>* kept) {
    // The list begins with its item count at offset.
    uint32_t count = 0;
    if (!source.Seek(offset) || !source.ReadU32(&count)) {
        convert_io::Fail(kLfoListReadLine);
    }
    std::vector<uint8_t> raw;
    const uint8_t* items = nullptr;
    // Short lists are stored plain after the count; longer ones are one compressed block starting
    // just after the count, which must inflate to exactly count items.
    if (count <= li::kMaxPlainListItems) {
        raw.resize(size_t{count} * li::kLfoItemSize);
        if (!source.Read(raw.data(), raw.size())) {
            convert_io::Fail(kLfoListReadLine);
        }
        items = raw.data();
    } else {
        CFile* stream = source.StreamAt(uint64_t{offset} + li::kListCountSize);
        block.SetSource(stream);
        if (!stream || block.ReadBlock() != 0 ||
            block.GetRawSize() != uint64_t{count} * li::kLfoItemSize) {
            convert_io::Fail(kLfoBlockReadLine);
        }
        // The items point into the block reader's buffer, which the next long list overwrites;
        // they are all decoded before returning.
        items = block.GetData();
    }
    kept->clear();
    for (uint32_t k = 0; k < count; ++k) {
        li::LfoItem item = li::DecodeLfoItem(items + size_t{k} * li::kLfoItemSize);
        // Items whose record was not written map to kNotRenumbered and are dropped.
        item.record = LinkInfoOffsetOf(records, item.record);
        if (item.record != kNotRenumbered) {
            kept->push_back(item);
        }
    }
}

}  // namespace

// Writes a zeroed head, then for each chosen entry its kept names: a new name table followed
// directly by each name's list, count first. An entry with no kept name keeps the default written
// entry. The head is rewritten last with every entry filled in. Returns kConvertCancelled when
// cancelled, else 0.
int CLfoIdxConverter::Write(LPCWSTR /*sourceFolder*/, LPCWSTR temporaryFolder,
                            const LinkInfoOffsetTable& records, const NameOffsetTable& names) {
    if (!m_source.IsOpen()) {
        convert_io::Fail(kLfoSourceLine);
    }
    OutputFile out(temporaryFolder);
    if (!out.Create(JoinFolder(temporaryFolder, u"lfoidx.bin"))) {
        convert_io::Fail(kLfoCreateLine);
    }
    const uint32_t chosen = static_cast<uint32_t>(m_cut.ChosenCount());
    std::vector<uint8_t> head(li::kLfoEntriesOffset + size_t{chosen} * li::kLfoEntrySize, 0);
    std::copy(li::kLfoIndexMagic, li::kLfoIndexMagic + li::kMagicSize, head.begin());
    li::StoreU32(head.data() + li::kLfoCountOffset, chosen);
    out.Write(head);

    std::vector<uint8_t> table;
    std::vector<KeptList> lists;
    CBlockReader block;  // its buffer serves every long list
    for (uint32_t i = 0; i < chosen; ++i) {
        if (convert_io::Cancelled(m_pCancel)) {
            return convert_io::kConvertCancelled;
        }
        const uint32_t entry = m_cut.ChosenEntry(static_cast<int>(i));
        if (entry >= m_entryCount) {
            convert_io::Fail(kLfoIndexReadLine);
        }
        const li::LfoEntry source =
            li::DecodeLfoEntry(m_index.data() + size_t{entry} * li::kLfoEntrySize);
        li::LfoEntry written;  // -1 and 0: no kept name
        lists.clear();
        // An entry with no name table, or an empty one, gets no names.
        if (source.nameTable != static_cast<uint32_t>(li::kNone) && source.nameCount > 0) {
            // The table is bounds-checked against the file before it is sized from nameCount.
            if (!Fits(source.nameTable, source.nameCount, li::kLfoNameSize, m_source.Length())) {
                convert_io::Fail(kLfoIndexReadLine);
            }
            try {
                table.resize(size_t{source.nameCount} * li::kLfoNameSize);
            } catch (const std::bad_alloc&) {
                convert_io::Fail(kLfoAllocationLine);
            }
            if (!m_source.Seek(source.nameTable) || !m_source.Read(table.data(), table.size())) {
                convert_io::Fail(kLfoIndexReadLine);
            }
            KeptList list;
            for (uint32_t k = 0; k < source.nameCount; ++k) {
                const li::LfoName name = li::DecodeLfoName(table.data() + k * li::kLfoNameSize);
                // ReadList leaves only items whose record survived; a name whose list comes back
                // empty is dropped.
                ReadList(m_source, name.list, records, block, &list.items);
                if (!list.items.empty()) {
                    list.name = NameOffsetOf(names, name.name);
                    lists.push_back(std::move(list));
                    // The moved-from list is reset so the next kept name starts clean.
                    list = KeptList();
                }
            }
        }
        if (!lists.empty()) {
            written.nameTable = static_cast<uint32_t>(out.Position());
            written.nameCount = static_cast<uint32_t>(lists.size());
            table.assign(lists.size() * li::kLfoNameSize, 0);
            // Lists are laid out right after the new name table. With the table at P and two
            // names, the first list starts at P + 2 × kLfoNameSize, and the second kListCountSize
            // plus the first list's items × kLfoItemSize later.
            uint64_t listOffset = out.Position() + table.size();
            for (size_t k = 0; k < lists.size(); ++k) {
                li::EncodeLfoName({lists[k].name, static_cast<uint32_t>(listOffset)},
                                  table.data() + k * li::kLfoNameSize);
                listOffset += li::kListCountSize + lists[k].items.size() * li::kLfoItemSize;
            }
            out.Write(table);
            uint8_t item[li::kLfoItemSize];
            for (const KeptList& list : lists) {
                out.WriteU32(static_cast<uint32_t>(list.items.size()));
                for (const li::LfoItem& kept : list.items) {
                    li::EncodeLfoItem(kept, item);
                    out.Write(item, sizeof item);
                }
            }
        }
        li::EncodeLfoEntry(written, head.data() + li::LfoEntryOffset(i));
    }
    out.WriteAt(0, head);
    out.Close();
    return 0;
}
