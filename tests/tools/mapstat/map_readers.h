// The command-line tools that read a map folder, run as a user runs them, for the tests
// that hold every reader to one rule about a folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tool_run.h"
#include "tools/discmaker/network.h"

namespace map_readers {

// "LAT,LON" as the tools take a point.
inline std::string PointArgument(const discmaker::LatLon& point) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f,%.6f", point.lat, point.lon);
    return text;
}

// Each reader with arguments that make it read the map in `maps`, on places of `town`:
// mapstat, geocode, route, render (to a frame in `work`) and gpslog (on an empty log it
// makes in `work`, so it exits 1 even on a whole map).
inline std::vector<std::pair<std::string, std::string>> Readers(const std::filesystem::path& maps,
                                                                const discmaker::Network& town,
                                                                const std::filesystem::path& work) {
    const std::string at = PointArgument(town.nodes.front().position);
    const std::string to = PointArgument(town.nodes[town.nodes.size() / 2].position);
    std::ofstream(work / "empty.nmea");
    const std::string folder = "'" + maps.string() + "'";
    return {
        {"mapstat", folder},
        {"geocode", "--maps " + folder + " --at " + at},
        {"route", "--maps " + folder + " --from " + at + " --to " + to},
        {"render", "--maps " + folder + " --at " + at + " --size 240x320 --out '" +
                       (work / "frame.png").string() + "'"},
        {"gpslog", "--raw '" + (work / "empty.nmea").string() + "' --maps " + folder},
    };
}

// Runs `tool`, built beside this test program, on `args`; its output kept in `work`.
inline testing_support::ToolRun Run(const std::string& tool, const std::string& args,
                                    const std::filesystem::path& work) {
    const std::filesystem::path programs =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return testing_support::RunTool("'" + (programs / tool).string() + "'", args, work);
}

}  // namespace map_readers
