/*
 * Turns a road network into the compressed map-data chunk files of a disc set. MapPlacement runs
 * first. It puts each linked node into the overview or detailed layer and into a grid cell,
 * numbers nodes within their chunk and link ends within their node's slots, and packs turn
 * restrictions per node. It also decides whether each link stays whole in one chunk or is split
 * across a cell border. BuildChunks then plans the kept cells of one layer, finds where split
 * links meet each border, and hands every finished chunk to a callback. WriteMapDataFiles encodes
 * those chunks per layer and per disc, and WriteBlockContainer compresses them behind a header and
 * a table of cell offsets.
 */
#include "tools/discmaker/mapdata_writer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

#include "platform/afx/afx_file.h"
#include "platform/kernel/paths.h"
#include "tools/discmaker/block_compressor.h"
#include "tools/discmaker/linkinfo_writer.h"

namespace discmaker {

namespace payload = formats::chunk_payload;
namespace container = formats::map_container;

namespace {

// The sphere of the map database, in km.
constexpr double kEarthRadiusKm = 6370.97327862;

// Every failure in this file surfaces as one std::runtime_error type whose text starts with "map
// data: ", so a caller needs a single catch for all of them.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("map data: " + what);
}

std::string LinkText(uint32_t link) {
    return "link " + std::to_string(link);
}
std::string NodeText(uint32_t node) {
    return "node " + std::to_string(node);
}

// Returns the side whose column and row steps lead from `from` to `to`, or -1 when the cells are
// not neighbours across one side; diagonal or distant cells give -1, which the placement treats as
// an error.
int SideTowards(Cell from, Cell to) {
    for (int side = 0; side < payload::kSideCount; ++side) {
        if (from.column + payload::kSideColumnStep[side] == to.column &&
            from.row + payload::kSideRowStep[side] == to.row) {
            return side;
        }
    }
    return -1;
}

// Scans categories 1 to 7 against a best that starts at 0 and keeps the one whose listed speed is
// nearest the given speed; the strict less-than means a tie keeps the lower category, so a speed
// exactly between two listed speeds gets the lower one.
uint32_t SpeedCategory(int speedKmh) {
    uint32_t best = 0;
    for (uint32_t category = 1; category < 8; ++category) {
        if (std::abs(payload::kSpeedCategoryKmh[category] - speedKmh) <
            std::abs(payload::kSpeedCategoryKmh[best] - speedKmh)) {
            best = category;
        }
    }
    return best;
}

// Narrows the double coordinates to float, the precision of every stored position.
payload::Position ToPosition(LatLon point) {
    return {static_cast<float>(point.lat), static_cast<float>(point.lon)};
}

// Any layer other than kOverviewLayer, a negative one included, selects the detailed grid.
const GridHeader& GridOf(const DiscLayout& layout, int layer) {
    return layer == kOverviewLayer ? layout.overview : layout.detailed;
}

}  // namespace

uint32_t DeviceClassValue(RoadClass roadClass) {
    // The router and the map view treat 0x40 to 0xC0 as the major classes and no
    // class 0: freeways are 0x40, collectors share 0xC0 with the arterials, and
    // minor roads take the last class, 0x140, so that every road is drawn and
    // routed on.
    switch (roadClass) {
        case RoadClass::Freeway:
            return 0x40;
        case RoadClass::Highway:
            return 0x80;
        case RoadClass::Arterial:
        case RoadClass::Collector:
            return 0xC0;
        case RoadClass::Street:
            return 0x100;
        case RoadClass::Minor:
            return 0x140;
    }
    // Reached only for a value outside the enumerators, which is then treated as a minor road.
    return 0x140;
}

// ---- Placement ------------------------------------------------------------------

Cell MapPlacement::OverviewOf(Cell detailed) const {
    // As the map database divides: absolute columns, truncating towards zero.
    const int32_t ratio = std::max(m_layout.detailRatio, 1);
    // Adds the detailed grid's first column and row to make the cell absolute, divides by the
    // ratio, then makes it relative to the overview grid; e.g. detailed first column 10, column 5
    // and ratio 4 give 15 / 4 = 3, and an overview first column of 2 gives column 1. A ratio of
    // zero or less is treated as 1.
    return {
        (m_layout.detailed.firstColumn + detailed.column) / ratio - m_layout.overview.firstColumn,
        (m_layout.detailed.firstRow + detailed.row) / ratio - m_layout.overview.firstRow};
}

