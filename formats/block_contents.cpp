#include "formats/block_contents.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/chunk_payload.h"
#include "formats/polygons.h"

namespace formats::map_files {
namespace {

namespace payload = formats::chunk_payload;
namespace polygons = formats::polygons;

// How far a point may lie outside its cell: the cell's edges are sums of floats, and
// a road's border node is the float nearest the crossing.
constexpr double kCellMargin = 1e-4;

// The great-circle angle between two points, as the writers compute a link's length.
double Angle(const payload::Position& a, const payload::Position& b) {
    constexpr double kDegree = 3.14159265358979323846 / 180;
    const double lat1 = a.latitude * kDegree, lat2 = b.latitude * kDegree;
    const double dLat = lat2 - lat1;
    const double dLon = (double{b.longitude} - a.longitude) * kDegree;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * std::asin(std::min(1.0, std::sqrt(h)));
}

bool Inside(const payload::Position& point, const CellArea& cell) {
    return std::isfinite(point.latitude) && std::isfinite(point.longitude) &&
           point.latitude >= cell.south - kCellMargin &&
           point.latitude <= cell.north + kCellMargin &&
           point.longitude >= cell.west - kCellMargin && point.longitude <= cell.east + kCellMargin;
}

// A recorded length against the length of the points the link holds: equal up to the
// floats both are kept in. `whole`: the link holds all its points; without them
// (a reduced chunk, a link of another region) the points only bound it from below.
bool LengthFits(float recorded, double measured, bool whole) {
    if (!std::isfinite(recorded) || recorded < 0)
        return false;
    // The writers measure the points as written, and keep the sum as a float: a
    // sound map's lengths agree to less than 1e-7 of themselves.
    const double slack = 1e-6 * measured + 2e-8;
    return whole ? std::abs(recorded - measured) <= slack : recorded >= measured - slack;
}

std::string Numbered(const char* what, size_t index, const char* fault) {
    return std::string(what) + " " + std::to_string(index) + fault;
}

}  // namespace

std::string ChunkFault(const uint8_t* data, size_t size, const CellArea& cell, bool reduced) {
    payload::Chunk chunk;
    return ChunkFault(data, size, cell, reduced, chunk);
}

std::string ChunkFault(const uint8_t* data, size_t size, const CellArea& cell, bool reduced,
                       payload::Chunk& chunk) {
    const size_t used = payload::DecodeChunk(data, size, chunk);
    if (used == 0)
        return "its records run past its end";
    if (used != size)
        return "it holds bytes after its records";
    const payload::ChunkHeader& header = chunk.header;

    // The sizing values are the writer's sums over the nodes.
    uint32_t slotWords = 0, nameBytes = 0;
    for (size_t i = 0; i < chunk.nodes.size(); ++i) {
        const payload::NodeRecord& node = chunk.nodes[i];
        if (node.countByte & ~payload::kCountByteKeptBits)
            return Numbered("node", i, "'s count byte has bits no writer sets");
        if (!Inside(node.position, cell))
            return Numbered("node", i, " lies outside its cell");
        slotWords += node.SlotCount() > 0 ? node.SlotCount() - 1 : 0;
        nameBytes += payload::RoundedNameBytes(static_cast<uint32_t>(node.name.size()));
    }
    if (slotWords != header.slotWords || nameBytes != header.extraBytes)
        return "its head's sizes are not those of its nodes";
    std::vector<payload::Position> ends;  // the nodes, then the sides' border nodes
    for (const payload::NodeRecord& node : chunk.nodes)
        ends.push_back(node.position);
    for (const auto& side : chunk.sideNodes) {
        for (const payload::Position& point : side) {
            if (!Inside(point, cell))
                return "a border node lies outside its cell";
            ends.push_back(point);
        }
    }

    // Each end of a link takes a slot of its node that no other end takes.
    std::vector<uint16_t> slotsTaken(chunk.nodes.size());
    auto takeSlot = [&](uint16_t ref, uint32_t slot) {
        const uint32_t index = ref & payload::kRefIndexMask;
        if ((ref & payload::kRefOverview) || index >= chunk.nodes.size())
            return true;
        const uint32_t slots = chunk.nodes[index].SlotCount();
        if (slots <= 1)
            return true;
        if (slot >= slots || (slotsTaken[index] & (1u << slot)))
            return false;
        slotsTaken[index] |= static_cast<uint16_t>(1u << slot);
        return true;
    };
    // The length of the link's points from its from-node to its to-node, without an
    // end that is a border node: a link that crosses the border records its length
    // to its own end in the next cell, beyond the border node. Whether that is the
    // whole link.
    auto measure = [&](const payload::LinkRecord& link, const payload::Position* shape,
                       size_t count, double& angle) {
        std::vector<const payload::Position*> path;
        const uint16_t refs[2] = {link.fromRef, link.toRef};
        const bool ownEnd[2] = {!(refs[0] & payload::kRefOverview) &&
                                    (refs[0] & payload::kRefIndexMask) < chunk.nodes.size(),
                                !(refs[1] & payload::kRefOverview) &&
                                    (refs[1] & payload::kRefIndexMask) < chunk.nodes.size()};
        if (ownEnd[0])
            path.push_back(&ends[refs[0] & payload::kRefIndexMask]);
        for (size_t i = 0; i < count; ++i)
            path.push_back(&shape[i]);
        if (ownEnd[1])
            path.push_back(&ends[refs[1] & payload::kRefIndexMask]);
        angle = 0;
        for (size_t i = 1; i < path.size(); ++i)
            angle += Angle(*path[i - 1], *path[i]);
        return ownEnd[0] && ownEnd[1];
    };
    auto linkFault = [&](const payload::LinkRecord& link, const payload::Position* shape,
                         size_t count, bool edLink) -> const char* {
        const uint16_t refs[2] = {link.fromRef, link.toRef};
        for (uint16_t ref : refs) {
            const uint32_t index = ref & payload::kRefIndexMask;
            if (!(ref & payload::kRefOverview) &&
                ((!edLink && (ref & payload::kRefShared)) ||
                 index >= (edLink ? ends.size() : chunk.nodes.size())))
                return " names a node the chunk does not hold";
        }
        if (!takeSlot(link.fromRef, link.slots & 0x0F) || !takeSlot(link.toRef, link.slots >> 4))
            return " takes a slot its node does not have";
        if (link.body.shapeInfo & ~(payload::kShapeCountMask | payload::kShapeMajorRoad))
            return "'s shape word has bits no writer sets";
        // A reduced network's link, one of a reduced-detail range and one of another
        // region have lost points their length still counts.
        double angle = 0;
        const bool bothEnds = measure(link, shape, count, angle);
        const bool whole = bothEnds && !reduced && link.body.linkId > 0 &&
                           !(link.body.attributes & payload::kReducedDetail);
        if (!LengthFits(link.body.length, angle, whole))
            return "'s recorded length is not that of its points";
        return nullptr;
    };

    size_t shapeAt = 0;
    for (size_t i = 0; i < chunk.scLinks.size(); ++i) {
        const payload::LinkRecord& link = chunk.scLinks[i];
        const size_t count = link.ShapeCount();
        if (count > chunk.auxPoints.size() - shapeAt)
            return Numbered("link", i, "'s shape runs past the chunk's points");
        if (const char* fault = linkFault(link, chunk.auxPoints.data() + shapeAt, count, false))
            return Numbered("link", i, fault);
        shapeAt += count;
    }
    if (shapeAt != chunk.auxPoints.size())
        return "it holds shape points no link has";
    for (size_t i = 0; i < chunk.edLinks.size(); ++i) {
        const payload::LinkRecord& link = chunk.edLinks[i];
        if (const char* fault =
                linkFault(link, link.inlinePoints.data(), link.inlinePoints.size(), true))
            return Numbered("border link", i, fault);
    }
    return {};
}

std::string PolygonCellFault(const uint8_t* data, size_t size, const CellArea& cell) {
    if (size < polygons::kFeatureCountSize)
        return "it holds no feature count";
    const int32_t count = formats::LoadI32(data);
    size_t at = polygons::kFeatureCountSize;
    for (int32_t i = 0; i < count; ++i) {
        if (size - at < polygons::kFeatureHeaderSize)
            return "its features run past its end";
        const uint32_t word = formats::LoadU32(data + at + polygons::kFeatureWordOffset);
        if (word & ~(polygons::kPointCountMask | polygons::kLevelMask | polygons::kKindMask |
                     polygons::kOpenLine))
            return Numbered("feature", static_cast<size_t>(i), "'s word has bits no writer sets");
        const float box[4] = {formats::LoadF32(data + at + polygons::kBoxMinLongitudeOffset),
                              formats::LoadF32(data + at + polygons::kBoxMinLatitudeOffset),
                              formats::LoadF32(data + at + polygons::kBoxMaxLongitudeOffset),
                              formats::LoadF32(data + at + polygons::kBoxMaxLatitudeOffset)};
        const uint32_t points = word & polygons::kPointCountMask;
        at += polygons::kFeatureHeaderSize;
        if (uint64_t{points} * polygons::kPointSize > size - at)
            return "its features run past its end";
        if (points == 0)
            continue;
        // The box is its points' box, as the writer takes it from the floats written.
        float found[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (uint32_t p = 0; p < points; ++p, at += polygons::kPointSize) {
            const payload::Position point = payload::DecodePosition(data + at);
            if (!Inside(point, cell))
                return Numbered("feature", static_cast<size_t>(i), " runs outside its cell");
            found[0] = std::min(found[0], point.longitude);
            found[1] = std::min(found[1], point.latitude);
            found[2] = std::max(found[2], point.longitude);
            found[3] = std::max(found[3], point.latitude);
        }
        if (!std::equal(box, box + 4, found))
            return Numbered("feature", static_cast<size_t>(i), "'s box is not that of its points");
    }
    if (at != size)
        return "it holds bytes after its features";
    return {};
}

CellArea CellAreaOf(const map_container::GridHeader& grid, uint32_t index) {
    const uint32_t columns = std::max<int32_t>(grid.columns, 1);
    CellArea area;
    area.west = grid.originLongitude +
                (grid.firstColumn + static_cast<double>(index % columns)) * grid.cellWidth;
    area.south = grid.originLatitude +
                 (grid.firstRow + static_cast<double>(index / columns)) * grid.cellHeight;
    area.east = area.west + grid.cellWidth;
    area.north = area.south + grid.cellHeight;
    return area;
}

std::string GridJudge::Block(const uint8_t* data, size_t size, const CellArea& cell) {
    if (kind_ == Kind::kPolygons)
        return PolygonCellFault(data, size, cell);
    payload::Chunk chunk;
    std::string fault = ChunkFault(data, size, cell, kind_ == Kind::kReducedRoads, chunk);
    // The reduced network keeps fewer points of each copy of a border link.
    if (!fault.empty() || kind_ == Kind::kReducedRoads)
        return fault;
    for (const payload::LinkRecord& link : chunk.edLinks) {
        // A link of another region (-1) is no one link.
        if (link.body.linkId <= 0)
            continue;
        auto [at, first] = borderLinks_.try_emplace(link.body.linkId);
        BorderLink& seen = at->second;
        if (first) {
            seen.body = link.body;
            seen.points = link.inlinePoints;
        } else if (std::memcmp(&seen.body.length, &link.body.length, sizeof(float)) != 0 ||
                   seen.body.attributes != link.body.attributes ||
                   seen.body.shapeInfo != link.body.shapeInfo || seen.points != link.inlinePoints) {
            seen.differs = true;
        }
        const uint16_t refs[2] = {link.fromRef, link.toRef};
        for (int end = 0; end < 2; ++end) {
            const uint32_t index = refs[end] & payload::kRefIndexMask;
            if ((refs[end] & payload::kRefOverview) || index >= chunk.nodes.size())
                continue;
            (end == 0 ? seen.hasFrom : seen.hasTo) = true;
            (end == 0 ? seen.from : seen.to) = chunk.nodes[index].position;
        }
    }
    return {};
}

std::string GridJudge::Finish() const {
    for (const auto& [id, link] : borderLinks_) {
        if (link.differs)
            return "the copies of border link " + std::to_string(id) + " differ";
        if (!link.hasFrom || !link.hasTo)
            continue;
        double angle = 0;
        payload::Position at = link.from;
        for (const payload::Position& point : link.points) {
            angle += Angle(at, point);
            at = point;
        }
        angle += Angle(at, link.to);
        if (!LengthFits(link.body.length, angle, !(link.body.attributes & payload::kReducedDetail)))
            return "border link " + std::to_string(id) +
                   "'s recorded length is not that of its points";
    }
    return {};
}

}  // namespace formats::map_files
