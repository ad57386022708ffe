// The OpenStreetMap front end: a small extract written here, its way back out as
// XML, and the real extracts of the shared data folder when it is there.
#include "tools/discmaker/osm.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "formats/city_list.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/disc_layout.h"
#include "tools/discmaker/mapdata_writer.h"
#include "tools/discmaker/town.h"

namespace {

using namespace discmaker;
namespace fs = std::filesystem;

// A crossing of a main road and a street, a one-way lane, a roundabout, a
// motorway with an exit, roads a car may not use, two turn restrictions, a house
// number line, a town in a municipal boundary, a park, a lake and some points.
const char kExtract[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="42.5000" lon="1.5000"/>
  <node id="2" lat="42.5000" lon="1.5020"/>
  <node id="3" lat="42.5000" lon="1.5040"/>
  <node id="4" lat="42.5020" lon="1.5020"/>
  <node id="5" lat="42.4980" lon="1.5020"/>
  <node id="6" lat="42.5010" lon="1.5040"/>
  <node id="7" lat="42.4990" lon="1.5040"/>
  <node id="8" lat="42.5020" lon="1.5040"/>
  <node id="9" lat="42.5030" lon="1.5000"/>
  <node id="10" lat="42.5035" lon="1.5005"/>
  <node id="11" lat="42.5035" lon="1.4995"/>
  <node id="12" lat="42.5002" lon="1.5001"><tag k="addr:housenumber" v="1"/><tag k="addr:street" v="North Main Street"/></node>
  <node id="13" lat="42.5002" lon="1.5019"><tag k="addr:housenumber" v="9"/><tag k="addr:street" v="North Main Street"/></node>
  <node id="14" lat="42.5010" lon="1.5030"><tag k="place" v="town"/><tag k="name" v="Escaldes"/></node>
  <node id="15" lat="42.4940" lon="1.4880"/>
  <node id="16" lat="42.4940" lon="1.5120"/>
  <node id="17" lat="42.5050" lon="1.5120"/>
  <node id="18" lat="42.5050" lon="1.4880"/>
  <node id="19" lat="42.5012" lon="1.5005"/>
  <node id="20" lat="42.5012" lon="1.5015"/>
  <node id="21" lat="42.5018" lon="1.5015"/>
  <node id="22" lat="42.5018" lon="1.5005"/>
  <node id="23" lat="42.4990" lon="1.5010"><tag k="amenity" v="restaurant"/><tag k="cuisine" v="italian"/><tag k="name" v="Pizzeria Roma"/><tag k="phone" v="+376 123 456"/><tag k="addr:housenumber" v="7"/></node>
  <node id="24" lat="42.5005" lon="1.5030"><tag k="amenity" v="fuel"/></node>
  <node id="25" lat="42.5015" lon="1.5035"><tag k="tourism" v="hotel"/><tag k="name" v="Hotel Pirineus"/></node>
  <node id="26" lat="42.5001" lon="1.5011"><tag k="amenity" v="bench"/></node>
  <node id="27" lat="42.4960" lon="1.4900"/>
  <node id="28" lat="42.4960" lon="1.4920"/>
  <node id="29" lat="42.4970" lon="1.4910"/>
  <node id="30" lat="42.4950" lon="1.4900"/>
  <node id="31" lat="42.4950" lon="1.5100"/>
  <node id="32" lat="42.4950" lon="1.5000"><tag k="highway" v="motorway_junction"/><tag k="ref" v="12"/></node>
  <way id="100"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="highway" v="primary"/><tag k="name" v="North Main Street"/><tag k="ref" v="CG-2"/><tag k="maxspeed" v="50"/></way>
  <way id="101"><nd ref="4"/><nd ref="2"/><nd ref="5"/><tag k="highway" v="residential"/><tag k="name" v="Carrer de la Unió"/></way>
  <way id="102"><nd ref="3"/><nd ref="6"/><tag k="highway" v="footway"/></way>
  <way id="103"><nd ref="3"/><nd ref="7"/><tag k="highway" v="track"/></way>
  <way id="104"><nd ref="5"/><nd ref="7"/><tag k="highway" v="service"/><tag k="access" v="private"/></way>
  <way id="105"><nd ref="4"/><nd ref="8"/><tag k="highway" v="residential"/><tag k="oneway" v="-1"/><tag k="name" v="Oak Lane"/></way>
  <way id="106"><nd ref="9"/><nd ref="10"/><nd ref="11"/><nd ref="9"/><tag k="highway" v="tertiary"/><tag k="junction" v="roundabout"/></way>
  <way id="107"><nd ref="4"/><nd ref="9"/><tag k="highway" v="residential"/><tag k="name" v="Elm Street"/></way>
  <way id="108"><nd ref="12"/><nd ref="13"/><tag k="addr:interpolation" v="odd"/></way>
  <way id="109"><nd ref="15"/><nd ref="16"/><nd ref="17"/><nd ref="18"/><nd ref="15"/><tag k="boundary" v="administrative"/><tag k="admin_level" v="8"/><tag k="name" v="Parish"/></way>
  <way id="110"><nd ref="19"/><nd ref="20"/><nd ref="21"/><nd ref="22"/><nd ref="19"/><tag k="leisure" v="park"/><tag k="name" v="Central Park"/></way>
  <way id="111"><nd ref="27"/><nd ref="28"/><nd ref="29"/><nd ref="27"/><tag k="natural" v="water"/></way>
  <way id="112"><nd ref="30"/><nd ref="32"/><nd ref="31"/><tag k="highway" v="motorway"/><tag k="ref" v="A 1"/></way>
  <way id="113"><nd ref="32"/><nd ref="5"/><tag k="highway" v="motorway_link"/><tag k="destination" v="Andorra la Vella"/><tag k="destination:ref" v="CG-1"/></way>
  <relation id="200"><member type="way" ref="100" role="from"/><member type="node" ref="2" role="via"/><member type="way" ref="101" role="to"/><tag k="type" v="restriction"/><tag k="restriction" v="no_left_turn"/></relation>
  <relation id="201"><member type="way" ref="107" role="from"/><member type="node" ref="4" role="via"/><member type="way" ref="105" role="to"/><tag k="type" v="restriction"/><tag k="restriction" v="only_right_turn"/></relation>
</osm>
)";

// Fixture for the reader's checks. Write puts an extract into the folder that roots_.base() gives.
// ByEnds finds links by the OpenStreetMap ids of their end nodes, so expectations can name roads
// as the extract writes them rather than by their index in the network.
class OsmTest : public testing_support::RootsTest {
  protected:
    // Binary mode writes the text byte for byte, with no newline translation. The stream is a
    // temporary, so it is flushed and closed at the end of the statement, and the whole file is on
    // disk before the returned path reaches ReadOsm. A name already written is truncated and
    // overwritten.
    fs::path Write(const std::string& name, const std::string& text) {
        fs::path path = roots_.base() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The links of a way, by the OpenStreetMap ids of their end nodes.
    static std::map<std::pair<int64_t, int64_t>, const Link*> ByEnds(const Network& net) {
        // Key is (sourceId of the from node, sourceId of the to node), e.g. {1, 2} for the western
        // piece of way 100. Two links with the same ends keep only the later one, since assignment
        // replaces the entry. The pointers point into net.links and hold only while that network
        // lives unchanged.
        std::map<std::pair<int64_t, int64_t>, const Link*> links;
        for (const Link& l : net.links)
            links[{net.nodes[l.from].sourceId, net.nodes[l.to].sourceId}] = &l;
        return links;
    }
};

TEST_F(OsmTest, RoadsBecomeLinksSplitWhereTheyMeet) {
    // ReadOsm takes the file and a region code, "ON" here, which later shows up as the state area
    // of the network.
    Network net = ReadOsm(Write("small.osm", kExtract), "ON");
    auto links = ByEnds(net);
    // Ten links: ways 100, 101 and 112 are each split in two, at the shared nodes 2, 2 and 32, and
    // ways 105, 106, 107 and 113 give one each. The footway, track and private service road (ways
    // 102 to 104) give none.
    ASSERT_EQ(net.links.size(), 10u);
    struct Expect {
        int64_t from, to;
        RoadClass roadClass;
        Direction direction;
        const char* name;
    };
    // The roundabout way 9-10-11-9 closes on itself, so its one link runs from node 9 to node 9.
    // Unnamed ways expect an empty full text.
    const Expect expected[] = {
        {1, 2, RoadClass::Arterial, Direction::Both, "North Main Street"},
        {2, 3, RoadClass::Arterial, Direction::Both, "North Main Street"},
        {4, 2, RoadClass::Minor, Direction::Both, "Carrer de la Unió"},
        {2, 5, RoadClass::Minor, Direction::Both, "Carrer de la Unió"},
        {4, 8, RoadClass::Minor, Direction::Backward, "Oak Lane"},
        {9, 9, RoadClass::Street, Direction::Forward, ""},
        {4, 9, RoadClass::Minor, Direction::Both, "Elm Street"},
        {30, 32, RoadClass::Freeway, Direction::Forward, ""},
        {32, 31, RoadClass::Freeway, Direction::Forward, ""},
        {32, 5, RoadClass::Highway, Direction::Forward, ""},
    };
    // Each failure message names the pair of end ids, so a wrong expectation points straight at
    // its road.
    for (const Expect& e : expected) {
        auto it = links.find({e.from, e.to});
        ASSERT_NE(it, links.end()) << e.from << "-" << e.to;
        EXPECT_EQ(it->second->roadClass, e.roadClass) << e.from << "-" << e.to;
        EXPECT_EQ(it->second->direction, e.direction) << e.from << "-" << e.to;
        EXPECT_EQ(it->second->name->FullText(), e.name) << e.from << "-" << e.to;
    }
    const Link& main = *links.at({1, 2});
    // Names stay as written, their type and direction words with them.
    EXPECT_EQ(main.name->base, "North Main Street");
    EXPECT_EQ(main.name->suffixType, "");
    // The ref "CG-2" stays whole as the highway number, while the sign text expected is only "2".
    EXPECT_EQ(main.signs->highwayNumber, "CG-2");
    EXPECT_EQ(main.signs->signText, "2");
    EXPECT_EQ(main.speedKmh, 50);
    // A link's sourceId is the id of the way it came from, 100 here, not the id of a node.
    EXPECT_EQ(main.sourceId, 100);
    EXPECT_EQ(links.at({4, 2})->name->prefixType, "");
    const Link& ring = *links.at({9, 9});
    EXPECT_TRUE(ring.roundabout);
    // Its shape holds two points: the inner nodes 10 and 11, between the shared start and end node
    // 9.
    EXPECT_EQ(ring.shape.size(), 2u);
    const Link& exit = *links.at({32, 5});
    // The motorway_link is a ramp. Its exit number is the ref "12" of the junction node 32 it
    // leaves, and its exit sign joins destination:ref and destination with a slash.
    EXPECT_TRUE(exit.ramp);
    EXPECT_EQ(exit.signs->exitNumber, "12");
    EXPECT_EQ(exit.signs->exitSign, "CG-1/Andorra la Vella");
    // Footway, track and private road are not there.
    for (const Node& node : net.nodes)
        EXPECT_TRUE(node.sourceId != 6 && node.sourceId != 7) << node.sourceId;
}

TEST_F(OsmTest, RestrictionsHouseRangesPlacesAndPoints) {
    Network net = ReadOsm(Write("small.osm", kExtract), "ON");
    auto links = ByEnds(net);
    // Turns a link found by its ends into its index in net.links by pointer subtraction; links.at
    // throws if no link has those ends.
    auto indexOf = [&](int64_t a, int64_t b) {
        return static_cast<uint32_t>(links.at({a, b}) - net.links.data());
    };
    // Linear search of net.nodes for the node with that OpenStreetMap id, returning kNone when
    // there is none.
    auto nodeOf = [&](int64_t id) {
        for (uint32_t n = 0; n < net.nodes.size(); ++n) {
            if (net.nodes[n].sourceId == id)
                return n;
        }
        return kNone;
    };
    // A set of (from link, via node, to link) triples, so the order of net.restrictions does not
    // matter. Relation 201 allows only 107 to 105 at node 4, so the other two ways out of node 4,
    // onto 4-2 and back onto 4-9, are expected as forbidden turns.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> restrictions;
    for (const TurnRestriction& r : net.restrictions)
        restrictions.insert({r.fromLink, r.viaNode, r.toLink});
    // No left turn; and "only right" forbids the others, the U-turn included.
    EXPECT_EQ(restrictions, (std::set<std::tuple<uint32_t, uint32_t, uint32_t>>{
                                {indexOf(1, 2), nodeOf(2), indexOf(4, 2)},
                                {indexOf(4, 9), nodeOf(4), indexOf(4, 2)},
                                {indexOf(4, 9), nodeOf(4), indexOf(4, 9)},
                            }));

    // The odd numbers lie north of the main road's western piece: its left side.
    const Link& main = *links.at({1, 2});
    // Nodes 12 and 13 carry numbers 1 and 9 at latitude 42.5002, just north of the road at
    // 42.5000. The link runs east from node 1 to node 2, so north is its left, and the odd
    // interpolation gives HouseRange{1, 9, Odd}.
    EXPECT_EQ(main.left, (HouseRange{1, 9, Parity::Odd}));
    EXPECT_TRUE(main.right.Empty());

    // The municipal boundary is the city of the roads; the town node is a city too.
    std::map<std::string, AreaKind> areas;
    // insert never replaces an entry, so each name keeps the kind of its first area.
    for (const Area& a : net.areas)
        areas.insert({a.name, a.kind});  // the first of a name
    // The extract holds no state; the state area named Ontario is expected from the region code
    // "ON" given to ReadOsm.
    EXPECT_EQ(areas["Ontario"], AreaKind::State);
    EXPECT_EQ(areas["Parish"], AreaKind::City);
    EXPECT_EQ(areas["Escaldes"], AreaKind::City);
    // The main road lies inside the closed way 109 (admin_level 8), so its left side falls in that
    // boundary's area.
    EXPECT_EQ(net.areas[main.leftArea].name, "Parish");
    // One region, whose area is the one coded "ON". For "ON" it has no sub-areas, unlike the "tx"
    // case further down.
    ASSERT_EQ(net.regions.size(), 1u);
    EXPECT_EQ(net.regions[0].number, 59);
    EXPECT_EQ(net.areas[net.regions[0].area].code, "ON");
    EXPECT_TRUE(net.regions[0].subAreas.empty());

    // Keyed by name, so two points with one name count once and the later one wins.
    std::map<std::string, const Poi*> pois;
    for (const Poi& p : net.pois)
        pois[p.name] = &p;
    ASSERT_TRUE(pois.count("Pizzeria Roma"));
    EXPECT_EQ(pois["Pizzeria Roma"]->category, PoiCategory::Restaurant);
    EXPECT_EQ(pois["Pizzeria Roma"]->subCategory, 9);  // Italian
    // Only the digits of "+376 123 456" are kept.
    EXPECT_EQ(pois["Pizzeria Roma"]->phone, "376123456");
    EXPECT_EQ(pois["Pizzeria Roma"]->houseNumber, 7u);
    // The fuel node has no name tag, so it is found under "Fuel".
    ASSERT_TRUE(pois.count("Fuel"));  // unnamed: called by its kind
    EXPECT_EQ(pois["Fuel"]->category, PoiCategory::Transportation);
    EXPECT_EQ(pois["Hotel Pirineus"]->category, PoiCategory::Lodging);
    EXPECT_EQ(pois["Central Park"]->category, PoiCategory::Recreation);
    EXPECT_EQ(pois["Escaldes"]->category, PoiCategory::City);
    // The size counts distinct names, not entries of net.pois.
    EXPECT_EQ(pois.size(), 6u);  // the bench is no point of interest
    // Every point, the park's and the town's included, is attached to a link.
    for (const Poi& p : net.pois)
        EXPECT_NE(p.link, kNone);

    // Only the kinds are compared, so duplicate features collapse. Neither the administrative
    // boundary nor any road adds a kind beyond the park and the lake.
    std::set<FeatureKind> features;
    for (const PolygonFeature& f : net.features)
        features.insert(f.kind);
    EXPECT_EQ(features, (std::set<FeatureKind>{FeatureKind::Park, FeatureKind::Lake}));
}

// A parish with no place of its name: its middle lies by a pedestrian square no car
// reaches, as does the village Engolasters; its town les Escaldes lies by a road.
const char kParish[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="42.4900" lon="1.5000"/><node id="2" lat="42.4900" lon="1.5600"/>
  <node id="3" lat="42.5300" lon="1.5600"/><node id="4" lat="42.5300" lon="1.5000"/>
  <node id="5" lat="42.5095" lon="1.5400"><tag k="place" v="town"/><tag k="name" v="les Escaldes"/></node>
  <node id="6" lat="42.5102" lon="1.5300"><tag k="place" v="village"/><tag k="name" v="Engolasters"/></node>
  <node id="11" lat="42.5090" lon="1.5350"/><node id="12" lat="42.5090" lon="1.5450"/>
  <node id="21" lat="42.5100" lon="1.5290"/><node id="22" lat="42.5100" lon="1.5310"/>
  <way id="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/><nd ref="4"/><nd ref="1"/><tag k="boundary" v="administrative"/><tag k="admin_level" v="7"/><tag k="name" v="Escaldes-Engordany"/></way>
  <way id="10"><nd ref="11"/><nd ref="12"/><tag k="highway" v="residential"/><tag k="name" v="Avinguda Carlemany"/></way>
  <way id="20"><nd ref="21"/><nd ref="22"/><tag k="highway" v="pedestrian"/><tag k="name" v="Placa del Poble"/></way>
</osm>
)";

// The parish's centre is its largest place; every city's centre is on a road a car
// may use.
TEST_F(OsmTest, ACitysCentreIsAPlaceACarReaches) {
    // The only way a car may use in this extract is Avinguda Carlemany, way 10; Placa del Poble is
    // pedestrian.
    const Network net = ReadOsm(Write("parish.osm", kParish), "ON");
    std::map<std::string, const Poi*> cities;
    for (const Poi& p : net.pois) {
        // Only city points are gathered; the village Engolasters is expected among them as a city
        // too.
        if (p.category == PoiCategory::City)
            cities[p.name] = &p;
    }
    ASSERT_TRUE(cities.count("Escaldes-Engordany") && cities.count("Engolasters"));
    // The boundary Escaldes-Engordany has no place node of its own name. Its point is expected
    // within 1 m of the town node les Escaldes at (42.5095, 1.5400).
    EXPECT_LT(DistanceKm(cities["Escaldes-Engordany"]->position, {42.5095, 1.5400}), 0.001);
    // Engolasters lies about 20 m from the pedestrian Placa del Poble and some 400 m from the car
    // road. Even so, each city must hang on a link that is not car-free and is named Avinguda
    // Carlemany.
    for (const auto& [name, city] : cities) {
        ASSERT_NE(city->link, kNone) << name;
        EXPECT_FALSE(net.links.at(city->link).carFree) << name;
        EXPECT_EQ(net.links.at(city->link).name->FullText(), "Avinguda Carlemany") << name;
    }
}

// Tourist information a driver can go to is a point: an office, tagged as one or
// only named ("Office du Tourisme de Monaco" has no information=office); a board or a
// guidepost, named or not, is not.
TEST_F(OsmTest, ANamedTouristOfficeIsAPointAndABoardIsNot) {
    std::string text = kExtract;
    // The five information nodes go just before the closing tag, so the rest of kExtract reads as
    // before.
    text.insert(text.find("</osm>"), R"(
  <node id="40" lat="42.5001" lon="1.5003"><tag k="tourism" v="information"/><tag k="name" v="Office du Tourisme"/></node>
  <node id="41" lat="42.5001" lon="1.5006"><tag k="tourism" v="information"/><tag k="information" v="office"/><tag k="name" v="Oficina de Turisme"/></node>
  <node id="42" lat="42.5001" lon="1.5009"><tag k="tourism" v="information"/><tag k="information" v="board"/><tag k="name" v="Mapa del poble"/></node>
  <node id="43" lat="42.5001" lon="1.5012"><tag k="tourism" v="information"/><tag k="information" v="guidepost"/><tag k="name" v="Cap al llac"/></node>
  <node id="44" lat="42.5001" lon="1.5015"><tag k="tourism" v="information"/></node>
)");
    const Network net = ReadOsm(Write("information.osm", text.c_str()), "ON");
    std::map<std::string, const Poi*> pois;
    for (const Poi& p : net.pois)
        pois[p.name] = &p;
    // Node 40 is an office only by its name, node 41 by information=office. Both must be
    // attractions of the tourist-information sub-category.
    for (const char* office : {"Office du Tourisme", "Oficina de Turisme"}) {
        ASSERT_TRUE(pois.count(office)) << office;
        EXPECT_EQ(pois[office]->category, PoiCategory::Attraction) << office;
        EXPECT_EQ(pois[office]->subCategory, poi_sub::kTouristInformation) << office;
    }
    EXPECT_FALSE(pois.count("Mapa del poble"));
    EXPECT_FALSE(pois.count("Cap al llac"));
    // Node 44 has neither a name nor information=office, so no point may appear under its kind's
    // name.
    EXPECT_FALSE(pois.count("Tourist Information"));  // nothing says it is an office
    // Eight: the six names of kExtract and the two offices.
    EXPECT_EQ(pois.size(), 8u);
}

// Streets no car may use stay on the map for their names and addresses; unnamed
// ones, and named paths no address names, do not.
TEST_F(OsmTest, NamedCarFreeStreetsAreKeptForTheirAddresses) {
    // Ways 1 and 6 to 8 start at nodes 1, 2 and 3 of the car road Ringstraße, or run apart from
    // it. Each other way tests one reason a way is kept or dropped. Nodes 20 and 21 are addresses
    // naming two car-free ways.
    const char extract[] = R"(<?xml version='1.0'?><osm version="0.6">
  <node id="1" lat="48.4100" lon="15.6000"/>
  <node id="2" lat="48.4100" lon="15.6020"/>
  <node id="3" lat="48.4100" lon="15.6040"/>
  <node id="4" lat="48.4120" lon="15.6020"/>
  <node id="5" lat="48.4120" lon="15.6040"/>
  <node id="6" lat="48.4080" lon="15.6020"/>
  <node id="7" lat="48.4080" lon="15.6040"/>
  <node id="8" lat="48.4080" lon="15.6000"/>
  <node id="9" lat="48.4120" lon="15.6000"/>
  <node id="10" lat="48.4060" lon="15.6000"/>
  <node id="11" lat="48.4060" lon="15.6040"/>
  <node id="20" lat="48.4111" lon="15.6021"><tag k="addr:housenumber" v="4"/><tag k="addr:street" v="Untere Landstraße"/></node>
  <node id="21" lat="48.4081" lon="15.6031"><tag k="addr:housenumber" v="7"/><tag k="addr:street" v="Rosenstiege"/></node>
  <way id="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="highway" v="residential"/><tag k="name" v="Ringstraße"/></way>
  <way id="2"><nd ref="2"/><nd ref="4"/><tag k="highway" v="pedestrian"/><tag k="name" v="Untere Landstraße"/><tag k="oneway" v="yes"/></way>
  <way id="3"><nd ref="3"/><nd ref="5"/><tag k="highway" v="pedestrian"/></way>
  <way id="4"><nd ref="6"/><nd ref="7"/><tag k="highway" v="steps"/><tag k="name" v="Rosenstiege"/></way>
  <way id="5"><nd ref="2"/><nd ref="6"/><tag k="highway" v="footway"/><tag k="name" v="Parkweg"/></way>
  <way id="6"><nd ref="1"/><nd ref="8"/><tag k="highway" v="residential"/><tag k="access" v="private"/><tag k="name" v="Gartenhof"/></way>
  <way id="7"><nd ref="1"/><nd ref="9"/><tag k="highway" v="living_street"/><tag k="motor_vehicle" v="no"/><tag k="name" v="Hoher Markt"/></way>
  <way id="8"><nd ref="10"/><nd ref="11"/><tag k="highway" v="pedestrian"/><tag k="area" v="yes"/><tag k="name" v="Südtiroler Platz"/></way>
</osm>)";
    const Network net = ReadOsm(Write("car-free.osm", extract), "ON");
    // A name carried by more than one link keeps only the last of them in this map.
    std::map<std::string, const Link*> byName;
    for (const Link& link : net.links)
        byName[link.name->FullText()] = &link;
    struct Expect {
        const char* name;
        bool kept;
        bool carFree;
    };
    // Parkweg is a named footway that no address names, and Südtiroler Platz is a pedestrian area,
    // so both go. Rosenstiege is steps but stays because node 21 gives it an address. Gartenhof
    // (access=private) and Hoher Markt (motor_vehicle=no) stay as car-free streets.
    const Expect expected[] = {
        {"Ringstraße", true, false},        {"Untere Landstraße", true, true},
        {"Rosenstiege", true, true},        {"Parkweg", false, false},
        {"Gartenhof", true, true},          {"Hoher Markt", true, true},
        {"Südtiroler Platz", false, false},
    };
    for (const Expect& e : expected) {
        ASSERT_EQ(byName.count(e.name), e.kept ? 1u : 0u) << e.name;
        if (!e.kept)
            continue;
        const Link& link = *byName.at(e.name);
        EXPECT_EQ(link.carFree, e.carFree) << e.name;
        // Every kept way runs both ways, Untere Landstraße too despite its oneway=yes.
        EXPECT_EQ(link.direction, Direction::Both) << e.name;
        if (e.carFree) {
            // Car-free links all take the Minor class, whatever their highway tag says.
            EXPECT_EQ(link.roadClass, RoadClass::Minor) << e.name;
        }
    }
    // The unnamed pedestrian way is not there; the addresses lie on their car-free
    // streets.
    for (const Node& node : net.nodes)
        EXPECT_TRUE(node.sourceId != 5 && node.sourceId != 10) << node.sourceId;
    // Both address nodes, 20 and 21, are placed, each on the car-free street it names.
    EXPECT_EQ(net.addressesPlaced, 2u);
    const Link& market = *byName.at("Untere Landstraße");
    // At least one side of each of the two addressed car-free streets must hold a house range.
    EXPECT_FALSE(market.left.Empty() && market.right.Empty());
    const Link& steps = *byName.at("Rosenstiege");
    EXPECT_FALSE(steps.left.Empty() && steps.right.Empty());
}

TEST_F(OsmTest, RegionsChosenByHalvesGetTwoSubAreas) {
    // The lower-case "tx" is accepted and gives region number 43 with two sub-areas.
    Network net = ReadOsm(Write("small.osm", kExtract), "tx");
    ASSERT_EQ(net.regions.size(), 1u);
    EXPECT_EQ(net.regions[0].number, 43);
    EXPECT_EQ(net.regions[0].subAreas.size(), 2u);
    // Called without a region argument, ReadOsm gives region number 0.
    EXPECT_EQ(ReadOsm(Write("small.osm", kExtract)).regions[0].number, 0);  // Alabama by default
}

TEST_F(OsmTest, APlacesOtherNamesAreItsAliasesTheExtractsLanguagesFirst) {
    // French is the extract's most used language of names, then German and English;
    // the town's Russian name is in a script the map cannot write.
    const std::string extract = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="48.2000" lon="16.3000"/>
  <node id="2" lat="48.2000" lon="16.3100"/>
  <node id="3" lat="48.2100" lon="16.3100"/>
  <node id="4" lat="48.2050" lon="16.3050"><tag k="place" v="city"/><tag k="name" v="Wien"/><tag k="name:ru" v="Вена"/><tag k="name:de" v="Wien"/><tag k="name:en" v="Vienna"/><tag k="name:fr" v="Vienne"/><tag k="name:cs" v="Vídeň"/><tag k="name:prefix" v="Stadt"/><tag k="alt_name" v="Wean;Vindobona"/><tag k="official_name" v="Bundeshauptstadt Wien"/></node>
  <way id="10"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/><tag k="name" v="Ringstraße"/><tag k="name:fr" v="Ring"/><tag k="name:de" v="Ringstraße"/></way>
  <way id="11"><nd ref="2"/><nd ref="3"/><tag k="highway" v="residential"/><tag k="name" v="Praterstraße"/><tag k="name:fr" v="Rue du Prater"/><tag k="name:en" v="Prater Street"/></way>
</osm>
)";
    // Neither the Russian name nor the name:prefix value "Stadt" is among the expected aliases.
    const Network net = ReadOsm(Write("aliases.osm", extract), "ON");
    const Area* wien = nullptr;
    // The conditional keeps the last area named Wien, or nullptr if there is none.
    for (const Area& a : net.areas)
        wien = a.name == "Wien" ? &a : wien;
    ASSERT_NE(wien, nullptr);
    // The official name, the alternative names, then French (3 objects), German and
    // English (2 each, by their codes) and Czech (1); the area writer drops "Wien",
    // the name itself.
    EXPECT_EQ(wien->aliases, (std::vector<std::string>{"Bundeshauptstadt Wien", "Wean", "Vindobona",
                                                       "Vienne", "Wien", "Vienna", "Vídeň"}));
}