// Nodes without restrictions all share one static empty vector, so the returned reference stays
// valid for any node number.
const std::vector<uint8_t>& MapPlacement::Restrictions(uint32_t node) const {
    static const std::vector<uint8_t> none;
    const auto found = m_restrictions.find(node);
    return found == m_restrictions.end() ? none : found->second;
}

// Works in passes that each rely on the one before: check link ends, assign layers, assign cells,
// number nodes per chunk, number slots, encode restrictions, then place links. It throws at the
// first inconsistency, so a constructed placement has passed every check.
MapPlacement::MapPlacement(const Network& network, const DiscLayout& layout)
    : m_layout(layout), m_nodes(network.nodes.size()), m_links(network.links.size()) {
    const size_t nodeCount = network.nodes.size();
    // Every link's ends are checked before any other pass, so later passes index m_nodes by
    // link.from and link.to without further checks.
    for (uint32_t l = 0; l < network.links.size(); ++l) {
        const Link& link = network.links[l];
        if (link.from >= nodeCount || link.to >= nodeCount)
            Fail(LinkText(l) + " has no end node");
    }

    // A node that a major link touches is an overview node; one only detailed links
    // touch is a detailed node.
    for (const Link& link : network.links) {
        if (IsMajorClass(link.roadClass)) {
            m_nodes[link.from].layer = kOverviewLayer;
            m_nodes[link.to].layer = kOverviewLayer;
        }
    }
    // A node no link touches keeps its negative layer, and with it no cell, no index and no place
    // in any chunk.
    for (const Link& link : network.links) {
        for (uint32_t end : {link.from, link.to}) {
            if (m_nodes[end].layer < 0)
                m_nodes[end].layer = kDetailedLayer;
        }
    }

    // Cells: the detailed cell of the position; an overview node's cell is the
    // overview cell of that detailed cell, so that detailed chunks and overview
    // chunks agree on which overview chunk covers them.
    std::vector<Cell> detailedCell(nodeCount);
    for (uint32_t n = 0; n < nodeCount; ++n) {
        // The detailed cell is kept for every node, overview nodes included, because detailed
        // links are placed by the detailed cells of their ends.
        detailedCell[n] = layout.DetailedCell(network.nodes[n].position);
        NodePlace& node = m_nodes[n];
        if (node.layer == kOverviewLayer) {
            node.cell = OverviewOf(detailedCell[n]);
        } else if (node.layer == kDetailedLayer) {
            node.cell = detailedCell[n];
        }
    }

    // Indexes within each chunk, in node order.
    std::map<std::pair<int, Cell>, uint32_t> nextIndex;
    // Counters are keyed by layer and cell, so an overview and a detailed chunk at the same
    // coordinates count separately; each node takes the next index of its chunk in node order,
    // from 0.
    for (NodePlace& node : m_nodes) {
        if (node.layer >= 0)
            node.index = nextIndex[{node.layer, node.cell}]++;
    }

    // Slots, in link order.
    for (uint32_t l = 0; l < network.links.size(); ++l) {
        // Each link takes the next free slot at both ends in link order, so a node's slots number
        // its link ends 0, 1, 2 and so on; a link with both ends at one node takes two of its
        // slots.
        const Link& link = network.links[l];
        m_links[l].fromSlot = m_nodes[link.from].slotCount++;
        m_links[l].toSlot = m_nodes[link.to].slotCount++;
    }
    for (uint32_t n = 0; n < nodeCount; ++n) {
        // Checked only after every link has taken its slots, so the message reports the node's
        // full count.
        if (m_nodes[n].slotCount > payload::kMaxSlots) {
            Fail(NodeText(n) + " has " + std::to_string(m_nodes[n].slotCount) +
                 " link ends, more than a node record's 15 slots");
        }
    }

    // Turn restrictions: the slot of the link driven in, the slot of the link driven
    // out.
    for (const TurnRestriction& restriction : network.restrictions) {
        // Indexes are checked before any link or node is looked up.
        const uint32_t via = restriction.viaNode;
        if (via >= nodeCount || restriction.fromLink >= network.links.size() ||
            restriction.toLink >= network.links.size()) {
            Fail("a turn restriction names a link or node out of range");
        }
        const Link& in = network.links[restriction.fromLink];
        const Link& out = network.links[restriction.toLink];
        const LinkPlace& inPlace = m_links[restriction.fromLink];
        const LinkPlace& outPlace = m_links[restriction.toLink];
        // Either end of a link may touch the via node, because a link can be driven through in
        // either direction.
        if ((in.to != via && in.from != via) || (out.from != via && out.to != via)) {
            Fail("a turn restriction at " + NodeText(via) + " names a link that does not touch it");
        }
        // For a loop with both ends at the via node, the in slot comes from its to end and the out
        // slot from its from end.
        const uint32_t inSlot = in.to == via ? inPlace.toSlot : inPlace.fromSlot;
        const uint32_t outSlot = out.from == via ? outPlace.fromSlot : outPlace.toSlot;
        const uint8_t byte = payload::RestrictionByte(inSlot, outSlot);
        std::vector<uint8_t>& bytes = m_restrictions[via];
        // A repeated restriction adds no byte, so the limit counts distinct slot pairs only.
        if (std::find(bytes.begin(), bytes.end(), byte) == bytes.end())
            bytes.push_back(byte);
        // The restriction bytes become the node record's name field, so their count is bounded by
        // that field's length.
        if (bytes.size() > payload::kMaxNameLength) {
            Fail(NodeText(via) + " has more than 15 turn restrictions");
        }
    }

    // Links: an sc link when one chunk can reach both ends, else two halves in two
    // cells that share a side.
    for (uint32_t l = 0; l < network.links.size(); ++l) {
        const Link& link = network.links[l];
        LinkPlace& place = m_links[l];
        const NodePlace& from = m_nodes[link.from];
        const NodePlace& to = m_nodes[link.to];
        Cell home;
        Cell other;
        // Major links stay in the overview layer and join the overview cells of their ends, which
        // the layer pass made overview nodes.
        if (IsMajorClass(link.roadClass)) {
            place.layer = kOverviewLayer;
            home = from.cell;
            other = to.cell;
        } else {
            place.layer = kDetailedLayer;
            home = detailedCell[link.from];
            other = detailedCell[link.to];
            const bool fromOverview = from.layer == kOverviewLayer;
            const bool toOverview = to.layer == kOverviewLayer;
            // A detailed chunk reaches the nodes of the overview chunk covering it.
            if (fromOverview && toOverview && from.cell == to.cell) {
                // Both ends belong to the overview chunk that covers the from node's detailed
                // cell, so the link stays whole in that detailed cell.
                other = home;
            } else if (!fromOverview && toOverview && OverviewOf(home) == to.cell) {
                // The to node belongs to the overview chunk that covers the from node's detailed
                // cell, so the link stays whole in the from cell.
                other = home;
            } else if (fromOverview && !toOverview && OverviewOf(other) == from.cell) {
                // The from node belongs to the overview chunk that covers the to node's detailed
                // cell, so the link moves whole into the to cell.
                home = other;
            }
        }
        // A split link is homed in the cell of its from side, and its other half lies across
        // place.side.
        place.cell = home;
        if (home == other)
            continue;
        place.crossing = true;
        // The two halves must lie in neighbouring cells that share a side; a link that jumps two
        // cells or runs diagonally fails here.
        place.side = SideTowards(home, other);
        if (place.side < 0) {
            Fail(LinkText(l) + " runs from cell (" + std::to_string(home.column) + ", " +
                 std::to_string(home.row) + ") to cell (" + std::to_string(other.column) + ", " +
                 std::to_string(other.row) + "), which do not share a side");
        }
    }
}

