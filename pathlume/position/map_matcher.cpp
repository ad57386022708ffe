/*
 * Matches each queued GPS fix to a drivable map link and writes the result into the shared vehicle
 * location. Snap pops a fix and projects it into a plane whose longitude is scaled by the cosine
 * of the latitude. With no best hypothesis held, it searches the map window around the fix
 * (FreshSearch); otherwise it follows the links that meet at the ends of the held hypotheses
 * (Track). Candidates are ranked in a Pass with the best last; UpdateHypotheses turns that ranking
 * into slots whose error and bias carry over to the next fix, and PreferRoute may swap the best
 * for a route link. Counted links are held once each, through a flag, while any slot or the
 * location names them, and each slot keeps a key so that plain links can be found again after map
 * storage is reloaded.
 */
#include "pathlume/position/map_matcher.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/geometry.h"
#include "pathlume/mapdb/link_iterator.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/router_services.h"
#include "pathlume/mapdb/snap.h"
#include "pathlume/mapdb/spatial_queries.h"
#include "pathlume/position/fix_source.h"
#include "pathlume/position/travel_direction.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/msgbox.h"

CMapMatcher g_mapMatcher;

namespace {

constexpr double kDegreesToRadians = 0.017453292;
constexpr FLOAT kJumpRadians = 8.9703719511369e-5f;       // 1,875 ft
constexpr FLOAT kAreaSpan = 0.013705718918988922f;        // 5,000 ft
constexpr FLOAT kSearchHalfSpan = 0.006852859459494461f;  // 2,500 ft
constexpr FLOAT kOneWayPenalty = 10.0f;
constexpr FLOAT kFreshSkipBelow = 1.0e-8f;
constexpr FLOAT kTrackScoreLimit = 1.0e-6f;
constexpr uint32_t kNoLinkSegment = 0xFFFFFFFF;
constexpr uint32_t kMatcherMark = 1u << 26;  // attribute bit: "already held" during an update
constexpr uint32_t kAttrRouteAdjust = 1u << 20;
constexpr uint32_t kOptions2SnapWarning = 0x80000000;
constexpr uint32_t kTagMatcher = 2;

// True when attribute bit 0x800 is set and 0x200 is clear; under a route option such links are
// kept from being entered from other kinds, or picked right at the fix.
bool IsDearKind(const MapLink& l) {
    return (l.attributes & 0xA00) == 0x800;
}

bool IsCounted(const MapLink* l) {
    return l && (l->flags & kLinkCounted);
}

FLOAT Squared(FLOAT x, FLOAT y) {
    return x * x + y * y;
}

}  // namespace

// One scored link. score starts at FLT_MAX, so an empty slot loses to any real candidate; source
// is the slot whose link and bias produced it; segment is the shape segment of the foot, or
// kNoLinkSegment for a link with no shape points.
struct CMapMatcher::Candidate {
    FLOAT score = FLT_MAX;
    MapLink* link = nullptr;
    FLOAT footX = 0, footY = 0;
    FLOAT cross = 0;
    int32_t source = 0;
    uint32_t segment = kNoLinkSegment;
};

// Ranking for one fix: list holds count candidates, ordered from the worst at index 0 to the best
// at count - 1; x is the longitude times cosLat and y is the latitude, so both axes share one
// plane.
struct CMapMatcher::Pass {
    Candidate list[kMaxHypotheses];
    int count = 0;
    bool found = false;
    FLOAT x = 0, y = 0, cosLat = 1;
    bool scored = false;  // tracking scored a candidate link
    bool routeOption = false;

    Candidate& Best() { return list[count - 1]; }
    // Puts a fresh-search candidate into its ranked place (best last).
    void Rank(const Candidate& c) {
        // Only a candidate that beats the current worst gets in; it then slides toward the top
        // past every entry with a higher score. Example: with scores {9, 5, 2}, a new 4 pushes out
        // 9 and lands at index 1, giving {5, 4, 2}. found is set only when the candidate takes the
        // top place.
        if (!(c.score < list[0].score))
            return;
        int p = 0;
        while (p + 1 < count && c.score < list[p + 1].score) {
            list[p] = list[p + 1];
            ++p;
        }
        list[p] = c;
        if (p == count - 1)
            found = true;
    }
};

CMapMatcher::CMapMatcher() {
    // The registry is read by LoadSettings once the device root is chosen; a static
    // constructor runs before that.
    Configure([](LPCWSTR, DWORD fallback) { return fallback; });
}

void CMapMatcher::LoadSettings() {
    Configure([](LPCWSTR name, DWORD fallback) {
        return RegGetDword(HKEY_CURRENT_USER, kSettingsKey, name, fallback);
    });
}