TEST_F(OsmTest, BadInputIsReported) {
    // A missing file is a runtime error, an unknown region code "ZZ" an invalid argument, and text
    // that is not map data a runtime error.
    EXPECT_THROW(ReadOsm(roots_.base() / "missing.osm", "ON"), std::runtime_error);
    EXPECT_THROW(ReadOsm(Write("small.osm", kExtract), "ZZ"), std::invalid_argument);
    EXPECT_THROW(ReadOsm(Write("junk.osm", "this is not map data"), "ON"), std::runtime_error);
    // The only ways are a footway and a named pedestrian street; neither counts as a drivable
    // road, so reading must fail with that reason.
    const char footways[] = R"(<?xml version='1.0'?><osm version="0.6">
      <node id="1" lat="1" lon="1"/><node id="2" lat="1.001" lon="1"/>
      <way id="1"><nd ref="1"/><nd ref="2"/><tag k="highway" v="footway"/></way>
      <way id="2"><nd ref="1"/><nd ref="2"/><tag k="highway" v="pedestrian"/><tag k="name" v="Market"/></way></osm>)";
    // An exception of any type but runtime_error escapes the catch and fails the test; no
    // exception at all is reported by ADD_FAILURE.
    try {
        ReadOsm(Write("footways.osm", footways), "ON");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no drivable road"), std::string::npos) << e.what();
    }
    // A binary extract's node off the globe is refused naming it, as an XML one is
    // (tools/discmaker's command-line tests); it was dropped without a word.
    for (const double lat : {91.0, -91.0}) {
        // A town of generated roads is written as PBF with its last node moved to latitude 91 or
        // -91, outside the ±90 range of degrees.
        Network town = BuildTown(1, 150);
        town.nodes.back().position.lat = lat;
        const fs::path pbf = roots_.base() / "off.osm.pbf";
        WriteOsm(town, pbf);
        try {
            ReadOsm(pbf, "ON");
            ADD_FAILURE() << lat << ": no error";
        } catch (const std::runtime_error& e) {
            // The message must name the node by number and print the latitude with at least one
            // decimal zero, as in "latitude 91.0 ".
            EXPECT_TRUE(std::regex_search(e.what(), std::regex("node [0-9]+: latitude -?91\\.0+ "
                                                               "is no number of degrees")))
                << e.what();
        }
    }
}

