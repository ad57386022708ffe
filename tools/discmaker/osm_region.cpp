/*
 * Picks the region an extract is filed under from clues gathered while it is read. Votes arrive
 * through VoteCountry, VoteStateCode and VoteStateNames alongside coded boundaries and places.
 * ChooseExtractRegion samples the road nodes and prefers an ISO-coded boundary of admin_level 4 or
 * lower that holds most of them, else falls back to tag votes for a country and one of its
 * subdivisions. Names come from the extract first, then from the iso-codes lists, loaded once on
 * first use.
 */
#include "tools/discmaker/osm_region.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>

#include "formats/source_disc.h"
#include "mapferry/convert/region_names.h"

namespace discmaker {

namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Only spaces and tabs are trimmed; an all-blank text gives an empty string.
std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool IsLetters(const std::string& text, size_t count) {
    return text.size() == count &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Even-odd ray casting: each edge straddling the point's latitude east of it flips the result. The
// straddle test ensures the two latitudes differ, so the division never divides by zero.
bool Inside(const std::vector<LatLon>& ring, LatLon p) {
    bool inside = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const LatLon& a = ring[i];
        const LatLon& b = ring[j];
        if ((a.lat > p.lat) != (b.lat > p.lat) &&
            p.lon < (b.lon - a.lon) * (p.lat - a.lat) / (b.lat - a.lat) + a.lon)
            inside = !inside;
    }
    return inside;
}

// A subdivision of the ISO 3166-2 list: code and name.
struct Subdivision {
    std::string code;
    std::string name;
};

// The ISO lists of the iso-codes package: every country's name, and the top-level
// subdivisions (states, Länder, provinces) of each; empty when the package is
// missing, and the extract's own names serve.
struct IsoLists {
    std::map<std::string, std::string> countries;
    std::map<std::string, std::vector<Subdivision>> subdivisions;  // by country
};

const IsoLists& Iso() {
    // Read once, on the first call; C++ runs a local static's initializer only once, even across
    // threads.
    static const IsoLists lists = [] {
        IsoLists out;
        const std::string folder = "/usr/share/iso-codes/json/";
        try {
            std::ifstream one(folder + "iso_3166-1.json");
            if (one) {
                const nlohmann::json json = nlohmann::json::parse(one);
                for (const auto& c : json.at("3166-1")) {
                    out.countries[c.at("alpha_2").get<std::string>()] =
                        c.value("common_name", c.at("name").get<std::string>());
                }
            }
            std::ifstream two(folder + "iso_3166-2.json");
            if (two) {
                const nlohmann::json json = nlohmann::json::parse(two);
                for (const auto& s : json.at("3166-2")) {
                    if (s.contains("parent"))
                        continue;  // only the first level under the country
                    const std::string code = s.at("code").get<std::string>();
                    // Filed under the code's first two letters: DE-BY goes under DE.
                    out.subdivisions[code.substr(0, 2)].push_back(
                        {code, s.at("name").get<std::string>()});
                }
            }
        } catch (const std::exception&) {
            // A damaged list is as good as none: the extract's own names serve.
        }
        return out;
    }();
    return lists;
}

}  // namespace

// Tries the code as a country first, then among its first two letters' subdivisions: DE-BY is
// looked up in the DE list on the whole code. An unknown code gives an empty name.
std::string IsoListName(const std::string& iso) {
    const IsoLists& lists = Iso();
    if (auto country = lists.countries.find(iso); country != lists.countries.end())
        return country->second;
    if (auto states = lists.subdivisions.find(iso.substr(0, 2));
        states != lists.subdivisions.end()) {
        for (const Subdivision& state : states->second) {
            if (state.code == iso)
                return state.name;
        }
    }
    return {};
}

