/*
 * Answers map-database position queries by forwarding them to three places: the NMEA receiver held
 * by reference, the global map matcher and the global travel-direction state. SaveLastPosition
 * packs a point into a latitude-then-longitude pair, or passes null on. TakePlacedPosition writes
 * a placed point into the receiver's fix.
 */
#include "pathlume/position/receiver_services.h"

#include "pathlume/mapdb/map_records.h"
#include "pathlume/position/map_matcher.h"
#include "pathlume/position/nmea_receiver.h"
#include "pathlume/position/travel_direction.h"

void ResetMapMatcher() {
    g_mapMatcher.Reset(0);
}

void ReceiverPositionServices::ResetMatcher() {
    ResetMapMatcher();
}

void ReceiverPositionServices::SaveLastPosition(const MapPoint* position) {
    if (!position) {
        receiver_.SaveLastPosition(nullptr);
        return;
    }
    const FLOAT point[2] = {position->latitude, position->longitude};
    receiver_.SaveLastPosition(point);
}

void ReceiverPositionServices::TakePlacedPosition(const MapPoint& position) {
    receiver_.UpdateFix([&](GpsFix& fix) {
        // A valid receiver fix is kept as it is, so a placed point only fills in a fix that is not
        // valid.
        if (fix.valid)
            return;
        fix.latitude = position.latitude;
        fix.longitude = position.longitude;
    });
}

float ReceiverPositionServices::GetSpeedMph() {
    return receiver_.GetSpeed(FALSE);
}

TravelDirection ReceiverPositionServices::GetTravelDirection() {
    return g_travelDirection.state;
}

bool ReceiverPositionServices::HasHypothesisLink(const MapLink* link) {
    // The matcher's integer answer becomes true for any nonzero value.
    return g_mapMatcher.HasHypothesisLink(link) != 0;
}

void ReceiverPositionServices::ReplaceLastHypothesisLink(MapLink* link) {
    g_mapMatcher.ReplaceLastHypothesisLink(link);
}
