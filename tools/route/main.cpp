// route --maps DIR --from LAT,LON [--heading DEG] --to LAT,LON [--method NAME]
//       [--avoid WHAT]... [--json]
// route --maps DIR --pairs FILE.csv [--method NAME]
// route ... --guide [--kmh N] [--stray KM [--strays N]] [--voice DIR [--wav FILE]]
//           [--nmea FILE.gps]
// Routes with the navigation program's map database and router.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/route/route_tool.h"

namespace {

// The help text handed to tools::CommandLine together with the program name; it describes each
// flag's range and meaning.
const char kUsage[] =
    "usage: route --maps DIR --from LAT,LON [--heading DEG] --to LAT,LON [--method M]\n"
    "             [--avoid A]... [--json]\n"
    "       route --maps DIR --pairs FILE.csv [--heading DEG] [--method M] [--avoid A]...\n"
    "  --maps    a folder of device map files (mapdata1.biz, mapdata2.biz, linkinfo.bin, ...)\n"
    "  --from    the start, --to the destination (degrees, south and west negative); each\n"
    "            is put onto the nearest road within 1 km; an end on a street no car may\n"
    "            use or arrive on, or a start no car can drive away from, goes to the\n"
    "            nearest road within 300 m a car may use and arrive on (or leave)\n"
    "  --heading the vehicle's heading at the start, degrees clockwise from north, as the\n"
    "            program keeps it (\"LastHead\"): the route starts where the program's\n"
    "            does, on the road the vehicle is matched to facing that way (of two\n"
    "            one-way carriageways the one that runs that way), and leaves the way\n"
    "            it faces; without it the route starts on the nearest road and may\n"
    "            leave it either way\n"
    "  --method  shortest, quickest (default), major or local\n"
    "  --avoid   toll, ferries, carpool, or LAT,LON for the road nearest that point\n"
    "            (carpool links and ferries are avoided by default)\n"
    "  --json    the route as one JSON object\n"
    "  --pairs   lines from_lat,from_lon,to_lat,to_lon routed in one process\n"
    "  --guide   then drive the route one fix a second with guidance, printing what it\n"
    "            says; exit 1 when the drive did not arrive\n"
    "  --kmh     the drive's speed (default: each road's own)\n"
    "  --stray   leave the route at the first junction after KM km, until guidance\n"
    "            routes again\n"
    "  --strays  leave N routes so, each new one KM along it (default 1)\n"
    "  --voice   speak the phrases from this folder of voice prompts, in real time: the\n"
    "            drive waits while each phrase is spoken, so it lasts as long as its\n"
    "            phrases together; --wav records them\n"
    "  --nmea    write the drive as a GPS log (RMC, GGA, GSA), kept only when it arrived\n";

}  // namespace

