// scripts/make-device: its refusals, and a whole device root when the programs are built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/cards/cards.h"
#include "platform/kernel/kernel.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

class MakeDeviceTest : public testing_support::RootsTest {
  protected:
    testing_support::ToolRun Run(const std::string& args) {
        const fs::path script = testing_support::RepositoryFolder() / "scripts" / "make-device";
        return testing_support::RunTool("'" + script.string() + "'", args, roots_.base());
    }
};

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Runs `command` through the shell as a process group of its own and kills the whole
// group (SIGKILL, as a killed terminal or an out-of-memory kill ends it) once `shows`
// says what it waits for is there. False when that never showed.
template <typename Shows>
bool KillWhenShown(const std::string& command, Shows shows) {
    const pid_t run = fork();
    if (run < 0)
        return false;
    if (run == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(), nullptr);
        _exit(127);
    }
    setpgid(run, run);
    bool shown = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(shown = shows()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(-run, SIGKILL);
    int status = 0;
    waitpid(run, &status, 0);
    // Its steps die with it: nothing of it holds its lock any more.
    for (int i = 0; i < 500 && kill(-run, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return shown;
}

// The names in a folder.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A folder that a run going on holds: its lock taken (here by the test) while the
// object lives.
class HeldLock {
  public:
    explicit HeldLock(const fs::path& file)
        : fd_(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

// Whether the debug preset holds what a whole run needs; the reason when not.
std::string WholeRunMissing() {
    const fs::path bin = testing_support::RepositoryFolder() / "build" / "debug" / "bin";
    for (const char* program : {"pathlumeVGA.exe", "pathlumeQVGA.exe", "pathlumePhone.exe"}) {
        if (!fs::exists(bin / program))
            return std::string("the programs are not built in the debug preset (") + program + ")";
    }
    if (!fs::exists(testing_support::RepositoryFolder() / "pathlume" / "res" / "theme.ini"))
        return "pathlume/res/theme.ini is not there yet";
    return {};
}

TEST_F(MakeDeviceTest, BadArgumentsAndAForeignRootAreRefusedWithoutWritingAnything) {
    const fs::path target = roots_.base() / "new device";
    const std::string bad[] = {
        "",
        "--town 1 " + Quoted(target),
        "--town a,b " + Quoted(target),
        "--osm " + Quoted(roots_.base() / "missing.osm.pbf") + " " + Quoted(target),
        "--words ,, " + Quoted(target),
        "--preset fast " + Quoted(target),
        "--frobnicate " + Quoted(target),
        Quoted(target) + " " + Quoted(target / "second"),
    };
    for (const std::string& args : bad) {
        testing_support::ToolRun run = Run(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err.find("usage: scripts/make-device"), std::string::npos) << args;
        EXPECT_FALSE(fs::exists(target)) << args;
    }

    // --help is the comment at the top of the script, ending with its last sentence.
    testing_support::ToolRun help = Run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Builds a complete device root", 0), 0u) << help.out;
    EXPECT_EQ(help.out.substr(help.out.size() - std::min<size_t>(help.out.size(), 13)),
              "failed step.\n")
        << help.out;

    // A root someone else made keeps what it holds.
    const fs::path foreign = roots_.base() / "foreign";
    fs::create_directories(foreign);
    std::ofstream(foreign / "notes.txt") << "mine";
    testing_support::ToolRun run = Run(Quoted(foreign));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("was not made by make-device"), std::string::npos);
    EXPECT_EQ(fs::file_size(foreign / "notes.txt"), 4u);
    EXPECT_EQ(std::distance(fs::directory_iterator(foreign), fs::directory_iterator()), 1);
}

TEST_F(MakeDeviceTest, MakesACompleteDeviceRootAndMakesItAgain) {
    if (const std::string missing = WholeRunMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    const fs::path device = roots_.base() / "made";
    const std::string args = "--preset debug --town 1,300 --words none " + Quoted(device);
    testing_support::ToolRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("files=27 "), std::string::npos) << run.out;

    const fs::path install = device / "Program Files" / "Zanter" / "Wayscribe";
    for (const char* file : {"pathlumeVGA.exe", "pathlumeQVGA.exe", "pathlumePhone.exe",
                             "launcher.exe", "portscout.exe", "theme.ini"}) {
        EXPECT_TRUE(fs::exists(install / file)) << file;
    }
    // The package's installer put the service library and the launcher's shortcut.
    EXPECT_TRUE(fs::exists(device / "Windows" / "oxloserv.dll"));
    EXPECT_TRUE(fs::exists(device / "Windows" / "Start Menu" / "Wayscribe.lnk"));
    const fs::path maps = device / "Storage Card" / "Zanter Wayscribe" / "Maps";
    EXPECT_EQ(std::distance(fs::directory_iterator(maps), fs::directory_iterator()), 16);
    EXPECT_TRUE(fs::is_directory(device / "My Documents"));
    for (const char* file : {"PegHelp.exe", "pathlume.htm"}) {
        EXPECT_TRUE(fs::exists(device / "Windows" / file)) << file;
    }
    platform::SetDeviceRoot(device);
    // A fresh device: the installation's values, but no setting of the program.
    HKEY settings = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Zanterhoff\\Wayscribe", 0, KEY_READ,
                            &settings),
              ERROR_SUCCESS);
    WIN32_FIND_DATA card{};
    HANDLE search = FindFirstFlashCard(&card);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(card.cFileName), u"Storage Card");
    FindClose(search);

    // Its own root is made again from nothing; nothing is left beside it.
    std::ofstream(device / "My Documents" / "drive.gps") << "$GPRMC";
    run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(device / "My Documents" / "drive.gps"));
    for (const auto& entry : fs::directory_iterator(roots_.base())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".make-device", 0), std::string::npos)
            << entry.path();
    }

    // Killed between its two moves: the root aside, the new one not yet in. The
    // next run finishes that first (the new root in), then makes the root again.
    const fs::path killed = roots_.base() / ".make-device.killed";
    fs::create_directories(killed / "new");
    std::ofstream(killed / "target") << "made\n";
    std::ofstream(killed / "lock");
    std::ofstream(killed / "new" / ".pl-make-device");
    fs::rename(device, killed / "old");
    run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(maps), fs::directory_iterator()), 16);
    EXPECT_FALSE(fs::exists(killed)) << "the killed run's folder is left";
}

