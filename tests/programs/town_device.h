// The end-to-end runs' device root: scripts/make-device on the built-in town 1,1500
// from the debug build, devroot on it, the car's place and a destination a given
// distance away.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/programs/program_run.h"
#include "tests/programs/town_places.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"
#include "tools/discmaker/town.h"

namespace programs_test {

// Sets values on the device root `root` with devroot ("NAME TYPE:VALUE" under the
// settings key, or "'KEY' NAME TYPE:VALUE"): the first value devroot refused with its
// complaint, empty when it took them all.
inline std::string SetOnDevice(const fs::path& root, const fs::path& base,
                               const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        const bool keyed = value.compare(0, 1, "'") == 0;
        const testing_support::ToolRun run = testing_support::RunTool(
            Quoted(BinFolder() / "devroot"),
            Quoted(root) + " set " + (keyed ? value : std::string(kSettings) + " " + value), base);
        if (run.status != 0)
            return value + ": " + run.err;
    }
    return "";
}

// A device root in `base`/device made by make-device from a shared OpenStreetMap
// extract, the car waiting for a fix and no voice words.
struct ExtractDevice {
    ExtractDevice(const fs::path& folder, const std::string& name)
        : base(folder),
          root(folder / "device"),
          extract(testing_support::SharedOsmFolder() / name) {}

    // Why the device cannot be made here; empty when it can.
    std::string Missing() const {
        if (!fs::exists(extract))
            return "no " + extract.string() + ": the shared OpenStreetMap data is not here";
        if (!VoiceGeneratorInstalled())
            return "espeak-ng is not installed: no voice prompts for the device";
        return "";
    }
    testing_support::ToolRun Make() const {
        return testing_support::RunTool(
            Quoted(testing_support::RepositoryFolder() / "scripts" / "make-device"),
            "--osm " + Quoted(extract) + " --words 0,wait4gps --preset debug " + Quoted(root),
            base);
    }
    std::string Set(const std::vector<std::string>& values) const {
        return SetOnDevice(root, base, values);
    }
    // The build `name` (pathlumeVGA.exe...) on the device.
    fs::path Program(const std::string& name) const {
        return root / "Program Files" / "Zanter" / "Wayscribe" / name;
    }

    fs::path base, root, extract;
};

struct TownDevice {
    // The root in `base`/device; the destination the last street about `metres` from
    // the car.
    TownDevice(const fs::path& folder, double metres)
        : base(folder),
          root(folder / "device"),
          town(discmaker::BuildTown(1, 1500)),
          car(CarPlace(town)),
          destination(StreetAbout(town, car, metres)) {}

    // make-device's run with the further options (the words, say).
    testing_support::ToolRun Make(const std::string& options) const {
        const fs::path make = testing_support::RepositoryFolder() / "scripts" / "make-device";
        return testing_support::RunTool(
            Quoted(make), "--town 1,1500 " + options + " --preset debug " + Quoted(root), base);
    }
    testing_support::ToolRun Devroot(const std::string& args) const {
        return testing_support::RunTool(Quoted(BinFolder() / "devroot"), Quoted(root) + " " + args,
                                        base);
    }
    // Puts the car at its place at the start and sets the other values ("NAME
    // TYPE:VALUE" under the settings key, or "'KEY' NAME TYPE:VALUE"): as SetOnDevice.
    std::string PlaceCarAndSet(const std::vector<std::string>& values) const {
        std::vector<std::string> all = {"LastLat float:" + std::to_string(car.lat),
                                        "LastLon float:" + std::to_string(car.lon)};
        all.insert(all.end(), values.begin(), values.end());
        return SetOnDevice(root, base, all);
    }
    // The route tool's answer from the car to the destination on the root's maps.
    testing_support::ToolRun Route(const std::string& options) const {
        const fs::path maps = root / "Storage Card" / "Zanter Wayscribe" / "Maps";
        return testing_support::RunTool(Quoted(BinFolder() / "route"),
                                        "--maps " + Quoted(maps) + " --from " + Position(car) +
                                            " --to " + Position(destination) + " " + options,
                                        base);
    }
    fs::path Program() const {
        return root / "Program Files" / "Zanter" / "Wayscribe" / "pathlumeQVGA.exe";
    }

    fs::path base, root;
    discmaker::Network town;
    discmaker::LatLon car, destination;
};

// A test on a fresh town device, its destination 1500 m from the car, made with the
// car waiting for a fix and no voice words; skipped where espeak-ng, which make-device
// needs for the prompts, is missing.
class TownDeviceTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!VoiceGeneratorInstalled())
            GTEST_SKIP() << "espeak-ng is not installed: no voice prompts for the device";
        const testing_support::ToolRun made = device_.Make("--words 0,wait4gps");
        ASSERT_EQ(made.status, 0) << made.err;
    }
    testing_support::TempRoots roots_;
    const TownDevice device_{roots_.base(), 1500};
};

}  // namespace programs_test