// A file cut short or damaged is an error naming the file, never a smaller map.
TEST_F(OsmTest, TruncatedOrCorruptFilesAreErrors) {
    // The same town is written once as PBF and once as XML; each damaged copy below is made from
    // those bytes.
    const Network town = BuildTown(1, 400);
    const fs::path pbf = roots_.base() / "town.osm.pbf", xml = roots_.base() / "town.osm";
    WriteOsm(town, pbf);
    WriteOsm(town, xml);
    // Reads a whole file into a string, bytes unchanged.
    auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string pbfBytes = bytes(pbf), xmlBytes = bytes(xml);
    std::string corrupt = pbfBytes;
    // Inverts the 64 bytes starting at the file's middle, leaving its length and its start intact.
    for (size_t i = pbfBytes.size() / 2; i < pbfBytes.size() / 2 + 64; ++i)
        corrupt[i] = static_cast<char>(~corrupt[i]);
    std::string gz;
    {
        const fs::path gzPath = roots_.base() / "whole.osm.gz";
        // zlib compresses the whole XML into a gzip file, which is read back and then cut in half
        // below.
        gzFile out = gzopen(gzPath.c_str(), "wb");
        gzwrite(out, xmlBytes.data(), static_cast<unsigned>(xmlBytes.size()));
        gzclose(out);
        gz = bytes(gzPath);
    }
    // "cut-at-a-tag" keeps every element but ends just before the closing </osm>. "empty" is a
    // zero-length PBF.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut.osm.pbf", pbfBytes.substr(0, pbfBytes.size() / 2)},
        {"corrupt.osm.pbf", corrupt},
        {"cut.osm", xmlBytes.substr(0, xmlBytes.size() / 2)},
        {"cut-at-a-tag.osm", xmlBytes.substr(0, xmlBytes.rfind("</osm>"))},
        {"cut.osm.gz", gz.substr(0, gz.size() / 2)},
        {"empty.osm.pbf", ""},
    };
    for (const auto& c : cases) {
        try {
            ReadOsm(Write(c.name, c.text), "ON");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            // rfind starting from position 0 can only match at the start, so the message must
            // begin with "cannot read" followed by the file's full path.
            EXPECT_EQ(
                std::string(e.what()).rfind("cannot read " + (roots_.base() / c.name).string(), 0),
                0u)
                << c.name << ": " << e.what();
        }
    }
}

