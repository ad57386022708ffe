// A byte-flip campaign over the sixteen files of one map: each case copies the whole
// folder, flips bytes of one file, and puts the folder through the program's start
// check (in a child process of its own) and the tools that read a map folder
// (mapstat, geocode, route, render, gpslog on an empty log). Each case ends in one
// of: accepted silently by every reader, refused by every reader naming the file
// that was flipped, refused by some readers only (the others answered), refused
// naming another file or none, or a crash or a hang of some reader.
//
// Single flips: --flips N random bytes of each file, one at a time, each XORed with
// a random non-zero value. Block flips: --block FILE:WHICH[:COUNT] flips COUNT
// (default 3) random bytes of the zlib stream of one block of a grid file (WHICH is
// first, middle or last in file order), --flips N times, each time tried until the
// stream still inflates to its raw size with other bytes in it.
//
//   build/release/bin/map_flip_campaign --maps MAPS --bin build/release/bin
//       --from 42.5078,1.5211 --to 42.5355,1.5827 --flips 20   (one line; Andorra)
//
// Not a test: it runs by hand, in the release build, and takes minutes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/compressed_block.h"
#include "formats/little_endian.h"
#include "formats/map_container.h"
#include "formats/map_set.h"
#include "pathlume/foundation/app_services.h"
#include "pathlume/mapdb/map_file_check.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/roots.h"
#include "tests/support/map_damage.h"

