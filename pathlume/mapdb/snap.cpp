#include "pathlume/mapdb/snap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "formats/chunk_payload.h"
#include "pathlume/mapdb/geodesy.h"
#include "pathlume/mapdb/link_iterator.h"
#include "pathlume/mapdb/map_database.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegree = kEarthRadiusKm * 1000.0 * kPi / 180.0;
constexpr uint32_t kAllClasses = 0x1C0;

bool IsNetworkNode(const MapNode* node) {
    return node && node->slotCount != MapNode::kSingleSlot &&
           node->position.latitude != ProxyNode::kLatitude;
}

bool Wanted(const MapLink& link, SnapLinks which) {
    if (link.IsDead() || !IsNetworkNode(link.fromNode) || !IsNetworkNode(link.toNode))
        return false;
    namespace payload = formats::chunk_payload;
    return which == SnapLinks::kAny ||
           (link.attributes & (payload::kKindRoad | payload::kKindCarpool)) != 0;
}

// Metres between two points, on a plane scaled by `scale`, the cosine of a's latitude.
double FlatMetres(const MapPoint& a, const MapPoint& b, double scale) {
    return std::hypot((b.longitude - a.longitude) * scale, b.latitude - a.latitude) *
           kMetresPerDegree;
}

// Degrees the box of a link's points is widened by: the nearest point NearestPoint
// finds is rounded in its flat frame, a few units in the last place of a float
// coordinate (under 2e-5 degrees at 180), and must lie inside the box.
constexpr double kBoxSlackDegrees = 1e-3;

// Metres from the point to the widened box of the link's points: never more than
// the metres to the link's nearest point, so a link whose box is farther than the
// best answer cannot be the answer.
double BoxMetres(const MapLink& link, const MapPoint& point, double scale) {
    const MapPoint& from = link.fromNode->position;
    double south = from.latitude, north = from.latitude;
    double west = from.longitude, east = from.longitude;
    auto widen = [&](const MapPoint& p) {
        south = std::min<double>(south, p.latitude);
        north = std::max<double>(north, p.latitude);
        west = std::min<double>(west, p.longitude);
        east = std::max<double>(east, p.longitude);
    };
    const uint32_t shapes = link.GetShapePointCount();
    for (uint32_t i = 0; i < shapes; ++i)
        widen(link.shapePoints[i]);
    widen(link.toNode->position);
    const double dLat = std::max({0.0, south - kBoxSlackDegrees - point.latitude,
                                  point.latitude - north - kBoxSlackDegrees});
    const double dLon = std::max({0.0, west - kBoxSlackDegrees - point.longitude,
                                  point.longitude - east - kBoxSlackDegrees});
    return std::hypot(dLon * scale, dLat) * kMetresPerDegree;
}

void NearestIn(CMapDatabase& database, int layerIndex, int32_t x0, int32_t y0, int32_t x1,
               int32_t y1, const MapPoint& point, double radiusMetres, SnapLinks which,
               const std::function<bool(const MapLink&)>& accept, LinkSnap& best) {
    LinkIterator it;
    it.SelectLayer(database, 1, layerIndex == 0 ? 0 : 1);
    if (it.Init(database.layers[layerIndex], x0, y0, x1, y1, kAllClasses, 7) != 0)
        return;
    const double scale = std::cos(point.latitude * kPi / 180.0);
    for (MapLink* link = it.Next(); link; link = it.Next()) {
        if (!Wanted(*link, which))
            continue;
        // A micrometre of margin for the rounding of the two distances.
        if (BoxMetres(*link, point, scale) > std::min(radiusMetres, best.metres) + 1e-6)
            continue;
        MapPoint nearest;
        const uint32_t segment = link->NearestPoint(point.latitude, point.longitude, &nearest);
        const double metres = FlatMetres(point, nearest, scale);
        if (metres <= radiusMetres && metres < best.metres && (!accept || accept(*link))) {
            best.link = link;
            best.segment = segment;
            best.point = nearest;
            best.metres = metres;
            best.layer = layerIndex;
        }
    }
}

// Chunks loaded while it stands keep all their shape points.
class FullShapeLoads {
  public:
    explicit FullShapeLoads(CMapDatabase& database)
        : database_(database), kept_(database.keepAuxPoints) {
        database.keepAuxPoints = 2;
    }
    ~FullShapeLoads() { database_.keepAuxPoints = kept_; }
    FullShapeLoads(const FullShapeLoads&) = delete;
    FullShapeLoads& operator=(const FullShapeLoads&) = delete;

  private:
    CMapDatabase& database_;
    DWORD kept_;
};

