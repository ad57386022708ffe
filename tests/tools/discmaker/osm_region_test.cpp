// The region an extract is filed under: from its coded boundaries where one holds
// most of its roads, else from the country and state its objects name.
#include "tools/discmaker/osm_region.h"

#include <gtest/gtest.h>

namespace {

using discmaker::ChooseExtractRegion;
using discmaker::CodedBoundary;
using discmaker::LatLon;
using discmaker::RegionClues;

// A square ring around (lat, lon) of half-width `half` degrees.
std::vector<LatLon> Square(double lat, double lon, double half) {
    return {{lat - half, lon - half},
            {lat - half, lon + half},
            {lat + half, lon + half},
            {lat + half, lon - half}};
}

// Roads on a 10 x 10 grid around (48, 11), 0.1 degrees across.
std::vector<LatLon> Roads() {
    std::vector<LatLon> nodes;
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j)
            nodes.push_back({47.95 + i * 0.01, 10.95 + j * 0.01});
    }
    return nodes;
}

TEST(ExtractRegionTest, TheDeepestCodedBoundaryHoldingMostRoadsNamesTheRegion) {
    const CodedBoundary country{2, "Deutschland", "DE", Square(48, 11, 5)};
    const CodedBoundary state{4, "Bayern", "DE-BY", Square(48, 11, 1)};
    const CodedBoundary austrianState{4, "Niederösterreich", "AT-3", Square(48, 11, 1)};
    // A district (level 6) and a state beside the roads never name the region.
    const CodedBoundary district{6, "Oberbayern", "DE-BY-OB", Square(48, 11, 1)};
    const CodedBoundary beside{4, "Baden-Württemberg", "DE-BW", Square(48, 10.93, 0.05)};
    struct Case {
        std::vector<CodedBoundary> boundaries;
        const char* name;
        const char* code;
    };
    const Case cases[] = {
        {{country}, "Deutschland", "DE"},
        {{country, state, district}, "Bayern", "BY"},
        {{state, country}, "Bayern", "BY"},
        // A subdivision code that is not two letters gives the country's.
        {{austrianState}, "Niederösterreich", "AT"},
        // Holding 30 of 100 nodes is not holding most of them.
        {{country, beside}, "Deutschland", "DE"},
    };
    for (const Case& c : cases) {
        RegionClues clues;
        clues.boundaries = c.boundaries;
        const discmaker::ExtractRegion region = ChooseExtractRegion(clues, Roads());
        EXPECT_EQ(region.name, c.name);
        EXPECT_EQ(region.code, c.code) << region.how;
    }
}

TEST(ExtractRegionTest, WithoutABoundaryTheNamedCountryAndStateDecide) {
    // The boundary relations of a small extract seldom close: the addresses' country
    // and the state the is_in lists name stand in.
    RegionClues krems;
    krems.boundaries.push_back({4, "Niederösterreich", "AT-3", {}});
    for (int i = 0; i < 5; ++i) {
        krems.VoteCountry("at");
        krems.VoteStateNames("Krems an der Donau,Niederösterreich,Österreich,Europe");
    }
    krems.VoteCountry("DE");
    discmaker::ExtractRegion region = ChooseExtractRegion(krems, Roads());
    EXPECT_EQ(region.name, "Niederösterreich");
    EXPECT_EQ(region.code, "AT");
    EXPECT_EQ(region.iso, "AT-3");

    // A subdivision that is also a place of the extract (Andorra's parishes) is no
    // state around it, nor is one named only once or twice: the country stands.
    RegionClues andorra;
    andorra.codedPlaces.push_back({"AD", {48, 11}});
    andorra.namesOfCodes["AD"] = "Andorra";
    andorra.placeNames.insert("Ordino");
    for (int i = 0; i < 5; ++i)
        andorra.VoteStateNames("Ordino");
    andorra.VoteStateNames("Encamp");
    region = ChooseExtractRegion(andorra, Roads());
    EXPECT_EQ(region.name, "Andorra");
    EXPECT_EQ(region.code, "AD");

    // A country node outside the roads names nothing; nothing names nothing.
    RegionClues far;
    far.codedPlaces.push_back({"FR", {46, 2}});
    EXPECT_FALSE(ChooseExtractRegion(far, Roads()).Found());
    EXPECT_FALSE(ChooseExtractRegion(RegionClues{}, Roads()).Found());
}

TEST(ExtractRegionTest, RegionCodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"DE-BY", "BY"}, {"us-ca", "CA"}, {"AT-3", "AT"}, {"FR-IDF", "FR"},
        {"MC", "MC"},    {"FX1", ""},     {"", ""},       {"1-AB", ""},
    };
    for (const auto& [iso, code] : cases)
        EXPECT_EQ(discmaker::RegionCodeOf(iso), code) << iso;
}

}  // namespace