TEST(StreetNameTest, KeepsTheNameAsWrittenWithoutPeriods) {
    struct Case {
        const char* text;
        const char* base;
    };
    // The literals are split after their hex escapes because a C++ hex escape takes every
    // following hex digit: "\xA7a" would be one character, not the second byte of ç followed by
    // 'a'. The same holds for "\x9F" before "e".
    const Case cases[] = {
        {"North Main Street", "North Main Street"},
        {"Avinguda Meritxell", "Avinguda Meritxell"},
        {"Pla\xC3\xA7"
         "a  Major",
         "Pla\xC3\xA7"
         "a Major"},
        {"St.-Georgen-Stra\xC3\x9F"
         "e",
         "St-Georgen-Stra\xC3\x9F"
         "e"},
        {"Main St.", "Main St"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseStreetName(c.text), (StreetName{"", "", c.base, "", ""})) << c.text;
}

// The parameter is the file name WriteOsm writes to; its ending picks the format.
class WrittenOsmTest : public OsmTest, public testing::WithParamInterface<const char*> {};

TEST_P(WrittenOsmTest, ReadsBackAsTheSameRoads) {
    Network net = ReadOsm(Write("small.osm", kExtract), "ON");
    fs::path written = roots_.base() / GetParam();
    WriteOsm(net, written);
    Network back = ReadOsm(written, "ON");
    ASSERT_EQ(back.links.size(), net.links.size());
    // Ways are written link by link with nodes numbered in network order, so the
    // links come back in order.
    for (size_t i = 0; i < net.links.size(); ++i) {
        const Link& a = net.links[i];
        const Link& b = back.links[i];
        EXPECT_EQ(b.roadClass, a.roadClass) << i;
        EXPECT_EQ(b.direction, a.direction) << i;
        EXPECT_EQ(b.roundabout, a.roundabout) << i;
        EXPECT_EQ(b.ramp, a.ramp) << i;
        EXPECT_EQ(b.name, a.name) << i;
        EXPECT_EQ(b.signs->highwayNumber, a.signs->highwayNumber) << i;
        EXPECT_EQ(b.shape.size(), a.shape.size()) << i;
        // Only each link's start node position is compared.
        EXPECT_EQ(back.nodes[b.from].position, net.nodes[a.from].position) << i;
    }
    // The restriction lists are compared entry by entry, so their link and node indexes must come
    // back identical.
    EXPECT_EQ(back.restrictions, net.restrictions);
}

// PBF by the name's ending, XML for any other name.
INSTANTIATE_TEST_SUITE_P(Formats, WrittenOsmTest, testing::Values("out.osm", "out.osm.pbf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Gives the instances readable names, Xml and Pbf, in place of
                             // numbers.
                             return std::string(info.param) == "out.osm" ? "Xml" : "Pbf";
                         });

// The map draws a road by its device class: 0x40 and 0x80 with the freeway bit
// (classes 1 and 2), any other up to 0xC0 as class 3, 0x100 as 4, 0x140 as 5. Trunk
// and primary roads, secondary and tertiary roads, and streets are drawn apart, each
// kind at its typical speed when the way gives none.
TEST_F(OsmTest, HighwayKindsFallInThreeDrawnClasses) {
    // Each row pairs a highway value with the device class and default speed expected for a way
    // with no maxspeed.
    const struct {
        const char* highway;
        uint32_t deviceClass;
        int speedKmh;
    } kinds[] = {
        {"motorway", 0x40, 110},    {"trunk", 0x80, 90},          {"primary", 0xC0, 70},
        {"secondary", 0x100, 60},   {"tertiary", 0x100, 60},      {"unclassified", 0x140, 40},
        {"residential", 0x140, 40}, {"living_street", 0x140, 40}, {"service", 0x140, 20},
    };
    std::string extract = "<?xml version='1.0'?><osm version=\"0.6\">";
    int id = 1;
    for (const auto& k : kinds) {
        // Each way sits on its own latitude, 0.001 degrees north of the last, with nodes 2·id and
        // 2·id+1 about 77 m apart. So no two ways meet, and each gives one link.
        const std::string lat = std::to_string(46.0 + 0.001 * id);
        extract += "<node id=\"" + std::to_string(2 * id) + "\" lat=\"" + lat +
                   "\" lon=\"7.000\"/><node id=\"" + std::to_string(2 * id + 1) + "\" lat=\"" +
                   lat + "\" lon=\"7.001\"/><way id=\"" + std::to_string(id) + "\"><nd ref=\"" +
                   std::to_string(2 * id) + "\"/><nd ref=\"" + std::to_string(2 * id + 1) +
                   "\"/><tag k=\"highway\" v=\"" + k.highway + "\"/></way>";
        ++id;
    }
    extract += "</osm>";
    const Network net = ReadOsm(Write("kinds.osm", extract), "ON");
    // One link per kind, in the order of the ways, which the loop below relies on when it pairs
    // net.links[i] with kinds[i].
    ASSERT_EQ(net.links.size(), std::size(kinds));
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const Link& link = net.links[i];
        EXPECT_EQ(DeviceClassValue(link.roadClass), kinds[i].deviceClass) << kinds[i].highway;
        // No way gives maxspeed, so Speed() must fall back on the kind's typical speed.
        EXPECT_EQ(link.Speed(), kinds[i].speedKmh) << kinds[i].highway;
    }
}

