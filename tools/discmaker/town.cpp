/*
 * Generates a synthetic road network from a seed and a target link count: a square grid town split
 * by a state line, with a roundabout, a freeway with interchanges, dead-end service roads, turn
 * restrictions, a separate island, map features, points of interest and regions. BuildTown checks
 * the size and hands it to TownBuilder, whose Build runs the Make steps in a fixed order over one
 * shared Network. Later steps read area ids, node and link maps and the island origin that earlier
 * steps leave in members. Every random choice comes from one seeded Random drawn in a fixed
 * sequence, so the same seed and size replay the same draws.
 */
#include "tools/discmaker/town.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace discmaker {

namespace {

// A small generator of our own: the standard distributions may differ between
// libraries, and the town must be the same everywhere for the same seed.
class Random {
  public:
    // The seed is mixed with a fixed constant once. Each builder owns its generator, so equal
    // seeds give equal streams.
    explicit Random(uint64_t seed) : m_state(seed ^ 0x6A09E667F3BCC909ull) {}
    // Each call steps the state by a fixed odd constant and returns a scrambled copy of it: two
    // xor-shift-and-multiply rounds, then a final xor-shift. The stored state is only ever
    // stepped, never scrambled.
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // With Unit in [0, 1) the result lies in [lo, hi). Between(-0.00006, 0.00006) gives a jitter
    // of under 0.00006 degrees either way.
    double Between(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // Takes the remainder of a full 64-bit draw, so the result is 0..n-1. n must be positive,
    // because n = 0 would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

  private:
    uint64_t m_state;
};

// The last two digits decide the teens, which always take "th": 21 gives "21st", 112 gives
// "112th", 103 gives "103rd".
std::string Ordinal(int n) {
    int tens = n % 100;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
        if (n % 10 == 1)
            suffix = "st";
        if (n % 10 == 2)
            suffix = "nd";
        if (n % 10 == 3)
            suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

// Names for the first 40 rows. RowName switches to ordinals from row index 40 on.
const char* const kRowNames[] = {
    "Oak",      "Pine",      "Maple",    "Cedar",   "Elm",     "Birch",    "Aspen",    "Willow",
    "Spruce",   "Walnut",    "Chestnut", "Hickory", "Juniper", "Laurel",   "Magnolia", "Poplar",
    "Sequoia",  "Redwood",   "Alder",    "Cypress", "Hemlock", "Sycamore", "Locust",   "Mulberry",
    "Hawthorn", "Linden",    "Dogwood",  "Holly",   "Acacia",  "Olive",    "Palmer",   "Franklin",
    "Lincoln",  "Jefferson", "Madison",  "Monroe",  "Jackson", "Grant",    "Lee",      "Hayes",
};
// Derived from the array, so adding names moves the switch to ordinal names.
constexpr int kRowNameCount = sizeof(kRowNames) / sizeof(kRowNames[0]);
// Nine types, matching the Below(9) draw that fills m_rowTypes.
const char* const kStreetTypes[] = {"St", "Ave", "Dr", "Ln", "Way", "Rd", "Pl", "Ct", "Ter"};
// Twelve adjectives, matching the Below(12) draw in MakePois.
const char* const kAdjectives[] = {"Golden", "Silver",   "Pine",  "Blue",    "Eagle",   "Summit",
                                   "Valley", "Lakeside", "Cedar", "Granite", "Sunrise", "Alpine"};

// One kind of point of interest: its category and subcategory, and the word that ends its
// generated name.
struct PoiKind {
    PoiCategory category;
    uint8_t sub;
    const char* word;
};
// MakePois makes `copies` points of each entry. The restaurant entries give their subcategory as a
// plain number.
const PoiKind kPoiKinds[] = {
    {PoiCategory::Business, poi_sub::kAtm, "ATM"},
    {PoiCategory::Business, poi_sub::kBank, "Bank"},
    {PoiCategory::Business, poi_sub::kGrocery, "Market"},
    {PoiCategory::Business, poi_sub::kShopping, "Mall"},
    {PoiCategory::Business, poi_sub::kBusinessFacility, "Office Park"},
    {PoiCategory::Education, poi_sub::kCityHall, "City Hall"},
    {PoiCategory::Education, poi_sub::kHigherEducation, "College"},
    {PoiCategory::Education, poi_sub::kSchool, "School"},
    {PoiCategory::Education, poi_sub::kLibrary, "Library"},
    {PoiCategory::Emergency, poi_sub::kHospital, "Hospital"},
    {PoiCategory::Emergency, poi_sub::kPolice, "Police"},
    {PoiCategory::Attraction, poi_sub::kAmusementPark, "Fun Park"},
    {PoiCategory::Attraction, poi_sub::kCasino, "Casino"},
    {PoiCategory::Attraction, poi_sub::kConventionCenter, "Convention Ctr"},
    {PoiCategory::Attraction, poi_sub::kMuseum, "Museum"},
    {PoiCategory::Attraction, poi_sub::kPerformingArts, "Theater"},
    {PoiCategory::Attraction, poi_sub::kStadium, "Arena"},
    {PoiCategory::Attraction, poi_sub::kTouristAttraction, "Lookout"},
    {PoiCategory::Attraction, poi_sub::kTouristInformation, "Visitor Info"},
    {PoiCategory::Attraction, poi_sub::kWinery, "Winery"},
    {PoiCategory::Lodging, poi_sub::kLodging, "Inn"},
    {PoiCategory::Recreation, poi_sub::kGolfCourse, "Golf Club"},
    {PoiCategory::Recreation, poi_sub::kMarina, "Marina"},
    {PoiCategory::Recreation, poi_sub::kPark, "Park"},
    {PoiCategory::Recreation, poi_sub::kSkiResort, "Ski Area"},
    // Restaurants by food type: American, Chinese, French, Italian, Japanese,
    // Mexican, Seafood, Thai, Fast Food, Steak House.
    {PoiCategory::Restaurant, 1, "Diner"},
    {PoiCategory::Restaurant, 3, "Wok"},
    {PoiCategory::Restaurant, 5, "Bistro"},
    {PoiCategory::Restaurant, 9, "Trattoria"},
    {PoiCategory::Restaurant, 10, "Sushi"},
    {PoiCategory::Restaurant, 11, "Cantina"},
    {PoiCategory::Restaurant, 13, "Fish House"},
    {PoiCategory::Restaurant, 14, "Thai Kitchen"},
    {PoiCategory::Restaurant, 27, "Burgers"},
    {PoiCategory::Restaurant, 48, "Steak House"},
    {PoiCategory::Transportation, poi_sub::kGasStation, "Fuel"},
    {PoiCategory::Transportation, poi_sub::kAirport, "Airport"},
    {PoiCategory::Transportation, poi_sub::kParking, "Parking"},
    {PoiCategory::Transportation, poi_sub::kBusStation, "Bus Depot"},
    {PoiCategory::Transportation, poi_sub::kFerryTerminal, "Ferry Landing"},
    {PoiCategory::Transportation, poi_sub::kCarRental, "Car Rental"},
    {PoiCategory::Transportation, poi_sub::kTrainStation, "Station"},
    {PoiCategory::Transportation, poi_sub::kAutoService, "Auto Repair"},
};

// Side of a roundabout a road arrives at.
enum Side { kWest, kEast, kSouth, kNorth };

// Builds one town. Build moves the network out, so each builder is built once.
class TownBuilder {
  public:
    // The grid side g comes from the requested link count. Example: size 10000 gives 10000 / 2.35
    // ≈ 4255, sqrt ≈ 65.2, so g = 65 and the grid alone has 2·65·64 = 8320 links. g never drops
    // below 7.
    TownBuilder(uint64_t seed, int size) : m_random(seed) {
        // Grid links are about 2 G^2; service roads, the freeway and the island add
        // about a sixth more.
        m_g = std::max(7, static_cast<int>(std::lround(std::sqrt(size / 2.35))));
        // The origin moves within a 0.05-degree box. These two draws come before all others.
        m_lat0 = 39.10 + m_random.Between(0, 0.05);
        m_lon0 = -120.30 + m_random.Between(0, 0.05);
        // The middle row is Main St: g = 65 gives row 32.
        m_main = m_g / 2;
        m_highway = 1;
        // Past a million links the state line moves to just east of Main St: each
        // state's link information is one block, which may hold at most 64 MiB.
        m_stateLine = size > 1000000 ? m_main + 1 : std::max(4, (2 * m_g) / 3);
        m_countyLine = std::max(1, m_g / 3);
        m_nvCityLine = std::max(1, m_g / 4);
        // For g = 65 the river runs through the block east of column 62.
        m_river = m_g - 3;
        // The roundabout replaces the crossing at column 3, row 2, which RowClass makes an
        // arterial row.
        m_ringColumn = 3;
        m_ringRow = 2;
    }

    // The order is required. Areas exist before any link's sides are set. The grid's node and link
    // maps exist before the freeway, service roads and restrictions attach to them. The island
    // sets m_islandOrigin and m_palmHarbor before features, points and regions read them. The two
    // final calls run on the complete network.
    Network Build() {
        MakeAreas();
        MakeGrid();
        MakeFreeway();
        MakeServiceRoads();
        MakeRestrictions();
        MakeIsland();
        MakeFeatures();
        MakePois();
        MakeRegions();
        AssignPoiLinks(m_net);
        ValidateNetwork(m_net);
        return std::move(m_net);
    }

  private:
    // Grid spacing in degrees. Rows step north and columns step east from the origin.
    static constexpr double kDLat = 0.0015;
    static constexpr double kDLon = 0.0019;

    // A grid position (fractions allowed), with a little jitter for real nodes.
    LatLon At(double c, double r) const { return {m_lat0 + r * kDLat, m_lon0 + c * kDLon}; }
    // Only real nodes are jittered, and by far less than half a step, so crossings keep their
    // order. Shape points, outlines and features use the exact At.
    LatLon Jittered(double c, double r) {
        LatLon p = At(c, r);
        p.lat += m_random.Between(-0.00006, 0.00006);
        p.lon += m_random.Between(-0.00007, 0.00007);
        return p;
    }

    // Each line lies half a step before its index. The state line falls between columns
    // m_stateLine - 1 and m_stateLine, exactly where the city outlines and border features are
    // drawn.
    double StateLineLon() const { return At(m_stateLine - 0.5, 0).lon; }
    double CountyLineLat() const { return At(0, m_countyLine - 0.5).lat; }
    double NvCityLineLat() const { return At(0, m_nvCityLine - 0.5).lat; }

    // The city (else county) at a position of the mainland.
    uint32_t AreaAt(LatLon p) const {
        // West of the state line, the county line splits Cedar Falls (north) from Riverton. East
        // of it, points north of the Nevada city line are Silver Springs, and points south of it
        // get the county, Silver County, since no city covers them. Only mainland positions are
        // meaningful here.
        if (p.lon < StateLineLon())
            return p.lat >= CountyLineLat() ? m_cedarFalls : m_riverton;
        return p.lat >= NvCityLineLat() ? m_silverSprings : m_silverCounty;
    }

    // Only the straight chord from a to b counts. Shape points in between are ignored.
    void SetSides(Link& link, LatLon a, LatLon b) {
        // Points a few metres either side of the middle of the first to last point.
        LatLon mid{(a.lat + b.lat) / 2, (a.lon + b.lon) / 2};
        // Scaling the east-west difference by cos(latitude) makes the perpendicular close to a
        // true right angle on the ground.
        double dx = (b.lon - a.lon) * std::cos(mid.lat * 3.14159265358979 / 180),
               dy = b.lat - a.lat;
        double len = std::hypot(dx, dy);
        // A zero-length chord puts both test points on the midpoint, so both sides get the same
        // area.
        if (len == 0)
            len = 1;
        double off = 0.0001;
        // The offset is the chord rotated a quarter turn. For an eastbound link (dx > 0, dy = 0)
        // the left point lies 0.0001 degrees north and the right point south. For a northbound
        // link, left is west.
        LatLon left{mid.lat + dx / len * off, mid.lon - dy / len * off};
        LatLon right{mid.lat - dx / len * off, mid.lon + dy / len * off};
        link.leftArea = AreaAt(left);
        link.rightArea = AreaAt(right);
    }

    // States come first and counties second, because each area's parent must already have an id.
    // Cities get no code. Only the three cities get outlines.
    void MakeAreas() {
        m_ca = m_net.AddArea({AreaKind::State, "California", "CA", kNone, At(0, 0), {}});
        m_nv = m_net.AddArea({AreaKind::State, "Nevada", "NV", kNone, At(m_g - 1, 0), {}});
        m_pineCounty =
            m_net.AddArea({AreaKind::County, "Pine County", "PNC", m_ca, At(1, m_g - 1), {}});
        m_cedarCounty =
            m_net.AddArea({AreaKind::County, "Cedar County", "CDC", m_ca, At(1, 0), {}});
        m_silverCounty =
            m_net.AddArea({AreaKind::County, "Silver County", "SVC", m_nv, At(m_g - 1, 0), {}});
        // City centres at crossings, where a driver can be sent.
        m_cedarFalls = m_net.AddArea({AreaKind::City,
                                      "Cedar Falls",
                                      "",
                                      m_pineCounty,
                                      At((m_stateLine - 1) / 2, (m_countyLine + m_g - 1) / 2),
                                      {}});
        // Integer division keeps each city centre on a grid crossing. For g = 65: Cedar Falls at
        // (21, 42), Riverton at (21, 10), Silver Springs at (53, 40).
        m_riverton = m_net.AddArea({AreaKind::City,
                                    "Riverton",
                                    "",
                                    m_cedarCounty,
                                    At((m_stateLine - 1) / 2, (m_countyLine - 1) / 2),
                                    {}});
        m_silverSprings =
            m_net.AddArea({AreaKind::City,
                           "Silver Springs",
                           "",
                           m_silverCounty,
                           At((m_stateLine + m_g - 1) / 2, (m_nvCityLine + m_g - 1) / 2),
                           {}});
        // The corners run south-west, south-east, north-east, north-west.
        auto box = [&](double c0, double r0, double c1, double r1) {
            return std::vector<LatLon>{At(c0, r0), At(c1, r0), At(c1, r1), At(c0, r1)};
        };
        // Each outline spans half a step past its edge crossings, so its sides lie on the same
        // lines AreaAt tests.
        m_net.areas[m_cedarFalls].outline =
            box(-0.5, m_countyLine - 0.5, m_stateLine - 0.5, m_g - 0.5);
        m_net.areas[m_riverton].outline = box(-0.5, -0.5, m_stateLine - 0.5, m_countyLine - 0.5);
        m_net.areas[m_silverSprings].outline =
            box(m_stateLine - 0.5, m_nvCityLine - 0.5, m_g - 0.5, m_g - 0.5);
    }

    bool IsRing(int c, int r) const { return c == m_ringColumn && r == m_ringRow; }

    // The roundabout crossing has four nodes, and side picks the one a link attaches to. Other
    // crossings ignore side. at() throws std::out_of_range for a position outside the grid.
    uint32_t NodeAt(int c, int r, Side side) const {
        if (IsRing(c, r))
            return m_ringNodes[side];
        return m_grid.at({c, r});
    }

    // Rows 2, 7, 12, … and Main St are arterials. Rows 4, 9, 14, … are collectors.
    RoadClass RowClass(int r) const {
        if (r == m_main || r % 5 == 2)
            return RoadClass::Arterial;
        if (r % 5 == 4)
            return RoadClass::Collector;
        return RoadClass::Street;
    }
    // Column 1 is the highway. Otherwise the same every-fifth pattern as the rows.
    RoadClass ColumnClass(int c) const {
        if (c == m_highway)
            return RoadClass::Highway;
        if (c % 5 == 2)
            return RoadClass::Arterial;
        if (c % 5 == 4)
            return RoadClass::Collector;
        return RoadClass::Street;
    }
    // 40 is returned for any value the switch does not list.
    static int SpeedOf(RoadClass roadClass) {
        switch (roadClass) {
            case RoadClass::Freeway:
                return 105;
            case RoadClass::Highway:
                return 80;
            case RoadClass::Arterial:
                return 60;
            case RoadClass::Collector:
                return 50;
            case RoadClass::Street:
                return 40;
            case RoadClass::Minor:
                return 15;
        }
        return 40;
    }

    // Reads m_rowTypes, so it works only after MakeGrid has drawn the row types. Example: row 2,
    // an arterial, becomes "Maple Blvd". Row 45 becomes "46th St".
    StreetName RowName(int r) {
        StreetName name;
        if (r == m_main) {
            name.base = "Main";
            name.suffixType = "St";
        } else if (r >= kRowNameCount) {
            name.base = Ordinal(r + 1);
            name.suffixType = "St";
        } else {
            name.base = kRowNames[r];
            name.suffixType =
                RowClass(r) == RoadClass::Arterial ? "Blvd" : kStreetTypes[m_rowTypes[r]];
        }
        return name;
    }

    // The direction depends on the row of the link's south end. Example: column 4, row 40 with
    // Main at 32 gives "N 5th Ave". Interchange spurs ask for row 0 and so get "S". Column g - 2
    // gets only the prefix type and base, with no direction or suffix.
    StreetName ColumnName(int c, int r) const {
        StreetName name;
        if (c == m_highway) {
            name.base = "Lake";
            name.suffixType = "Blvd";
            return name;
        }
        if (c == m_g - 2) {
            name.prefixType = "Via";
            name.base = "Verde";
            return name;
        }
        name.directionPrefix = r >= m_main ? "N" : "S";
        name.base = Ordinal(c + 1);
        name.suffixType = "Ave";
        return name;
    }

    void MakeGrid() {
        // All row types are drawn before any node jitter, which keeps the sequence of draws fixed.
        for (int r = 0; r < m_g; ++r)
            m_rowTypes.push_back(m_random.Below(9));
        for (int r = 0; r < m_g; ++r) {
            for (int c = 0; c < m_g; ++c) {
                if (IsRing(c, r))
                    continue;
                // The roundabout crossing gets no grid node. MakeRoundabout supplies its four
                // nodes.
                m_grid[{c, r}] = m_net.AddNode(Jittered(c, r));
            }
        }
        // This must run before any link is made, because NodeAt reads m_ringNodes.
        MakeRoundabout();
        // East-west streets.
        for (int r = 0; r < m_g; ++r) {
            StreetName base = RowName(r);
            // Links run west to east from column c to c + 1. At the roundabout they leave from its
            // east node or arrive at its west node.
            for (int c = 0; c + 1 < m_g; ++c) {
                Link link;
                link.from = NodeAt(c, r, kEast);
                link.to = NodeAt(c + 1, r, kWest);
                link.roadClass = RowClass(r);
                link.speedKmh = SpeedOf(link.roadClass);
                link.name = base;
                // Only a row with a listed name is renamed. The E/W suffix splits at the highway
                // column.
                if (r == m_main + 3 && r < kRowNameCount) {
                    StreetName lakeview = base;
                    lakeview.base = "Lakeview";
                    lakeview.suffixType = "Dr";
                    lakeview.directionSuffix = c >= m_highway ? "E" : "W";
                    link.name = lakeview;
                }
                // The downtown couplet: one street eastbound, the other westbound.
                if ((r == m_main + 1 || r == m_main - 1) && c >= 2 && c < m_g - 2) {
                    // Forward follows from→to, which is eastward. Columns 2..g-3 only, so the
                    // couplet's outer blocks stay two-way.
                    link.direction = r == m_main + 1 ? Direction::Forward : Direction::Backward;
                }
                // Block numbers follow the column. For c = 4: left (north) side 501–599 odd, right
                // side 500–598 even. A collector gets 500–599 mixed on both sides.
                int32_t block = static_cast<int32_t>(c + 1);
                Parity odd = Parity::Odd, even = Parity::Even;
                if (link.roadClass == RoadClass::Collector)
                    odd = even = Parity::Mixed;
                link.left = {100 * block + (odd == Parity::Mixed ? 0 : 1), 100 * block + 99, odd};
                link.right = {100 * block, 100 * block + (even == Parity::Mixed ? 99 : 98), even};
                SetSides(link, m_net.nodes[link.from].position, m_net.nodes[link.to].position);
                // Keyed by the link's west-end crossing.
                m_h[{c, r}] = m_net.AddLink(std::move(link));
            }
        }
        // North-south avenues; numbers run away from Main St.
        for (int c = 0; c < m_g; ++c) {
            // Links run south to north from row r to r + 1. Their left side is the west side.
            for (int r = 0; r + 1 < m_g; ++r) {
                Link link;
                link.from = NodeAt(c, r, kNorth);
                link.to = NodeAt(c, r + 1, kSouth);
                link.roadClass = ColumnClass(c);
                link.speedKmh = SpeedOf(link.roadClass);
                link.name = ColumnName(c, r);
                if (c == m_highway)
                    link.signs = LinkSigns{.highwayNumber = "SR 89", .signText = "89"};
                // Numbers grow with distance from Main St. North of it, ranges rise along the
                // link. South of it, they fall along the northbound link. With Main at 32, row 30
                // is block 2, and its left range runs 299 down to 201.
                if (r >= m_main) {
                    int32_t block = static_cast<int32_t>(r - m_main + 1);
                    link.left = {100 * block + 1, 100 * block + 99, Parity::Odd};
                    link.right = {100 * block, 100 * block + 98, Parity::Even};
                } else {
                    int32_t block = static_cast<int32_t>(m_main - r);
                    link.left = {100 * block + 99, 100 * block + 1, Parity::Odd};
                    link.right = {100 * block + 98, 100 * block, Parity::Even};
                }
                SetSides(link, m_net.nodes[link.from].position, m_net.nodes[link.to].position);
                // Keyed by the link's south-end crossing.
                m_v[{c, r}] = m_net.AddLink(std::move(link));
            }
        }
    }

    // An ellipse of four nodes round the grid position of the skipped crossing.
    void MakeRoundabout() {
        LatLon centre = At(m_ringColumn, m_ringRow);
        const double rLat = 0.00018, rLon = 0.00023;
        // West, east, south, north.
        const double angles[4] = {180, 0, 270, 90};
        for (int side = 0; side < 4; ++side) {
            double a = angles[side] * 3.14159265358979 / 180;
            m_ringNodes[side] =
                m_net.AddNode({centre.lat + rLat * std::sin(a), centre.lon + rLon * std::cos(a)});
        }
        // Anticlockwise: east, north, west, south, east.
        const int order[5] = {kEast, kNorth, kWest, kSouth, kEast};
        // Four one-way quarters. The order array repeats east at its end so the last quarter
        // closes the circle.
        for (int i = 0; i < 4; ++i) {
            Link link;
            link.from = m_ringNodes[order[i]];
            link.to = m_ringNodes[order[i + 1]];
            link.roadClass = RoadClass::Arterial;
            link.direction = Direction::Forward;
            link.roundabout = true;
            link.speedKmh = 30;
            link.name = StreetName{.base = "Town", .suffixType = "Cir"};
            // Each quarter gets two shape points at a third and two thirds of its arc. East to
            // north gets 30° and 60°. South to east ends at 360°, which is the same point as 0°.
            double a0 = angles[order[i]], a1 = a0 + 90;
            for (int k = 1; k <= 2; ++k) {
                double a = (a0 + (a1 - a0) * k / 3) * 3.14159265358979 / 180;
                link.shape.push_back(
                    {centre.lat + rLat * std::sin(a), centre.lon + rLon * std::cos(a)});
            }
            SetSides(link, m_net.nodes[link.from].position, m_net.nodes[link.to].position);
            m_net.AddLink(std::move(link));
        }
    }

    // Builds the freeway south of row 0, with nothing crossing it except the interchange ramps.
    void MakeFreeway() {
        // Two one-way carriageways south of the town, eastbound on the south side.
        const double eastRow = -2.1, westRow = -1.9;
        std::map<int, uint32_t> east, west;
        // Nodes from column -1 to g reach one column past the grid on each side, so ramps at c - 1
        // and c + 1 always find a node.
        for (int c = -1; c <= m_g; ++c) {
            east[c] = m_net.AddNode(Jittered(c, eastRow));
            west[c] = m_net.AddNode(Jittered(c, westRow));
        }
        auto freeway = [&](uint32_t from, uint32_t to) {
            Link link;
            link.from = from;
            link.to = to;
            link.roadClass = RoadClass::Freeway;
            link.direction = Direction::Forward;
            link.speedKmh = SpeedOf(RoadClass::Freeway);
            link.name = StreetName{.base = "Sierra", .suffixType = "Fwy"};
            link.signs = LinkSigns{.highwayNumber = "I-80", .signText = "80"};
            SetSides(link, m_net.nodes[from].position, m_net.nodes[to].position);
            return m_net.AddLink(std::move(link));
        };
        // Eastbound links run from c to c + 1, westbound links from c + 1 to c.
        for (int c = -1; c < m_g; ++c) {
            freeway(east[c], east[c + 1]);
            freeway(west[c + 1], west[c]);
        }
        // Interchanges where the arterial avenues meet it.
        int exit = 0;
        // Interchanges sit at the arterial columns 2, 7, 12, … Each adds a junction at row -1,
        // between the carriageways (rows -2.1 and -1.9) and row 0.
        for (int c = 2; c < m_g; c += 5) {
            if (c == m_highway)
                continue;
            ++exit;
            uint32_t junction = m_net.AddNode(Jittered(c, -1));
            // The spur is two-way and carries the avenue's class and name down to the junction.
            Link spur;
            spur.from = junction;
            spur.to = NodeAt(c, 0, kSouth);
            spur.roadClass = ColumnClass(c);
            spur.speedKmh = SpeedOf(spur.roadClass);
            spur.name = ColumnName(c, 0);
            SetSides(spur, m_net.nodes[spur.from].position, m_net.nodes[spur.to].position);
            m_net.AddLink(std::move(spur));
            const std::string avenue = ColumnName(c, 0).FullText();
            // Exit numbers derive from the column: c = 2 gives exit "12A" eastbound and "12B"
            // westbound.
            const std::string number = std::to_string(10 + c);
            // Each ramp is a one-way arterial with one bend point. On-ramps pass an empty exit
            // number and carry only the direction sign.
            auto ramp = [&](uint32_t from, uint32_t to, double bendC, double bendR,
                            std::string exitNumber, std::string sign) {
                Link link;
                link.from = from;
                link.to = to;
                link.roadClass = RoadClass::Arterial;
                link.direction = Direction::Forward;
                link.ramp = true;
                link.speedKmh = 55;
                link.shape.push_back(At(bendC, bendR));
                link.signs = LinkSigns{.exitNumber = exitNumber, .exitSign = sign};
                SetSides(link, m_net.nodes[from].position, m_net.nodes[to].position);
                m_net.AddLink(std::move(link));
            };
            // The eastbound off-ramp leaves the carriageway one column west and the on-ramp
            // rejoins it one column east, so the junction sits between them. The westbound pair
            // mirrors this and bends at row -1.3 instead of -1.55.
            ramp(east[c - 1], junction, c - 0.5, -1.55, number + "A",
                 "I-80 E/" + avenue);                                   // off eastbound
            ramp(junction, east[c + 1], c + 0.5, -1.55, "", "I-80 E");  // on eastbound
            ramp(west[c + 1], junction, c + 0.4, -1.3, number + "B",
                 "I-80 W/" + avenue);                                  // off westbound
            ramp(junction, west[c - 1], c - 0.4, -1.3, "", "I-80 W");  // on westbound
        }
        // Keeps the eastbound carriageway's nodes by column.
        m_freewayEast = east;
    }

    void MakeServiceRoads() {
        for (int r = 0; r + 1 < m_g; ++r) {
            for (int c = 0; c + 1 < m_g; ++c) {
                // Thanks to short-circuiting, a draw is taken only for blocks that pass the first
                // two tests, and one in six of those gets a road. The river column is skipped
                // because the river runs through its blocks.
                if (IsRing(c, r) || c == m_river || m_random.Below(6) != 0)
                    continue;
                // A dead end inside the block north-east of the crossing. The link starts at the
                // crossing's node and bends through one shape point.
                uint32_t end = m_net.AddNode(Jittered(c + 0.45, r + 0.4));
                Link link;
                link.from = NodeAt(c, r, kNorth);
                link.to = end;
                link.roadClass = RoadClass::Minor;
                link.speedKmh = SpeedOf(RoadClass::Minor);
                link.shape.push_back(At(c + 0.15, r + 0.3));
                SetSides(link, m_net.nodes[link.from].position, m_net.nodes[link.to].position);
                m_net.AddLink(std::move(link));
            }
        }
    }

    void MakeRestrictions() {
        // No left turn from the northbound avenue into the westbound street at every
        // other arterial crossing.
        int k = 0;
        // Visits the arterial crossings 2, 7, 12, … in both directions.
        for (int r = 2; r < m_g; r += 5) {
            for (int c = 2; c < m_g; c += 5) {
                // k counts the crossings visited, and only the even-numbered ones are restricted.
                if (IsRing(c, r) || r == 0 || c == 0 || (k++ % 2) != 0)
                    continue;
                // From the avenue link that arrives northbound from the south, through the
                // crossing node, onto the street link that leaves westward. Each lookup is checked
                // before use.
                auto from = m_v.find({c, r - 1});
                auto to = m_h.find({c - 1, r});
                if (from == m_v.end() || to == m_h.end())
                    continue;
                m_net.restrictions.push_back({from->second, m_grid.at({c, r}), to->second});
            }
        }
        // And no U-turn-like cut from Main St east onto the highway south.
        auto from = m_h.find({m_highway - 1, m_main});
        auto to = m_v.find({m_highway, m_main - 1});
        if (from != m_h.end() && to != m_v.end()) {
            m_net.restrictions.push_back(
                {from->second, m_grid.at({m_highway, m_main}), to->second});
        }
    }

    // A separate 5×5 grid under its own state, county and city.
    void MakeIsland() {
        m_hi = m_net.AddArea({AreaKind::State, "Hawaii", "HI", kNone, {}, {}});
        m_isleCounty = m_net.AddArea({AreaKind::County, "Isle County", "ISC", m_hi, {}, {}});
        const double c0 = -10, r0 = -14;  // south-west of the mainland, across the water
        // Stored in grid units for the features, points and regions made later.
        m_islandOrigin = {c0, r0};
        m_palmHarbor = m_net.AddArea(
            {AreaKind::City, "Palm Harbor", "", m_isleCounty, At(c0 + 2, r0 + 2), {}});
        // The state and county take the city's centre, the island's middle crossing at (c0 + 2, r0
        // + 2).
        m_net.areas[m_hi].center = m_net.areas[m_isleCounty].center = At(c0 + 2, r0 + 2);
        const int n = 5;
        std::map<std::pair<int, int>, uint32_t> nodes;
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c)
                nodes[{c, r}] = m_net.AddNode(Jittered(c0 + c, r0 + r));
        }
        static const char* const kNames[] = {"Ocean", "Palm", "Coral", "Reef", "Lagoon"};
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c + 1 < n; ++c) {
                Link link;
                link.from = nodes[{c, r}];
                link.to = nodes[{c + 1, r}];
                // Row 2 is "Coral Hwy", signed Route 30. The other rows are streets named "… Dr".
                link.roadClass = r == 2 ? RoadClass::Highway : RoadClass::Street;
                link.speedKmh = SpeedOf(link.roadClass);
                link.name = StreetName{.base = kNames[r], .suffixType = r == 2 ? "Hwy" : "Dr"};
                if (r == 2)
                    link.signs = LinkSigns{.highwayNumber = "Route 30", .signText = "30"};
                // Same odd/even scheme as mainland streets: c = 0 gives 101–199 and 100–198.
                int32_t block = static_cast<int32_t>(c + 1);
                link.left = {100 * block + 1, 100 * block + 99, Parity::Odd};
                link.right = {100 * block, 100 * block + 98, Parity::Even};
                // Sides are set directly, because AreaAt knows only the mainland.
                link.leftArea = link.rightArea = m_palmHarbor;
                m_net.AddLink(std::move(link));
            }
        }
        // Island avenues carry no house ranges, no direction prefix and no signs.
        for (int c = 0; c < n; ++c) {
            for (int r = 0; r + 1 < n; ++r) {
                Link link;
                link.from = nodes[{c, r}];
                link.to = nodes[{c, r + 1}];
                link.roadClass = RoadClass::Street;
                link.speedKmh = SpeedOf(link.roadClass);
                link.name = StreetName{.base = Ordinal(c + 1), .suffixType = "Ave"};
                link.leftArea = link.rightArea = m_palmHarbor;
                m_net.AddLink(std::move(link));
            }
        }
    }

    // Open is passed as true only for lines: the borders, the railway and the shore.
    void Feature(FeatureKind kind, uint8_t level, bool open, std::vector<LatLon> points,
                 std::string name = {}) {
        m_net.features.push_back({kind, level, open, std::move(points), std::move(name)});
    }
    // Same corner order as the outline box in MakeAreas.
    std::vector<LatLon> Box(double c0, double r0, double c1, double r1) const {
        return {At(c0, r0), At(c1, r0), At(c1, r1), At(c0, r1)};
    }

    // A block that holds nothing else yet (not the river's, not the roundabout's).
    std::pair<int, int> FreeBlock() {
        // Block (c, r) is the square between grid lines c..c+1 and r..r+1. It skips the river's
        // block column, the two block columns beside the roundabout, and blocks already taken.
        // After 1000 misses it returns (0, 0) without recording it.
        for (int tries = 0; tries < 1000; ++tries) {
            int c = m_random.Below(m_g - 1), r = m_random.Below(m_g - 1);
            if (c == m_river || c + 1 == m_ringColumn || c == m_ringColumn || m_used.count({c, r}))
                continue;
            m_used.insert({{c, r}, true});
            return {c, r};
        }
        return {0, 0};
    }

    // Adds map features, all positioned in grid units through At and Box.
    void MakeFeatures() {
        const double top = m_g - 1;
        // The river winds north through the east of the town.
        std::vector<LatLon> west, east;
        // Banks run from row -3 to row g in half steps: g = 7 gives 21 points per bank. Both banks
        // share one wiggle, so the width stays 0.3 steps.
        for (int k = 0; k <= 2 * (m_g + 3); ++k) {
            double r = -3 + k * 0.5;
            double wiggle = 0.12 * std::sin(k * 0.9);
            west.push_back(At(m_river + 0.35 + wiggle, r));
            east.push_back(At(m_river + 0.65 + wiggle, r));
        }
        // The polygon goes up the west bank, then back down the east bank.
        std::vector<LatLon> river = west;
        river.insert(river.end(), east.rbegin(), east.rend());
        Feature(FeatureKind::River, 4, false, river, "Bear River");
        // The lake lies north of the top row, straddling the river.
        Feature(
            FeatureKind::Lake, 5, false,
            {At(m_river - 1, top + 1.5), At(m_river + 1.2, top + 1.2), At(m_river + 2, top + 2.5),
             At(m_river + 0.5, top + 3.5), At(m_river - 1.5, top + 2.8)},
            "Crystal Lake");
        // Built-up areas of the cities.
        for (uint32_t city : {m_cedarFalls, m_riverton, m_silverSprings}) {
            // The urban areas reuse the city outlines exactly.
            Feature(FeatureKind::Urban, 1, false, m_net.areas[city].outline,
                    m_net.areas[city].name);
        }
        const std::pair<FeatureKind, const char*> blocks[] = {
            {FeatureKind::Park, "Central Park"},
            {FeatureKind::Park, "Memorial Park"},
            {FeatureKind::Park, "River Park"},
            {FeatureKind::Golf, "Pines Golf Course"},
            {FeatureKind::Cemetery, "Hillside Cemetery"},
            {FeatureKind::Campus, "Sierra College"},
            {FeatureKind::Hospital, "General Hospital"},
            {FeatureKind::Industrial, "Rail Yard"},
        };
        for (const auto& [kind, name] : blocks) {
            // A 0.15 inset keeps each feature inside its own block.
            auto [c, r] = FreeBlock();
            Feature(kind, kind == FeatureKind::Industrial || kind == FeatureKind::Cemetery ? 1 : 2,
                    false, Box(c + 0.15, r + 0.15, c + 0.85, r + 0.85), name);
            m_blockFeatures.push_back({c, r});
        }
        for (int k = 0; k < 4; ++k) {
            auto [c, r] = FreeBlock();
            // Four smaller, unnamed buildings, each in a block of its own.
            Feature(FeatureKind::Building, 0, false, Box(c + 0.3, r + 0.3, c + 0.6, r + 0.55));
        }
        Feature(FeatureKind::Airport, 3, false, Box(m_g + 0.5, -4, m_g + 3, -2.8),
                "Sierra Airport");
        Feature(FeatureKind::Forest, 3, false, Box(-4, top - 2, -1.2, top + 2), "Tahoe Forest");
        // Lines: the state border, the county line, the railway.
        Feature(FeatureKind::StateBorder, 6, true,
                {At(m_stateLine - 0.5, -4), At(m_stateLine - 0.5, top + 4)});
        // The county line runs from west of the grid only as far as the state line, because the
        // counties it divides are both Californian.
        Feature(FeatureKind::CountyBorder, 4, true,
                {At(-3, m_countyLine - 0.5), At(m_stateLine - 0.5, m_countyLine - 0.5)});
        // The railway runs just north of the top row, past both sides of the grid.
        Feature(FeatureKind::Railway, 3, true,
                {At(-3, top + 0.6), At(m_g / 2.0, top + 0.75), At(m_g + 2, top + 0.6)},
                "Central Pacific");
        // The island in its ocean, with its shore.
        auto [ic, ir] = m_islandOrigin;
        // An ocean box of 16 by 16 steps around the island.
        Feature(FeatureKind::Ocean, 0, false, Box(ic - 6, ir - 6, ic + 10, ir + 10),
                "Pacific Ocean");
        std::vector<LatLon> shore;
        // The shore is a 16-sided circle of radius 3.2 steps around the island's centre. The
        // island grid's corners lie √8 ≈ 2.83 steps from that centre, so every island node is
        // inside it.
        for (int k = 0; k < 16; ++k) {
            double a = k * 2 * 3.14159265358979 / 16;
            shore.push_back(At(ic + 2 + 3.2 * std::cos(a), ir + 2 + 3.2 * std::sin(a)));
        }
        // Repeating the first point closes the ring at 17 points.
        shore.push_back(shore.front());
        Feature(FeatureKind::Shore, 2, true, shore);
    }

    // A point a little north of the middle of a street link, with the house number
    // there on its north side.
    Poi PoiOnStreet(int c, int r) {
        // at() throws if (c, r) has no east-west link, so callers pass c in 0..g-2.
        const Link& link = m_net.links[m_h.at({c, r})];
        LatLon a = m_net.nodes[link.from].position, b = m_net.nodes[link.to].position;
        double f = m_random.Between(0.3, 0.7);
        Poi poi;
        // 0.00012 degrees north puts the point beside the link on its left (north) side.
        poi.position = {a.lat + (b.lat - a.lat) * f + 0.00012, a.lon + (b.lon - a.lon) * f};
        const HouseRange& range = link.left;
        // Interpolates the left range and then forces odd parity. Example: block 4 has 401–499,
        // and f = 0.5 gives 401 + 49 = 450, bumped to 451. A mixed collector range keeps 450.
        auto number = static_cast<uint32_t>(range.first +
                                            static_cast<int32_t>((range.last - range.first) * f));
        if (range.parity == Parity::Odd && number % 2 == 0)
            ++number;
        poi.houseNumber = number;
        // East of the state line and south of the Nevada city line, this is Silver County, not a
        // city.
        poi.city = AreaAt(poi.position);
        return poi;
    }

    std::string Phone() {
        char text[16];
        // A four-digit number 0000–9999 after "555-". The result is eight characters, which fits
        // the buffer.
        std::snprintf(text, sizeof text, "555-%04d", m_random.Below(10000));
        return text;
    }

    void MakePois() {
        // More points for larger towns: g = 7 gives 49 / 300 = 0, so one of each. g = 65 gives
        // 4225 / 300 = 14, so 15 of each.
        const int copies = 1 + static_cast<int>(m_g * m_g / 300);
        for (const PoiKind& kind : kPoiKinds) {
            for (int k = 0; k < copies; ++k) {
                // The ranges match m_h's keys: c up to g - 2 and r up to g - 1.
                int c = m_random.Below(m_g - 1), r = m_random.Below(m_g);
                // Moves off the links that touch the roundabout. Since g ≥ 7, c + 2 stays inside
                // the grid: 2 or 3 becomes 4 or 5.
                if (IsRing(c, r) || IsRing(c + 1, r))
                    c = (c + 2) % (m_g - 1);
                Poi poi = PoiOnStreet(c, r);
                poi.category = kind.category;
                poi.subCategory = kind.sub;
                poi.name = std::string(kAdjectives[m_random.Below(12)]) + " " + kind.word;
                poi.phone = Phone();
                m_net.pois.push_back(std::move(poi));
            }
        }
        // Island points.
        auto [ic, ir] = m_islandOrigin;
        // Fixed island points, each placed a little north of Coral Hwy.
        const PoiKind island[] = {{PoiCategory::Lodging, poi_sub::kLodging, "Beach Resort"},
                                  {PoiCategory::Restaurant, 13, "Lagoon Fish House"},
                                  {PoiCategory::Recreation, poi_sub::kMarina, "Harbor Marina"}};
        int k = 0;
        for (const PoiKind& kind : island) {
            Poi poi;
            poi.category = kind.category;
            poi.subCategory = kind.sub;
            poi.name = kind.word;
            poi.phone = Phone();
            poi.position = At(ic + 0.5 + k, ir + 2.15);
            // Gives 151, 251 and 351.
            poi.houseNumber = 100 * static_cast<uint32_t>(k + 1) + 51;
            poi.city = m_palmHarbor;
            m_net.pois.push_back(std::move(poi));
            ++k;
        }
        // City centres, for the search by city.
        for (uint32_t city : {m_cedarFalls, m_riverton, m_silverSprings, m_palmHarbor}) {
            // One point per city at its area centre, with no house number or phone.
            Poi poi;
            poi.category = PoiCategory::City;
            poi.subCategory = poi_sub::kCity;
            poi.name = m_net.areas[city].name;
            poi.position = m_net.areas[city].center;
            poi.city = city;
            m_net.pois.push_back(std::move(poi));
        }
    }

    // Region numbers are fixed per state. The outlines reach 4 steps past the grid so the freeway,
    // airport and forest fall inside.
    void MakeRegions() {
        const double top = m_g - 1;
        Region ca;
        ca.number = 4;
        ca.name = "California";
        ca.area = m_ca;
        ca.outline = Box(-4, -4, m_stateLine - 0.5, top + 4);
        // Splits California at the county line into a northern and a southern part.
        ca.subAreas.push_back({"North", Box(-4, m_countyLine - 0.5, m_stateLine - 0.5, top + 4)});
        ca.subAreas.push_back({"South", Box(-4, -4, m_stateLine - 0.5, m_countyLine - 0.5)});
        m_net.regions.push_back(ca);
        Region nv;
        nv.number = 28;
        nv.name = "Nevada";
        nv.area = m_nv;
        // Nevada runs from the state line to 4 steps east of the grid.
        nv.outline = Box(m_stateLine - 0.5, -4, m_g + 4, top + 4);
        m_net.regions.push_back(nv);
        auto [ic, ir] = m_islandOrigin;
        Region hi;
        hi.number = 11;
        hi.name = "Hawaii";
        hi.area = m_hi;
        // The box reaches 2 steps beyond the island grid and covers the whole shore circle (3.2
        // steps from the centre, 4 steps to the box edge).
        hi.outline = Box(ic - 2, ir - 2, ic + 6, ir + 6);
        hi.combinable = false;
        m_net.regions.push_back(hi);
        // Freeway links south of the state line's west part lie in California by
        // their sides already; nothing else to assign.
    }

    Random m_random;
    Network m_net;
    int m_g = 0;
    double m_lat0 = 0, m_lon0 = 0;
    // Grid indices that fix the town layout, all set once in the constructor.
    int m_main = 0, m_highway = 0, m_stateLine = 0, m_countyLine = 0, m_nvCityLine = 0, m_river = 0;
    int m_ringColumn = 0, m_ringRow = 0;
    // Indexed by Side, so m_ringNodes[kNorth] is the roundabout's north node.
    uint32_t m_ringNodes[4] = {};
    std::vector<int> m_rowTypes;
    // m_grid holds one node per crossing except the roundabout. m_h holds east-west links keyed by
    // their west end. m_v holds north-south links keyed by their south end.
    std::map<std::pair<int, int>, uint32_t> m_grid, m_h, m_v;
    std::map<int, uint32_t> m_freewayEast;
    // Blocks taken by FreeBlock.
    std::map<std::pair<int, int>, bool> m_used;
    std::vector<std::pair<int, int>> m_blockFeatures;
    // The island grid's south-west corner, in mainland grid units.
    std::pair<double, double> m_islandOrigin;
    // Area ids, kNone until MakeAreas or MakeIsland creates them.
    uint32_t m_ca = kNone, m_nv = kNone, m_hi = kNone;
    uint32_t m_pineCounty = kNone, m_cedarCounty = kNone, m_silverCounty = kNone,
             m_isleCounty = kNone;
    uint32_t m_cedarFalls = kNone, m_riverton = kNone, m_silverSprings = kNone,
             m_palmHarbor = kNone;
};

}  // namespace

// Sizes outside the allowed range throw std::invalid_argument before any building starts.
// Otherwise a fresh builder produces and returns the network.
Network BuildTown(uint64_t seed, int size) {
    if (size < kMinTownSize || size > kMaxTownSize) {
        throw std::invalid_argument("the town size must lie between " +
                                    std::to_string(kMinTownSize) + " and " +
                                    std::to_string(kMaxTownSize) + " links");
    }
    return TownBuilder(seed, size).Build();
}

}  // namespace discmaker
