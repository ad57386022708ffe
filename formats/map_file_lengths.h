// How long each device map file must be, by its own head, index and counts. A file
// cut short (a copy that stopped, a card pulled) otherwise reads as a smaller map:
// cells without roads, places without names, another route. Every reader of a map
// folder checks the files here before it uses them.
//
// Only the tail of a file is read where its structure allows: the end of the last
// thing its index names is where the file must reach (the last block of a grid, the
// last list of the last area). A file whose magic (which carries its version) is
// not its own is of another kind: it is refused as a cut one is.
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
};

enum class State {
    kMissing,       // no such file
    kWhole,         // it holds everything its structure names
    kCut,           // it ends before its structure does
    kUnrecognised,  // its magic is not its own: a file of another kind or version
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
};

// The bytes a device map file's structure reaches, for one of map_set::kFileNames;
// kCut when the file holds fewer.
LengthCheck CheckFile(std::u16string_view name, ByteSource& file, const Context& context);

// Opens a map file of the folder by name; null when there is none.
using FileOpener = std::function<std::unique_ptr<ByteSource>(std::u16string_view name)>;

// The sixteen files in map_set::kFileNames order.
std::vector<LengthCheck> CheckMapFiles(const FileOpener& open);
std::vector<LengthCheck> CheckHostMapFolder(const std::filesystem::path& folder);

// "az.bin: 97 bytes, cut short of at least 2,345", "az.bin: 2,345 bytes, of another
// kind (SN01, not AZE2)" and the like, for a report line.
std::string DescribeCheck(const LengthCheck& check);

}  // namespace formats::map_files