// A river or canal given as a line becomes water of its width, which narrows with
// the scale as the roads do; a railway stays a line.
TEST_F(OsmTest, RiverLinesBecomeWaterOfTheirWidth) {
    // The residential way 4, from node 6 to node 4, gives the extract a drivable road; the river,
    // canal and railway are its other ways.
    const char extract[] = R"(<?xml version='1.0'?><osm version="0.6">
      <node id="1" lat="46.000" lon="7.000"/><node id="2" lat="46.000" lon="7.010"/>
      <node id="3" lat="46.008" lon="7.015"/>
      <node id="4" lat="46.010" lon="7.000"/><node id="5" lat="46.010" lon="7.010"/>
      <node id="6" lat="46.020" lon="7.000"/><node id="7" lat="46.020" lon="7.010"/>
      <way id="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="waterway" v="river"/></way>
      <way id="2"><nd ref="4"/><nd ref="5"/><tag k="waterway" v="canal"/></way>
      <way id="3"><nd ref="6"/><nd ref="7"/><tag k="railway" v="rail"/></way>
      <way id="4"><nd ref="6"/><nd ref="4"/><tag k="highway" v="residential"/></way>
      </osm>)";
    const Network net = ReadOsm(Write("water.osm", extract), "ON");
    // Flat-earth distance: 111.32 km per degree, with longitudes shortened by the cosine of the
    // first point's latitude.
    auto km = [](const LatLon& a, const LatLon& b) {
        const double c = std::cos(a.lat * M_PI / 180);
        return std::hypot((b.lat - a.lat) * 111.32, (b.lon - a.lon) * 111.32 * c);
    };
    // Shoelace area of the ring in the same flat projection, with the cosine taken at the ring's
    // first point.
    auto areaKm2 = [](const std::vector<LatLon>& ring) {
        const double c = std::cos(ring[0].lat * M_PI / 180);
        double twice = 0;
        for (size_t i = 0; i < ring.size(); ++i) {
            const LatLon& a = ring[i];
            const LatLon& b = ring[(i + 1) % ring.size()];
            twice += a.lon * c * 111.32 * b.lat * 111.32 - b.lon * c * 111.32 * a.lat * 111.32;
        }
        return std::abs(twice) / 2;
    };
    const LatLon p1{46.000, 7.000}, p2{46.000, 7.010}, p3{46.008, 7.015};
    const double riverKm = km(p1, p2) + km(p2, p3);
    // The canal spans 0.010 degrees of longitude at 46.01 N: 0.010 × 111.32 × cos 46.01° ≈ 0.773
    // km. So 8 m of width gives about 0.0062 km².
    const double canalKm = km({46.010, 7.000}, {46.010, 7.010});
    std::vector<double> water;
    int railways = 0;
    for (const PolygonFeature& f : net.features) {
        if (f.kind == FeatureKind::River) {
            // Water made from a line must be a closed polygon, not an open line.
            EXPECT_FALSE(f.openLine);
            water.push_back(areaKm2(f.points));
        }
        // Adds one for each railway feature left as an open line.
        railways += f.kind == FeatureKind::Railway && f.openLine;
    }
    ASSERT_EQ(water.size(), 2u);
    // Sorted by area, the canal's ≈0.0062 km² comes first. The river, 0.773 km plus 0.971 km ≈
    // 1.744 km at 12 m, gives ≈0.0209 km².
    std::sort(water.begin(), water.end());
    // 12 m along the bent river (the mitre adds a little at its bend), 8 m along the canal.
    EXPECT_NEAR(water[0], canalKm * 0.008, canalKm * 0.008 * 0.01);
    EXPECT_NEAR(water[1], riverKm * 0.012, riverKm * 0.012 * 0.05);
    EXPECT_EQ(railways, 1);
}