// Returns the grid's index of the link's home cell, with the top bit set for a detailed-layer
// link, so that one word gives both the layer and the cell.
uint32_t MapPlacement::CellWord(uint32_t link) const {
    const LinkPlace& place = m_links[link];
    const GridHeader& grid = GridOf(m_layout, place.layer);
    const uint32_t index = container::CellIndex(place.cell.column, place.cell.row, grid.columns);
    return place.layer == kDetailedLayer ? (index | 0x80000000u) : index;
}

// Builds its own placement, so it fails on the same networks the map-data writer fails on; the
// words are in link order.
std::vector<uint32_t> LinkCellWords(const Network& network, const DiscLayout& layout) {
    const MapPlacement placement(network, layout);
    std::vector<uint32_t> words(network.links.size());
    for (uint32_t l = 0; l < words.size(); ++l)
        words[l] = placement.CellWord(l);
    return words;
}

// ---- Chunks ---------------------------------------------------------------------

namespace {

// Where a link's shape first crosses the border on `side` of `cell`; `along` is the
// position along the border (longitude on a north or south side, latitude on an
// east or west one), which orders the border's nodes.
struct Crossing {
    // The network index of the link.
    uint32_t link = 0;
    LatLon point;
    // The key that orders the crossings of one border.
    double along = 0;
};

// The border is computed from absolute cell numbers: an east or north side uses the next column or
// row, so a cell's east edge is one cell width beyond its west edge. The first polyline segment
// whose ends lie on opposite sides of the border, or on it, is cut by linear interpolation.
Crossing FindCrossing(const Network& network, const GridHeader& grid, uint32_t l, Cell cell,
                      int side) {
    const bool vertical = side == payload::kSideEast || side == payload::kSideWest;
    double border;
    if (vertical) {
        const int32_t column =
            grid.firstColumn + cell.column + (side == payload::kSideEast ? 1 : 0);
        border = double{grid.originLongitude} + column * double{grid.cellWidth};
    } else {
        const int32_t row = grid.firstRow + cell.row + (side == payload::kSideNorth ? 1 : 0);
        border = double{grid.originLatitude} + row * double{grid.cellHeight};
    }
    const std::vector<LatLon> points = network.LinkPoints(l);
    auto across = [&](const LatLon& p) { return vertical ? p.lon : p.lat; };
    Crossing crossing{l, {}, 0};
    bool found = false;
    for (size_t i = 0; i + 1 < points.size() && !found; ++i) {
        const double a = across(points[i]) - border;
        const double b = across(points[i + 1]) - border;
        if ((a <= 0 && b >= 0) || (a >= 0 && b <= 0)) {
            // t is the fraction of the segment before the border: a = -0.2 and b = 0.6 give t =
            // -0.2 / -0.8 = 0.25. a equals b only when both are 0, a segment lying on the border,
            // and then its first point is taken.
            const double t = (a == b) ? 0.0 : a / (a - b);
            crossing.point = {points[i].lat + t * (points[i + 1].lat - points[i].lat),
                              points[i].lon + t * (points[i + 1].lon - points[i].lon)};
            found = true;
        }
    }
    if (!found) {
        // The ends lie on either side of the border by their cells; rounding can
        // still keep every point on one side: take the middle of the chord.
        crossing.point = {(points.front().lat + points.back().lat) / 2,
                          (points.front().lon + points.back().lon) / 2};
    }
    // The point is snapped exactly onto the border, so both cells store the same coordinate for
    // the border node they share.
    if (vertical) {
        crossing.point.lon = border;
    } else {
        crossing.point.lat = border;
    }
    crossing.along = vertical ? crossing.point.lat : crossing.point.lon;
    return crossing;
}

// Per cell: the layer's nodes in it, in node order; the links wholly inside it; and for each side,
// the crossings on that border.
struct ChunkPlan {
    std::vector<uint32_t> nodes;
    std::vector<uint32_t> scLinks;
    std::array<std::vector<Crossing>, payload::kSideCount> sides;
};

// A border, named by its west or south cell and that cell's east or north side.
using BorderKey = std::tuple<int32_t, int32_t, int>;

// Both, and any value outside the enumerators, map to the both-ways bits.
uint32_t DirectionBits(Direction direction) {
    switch (direction) {
        case Direction::Forward:
            return payload::kDirectionForward;
        case Direction::Backward:
            return payload::kDirectionBackward;
        case Direction::Both:
            break;
    }
    return payload::kDirectionBoth;
}

// Builds the part of a link record shared by whole and split links; it does not depend on which
// chunk holds the record.
payload::LinkBody LinkBodyOf(const Network& network, uint32_t l, uint32_t record) {
    const Link& link = network.links[l];
    const std::vector<LatLon> points = network.LinkPoints(l);
    double km = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        km += DistanceKm(points[i], points[i + 1]);

    // The speed category and the class value are ORed into one attribute word.
    uint32_t attributes = SpeedCategory(link.Speed()) | DeviceClassValue(link.roadClass);
    // A car-free street has no routable kind and no direction a car may drive: the
    // router prices it impassable both ways, the map draws it in the car-free pen.
    if (!link.carFree)
        attributes |= payload::kKindRoad | DirectionBits(link.direction);
    if (link.ramp)
        attributes |= payload::kRamp;
    if (link.toll)
        attributes |= payload::kToll;
    if (link.roundabout)
        attributes |= payload::kRoundabout;

    payload::LinkBody body;
    // The summed DistanceKm of consecutive shape points, divided by the sphere's radius, so the
    // length is stored in units of that radius.
    body.length = static_cast<float>(km / kEarthRadiusKm);
    body.attributes = attributes;
    // The link-information record number, not the network index of the link.
    body.linkId = static_cast<int32_t>(record);
    // BuildChunks rejects links with more shape points than a record holds before any body is
    // built, so the mask does not drop points there.
    body.shapeInfo = static_cast<uint16_t>(link.shape.size() & payload::kShapeCountMask);
    // Only freeways carry the major-road shape flag; the other major classes do not.
    if (link.roadClass == RoadClass::Freeway)
        body.shapeInfo |= payload::kShapeMajorRoad;
    return body;
}

// Counts are compared as 64-bit values before they are narrowed into 16-bit or masked header
// fields.
void CheckFits(uint64_t value, uint64_t limit, Cell cell, int layer, const char* what) {
    if (value > limit) {
        Fail(std::string(layer == kOverviewLayer ? "overview" : "detailed") + " cell (" +
             std::to_string(cell.column) + ", " + std::to_string(cell.row) + ") holds " +
             std::to_string(value) + " " + what + ", more than a chunk's " + std::to_string(limit));
    }
}

}  // namespace

