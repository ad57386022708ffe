/*
 * Cuts the area files az.raw and azbc.raw down to the areas a map cut chooses, and writes them as
 * az.bin and azbc.bin in the temporary folder. Build must run first. It reads az.raw whole and
 * copies each chosen area's entry, names list and place records into m_az, moving each place's
 * parent to its new offset. It also keeps each place's new offset and alias link for the writers.
 * WriteAz then empties the texts of places nobody uses, and WriteAzbc copies the street lists of
 * used places with their name values moved to the written names. A source found damaged ends the
 * run through ReportSourceFault, which never returns.
 */
#include "mapferry/convert/area_files.h"

#include <algorithm>
#include <cstring>

#include "formats/areas.h"
#include "mapferry/convert/file_services.h"

namespace az = formats::areas;

namespace {

// Lines of the internal-error reports.
constexpr int kLineOpenAzRaw = 2281;
constexpr int kLineAzRead = 2311;       // the head or an area entry
constexpr int kLineAzChosen = 2320;     // a chosen list entry beyond the areas
constexpr int kLineAzNamesRead = 2330;  // a names list
constexpr int kLineAzTooLarge = 2366;   // offsets beyond 31 bits
constexpr int kLineAzPlaceRead = 2452;  // a place record or its parent
constexpr int kLineAzCounts = 2534;     // counts beyond the file
constexpr int kLineOpenAzBin = 3039;
constexpr int kLineWriteAzBin = 2909;
constexpr int kLineOpenAzbcRaw = 2620;
constexpr int kLineAzbcRead = 2635;  // the head or the entry table
constexpr int kLineCreateAzbc = 2646;
constexpr int kLineAzbcChosen = 2669;    // a chosen list entry beyond the entries
constexpr int kLineAzbcPointers = 2681;  // a pointer table
constexpr int kLineAzbcList = 2721;      // a list's count
constexpr int kLineAzbcValues = 2759;    // a list's values
constexpr int kLineWriteAzbc = 2768;

// The sources are small next to the map containers; anything larger is not an
// area file.
constexpr size_t kMaxAzSource = size_t{256} << 20;
// az.raw may be up to 256 MiB and azbc.raw up to 1 GiB. Both limits are below 4 GiB, so the length
// cast to UINT in ReadWholeSource cannot cut off.
constexpr size_t kMaxAzbcSource = size_t{1} << 30;
// Device offsets keep bit 31 free for the parent kind.
constexpr size_t kMaxDeviceOffset = az::kParentValueMask;

// All ones marks an absent pointer table or street list. This holds in azbc.raw and in the
// 0xFF-filled tables written out.
constexpr uint32_t kNoPointer = 0xFFFFFFFFu;

// Appends the value in the byte order az::StoreU16 writes.
void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
    uint8_t bytes[2];
    az::StoreU16(bytes, value);
    // Byte by byte: a ranged insert here made the optimiser warn of a move out of
    // bounds that cannot happen.
    out.push_back(bytes[0]);
    out.push_back(bytes[1]);
}
// Appends the value in the byte order az::StoreU32 writes.
void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    az::StoreU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

// ---- Shared converter helpers ----------------------------------------------------

int AreaOfPlace(const AreaFirstPlaceTable& areas, uint32_t placeOffset) {
    // The table must be ascending. The last area whose first place offset is at or before
    // placeOffset owns it: with {0, 100, 250}, offset 120 stops upper_bound at 250 (index 2) and
    // gives area 1. An offset below the first gives -1.
    auto after = std::upper_bound(areas.begin(), areas.end(), placeOffset);
    return after == areas.begin() ? -1 : static_cast<int>(after - areas.begin()) - 1;
}

// Any nonzero answer from ReportCorruptedFile ends the run as a corrupted file; otherwise the
// source is taken as it stands.
int RequireSourceMagic(CFile& source, const char* magic) {
    if (ReportCorruptedFile(source, magic) != 0) {
        convert_io::EndRunAfterCorruptedFile();
    }
    return 0;
}