namespace {

// The region's name as the disc's files can hold it: the extract's (composed), else
// the list's, else the region's code.
std::string RegionName(std::string_view given, const std::string& iso) {
    return formats::source_disc::FitRegionName(ComposedName(given), IsoListName(iso),
                                               RegionCodeOf(iso));
}

constexpr size_t kStateVotes = 3;

// Gives end() with no votes; since only a strictly larger count replaces the best, a tie keeps the
// earlier key in map order.
template <typename Map>
typename Map::const_iterator MostVoted(const Map& votes) {
    auto best = votes.end();
    for (auto it = votes.begin(); it != votes.end(); ++it) {
        if (best == votes.end() || it->second > best->second)
            best = it;
    }
    return best;
}

ExtractRegion FromBoundary(const CodedBoundary& b, size_t held, size_t total) {
    ExtractRegion region{RegionName(b.name, b.iso), RegionCodeOf(b.iso), b.iso, ""};
    region.how = "the boundary " + region.name + " (" + b.iso + ", admin_level " +
                 std::to_string(b.adminLevel) + ") holds " + std::to_string(held) + " of " +
                 std::to_string(total) + " road nodes";
    return region;
}

// The country most objects name, and the state of it they name most.
ExtractRegion FromTags(RegionClues clues, std::span<const LatLon> roadNodes) {
    Bounds bounds;
    for (const LatLon& p : roadNodes)
        bounds.Add(p);
    // Only coded places inside the road nodes' bounding box vote; a code longer than three
    // characters, like DE-BY, also votes its state part BY.
    for (const auto& [iso, at] : clues.codedPlaces) {
        if (at.lat < bounds.minLat || at.lat > bounds.maxLat || at.lon < bounds.minLon ||
            at.lon > bounds.maxLon)
            continue;
        clues.VoteCountry(iso.substr(0, 2));
        if (iso.size() > 3)
            clues.VoteStateCode(iso);
    }
    auto country = MostVoted(clues.countryVotes);
    if (country == clues.countryVotes.end())
        return {};
    const std::string& cc = country->first;
    const IsoLists& iso = Iso();
    const Subdivision* state = nullptr;
    size_t stateVotes = 0;
    // Without the iso-codes lists no subdivision is known, and the region stays at country level.
    auto subdivisions = iso.subdivisions.find(cc);
    if (subdivisions != iso.subdivisions.end()) {
        for (const Subdivision& s : subdivisions->second) {
            // E.g. 2 votes for BY plus 2 for Bayern make 4, enough for kStateVotes. A name also in
            // placeNames is passed over, and ties keep the first in list order.
            size_t votes = 0;
            if (auto it = clues.stateCodeVotes.find(s.code.substr(3));
                it != clues.stateCodeVotes.end())
                votes += it->second;
            if (auto it = clues.stateNameVotes.find(s.name); it != clues.stateNameVotes.end())
                votes += it->second;
            if (votes > stateVotes && !clues.placeNames.count(s.name))
                state = &s, stateVotes = votes;
        }
    }
    const std::string countryWhy =
        std::to_string(country->second) + " objects name the country " + cc;
    // A state a few objects name in passing is no evidence of where the extract lies.
    if (state && stateVotes >= kStateVotes) {
        auto named = clues.namesOfCodes.find(state->code);
        return {RegionName(named != clues.namesOfCodes.end() ? named->second : state->name,
                           state->code),
                RegionCodeOf(state->code), state->code,
                countryWhy + ", " + std::to_string(stateVotes) + " its state " + state->code};
    }
    auto named = clues.namesOfCodes.find(cc);
    // An empty extract name lets RegionName fall back to the list's name, then the code.
    return {RegionName(named != clues.namesOfCodes.end() ? named->second : "", cc), cc, cc,
            countryWhy};
}

}  // namespace

void RegionClues::VoteCountry(std::string_view code) {
    // Only two letters after trimming and upper-casing count: " de" votes DE, "DEU" votes nothing.
    const std::string upper = Upper(Trimmed(code));
    if (IsLetters(upper, 2))
        ++countryVotes[upper];
}

void RegionClues::VoteStateCode(std::string_view code) {
    // The country prefix is stripped, so "us-tx" and "TX" both vote TX; one to three characters
    // must remain.
    std::string upper = Upper(Trimmed(code));
    if (upper.size() > 3 && upper[2] == '-')
        upper = upper.substr(3);
    if (!upper.empty() && upper.size() <= 3)
        ++stateCodeVotes[upper];
}

void RegionClues::VoteStateNames(std::string_view list) {
    size_t at = 0;
    // The <= lets the piece after the last separator be read; empty pieces are skipped, so
    // "Bayern; Hessen," votes once each.
    while (at <= list.size()) {
        size_t end = list.find_first_of(",;", at);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string item = Trimmed(list.substr(at, end - at));
        if (!item.empty())
            ++stateNameVotes[item];
        at = end + 1;
    }
}

// DE-BY gives BY, GB-ENG gives GB, us gives US, and USA gives an empty string.
std::string RegionCodeOf(const std::string& iso) {
    const std::string upper = Upper(iso);
    if (upper.size() > 3 && upper[2] == '-' && IsLetters(upper.substr(0, 2), 2))
        return IsLetters(upper.substr(3), 2) ? upper.substr(3) : upper.substr(0, 2);
    return IsLetters(upper, 2) ? upper : std::string();
}

ExtractRegion ChooseExtractRegion(const RegionClues& clues, std::span<const LatLon> roadNodes) {
    // Every node counts up to 2,000 of them, spread evenly over the network.
    const size_t step = std::max<size_t>(1, roadNodes.size() / 2000);
    size_t total = 0;
    for (size_t i = 0; i < roadNodes.size(); i += step)
        ++total;
    const CodedBoundary* best = nullptr;
    size_t bestHeld = 0;
    for (const CodedBoundary& b : clues.boundaries) {
        if (b.adminLevel > 4 || b.ring.size() < 3 || RegionCodeOf(b.iso).empty())
            continue;
        size_t held = 0;
        for (size_t i = 0; i < roadNodes.size(); i += step)
            held += Inside(b.ring, roadNodes[i]) ? 1 : 0;
        // A strict majority is needed: of 2,000 samples, 1,000 fails and 1,001 passes.
        if (2 * held <= total)
            continue;
        // A higher admin_level, a smaller unit such as a state inside its country, wins; at the
        // same level, more held samples win.
        if (!best || b.adminLevel > best->adminLevel ||
            (b.adminLevel == best->adminLevel && held > bestHeld))
            best = &b, bestHeld = held;
    }
    if (best)
        return FromBoundary(*best, bestHeld, total);
    return FromTags(clues, roadNodes);
}

}  // namespace discmaker