void CMapMatcher::Configure(DWORD (*value)(LPCWSTR name, DWORD fallback)) {
    // AngleWeight is in tenths: the default 50 makes each unit of cross term count 5.0 in tracking
    // scores.
    angleWeight = static_cast<FLOAT>(value(u"AngleWeight", 50)) * 0.1f;
    instWeight = static_cast<FLOAT>(value(u"AngleInstWeight", 0)) * 0.1f;
    const auto wanted = static_cast<int32_t>(value(u"NumDist", kMaxHypotheses));
    // The slot count is clamped to 1..kMaxHypotheses; slot count - 1 holds the best in every pass.
    const int32_t used = std::clamp(wanted, 1, kMaxHypotheses);
    // Slots beyond a smaller count must not keep links no pass looks at.
    if (used < numDist)
        ReleaseHypothesisLinks();
    numDist = used;
    const DWORD numerator = value(u"ErrNormNumerator", 1);
    DWORD denominator = value(u"ErrNormDenominator", 5);
    // A zero denominator would make the bias share infinite: take the default.
    if (denominator == 0)
        denominator = 5;
    // The defaults 1/5 and 9 give ratio 0.2 and beta = 0.8 / 1.09 ≈ 0.734: ratio is the share of a
    // new offset and beta the share of the old bias kept in UpdateHypotheses.
    ratio = static_cast<FLOAT>(numerator) / static_cast<FLOAT>(denominator);
    const DWORD betaPct = value(u"ErrBetaAdjPct", 9);
    beta = (1.0f - ratio) / (1.0f + static_cast<FLOAT>(betaPct) * 0.01f);
    routeAllowance =
        static_cast<FLOAT>(static_cast<int32_t>(value(u"RouteAllowance", 500))) * 2.7411436e-6f;
    numPathsChecked = static_cast<int32_t>(value(u"NumPathsCheckedforRoute", 10));
    maxRouteAdjDist =
        static_cast<FLOAT>(static_cast<int32_t>(value(u"MaxRouteAdjDist", 150))) * 4.7841983e-8f;
    routeAdjOnlyHwy = static_cast<int32_t>(value(u"RouteAdjOnlyHwy", 1));
    // The fix history is cleared, so the first step after configuring is measured from the origin
    // and then clamped to minStep2..maxStep2.
    pointX = pointY = lastFixX = lastFixY = 0;
}

FLOAT CMapMatcher::ScoreSegment(FLOAT x1, FLOAT y1, FLOAT x2, FLOAT y2, FLOAT* outFootX,
                                FLOAT* outFootY) {
    const FLOAT dx = x2 - x1;
    const FLOAT dy = y2 - y1;
    const FLOAT length2 = dx * dx + dy * dy;
    // along is the projection of the movement on the segment, times the segment's length; its sign
    // tells whether travel runs from (x1, y1) toward (x2, y2). Because the squared movement length
    // is step2, crossTerm is the squared movement across the segment: moving parallel gives 0, and
    // moving at right angles gives step2.
    const FLOAT along = moveY * dy + moveX * dx;
    // A segment of no length has no direction: all of the movement lies across it
    // (dividing by its length would give NaN and poison every comparison).
    crossTerm = length2 > 0 ? step2 - along * along / length2 : step2;
    FLOAT score = ProjectPointOnSegment({pointX, pointY}, x1, y1, x2, y2, outFootX, outFootY);
    // Travel against the allowed direction adds 10, far above Track's raw-score limit of 1e-6, so
    // Track never keeps such a link; PreferRoute refuses any score of 10 or more.
    if ((along > 0 && noForward) || (along < 0 && noBackward))
        score += kOneWayPenalty;
    return score;
}

void CMapMatcher::SetOneWay(const MapLink& scored) {
    // Bit 0x10 penalises travel with along < 0 (end toward start), and 0x20 penalises travel with
    // along > 0.
    switch (scored.attributes & 0x30) {
        case 0x10:
            noBackward = 1;
            noForward = 0;
            break;
        case 0x20:
            noBackward = 0;
            noForward = 1;
            break;
        default:
            // 0x30, and links with neither bit: a vehicle is seen on them either way.
            noBackward = 0;
            noForward = 0;
            break;
    }
}

FLOAT CMapMatcher::ScoreLink(const MapLink& scored, bool weighted, FLOAT* outFootX, FLOAT* outFootY,
                             FLOAT* outCross, uint32_t* outSegment) {
    SetOneWay(scored);
    const uint32_t n = scored.GetShapePointCount();
    FLOAT best = FLT_MAX;
    // A link with n shape points has n + 1 segments, so k runs up to n inclusive; on a tie the
    // first lowest score wins.
    for (uint32_t k = 0; k <= n; ++k) {
        MapPoint a, b;
        scored.GetEndPositions(k, &a, &b);
        FLOAT fx = 0, fy = 0;
        FLOAT s = ScoreSegment(a.longitude * cosLat_, a.latitude, b.longitude * cosLat_, b.latitude,
                               &fx, &fy);
        // Tracking adds the heading mismatch; fresh search scores by position alone.
        if (weighted)
            s += angleWeight * crossTerm;
        if (s < best) {
            best = s;
            *outFootX = fx;
            *outFootY = fy;
            *outCross = crossTerm;
            *outSegment = n == 0 ? kNoLinkSegment : k;
        }
    }
    return best;
}

