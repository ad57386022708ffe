/*
 * Validates an XML extract's coordinate attributes as text while expat streams it, and names the
 * node behind an invalid osmium location. CheckXmlCoordinates decompresses the file chunk by chunk
 * into an expat parser. Its start-element handler tests every lat- or lon-style attribute, records
 * the first bad one with its line in the shared Scan and halts the parser, and the caller throws
 * that message. CheckNodeLocation words its errors the same way, with the same axis limits.
 */
#include "tools/discmaker/osm_coordinates.h"

#include <expat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <osmium/io/any_compression.hpp>
#include <osmium/io/detail/read_write.hpp>
#include <osmium/io/file.hpp>
#include <osmium/osm/location.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace discmaker {

namespace {

// One axis: the word used in messages and the largest magnitude in degrees, which is allowed
// inclusively.
struct Axis {
    const char* word;
    double limit;
};
constexpr Axis kLatitude{"latitude", 90};
constexpr Axis kLongitude{"longitude", 180};

// The axis of a coordinate attribute (a node's, a way's node's, the bounds'), or
// null for any other attribute.
const Axis* AxisOf(std::string_view name) {
    // Only these exact, case-sensitive names are checked.
    for (const char* latitude : {"lat", "minlat", "maxlat", "min_lat", "max_lat"}) {
        if (name == latitude)
            return &kLatitude;
    }
    for (const char* longitude : {"lon", "minlon", "maxlon", "min_lon", "max_lon"}) {
        if (name == longitude)
            return &kLongitude;
    }
    return nullptr;
}

// An optional minus, digits, and a point with digits after it or before it: no
// exponent, no blank, no plus.
bool IsDecimal(std::string_view text) {
    // "-12.5", "7", "3." and ".25" pass; "-", ".", "+1", "1e5" and " 1" fail, since a digit must
    // appear and the scan must reach the end.
    size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    size_t digits = 0;
    const auto skipDigits = [&] {
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            ++digits;
    };
    skipDigits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        skipDigits();
    }
    return at == text.size() && digits > 0;
}

// The text test runs first, so strtod never parses an exponent; 90 and -180 then pass and
// 90.0000001 fails.
bool WithinAxis(const char* text, const Axis& axis) {
    if (!IsDecimal(text))
        return false;
    const double degrees = std::strtod(text, nullptr);
    return degrees >= -axis.limit && degrees <= axis.limit;
}

// Builds e.g. node 12: latitude "91" is no number of degrees from -90 to 90; %g drops trailing
// zeros from the limits.
std::string OffTheGlobe(const std::string& element, const Axis& axis, const std::string& value) {
    char limits[64];
    std::snprintf(limits, sizeof limits, " is no number of degrees from %g to %g", -axis.limit,
                  axis.limit);
    return element + ": " + axis.word + " " + value + limits;
}

// Shared with the callbacks through expat's user data; problem stays empty until a handler
// refuses.
struct Scan {
    XML_Parser parser = nullptr;
    std::string problem;
};

// "node 12", "nd 12", "bounds": the element and its id or reference.
std::string Described(const XML_Char* element, const XML_Char** attributes) {
    std::string described = element;
    for (const XML_Char** a = attributes; *a; a += 2) {
        if (std::strcmp(a[0], "id") == 0 || std::strcmp(a[0], "ref") == 0)
            return described + " " + a[1];
    }
    return described;
}

// Stopping the parser non-resumably makes the pending XML_Parse fail, and the caller then throws
// this text instead of expat's.
void Refuse(Scan& scan, const std::string& problem) {
    scan.problem = "line " + std::to_string(XML_GetCurrentLineNumber(scan.parser)) + ": " + problem;
    XML_StopParser(scan.parser, XML_FALSE);
}

void XMLCALL StartElement(void* data, const XML_Char* element, const XML_Char** attributes) {
    Scan& scan = *static_cast<Scan*>(data);
    // Only plain lat and lon are required, and only on nodes; bounds attributes are range-checked
    // but may appear singly. A node lacking both is reported as having no latitude.
    bool latitude = false, longitude = false;
    for (const XML_Char** a = attributes; *a; a += 2) {
        const Axis* axis = AxisOf(a[0]);
        if (!axis)
            continue;
        latitude |= std::strcmp(a[0], "lat") == 0;
        longitude |= std::strcmp(a[0], "lon") == 0;
        if (!WithinAxis(a[1], *axis)) {
            // A value of any length is named by its start.
            constexpr size_t kShown = 40;
            std::string value = a[1];
            if (value.size() > kShown)
                value = value.substr(0, kShown) + "...";
            Refuse(scan, OffTheGlobe(Described(element, attributes), *axis, "\"" + value + "\""));
            return;
        }
    }
    if (std::strcmp(element, "node") == 0 && !(latitude && longitude))
        Refuse(scan, Described(element, attributes) + " has no " +
                         (latitude ? kLongitude : kLatitude).word);
}

}  // namespace

void CheckXmlCoordinates(const std::filesystem::path& file) {
    // osmium::io::File takes the compression from the file name, so .osm.gz and .osm.bz2 are read
    // through their decompressor.
    const osmium::io::File input{file.string()};
    const int fd = osmium::io::detail::open_for_reading(input.filename());
    const std::unique_ptr<osmium::io::Decompressor> decompressor =
        osmium::io::CompressionFactory::instance().create_decompressor(input.compression(), fd);
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser{
        XML_ParserCreate(nullptr), &XML_ParserFree};
    if (!parser)
        throw std::bad_alloc();
    Scan scan;
    scan.parser = parser.get();
    XML_SetUserData(parser.get(), &scan);
    XML_SetStartElementHandler(parser.get(), StartElement);
    // The empty chunk that marks the end is still parsed as final, so expat reports an element
    // left open.
    for (bool last = false; !last;) {
        const std::string text = decompressor->read();
        last = text.empty();
        if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), last) ==
            XML_STATUS_OK)
            continue;
        // A recorded problem means a handler stopped the parser; otherwise the text is not
        // well-formed XML.
        if (!scan.problem.empty())
            throw std::runtime_error(scan.problem);
        throw std::runtime_error("line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                 ": " + XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    decompressor->close();
}

// A missing coordinate is reported before a range problem; latitude is blamed when its magnitude
// exceeds 90, otherwise longitude, printed to seven decimals.
void CheckNodeLocation(int64_t id, const osmium::Location& location) {
    if (location.valid())
        return;
    const std::string node = "node " + std::to_string(id);
    if (location.y() == osmium::Location::undefined_coordinate)
        throw std::runtime_error(node + " has no latitude");
    if (location.x() == osmium::Location::undefined_coordinate)
        throw std::runtime_error(node + " has no longitude");
    const bool latitude = std::abs(location.lat_without_check()) > kLatitude.limit;
    char degrees[32];
    std::snprintf(degrees, sizeof degrees, "%.7f",
                  latitude ? location.lat_without_check() : location.lon_without_check());
    throw std::runtime_error(OffTheGlobe(node, latitude ? kLatitude : kLongitude, degrees));
}

}  // namespace discmaker
