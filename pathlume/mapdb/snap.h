// The road link nearest to a point: where a route tool, a test control or the map
// statistics put a latitude and longitude onto the network.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include "pathlume/foundation/dest_list.h"
#include "pathlume/mapdb/map_records.h"

class CMapDatabase;

// Which links a snap may answer.
enum class SnapLinks {
    kAny,       // every live link
    kRoutable,  // links a route may start or end on: a road or carpool kind
};

struct LinkSnap {
    MapLink* link = nullptr;  // null: no link within the radius
    uint32_t segment = 0;     // the link's shape segment nearest to the point
    MapPoint point;           // the nearest point of the link
    double metres = std::numeric_limits<double>::infinity();
    int layer = -1;  // 0 the overview layer, 3 the detailed route layer

    bool Found() const { return link != nullptr; }
};

// The detailed layer the snap loads; the route search reads it too.
inline constexpr int kSnapDetailedLayer = 3;

// Loads the overview cells and the detailed layer's window around the point and
// answers the link nearest to it, not farther than radiusMetres (infinite: the
// point's cell and its neighbours). Only links whose two ends are loaded nodes of
// the network count, so that the answer can be routed from and drawn whole. Of
// equally near links the first found wins: overview before detailed. The link stays
// valid until the next load or purge of the database.
// `accept`, when given, must also take the link.
LinkSnap SnapToNearestLink(CMapDatabase& database, const MapPoint& point, double radiusMetres,
                           SnapLinks which = SnapLinks::kRoutable,
                           const std::function<bool(const MapLink&)>& accept = {});

// How far from a destination the road a car reaches it by may lie.
inline constexpr double kDestinationReachMetres = 300.0;

// Whether a car may use the link (a road or carpool kind).
bool IsDrivable(const MapLink& link);

// Whether a car on the link, driving the ways the roads allow, gets out of the
// streets around it: false for a pocket that only streets no car may use leave (a
// one-way lane into a dead end, an old town's lanes whose exits are pedestrian
// streets). A road running on past the loaded chunks counts as a way out.
bool CarCanLeave(const MapLink& link);
// Whether a car gets onto the link from outside the streets around it, driving the
// ways the roads allow: false for a one-way link that only a pocket leads into, or
// an old town's lane whose ways in are pedestrian streets.
// A drive that comes from the route's start link (`startLinkId`, 0 none) is in: the car
// is in the streets around the link already.
bool CarCanArrive(const MapLink& link, int32_t startLinkId = 0);

// Which end of a route a point becomes.
enum class RouteEnd {
    kDestination,  // a car must reach it
    kStart,        // a car must also be able to drive away from it
};

// Where a route ends (or starts) for a point whose own link is `link` (null when it
// was not found): the own link at `point` when a car may use it and arrive on it
// from the route's start link `startLinkId` (0: none; for a start: leave it), else
// the nearest point of such a link within kDestinationReachMetres. A destination
// with no such link near keeps its own link when a car may use it, else the nearest
// that a car may use, and the search decides; not Found() when there is none. The
// router puts every route's ends through it, and a destination is stored where it
// puts it.
LinkSnap DrivableWayTo(CMapDatabase& database, MapLink* link, uint32_t segment,
                       const MapPoint& point, RouteEnd end = RouteEnd::kDestination,
                       int32_t startLinkId = 0);

// The router's target at a snapped point. `link` stands for the snapped link: a copy
// the caller keeps through the search, since a load may free the link itself (the
// router finds it again by id).
RouteTarget SnappedTarget(const LinkSnap& snap, MapLink* link);