void CMapMatcher::FreshSearch(Pass& pass, int startMode, int wholeWindow, uint32_t classLimit) {
    CMapDatabase& db = *database;
    // Class filtering applies only to a forced whole-window start that has a nonzero class limit.
    const bool limitClass = startMode && wholeWindow && classLimit;
    // Layer 2 is searched before layer 0, and both feed the same ranking.
    for (int layerIndex : {2, 0}) {
        MapLayer& layer = db.layers[layerIndex];
        if (layer.windowW <= 0 || layer.windowH <= 0)
            continue;
        int64_t x0 = 0, y0 = 0, x1 = layer.windowW - 1, y1 = layer.windowH - 1;
        // Otherwise the window is cut to kSearchHalfSpan each way around the fix, in file columns
        // and rows relative to the window origin, and clamped to the window; a range that falls
        // outside the window skips the layer.
        if (!wholeWindow) {
            const double halfLon = double{kSearchHalfSpan} * pass.cosLat;
            const double lon = pass.cosLat != 0 ? pass.x / pass.cosLat : 0;
            x0 = std::max<int64_t>(0, layer.FileColumnOf(lon - halfLon) - layer.windowX0);
            x1 = std::min<int64_t>(x1, layer.FileColumnOf(lon + halfLon) - layer.windowX0);
            y0 = std::max<int64_t>(0, layer.FileRowOf(pass.y - kSearchHalfSpan) - layer.windowY0);
            y1 = std::min<int64_t>(y1, layer.FileRowOf(pass.y + kSearchHalfSpan) - layer.windowY0);
            if (x1 < x0 || y1 < y0)
                continue;
        }
        LinkIterator walk{};
        walk.SelectLayer(db, 1, layerIndex != 0);
        walk.pinMask = layerIndex == 0 ? 1 : 0;
        walk.reloadFromMain = 0;
        if (walk.Init(layer, static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                      static_cast<int32_t>(x1), static_cast<int32_t>(y1), 0x140, 7) != 0)
            continue;
        while (MapLink* l = walk.Next()) {
            if (limitClass && (l->attributes & kAttrClassMask) > classLimit)
                continue;
            // A car is never put on a street no car may use (a pedestrian street): no
            // route could start there.
            if (!IsDrivable(*l))
                continue;
            Candidate c;
            c.link = l;
            c.score = ScoreLink(*l, false, &c.footX, &c.footY, &c.cross, &c.segment);
            // Under a route option, a link of the IsDearKind kind lying right at the fix (score
            // below 1e-8) is left out.
            if (pass.routeOption && IsDearKind(*l) && c.score < kFreshSkipBelow)
                continue;
            // Every fresh candidate counts as grown from the best slot, whose bias is cleared
            // below.
            c.source = pass.count - 1;
            pass.Rank(c);
        }
    }
    // Fresh candidates have no history, so every slot's bias starts over at zero.
    for (int i = 0; i < numDist; ++i)
        biasX[i] = biasY[i] = 0;
}

void CMapMatcher::Track(Pass& pass, const MapLink* previousLink) {
    const int n = pass.count;
    // Slots are visited from the best down, each with the fix shifted by that slot's bias; the
    // candidates are the drivable links attached to either end node of the slot's link.
    for (int i = n - 1; i >= 0; --i) {
        if (!link[i])
            continue;
        pointX = pass.x + biasX[i];
        pointY = pass.y + biasY[i];
        MapLink* own = link[i];
        for (MapNode* node : {own->fromNode, own->toNode}) {
            if (!node)
                continue;
            MapLink* const* slots = node->Slots();
            for (uint32_t s = 0; s < node->SlotCapacity(); ++s) {
                MapLink* l = slots[s];
                if (!l || !IsDrivable(*l))
                    continue;
                Candidate c;
                c.link = l;
                c.source = i;
                FLOAT score = ScoreLink(*l, true, &c.footX, &c.footY, &c.cross, &c.segment);
                // Set before the route filter below, so a pass that scored only skipped links
                // still counts as having scored.
                pass.scored = true;
                if (pass.routeOption && previousLink && !IsDearKind(*previousLink) &&
                    IsDearKind(*l))
                    continue;
                // For the best slot, when a candidate carries the previous match's id, its end
                // nodes are also tried as feet with no cross term, so a fix just past a node can
                // stay on this link at its end.
                if (i == n - 1 && previousLink && l->linkId == previousLink->linkId &&
                    l->fromNode && l->toNode) {
                    const MapPoint ends[2] = {l->fromNode->position, l->toNode->position};
                    for (int e = 0; e < 2; ++e) {
                        const FLOAT ex = ends[e].longitude * cosLat_;
                        const FLOAT ey = ends[e].latitude;
                        const FLOAT d2 = Squared(pointX - ex, pointY - ey);
                        if (d2 < score) {
                            score = d2;
                            c.footX = ex;
                            c.footY = ey;
                            c.cross = 0;
                            const uint32_t count = l->GetShapePointCount();
                            c.segment = count == 0 ? kNoLinkSegment : (e == 0 ? 0 : count);
                        }
                    }
                }
                // The slot's error carries its distance behind the best from the last update, so a
                // runner-up needs a closer fit to overtake.
                c.score = error[i] + score;
                // A raw score of kTrackScoreLimit or more is dropped whatever the slot's error.
                if (!(c.score < pass.list[0].score) || !(score < kTrackScoreLimit))
                    continue;
                // From the top, k moves down past entries that beat c, stopping at the first entry
                // that c equals or beats, or at one holding the same link. Example: in {9, 5, 2},
                // a new link scoring 4 stops at k = 1, shifts 5 into index 0 and gives {5, 4, 2}.
                // An entry for the same link that already scores better is left unchanged.
                int k = n - 1;
                while (k > 0 && c.score > pass.list[k].score && pass.list[k].link != l)
                    --k;
                if (!(c.score < pass.list[k].score))
                    continue;
                // A new link pushes the worst entry out; an entry for the same link is overwritten
                // in place instead.
                if (pass.list[k].link != l) {
                    for (int j = 1; j <= k; ++j)
                        pass.list[j - 1] = pass.list[j];
                }
                pass.list[k] = c;
                if (k == n - 1)
                    pass.found = true;
            }
        }
    }
    // Tracking always reports found; Snap still requires the best to have a link.
    pass.found = true;
}