// The reports' texts name no file: the damaged source is noted first, for a run
// without dialogs to name it.
[[noreturn]] void ReportSourceFault(const std::u16string& path, std::u16string_view fault,
                                    int line) {
    NoteFileFault(path, fault);
    ReportInternalError(0, line);
}

// Returns false only when the file cannot be opened, leaving the report to the caller. The magic
// is checked before the length, and any later failure goes to ReportSourceFault. So true means
// bytes holds the whole file.
bool ReadWholeSource(const std::u16string& path, const char* magic, size_t limit,
                     std::vector<uint8_t>& bytes, int readLine) {
    CFile source;
    if (!source.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
        return false;
    }
    RequireSourceMagic(source, magic);
    try {
        const ULONGLONG length = source.GetLength();
        if (length > limit) {
            ReportSourceFault(path, u"cannot be read, or is larger than any such file", readLine);
        }
        // Sized to the length first, so a read that returns fewer bytes is caught by the
        // comparison below.
        bytes.assign(static_cast<size_t>(length), 0);
        source.SeekToBegin();
        if (source.Read(bytes.data(), static_cast<UINT>(length)) != length) {
            ReportSourceFault(path, u"cannot be read, or is larger than any such file", readLine);
        }
    } catch (CException* error) {
        // MFC exceptions are thrown as heap objects the catcher must Delete.
        error->Delete();
        ReportSourceFault(path, u"cannot be read, or is larger than any such file", readLine);
    }
    return true;
}

// The file is created or emptied first, so an empty byte vector still leaves a file of length
// zero. A failed write aborts the file before the write error is reported.
void WriteWholeOutput(const std::u16string& path, const std::vector<uint8_t>& bytes,
                      LPCWSTR createText, int createLine, int writeLine) {
    CFile out;
    if (!out.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite)) {
        ReportInternalErrorFile(0, createText, createLine);
    }
    try {
        if (!bytes.empty()) {
            out.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        }
        out.Close();
    } catch (CException* error) {
        error->Delete();
        out.Abort();
        ReportInternalError(kErrorClassWrite, writeLine);
    }
}

// ---- CAzConverter ------------------------------------------------------------------

CAzConverter::CAzConverter(const CMapCut& cut) : m_cut(cut) {}