namespace {

namespace fs = std::filesystem;
namespace container = formats::map_container;
namespace block = formats::compressed_block;

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void WriteAll(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string FileName(const char16_t* name) {
    return fs::path(std::u16string(name)).string();
}

// What one reader did with a folder.
struct Run {
    int status = 0;  // exit status; -1 killed by a signal
    bool hung = false;
    bool crashed = false;
    std::string said;  // what it wrote on stderr
};

// Runs `argv` with stdout to /dev/null and stderr to `err`, for at most `seconds`.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& err) {
    const pid_t child = fork();
    if (child != 0)
        return child;
    setpgid(0, 0);
    const int out = open("/dev/null", O_WRONLY);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(errFd, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

Run Finish(pid_t child, const fs::path& err, Clock::time_point deadline) {
    Run run;
    int status = 0;
    while (true) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (Clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            run.hung = true;
            break;
        }
        usleep(5000);
    }
    if (!run.hung) {
        if (WIFSIGNALED(status)) {
            run.status = -1;
            run.crashed = true;
        } else {
            run.status = WEXITSTATUS(status);
        }
    }
    const std::vector<uint8_t> said = ReadAll(err);
    run.said.assign(said.begin(), said.end());
    if (run.said.find("Sanitizer") != std::string::npos ||
        run.said.find("runtime error") != std::string::npos)
        run.crashed = true;
    return run;
}

// The start's check of the folder, in a child so that a crash is one case's.
pid_t SpawnStartCheck(const fs::path& maps, const fs::path& err) {
    const pid_t child = fork();
    if (child != 0)
        return child;
    setpgid(0, 0);
    const std::u16string text = platform::HostPathText(maps) + u"/";
    std::copy(text.begin(), text.end(), g_dataFolder);
    g_dataFolder[text.size()] = 0;
    const std::string refused = fs::path(FirstRefusedMapFile(ContainerCheck::kWith).name).string();
    std::ofstream(err) << (refused.empty() ? "" : "refused " + refused + "\n");
    _exit(refused.empty() ? 0 : 1);
}

struct Reader {
    std::string name;
    std::vector<std::string> argv;  // empty: the start's check
};

std::vector<Reader> Readers(const fs::path& bin, const fs::path& maps, const fs::path& work,
                            const std::string& from, const std::string& to) {
    std::ofstream(work / "empty.nmea");
    const std::string folder = maps.string();
    return {
        {"start", {}},
        {"mapstat", {(bin / "mapstat").string(), folder}},
        {"geocode", {(bin / "geocode").string(), "--maps", folder, "--at", from}},
        {"route", {(bin / "route").string(), "--maps", folder, "--from", from, "--to", to}},
        {"render",
         {(bin / "render").string(), "--maps", folder, "--at", from, "--size", "240x320", "--out",
          (work / "frame.png").string()}},
        {"gpslog",
         {(bin / "gpslog").string(), "--raw", (work / "empty.nmea").string(), "--maps", folder}},
    };
}

std::vector<Run> RunReaders(const std::vector<Reader>& readers, const fs::path& maps,
                            const fs::path& work, int seconds) {
    std::vector<std::pair<pid_t, fs::path>> children;
    for (const Reader& reader : readers) {
        const fs::path err = work / (reader.name + ".err");
        children.emplace_back(
            reader.argv.empty() ? SpawnStartCheck(maps, err) : Spawn(reader.argv, err), err);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    std::vector<Run> runs;
    for (const auto& [child, err] : children)
        runs.push_back(Finish(child, err, deadline));
    return runs;
}

enum Outcome { kSilent, kRight, kSplit, kWrong, kCrash, kOutcomes };
const char* const kOutcomeNames[kOutcomes] = {
    "accepted silently", "refused naming the right file", "refused by some readers only",
    "refused naming another file or none", "crash or hang"};

struct Verdict {
    Outcome outcome = kSilent;
    std::string detail;  // per reader: what it did
};

// Whether a reader's stderr says something is wrong that it did not say of the whole
// map (its figures differ from run to run).
bool Complains(const std::string& said, const std::string& wholeSaid) {
    std::vector<std::string> markers = {"cannot", "damaged",    "not whole", "corrupted",
                                        "Error",  "incomplete", "could not"};
    for (const char16_t* name : formats::map_set::kFileNames)
        markers.push_back(FileName(name));
    for (const std::string& marker : markers) {
        if (said.find(marker) != std::string::npos && wholeSaid.find(marker) == std::string::npos)
            return true;
    }
    return false;
}

Verdict Judge(const std::vector<Reader>& readers, const std::vector<Run>& runs,
              const std::vector<Run>& baseline, const std::string& flipped) {
    Verdict verdict;
    int refused = 0, right = 0, wrong = 0;
    bool crash = false;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        std::string what;
        if (run.hung || run.crashed) {
            crash = true;
            what = run.hung ? "hang" : "crash";
        } else if (run.status == baseline[i].status && !Complains(run.said, baseline[i].said)) {
            what = "accepted";
        } else {
            ++refused;
            std::vector<std::string> named;
            for (const char16_t* name : formats::map_set::kFileNames) {
                if (run.said.find(FileName(name)) != std::string::npos)
                    named.push_back(FileName(name));
            }
            const bool namesIt = std::count(named.begin(), named.end(), flipped) > 0;
            namesIt ? ++right : ++wrong;
            what = named.empty() ? "refused naming none" : "refused naming";
            for (const std::string& name : named)
                what += " " + name;
        }
        verdict.detail += (i == 0 ? "" : "; ") + readers[i].name + ": " + what;
    }
    if (crash)
        verdict.outcome = kCrash;
    else if (refused == 0)
        verdict.outcome = kSilent;
    else if (wrong > 0)
        verdict.outcome = kWrong;
    else if (right == static_cast<int>(runs.size()))
        verdict.outcome = kRight;
    else
        verdict.outcome = kSplit;
    return verdict;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"map_flip_campaign: byte flips in a map folder through every reader"};
    std::string maps, bin, from, to, work, out;
    int flips = 20, seconds = 120;
    unsigned seed = 1;
    std::vector<std::string> files, blocksAsked;
    app.add_option("--maps", maps, "a whole map folder")->required();
    app.add_option("--bin", bin, "where the tools are")->required();
    app.add_option("--from", from, "LAT,LON of a road of the map")->required();
    app.add_option("--to", to, "LAT,LON of another")->required();
    app.add_option("--flips", flips, "cases per file (or per block)");
    app.add_option("--seed", seed, "the first case's seed");
    app.add_option("--files", files, "only these files")->delimiter(',');
    app.add_option("--block", blocksAsked, "FILE:first|middle|last[:COUNT] flips in one block");
    app.add_option("--work", work, "a folder for the cases (default: a temporary one)");
    app.add_option("--seconds", seconds, "a reader's time before it counts as hung");
    app.add_option("--out", out, "each case's line to this file");
    CLI11_PARSE(app, argc, argv);

    if (work.empty()) {
        std::string pattern = (fs::temp_directory_path() / "flip-campaign-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return 1;
        work = pattern;
    }
    platform::SetDeviceRoot(fs::path(work) / "device");
    const fs::path folder = fs::path(work) / "Maps";
    std::ofstream log;
    if (!out.empty())
        log.open(out);

    std::map<std::string, std::vector<uint8_t>> whole;
    for (const char16_t* name : formats::map_set::kFileNames)
        whole[FileName(name)] = ReadAll(fs::path(maps) / FileName(name));
    auto lay = [&] {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, bytes] : whole)
            WriteAll(folder / name, bytes);
    };
    const std::vector<Reader> readers = Readers(bin, folder, work, from, to);
    lay();
    const std::vector<Run> baseline = RunReaders(readers, folder, work, seconds);
    for (size_t i = 0; i < readers.size(); ++i) {
        if (baseline[i].hung || baseline[i].crashed) {
            std::fprintf(stderr, "%s fails on the whole map: %s\n", readers[i].name.c_str(),
                         baseline[i].said.c_str());
            return 1;
        }
    }