// Whether anything other than slot skipSlot still refers to the link, either the vehicle location
// or another slot; a link that is still named keeps its hold.
bool CMapMatcher::Names(const MapLink* candidate, int skipSlot) const {
    if (!candidate)
        return false;
    if (g_vehicleLocation.link == candidate)
        return true;
    for (int i = 0; i < numDist; ++i) {
        if (i != skipSlot && link[i] == candidate)
            return true;
    }
    return false;
}

void CMapMatcher::TakeHold(MapLink* held) {
    // One hold per link, however many slots name it: kLinkHeld marks that this matcher's count has
    // been taken, and links that are not counted take none.
    if (!IsCounted(held) || (held->flags & kLinkHeld))
        return;
    held->flags |= kLinkHeld;
    ++CountedLink::FromLink(held)->refCount;
}

void CMapMatcher::DropHold(MapLink* old, uint16_t flags) {
    // flags are the ones recorded when the link was slotted, so a link slotted as plain is never
    // released here.
    if (!old || !(flags & kLinkCounted) || !(old->flags & kLinkHeld))
        return;
    old->flags &= static_cast<uint16_t>(~kLinkHeld);
    old->attributes &= ~kMatcherMark;
    MapLink::Release(CountedLink::FromLink(old), true);
}

void CMapMatcher::SetSlot(int slot, MapLink* newLink) {
    link[slot] = newLink;
    // The key keeps what FindAgain needs (id, class and layer bits) for after the link itself may
    // be gone.
    keys_[slot] =
        newLink ? SlotKey{newLink->linkId, newLink->attributes, newLink->flags} : SlotKey{};
}

MapLink* CMapMatcher::FindAgain(const SlotKey& key, const MapPoint& near) {
    if (!database)
        return nullptr;
    // Links of a class above 0xC0 are looked for in layer 2 first, all others in layer 0 first,
    // and then in the other layer.
    const int first = (key.attributes & kAttrClassMask) > 0xC0 ? 2 : 0;
    const auto kind = static_cast<uint32_t>(MapLink::GetClassLayer(key.flags));
    MapLink* found = database->FindLink(first, near, key.linkId, kind, 0);
    if (!found)
        found = database->FindLink(first == 2 ? 0 : 2, near, key.linkId, kind, 0);
    return found;
}

void CMapMatcher::FollowReloads() {
    // Works only when the storage generation differs from the one last handled; seenGeneration_ is
    // updated at the end.
    if (g_mapStorageGeneration == seenGeneration_)
        return;
    // Counted links outlive their chunk (the matcher holds them); a plain link may
    // lie in freed memory, so it is only found again by what was kept of it.
    for (int i = 0; i < numDist; ++i) {
        if (!link[i] || (keys_[i].flags & kLinkCounted))
            continue;
        const FLOAT c = cosLat_ != 0 ? cosLat_ : 1.0f;
        // The foot is stored in the scaled plane; dividing x by cosLat gives back the longitude to
        // search near.
        MapLink* found = FindAgain(keys_[i], {footY[i], footX[i] / c});
        SetSlot(i, nullptr);
        // A link that another slot or the location already names is not slotted a second time.
        if (found && !Names(found, -1)) {
            TakeHold(found);
            SetSlot(i, found);
        }
    }
    MapLocation& at = g_vehicleLocation;
    if (at.link && !(at.linkFlags & kLinkCounted)) {
        const SlotKey key{at.linkId, at.linkAttributes, at.linkFlags};
        const MapPoint near{at.lat, at.cosLat != 0 ? at.scaledLon / at.cosLat : at.scaledLon};
        at.link = nullptr;
        if (MapLink* found = FindAgain(key, near)) {
            TakeHold(found);
            at.Set(found, at.tag);
        } else {
            // Not found: the location keeps its position but loses its link and is marked stale.
            at.stale = 1;
        }
    }
    seenGeneration_ = g_mapStorageGeneration;
}