// m_built is cleared first, so a cancelled or unfinished build keeps both writers away. Returns 1
// on cancel and 0 when built. The temporary folder is not used here.
int CAzConverter::Build(LPCWSTR sourceFolder, LPCWSTR /*temporaryFolder*/) {
    m_built = false;
    std::vector<uint8_t> source;
    const std::u16string path = convert_io::JoinFolder(sourceFolder, u"az.raw");
    if (!ReadWholeSource(path, az::kAzMagic, kMaxAzSource, source, kLineAzRead)) {
        ReportInternalErrorFile(0, u"Error opening az.raw.", kLineOpenAzRaw);
    }
    const size_t size = source.size();
    if (size < az::kAreaEntriesOffset) {
        ReportSourceFault(path, u"its head or an area entry runs past its end", kLineAzRead);
    }
    // The count is 16 bits, so at most 65535 areas.
    const uint32_t areaCount = az::LoadU16(source.data() + az::kAreaCountOffset);

    // The source's area entries; names and places are numbered over the whole file.
    struct SourceEntry {
        size_t at = 0;  // of its name length byte
        az::AreaEntry fixed;
    };
    std::vector<SourceEntry> entries(areaCount);
    m_sourceAreas.assign(areaCount, {});
    uint64_t names = 0;
    uint64_t places = 0;
    size_t at = az::kAreaEntriesOffset;
    for (uint32_t i = 0; i < areaCount; ++i) {
        // Each entry needs its length byte, the fixed part, and as many name bytes as the length
        // byte says. The tests subtract rather than add, and the first test keeps the second from
        // going below zero.
        if (size - at < az::kEntryNameLengthSize + az::kFixedSize ||
            size - at - az::kEntryNameLengthSize - az::kFixedSize < source[at]) {
            ReportSourceFault(path, u"its head or an area entry runs past its end", kLineAzRead);
        }
        entries[i].at = at;
        entries[i].fixed = az::DecodeAreaFixed(source.data() + at + az::kEntryNameLengthSize);
        // Names and places are numbered by running totals. If area 0 has 3 names and area 1 has 2,
        // area 1's names are numbers 3 and 4.
        m_sourceAreas[i].firstName = static_cast<uint32_t>(names);
        m_sourceAreas[i].nameCount = entries[i].fixed.nameCount;
        m_sourceAreas[i].firstPlace = static_cast<uint32_t>(places);
        // Only the bits under kPlaceCountMask count places; the other bits of the word are flags.
        m_sourceAreas[i].placeCount = entries[i].fixed.placeWord & az::kPlaceCountMask;
        names += m_sourceAreas[i].nameCount;
        places += m_sourceAreas[i].placeCount;
        // Every name takes a byte and every place record too.
        if (names > size || places > size) {
            ReportSourceFault(path, u"counts more names or places than it holds", kLineAzCounts);
        }
        at += az::AreaEntrySize(source[at]);
    }
    const uint32_t nameTotal = static_cast<uint32_t>(names);
    const uint32_t placeTotal = static_cast<uint32_t>(places);

    // chosenSource tells, per source area, whether it is written; m_chosen keeps the cut's order,
    // which is the order of the output.
    std::vector<uint8_t> chosenSource(areaCount, 0);
    m_chosen.clear();
    for (int i = 0; i < m_cut.ChosenCount(); ++i) {
        const uint32_t entry = m_cut.ChosenEntry(i);
        if (entry >= areaCount) {
            ReportSourceFault(path, u"holds fewer areas than the region data chooses",
                              kLineAzChosen);
        }
        chosenSource[entry] = 1;
        m_chosen.push_back({entry, 0});
    }

    // Head and area entries, the fixed bytes filled in at the end.
    std::vector<uint8_t>& out = m_az;
    // The output head is the magic, then the 16-bit count of chosen areas.
    out.assign(az::kAzMagic, az::kAzMagic + az::kMagicSize);
    AppendU16(out, static_cast<uint16_t>(m_chosen.size()));
    std::vector<az::AreaEntry> fixed(m_chosen.size());
    for (size_t i = 0; i < m_chosen.size(); ++i) {
        const SourceEntry& entry = entries[m_chosen[i].source];
        const size_t length = az::AreaEntrySize(source[entry.at]);
        // The offset points past the name length byte, at the fixed part. It is copied with its
        // source offsets, and EncodeAreaFixed overwrites it once the new offsets are known.
        m_chosen[i].entryOffset = out.size() + az::kEntryNameLengthSize;
        out.insert(out.end(), source.begin() + entry.at, source.begin() + entry.at + length);
        fixed[i] = entry.fixed;
        // The flag bits are cleared, so WriteAz's kNoPlaceUsed starts unset.
        fixed[i].placeWord &= az::kPlaceCountMask;
    }

    // Names lists: each name's new offset by its number.
    std::vector<uint32_t> nameOffsets(nameTotal, kNotRenumbered);
    for (size_t i = 0; i < m_chosen.size(); ++i) {
        // A cancel returns with m_built still false.
        if (g_cancelFlag.load()) {
            return 1;
        }
        const SourceArea& area = m_sourceAreas[m_chosen[i].source];
        fixed[i].namesListOffset = static_cast<uint32_t>(out.size());
        size_t from = entries[m_chosen[i].source].fixed.namesListOffset;
        for (uint32_t k = 0; k < area.nameCount; ++k) {
            // The list must start inside the file, its length byte must not pass kMaxTextLength,
            // and the text must fit; from < size keeps size - from - 1 from going below zero.
            if (from >= size || source[from] > kMaxTextLength || size - from - 1 < source[from]) {
                ReportSourceFault(path, u"a names list runs past its end", kLineAzNamesRead);
            }
            nameOffsets[area.firstName + k] = static_cast<uint32_t>(out.size());
            const size_t length = 1 + size_t{source[from]};
            out.insert(out.end(), source.begin() + from, source.begin() + from + length);
            from += length;
        }
    }

    // Place records, with parents renumbered. A parent later in the file is patched
    // once every record is written. A parent whose record or name is not written
    // (its area is not chosen) would point at bytes that are no place: it is
    // dropped (-1), as is a record naming itself.
    m_placeOffsets.assign(placeTotal, kNotRenumbered);
    // Stays kNotRenumbered except for the places kept as aliases.
    m_aliasOf.assign(placeTotal, kNotRenumbered);
    std::vector<std::pair<size_t, uint32_t>> forward;  // parent field, place number
    for (size_t i = 0; i < m_chosen.size(); ++i) {
        if (g_cancelFlag.load()) {
            return 1;
        }
        const SourceArea& area = m_sourceAreas[m_chosen[i].source];
        fixed[i].firstPlaceOffset = static_cast<int32_t>(out.size());
        // The fixed field is signed but holds a file offset, so it is read as unsigned.
        size_t from = static_cast<uint32_t>(entries[m_chosen[i].source].fixed.firstPlaceOffset);
        for (uint32_t k = 0; k < area.placeCount; ++k) {
            const uint32_t number = area.firstPlace + k;
            az::PlaceRecord record;
            // The bytes left are passed, so the decoder can refuse a record that runs past the
            // end.
            if (from >= size || !az::DecodePlaceRecord(source.data() + from, size - from, record)) {
                ReportSourceFault(path, u"a place record runs past its end or names no place",
                                  kLineAzPlaceRead);
            }
            from += record.size;
            m_placeOffsets[number] = static_cast<uint32_t>(out.size());

            int32_t parent = record.parent;
            bool patch = false;
            uint32_t target = 0;
            // kParentIsPlace picks a place number over a name number, and the masked value is that
            // number.
            if (az::HasParentField(parent)) {
                const uint32_t value = static_cast<uint32_t>(parent);
                target = value & az::kParentValueMask;
                if (value & az::kParentIsPlace) {
                    if (target >= placeTotal) {
                        ReportSourceFault(path,
                                          u"a place record runs past its end or names no place",
                                          kLineAzPlaceRead);
                    }
                    // The owner is the last area starting at or before the record
                    // (an area without places shares its first number with the next).
                    const auto owner = std::upper_bound(
                        m_sourceAreas.begin(), m_sourceAreas.end(), target,
                        [](uint32_t n, const SourceArea& a) { return n < a.firstPlace; });
                    if (target == number || !chosenSource[owner - m_sourceAreas.begin() - 1]) {
                        parent = az::kNoParent;
                    } else if (target < number && m_placeOffsets[target] != kNotRenumbered) {
                        parent = static_cast<int32_t>(m_placeOffsets[target] | az::kParentIsPlace);
                    } else {
                        // A parent later in the file, or in a chosen area written after this one,
                        // gets a placeholder with no offset. It is patched after all records are
                        // written.
                        patch = true;
                        parent = static_cast<int32_t>(az::kParentIsPlace);
                    }
                } else {
                    if (target >= nameTotal) {
                        ReportSourceFault(path,
                                          u"a place record runs past its end or names no place",
                                          kLineAzPlaceRead);
                    }
                    // A name parent takes its written offset, or kNoParent when its area was not
                    // chosen.
                    parent = nameOffsets[target] == kNotRenumbered
                                 ? az::kNoParent
                                 : static_cast<int32_t>(nameOffsets[target]);
                }
            }
            // An alias whose place is not written names nothing: it is left a place
            // without links, which reads as empty.
            const bool alias = record.alias && az::HasParentField(parent);
            if (alias) {
                m_aliasOf[number] = target;
            }
            // This is room for the largest record: head, parent field and the longest text.
            uint8_t bytes[az::kPlaceHeadSize + az::kPlaceParentSize + az::kMaxPlaceTextLength];
            const size_t written = az::EncodePlaceRecord(parent, record.text, bytes, alias);
            if (patch) {
                // The parent field follows the head. The position is taken before the insert,
                // while out.size() is still the record's start.
                forward.emplace_back(out.size() + az::kPlaceHeadSize, target);
            }
            out.insert(out.end(), bytes, bytes + written);
        }
    }
    // Offsets must fit the 31 bits below the parent-kind bit.
    if (out.size() > kMaxDeviceOffset) {
        ReportInternalError(0, kLineAzTooLarge);
    }
    // Every placeholder's target lies in a chosen area, so it must have been written by now; one
    // that was not means the source is damaged.
    for (const auto& [field, target] : forward) {
        if (m_placeOffsets[target] == kNotRenumbered) {
            ReportSourceFault(path, u"a place record runs past its end or names no place",
                              kLineAzPlaceRead);
        }
        az::StoreU32(out.data() + field, m_placeOffsets[target] | az::kParentIsPlace);
    }

    // The areas are written in m_chosen order, so these first place offsets ascend and AreaOfPlace
    // can search them.
    m_areaFirstPlaces.clear();
    for (size_t i = 0; i < m_chosen.size(); ++i) {
        az::EncodeAreaFixed(fixed[i], out.data() + m_chosen[i].entryOffset);
        m_areaFirstPlaces.push_back(static_cast<uint32_t>(fixed[i].firstPlaceOffset));
    }
    m_built = true;
    return 0;
}

