/*
 * Writes the map container files of a cut: an overview part with a companion geometry file, and a
 * detailed part whose cells may lie on several discs. Open reads both source headers and derives
 * each output header from the cut's window. WritePart lays down each output header and a zeroed
 * cell table, then walks the cut's bin ranges row by row. Each source cell is inflated and
 * rewritten by RewriteChunk, and cells are queued until WritePending deflates them together,
 * appends them and fills in their rows' tables. For the detailed part each pass covers one disc's
 * columns, and OpenPart2 swaps in the next disc's source.
 */
#include "mapferry/convert/map_container_files.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "formats/chunk_payload.h"
#include "mapferry/convert/block_compressor.h"
#include "mapferry/convert/file_services.h"
#include "mapferry/convert/installer_services.h"
#include "mapferry/convert/overview_geometry.h"
#include "platform/afx/afx_app.h"
#include "platform/user/user.h"

namespace container = formats::map_container;

namespace {

// Raw bytes of rewritten cells gathered before they are deflated together: enough
// to keep every core busy, little beside the network.
constexpr size_t kPendingBytesLimit = size_t{8} << 20;

}  // namespace
namespace payload = formats::chunk_payload;

namespace {

// Platform paths use backslashes; a host path (tools, tests) uses slashes.
std::u16string InFolder(std::u16string_view folder, std::u16string_view name) {
    // The separator follows the folder's first character and is added only when the folder is not
    // empty and does not already end in one. "/tmp" and "a" give "/tmp/a", "C:\out\" and "a" give
    // "C:\out\a", and an empty folder gives just the name.
    std::u16string path(folder);
    const char16_t separator = !path.empty() && path.front() == u'/' ? u'/' : u'\\';
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') {
        path += separator;
    }
    path += name;
    return path;
}

// Disc 2 gives mapdata22.raz; the disc is written as a single character after the digit 0.
std::u16string DetailedSourceName(int disc) {
    std::u16string name = u"mapdata2";
    name += static_cast<char16_t>(u'0' + disc);
    name += u".raz";
    return name;
}

// The shape word's count bits as the converter clears them (the count and the two
// bits above it that the map database uses for itself).
constexpr uint16_t kShapeWordCountBits = 0x0FFF;