void CMapMatcher::ReleaseOtherHypothesisLinks() {
    // Nothing is released while the best slot is empty. Otherwise every runner-up holding a
    // counted link is cleared, which leaves the best and any plain-link runners-up for Track.
    if (!link[numDist - 1])
        return;
    for (int i = 0; i < numDist - 1; ++i) {
        MapLink* old = link[i];
        if (!IsCounted(old) || !(keys_[i].flags & kLinkCounted))
            continue;
        SetSlot(i, nullptr);
        if (!Names(old, -1))
            DropHold(old, kLinkCounted);
    }
}

void CMapMatcher::ReleaseHypothesisLinks() {
    for (int i = 0; i < numDist; ++i) {
        MapLink* old = link[i];
        const uint16_t flags = keys_[i].flags;
        SetSlot(i, nullptr);
        if (!old)
            continue;
        // Cleared first, so that Names no longer sees the location and the single shared hold can
        // be dropped.
        if (g_vehicleLocation.link == old)
            g_vehicleLocation.link = nullptr;
        if (!Names(old, -1))
            DropHold(old, flags);
    }
}

void ForgetMatchedVehicle(CMapMatcher& matcher) {
    matcher.ReleaseHypothesisLinks();
    MapLocation& at = g_vehicleLocation;
    // The location's own hold, if it has one, goes last; the location is then reset to its
    // defaults.
    if (at.link && (at.linkFlags & kLinkCounted) && (at.link->flags & kLinkHeld)) {
        at.link->flags &= static_cast<uint16_t>(~kLinkHeld);
        MapLink::Release(CountedLink::FromLink(at.link), true);
    }
    g_vehicleLocation = MapLocation{};
}

void CMapMatcher::Reset(int keepLinks) {
    (void)keepLinks;
    // Runners-up no slot names after the reset could never be let go later: their
    // holds go in either case. The last slot's hold stays with the matched location
    // when it names the same link.
    for (int i = 0; i < numDist; ++i) {
        MapLink* old = link[i];
        const uint16_t flags = keys_[i].flags;
        SetSlot(i, nullptr);
        error[i] = sourceBiasX[i] = sourceBiasY[i] = biasX[i] = biasY[i] = 0;
        if (old && !Names(old, -1))
            DropHold(old, flags);
    }
}

int CMapMatcher::HasHypothesisLink(const MapLink* candidate) const {
    for (int i = 0; i < numDist; ++i) {
        if (candidate && link[i] == candidate)
            return 1;
    }
    return 0;
}

void CMapMatcher::ReplaceLastHypothesisLink(MapLink* replacement) {
    const int last = numDist - 1;
    MapLink* old = link[last];
    if (!old || old == replacement)
        return;
    const uint16_t flags = keys_[last].flags;
    // The location took a count of the replacement; a second slot naming it keeps
    // only one.
    if (IsCounted(replacement) && HasHypothesisLink(replacement) &&
        CountedLink::FromLink(replacement)->refCount > 1)
        --CountedLink::FromLink(replacement)->refCount;
    SetSlot(last, replacement);
    if (!Names(old, -1))
        DropHold(old, flags);
}

void CMapMatcher::UpdateHypotheses(Pass& pass) {
    const int n = pass.count;
    // Duplicates are removed from the worse ranks. Only a link's best-ranked entry keeps it; the
    // other entries stay in the list with a null link and so empty their slots.
    for (int p = n - 1; p > 0; --p) {
        if (!pass.list[p].link)
            continue;
        for (int q = 0; q < p; ++q) {
            if (pass.list[q].link == pass.list[p].link)
                pass.list[q].link = nullptr;
        }
    }
    // The source slots' biases are copied out before the loop below overwrites biasX and biasY.
    for (int i = 0; i < n; ++i) {
        sourceBiasX[i] = biasX[pass.list[i].source];
        sourceBiasY[i] = biasY[pass.list[i].source];
    }
    Candidate& best = pass.Best();
    // With the best's cross term taken out and set to zero, the best's error comes out as exactly
    // 0, and every other error is that slot's score behind the best. Example with instWeight 0:
    // scores {5, 4, 2} give errors {3, 2, 0}.
    best.score -= instWeight * best.cross;
    best.cross = 0;
    // New holds first, so that a link both the old and the new slots name is never
    // let go in between.
    MapLink* old[kMaxHypotheses];
    uint16_t oldFlags[kMaxHypotheses];
    for (int i = 0; i < n; ++i) {
        old[i] = link[i];
        oldFlags[i] = keys_[i].flags;
        TakeHold(pass.list[i].link);
    }
    for (int i = 0; i < n; ++i) {
        const Candidate& c = pass.list[i];
        error[i] = c.score - best.score - instWeight * c.cross;
        SetSlot(i, c.link);
        // The new bias is ratio × (foot − fix) + beta × the source's old bias. With ratio 0.2, a
        // foot 10 units east of the fix and no old bias gives 2 units, and Track shifts the next
        // fix by that much before scoring.
        biasX[i] = (c.footX - pass.x) * ratio + sourceBiasX[i] * beta;
        biasY[i] = (c.footY - pass.y) * ratio + sourceBiasY[i] * beta;
        footX[i] = c.footX;
        footY[i] = c.footY;
    }
    for (int i = 0; i < n; ++i) {
        if (old[i] && !Names(old[i], -1))
            DropHold(old[i], oldFlags[i]);
    }
}

