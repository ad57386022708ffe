// How long each device map file must be, by its own head, index and counts. A file
// cut short (a copy that stopped, a card pulled) otherwise reads as a smaller map:
// cells without roads, places without names, another route. Every reader of a map
// folder checks the files here before it uses them.
//
// Only the tail of a file is read where its structure allows: the end of the last
// thing its index names is where the file must reach (the last block of a grid, the
// last list of the last area). A file whose magic (which carries its version) is
// not its own is of another kind: it is refused as a cut one is.
//
// The three road containers share one magic, so each is told by what it holds: the
// grid of "mapdata1.biz" and "mapdatat.biz" is the overview grid "polygons.biz"
// shares, "mapdata2.biz" is the detailed grid on the same origin, the records of
// "linkinfo.bin" name cells of both, and a cell of "mapdatat.biz" never holds more
// than the same cell of "mapdata1.biz". A container in another's place, or of
// another map, is misplaced: refused as a cut one is, naming the file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/map_set.h"

namespace formats::map_files {

// A file's bytes as its reader reaches them.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // False unless all `count` bytes at `offset` were read.
    virtual bool ReadAt(uint64_t offset, void* out, size_t count) = 0;
};

// A file of the host's file system; null when it cannot be opened.
std::unique_ptr<ByteSource> OpenHostFile(const std::filesystem::path& path);

// What the other files tell of one: "poi.bin" has an area table entry per area of
// "az.bin", "linkinfo.bin" names records of "lsr.bin", and "lsr.bin" names texts of
// "lsrs.bin".
struct Context {
    int64_t areaCount = -1;       // areas of "az.bin", -1 unknown
    int64_t lastPairOffset = -1;  // the furthest "lsr.bin" record "linkinfo.bin" names, -1 none
    int64_t lastTextOffset = -1;  // the furthest "lsrs.bin" text "lsr.bin" names, -1 none
    // Whether lastTextOffset is that of the records the links name: "lsrs.bin" then
    // ends with that text.
    bool textsNamed = false;
    // What the records of "linkinfo.bin" say of the files they name (true while
    // nothing contradicts it): each names a chunk in a cell of "mapdata1.biz"
    // (overview) or "mapdata2.biz" (detailed) that holds a block, places where an
    // "az.bin" place record starts, and a first street name within its letter pair's
    // run of "names.bin" (a name without a letter pair is in no run).
    bool linksWalked = false;
    bool overviewCellsHeld = true;
    bool detailedCellsHeld = true;
    bool placesFound = true;
    bool namesInRuns = true;
    // A file's own damage that the files it names tell: one record of "linkinfo.bin"
    // naming a place or a street name that is not there while every other record's
    // are; a record of "lsr.bin" naming a text inside the magic of "lsrs.bin", or the
    // one naming no text of a "lsrs.bin" that reads whole. Empty when none.
    std::string linkFault;
    std::string pairFault;
};

enum class State {
    kMissing,       // no such file
    kWhole,         // it holds everything its structure names
    kCut,           // it ends before its structure does
    kUnrecognised,  // its magic is not its own: a file of another kind or version
    kMisplaced,     // its own kind, but another file of the set or of another map
    kDamaged,       // its own kind and long enough, but holding what its structure does
                    // not explain: bytes past its end, a block that does not inflate
};

struct LengthCheck {
    std::u16string name;
    State state = State::kMissing;
    uint64_t size = 0;
    // The bytes its structure reaches (kCut: at least this many); 0 unless kWhole or
    // kCut.
    uint64_t needed = 0;
    // kUnrecognised: the four bytes it begins with, and the magic it should have.
    std::string found;
    std::string expected;
    // kMisplaced: what it holds, for a report ("the overview grid, not the detailed");
    // kDamaged: what does not read ("a block of cell 12 does not inflate").
    std::string reason;
    // kWhole: whether something of another file of the set was found to agree with
    // it. A file nothing ties to the set (or only files refused themselves) could be
    // another map's: it is unchecked, not whole.
    bool tied = false;
};

// The bytes a device map file's structure reaches, for one of map_set::kFileNames;
// kCut when the file holds fewer.
LengthCheck CheckFile(std::u16string_view name, ByteSource& file, const Context& context);

// Opens a map file of the folder by name; null when there is none.
using FileOpener = std::function<std::unique_ptr<ByteSource>(std::u16string_view name)>;

// A container's block at `offset` inflated into `chunk`; with `chunk` null it is only
// tried. False when it cannot be.
using BlockInflater =
    std::function<bool(ByteSource& file, uint64_t offset, std::vector<uint8_t>* chunk)>;

// The sixteen files in map_set::kFileNames order. `inflate` lets the check look into
// the chunks where the heads and cell tables cannot tell "mapdata1.biz" from
// "mapdatat.biz" (one copied over the other); without it such a pair stays whole.
// With `inflate`, every block of "polygons.biz" and of the road containers is
// inflated.
std::vector<LengthCheck> CheckMapFiles(const FileOpener& open, const BlockInflater& inflate = {});
std::vector<LengthCheck> CheckHostMapFolder(const std::filesystem::path& folder,
                                            const BlockInflater& inflate = {});

// A grid file of a data disc ("mapdata1.raz", "mapdata21.raz".."mapdata23.raz",
// "polygons.raz"), which has the device containers' structure: kCut when a block its
// cell table names runs past its end, kDamaged when it holds bytes no block explains
// (a table zeroed behind its head reads as cells without data). Named by its path.
LengthCheck CheckDiscGridFile(const std::filesystem::path& path);

// "az.bin: 97 bytes, cut short of at least 2,345", "az.bin: 2,345 bytes, of another
// kind (SN01, not AZE2)", "mapdata2.biz: 2,345 bytes, not this map's (REASON)" and
// the like, for a report line.
std::string DescribeCheck(const LengthCheck& check);

}  // namespace formats::map_files