TEST_F(OsmTest, PbfIsWrittenForItsEndingOnly) {
    Network net = ReadOsm(Write("small.osm", kExtract), "ON");
    // The name ending ".osm.pbf" gets PBF; ".pbf.osm" ends in ".osm" and gets XML.
    WriteOsm(net, roots_.base() / "a.osm.pbf");
    WriteOsm(net, roots_.base() / "a.pbf.osm");
    std::ifstream pbf(roots_.base() / "a.osm.pbf", std::ios::binary),
        xml(roots_.base() / "a.pbf.osm");
    std::string pbfStart(5, ' '), xmlStart(5, ' ');
    pbf.read(pbfStart.data(), 5);
    xml.read(xmlStart.data(), 5);
    // The first five bytes tell the two apart: the XML file starts with its "<?xml" declaration.
    EXPECT_NE(pbfStart, "<?xml");
    EXPECT_EQ(xmlStart, "<?xml");
    // Writing into a folder that does not exist is a runtime error.
    EXPECT_THROW(WriteOsm(net, roots_.base() / "no" / "such" / "folder.osm.pbf"),
                 std::runtime_error);
}

// The installer's city list holds single-byte names: a town's own where every letter
// has a byte, composed; else its name in another language; else its letters' base
// letters. Seen failing: "Łódź" was "?ód?", a town named in Arabic one '?' a letter
// though its English name is on the map, a decomposed "é" "e?".
TEST_F(OsmTest, TheCityListNamesEachTownInLettersTheInstallerShows) {
    // Written as UTF-8; "Cafe" with a combining acute.
    const std::string places = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="42.500" lon="1.500"/><node id="2" lat="42.500" lon="1.520"/>
  <way id="1"><nd ref="1"/><nd ref="2"/><tag k="highway" v="secondary"/><tag k="name" v="Carrer Major"/></way>
  <node id="11" lat="42.501" lon="1.501"><tag k="place" v="town"/><tag k="name" v="Łódź"/></node>
  <node id="12" lat="42.502" lon="1.502"><tag k="place" v="town"/><tag k="name" v="القدس"/><tag k="name:en" v="Jerusalem"/></node>
  <node id="13" lat="42.503" lon="1.503"><tag k="place" v="town"/><tag k="name" v="Cafe)"
                               "\xCC\x81"
                               R"("/></node>
  <node id="14" lat="42.504" lon="1.504"><tag k="place" v="village"/><tag k="name" v="Hà Nội"/></node>
  <node id="15" lat="42.505" lon="1.505"><tag k="place" v="village"/><tag k="name" v="Sant Julià de Lòria"/></node>
  <node id="16" lat="42.506" lon="1.506"><tag k="place" v="village"/><tag k="name" v="東京"/></node>
</osm>
)";
    // BuildDiscs writes the city list for region ON to disc/cities/ON.dat, which is decoded here.
    Network net = ReadOsm(Write("places.osm", places), "ON");
    BuildDiscs(net, roots_.base() / "disc");
    std::ifstream file(roots_.base() / "disc" / "cities" / "ON.dat", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    std::set<std::string> names;
    // A set of names, so order and duplicates do not matter. Łódź has no Latin-1 Ł or ź, so those
    // become L and z while ó keeps its byte. The Arabic name gives way to name:en. The combining
    // acute composes into é. In Hà Nội, ộ drops to o. 東京 gets one '?' per letter. The expected
    // "\xF3" is split from "dz" because 'd' is a hex digit.
    for (const formats::city_list::City& city : formats::city_list::Decode(bytes))
        names.insert(city.name);
    // Latin-1 bytes; a Chinese name with no other has nothing better than '?'.
    EXPECT_EQ(names, (std::set<std::string>{"L\xF3"
                                            "dz",
                                            "Jerusalem", "Caf\xE9", "H\xE0 Noi",
                                            "Sant Juli\xE0 de L\xF2ria", "??"}));
}