void CMapMatcher::PreferRoute(Pass& pass) {
    const MapLocation& at = g_vehicleLocation;
    IRouterServices& router = GetRouterServices();
    // Runs only with a matched link and a route present, and only on links of class 0x80 or below,
    // on links with kAttrRouteAdjust, or on any link when RouteAdjOnlyHwy is 0.
    if (!at.link || !(router.GetState() & kRouterRoutePresent))
        return;
    if (!((at.linkAttributes & kAttrClassMask) <= 0x80 || (at.linkAttributes & kAttrRouteAdjust) ||
          routeAdjOnlyHwy == 0))
        return;
    MapLink* first = nullptr;
    MapLink* second = nullptr;
    router.GetGuidanceLinks(&first, &second);
    auto idOf = [](const MapLink* l) { return l ? l->linkId : kDeadLinkId; };
    const int32_t id1 = idOf(first), id2 = idOf(second);
    const int32_t matchedId = at.linkId;
    const int n = pass.count;
    Candidate& best = pass.Best();
    const int32_t bestId = idOf(best.link);
    // A route hypothesis is a link on the first guidance link, or on the second while the matched
    // link is not the first.
    auto isRouteHypothesis = [&](const MapLink* l) {
        const int32_t id = idOf(l);
        return l && ((id == id2 && matchedId != id1) || id == id1);
    };
    // Searches from the runner-up down over at most numPathsChecked - 1 entries, and takes the
    // first wanted candidate that trails the best by less than routeAllowance.
    auto search = [&](bool onlyFirst) -> int {
        const int lowest = std::max(0, n - numPathsChecked);
        for (int p = n - 2; p >= lowest; --p) {
            const Candidate& c = pass.list[p];
            const bool wanted =
                onlyFirst ? (c.link && c.link->linkId == id1) : isRouteHypothesis(c.link);
            if (wanted && !(best.score <= c.score - routeAllowance))
                return p;
        }
        return -1;
    };
    int target = -1;
    // When not snapping yet, nothing is done if the best already lies on a guidance link. While
    // snapping, a best that is a route hypothesis ends the snap, and a best on the second link,
    // with the first already matched, looks only for the first.
    if (!routeSnap) {
        if (bestId == id1 || bestId == id2)
            return;
        target = search(false);
    } else if ((bestId == id2 && matchedId != id1) || bestId == id1) {
        target = -1;
    } else if (bestId == id2 && matchedId == id1) {
        target = search(true);
    } else {
        target = search(false);
    }
    // routeSnap records whether this fix was moved onto the route, and it chooses which rules
    // above apply to the next fix.
    routeSnap = target >= 0;
    if (!routeSnap)
        return;
    Candidate& t = pass.list[target];
    // The target is rescored against the raw fix, without bias, to get its foot and segment;
    // UpdateHypotheses already holds its link.
    pointX = pass.x;
    pointY = pass.y;
    Candidate moved = t;
    const FLOAT score =
        ScoreLink(*t.link, true, &moved.footX, &moved.footY, &moved.cross, &moved.segment);
    const MapPoint snapped{at.lat, at.cosLat != 0 ? at.scaledLon / at.cosLat : at.scaledLon};
    const MapPoint fix{pass.y, pass.cosLat != 0 ? pass.x / pass.cosLat : pass.x};
    // The swap stands only when the rescored link is not travelled the wrong way and the matched
    // point lies within maxRouteAdjDist of the fix.
    if (score < kOneWayPenalty && PointDistance(snapped, fix, 0) < maxRouteAdjDist)
        pass.Best() = moved;
    else
        routeSnap = 0;
}

