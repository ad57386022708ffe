/*
 * Builds device maps for tests. The GeneratedDeviceMaps constructor builds discs from a network
 * inside throwaway roots, runs the headless map generation, and copies the produced files into a
 * folder of its own. Its destructor removes that folder. MapsOfSharedExtract keeps one network and
 * one set of maps per extract file for the life of the program. SetDataFolder writes a folder's
 * host path, with a trailing slash, into the zero-terminated g_dataFolder.
 */
#include "tests/support/device_maps.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>

#include "pathlume/foundation/app_services.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/roots.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tools/discmaker/osm.h"
#include "tools/mkmaps/mkmaps.h"

namespace testing_support {

namespace fs = std::filesystem;

GeneratedDeviceMaps::GeneratedDeviceMaps(discmaker::Network network,
                                         const discmaker::BuildOptions& options,
                                         const std::string& name) {
    // The process id and the object's address make the name distinct across test programs running
    // at once and across objects within one program.
    folder_ = fs::temp_directory_path() / ("pathlume-" + name + "-" + std::to_string(::getpid()) +
                                           "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(folder_);  // a dead process's leftover of the same name
    fs::create_directories(folder_);
    // The generation runs in roots of its own, gone once the files are copied out.
    TempRoots roots;
    discmaker::BuildDiscs(network, roots.base() / "disc", options);
    std::ostringstream out, err;
    const mkmaps::Figures figures =
        mkmaps::Generate({roots.base() / "disc", roots.base() / "maps", {}}, out, err);
    // The side is set before the failure check, so it is the device side even when the constructor
    // throws.
    platform::SetCurrentSide(platform::Side::Device);
    if (!figures.completed)
        throw std::runtime_error("map generation failed: " + err.str());
    // The files are copied out before the roots are destroyed at the end of the constructor.
    for (const fs::directory_entry& entry : fs::directory_iterator(roots.base() / "maps"))
        fs::copy_file(entry.path(), folder_ / entry.path().filename());
}

GeneratedDeviceMaps::~GeneratedDeviceMaps() {
    // The error_code overload keeps a removal failure from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void SetDataFolder(const fs::path& folder) {
    if (folder.empty()) {
        g_dataFolder[0] = 0;
        return;
    }
    // A folder "/tmp/x" is written as "/tmp/x/", followed by a terminating zero.
    const std::u16string text = platform::HostPathText(folder) + u"/";
    std::copy(text.begin(), text.end(), g_dataFolder);
    g_dataFolder[text.size()] = 0;
}

SharedExtractMaps& MapsOfSharedExtract(const std::string& file) {
    // This map is static, so entries live until the program exits; std::map nodes never move, so
    // returned references stay valid.
    static std::map<std::string, SharedExtractMaps> made;
    SharedExtractMaps& maps = made[file];
    // If generation threw on an earlier call, this entry's maps pointer is still null, and this
    // call reads and generates again.
    if (!maps.maps) {
        maps.network = discmaker::ReadOsm(SharedOsmFolder() / file);
        maps.maps = std::make_unique<GeneratedDeviceMaps>(maps.network, discmaker::BuildOptions{},
                                                          "extract-" + file);
    }
    return maps;
}

}  // namespace testing_support
