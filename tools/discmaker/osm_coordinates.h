// The positions of an extract's nodes, refused where they lie off the globe or are
// missing. An XML extract's coordinates are checked as text before the OSM library
// reads them: its parser takes any exponent and overflows on one as large as
// 1e400, and a node it cannot place would be dropped without a word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace osmium {
class Location;
}

namespace discmaker {

// Reads the XML extract's text (plain, gzip or bzip2 as its name says) and throws
// std::runtime_error naming the first element whose coordinate is no decimal number
// of degrees within -90 to 90 (latitude) or -180 to 180 (longitude), or the first
// node without a latitude or a longitude. The text must be well-formed XML.
void CheckXmlCoordinates(const std::filesystem::path& file);

// Throws std::runtime_error naming the node when its position lies off the globe
// (a binary extract's node).
void CheckNodeLocation(int64_t id, const osmium::Location& location);

}  // namespace discmaker
