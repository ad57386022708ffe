// How far the geocode tool puts each address of an extract from its building, run
// by hand when the house ranges or the side choice change:
//
//   house_distances --osm FILE --maps DIR [--geocode EXE] [--out FILE.json]
//   house_distances --compare BEFORE.json AFTER.json [--grew METRES]
//
// Every node or closed way with addr:housenumber and addr:street is one address,
// at the node or the mean of the way's corners (as discmaker places it). Its city
// is addr:city, else the place of the road nearest the building (`geocode --at`).
// The tool is run once on the buildings (--at) and once on the addresses
// ("NUMBER STREET, CITY"); of an address's candidates the one nearest the
// building counts. Printed: the addresses, those found, those within 50 m of their
// building, and of those whose candidate is on the road nearest the building, how
// many lie within 50 m of where the building meets it (the point --at gives).
// --out keeps each address's figures; --compare lists the addresses that lie
// further from their building in AFTER than in BEFORE by more than METRES
// (default 5) or are found only in BEFORE.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;

constexpr double kWithinMetres = 50;

struct Address {
    std::string id;  // "node N" or "way W"
    std::string number, street, city;
    double lat = 0, lon = 0;
};

class AddressHandler : public osmium::handler::Handler {
  public:
    explicit AddressHandler(std::vector<Address>& out) : m_out(out) {}

    void node(const osmium::Node& node) {
        Add("node " + std::to_string(node.id()), node.tags(), node.location().lat(),
            node.location().lon());
    }

    void way(const osmium::Way& way) {
        const osmium::WayNodeList& nodes = way.nodes();
        if (nodes.size() < 4 || nodes.front().ref() != nodes.back().ref() ||
            !way.tags()["addr:housenumber"])
            return;
        double lat = 0, lon = 0;
        for (size_t i = 0; i + 1 < nodes.size(); ++i) {
            if (!nodes[i].location().valid())
                return;
            lat += nodes[i].location().lat();
            lon += nodes[i].location().lon();
        }
        const auto corners = static_cast<double>(nodes.size() - 1);
        Add("way " + std::to_string(way.id()), way.tags(), lat / corners, lon / corners);
    }

  private:
    void Add(std::string id, const osmium::TagList& tags, double lat, double lon) {
        const char* number = tags["addr:housenumber"];
        const char* street = tags["addr:street"];
        if (!number || !street)
            return;
        const char* city = tags["addr:city"];
        m_out.push_back({std::move(id), number, street, city ? city : "", lat, lon});
    }

    std::vector<Address>& m_out;
};

