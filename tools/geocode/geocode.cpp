/*
 * Answers address queries and point queries against a folder of device map files, then renders the
 * answers as text or as one JSON object. Run checks the folder, opens the map database and keeps
 * the index files open for the whole run. It then times each query, sending it to Forward or to
 * Reverse. Forward splits the line, checks the state, searches for the address and places each
 * candidate on the route layer. Reverse finds the nearest link on that layer and reads its street,
 * house numbers and place. Both fill an Answer kept in a Report, which PrintText and PrintJson
 * render with the run's figures.
 */
#include "tools/geocode/geocode.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "formats/map_set.h"
#include "formats/names.h"
#include "formats/street_words.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/geocoder.h"
#include "pathlume/mapdb/house_numbers.h"
#include "pathlume/mapdb/link_info_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/map_file_check.h"
#include "pathlume/mapdb/map_index_files.h"
#include "pathlume/mapdb/place_queries.h"
#include "pathlume/mapdb/street_texts.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/text.h"
#include "tools/map_folder.h"
#include "tools/mapstat/mapstat.h"

namespace geocode {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// Degrees of latitude to metres (364,811.22 ft a degree).
constexpr double kMetresPerDegree = 364811.22 * 0.3048;
// The layer the program loads around a place it routes to.
constexpr int kRouteLayer = 3;

// Strips spaces and tabs only, at both ends. A text of nothing but these gives an empty string.
// For example, " Main St\t" becomes "Main St".
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A message of the string table on one line.
std::string MessageText(unsigned id) {
    std::string text = platform::WideToUtf8(LoadResStringOr(id, u""));
    std::string line;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty() && line.back() != ' ')
                line.push_back(' ');
        } else {
            line.push_back(c);
        }
    }
    return Trim(line);
}

// Map names are single-byte Latin-1; the output is UTF-8.
std::string Utf8(const std::string& latin1) {
    std::u16string wide;
    for (const char c : latin1)
        wide.push_back(static_cast<unsigned char>(c));
    return platform::WideToUtf8(wide);
}

// The index files stay open for one run.
struct IndexFilesScope {
    IndexFilesScope() { OpenMapIndexFiles(); }
    ~IndexFilesScope() { CloseMapIndexFiles(); }
    IndexFilesScope(const IndexFilesScope&) = delete;
    IndexFilesScope& operator=(const IndexFilesScope&) = delete;
};

// A link record that cannot be read gives an empty text. Side 0 is passed on as the left side, and
// any other side is passed through unchanged.
std::string PlaceText(int32_t linkId, int side) {
    LinkInfoRecord record;
    if (g_linkInfo.ReadRecord(linkId, record, false) != 0)
        return {};
    char place[kPlaceTextSize];
    g_areaZones.FormatPlaceText(record, place, sizeof place, side == 0 ? kSideLeft : side, true);
    return Utf8(place);
}

// Reverse calls this with withRange false for the bare street, and with true for the text it shows
// as the range.
std::string StreetText(const MapLink& link, bool withRange) {
    char street[kStreetTextSize];
    GetLinkStreetName(g_linkInfo, link.linkId, link.attributes, 0, street, sizeof street,
                      withRange);
    return Utf8(street);
}