using testing_support::SharedOsmFolder;

TEST_F(OsmTest, AndorraBuildsDiscs) {
    const fs::path file = SharedOsmFolder() / "andorra.osm.pbf";
    // Skips rather than fails when the shared extract is absent.
    if (!fs::exists(file))
        GTEST_SKIP() << "no " << file.string() << ": the shared OpenStreetMap data is not here";
    Network net = ReadOsm(file, "ON");
    int roundabouts = 0;
    for (const Link& l : net.links) {
        // A bool adds 0 or 1 to the count.
        roundabouts += l.roundabout;
    }
    EXPECT_GT(net.links.size(), 2000u);
    EXPECT_GT(roundabouts, 0);
    EXPECT_GT(net.pois.size(), 100u);
    EXPECT_GT(net.features.size(), 50u);
    size_t cities = 0;
    for (const Area& a : net.areas)
        cities += a.kind == AreaKind::City;
    // At least seven city areas are expected, one for each parish.
    EXPECT_GE(cities, 7u);  // the parishes at least
    BuildFigures figures = BuildDiscs(net, roots_.base() / "andorra");
    EXPECT_GT(figures.pointsOfInterest, 100u);
    // kmByClass is indexed by the RoadClass value; more than 20 km of arterial roads are expected.
    EXPECT_GT(figures.kmByClass[static_cast<int>(RoadClass::Arterial)], 20.0);
    EXPECT_TRUE(fs::exists(roots_.base() / "andorra" / "cities" / "ON.dat"));
}