std::vector<Address> ReadAddresses(const std::string& file) {
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations(index);
    std::vector<Address> addresses;
    AddressHandler handler(addresses);
    osmium::io::Reader reader(file, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
    osmium::apply(reader, locations, handler);
    reader.close();
    return addresses;
}

// The tool's JSON answer to the arguments after --maps DIR --json.
Json RunGeocode(const std::string& exe, const std::string& maps,
                const std::vector<std::string>& words) {
    std::vector<std::string> args{exe, "--maps", maps, "--json"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Each address not found is named on stderr as well; the figures say how many.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("cannot run " + exe);
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit status 1 only says that a query found nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        throw std::runtime_error(exe + " failed");
    return Json::parse(text).at("queries");
}

double Metres(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRad = 3.14159265358979323846 / 180;
    const double dLat = (lat2 - lat1) * kRad, dLon = (lon2 - lon1) * kRad;
    const double h =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * 6371000 * std::asin(std::sqrt(h));
}

std::string Point(double lat, double lon) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7f,%.7f", lat, lon);
    return text;
}

// The place text of --at is "CITY" or "CITY, STATE"; the city is what a line names.
std::string CityOfPlace(const std::string& place) {
    return place.substr(0, place.find(','));
}

int Measure(const std::string& osm, const std::string& maps, const std::string& exe,
            const std::string& outFile) {
    const std::vector<Address> addresses = ReadAddresses(osm);
    std::vector<std::string> points;
    for (const Address& a : addresses)
        points.push_back(Point(a.lat, a.lon));
    std::vector<std::string> atWords{"--at"};
    atWords.insert(atWords.end(), points.begin(), points.end());
    const Json fronts = RunGeocode(exe, maps, atWords);
    std::vector<std::string> lines;
    for (size_t i = 0; i < addresses.size(); ++i) {
        const Address& a = addresses[i];
        std::string city = a.city;
        if (city.empty() && fronts.at(i).contains("place"))
            city = CityOfPlace(fronts.at(i)["place"].get<std::string>());
        lines.push_back(a.number + " " + a.street + ", " + (city.empty() ? "?" : city));
    }
    const Json answers = RunGeocode(exe, maps, lines);
    size_t found = 0, within = 0, onNearest = 0, nearFront = 0, withCity = 0, withCityFound = 0,
           withCityWithin = 0;
    Json rows = Json::array();
    for (size_t i = 0; i < addresses.size(); ++i) {
        const Address& a = addresses[i];
        const Json& answer = answers.at(i);
        const Json& front = fronts.at(i);
        Json row{{"id", a.id}, {"query", lines[i]}, {"city_given", !a.city.empty()}};
        withCity += a.city.empty() ? 0 : 1;
        const Json* best = nullptr;
        double bestMetres = 0;
        if (answer["result"] == "found") {
            for (const Json& c : answer["candidates"]) {
                const double m = Metres(a.lat, a.lon, c["lat"], c["lon"]);
                if (!best || m < bestMetres)
                    best = &c, bestMetres = m;
            }
        }
        if (best) {
            ++found;
            within += bestMetres <= kWithinMetres ? 1 : 0;
            withCityFound += a.city.empty() ? 0 : 1;
            withCityWithin += !a.city.empty() && bestMetres <= kWithinMetres ? 1 : 0;
            row["building_m"] = std::round(bestMetres * 10) / 10;
            row["link"] = (*best)["link"];
            row["side"] = (*best)["side"];
            row["street"] = (*best)["street"];
            if (front["result"] == "found" && front["link"] == (*best)["link"]) {
                const double m = Metres(front["lat"], front["lon"], (*best)["lat"], (*best)["lon"]);
                ++onNearest;
                nearFront += m <= kWithinMetres ? 1 : 0;
                row["front_m"] = std::round(m * 10) / 10;
            }
        }
        rows.push_back(std::move(row));
    }
    std::printf(
        "addresses %zu, found %zu, within 50 m of the building %zu; with addr:city %zu, found "
        "%zu, within 50 m %zu; on the road nearest the building %zu, within 50 m of where the "
        "building meets it %zu\n",
        addresses.size(), found, within, withCity, withCityFound, withCityWithin, onNearest,
        nearFront);
    if (!outFile.empty())
        std::ofstream(outFile) << rows.dump(1) << "\n";
    return 0;
}

int Compare(const std::string& beforeFile, const std::string& afterFile, double grew) {
    const Json before = Json::parse(std::ifstream(beforeFile));
    const Json after = Json::parse(std::ifstream(afterFile));
    std::map<std::string, const Json*> earlier;
    for (const Json& row : before)
        earlier[row["id"].get<std::string>() + " " + row["query"].get<std::string>()] = &row;
    size_t worse = 0, better = 0;
    for (const Json& row : after) {
        const auto it =
            earlier.find(row["id"].get<std::string>() + " " + row["query"].get<std::string>());
        if (it == earlier.end() || !it->second->contains("building_m"))
            continue;
        const Json& old = *it->second;
        const std::string what =
            row["id"].get<std::string>() + " \"" + row["query"].get<std::string>() + "\"";
        if (!row.contains("building_m")) {
            std::printf("further %s: %.1f m, now not found\n", what.c_str(),
                        old["building_m"].get<double>());
            ++worse;
            continue;
        }
        const double was = old["building_m"], now = row["building_m"];
        const bool fronts = old.contains("front_m") && row.contains("front_m");
        const double frontWas = fronts ? old["front_m"].get<double>() : 0;
        const double frontNow = fronts ? row["front_m"].get<double>() : 0;
        const bool further = now - was > grew || frontNow - frontWas > grew;
        const bool nearer = was - now > grew || frontWas - frontNow > grew;
        if (further || nearer) {
            std::printf("%s %s: %.1f m from the building, now %.1f m",
                        further ? "further" : "nearer", what.c_str(), was, now);
            if (fronts)
                std::printf("; %.1f m from where it meets the road, now %.1f m", frontWas,
                            frontNow);
            std::printf("\n");
            (further ? worse : better) += 1;
        }
    }
    std::printf("%zu addresses further by more than %g m, %zu nearer\n", worse, grew, better);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("house_distances");
    std::string osm, maps, exe = "build/release/bin/geocode", out;
    std::vector<std::string> compare;
    double grew = 5;
    app.add_option("--osm", osm);
    app.add_option("--maps", maps);
    app.add_option("--geocode", exe);
    app.add_option("--out", out);
    app.add_option("--compare", compare)->expected(2);
    app.add_option("--grew", grew);
    CLI11_PARSE(app, argc, argv);
    try {
        if (compare.size() == 2)
            return Compare(compare[0], compare[1], grew);
        if (osm.empty() || maps.empty()) {
            std::fprintf(stderr, "house_distances: give --osm and --maps, or --compare\n");
            return 2;
        }
        return Measure(osm, maps, exe, out);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "house_distances: %s\n", failure.what());
        return 1;
    }
}