void Forward(CMapDatabase& db, Answer& answer) {
    // SplitAddress gives nullopt unless there are two or three comma parts, the first two of them
    // non-empty.
    const std::optional<std::vector<std::string>> parts = SplitAddress(answer.query.text);
    if (!parts) {
        answer.result = "parse error";
        return;
    }
    std::vector<std::string> named;
    // Digits of other scripts are digits, a number sign that is none is kept to be refused.
    for (const std::string& part : *parts)
        named.push_back(
            formats::street_words::ToAddressText(part, formats::names::kMaxWrittenNameLength));
    // A line without a state gets an empty third part. This guarantees that named[2] exists, and
    // the search receives "" as the state.
    if (named.size() < 3)
        named.push_back("");
    // The search takes the map's first area for a state it does not know; a line
    // naming a state the map lacks must not be answered from another one.
    if (!named[2].empty() && g_areaZones.FindArea(named[2].c_str(), -1) < 0) {
        answer.result = "state not found";
        std::string areas;
        // Lists every area of the map, comma-separated, so the message shows which states could be
        // asked for instead.
        for (size_t i = 0; i < g_areaZones.AreaCount(); ++i) {
            char area[kPlaceTextSize] = "";
            g_areaZones.FormatAreaName(i, area, sizeof area);
            areas += (areas.empty() ? "" : ", ") + Utf8(area);
        }
        answer.message = "The map has no state " + Utf8(named[2]) + " (it has " + areas + ")";
        return;
    }
    const AddressSearch search =
        FindAddress(named[0].c_str(), named[1].c_str(), named[2].c_str(), "");
    answer.houseText = search.houseText;
    answer.street = Utf8(search.street);
    answer.direction = search.direction;
    // The search's type word stands in when it gave no type text.
    answer.typeText = Utf8(search.typeText.empty() ? search.typeWord : search.typeText);
    char area[kPlaceTextSize] = "";
    g_areaZones.FormatAreaName(static_cast<size_t>(search.areaIndex), area, sizeof area);
    answer.area = Utf8(area);
    std::string city;
    int32_t parent = 0;
    // The city is read only when the search named one (nonzero). The parent it reads is not used
    // here.
    if (search.city != 0 && g_areaZones.ReadPlace(search.city, city, parent))
        answer.city = Utf8(city);
    // The result is set before the early return, so a failed search carries both its result text
    // and its message.
    answer.result = AddressResultText(search.result);
    if (search.result != AddressResult::kFound) {
        answer.message = MessageText(search.messageId);
        return;
    }
    // Each candidate stores its record offset as the link, and it is kept only if it resolves to a
    // point on the route layer.
    for (const AddressCandidate& candidate : search.candidates) {
        ResolvedAddress place;
        // A record whose link is not on the map is no place to go to.
        if (ResolveAddressHit(db, candidate, search.houseNumber, kRouteLayer, place) != 0)
            continue;
        Candidate out;
        out.link = candidate.recordOffset;
        out.side = candidate.side;
        out.latitude = place.point.latitude;
        out.longitude = place.point.longitude;
        out.street = StreetText(*place.link, true);
        out.place = PlaceText(candidate.recordOffset, candidate.side);
        answer.candidates.push_back(std::move(out));
    }
    // When every candidate was dropped, the answer is rewritten as not found, so a search the map
    // cannot place reports the usual not-found message.
    if (answer.candidates.empty()) {
        answer.result = AddressResultText(AddressResult::kNotFound);
        answer.message = MessageText(kMsgAddressNotFound);
    }
}

// Reverse fills the answer only when a link lies near the point; otherwise only the result is set.
void Reverse(CMapDatabase& db, Answer& answer) {
    const MapPoint point{static_cast<FLOAT>(answer.query.latitude),
                         static_cast<FLOAT>(answer.query.longitude)};
    const NearestLink nearest = FindNearestLinkAt(db, kRouteLayer, point, 0, 0);
    if (!nearest.nearest) {
        answer.result = AddressResultText(AddressResult::kNotFound);
        return;
    }
    const MapLink& link = *nearest.nearest;
    answer.result = AddressResultText(AddressResult::kFound);
    answer.link = link.linkId;
    // Converts the distance in degrees to metres at about 111,194.5 m per degree. For example,
    // 0.001° gives about 111.2 m.
    answer.distanceMetres = nearest.distanceDegrees * kMetresPerDegree;
    answer.street = StreetText(link, false);
    answer.range = StreetText(link, true);
    // Fills the left and right house numbers at the snapped point, inside the segment that was
    // found.
    HouseNumbersAtPoint(link, nearest.segment, nearest.point, &answer.left, &answer.right);
    // The place is always read for the link's left side.
    answer.city = PlaceText(link.linkId, kSideLeft);
    answer.latitude = nearest.point.latitude;
    answer.longitude = nearest.point.longitude;
}

// Keeps fractions of a millisecond, so queries under 1 ms do not time as 0.
double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Any side other than left or right prints as "either".
const char* SideText(int side) {
    return side == kSideLeft ? "left" : side == kSideRight ? "right" : "either";
}

// Six decimals. For example, 41.8781136 becomes "41.878114".
std::string Degrees(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Scales the value, rounds halfway cases away from zero, then scales back. For example,
// Rounded(12.345, 1) gives round(123.45) / 10 = 12.3.
double Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace

// Every comma splits the line; at the last part, comma is npos and substr takes the rest. "12 Main
// St, Springfield, IL" gives three parts. "Main St" gives one part, and "a,,b" has an empty second
// part; both are refused. "12 Main, City," is accepted with an empty state.
std::optional<std::vector<std::string>> SplitAddress(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(Trim(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() || parts[1].empty())
        return std::nullopt;
    return parts;
}

// Throws MapError when the folder cannot be settled, when it has a problem, or when the database
// refuses to open. A query never throws here; it only fills its answer.
Report Run(const fs::path& folder, const std::vector<Query>& queries) {
    Report report;
    // A folder that an installation killed half way left holds no one map.
    if (!formats::map_set::SettleHostMapFolder(folder))
        throw MapError(formats::map_set::UnsettledFolderText(folder));
    if (const std::string problem = tools::MapFolderProblem(folder); !problem.empty())
        throw MapError(problem);
    // The scope is built before the database and outlives it, and its first box goes into the
    // open-failure text.
    mapstat::DatabaseScope scope(folder);
    const Clock::time_point opening = Clock::now();
    auto db = std::make_unique<CMapDatabase>();
    if (db->Open() != 0)
        throw MapError(MapOpenFailureText(folder.string(), db->RefusedFile(), scope.FirstBox()));
    const IndexFilesScope indexFiles;
    // The open time covers both the database open and the index files open.
    report.openMs = Milliseconds(Clock::now() - opening);

    double total = 0;
    for (const Query& query : queries) {
        Answer answer;
        answer.query = query;
        const Clock::time_point start = Clock::now();
        if (query.reverse)
            Reverse(*db, answer);
        else
            Forward(*db, answer);
        const double ms = Milliseconds(Clock::now() - start);
        total += ms;
        // Every answer after the first adds to this sum. For example, times of 30, 2 and 4 ms give
        // 12 ms per query and 3 ms after the first. With one query, the after-first figure stays
        // at zero.
        if (report.answers.size() > 0)
            report.msPerQueryAfterFirst += ms;
        report.found += answer.Found() ? 1 : 0;
        report.answers.push_back(std::move(answer));
    }
    if (!queries.empty())
        report.msPerQuery = total / static_cast<double>(queries.size());
    if (queries.size() > 1)
        report.msPerQueryAfterFirst /= static_cast<double>(queries.size() - 1);
    return report;
}

// The line is truncated to 159 characters if the figures run long.
std::string FiguresLine(const Report& report) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "queries %zu, found %zu, %.3f ms per query, map opened in %.1f ms",
                  report.answers.size(), report.found, report.msPerQuery, report.openMs);
    return line;
}

