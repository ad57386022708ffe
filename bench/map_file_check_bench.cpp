// The map folder's check on the largest extract (north Bayreuth): as the program's
// start and every reader make it (every block of the grid files inflated), the same
// on the host's files with and without the blocks inflated, and the map database's
// opening that follows the check.
//   build/release/bin/map_file_check_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "bench/mapdb_bench_maps.h"
#include "formats/map_file_lengths.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/mapdb/map_file_check.h"

namespace {

namespace fs = std::filesystem;

fs::path g_maps;

void BM_StartCheck(benchmark::State& state) {
    for (auto _ : state) {
        if (!FirstRefusedMapFile(ContainerCheck::kWith).name.empty()) {
            state.SkipWithError("the check refused the map");
            return;
        }
    }
}
BENCHMARK(BM_StartCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostCheck(benchmark::State& state) {
    const bool blocks = state.range(0) != 0;
    for (auto _ : state) {
        const auto checks = formats::map_files::CheckHostMapFolder(
            g_maps, blocks ? CheckedBlockInflater() : formats::map_files::BlockInflater{});
        benchmark::DoNotOptimize(checks.data());
    }
}
BENCHMARK(BM_HostCheck)
    ->ArgName("blocks")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The opening the start's check serves: the folder marked checked, as after the start.
void BM_OpenAfterTheCheck(benchmark::State& state) {
    for (auto _ : state) {
        CMapDatabase db;
        db.NoteFilesChecked(g_dataFolder);
        if (db.Open() != 0) {
            state.SkipWithError("the map database refused the map");
            return;
        }
    }
}
BENCHMARK(BM_OpenAfterTheCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    fs::path base;
    if (const int built = mapdb_bench::BuildExtractMaps(
            "map_file_check_bench", "north-bayreuth.osm.gz", discmaker::kDefaultOsmState, {}, base);
        built != 0)
        return built < 0 ? 0 : 1;
    g_maps = base / "Maps";
    uintmax_t bytes = 0;
    for (const char* name : {"mapdata1.biz", "mapdatat.biz", "mapdata2.biz", "polygons.biz"})
        bytes += fs::file_size(g_maps / name);
    std::printf("grid files: %ju bytes\n", bytes);
    const bool ran = mapdb_bench::RunBenchmarks(argc, argv);
    mapdb_bench::RemoveExtractMaps(base);
    return ran ? 0 : 1;
}
