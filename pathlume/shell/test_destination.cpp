/*
 * Reads a destination from the PATHLUME_DESTINATION environment variable as "LAT,LON" in degrees
 * and routes to it once per start. TestDestinationTick runs a three-state machine: unread reads
 * and checks the variable, waiting polls until the vehicle location reports a link, and done does
 * nothing until ResetTestDestination returns it to unread. RouteToTestDestination snaps the point
 * to the nearest link, resets the router, and routes through a temporary DestRecord titled with
 * the position that was asked for.
 */
#include "pathlume/shell/test_destination.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/mapdb/geocoder.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/route/router.h"

namespace {

// A destination with no link within this distance gets the no-route message instead of a route.
constexpr double kSnapRadiusMetres = 1000.0;
// The link reference's bit for a link of the detailed layer.
constexpr DWORD kDetailedLayerRef = 0x80000000u;

// Succeeds only when strtod consumed some text, set no range error, and gave a finite value no
// larger in magnitude than the limit; "91" with limit 90 fails. On return, end points just past
// the number.
bool ParseDegrees(const char* text, char** end, double limit, double* value) {
    errno = 0;
    *value = std::strtod(text, end);
    return *end != text && errno == 0 && std::isfinite(*value) && std::fabs(*value) <= limit;
}

void RouteToTestDestination(const MapPoint& destination) {
    const LinkSnap snap = SnapToNearestLink(g_mapDatabase, destination, kSnapRadiusMetres);
    if (!snap.Found()) {
        ShowNoRouteToDestination();
        return;
    }
    // The snapped link lives only until the next load: keep what the record needs
    // before the route reset may load.
    const DWORD linkId = static_cast<DWORD>(snap.link->linkId);
    const DWORD linkRef = snap.layer == kSnapDetailedLayer ? kDetailedLayerRef : 0;
    const MapPoint point = snap.point;
    if (g_router) {
        g_router->SetAvoidMarks(0);
        g_router->ResetRoute();
    }
    // The record's title: the position asked for.
    char place[48];
    std::snprintf(place, sizeof place, "%.6f, %.6f", destination.latitude, destination.longitude);
    DestRecord* record = new DestRecord;
    if (!record)
        return;
    if (record->Set(point.latitude, point.longitude, linkId, linkRef, 0, "", place, nullptr,
                    nullptr))
        record->RouteTo();
    delete record;
}

}  // namespace

std::optional<MapPoint> ReadTestDestination(std::string* problem) {
    const char* text = std::getenv("PATHLUME_DESTINATION");
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    double lat = 0;
    double lon = 0;
    // "52.5,13.4" passes, and so does "52.5, 13.4" because strtod skips leading blanks. "52.5,13.4
    // " fails because the text must end right after the longitude.
    if (!ParseDegrees(text, &end, 90.0, &lat) || *end != ',' ||
        !ParseDegrees(end + 1, &end, 180.0, &lon) || *end != '\0') {
        if (problem)
            *problem =
                std::string("PATHLUME_DESTINATION: not a position LAT,LON in degrees: ") + text;
        return std::nullopt;
    }
    // The doubles are narrowed to FLOAT only after the range checks.
    return MapPoint{static_cast<FLOAT>(lat), static_cast<FLOAT>(lon)};
}

namespace {

// Read once: the control routes once per start.
enum { kUnread, kWaiting, kDone } g_testDestinationState = kUnread;
MapPoint g_testDestination;

}  // namespace

void ResetTestDestination() {
    g_testDestinationState = kUnread;
}

void TestDestinationTick() {
    auto& state = g_testDestinationState;
    MapPoint& destination = g_testDestination;
    if (state == kDone)
        return;
    if (state == kUnread) {
        const std::optional<MapPoint> read = ReadTestDestination(nullptr);
        // A missing or malformed variable ends the machine, so it is not read again until the next
        // reset.
        state = read ? kWaiting : kDone;
        if (!read)
            return;
        destination = *read;
    }
    // The state stays waiting, and the tick is repeated, until the vehicle has a link to route
    // from.
    if (!g_vehicleLocation.GetLink(true))
        return;
    // Set before routing so that a destination that cannot be snapped is not retried on every
    // tick.
    state = kDone;
    RouteToTestDestination(destination);
}
