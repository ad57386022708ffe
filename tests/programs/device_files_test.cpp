// scripts/programs.sh is the one list of what a device root takes from the build: the
// demo builds its targets and make-device copies its files. make-device run in a copy
// of the checkout whose bin folder holds only the listed files must make a whole root,
// so a file make-device (or the package cabinstall installs) comes to need without
// the list naming it fails here, not in a newcomer's first demo.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/programs/program_run.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace programs_test {
namespace {

// The files of one of programs.sh's lists, read by the shell that the scripts use.
std::vector<std::string> ListedFiles(const fs::path& repo, const fs::path& folder,
                                     const std::string& list) {
    const fs::path lister = folder / "list.sh";
    std::ofstream(lister) << ". " << Quoted(repo / "scripts" / "programs.sh") << "\nfor e in \"${"
                          << list << "[@]}\"; do echo \"${e% *}\"; done\n";
    const testing_support::ToolRun run = testing_support::RunTool("bash", Quoted(lister), folder);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> files;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            files.push_back(line);
    return files;
}

TEST(DeviceFilesTest, MakeDeviceNeedsNothingButTheListedFiles) {
    testing_support::TempRoots temp;
    const fs::path real = testing_support::RepositoryFolder();
    const fs::path repo = temp.base() / "checkout";
    fs::create_directories(repo / "scripts");
    fs::create_directories(repo / "pathlume" / "res");
    for (const char* script : {"make-device", "programs.sh"})
        fs::copy_file(real / "scripts" / script, repo / "scripts" / script);
    fs::copy_file(real / "pathlume" / "res" / "pathlume.htm",
                  repo / "pathlume" / "res" / "pathlume.htm");

    const std::vector<std::string> files = ListedFiles(real, temp.base(), "device_root_files");
    ASSERT_FALSE(files.empty());
    const fs::path bin = repo / "build" / "debug" / "bin";
    fs::create_directories(bin);
    for (const std::string& file : files) {
        ASSERT_TRUE(fs::exists(BinFolder() / file)) << file << " is listed but not built";
        fs::create_symlink(BinFolder() / file, bin / file);
    }

    const fs::path root = temp.base() / "device";
    const testing_support::ToolRun made = testing_support::RunTool(
        Quoted(repo / "scripts" / "make-device"),
        "--town 1,300 --words 0 --preset debug " + Quoted(root), temp.base());
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(made.err.find("building"), std::string::npos) << made.err;
    const fs::path install = root / "Program Files" / "Zanter" / "Wayscribe";
    for (const char* file : {"pathlumeVGA.exe", "launcher.exe", "portscout.exe", "theme.ini"})
        EXPECT_TRUE(fs::exists(install / file)) << file;
    EXPECT_TRUE(fs::exists(root / "Windows" / "PegHelp.exe"));
    EXPECT_TRUE(fs::exists(root / "Windows" / "oxloserv.dll"));
}

}  // namespace
}  // namespace programs_test