// Cells of `size` degrees to each side of the point's cell that the radius reaches;
// at least 1, at most 16 so a huge radius cannot load the whole map.
int32_t CellsAround(double radiusMetres, double cellDegrees, double scale) {
    if (!std::isfinite(radiusMetres) || cellDegrees <= 0)
        return 1;
    const double cells = radiusMetres / (cellDegrees * kMetresPerDegree * scale);
    return static_cast<int32_t>(std::clamp(std::ceil(cells), 1.0, 16.0));
}

}  // namespace

LinkSnap SnapToNearestLink(CMapDatabase& database, const MapPoint& point, double radiusMetres,
                           SnapLinks which, const std::function<bool(const MapLink&)>& accept) {
    LinkSnap best;
    if (!std::isfinite(point.latitude) || !std::isfinite(point.longitude) ||
        std::fabs(point.latitude) > 90 || std::fabs(point.longitude) > 180 ||
        std::isnan(radiusMetres) || radiusMetres < 0)
        return best;
    const double scale = std::max(std::cos(point.latitude * kPi / 180.0), 0.01);
    // The walk measures every link against its whole shape: chunks it loads keep
    // their full shape points at once instead of being read again for them.
    const FullShapeLoads fullShapes(database);

    MapLayer& overview = database.layers[0];
    const auto& head = overview.header;
    const int64_t columnAt = overview.FileColumnOf(point.longitude);
    const int64_t rowAt = overview.FileRowOf(point.latitude);
    const int32_t aroundX = CellsAround(radiusMetres, head.cellWidth, scale);
    const int32_t aroundY = CellsAround(radiusMetres, head.cellHeight, 1.0);
    if (columnAt >= -aroundX && rowAt >= -aroundY && columnAt < head.columns + aroundX &&
        rowAt < head.rows + aroundY) {
        const int32_t column = static_cast<int32_t>(columnAt) - overview.windowX0;
        const int32_t row = static_cast<int32_t>(rowAt) - overview.windowY0;
        for (int32_t y = row - aroundY; y <= row + aroundY; ++y) {
            for (int32_t x = column - aroundX; x <= column + aroundX; ++x)
                database.GetChunk(0, x, y);
        }
        NearestIn(database, 0, column - aroundX, row - aroundY, column + aroundX, row + aroundY,
                  point, radiusMetres, which, accept, best);
    }

    MapLayer& detailed = database.layers[kSnapDetailedLayer];
    const auto& cells = detailed.header;
    const int32_t detailX = CellsAround(radiusMetres, cells.cellWidth, scale);
    const int32_t detailY = CellsAround(radiusMetres, cells.cellHeight, 1.0);
    if (database.LoadArea(kSnapDetailedLayer, point, (2 * detailX + 1) * cells.cellWidth,
                          (2 * detailY + 1) * cells.cellHeight, 0, 0, true, false) == 0 ||
        detailed.windowX0 != kNoWindow) {
        NearestIn(database, kSnapDetailedLayer, 0, 0, detailed.windowW - 1, detailed.windowH - 1,
                  point, radiusMetres, which, accept, best);
    }
    return best;
}

bool IsDrivable(const MapLink& link) {
    namespace payload = formats::chunk_payload;
    return !link.IsDead() && (link.attributes & (payload::kKindRoad | payload::kKindCarpool)) != 0;
}

namespace {

// Drive states a walk out of a pocket looks at before it counts as out: more than
// the lanes of any pocket, few enough to stay quick.
constexpr size_t kOpenStates = 256;

bool EndsInOtherChunk(const MapLink& link, const MapNode* farEnd) {
    return (link.flags & (farEnd == link.toNode ? kLinkToExternal : kLinkFromExternal)) != 0;
}

// A main road (the classes the overview layer holds, whose links to the streets the
// walk does not see) always leads on.
bool IsMainRoad(const MapLink& link) {
    const uint32_t roadClass = link.attributes & kAllClasses;
    return roadClass != 0 && roadClass <= formats::chunk_payload::kLastMajorClass;
}

// The same link, or a copy of it.
bool SameLink(const MapLink* a, const MapLink* b) {
    return a == b ||
           (a->linkId == b->linkId && a->fromNode == b->fromNode && a->toNode == b->toNode);
}

}  // namespace