// A motorway whose way has a node on a corner of the cell grid (42.5 N 1.5 E is one
// for every cell size of this extent), or within the stored positions' rounding of
// it, from each side: the road is built, and each link joins only cells that share
// a side.
TEST_F(OsmTest, AMotorwayThroughACornerOfTheCellGridIsBuilt) {
    // Each case passes a motorway through node 2, at or next to 42.5 N 1.5 E, coming from a
    // different quarter.
    const struct {
        const char* what;
        double fromLat, fromLon, atLat, atLon, toLat, toLon;
    } cases[] = {
        {"south-west to north-east", 42.45, 1.45, 42.5, 1.5, 42.55, 1.55},
        {"north-east to south-west", 42.55, 1.55, 42.5, 1.5, 42.45, 1.45},
        {"north-west to south-east", 42.55, 1.45, 42.5, 1.5, 42.45, 1.55},
        {"south-east to north-west", 42.45, 1.55, 42.5, 1.5, 42.55, 1.45},
        {"within rounding of it", 42.45, 1.45, 42.5000001, 1.4999999, 42.55, 1.55},
    };
    for (const auto& c : cases) {
        std::ostringstream osm;
        // Ten significant digits keep 42.5000001 and 1.4999999 distinct. The stream's default of
        // six would print both as the corner itself, 42.5 and 1.5.
        osm.precision(10);
        osm << R"(<?xml version='1.0'?><osm version="0.6">)"
            << R"(<node id="1" lat=")" << c.fromLat << R"(" lon=")" << c.fromLon << R"("/>)"
            << R"(<node id="2" lat=")" << c.atLat << R"(" lon=")" << c.atLon << R"("/>)"
            << R"(<node id="3" lat=")" << c.toLat << R"(" lon=")" << c.toLon << R"("/>)"
            << R"(<node id="4" lat="42.0" lon="1.0"/><node id="5" lat="42.0" lon="1.01"/>)"
            << R"(<way id="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/>)"
            << R"(<tag k="highway" v="motorway"/><tag k="ref" v="A 1"/></way>)"
            << R"(<way id="2"><nd ref="4"/><nd ref="5"/><tag k="highway" v="residential"/></way>)"
            << "</osm>";
        Network net = ReadOsm(Write("corner.osm", osm.str()), "ON");
        const fs::path out = roots_.base() / "corner";
        // Clears the previous case's output before building.
        fs::remove_all(out);
        const GridHeader grid = PlanDiscLayout(net, out).detailed;
        const double kx = (1.5 - grid.originLongitude) / grid.cellWidth;
        const double ky = (42.5 - grid.originLatitude) / grid.cellHeight;
        // kx and ky must be whole numbers so the point truly lies where grid lines cross;
        // otherwise the case would check nothing.
        ASSERT_TRUE(kx == std::floor(kx) && ky == std::floor(ky)) << "not a corner of the grid";
        ASSERT_NO_THROW(BuildDiscs(net, out)) << c.what;
        // The road keeps its course: it still passes within a few metres of the corner.
        double nearestKm = 1;
        for (uint32_t link = 0; link < net.links.size(); ++link) {
            const std::vector<LatLon> points = net.LinkPoints(link);
            const Cell from = DiscLayout::CellIn(grid, points.front());
            const Cell to = DiscLayout::CellIn(grid, points.back());
            // A link's ends lie in one cell or in two sharing a side: the column and row
            // differences add to at most 1, so a diagonal step through the corner fails.
            EXPECT_LE(std::abs(from.column - to.column) + std::abs(from.row - to.row), 1) << c.what;
            for (size_t i = 1; i < points.size(); ++i) {
                // Each segment's midpoint must lie in the start or end cell, so no segment passes
                // through a third cell.
                const LatLon mid{(points[i - 1].lat + points[i].lat) / 2,
                                 (points[i - 1].lon + points[i].lon) / 2};
                const Cell cell = DiscLayout::CellIn(grid, mid);
                EXPECT_TRUE(cell == from || cell == to) << c.what << ": a third cell";
            }
            for (const LatLon& p : points)
                nearestKm = std::min(nearestKm, DistanceKm(p, {42.5, 1.5}));
        }
        // nearestKm starts at 1 km and must end below 2 m, so the road still passes the corner.
        EXPECT_LT(nearestKm, 0.002) << c.what;
    }
}

TEST_F(OsmTest, NorthBayreuthKeepsItsTurnRestrictions) {
    const fs::path file = SharedOsmFolder() / "north-bayreuth.osm.gz";
    if (!fs::exists(file))
        GTEST_SKIP() << "no " << file.string() << ": the shared OpenStreetMap data is not here";
    // A gzipped XML extract read with the region code "BC".
    Network net = ReadOsm(file, "BC");
    EXPECT_GT(net.links.size(), 1000u);
    EXPECT_GT(net.restrictions.size(), 10u) << "of 40 restriction relations";
    // ValidateNetwork must accept the network read from the real extract without throwing.
    EXPECT_NO_THROW(ValidateNetwork(net));
}

}  // namespace
