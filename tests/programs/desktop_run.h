// A desktop root made by scripts/make-desktop and mapferry.exe run headless on it
// under a script: the fixture of the installer's end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include "formats/namdict.h"
#include "tests/programs/program_run.h"
#include "tests/support/cradle_child.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace programs_test {

// Taps on the sheet's menu bar and File's popup, in screen pixels.
inline const std::string kFileEntry = "139 132";
inline const std::string kAboutItem = "160 153";
inline const std::string kExitItem = "160 173";

// Script lines that leave the installer as a user does once `text` is drawn: File on
// the menu bar, then Exit.
inline std::string ExitWhen(const std::string& text) {
    return "when " + text + " tap " + kFileEntry + "\nwhen Exit tap " + kExitItem + "\n";
}

// A script line that waits until the box that says `text` (the completion box), which a
// queued answer taps as it shows, has gone (a tap on the sheet under it would not reach the sheet);
// its shot is kept in `shot`.
inline std::string AfterBox(const std::string& text, const fs::path& shot) {
    return "when \"" + text + "\" shot " + shot.string() + "\n";
}
inline std::string AfterCompletionBox(const fs::path& shot) {
    return AfterBox("Map Installation Completed.", shot);
}

// Script lines from the start to a target chosen for a region of the tree: `answer`
// answers the boxes on the way, the welcome is closed, `region` picked, then `target`.
inline std::string RegionOnto(int answer, const std::string& region, const std::string& target) {
    return "answer " + std::to_string(answer) +
           "\nwhen INFORMATION press 1018\n"
           "when \"Click on the Region\" pick 1001 " +
           region + "\nwhen Total pick 1022 " + target + "\n";
}

// The region dictionary of the map installed in `maps`; empty when it does not read.
inline std::optional<formats::namdict::Dictionary> InstalledDictionary(const fs::path& maps) {
    const std::string bytes = Slurp(maps / "namdict.bin");
    return formats::namdict::Decode(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

class DesktopTest : public testing::Test {
  protected:
    // A desktop root from the disc builder's `source` arguments, with the debug build's
    // programs.
    void MakeDesktop(const std::string& source) {
        root_ = roots_.base() / "desktop";
        const fs::path script = testing_support::RepositoryFolder() / "scripts" / "make-desktop";
        testing_support::ToolRun made = testing_support::RunTool(
            Quoted(script), source + " --preset debug " + Quoted(root_), roots_.base());
        ASSERT_EQ(made.status, 0) << made.err;
        program_ = root_ / "C" / "Program Files" / "Zanter" / "Wayscribe mapferry" / "mapferry.exe";
        ASSERT_TRUE(fs::exists(program_));
    }

    // Runs the installer on the desktop root under the script; its exit status. The
    // screen as the program ended is left in LastScreen().
    int Run(const std::string& script, std::string* err) {
        const fs::path file = roots_.base() / "script.txt";
        std::ofstream(file) << script;
        fs::remove(LastScreen());
        Child child(
            program_, {},
            {"MAPFERRY_ROOT=" + root_.string(), "PATHLUME_BACKEND=headless",
             "PATHLUME_SCRIPT=" + file.string(), "PATHLUME_SCREENSHOT=" + LastScreen().string()},
            roots_.base() / "err.txt");
        // Beyond a script's own 60 s waits: a whole install through the cradle runs
        // past a minute on a loaded machine.
        const int status = child.Wait(std::chrono::seconds(150));
        *err = child.Errors();
        return status;
    }

    fs::path LastScreen() const { return roots_.base() / "last.png"; }
    fs::path Maps() const { return root_ / "C" / "Zanter Wayscribe" / "Maps"; }

    // The town's handheld, made by make-device, whose card holds the town's map.
    void MakeDevice() {
        device_ = roots_.base() / "device";
        const fs::path script = testing_support::RepositoryFolder() / "scripts" / "make-device";
        testing_support::ToolRun made = testing_support::RunTool(
            Quoted(script), "--town 1,300 --words none --preset debug " + Quoted(device_),
            roots_.base());
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // The town's handheld in a cradle that the installer reaches.
    void CradleTheDevice() {
        MakeDevice();
        ASSERT_FALSE(HasFatalFailure());
        cradle_.emplace(device_, std::vector<std::string>{}, roots_.base() / "cradle.dock");
        ASSERT_TRUE(cradle_->Ready()) << cradle_->Errors();
        cradle_->UseForDesktop();
    }
    fs::path CardMaps() const { return device_ / "Storage Card" / "Zanter Wayscribe" / "Maps"; }

    testing_support::TempRoots roots_;
    fs::path root_;
    fs::path program_;
    fs::path device_;
    std::optional<testing_support::CradleChild> cradle_;
};

}  // namespace programs_test