// Plans the kept cells of one layer, then builds each cell's chunk: node records, whole links with
// their shape points, and per side the border nodes and split-link halves. Every count is checked
// and the header filled before take receives the chunk. Chunks reach take in the ordering of Cell.
void BuildChunks(const Network& network, const DiscLayout& layout, const MapPlacement& placement,
                 const std::vector<uint32_t>& linkRecords, int layer,
                 const std::function<bool(uint32_t cellIndex)>& keep,
                 const std::function<void(uint32_t cellIndex, payload::Chunk&&)>& take) {
    const GridHeader& grid = GridOf(layout, layer);
    // linkRecords is indexed by network link number below.
    if (linkRecords.size() != network.links.size())
        Fail("a link has no link-information record");

    // Only the kept cells are planned: a disc's share of the layer, not all of it.
    auto kept = [&](Cell cell) {
        // A cell outside the grid fails even when keep would have dropped it, since the range
        // check runs first.
        if (cell.column < 0 || cell.row < 0 || cell.column >= grid.columns ||
            cell.row >= grid.rows) {
            Fail("a node or link lies outside the grid");
        }
        // An empty keep function keeps every cell.
        return !keep || keep(container::CellIndex(cell.column, cell.row, grid.columns));
    };
    std::map<Cell, ChunkPlan> plans;
    // Nodes are pushed in node order, the order the placement numbered them in, so a node's
    // position in chunk.nodes equals its placement index.
    for (uint32_t n = 0; n < network.nodes.size(); ++n) {
        const NodePlace& node = placement.Nodes()[n];
        if (node.layer == layer && kept(node.cell))
            plans[node.cell].nodes.push_back(n);
    }

    std::map<BorderKey, std::vector<Crossing>> borders;
    for (uint32_t l = 0; l < network.links.size(); ++l) {
        const Link& link = network.links[l];
        const LinkPlace& place = placement.Links()[l];
        if (place.layer != layer)
            continue;
        // Runs before the kept test, so every link of the layer is checked, also those on other
        // discs.
        if (link.shape.size() > payload::kMaxShapePoints) {
            Fail(LinkText(l) + " has " + std::to_string(link.shape.size()) +
                 " shape points, more than a link record's 1023");
        }
        // Whole links are listed in link order.
        if (!place.crossing) {
            if (kept(place.cell))
                plans[place.cell].scLinks.push_back(l);
            continue;
        }
        // The crossing is found even when neither cell is kept, before the border key is known.
        const Crossing crossing = FindCrossing(network, grid, l, place.cell, place.side);
        Cell cell = place.cell;
        int side = place.side;
        // A crossing on a west or south side is filed under the neighbour's east or north side, so
        // both cells of a border share one key and one list.
        if (side == payload::kSideWest || side == payload::kSideSouth) {
            cell = {cell.column + payload::kSideColumnStep[side],
                    cell.row + payload::kSideRowStep[side]};
            side = payload::OppositeSide(side);
        }
        borders[{cell.column, cell.row, side}].push_back(crossing);
    }
    // Both cells of a border list its crossings in one order: along the border, then
    // by link.
    for (auto& [key, crossings] : borders) {
        // Ties in position are broken by link number, so the j-th border node of one cell is the
        // j-th of its neighbour.
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) {
            return std::tie(a.along, a.link) < std::tie(b.along, b.link);
        });
        const auto [column, row, side] = key;
        const Cell near{column, row};
        const Cell far{column + payload::kSideColumnStep[side], row + payload::kSideRowStep[side]};
        if (kept(near))
            plans[near].sides[side] = crossings;
        if (kept(far))
            plans[far].sides[payload::OppositeSide(side)] = crossings;
    }
    // The crossings now live in the plans; clearing drops the per-border copies before the chunks
    // are built.
    borders.clear();

    // Each plan is turned into one chunk; the map's order makes the chunks come out in cell order.
    for (auto& [cell, plan] : plans) {
        payload::Chunk chunk;
        payload::ChunkHeader& header = chunk.header;
        std::map<uint32_t, uint32_t> ownIndex;  // network node -> index in this chunk

        uint64_t slotWords = 0;
        uint64_t extraBytes = 0;
        for (uint32_t n : plan.nodes) {
            const NodePlace& node = placement.Nodes()[n];
            // ownIndex holds the placement index, which equals the record's position by the
            // node-order rule above.
            ownIndex[n] = node.index;
            payload::NodeRecord record;
            record.name = placement.Restrictions(n);
            record.countByte = static_cast<uint8_t>(node.slotCount);
            record.position = ToPosition(network.nodes[n].position);
            // Adds one word fewer than the node's slot count. Every planned node has at least one
            // link end, because only linked nodes get a layer, so this never goes below zero.
            slotWords += node.slotCount - 1;
            extraBytes += payload::RoundedNameBytes(static_cast<uint32_t>(record.name.size()));
            chunk.nodes.push_back(std::move(record));
        }

        // A node of this layer must be among this chunk's nodes. A node of the other layer can be
        // reached only from a detailed chunk, and only when it sits in the overview chunk covering
        // this cell; it is then marked with kRefOverview and its index there.
        auto nodeRef = [&](uint32_t n) -> uint16_t {
            const NodePlace& node = placement.Nodes()[n];
            if (node.layer == layer) {
                const auto found = ownIndex.find(n);
                if (found == ownIndex.end())
                    Fail(NodeText(n) + " is referenced outside its chunk");
                return static_cast<uint16_t>(found->second);
            }
            // Only a detailed chunk reaches the overview chunk that covers it.
            if (layer != kDetailedLayer || placement.OverviewOf(cell) != node.cell) {
                Fail(NodeText(n) + " is referenced outside its chunk");
            }
            return static_cast<uint16_t>(payload::kRefOverview | node.index);
        };
        // Shared by whole links and split-link halves; only the node references differ between
        // them.
        auto linkRecord = [&](uint32_t l) {
            const LinkPlace& place = placement.Links()[l];
            payload::LinkRecord record;
            record.slots = payload::SlotByte(place.fromSlot, place.toSlot);
            record.body = LinkBodyOf(network, l, linkRecords[l]);
            return record;
        };

        uint64_t auxCount = 0;
        // Shape points of whole links go to one shared list, in the same order as scLinks.
        for (uint32_t l : plan.scLinks) {
            const Link& link = network.links[l];
            payload::LinkRecord record = linkRecord(l);
            record.fromRef = nodeRef(link.from);
            record.toRef = nodeRef(link.to);
            for (const LatLon& point : link.shape)
                chunk.auxPoints.push_back(ToPosition(point));
            auxCount += link.shape.size();
            chunk.scLinks.push_back(std::move(record));
        }

        // Border nodes are numbered after the chunk's own nodes, side by side: with 3 nodes and 2
        // crossings on side 0, side 0's border nodes are 3 and 4, and the next side starts at 5.
        uint64_t borderBase = chunk.nodes.size();
        for (int side = 0; side < payload::kSideCount; ++side) {
            const std::vector<Crossing>& crossings = plan.sides[side];
            CheckFits(crossings.size(), 0xFFFF, cell, layer, "border nodes on a side");
            header.sides[side].levelNodes = static_cast<uint16_t>(crossings.size());
            // Each crossing gives one border node and one link half, so the two counts are always
            // equal.
            header.sides[side].levelLinks = static_cast<uint16_t>(crossings.size());
            for (size_t j = 0; j < crossings.size(); ++j) {
                const uint32_t l = crossings[j].link;
                const Link& link = network.links[l];
                chunk.sideNodes[side].push_back(ToPosition(crossings[j].point));
                // Checks the count the next border node brings the chunk to, before its index is
                // narrowed to 16 bits.
                CheckFits(borderBase + j + 1, payload::kMaxNodeIndexes, cell, layer,
                          "nodes and border nodes");
                const uint16_t border = static_cast<uint16_t>(borderBase + j);
                // The half in the from-node's cell runs to the border node, the other
                // from it; both carry the whole link.
                payload::LinkRecord record = linkRecord(l);
                // The home cell is the cell of the link's from side, so comparing with it decides
                // which end of this half is a real node.
                if (placement.Links()[l].cell == cell) {
                    record.fromRef = nodeRef(link.from);
                    record.toRef = border;
                } else {
                    record.fromRef = border;
                    record.toRef = nodeRef(link.to);
                }
                for (const LatLon& point : link.shape)
                    record.inlinePoints.push_back(ToPosition(point));
                chunk.edLinks.push_back(std::move(record));
            }
            borderBase += crossings.size();
        }

        CheckFits(chunk.nodes.size(), 0xFFFF, cell, layer, "nodes");
        CheckFits(chunk.scLinks.size(), 0xFFFF, cell, layer, "links");
        CheckFits(auxCount, 0xFFFF, cell, layer, "shape points");
        CheckFits(chunk.edLinks.size(), payload::kEdLinkCountMask, cell, layer, "border links");
        CheckFits(slotWords, 0xFFFF, cell, layer, "slot words");
        CheckFits(extraBytes, 0xFFFF, cell, layer, "restriction bytes");
        // The own nodes are also checked against the number of indexes a reference can hold.
        CheckFits(chunk.nodes.size(), payload::kMaxNodeIndexes, cell, layer, "nodes");
        header.slotWords = static_cast<uint16_t>(slotWords);
        header.nodeCount = static_cast<uint16_t>(chunk.nodes.size());
        header.scLinkCount = static_cast<uint16_t>(chunk.scLinks.size());
        header.auxCount = static_cast<uint16_t>(auxCount);
        header.edLinkCount = static_cast<uint16_t>(chunk.edLinks.size());
        header.extraBytes = static_cast<uint16_t>(extraBytes);
        take(container::CellIndex(cell.column, cell.row, grid.columns), std::move(chunk));
        // Each plan is emptied once its chunk is handed on, so finished plans hold no memory.
        plan = ChunkPlan{};
    }
}

