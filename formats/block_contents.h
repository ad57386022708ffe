// What an inflated block of a grid file must hold together by itself. The blocks
// carry no checksum, and their zlib streams, never finished, no Adler-32: a few
// bytes changed inside a stream can still inflate to the raw size with the sync
// flush at its end, and only the decoded records tell. A road chunk is held to its
// own counts and references, to its cell, and to the length each link records,
// which is the great-circle length of the link's points; a polygon cell to its
// feature count and to the box each feature records, which is its points' box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/chunk_payload.h"
#include "formats/map_container.h"

namespace formats::map_files {

// The rectangle of a grid cell, in degrees.
struct CellArea {
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;
};

// Empty when the road chunk holds together; else what does not, for a report
// ("link 12's recorded length is not that of its points"). `reduced`: a chunk of
// "mapdatat.biz", whose links keep fewer points than their lengths count.
std::string ChunkFault(const uint8_t* data, size_t size, const CellArea& cell, bool reduced);
// The same, with the chunk as decoded left in `chunk`.
std::string ChunkFault(const uint8_t* data, size_t size, const CellArea& cell, bool reduced,
                       chunk_payload::Chunk& chunk);

// The same for a cell of "polygons.biz".
std::string PolygonCellFault(const uint8_t* data, size_t size, const CellArea& cell);

// The rectangle of the cell at `index` of a grid's cell table.
CellArea CellAreaOf(const map_container::GridHeader& grid, uint32_t index);

// The blocks of one grid file, judged one by one and then together: a link that
// crosses a cell border is written into the chunk of each cell it touches, alike in
// both, and its length is that of its points from its node in the one to its node
// in the other.
class GridJudge {
  public:
    enum class Kind { kRoads, kReducedRoads, kPolygons };
    explicit GridJudge(Kind kind) : kind_(kind) {}
    // Empty when the block of `cell` holds together; else what does not.
    std::string Block(const uint8_t* data, size_t size, const CellArea& cell);
    // Empty when the blocks judged hold together; else what does not.
    std::string Finish() const;

  private:
    struct BorderLink {
        chunk_payload::LinkBody body;
        std::vector<chunk_payload::Position> points;
        bool hasFrom = false;
        bool hasTo = false;
        chunk_payload::Position from;
        chunk_payload::Position to;
        bool differs = false;
    };
    Kind kind_;
    std::map<int32_t, BorderLink> borderLinks_;
};

}  // namespace formats::map_files