// Fields of a forward answer that came back empty print as "-". An answer that was not found
// prints its result and message instead of candidates.
void PrintText(const Report& report, std::ostream& out) {
    for (const Answer& a : report.answers) {
        out << a.query.text << "\n";
        if (a.query.reverse) {
            if (!a.Found()) {
                out << "  not found: no road within 2,500 ft\n";
                continue;
            }
            out << "  link " << a.link << ", " << Rounded(a.distanceMetres, 1) << " m: " << a.range
                << "\n  numbers left " << a.left << ", right " << a.right << "\n  place " << a.city
                << "\n  at " << Degrees(a.latitude) << " " << Degrees(a.longitude) << "\n";
            continue;
        }
        out << "  house " << (a.houseText.empty() ? "-" : a.houseText) << ", street " << a.street
            << ", direction " << (a.direction.empty() ? "-" : a.direction) << ", type "
            << (a.typeText.empty() ? "-" : a.typeText) << "\n  area " << a.area << ", city "
            << (a.city.empty() ? "-" : a.city) << "\n";
        if (!a.Found()) {
            out << "  " << a.result << ": " << a.message << "\n";
            continue;
        }
        for (const Candidate& c : a.candidates) {
            out << "  " << Degrees(c.latitude) << " " << Degrees(c.longitude) << " link " << c.link
                << " " << SideText(c.side) << ": " << c.street << "; " << c.place << "\n";
        }
    }
    out << FiguresLine(report) << "\n";
}

// Reverse answers that were not found carry only the query and the result. Forward answers always
// carry every field and a candidates array, and they carry a message only when not found. Ordered
// JSON keeps the keys in insertion order.
void PrintJson(const Report& report, std::ostream& out) {
    Json queries = Json::array();
    for (const Answer& a : report.answers) {
        Json q;
        q["query"] = a.query.text;
        q["result"] = a.result;
        if (a.query.reverse) {
            if (a.Found()) {
                q["link"] = a.link;
                q["distance_m"] = Rounded(a.distanceMetres, 1);
                q["street"] = a.street;
                q["range"] = a.range;
                q["left"] = a.left;
                q["right"] = a.right;
                q["place"] = a.city;
                q["lat"] = Rounded(a.latitude, 6);
                q["lon"] = Rounded(a.longitude, 6);
            }
        } else {
            q["house"] = a.houseText;
            q["street"] = a.street;
            q["direction"] = a.direction;
            q["type"] = a.typeText;
            q["area"] = a.area;
            q["city"] = a.city;
            if (!a.Found())
                q["message"] = a.message;
            Json candidates = Json::array();
            for (const Candidate& c : a.candidates) {
                candidates.push_back({{"link", c.link},
                                      {"side", c.side},
                                      {"lat", Rounded(c.latitude, 6)},
                                      {"lon", Rounded(c.longitude, 6)},
                                      {"street", c.street},
                                      {"place", c.place}});
            }
            q["candidates"] = std::move(candidates);
        }
        queries.push_back(std::move(q));
    }
    Json figures{{"queries", report.answers.size()},
                 {"found", report.found},
                 {"ms_per_query", Rounded(report.msPerQuery, 3)},
                 {"ms_per_query_after_first", Rounded(report.msPerQueryAfterFirst, 3)},
                 {"map_open_ms", Rounded(report.openMs, 1)}};
    // Coordinates are rounded to six decimals, distances to one, and milliseconds to three.
    Json all{{"queries", std::move(queries)}, {"figures", std::move(figures)}};
    // A line of bytes that are not UTF-8 (the address reads them as Latin-1) is echoed
    // with U+FFFD for each: its answer stays beside the others'.
    out << all.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace geocode