// ---- Files ----------------------------------------------------------------------

uint64_t WriteBlockContainer(const std::filesystem::path& file, container::GridHeader header,
                             const char (&magic)[4],
                             const std::map<uint32_t, std::vector<uint8_t>>& cells, int level) {
    // The caller's magic replaces whatever the header held.
    std::copy(magic, magic + 4, header.magic);
    const uint32_t cellCount = container::CellCount(header);
    // The table starts zeroed, so a cell with no chunk keeps offset 0.
    std::vector<uint8_t> table(static_cast<size_t>(cellCount) * container::kCellEntrySize);
    uint8_t head[container::kHeaderSize];
    container::EncodeHeader(header, head);

    const std::u16string name = platform::HostPathText(file);
    CFile out;
    if (!out.Open(name.c_str(), CFile::modeCreate | CFile::modeReadWrite)) {
        Fail("cannot create " + file.string());
    }
    uint64_t size = 0;
    try {
        // The header and an empty table are written first to reserve their space; the table is
        // written again at the end, once the offsets are known.
        out.Write(head, sizeof head);
        out.Write(table.data(), static_cast<UINT>(table.size()));
        // Compressed a batch at a time on all cores, written in cell order.
        constexpr size_t kBatchBytes = 32u << 20;
        // A batch takes at least one cell, then adds cells until it holds 32 MiB, so a larger cell
        // goes alone; within a batch, blocks are written in ascending cell index.
        auto cell = cells.begin();
        while (cell != cells.end()) {
            std::vector<uint32_t> indexes;
            std::vector<const std::vector<uint8_t>*> raws;
            for (size_t bytes = 0; cell != cells.end() && (raws.empty() || bytes < kBatchBytes);
                 ++cell) {
                // Cell indexes must lie below the cell count that the header gives.
                if (cell->first >= cellCount)
                    Fail("a cell lies outside the grid of " + file.string());
                indexes.push_back(cell->first);
                raws.push_back(&cell->second);
                bytes += cell->second.size();
            }
            // blocks[i] is taken as the compressed block of indexes[i].
            const std::vector<std::vector<uint8_t>> blocks = CompressBlocks(raws, level);
            for (size_t i = 0; i < blocks.size(); ++i) {
                // The offset is checked before the block is written, because the table stores
                // 32-bit offsets; only a block starting past 0xFFFFFFFF fails.
                const ULONGLONG at = out.GetPosition();
                if (at > 0xFFFFFFFFu)
                    Fail(file.string() + " outgrows its 32-bit offsets");
                out.Write(blocks[i].data(), static_cast<UINT>(blocks[i].size()));
                container::StoreU32(table.data() + container::kCellEntrySize * indexes[i],
                                    static_cast<uint32_t>(at));
            }
        }
        // The file size is read at the end of the blocks, before seeking back to the table.
        size = out.GetPosition();
        out.Seek(container::kCellTableOffset, CFile::begin);
        out.Write(table.data(), static_cast<UINT>(table.size()));
        out.Close();
    } catch (CException* error) {
        error->Delete();
        out.Abort();
        Fail("cannot write " + file.string());
    } catch (...) {
        out.Abort();
        throw;
    }
    return size;
}

