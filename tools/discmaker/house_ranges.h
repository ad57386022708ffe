// The house ranges of link sides from the single addresses placed on them. The
// program spreads a side's range evenly from the from-node to the to-node, so the
// range is chosen to put each number near where its building projects onto the
// link, rather than spreading the numbers found over the whole link.
// docs/formats/areas-and-link-info.md tells the rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/discmaker/network.h"

namespace discmaker {

struct PlacedNumber {
    double alongKm = 0;  // where the building projects onto the link, from the from-node
    uint32_t number = 0;
};

// The addresses placed on one side of one link.
struct SideNumbers {
    std::string street;     // the street's name text
    uint32_t area = kNone;  // the side's place
    double linkKm = 0;
    std::vector<PlacedNumber> placed;  // at least one
    LatLon at;                         // the link's middle
    // The side's link and whether it is its right side: the two sides of one link
    // share the numbers both admit (kNone: the link's other side is not given).
    uint32_t link = kNone;
    bool right = false;
};

// How near a side of the same street in another place must lie to bound a range: a
// street that runs on over a town's boundary, not a village's street of the same name.
inline constexpr double kNeighbourPlaceKm = 1.0;

// The range of each side, in the order given. A range holds every number placed on
// its side (or the link's other side does, below), keeps their parity, reaches no
// further than halfway to the numbers of another side of the same street in the same
// place or in a place beside it (within kNeighbourPlaceKm), so that no number is in
// two towns, and admits no
// number below 1 (2 when even) unless a number 0 was placed. Its low end may lie
// before the link, below 0, where the line of its houses passes, when its numbers lie
// nearer their houses so than with 1 at the node. A side of one parity held to a single
// number near the from-node ends one past it (2-3 even), so that the program puts
// the number, which is all the side admits, at the from-node, not the to-node.
// Where both sides of a link in one place admit a number, the program takes the one
// formats::link_info::SharedNumberOnRight names: that side's range leaves to the other
// side those of its own numbers at either end that the other side's range puts
// nearer their houses, when the link's numbers then lie nearer their houses
// altogether; it may then hold none of them.
std::vector<HouseRange> FitHouseRanges(const std::vector<SideNumbers>& sides);

}  // namespace discmaker