// Reads a chunk front to back, never past its end.
class ChunkCursor {
  public:
    ChunkCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Compares against the bytes left rather than adding to the position, so a huge request cannot
    // overflow into a false yes.
    bool Has(size_t bytes) const { return bytes <= m_size - m_at; }
    // Take does no check of its own; every caller asks Has first.
    const uint8_t* Take(size_t bytes) {
        const uint8_t* at = m_data + m_at;
        m_at += bytes;
        return at;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Negative record numbers have no link info and map straight to kNotRenumbered; the rest go
// through the table.
int32_t RenumberedLinkInfo(const LinkInfoOffsetTable& table, int32_t recordNumber) {
    if (recordNumber < 0) {
        return static_cast<int32_t>(kNotRenumbered);
    }
    return static_cast<int32_t>(LinkInfoOffsetOf(table, static_cast<uint32_t>(recordNumber)));
}

}  // namespace

// ---- One chunk -------------------------------------------------------------------

ChunkRewriteResult RewriteChunk(const uint8_t* chunk, size_t size, bool reducedDetail,
                                const LinkInfoOffsetTable& linkInfo, std::vector<uint8_t>* output) {
    // Copies the chunk part by part in the order the map database reads it, renumbering each
    // link's link info. In reduced detail the shape points are dropped, sc links of
    // kReducedDetailDroppedClass are left out and every kept link is marked with
    // kReducedDetailLinkBit. A part cut short gives NodeFailed, or LinkFailed with the link's
    // index. A chunk in which no link keeps positive link info gives Dropped and an empty output.
    output->clear();
    ChunkCursor in(chunk, size);
    if (!in.Has(payload::kHeaderSize)) {
        return {ChunkRewrite::NodeFailed, 0};
    }
    const payload::ChunkHeader source = payload::DecodeHeader(in.Take(payload::kHeaderSize));
    payload::ChunkHeader header = source;
    // Reduced detail writes no shape points, so the header must not count any.
    if (reducedDetail) {
        header.auxCount = 0;
    }
    output->resize(payload::kHeaderSize);  // the header goes in last, counts known

    // Shape points (present only with sc links, as the map database reads them).
    if (source.scLinkCount > 0) {
        const size_t bytes = size_t{source.auxCount} * payload::kPositionSize;
        if (!in.Has(bytes)) {
            return {ChunkRewrite::NodeFailed, 0};
        }
        const uint8_t* points = in.Take(bytes);
        if (!reducedDetail) {
            output->insert(output->end(), points, points + bytes);
        }
    }

    uint32_t slotWords = 0;
    for (uint32_t node = 0; node < source.nodeCount; ++node) {
        if (!in.Has(1)) {
            return {ChunkRewrite::NodeFailed, 0};
        }
        const uint8_t nameLength = *in.Take(1);
        // A node that cannot be copied whole fails the cell: leaving it out would
        // shift every later node under the links that refer to them.
        if (nameLength > payload::kMaxNameLength ||
            !in.Has(nameLength + 1 + payload::kPositionSize)) {
            return {ChunkRewrite::NodeFailed, 0};
        }
        output->push_back(nameLength);
        const uint8_t* name = in.Take(nameLength);
        output->insert(output->end(), name, name + nameLength);
        // Only kCountByteKeptBits of the count byte survive; its slot bits are summed below.
        const uint8_t countByte = *in.Take(1) & payload::kCountByteKeptBits;
        output->push_back(countByte);
        const uint8_t* position = in.Take(payload::kPositionSize);
        output->insert(output->end(), position, position + payload::kPositionSize);
        const uint32_t slots = countByte & payload::kCountByteSlotMask;
        // Each node with n slots adds n − 1 words: a node with 3 slots adds 2, one with 0 or 1
        // adds none.
        slotWords += slots > 0 ? slots - 1 : 0;
    }
    // The header stores the sum in 16 bits.
    if (slotWords > 0xFFFF) {
        return {ChunkRewrite::NodeFailed, 0};
    }
    header.slotWords = static_cast<uint16_t>(slotWords);

    bool anyKept = false;
    // Works on a copy of the record so the input stays as read. Returns false only for an sc link
    // dropped in reduced detail; ed links are always written. anyKept becomes true once a written
    // link keeps a positive link info number.
    auto copyLink = [&](const uint8_t* record, bool edLink) {
        uint8_t bytes[payload::kLinkRecordSize];
        std::memcpy(bytes, record, sizeof bytes);
        uint8_t* body = bytes + payload::kLinkBodyOffset;
        const int32_t linkInfoValue =
            RenumberedLinkInfo(linkInfo, payload::LoadI32(body + payload::kBodyLinkIdOffset));
        payload::StoreI32(body + payload::kBodyLinkIdOffset, linkInfoValue);
        uint32_t attributes = payload::LoadU32(body + payload::kBodyAttributesOffset);
        uint16_t shapeInfo = payload::LoadU16(body + payload::kBodyShapeInfoOffset);
        if (!edLink && reducedDetail &&
            (attributes & payload::kClassMask) == kReducedDetailDroppedClass) {
            return false;
        }
        // Clearing the count bits tells readers no shape points follow: always in reduced detail,
        // and for an ed link left without positive link info.
        if (reducedDetail || (edLink && linkInfoValue <= 0)) {
            shapeInfo &= static_cast<uint16_t>(~kShapeWordCountBits);
        }
        if (reducedDetail) {
            attributes |= kReducedDetailLinkBit;
        }
        payload::StoreU32(body + payload::kBodyAttributesOffset, attributes);
        payload::StoreU16(body + payload::kBodyShapeInfoOffset, shapeInfo);
        output->insert(output->end(), bytes, bytes + sizeof bytes);
        anyKept = anyKept || linkInfoValue > 0;
        return true;
    };

    uint32_t scLinksWritten = 0;
    for (uint32_t link = 0; link < source.scLinkCount; ++link) {
        if (!in.Has(payload::kLinkRecordSize)) {
            return {ChunkRewrite::LinkFailed, static_cast<int>(link)};
        }
        scLinksWritten += copyLink(in.Take(payload::kLinkRecordSize), false) ? 1 : 0;
    }
    // Counts only the sc links written, so dropped ones vanish from the header.
    header.scLinkCount = static_cast<uint16_t>(scLinksWritten);

    for (int side = 0; side < payload::kSideCount; ++side) {
        const size_t bytes = size_t{source.sides[side].levelNodes} * payload::kPositionSize;
        if (!in.Has(bytes)) {
            return {ChunkRewrite::NodeFailed, 0};
        }
        const uint8_t* nodes = in.Take(bytes);
        output->insert(output->end(), nodes, nodes + bytes);
    }

    // Only the kEdLinkCountMask bits count ed links; the header keeps the field as read.
    const uint32_t edLinkCount = source.edLinkCount & payload::kEdLinkCountMask;
    for (uint32_t link = 0; link < edLinkCount; ++link) {
        if (!in.Has(payload::kLinkRecordSize)) {
            return {ChunkRewrite::LinkFailed, static_cast<int>(link)};
        }
        const uint8_t* record = in.Take(payload::kLinkRecordSize);
        // The point count comes from the source record, so the input moves past every source point
        // even when the copy drops them.
        const uint32_t sourcePoints =
            payload::LoadU16(record + payload::kLinkBodyOffset + payload::kBodyShapeInfoOffset) &
            payload::kShapeCountMask;
        const size_t pointBytes = size_t{sourcePoints} * payload::kPositionSize;
        if (!in.Has(pointBytes)) {
            return {ChunkRewrite::LinkFailed, static_cast<int>(link)};
        }
        copyLink(record, true);
        const uint8_t* points = in.Take(pointBytes);
        // Reads the shape count back from the copy just appended, kLinkBodySize bytes from the end
        // of the output; the points follow only when the copy still has a count.
        const uint16_t written =
            payload::LoadU16(output->data() + output->size() - payload::kLinkBodySize +
                             payload::kBodyShapeInfoOffset) &
            payload::kShapeCountMask;
        if (written != 0) {
            output->insert(output->end(), points, points + pointBytes);
        }
    }

    // A cell in which no written link keeps positive link info is dropped whole.
    if (!anyKept) {
        output->clear();
        return {ChunkRewrite::Dropped, 0};
    }
    payload::EncodeHeader(header, output->data());
    return {ChunkRewrite::Written, 0};
}

// ---- The converter ---------------------------------------------------------------

struct CMapDataConverter::PendingCell {
    // The rewritten chunk, raw until WritePending deflates it.
    std::vector<uint8_t> chunk;
    std::vector<uint8_t> companion;  // empty when the cell has no companion block
    size_t row = 0;                  // in Output::rows
    size_t cell = 0;                 // in the row
};

struct CMapDataConverter::PendingRow {
    // Position of the row's first cell entry in the output table; the companion file uses the same
    // position.
    size_t tableOffset = 0;
    // The row's cell entries, each set to its cell's output offset when written; cells left out
    // stay 0.
    std::vector<uint8_t> offsets;
    std::vector<uint8_t> companionOffsets;
};

struct CMapDataConverter::Output {
    std::u16string mainPath;
    std::u16string companionPath;
    CFile main;
    CFile companion;
    bool hasCompanion = false;
    // Next append position in each file; both start at the end of the cell table.
    ULONGLONG mainEnd = 0;
    ULONGLONG companionEnd = 0;
    // Cells rewritten but not yet written, and the rows whose cell tables wait for
    // them: their blocks are deflated together on all cores, then written in order.
    std::vector<PendingCell> cells;
    std::vector<PendingRow> rows;
    // Raw bytes of the queued cells, checked against kPendingBytesLimit after each row.
    size_t pendingBytes = 0;
};

CMapDataConverter::CMapDataConverter(const CMapCut* cut, const LinkInfoOffsetTable* linkInfo)
    : m_pCut(cut), m_pLinkInfo(linkInfo) {}

CMapDataConverter::~CMapDataConverter() {
    Close();
}

// Each reader is reset before its file because it was built on that file's pointer; sources are
// closed with Abort, which does not raise.
void CMapDataConverter::Close() {
    for (int part = 0; part < kMapPartCount; ++part) {
        m_reader[part].reset();
        if (m_source[part]) {
            m_source[part]->Abort();
            m_source[part].reset();
        }
    }
}

// The file is handed to m_source only after its header passes, so a failed open leaves the part as
// it was and the new file is closed with its pointer. Exceptions from the read count as an unread
// header. Returns kMapOpenOk or the code of the first check that failed.
int CMapDataConverter::OpenSource(int part, const std::u16string& path) {
    auto file = std::make_unique<CFile>();
    if (!file->Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
        return kMapOpenSourceMissing;
    }
    uint8_t head[container::kHeaderSize];
    UINT got = 0;
    try {
        got = file->Read(head, sizeof head);
    } catch (CException* error) {
        error->Delete();
    }
    if (got != sizeof head) {
        return kMapOpenHeaderUnread;
    }
    const container::GridHeader header = container::DecodeHeader(head);
    if (!container::HasMagic(header, container::kMagic) || !container::IsPlausibleGrid(header)) {
        return kMapOpenBadMagic;
    }
    m_sourceHeader[part] = header;
    m_reader[part] = std::make_unique<CBlockReader>(file.get());
    m_source[part] = std::move(file);
    return kMapOpenOk;
}

int CMapDataConverter::Open(LPCWSTR sourceFolder, LPCWSTR temporaryFolder) {
    Close();
    m_temporaryFolder = temporaryFolder ? temporaryFolder : u"";
    // The disc in use is clamped into 1 to kDiscCount, so an odd disc number still names a source
    // file.
    const int disc = std::clamp(GetDiscInUse().disc, 1, formats::source_disc::kDiscCount);
    int result = OpenSource(kMapPartOverview, InFolder(sourceFolder, kOverviewSourceFile));
    if (result == kMapOpenOk) {
        result = OpenSource(kMapPartDetailed, InFolder(sourceFolder, DetailedSourceName(disc)));
    }
    // Either part failing closes both, so no half-open converter remains.
    if (result != kMapOpenOk) {
        Close();
        return result;
    }
    m_detailedDisc = disc;
    // Output headers move the grid's origin by the window's start and take the window's size, with
    // counts below zero giving zero. A source starting at column 10 with a window from column 5,
    // 20 wide, gives an output starting at column 15 with 20 columns.
    for (int part = 0; part < kMapPartCount; ++part) {
        container::GridHeader output = m_sourceHeader[part];
        const CutWindow window = m_pCut ? m_pCut->m_window[part] : CutWindow{};
        output.firstColumn = m_sourceHeader[part].firstColumn + window.firstColumn;
        output.firstRow = m_sourceHeader[part].firstRow + window.firstRow;
        output.columns = std::max(window.columnCount, 0);
        output.rows = std::max(window.rowCount, 0);
        m_outputHeader[part] = output;
    }
    return kMapOpenOk;
}

// Switches the detailed source to another disc's file, found through m_findDisc from the disc's
// first column. The current file and reader are held aside while the new one opens; it is kept
// only when its encoded header matches the old byte for byte, else the old file, reader and header
// are put back. Any failure, including a disc outside 2 to kDiscCount or no folder found, shows a
// box naming the disc's file and returns 1; success returns 0.
int CMapDataConverter::OpenPart2(int disc) {
    std::u16string folder;
    int result = 1;
    if (m_findDisc && m_source[kMapPartDetailed] && disc >= 2 &&
        disc <= formats::source_disc::kDiscCount &&
        m_findDisc(FirstColumnOfDisc(disc), &folder) == 0) {
        const container::GridHeader previous = m_sourceHeader[kMapPartDetailed];
        auto file = std::move(m_source[kMapPartDetailed]);
        auto reader = std::move(m_reader[kMapPartDetailed]);
        const std::u16string path = InFolder(folder, DetailedSourceName(disc));
        if (OpenSource(kMapPartDetailed, path) != kMapOpenOk) {
            NoteFileFault(path, u"cannot be opened or is not a map container");
        } else {
            const container::GridHeader& next = m_sourceHeader[kMapPartDetailed];
            uint8_t a[container::kHeaderSize];
            uint8_t b[container::kHeaderSize];
            container::EncodeHeader(previous, a);
            container::EncodeHeader(next, b);
            // Every disc's detailed source carries the head of the one detailed grid;
            // another head would put the cells in the wrong places.
            if (std::memcmp(a, b, sizeof a) == 0) {
                // The new source replaces the old, whose file is only closed now.
                file->Abort();
                m_detailedDisc = disc;
                result = 0;
            } else {
                NoteFileFault(path, u"its grid is not that of the first disc's detailed map");
            }
        }
        if (result != 0) {
            // A new source that opened but did not match is closed before the old one returns.
            if (m_source[kMapPartDetailed]) {
                m_source[kMapPartDetailed]->Abort();
            }
            m_source[kMapPartDetailed] = std::move(file);
            m_reader[kMapPartDetailed] = std::move(reader);
            m_sourceHeader[kMapPartDetailed] = previous;
        }
    }
    if (result != 0) {
        // The box names the disc's file: the dialog has no other line to say it on.
        const std::u16string text =
            std::u16string(kCorruptedMapDataText) + u": " + DetailedSourceName(disc);
        MessageBoxW(nullptr, text.c_str(), kCorruptedMapDataCaption, MB_OK | MB_ICONSTOP);
    }
    return result;
}

// Discs 2 and 3 start at their split columns; every other disc, disc 1 included, starts at 0.
int32_t CMapDataConverter::FirstColumnOfDisc(int disc) const {
    const DiscInformation info = CurrentDiscInformation();
    switch (disc) {
        case 2:
            return info.disc2FirstColumn;
        case 3:
            return info.disc3FirstColumn;
        default:
            return 0;
    }
}

// Each disc ends where the next begins, and the last at totalColumns. With splits at 400 and 800
// and 1000 columns in all, disc 1 holds columns 0 to 399, disc 2 400 to 799 and disc 3 800 to 999.
int32_t CMapDataConverter::EndColumnOfDisc(int disc) const {
    const DiscInformation info = CurrentDiscInformation();
    switch (disc) {
        case 1:
            return info.disc2FirstColumn;
        case 2:
            return info.disc3FirstColumn;
        default:
            return info.totalColumns;
    }
}

// The reports delete the temporary folder: files still open there would stay.
namespace {

std::u16string NumberText(uint64_t value) {
    return platform::Utf8ToWide(std::to_string(value));
}

}  // namespace

// The fault is noted against the source file only for a valid part with an open source and a
// nonempty text; both outputs are aborted before the report.
void CMapDataConverter::EndWithInternalError(Output& output, int line, int part,
                                             std::u16string_view fault) {
    if (part >= 0 && part < kMapPartCount && m_source[part] && !fault.empty())
        NoteFileFault(m_source[part]->GetFilePath(), fault);
    output.main.Abort();
    output.companion.Abort();
    ReportInternalError(0, line);
}

// Both outputs are aborted before the report names the temporary folder as short of space.
void CMapDataConverter::EndWithWriteFailure(Output& output) {
    output.main.Abort();
    output.companion.Abort();
    ReportLowDiskSpace(kErrorClassWrite, m_temporaryFolder.c_str());
}

// Inflates the cell at sourceOffset, rewrites it and queues it with its place in the pending row.
// A dropped cell is only counted. Node and link faults show a message, request the program's end
// and return kMapWriteRecordFailed. When the output has a companion, its geometry is clipped from
// the rewritten chunk here so both blocks are deflated together later.
int CMapDataConverter::PrepareCell(int part, uint32_t sourceOffset, bool reducedDetail,
                                   Output& output, size_t row, size_t cell) {
    CBlockReader& reader = *m_reader[part];
    bool inflated = false;
    try {
        // Seek and inflate can raise; an exception or a nonzero ReadBlock result both count as not
        // inflated.
        m_source[part]->Seek(sourceOffset, CFile::begin);
        inflated = reader.ReadBlock() == 0;
    } catch (CException* error) {
        error->Delete();
    }
    if (!inflated) {
        EndWithInternalError(output, kMapInflateFailedLine, part,
                             u"the block of a cell at offset " + NumberText(sourceOffset) +
                                 u" does not inflate to its size");
    }
    static const LinkInfoOffsetTable kNoLinkInfo;
    PendingCell pending;
    pending.row = row;
    pending.cell = cell;
    const ChunkRewriteResult rewrite =
        RewriteChunk(reader.GetData(), reader.GetRawSize(), reducedDetail,
                     m_pLinkInfo ? *m_pLinkInfo : kNoLinkInfo, &pending.chunk);
    switch (rewrite.outcome) {
        case ChunkRewrite::NodeFailed:
            MessageBoxW(nullptr, kMapNodeErrorText, kMapErrorCaption, MB_OK | MB_SYSTEMMODAL);
            RequestProgramEndAfterFailure();
            return kMapWriteRecordFailed;
        case ChunkRewrite::LinkFailed: {
            WCHAR text[64];
            swprintf(text, 64, kMapLinkErrorFormat, rewrite.failedLink);
            MessageBoxW(nullptr, text, kMapErrorCaption, MB_OK | MB_SYSTEMMODAL);
            RequestProgramEndAfterFailure();
            return kMapWriteRecordFailed;
        }
        case ChunkRewrite::Dropped:
            ++m_figures[part].cellsDropped;
            return kMapWriteOk;
        case ChunkRewrite::Written:
            break;
    }

    if (output.hasCompanion) {
        // The rewritten chunk carries its final header.
        const int length = ClipMapGeometry(pending.chunk.data(), pending.chunk, &pending.companion);
        if (length == kClipHeaderUnread || length == kClipShapesUnread) {
            EndWithInternalError(output, kMapReadBackFailedLine);
        }
    }
    // Counted raw, before deflate.
    output.pendingBytes += pending.chunk.size() + pending.companion.size();
    output.cells.push_back(std::move(pending));
    return kMapWriteOk;
}

void CMapDataConverter::WritePending(int part, Output& output) {
    // Blocks are listed cell by cell, main before companion; the loop below takes the results back
    // in that order, two for a cell with a companion and one without.
    std::vector<const std::vector<uint8_t>*> raws;
    for (const PendingCell& cell : output.cells) {
        raws.push_back(&cell.chunk);
        if (!cell.companion.empty()) {
            raws.push_back(&cell.companion);
        }
    }
    std::vector<std::vector<uint8_t>> blocks;
    try {
        blocks = CompressBlocks(raws);
    } catch (const std::exception&) {
        // A block no reader accepts, or no memory for deflate: the file cannot be made.
        EndWithWriteFailure(output);
    }
    size_t next = 0;
    try {
        for (const PendingCell& cell : output.cells) {
            // Offsets are u32: a file that outgrows them cannot be written.
            if (output.mainEnd > UINT32_MAX || output.companionEnd > UINT32_MAX) {
                EndWithWriteFailure(output);
            }
            PendingRow& row = output.rows[cell.row];
            const size_t entry = cell.cell * container::kCellEntrySize;
            const std::vector<uint8_t>& main = blocks[next++];
            if (!cell.companion.empty()) {
                const std::vector<uint8_t>& companion = blocks[next++];
                // Each block is appended at the file's end position, and its start is what the
                // cell's table entry holds.
                output.companion.Seek(static_cast<LONGLONG>(output.companionEnd), CFile::begin);
                output.companion.Write(companion.data(), static_cast<UINT>(companion.size()));
                container::StoreU32(row.companionOffsets.data() + entry,
                                    static_cast<uint32_t>(output.companionEnd));
                output.companionEnd += companion.size();
                ++m_figures[part].companionCells;
            }
            output.main.Seek(static_cast<LONGLONG>(output.mainEnd), CFile::begin);
            output.main.Write(main.data(), static_cast<UINT>(main.size()));
            container::StoreU32(row.offsets.data() + entry, static_cast<uint32_t>(output.mainEnd));
            output.mainEnd += main.size();
            ++m_figures[part].cellsWritten;
        }
        // Tables are written only after all their rows' cells, so every entry holds its final
        // offset; the companion's table sits at the same position as the main one.
        for (const PendingRow& row : output.rows) {
            output.main.Seek(static_cast<LONGLONG>(row.tableOffset), CFile::begin);
            output.main.Write(row.offsets.data(), static_cast<UINT>(row.offsets.size()));
            if (output.hasCompanion) {
                output.companion.Seek(static_cast<LONGLONG>(row.tableOffset), CFile::begin);
                output.companion.Write(row.companionOffsets.data(),
                                       static_cast<UINT>(row.companionOffsets.size()));
            }
        }
    } catch (CException* error) {
        error->Delete();
        EndWithWriteFailure(output);
    }
    // Emptying the queue also drops the rows, so later cells must belong to rows added after this
    // call.
    output.cells.clear();
    output.rows.clear();
    output.pendingBytes = 0;
}

// Queues every cell of the range that lies in the source grid, the cut's window and the columns
// columnLow to columnHigh, one row of entries at a time. When discsNoted is given, each disc whose
// columns a span touches is marked before the span is trimmed to this pass's disc. The queue is
// flushed only between rows, since WritePending clears the rows that queued cells point into.
void CMapDataConverter::WalkRange(const BinRange& range, int part, int32_t columnLow,
                                  int32_t columnHigh, Output& output,
                                  std::array<bool, 4>* discsNoted, int* failure) {
    const container::GridHeader& source = m_sourceHeader[part];
    const container::GridHeader& target = m_outputHeader[part];
    const CutWindow window = m_pCut->m_window[part];
    // Rows past the spans given are skipped.
    const int rows = std::min<int>(range.rowCount, static_cast<int>(range.spans.size()));
    for (int r = 0; r < rows && *failure == kMapWriteOk; ++r) {
        const int64_t row = int64_t{range.firstRow} + r;
        const ColumnSpan& span = range.spans[r];
        int64_t first = span.firstColumn;
        // A negative column count gives an empty span.
        int64_t last = first + std::max(span.columnCount, 0);  // exclusive
        if (discsNoted && last > first) {
            // Columns of the whole grid decide the disc.
            for (int disc = 1; disc <= formats::source_disc::kDiscCount; ++disc) {
                if (first + source.firstColumn < EndColumnOfDisc(disc) &&
                    last + source.firstColumn > FirstColumnOfDisc(disc)) {
                    (*discsNoted)[disc] = true;
                }
            }
        }
        // Span columns count from the source grid's start, while low and high are whole-grid
        // columns, so the grid's first column is taken off them. A span of 10 to 50, disc columns
        // 400 to 800 with the grid starting at 380, and a window from 15 with 30 columns give
        // first max(10, 20, 0, 15) = 20 and, with the grid wide enough, last min(50, 420, 45) =
        // 45.
        first = std::max({first, int64_t{columnLow} - source.firstColumn, int64_t{0},
                          int64_t{window.firstColumn}});
        last = std::min({last, int64_t{columnHigh} - source.firstColumn, int64_t{source.columns},
                         int64_t{window.firstColumn} + target.columns});
        if (first >= last || row < 0 || row >= source.rows || row < window.firstRow ||
            row >= int64_t{window.firstRow} + target.rows) {
            continue;
        }
        const size_t count = static_cast<size_t>(last - first);
        std::vector<uint8_t> entries(count * container::kCellEntrySize);
        bool read = false;
        try {
            // The row's entries lie together in the source table, so one read takes them all,
            // starting at cell index first + columns × row.
            m_source[part]->Seek(static_cast<LONGLONG>(container::CellEntryOffset(
                                     static_cast<uint32_t>(first + source.columns * row))),
                                 CFile::begin);
            read = m_source[part]->Read(entries.data(), static_cast<UINT>(entries.size())) ==
                   entries.size();
        } catch (CException* error) {
            error->Delete();
        }
        if (!read) {
            EndWithInternalError(output, kMapInflateFailedLine, part,
                                 u"its cell table is cut short");
        }
        const size_t rowIndex = output.rows.size();
        PendingRow& pendingRow = output.rows.emplace_back();
        // The output table position counts from the window's corner in the output grid.
        pendingRow.tableOffset = container::CellEntryOffset(
            container::CellIndex(static_cast<int32_t>(first - window.firstColumn),
                                 static_cast<int32_t>(row - window.firstRow), target.columns));
        pendingRow.offsets.assign(entries.size(), 0);
        pendingRow.companionOffsets.assign(entries.size(), 0);
        for (size_t cell = 0; cell < count; ++cell) {
            // Cancellation is checked before each cell; it leaves the queue unwritten and sets
            // kMapWriteCancelled.
            if (g_cancelFlag.load() == 1) {
                *failure = kMapWriteCancelled;
                return;
            }
            const uint32_t sourceOffset =
                container::LoadU32(entries.data() + cell * container::kCellEntrySize);
            // An entry of 0 has no cell; its output entry stays 0.
            if (sourceOffset == 0) {
                continue;
            }
            *failure =
                PrepareCell(part, sourceOffset, range.reducedDetail != 0, output, rowIndex, cell);
            if (*failure != kMapWriteOk) {
                return;
            }
        }
        if (output.pendingBytes >= kPendingBytesLimit) {
            WritePending(part, output);
        }
    }
}

// Builds one part's output files in the temporary folder and returns kMapWriteOk,
// kMapWriteNotOpen, kMapWriteDiscFailed or the first failure from a walk. The header and a zeroed
// cell table are written first, so that cells can be appended past the table and the table patched
// row by row. On failure the unfinished files are deleted.
int CMapDataConverter::WritePart(LPCWSTR temporaryFolder, int part) {
    if (part < 0 || part >= kMapPartCount || !m_source[part] || !m_pCut) {
        return kMapWriteNotOpen;
    }
    m_temporaryFolder = temporaryFolder ? temporaryFolder : u"";
    m_figures[part] = MapPartFigures{};
    Output output;
    // Only the overview part has a companion file.
    output.hasCompanion = part == kMapPartOverview;
    output.mainPath = InFolder(
        m_temporaryFolder, part == kMapPartOverview ? kOverviewOutputFile : kDetailedOutputFile);
    output.companionPath = InFolder(m_temporaryFolder, kCompanionOutputFile);

    const container::GridHeader& header = m_outputHeader[part];
    if (!container::IsPlausibleGrid(header)) {
        ReportInternalError(0, kMapBadWindowLine);  // a cut no reader could walk
    }
    const uint64_t tableEnd = container::TableEnd(header);
    auto writeHead = [&](CFile& file, const std::u16string& path) {
        if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite)) {
            EndWithWriteFailure(output);
        }
        try {
            uint8_t head[container::kHeaderSize];
            container::EncodeHeader(header, head);
            file.Write(head, sizeof head);
            // The table is zeroed in pieces of at most 1 MiB, so a large grid needs no table-sized
            // buffer; an empty table writes nothing.
            std::vector<uint8_t> zeros(static_cast<size_t>(
                std::min<uint64_t>(tableEnd - container::kHeaderSize, 1 << 20)));
            for (uint64_t left = tableEnd - container::kHeaderSize; left > 0;) {
                const UINT piece = static_cast<UINT>(std::min<uint64_t>(left, zeros.size()));
                file.Write(zeros.data(), piece);
                left -= piece;
            }
        } catch (CException* error) {
            error->Delete();
            EndWithWriteFailure(output);
        }
    };
    writeHead(output.main, output.mainPath);
    if (output.hasCompanion) {
        writeHead(output.companion, output.companionPath);
    }
    output.mainEnd = tableEnd;
    output.companionEnd = tableEnd;

    int failure = kMapWriteOk;
    const DiscInformation info = CurrentDiscInformation();
    // The detailed network is spread over the discs by split column; without the
    // disc information the disc in use is taken to hold every column.
    const bool overDiscs = part == kMapPartDetailed && info.totalColumns > 0;
    // The first pass takes the disc now in use; each later pass moves to the lowest disc above it
    // that a span touched, so no more than kDiscCount passes are made. A part not spread over
    // discs makes one pass with no column limit.
    int disc = overDiscs ? m_detailedDisc : 0;
    for (int pass = 0; pass < formats::source_disc::kDiscCount && failure == kMapWriteOk; ++pass) {
        ++m_figures[part].passes;
        const int32_t low = overDiscs ? FirstColumnOfDisc(disc) : INT32_MIN;
        const int32_t high = overDiscs ? EndColumnOfDisc(disc) : INT32_MAX;
        std::array<bool, 4> noted{};
        for (const BinRange& range : m_pCut->m_binRanges[part]) {
            WalkRange(range, part, low, high, output, overDiscs ? &noted : nullptr, &failure);
            if (failure != kMapWriteOk) {
                break;
            }
        }
        if (failure != kMapWriteOk || !overDiscs) {
            break;
        }
        int next = 0;
        // noted is indexed by disc number; index 0 is never set.
        for (int d = disc + 1; d <= formats::source_disc::kDiscCount && next == 0; ++d) {
            next = noted[d] ? d : 0;
        }
        if (next == 0) {
            break;
        }
        // A disc that cannot be opened or does not match ends the part with kMapWriteDiscFailed.
        if (OpenPart2(next) != 0) {
            failure = kMapWriteDiscFailed;
            break;
        }
        disc = next;
    }

    if (failure == kMapWriteOk) {
        // The last queued cells are written before the files are cut to their end positions.
        WritePending(part, output);
        try {
            output.main.SetLength(output.mainEnd);
            m_figures[part].bytes = output.mainEnd;
            output.main.Close();
            if (output.hasCompanion) {
                output.companion.SetLength(output.companionEnd);
                m_figures[part].companionBytes = output.companionEnd;
                output.companion.Close();
            }
        } catch (CException* error) {
            error->Delete();
            EndWithWriteFailure(output);
        }
    } else {
        // A part that failed leaves no file that could pass for a finished one.
        output.main.Abort();
        DeleteFileW(output.mainPath.c_str());
        if (output.hasCompanion) {
            output.companion.Abort();
            DeleteFileW(output.companionPath.c_str());
        }
    }
    // Buffers held for deflating are released whatever the outcome.
    ReleaseCompressedBlockBuffer();
    if (m_source[part]) {
        m_reader[part] = std::make_unique<CBlockReader>(m_source[part].get());  // frees its buffer
    }
    return failure;
}
