// The region an OpenStreetMap extract is filed under, named from the extract itself:
// its administrative boundaries and their ISO 3166 codes, else the country and state
// its objects say they are in. docs/formats/discmaker.md gives the rule.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tools/discmaker/network.h"

namespace discmaker {

// An administrative boundary that carries an ISO 3166 code ("AD", "DE-BY").
struct CodedBoundary {
    int adminLevel = 0;
    std::string name;
    std::string iso;           // upper case
    std::vector<LatLon> ring;  // its largest outer ring; empty when it did not close
};

// What an extract says about where it lies.
struct RegionClues {
    std::vector<CodedBoundary> boundaries;
    // Votes for a country (addr:country, is_in:country_code, ...), two upper-case
    // letters, and for a state: an ISO 3166-2 code's own part (is_in:state_code) or
    // a name (is_in:state, the items of is_in).
    std::map<std::string, size_t> countryVotes;
    std::map<std::string, size_t> stateCodeVotes;
    std::map<std::string, size_t> stateNameVotes;
    // Names of countries and states the extract gives with their code (a boundary
    // relation that did not close, a place=country node), by ISO code.
    std::map<std::string, std::string> namesOfCodes;
    // Country and state nodes with their code ("AD", "DE-BY"): one within the roads'
    // bounds names the country (or state) once.
    std::vector<std::pair<std::string, LatLon>> codedPlaces;
    // The names of the extract's own places (cities, towns, villages): a subdivision
    // of one of these names is a place in the region, not the region around it.
    std::set<std::string> placeNames;

    void VoteCountry(std::string_view code);
    void VoteStateCode(std::string_view code);
    // Each item of an is_in list ("Krems,Niederösterreich,Österreich") or one name.
    void VoteStateNames(std::string_view list);
};

struct ExtractRegion {
    std::string name;  // as the people there write it: "Andorra", "Bayern"
    std::string code;  // two letters: the subdivision's own code, else the country's
    std::string iso;   // "AD", "DE-BY", "AT-3"
    std::string how;   // how it was found, for the tool's report
    bool Found() const { return !code.empty(); }
};

// The region of the extract whose roads lie at `roadNodes`: the boundary with an ISO
// code of the highest admin_level up to 4 that holds more than half of them, else
// the country most objects name and the state of it they name most; none when the
// extract names no country.
ExtractRegion ChooseExtractRegion(const RegionClues& clues, std::span<const LatLon> roadNodes);

// The name the ISO 3166 lists (Debian's iso-codes) give a country or first-level
// subdivision code ("AD" Andorra, "DE-BY" Bayern); empty when they give none.
std::string IsoListName(const std::string& iso);

// The two-letter region code of an ISO 3166 code: "DE-BY" -> "BY", "AT-3" -> "AT",
// "MC" -> "MC"; empty when it is no such code.
std::string RegionCodeOf(const std::string& iso);

}  // namespace discmaker