int CMapMatcher::SnapWithTimeout(DWORD budgetMs) {
    // Keeps matching queued fixes while each call returns 0. It stops at the first 1, which an
    // empty queue also gives, or once budgetMs has passed; the unsigned tick subtraction stays
    // correct when the counter wraps.
    if (GetFixSource().PositionHold())
        return 1;
    const DWORD start = GetTickCount();
    int result;
    do {
        result = Snap(0, 0, 0);
    } while (result == 0 && GetTickCount() - start < budgetMs);
    return result;
}

// 0 when a link was matched without a retry; 1 otherwise: position hold, map drawing, no fix, out
// of bounds, a reset, a retried match or a failure.
int CMapMatcher::Snap(int startMode, int wholeWindow, uint32_t classLimit) {
    if (!database)
        database = &g_mapDatabase;
    IFixSource& feed = GetFixSource();
    if (feed.PositionHold())
        return 1;
    bool keepFix = false;
    bool retried = false;
    QueuedFix fix;
    bool havePrevious = false;
    for (int passIndex = 0;; ++passIndex) {
        // No matching is done while the map is being drawn; an option bit shows a warning box
        // first.
        if (g_mapRendering.load()) {
            if (g_options2.load() & kOptions2SnapWarning)
                MessageBoxW(nullptr, u"Snap during DrawMemDC", u"", MB_OK);
            return 1;
        }
        // A forced retry keeps the fix it moved. Every other pass takes the next queued fix if one
        // is waiting and repeats the last one if not; a first pass with an empty queue returns 1.
        if (!keepFix) {
            QueuedFix popped;
            if (feed.PopFix(&popped) == 0) {
                fix = popped;
                havePrevious = true;
            } else if (!havePrevious) {
                return 1;
            }
        }
        Pass pass;
        pass.count = numDist;
        // Scaling the longitude by cos(latitude) makes a unit of x cover about as much ground as a
        // unit of y at this latitude.
        pass.cosLat = static_cast<FLOAT>(std::cos(fix.latitude * kDegreesToRadians));
        cosLat_ = pass.cosLat;
        pass.x = fix.longitude * pass.cosLat;
        pass.y = fix.latitude;
        const MapPoint fixPoint{fix.latitude, fix.longitude};
        FollowReloads();
        MapLocation& at = g_vehicleLocation;
        // A jump beyond kJumpRadians from the last matched position drops every hypothesis.
        if (PointDistance(fixPoint, at.position, 0) > kJumpRadians)
            Reset(0);
        ReleaseOtherHypothesisLinks();
        if (!IsInsideMapBounds(*database, fix.latitude, fix.longitude))
            return 1;
        database->LoadArea(2, fixPoint, kAreaSpan * pass.cosLat, kAreaSpan, 0, 0, true, true);
        // The load may have freed the chunks of the hypotheses' plain links.
        FollowReloads();

        const FLOAT heading = feed.FixHeading();
        // The previous link is used only while the matched point lies within jump distance of the
        // fix.
        const MapLink* previousLink = nullptr;
        if (at.link && at.cosLat != 0) {
            const MapPoint snapped{at.lat, at.scaledLon / at.cosLat};
            if (PointDistance(snapped, fixPoint, 0) < kJumpRadians)
                previousLink = at.link;
        }
        pointX = pass.x;
        pointY = pass.y;
        const FLOAT dx = pass.x - lastFixX, dy = pass.y - lastFixY;
        // The squared move since the last fix is clamped to minStep2..maxStep2, so a vehicle
        // standing still still has a nonzero movement and a jump has a bounded one. The movement
        // is then laid along the heading: a heading of 90 gives moveX = s and moveY = 0, that is,
        // east.
        step2 = std::max(std::min(dx * dx + dy * dy, maxStep2), minStep2);
        const FLOAT s = std::sqrt(step2);
        const double headingRadians = heading * kDegreesToRadians;
        moveX = static_cast<FLOAT>(std::sin(headingRadians)) * s;
        moveY = static_cast<FLOAT>(std::cos(headingRadians)) * s;
        lastFixX = pass.x;
        lastFixY = pass.y;
        pass.routeOption = (GetRouterServices().GetState() & kRouterRouteOption) != 0;

        // Tracking needs a best slot; without one, the map window is searched.
        const bool fresh = link[numDist - 1] == nullptr;
        if (fresh)
            FreshSearch(pass, startMode, wholeWindow, classLimit);
        else
            Track(pass, previousLink);
        // A top entry that was never filled, or had its link cleared, counts as nothing found.
        Candidate* best = pass.found && pass.Best().link ? &pass.Best() : nullptr;
        const bool forced = startMode && wholeWindow;
        const FLOAT bestDist2 = best ? Squared(best->footX - pass.x, best->footY - pass.y) : 0;

        bool notAccepted = fresh;
        bool skipUpdate = false;
        if (best) {
            bool lost = false;
            // The match is lost when three things hold. The movement runs mostly across the
            // matched segment (cross above 3/4 of step2, an angle over 60°). The node-to-node
            // chord also points away, with its squared cosine to the movement below
            // chordCos2Limit. And the foot lies farther than lostDist2 from the fix.
            if (best->cross > 0.75f * step2 && best->link->fromNode && best->link->toNode) {
                const MapPoint a = best->link->fromNode->position;
                const MapPoint b = best->link->toNode->position;
                const FLOAT cx = (b.longitude - a.longitude) * pass.cosLat;
                const FLOAT cy = b.latitude - a.latitude;
                const FLOAT chord2 = cx * cx + cy * cy;
                const FLOAT dot = cx * moveX + cy * moveY;
                if (chord2 > 0 && dot * dot / (chord2 * step2) < chordCos2Limit &&
                    bestDist2 > lostDist2)
                    lost = true;
            }
            // While tracking, fixes beyond offLinkDist2 from a link of these kinds are counted,
            // and only a fix within that distance clears the count; the fifth such fix finds the
            // count at 4 and resets everything.
            if (!fresh && !pass.routeOption && pass.scored) {
                const uint32_t a = best->link->attributes;
                if (bestDist2 > offLinkDist2) {
                    if (IsDearKind(*best->link) || (a & 0x8200) == 0x8000) {
                        if (offLinkCount >= 4) {
                            Reset(0);
                            offLinkCount = 0;
                            return 1;
                        }
                        ++offLinkCount;
                    }
                } else {
                    offLinkCount = 0;
                }
            }
            // A lost match is neither accepted nor learned from unless forced, and a forced start
            // is always accepted. A fresh match must be close and either well aligned or nearly
            // still (1 mph or less); a tracked match that is not lost is accepted.
            if (lost && !forced) {
                notAccepted = true;
                skipUpdate = true;
            } else if (forced) {
                notAccepted = false;
            } else if (fresh) {
                notAccepted = !(bestDist2 < acceptDist2 &&
                                (best->cross < acceptCross * step2 || feed.FixSpeedMph() <= 1.0f));
                skipUpdate = notAccepted;
            }
        }
        MapLink* resultLink = nullptr;
        FLOAT resultX = 0, resultY = 0;
        uint32_t resultSegment = kNoLinkSegment;
        if (best && !skipUpdate) {
            UpdateHypotheses(pass);
            // After tracking, a best slot whose learned bias exceeds maxBias ends the match.
            if (!fresh && Squared(biasX[numDist - 1], biasY[numDist - 1]) > maxBias * maxBias) {
                Reset(0);
                return 1;
            }
            PreferRoute(pass);
        }
        // The best is reported even when it was not accepted; the location is then marked stale
        // and the hypotheses are reset.
        if (best) {
            resultLink = pass.Best().link;
            resultX = pass.Best().footX;
            resultY = pass.Best().footY;
            resultSegment = pass.Best().segment;
        }

        pointX = pass.x;
        pointY = pass.y;
        at.cosLat = pass.cosLat;
        // Through SetPosition: the GPS threads' stationary filter and the saved last
        // position read the shared copy.
        at.SetPosition(forced && resultLink ? MapPoint{resultY, resultX / pass.cosLat} : fixPoint);
        feed.FixMatched();
        at.matcherValue = heading;
        // scaledLon and lat carry the foot in the scaled plane, 0 when nothing matched;
        // FollowReloads and PreferRoute divide scaledLon by cosLat.
        at.scaledLon = resultX;
        at.lat = resultY;
        at.stale = retried ? 1 : (notAccepted ? 1 : 0);
        if (notAccepted)
            Reset(0);
        if (resultLink) {
            MapLink* previous = at.link;
            const uint16_t previousFlags = at.linkFlags;
            // The new link's hold is taken before the previous one is dropped, so a link that both
            // name keeps its count.
            TakeHold(resultLink);
            at.Set(resultLink, kTagMatcher);
            at.SetShapeIndex(resultSegment);
            if (previous && previous != resultLink && !Names(previous, -1))
                DropHold(previous, previousFlags);
            // A location without a link is not matched: only a written link is.
            g_travelDirection.Update();
            return retried ? 1 : 0;
        }

        // Nothing found: the whole window, then the nearest cell with links.
        retried = true;
        // A forced pass moves the fix to the nearest cell with links in layer 0, refines it in
        // layer 2, and drops the class limit.
        if (forced) {
            MapPoint moved = fixPoint;
            if (database->layers[0].FindNearestCellWithLinks(moved) != 0) {
                // No cell of the overview has links: the location stays stale.
                at.stale = 1;
                return 1;
            }
            database->layers[2].FindNearestCellWithLinks(moved);
            fix.latitude = moved.latitude;
            fix.longitude = moved.longitude;
            keepFix = true;
            classLimit = 0;
        }
        // Every retry is a forced whole-window search, so at most four passes run before the
        // location is left stale.
        startMode = 1;
        wholeWindow = 1;
        if (feed.PositionHold())
            return 1;
        // Each retry moves to a cell with links; a second failure there ends it.
        if (passIndex >= 3) {
            at.stale = 1;
            return 1;
        }
    }
}