namespace {

// The id of a link whose record another region kept: it names no one link.
constexpr int32_t kNoRecordLinkId = -1;

// A drive is a walk over (node, link arrived by) that takes the links their allowed
// way and never turns back onto the link it came by, as routes do. A car gets out
// when some drive goes on for ever (the walk meets a state it is still on the way
// from: a loop), leaves the loaded chunks, or the walk grows past a pocket's size;
// a pocket's drives all end where only U-turns or car-free streets go on. A drive
// onto a main road is out. `backwards` walks the drives that come to the link, each
// link against its allowed way: a car gets in where one of them comes from a main
// road, another chunk or farther than a pocket reaches; a loop is no way in.
bool CarCanDrive(const MapLink& link, bool backwards, int32_t startLinkId) {
    if (startLinkId == kNoRecordLinkId)
        startLinkId = 0;
    using formats::chunk_payload::kDirectionBackward, formats::chunk_payload::kDirectionForward;
    // The way a link is walked from its from-node to its to-node, and back.
    const uint32_t fromTo = backwards ? kDirectionBackward : kDirectionForward;
    const uint32_t toFrom = backwards ? kDirectionForward : kDirectionBackward;
    struct State {
        const MapNode* node;
        const MapLink* by;
        bool finished;
    };
    std::vector<State> seen;
    std::vector<std::pair<size_t, uint32_t>> path;  // state, next slot to try
    // True when the drive to `node` gets out at once or closes a loop.
    auto enter = [&](const MapNode* node, const MapLink* by) {
        if (IsMainRoad(*by) || !IsNetworkNode(node) || EndsInOtherChunk(*by, node) ||
            (startLinkId != 0 && by->linkId == startLinkId))
            return true;
        // A drive out of a pocket may go round a loop in it (Krems's Pfarrplatz, in
        // the old town that only pedestrian streets lead into): to come in, a drive
        // must come from outside, and a loop is walked once.
        for (const State& state : seen) {
            if (state.node == node && SameLink(state.by, by))
                return !backwards && !state.finished;
        }
        if (seen.size() >= kOpenStates)
            return true;
        seen.push_back({node, by, false});
        path.push_back({seen.size() - 1, 0});
        return false;
    };
    if (((link.attributes & fromTo) && enter(link.toNode, &link)) ||
        ((link.attributes & toFrom) && enter(link.fromNode, &link)))
        return true;
    while (!path.empty()) {
        const auto [index, slot] = path.back();
        const State state = seen[index];
        if (slot >= state.node->SlotCapacity()) {
            seen[index].finished = true;
            path.pop_back();
            continue;
        }
        path.back().second = slot + 1;
        const MapLink* next = state.node->Slots()[slot];
        if (!next || !IsDrivable(*next) || SameLink(next, state.by))
            continue;
        if (next->fromNode == state.node && (next->attributes & fromTo) &&
            enter(next->toNode, next))
            return true;
        if (next->toNode == state.node && (next->attributes & toFrom) &&
            enter(next->fromNode, next))
            return true;
    }
    return false;
}

}  // namespace

bool CarCanLeave(const MapLink& link) {
    return CarCanDrive(link, false, 0);
}

bool CarCanArrive(const MapLink& link, int32_t startLinkId) {
    return CarCanDrive(link, true, startLinkId);
}

LinkSnap DrivableWayTo(CMapDatabase& database, MapLink* link, uint32_t segment,
                       const MapPoint& point, RouteEnd end, int32_t startLinkId) {
    const bool drivable = link && IsDrivable(*link);
    LinkSnap own;
    if (drivable) {
        own.link = link;
        own.segment = segment;
        own.point = point;
        own.metres = 0;
    }
    if (end == RouteEnd::kStart) {
        if (drivable && CarCanLeave(*link))
            return own;
        return SnapToNearestLink(database, point, kDestinationReachMetres, SnapLinks::kRoutable,
                                 CarCanLeave);
    }
    auto arrives = [startLinkId](const MapLink& at) { return CarCanArrive(at, startLinkId); };
    if (drivable) {
        // The own link may be a copy whose nodes a load has freed since (the router's
        // target): the walk starts from the link as it is loaded at the point.
        const int32_t id = link->linkId;
        const LinkSnap loaded =
            SnapToNearestLink(database, point, kDestinationReachMetres, SnapLinks::kRoutable,
                              [id](const MapLink& at) { return at.linkId == id; });
        if (!loaded.Found() || arrives(*loaded.link))
            return own;
    }
    const LinkSnap arriving =
        SnapToNearestLink(database, point, kDestinationReachMetres, SnapLinks::kRoutable, arrives);
    if (arriving.Found())
        return arriving;
    // No road near that a car arrives on: the search decides, from the own road or
    // the nearest one a car may use (a detached map, a town of a few streets).
    if (drivable)
        return own;
    return SnapToNearestLink(database, point, kDestinationReachMetres, SnapLinks::kRoutable);
}

RouteTarget SnappedTarget(const LinkSnap& snap, MapLink* link) {
    RouteTarget target;
    target.Clear();
    target.link = link;
    target.segment = snap.segment;
    target.lat = snap.point.latitude;
    target.lon = snap.point.longitude;
    return target;
}
