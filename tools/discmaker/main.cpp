// discmaker: writes the data discs of the desktop map installer from the built-in
// town or from an OpenStreetMap extract.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "tools/discmaker/disc_builder.h"
#include "tools/discmaker/osm.h"
#include "tools/discmaker/progress.h"
#include "tools/discmaker/town.h"
#include "tools/mkmaps/mkmaps.h"

namespace {

// The usage text: printed whole to stdout for --help, and after every usage error on stderr. Its
// options are the ones registered with the parser in main.
const char kUsage[] =
    "usage: discmaker [--town SEED --size N | --osm FILE [--state CODE]] [--osm-out FILE] OUT\n"
    "\n"
    "Writes complete data discs under OUT: the program-folder files (cdinfo.ini,\n"
    "mh.ini, region data, size tables, city lists) and the discs OUT/CD1 to OUT/CD3.\n"
    "\n"
    "  --town SEED     build the made-up town of that seed (the default, seed 1)\n"
    "  --size N        about N links in the town (default 400, at least 100)\n"
    "  --osm FILE      build from an OpenStreetMap extract (.osm, .osm.gz, .osm.bz2, .osm.pbf)\n"
    "  --state CODE    the built-in state or province the extract is filed under\n"
    "                  (two letters, such as CA or ON); without it the region the\n"
    "                  extract's boundaries and addresses name (AL when none)\n"
    "  --osm-out FILE  also write the network that went onto the discs as OpenStreetMap\n"
    "                  (PBF when FILE ends in .osm.pbf, else XML)\n"
    "  --help          show this text\n"
    "\n"
    "The last line gives the region an extract is filed under and why, links,\n"
    "nodes, names, points of interest, addresses placed\n"
    "of those read, km of road per road class, bytes written and seconds.\n";

// The codes --state takes, for a message that needs them.
std::string StateCodes() {
    std::string codes;
    std::set<std::string> listed;
    // BuiltInStates may list one code more than once; the set keeps each code once, in the order
    // first met. For example, states AL, CA, CA give "the codes are AL, CA", with a leading space
    // before the first code and ", " between codes.
    for (const discmaker::BuiltInState& state : discmaker::BuiltInStates()) {
        if (listed.insert(state.code).second)
            codes += (codes.empty() ? " " : ", ") + std::string(state.code);
    }
    return "the codes are" + codes;
}

// The exit status 2 marks a bad command line, apart from the 1 that main returns when a build
// fails.
int Usage(const std::string& error) {
    std::fprintf(stderr, "discmaker: %s\n\n%s", error.c_str(), kUsage);
    return 2;
}

// Accepts only a whole decimal text inside [min, max]. strtoll skips leading blanks and takes a
// sign, so " 7" passes, but "7x" fails because end must land on the terminator. Out-of-range text
// sets errno. On failure `value` is left untouched, so the caller's default stands.
bool ParseNumber(const std::string& text, long long min, long long max, long long* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno only on error, so it must be cleared first.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *value = v;
    return true;
}

// The island region's device files are copied, not converted, by the installer:
// they are made here by a generation run on the finished discs, as for any region.
uint64_t PrebuildRegion(const discmaker::Network& network, const discmaker::DiscLayout& layout,
                        const std::filesystem::path& folder) {
    // The generation runs only when some region carries the number kPrebuiltRegion; otherwise the
    // region adds no bytes.
    bool present = false;
    for (const discmaker::Region& region : network.regions)
        present = present || region.number == discmaker::kPrebuiltRegion;
    if (!present)
        return 0;
    mkmaps::PrivateDesktop desktop;
    // Both generator streams go into one string, which is shown only when the generation fails.
    std::ostringstream quiet;
    mkmaps::Figures figures =
        mkmaps::Generate({layout.out, folder, {discmaker::kPrebuiltRegion}}, quiet, quiet);
    if (!figures.completed)
        throw std::runtime_error("the island region's files could not be made:\n" + quiet.str());
    return figures.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken first, so that both the progress clock and the final seconds cover the whole run,
    // reading the input included.
    const auto start = std::chrono::steady_clock::now();
    // Memory: each reader thread would keep a malloc arena of freed buffers, and
    // libosmium queues 20 decoded blocks ahead unless told otherwise; two arenas and
    // four blocks take a fifth less on a town of 276,000 links, at the same speed.
    mallopt(M_ARENA_MAX, 2);
    // The last argument 0 keeps any value already set in the environment.
    setenv("OSMIUM_MAX_INPUT_QUEUE_SIZE", "4", 0);
    setenv("OSMIUM_MAX_OSMDATA_QUEUE_SIZE", "4", 0);
    // The second argument says whether stderr is a terminal. The callback gives the seconds since
    // start.
    discmaker::Progress progress(std::cerr, isatty(fileno(stderr)) != 0, [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    // One reporting function, handed to both ReadOsm and BuildDiscs, so every phase updates the
    // same progress line.
    const discmaker::ProgressReport report = [&progress](const std::string& phase, double share) {
        progress.Update(phase, share);
    };
    std::string seedText, sizeText, osmFile, stateCode, osmOut, out;
    bool help = false;
    // What an option without its value lacks, for the usage error.
    const std::pair<const char*, const char*> needs[] = {
        {"--town", "a seed"},  {"--size", "a number of links"}, {"--osm", "a file"},
        {"--state", "a code"}, {"--osm-out", "a file"},
    };
    CLI::App app{"discmaker"};
    app.set_help_flag();  // the usage text is the tool's own
    app.allow_extras();   // unknown options and a second folder are named below
    app.add_flag("-h,--help", help);
    // TakeLast: a repeated option keeps its last value, so "--size 200 --size 300" gives 300.
    app.add_option("--town", seedText)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--size", sizeText)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--osm", osmFile)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--state", stateCode)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--osm-out", osmOut)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // The first bare argument fills OUT; allow_extras leaves any later ones in remaining().
    app.add_option("OUT", out);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
        const std::string what = e.what();
        for (const auto& [option, need] : needs) {
            if (what.rfind(std::string(option) + ":", 0) == 0) {
                std::string error = std::string(option) + " needs " + need;
                if (std::string(option) == "--state")
                    error += "; " + StateCodes();
                return Usage(error);
            }
        }
        return Usage(what);
    } catch (const CLI::ParseError& e) {
        return Usage(e.what());
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Any extra longer than one character that starts with '-' is an unknown option. A lone "-"
    // falls through and counts as a folder.
    for (const std::string& extra : app.remaining()) {
        if (extra.size() > 1 && extra[0] == '-')
            return Usage("unknown option " + extra);
    }
    // OUT already took the first folder, so any leftover here is a second one.
    if (!app.remaining().empty())
        return Usage("more than one output folder given");
    if (out.empty())
        return Usage("no output folder given");
    if (!osmFile.empty() && (!seedText.empty() || !sizeText.empty())) {
        return Usage("--osm cannot be combined with --town or --size");
    }
    if (osmFile.empty() && !stateCode.empty())
        return Usage("--state goes with --osm");

    try {
        discmaker::Network network;
        std::string stateShown;
        if (!osmFile.empty()) {
            std::error_code ec;
            // The error_code form does not throw. A failed check reads as false and is reported as
            // a missing file.
            if (!std::filesystem::exists(osmFile, ec)) {
                std::fprintf(stderr, "discmaker: cannot read %s: no such file\n", osmFile.c_str());
                return 1;
            }
            // The code is checked only with --osm; an empty code leaves the region choice to
            // ReadOsm.
            if (!stateCode.empty() && !discmaker::FindBuiltInState(stateCode)) {
                return Usage("\"" + stateCode + "\" is not a built-in state or province code; " +
                             StateCodes());
            }
            network = discmaker::ReadOsm(osmFile, stateCode, report);
            // The region chosen and its reason, shown on the final figures line.
            stateShown = network.regionChoice;
        } else {
            // These defaults, seed 1 and 400 links, are the ones the usage text states.
            long long seed = 1, size = 400;
            // The seed may be any whole number from 0 to 2^62.
            if (!seedText.empty() && !ParseNumber(seedText, 0, (1LL << 62), &seed)) {
                return Usage("the seed must be a whole number from 0");
            }
            if (!sizeText.empty() &&
                !ParseNumber(sizeText, discmaker::kMinTownSize, discmaker::kMaxTownSize, &size)) {
                return Usage("the size must be a whole number from " +
                             std::to_string(discmaker::kMinTownSize) + " to " +
                             std::to_string(discmaker::kMaxTownSize));
            }
            network = discmaker::BuildTown(static_cast<uint64_t>(seed), static_cast<int>(size));
        }
        discmaker::BuildOptions options;
        // PrebuildRegion is passed to BuildDiscs as a callback, not called here.
        options.prebuildRegion = PrebuildRegion;
        options.progress = report;
        discmaker::BuildFigures figures = discmaker::BuildDiscs(network, out, options);
        figures.state = stateShown;
        // Written after BuildDiscs, from the network in the state that build left it.
        if (!osmOut.empty()) {
            report("writing " + osmOut, 0);
            discmaker::WriteOsm(network, osmOut);
        }
        // Cleared before the warnings and the result line, so that they do not share a line with
        // the progress display.
        progress.Clear();
        for (const std::string& warning : network.warnings)
            std::fprintf(stderr, "discmaker: warning: %s\n", warning.c_str());
        // The whole run, reading the input included.
        figures.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s\n", discmaker::FiguresLine(figures).c_str());
        return 0;
    } catch (const std::exception& e) {
        progress.Clear();
        std::fprintf(stderr, "discmaker: %s\n", e.what());
        return 1;
    }
}