// Works on a copy of m_az, so it can run again with other flags. Record sizes stay the same, so no
// offset moves.
int CAzConverter::WriteAz(LPCWSTR temporaryFolder, const UsedPlaceFlags& used) {
    if (!m_built) {
        return 1;
    }
    std::vector<uint8_t> out = m_az;
    for (const ChosenArea& chosen : m_chosen) {
        const SourceArea& area = m_sourceAreas[chosen.source];
        bool anyUsed = false;
        for (uint32_t k = 0; k < area.placeCount; ++k) {
            const uint32_t number = area.firstPlace + k;
            // Places beyond the end of the flags count as unused.
            if (number < used.size() && used[number]) {
                anyUsed = true;
                continue;
            }
            // An alias keeps its text when the place it names is used.
            const uint32_t named = m_aliasOf[number];
            if (named < used.size() && used[named]) {
                continue;
            }
            // Build wrote these records, so they decode.
            const size_t at = m_placeOffsets[number];
            // A parent field, when the head says it has one, lies between the head and the text.
            const uint8_t head = out[at];
            const size_t text =
                at + az::kPlaceHeadSize + ((head & az::kPlaceHasParent) ? az::kPlaceParentSize : 0);
            if ((head & az::kPlaceLengthMask) != 0) {
                // Only the text's first byte is zeroed; the record keeps its length.
                out[text] = 0;
            }
        }
        if (!anyUsed) {
            // An area with no used place gets kNoPlaceUsed in its place word.
            uint8_t* word = out.data() + chosen.entryOffset + az::kFixedPlaceWordOffset;
            az::StoreU32(word, az::LoadU32(word) | az::kNoPlaceUsed);
        }
    }
    WriteWholeOutput(convert_io::JoinFolder(temporaryFolder, u"az.bin"), out,
                     u"Error opening az.bin.", kLineOpenAzBin, kLineWriteAzBin);
    return 0;
}