// A run killed while it works leaves its work folder in the temporary folder; the
// next run removes those of dead runs, and only those: a run going on at the same
// time keeps its folder, and a folder that is not one of make-device's stays.
TEST_F(MakeDeviceTest, AKilledRunsWorkFolderGoesWithTheNextRun) {
    if (const std::string missing = WholeRunMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    const fs::path temporary = roots_.base() / "tmp";
    fs::create_directories(temporary / "make-device.live");
    std::ofstream(temporary / "make-device.live" / "owner") << "make-device 1\n";
    HeldLock live(temporary / "make-device.live" / "lock");
    ASSERT_TRUE(live.Held());
    // Another program's folder of that name, and a run's folder not yet marked as one.
    for (const char* name : {"make-device.other", "make-device.begun"}) {
        fs::create_directories(temporary / name);
        std::ofstream(temporary / name / "lock");
    }
    const std::set<std::string> kept = Names(temporary);

    const fs::path script = testing_support::RepositoryFolder() / "scripts" / "make-device";
    const std::string command = "TMPDIR=" + Quoted(temporary) + " " + Quoted(script) +
                                " --preset debug --town 1,300 --words none " +
                                Quoted(roots_.base() / "made");
    // Two runs killed once their work folder holds the package they install from: the
    // second removes what the first left as it starts.
    std::vector<fs::path> works;
    for (int killed = 1; killed <= 2; ++killed) {
        const std::set<std::string> before = Names(temporary);
        fs::path work;
        ASSERT_TRUE(KillWhenShown(command, [&] {
            for (const std::string& name : Names(temporary)) {
                if (!before.count(name) && fs::exists(temporary / name / "package"))
                    work = temporary / name;
            }
            return !work.empty();
        }));
        EXPECT_TRUE(fs::exists(work / "owner")) << "the killed run's folder went at once";
        works.push_back(work);
    }
    EXPECT_FALSE(fs::exists(works[0])) << "the first killed run's folder is left";
    EXPECT_EQ(Names(temporary).size(), kept.size() + 1);

    const testing_support::ToolRun run = testing_support::RunTool(command, "", roots_.base());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Names(temporary), kept);
}

// make-desktop builds its root beside it as make-device does: what a killed run left
// there goes with the next run, and a root it left moved aside comes back first.
TEST_F(MakeDeviceTest, MakeDesktopClearsUpAfterAKilledRun) {
    const fs::path bin = testing_support::RepositoryFolder() / "build" / "debug" / "bin";
    for (const char* program : {"mapferry.exe", "oxloserv.dll", "rapi.dll", "discmaker"}) {
        if (!fs::exists(bin / program))
            GTEST_SKIP() << program << " is not built in the debug preset";
    }
    const fs::path parent = roots_.base() / "desktops", desktop = parent / "desktop";
    const fs::path script = testing_support::RepositoryFolder() / "scripts" / "make-desktop";
    const std::string command = Quoted(script) + " --preset debug --town 1,300 " + Quoted(desktop);
    testing_support::ToolRun run = testing_support::RunTool(command, "", roots_.base());
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Names(parent), std::set<std::string>{"desktop"});

    // Killed while it makes the discs.
    ASSERT_TRUE(KillWhenShown(command, [&] {
        for (const std::string& name : Names(parent)) {
            if (name != "desktop" &&
                (fs::exists(parent / name / "new" / "D") || fs::exists(parent / name / "D")))
                return true;
        }
        return false;
    }));
    ASSERT_EQ(Names(parent).size(), 2u) << "the killed run left nothing";
    // Killed between its two moves: the root aside, the new one not complete.
    const fs::path between = parent / ".make-desktop.between";
    fs::create_directories(between / "new");
    std::ofstream(between / "target") << "desktop\n";
    std::ofstream(between / "lock");
    fs::rename(desktop, between / "old");
    // A run going on for this root, and a killed run's folder for another root.
    const fs::path going = parent / ".make-desktop.going", other = parent / ".make-desktop.other";
    for (const fs::path& folder : {going, other}) {
        fs::create_directories(folder / "new");
        std::ofstream(folder / "lock");
    }
    std::ofstream(going / "target") << "desktop\n";
    std::ofstream(other / "target") << "another\n";
    HeldLock held(going / "lock");
    ASSERT_TRUE(held.Held());

    run = testing_support::RunTool(command, "", roots_.base());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(desktop / ".pl-make-desktop"));
    EXPECT_EQ(Names(parent),
              (std::set<std::string>{"desktop", ".make-desktop.going", ".make-desktop.other"}));
}

}  // namespace