// One placement serves the overview file and every disc's detailed file, so they agree on cells,
// indexes and slots. Returns the summed size of all files written.
uint64_t WriteMapDataFiles(const Network& network, const DiscLayout& layout,
                           const LinkInfoTables& linkInfo) {
    const MapPlacement placement(network, layout);
    const std::vector<uint32_t>& records = linkInfo.recordOfLink;
    uint64_t bytes = 0;

    // Each chunk is encoded as it is made, so only the bytes of a layer's chunks are
    // held, not the chunks.
    auto encode = [&](int layer, const std::function<bool(uint32_t)>& keep) {
        std::map<uint32_t, std::vector<uint8_t>> cells;
        BuildChunks(network, layout, placement, records, layer, keep,
                    [&cells](uint32_t cell, payload::Chunk&& chunk) {
                        // Each chunk is encoded as soon as it is built; a repeated cell index
                        // would replace the earlier bytes.
                        cells[cell] = payload::EncodeChunk(chunk);
                    });
        return cells;
    };

    // The whole overview layer goes into one file in the first disc's folder.
    bytes +=
        WriteBlockContainer(layout.mapData[0] / "mapdata1.raz", layout.overview, container::kMagic,
                            encode(kOverviewLayer, {}), kDiscCompressionLevel);

    // At least 1, so the modulo below never divides by zero.
    const int32_t columns = std::max(layout.detailed.columns, 1);
    for (int disc = 0; disc < kDiscCount; ++disc) {
        const int32_t first = layout.FirstColumn(disc);
        const int32_t last = first + layout.ColumnCount(disc);
        const auto onDisc = [&](uint32_t index) {
            // Takes the index's remainder by the column count as its column; a disc keeps the
            // columns from first up to, not including, last.
            const int32_t column = static_cast<int32_t>(index % static_cast<uint32_t>(columns));
            return column >= first && column < last;
        };
        // One disc's chunks at a time.
        const std::string name = "mapdata2" + std::to_string(disc + 1) + ".raz";
        bytes +=
            WriteBlockContainer(layout.mapData[disc] / name, layout.detailed, container::kMagic,
                                encode(kDetailedLayer, onDisc), kDiscCompressionLevel);
    }
    // The sum of the compressed file sizes, overview and detailed.
    return bytes;
}

}  // namespace discmaker