// Entry i of azbc.raw belongs to az area i. The head gets one table offset and pointer count per
// chosen area, first written as kNoPointer and 0, then filled in as each area's table is laid
// down.
int CAzConverter::WriteAzbc(LPCWSTR sourceFolder, LPCWSTR temporaryFolder,
                            const UsedPlaceFlags& used, const NameOffsetTable& names) {
    if (!m_built) {
        return 1;
    }
    std::vector<uint8_t> source;
    const std::u16string path = convert_io::JoinFolder(sourceFolder, u"azbc.raw");
    if (!ReadWholeSource(path, az::kAzbcMagic, kMaxAzbcSource, source, kLineAzbcRead)) {
        ReportInternalErrorFile(0, u"Error opening azbc.raw.", kLineOpenAzbcRaw);
    }
    const size_t size = source.size();
    if (size < az::kAzbcEntriesOffset) {
        ReportSourceFault(path, u"its head or entry table runs past its end", kLineAzbcRead);
    }
    const uint32_t entryCount = az::LoadU16(source.data() + az::kAzbcCountOffset);
    // Dividing rather than multiplying keeps the test from overflowing.
    if ((size - az::kAzbcEntriesOffset) / az::kAzbcEntrySize < entryCount) {
        ReportSourceFault(path, u"its head or entry table runs past its end", kLineAzbcRead);
    }

    std::vector<uint8_t> out(az::kAzbcMagic, az::kAzbcMagic + az::kMagicSize);
    AppendU16(out, static_cast<uint16_t>(m_chosen.size()));
    for (size_t i = 0; i < m_chosen.size(); ++i) {
        AppendU32(out, kNoPointer);
        AppendU32(out, 0);
    }
    for (size_t i = 0; i < m_chosen.size(); ++i) {
        if (g_cancelFlag.load()) {
            return 1;
        }
        const uint32_t entry = m_chosen[i].source;
        if (entry >= entryCount) {
            ReportSourceFault(path, u"holds fewer entries than the areas chosen", kLineAzbcChosen);
        }
        const az::AzbcEntry from = az::DecodeAzbcEntry(source.data() + az::AzbcEntryOffset(entry));
        const SourceArea& area = m_sourceAreas[entry];
        // One pointer per place record of the area, no more.
        if (from.pointerCount > area.placeCount) {
            ReportSourceFault(path, u"a pointer table runs past its end or its area",
                              kLineAzbcPointers);
        }
        const bool hasTable = from.pointerTable != kNoPointer && from.pointerCount > 0;
        // A table needs a real pointer and at least one entry. Its bytes must lie in the file,
        // tested by division so nothing overflows.
        if (hasTable && (from.pointerTable > size ||
                         (size - from.pointerTable) / az::kPointerSize < from.pointerCount)) {
            ReportSourceFault(path, u"a pointer table runs past its end or its area",
                              kLineAzbcPointers);
        }
        const size_t tableAt = out.size();
        // The entry is encoded before the resize below, which may move out's bytes; later stores
        // take out.data() again.
        az::EncodeAzbcEntry({static_cast<uint32_t>(tableAt), from.pointerCount},
                            out.data() + az::AzbcEntryOffset(static_cast<uint32_t>(i)));
        // The table is filled with 0xFF, so every place without a copied list reads kNoPointer.
        out.resize(out.size() + size_t{from.pointerCount} * az::kPointerSize, 0xFF);
        for (uint32_t k = 0; hasTable && k < from.pointerCount; ++k) {
            const uint32_t pointer =
                az::LoadU32(source.data() + from.pointerTable + k * az::kPointerSize);
            const uint32_t place = area.firstPlace + k;
            // Lists of unused places are not copied.
            if (pointer == kNoPointer || place >= used.size() || !used[place]) {
                continue;
            }
            // The list's count must lie in the file before it is read.
            if (pointer > size || size - pointer < az::kListCountSize) {
                ReportSourceFault(path, u"a street list lies past its end", kLineAzbcList);
            }
            const uint32_t count = az::LoadU32(source.data() + pointer);
            const size_t values = pointer + az::kListCountSize;
            // A count of 0 passes and copies an empty list.
            if ((size - values) / az::kStreetValueSize < count) {
                ReportSourceFault(path, u"a street list runs past its end", kLineAzbcValues);
            }
            az::StoreU32(out.data() + tableAt + k * az::kPointerSize,
                         static_cast<uint32_t>(out.size()));
            AppendU32(out, count);
            for (uint32_t v = 0; v < count; ++v) {
                const uint32_t value =
                    az::LoadU32(source.data() + values + v * az::kStreetValueSize);
                // Source name numbers become offsets in the written names.
                uint32_t offset = NameOffsetOf(names, az::SourceValueName(value));
                // A name that was not written reads like one beyond the written names.
                if (offset == kNotRenumbered) {
                    offset = kNameBeyondWritten;
                }
                AppendU32(out, az::DeviceStreetValue(offset, value));
            }
        }
        // The output is capped so no offset in it can reach 0xFFFFFFFF, which reads as kNoPointer.
        if (out.size() > 0xFFFFFFFEu) {
            ReportInternalError(0, kLineAzbcValues);
        }
    }
    WriteWholeOutput(convert_io::JoinFolder(temporaryFolder, u"azbc.bin"), out,
                     u"Error creating azbc.bin.", kLineCreateAzbc, kLineWriteAzbc);
    return 0;
}
