#include "tools/discmaker/house_ranges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "formats/link_info.h"
#include "tools/discmaker/linkinfo_writer.h"

namespace discmaker {

namespace {

namespace li = formats::link_info;

// Metres of street front per building: a lone number is given room for a building
// of ordinary width on either side of it, and numbers are never packed closer than
// a row of narrow houses.
constexpr double kOrdinaryBuildingMetres = 25;
constexpr double kNarrowBuildingMetres = 5;
constexpr int64_t kHighestNumber = std::numeric_limits<int32_t>::max();
// How much nearer their houses altogether a link's numbers must lie for a side to
// leave some of its own to the other side.
constexpr double kLeavingGainKm = 0.001;
// A side with more numbers keeps them all (its runs are not tried).
constexpr size_t kMostNumbersToLeave = 64;

struct Numbers {
    uint32_t lowest = 0, highest = 0;
    Parity parity = Parity::Mixed;
    int64_t Step() const { return parity == Parity::Mixed ? 1 : 2; }
};

Numbers NumbersOf(const SideNumbers& side) {
    Numbers n;
    n.lowest = n.highest = side.placed.front().number;
    bool even = true, odd = true;
    for (const PlacedNumber& p : side.placed) {
        n.lowest = std::min(n.lowest, p.number);
        n.highest = std::max(n.highest, p.number);
        even = even && p.number % 2 == 0;
        odd = odd && p.number % 2 == 1;
    }
    n.parity = even ? Parity::Even : odd ? Parity::Odd : Parity::Mixed;
    return n;
}

bool ShareNumbers(Parity a, Parity b) {
    return a == Parity::Mixed || b == Parity::Mixed || a == b;
}

// How far the side's range may reach below its lowest and above its highest number:
// halfway to the next numbers of the street's other sides in the place (the split
// is the same seen from either side, so the two never share a number), and never
// past a number that another side already holds.
std::pair<int64_t, int64_t> NumberBounds(const Numbers& own,
                                         const std::vector<const Numbers*>& others) {
    int64_t floor = std::min<int64_t>(own.lowest, own.parity == Parity::Even ? 2 : 1);
    int64_t ceiling = std::max<int64_t>(own.highest, kHighestNumber);
    for (const Numbers* other : others) {
        if (!ShareNumbers(own.parity, other->parity))
            continue;
        if (other->lowest > own.highest) {
            ceiling = std::min<int64_t>(ceiling, (int64_t{own.highest} + other->lowest - 1) / 2);
        } else if (other->highest < own.lowest) {
            floor = std::max<int64_t>(floor, (int64_t{other->highest} + own.lowest - 1) / 2 + 1);
        } else {
            if (other->lowest <= own.lowest)
                floor = own.lowest;
            if (other->highest >= own.highest)
                ceiling = own.highest;
        }
    }
    return {floor, ceiling};
}

// The end of a range below the side's lowest number: `value` held to [floor, lowest]
// and on the lowest number's parity.
int64_t LowEnd(double value, int64_t floor, const Numbers& n) {
    int64_t v =
        std::llround(std::clamp(value, static_cast<double>(floor), static_cast<double>(n.lowest)));
    if ((n.lowest - v) % n.Step() != 0)
        v -= 1;
    return v < floor ? v + n.Step() : v;
}

// The end of a range above the side's highest number, likewise.
int64_t HighEnd(double value, int64_t ceiling, const Numbers& n) {
    const double held =
        std::clamp(value, static_cast<double>(n.highest), static_cast<double>(ceiling));
    int64_t v = std::llround(held);
    if ((v - n.highest) % n.Step() != 0)
        v += 1;
    return v > ceiling ? v - n.Step() : v;
}

// Where the program puts a number of the range on a link of `length` km: at its share
// of the range from the from-node, a range of one number at the to-node.
double AtKm(const HouseRange& range, uint32_t number, double length) {
    if (range.last == range.first)
        return length;
    return length * std::clamp((static_cast<double>(number) - range.first) /
                                   (static_cast<double>(range.last) - range.first),
                               0.0, 1.0);
}

// How far the side's numbers lie from their houses altogether, in km, where the
// program puts each number.
double MissedKm(const HouseRange& range, const SideNumbers& side, double length) {
    double missed = 0;
    for (const PlacedNumber& p : side.placed)
        missed += std::abs(AtKm(range, p.number, length) - std::clamp(p.alongKm, 0.0, length));
    return missed;
}

bool Admits(const HouseRange& range, uint32_t number) {
    if (range.Empty() || int64_t{number} < range.Lowest() || int64_t{number} > range.Highest())
        return false;
    return range.parity == Parity::Mixed || (number % 2 == 0) == (range.parity == Parity::Even);
}

// How far the numbers of both sides of a link lie from their houses altogether, each
// on the side the program takes it on; infinite when a number is on neither.
double LinkMissedKm(const HouseRange& left, const SideNumbers& leftSide, const HouseRange& right,
                    const SideNumbers& rightSide) {
    const double length = std::max(leftSide.linkKm, 0.0);
    const bool rightTakesShared =
        li::SharedNumberOnRight(LinkInfoParity(left.parity), LinkInfoParity(right.parity));
    double missed = 0;
    for (const SideNumbers* side : {&leftSide, &rightSide}) {
        for (const PlacedNumber& p : side->placed) {
            const bool onLeft = Admits(left, p.number), onRight = Admits(right, p.number);
            if (!onLeft && !onRight)
                return std::numeric_limits<double>::infinity();
            const HouseRange& range = onRight && (!onLeft || rightTakesShared) ? right : left;
            missed += std::abs(AtKm(range, p.number, length) - std::clamp(p.alongKm, 0.0, length));
        }
    }
    return missed;
}

HouseRange Fit(const SideNumbers& side, const Numbers& n, std::pair<int64_t, int64_t> bounds) {
    const double length = std::max(side.linkKm, 0.0);
    const double count = static_cast<double>(side.placed.size());
    double meanAlong = 0, meanNumber = 0;
    for (const PlacedNumber& p : side.placed) {
        meanAlong += std::clamp(p.alongKm, 0.0, length);
        meanNumber += p.number;
    }
    meanAlong /= count;
    meanNumber /= count;
    double covariance = 0, variance = 0;
    for (const PlacedNumber& p : side.placed) {
        const double d = p.number - meanNumber;
        covariance += (std::clamp(p.alongKm, 0.0, length) - meanAlong) * d;
        variance += d * d;
    }
    // Numbers per km along the link: the least-squares line of place on number,
    // held between the densest plausible row of houses and, for a side whose
    // numbers give no slope (one number, or all at one place), ordinary houses.
    const double step = static_cast<double>(n.Step());
    const double densest = step * 1000 / kNarrowBuildingMetres;
    double perKm = step * 1000 / kOrdinaryBuildingMetres;
    if (covariance != 0)
        perKm = std::min(std::abs(variance / covariance), densest);
    // Without a slope the numbers grow away from the nearer end, so that the range
    // has room to reach the link's far end above them.
    const bool growing = covariance != 0 ? covariance > 0 : meanAlong <= length / 2;
    // Distances from the node where the numbers start (the low end).
    std::vector<double> fromLow;
    for (const PlacedNumber& p : side.placed) {
        const double along = std::clamp(p.alongKm, 0.0, length);
        fromLow.push_back(growing ? along : length - along);
    }
    const double meanFromLow = growing ? meanAlong : length - meanAlong;
    // The line through the numbers' mean place and number, read at both ends.
    double low = meanNumber - perKm * meanFromLow;
    double high = meanNumber + perKm * (length - meanFromLow);
    // An end held to its bounds is fixed, and the other end fitted again to the
    // places of the numbers (least squares of place on number through the fixed
    // end), so that the numbers keep their places as well as the bound allows.
    const double lowHeld =
        std::clamp(low, static_cast<double>(bounds.first), static_cast<double>(n.lowest));
    const double highHeld =
        std::clamp(high, static_cast<double>(n.highest), static_cast<double>(bounds.second));
    // Km per number of the least-squares line through the low or the high end at
    // `end`; 0 when the numbers give none.
    const auto kmPerNumberThrough = [&](double end, bool lowEnd) {
        double placeTimesNumber = 0, numberSquared = 0;
        for (size_t i = 0; i < side.placed.size(); ++i) {
            const double d = lowEnd ? side.placed[i].number - end : end - side.placed[i].number;
            placeTimesNumber += (lowEnd ? fromLow[i] : length - fromLow[i]) * d;
            numberSquared += d * d;
        }
        return numberSquared > 0 && placeTimesNumber > 0
                   ? std::max(placeTimesNumber / numberSquared, 1 / densest)
                   : 0.0;
    };
    const double freeLow = low, freeHigh = high;
    if (lowHeld != low) {
        low = lowHeld;
        if (const double km = kmPerNumberThrough(low, true); km > 0)
            high = low + length / km;
    } else if (highHeld != high) {
        high = highHeld;
        if (const double km = kmPerNumberThrough(high, false); km > 0)
            low = high - length / km;
    }
    const auto oriented = [&](int64_t lowEnd, int64_t highEnd) {
        return growing ? HouseRange{static_cast<int32_t>(lowEnd), static_cast<int32_t>(highEnd),
                                    n.parity}
                       : HouseRange{static_cast<int32_t>(highEnd), static_cast<int32_t>(lowEnd),
                                    n.parity};
    };
    const int64_t lowEnd = LowEnd(low, bounds.first, n);
    const int64_t highEnd = HighEnd(high, bounds.second, n);
    // A range of one number lies at the to-node. Where its buildings stand nearer the
    // from-node, the range runs on to the next number, of the other parity, which the
    // side does not admit: the side holds the one number, at the from-node.
    HouseRange range = oriented(lowEnd, highEnd);
    if (lowEnd == highEnd && n.parity != Parity::Mixed && meanAlong < length / 2 &&
        lowEnd < kHighestNumber)
        range =
            HouseRange{static_cast<int32_t>(lowEnd), static_cast<int32_t>(lowEnd + 1), n.parity};
    // The line may start before the link, below the first number a side can have:
    // held up at that number the range puts it at the node, however far along its
    // house stands. It starts there, admitting the same numbers, when the side's
    // numbers then lie nearer their houses altogether.
    const int64_t natural = n.parity == Parity::Even ? 2 : 1;
    if (freeLow < natural && bounds.first == natural && n.lowest >= natural) {
        int64_t before = std::llround(freeLow);
        if ((n.lowest - before) % n.Step() != 0)
            before -= 1;
        const HouseRange floated = oriented(before, HighEnd(freeHigh, bounds.second, n));
        if (before < 0 && MissedKm(floated, side, length) < MissedKm(range, side, length))
            range = floated;
    }
    return range;
}

// A link's sides in one place whose ranges both admit some numbers: the program takes
// those on one side, the taker, though the giver's range may put some of them nearer
// their houses (the taker's range held to its own few numbers by the giver's, whose
// numbers reach past them, puts its lowest at the from-node and its highest at the
// to-node, wherever their houses stand). The taker's range becomes one fitted to a run
// of its numbers that leaves those below and above the run to the giver, or none,
// when the link's numbers then lie nearer their houses altogether.
void LeaveNumbersToTheOtherSide(const std::vector<SideNumbers>& sides,
                                const std::vector<std::vector<const Numbers*>>& others, size_t left,
                                size_t right, std::vector<HouseRange>& ranges) {
    if (sides[left].area != sides[right].area || ranges[left].Empty() || ranges[right].Empty())
        return;
    const bool rightTakes = li::SharedNumberOnRight(LinkInfoParity(ranges[left].parity),
                                                    LinkInfoParity(ranges[right].parity));
    const size_t taker = rightTakes ? right : left, giver = rightTakes ? left : right;
    const SideNumbers& side = sides[taker];
    const HouseRange& given = ranges[giver];
    std::vector<uint32_t> distinct;
    for (const PlacedNumber& p : side.placed)
        distinct.push_back(p.number);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const size_t count = distinct.size();
    // A number with a house on each side stays where the program takes it: left to
    // the giver it would only move from one of the two houses to the other.
    const auto mayLeave = [&](uint32_t number) {
        return Admits(given, number) &&
               std::none_of(sides[giver].placed.begin(), sides[giver].placed.end(),
                            [number](const PlacedNumber& p) { return p.number == number; });
    };
    if (count > kMostNumbersToLeave || (!mayLeave(distinct.front()) && !mayLeave(distinct.back())))
        return;
    const auto missed = [&](const HouseRange& range) {
        return rightTakes ? LinkMissedKm(given, sides[giver], range, side)
                          : LinkMissedKm(range, side, given, sides[giver]);
    };
    HouseRange best = ranges[taker];
    double bestMissed = missed(best) - kLeavingGainKm;
    const auto consider = [&](const HouseRange& range) {
        if (const double m = missed(range); m < bestMissed)
            best = range, bestMissed = m;
    };
    // The taker keeps distinct[first] to distinct[end - 1], the giver the rest.
    for (size_t first = 0; first <= count; ++first) {
        if (first > 0 && !mayLeave(distinct[first - 1]))
            break;
        for (size_t end = count; end >= first; --end) {
            if (end < count && !mayLeave(distinct[end]))
                break;
            if (end == first) {
                consider(HouseRange{});
                break;
            }
            if (first == 0 && end == count)
                continue;
            SideNumbers run = side;
            std::erase_if(run.placed, [&](const PlacedNumber& p) {
                return p.number < distinct[first] || p.number > distinct[end - 1];
            });
            const Numbers kept = NumbersOf(run);
            // The numbers left are the giver's only: the run's range stops short of them.
            std::vector<const Numbers*> bounding = others[taker];
            const auto single = [](uint32_t n) {
                return Numbers{n, n, n % 2 == 0 ? Parity::Even : Parity::Odd};
            };
            const Numbers below = single(first > 0 ? distinct[first - 1] : 0);
            const Numbers above = single(end < count ? distinct[end] : 0);
            if (first > 0)
                bounding.push_back(&below);
            if (end < count)
                bounding.push_back(&above);
            const HouseRange range = Fit(run, kept, NumberBounds(kept, bounding));
            bool leaves = true;
            for (size_t n = 0; n < count; ++n) {
                if ((n < first || n >= end) && Admits(range, distinct[n]))
                    leaves = false;
            }
            if (leaves)
                consider(range);
        }
    }
    ranges[taker] = best;
}

}  // namespace

std::vector<HouseRange> FitHouseRanges(const std::vector<SideNumbers>& sides) {
    std::vector<Numbers> numbers;
    numbers.reserve(sides.size());
    std::map<std::string, std::vector<size_t>> streets;
    for (size_t i = 0; i < sides.size(); ++i) {
        numbers.push_back(NumbersOf(sides[i]));
        streets[sides[i].street].push_back(i);
    }
    std::vector<HouseRange> ranges(sides.size());
    std::vector<std::vector<const Numbers*>> others(sides.size());
    for (const auto& [street, members] : streets) {
        for (size_t i : members) {
            for (size_t j : members) {
                if (j != i && (sides[j].area == sides[i].area ||
                               DistanceKm(sides[j].at, sides[i].at) <= kNeighbourPlaceKm))
                    others[i].push_back(&numbers[j]);
            }
            ranges[i] = Fit(sides[i], numbers[i], NumberBounds(numbers[i], others[i]));
        }
    }
    constexpr size_t kNoSide = std::numeric_limits<size_t>::max();
    std::map<uint32_t, std::array<size_t, 2>> links;  // left and right side
    for (size_t i = 0; i < sides.size(); ++i) {
        if (sides[i].link != kNone)
            links.try_emplace(sides[i].link, std::array{kNoSide, kNoSide})
                .first->second[sides[i].right ? 1 : 0] = i;
    }
    for (const auto& [link, pair] : links) {
        if (pair[0] != kNoSide && pair[1] != kNoSide)
            LeaveNumbersToTheOtherSide(sides, others, pair[0], pair[1], ranges);
    }
    return ranges;
}

}  // namespace discmaker