    // One set of counts per file or block asked.
    std::map<std::string, std::array<int, kOutcomes>> counts;
    std::map<std::string, int> inflatingWhole;
    auto record = [&](const std::string& what, const std::string& flipped, const std::string& how,
                      bool* inflates) {
        const std::vector<Run> runs = RunReaders(readers, folder, work, seconds);
        const Verdict verdict = Judge(readers, runs, baseline, flipped);
        ++counts[what][verdict.outcome];
        const std::string line = what + " " + how + (inflates && *inflates ? " inflates" : "") +
                                 ": " + kOutcomeNames[verdict.outcome] + " (" + verdict.detail +
                                 ")";
        if (log.is_open())
            log << line << '\n' << std::flush;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };

    std::mt19937 random(seed);
    if (blocksAsked.empty()) {
        for (const char16_t* name : formats::map_set::kFileNames) {
            const std::string file = FileName(name);
            if (!files.empty() && std::count(files.begin(), files.end(), file) == 0)
                continue;
            counts[file];
            const std::vector<uint8_t>& bytes = whole[file];
            for (int i = 0; i < flips && !bytes.empty(); ++i) {
                lay();
                std::vector<uint8_t> flipped = bytes;
                const size_t at =
                    std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
                const auto by =
                    static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 255)(random));
                flipped[at] ^= by;
                WriteAll(folder / file, flipped);
                char how[64];
                std::snprintf(how, sizeof how, "byte %zu ^0x%02X", at, by);
                record(file, file, how, nullptr);
            }
        }
    }
    for (const std::string& asked : blocksAsked) {
        std::stringstream parts(asked);
        std::string file, which, count = "3";
        std::getline(parts, file, ':');
        std::getline(parts, which, ':');
        std::getline(parts, count, ':');
        const std::vector<uint8_t>& bytes = whole[file];
        const std::vector<uint32_t> blocks = testing_support::BlockOffsets(bytes);
        if (blocks.empty()) {
            std::fprintf(stderr, "%s has no blocks\n", file.c_str());
            return 1;
        }
        const size_t index = which == "first"  ? 0
                             : which == "last" ? blocks.size() - 1
                                               : blocks.size() / 2;
        const uint32_t at = blocks[index];
        const uint32_t packed = formats::LoadU32(bytes.data() + at + block::kPackedSizeOffset);
        counts[asked];
        const std::vector<uint8_t> sound = testing_support::InflatedWhole(bytes, at);
        for (int i = 0; i < flips; ++i) {
            lay();
            // Flips that leave a stream inflating to its raw size with other bytes in
            // it, which only the decoded records can tell: tried until such a one.
            std::vector<uint8_t> flipped;
            std::string how;
            for (int attempt = 0; attempt < 100000; ++attempt) {
                flipped = bytes;
                how = "block at " + std::to_string(at) + " bytes";
                for (int n = 0; n < std::stoi(count); ++n) {
                    const size_t offset =
                        at + block::kHeadSize +
                        std::uniform_int_distribution<size_t>(0, packed - 1)(random);
                    const auto by =
                        static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 255)(random));
                    flipped[offset] ^= by;
                    char one[32];
                    std::snprintf(one, sizeof one, " %zu^0x%02X", offset, by);
                    how += one;
                }
                const std::vector<uint8_t> inflated = testing_support::InflatedWhole(flipped, at);
                if (!inflated.empty() && inflated != sound)
                    break;
            }
            bool inflates = true;
            inflatingWhole[asked] += 1;
            WriteAll(folder / file, flipped);
            record(asked, file, how, &inflates);
        }
    }

    std::printf("\n%-28s %8s %8s %8s %8s %8s\n", "flipped", "silent", "right", "split", "wrong",
                "crash");
    std::array<int, kOutcomes> total{};
    for (const auto& [what, count] : counts) {
        std::printf("%-28s %8d %8d %8d %8d %8d", what.c_str(), count[kSilent], count[kRight],
                    count[kSplit], count[kWrong], count[kCrash]);
        if (inflatingWhole.count(what))
            std::printf("   (%d inflate to their raw size)", inflatingWhole[what]);
        std::printf("\n");
        for (int o = 0; o < kOutcomes; ++o)
            total[o] += count[o];
    }
    std::printf("%-28s %8d %8d %8d %8d %8d\n", "all", total[kSilent], total[kRight], total[kSplit],
                total[kWrong], total[kCrash]);
    if (out.empty() && fs::path(work).filename().string().rfind("flip-campaign-", 0) == 0)
        fs::remove_all(work);
    return 0;
}