// Collects the flags into routetool::Options and rejects every combination that makes no sense
// before any map is opened. Each rejection returns whatever command.Fail gives; otherwise the
// status comes from routetool::Run.
int main(int argc, char** argv) {
    tools::CommandLine command("route", kUsage);
    CLI::App& app = command.app;
    std::string maps, from, to, method = "quickest", pairs;
    std::vector<std::string> avoids;
    routetool::Options options;
    app.add_flag("--json", options.json);
    app.add_option("--maps", maps);
    app.add_option("--from", from);
    app.add_option("--to", to);
    app.add_option("--method", method);
    app.add_option("--avoid", avoids);
    app.add_option("--pairs", pairs);
    // Kept optional so that only a heading actually given is copied into options.headingDegrees.
    std::optional<double> heading;
    app.add_option("--heading", heading);
    // 0 and -1 mean "not given" and match GuideOptions' own defaults: each road's speed, and
    // keeping to the route.
    double kmh = 0, stray = -1;
    std::string voice, wav, nmea;
    app.add_flag("--guide", options.guide);
    app.add_option("--kmh", kmh);
    app.add_option("--stray", stray);
    app.add_option("--strays", options.drive.strays);
    app.add_option("--voice", voice);
    app.add_option("--wav", wav);
    app.add_option("--nmea", nmea);
    // A value means parsing has already settled the exit status, for help or for an unknown
    // argument; no value means carry on.
    if (const std::optional<int> status = command.Parse(argc, argv, "unknown argument "))
        return *status;
    if (maps.empty())
        return command.Fail("--maps DIR is needed");
    // Drive flags are found by comparing them with their "not given" values. An explicit --kmh 0
    // or --stray -1 therefore counts as absent, which has the same effect anyway.
    const bool driveOptions =
        kmh != 0 || stray != -1 || !voice.empty() || !wav.empty() || !nmea.empty();
    if (driveOptions && !options.guide)
        return command.Fail("--kmh, --stray, --voice, --wav and --nmea go with --guide");
    if (options.guide && !pairs.empty())
        return command.Fail("--guide drives one route, not --pairs");
    // NaN fails both comparisons, so isfinite is what rejects it; 0 stays allowed and means each
    // road's own speed.
    if (kmh < 0 || kmh > 300 || !std::isfinite(kmh))
        return command.Fail("--kmh wants a speed from 0 to 300");
    // Any value other than the -1 sentinel must be 0 or more: --stray -0.5 is refused.
    if (stray != -1 && (stray < 0 || !std::isfinite(stray)))
        return command.Fail("--stray wants kilometres, 0 or more");
    // 1 is the default count. Any other value needs --stray and must be at least 1, so --strays 3
    // alone fails, and --strays 0 --stray 2 fails too.
    if (options.drive.strays != 1 && (stray == -1 || options.drive.strays < 1))
        return command.Fail("--strays wants a count of 1 or more, with --stray");
    if (!wav.empty() && voice.empty())
        return command.Fail("--wav records the voice: it needs --voice DIR");
    // Half-open range: 360 is refused, while 0 (north) is accepted.
    if (heading && (*heading < 0 || *heading >= 360 || !std::isfinite(*heading)))
        return command.Fail("--heading wants degrees from 0 to below 360");
    if (heading)
        options.headingDegrees = *heading;
    options.drive.kmh = kmh;
    options.drive.strayKm = stray;
    options.drive.voice = voice;
    options.drive.wav = wav;
    options.drive.nmea = nmea;
    // ParseMethod, ParseAvoid and ParsePoint report bad text by throwing UsageError, which becomes
    // the Fail message below.
    try {
        options.maps = maps;
        options.method = routetool::ParseMethod(method);
        for (const std::string& avoid : avoids)
            options.avoids.push_back(routetool::ParseAvoid(avoid));
        if (!pairs.empty()) {
            // Pairs mode prints its own CSV, so single-route ends and JSON are refused with it.
            if (!from.empty() || !to.empty() || options.json)
                return command.Fail("--pairs goes without --from, --to and --json");
            options.pairs = pairs;
        } else {
            if (from.empty() || to.empty())
                return command.Fail("--from and --to are needed, or --pairs");
            options.from = routetool::ParsePoint(from, "--from");
            options.to = routetool::ParsePoint(to, "--to");
        }
    } catch (const routetool::UsageError& error) {
        return command.Fail(error.what());
    }
    // One route without a drive ends the process as soon as its answer is out: the
    // maps, the router and the heap are the system's to take back, not taken apart
    // block by block first.
    options.endsWithProcess = !options.guide && options.pairs.empty();
    // Run reports usage problems with 2, other failures with 1, and a route not found or a drive
    // that did not arrive with 1.
    const int status = routetool::Run(options, std::cout, std::cerr);
    // Only a single route without a drive skips the normal return and the destructors it would
    // run.
    if (!options.endsWithProcess)
        return status;
    // std::_Exit skips atexit handlers and static destructors, so no stream would be flushed for
    // us: C++ streams and every C stream are flushed by hand first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
