// Navigation programs run as child processes for the end-to-end tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace programs_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The command bar along the bottom of the QVGA screen (240 x 320): the map view ends
// above it.
inline constexpr int kQvgaCommandBarHeight = 26;
inline constexpr int kQvgaMapBottom = 320 - kQvgaCommandBarHeight;

// The program's settings key as devroot names it.
inline constexpr const char* kSettings = "'HKCU\\Software\\Zanterhoff\\Wayscribe'";

// The folder of the debug build's programs and tools: this test program's own.
inline fs::path BinFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}
inline std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}
inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first file called `name` under `root`.
inline std::optional<fs::path> FindFile(const fs::path& root, const std::string& name) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == name)
            return entry.path();
    return std::nullopt;
}

// The centre of a drawn key of the QVGA keyboard screens (29-pixel keys 1 pixel apart,
// the grid 90 pixels down): "x y" for a script's hold.
inline std::string Key(int column, int row, bool wide = false) {
    const int width = wide ? 59 : 29;
    return std::to_string(30 * column + width / 2) + " " + std::to_string(90 + 30 * row + 14);
}

// Whether a sanitizer reported a fault on the program's stderr.
inline bool SanitizerReported(const std::string& err) {
    return err.find("AddressSanitizer") != std::string::npos ||
           err.find("LeakSanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos;
}

// The environment of a headless run of a device root's program under a script, the
// receiver service off.
inline std::vector<std::string> HeadlessOn(const fs::path& root, const fs::path& script) {
    return {"PATHLUME_DEVICE=" + root.string(), "PATHLUME_BACKEND=headless", "PATHLUME_GPSD=off",
            "PATHLUME_SCRIPT=" + script.string()};
}

// Whether the device can speak: make-device's voice prompts need espeak-ng.
inline bool VoiceGeneratorInstalled() {
    return std::system("command -v espeak-ng >/dev/null 2>&1") == 0;
}

// A program started with the environment plus `extra`, its stderr in a file.
struct Child {
    pid_t pid = -1;
    fs::path errFile;

    Child(const fs::path& program, const std::vector<std::string>& args,
          const std::vector<std::string>& extra, const fs::path& err)
        : errFile(err) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& mine : extra)
                replaced |= entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp, argv;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The exit status, or -1 when the program has not ended `limit` after this call
    // (it is killed when the Child goes). Counted from the call, not from the start: a run
    // that took long on a busy machine still gets the whole limit to end.
    int Wait(std::chrono::milliseconds limit) {
        const Clock::time_point until = Clock::now() + limit;
        while (pid > 0) {
            int raw = 0;
            const pid_t done = ::waitpid(pid, &raw, WNOHANG);
            if (done == pid) {
                pid = -1;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            if (Clock::now() > until)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string Errors() const { return Slurp(errFile); }
};

// The texts a shot of `every MS shots DIR` holds: "X Y TEXT" a line.
struct ShotText {
    int x, y;
    std::string text;
};
struct Shot {
    int n;
    long ms;  // when it was taken, in ms after the window showed
    std::vector<ShotText> texts;
};

// The list of a shot, FILE.txt beside FILE.png; `n` numbers it.
inline Shot ReadShot(const fs::path& list, int n = 0) {
    Shot shot{n, -1, {}};
    std::istringstream lines(Slurp(list));
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "@ %ld", &shot.ms) == 1)
            continue;
        int x = 0, y = 0, used = 0;
        if (std::sscanf(line.c_str(), "%d %d %n", &x, &y, &used) >= 2)
            shot.texts.push_back({x, y, line.substr(used)});
    }
    return shot;
}

// The shots DIR/000001.txt on, in order.
inline std::vector<Shot> ReadShots(const fs::path& folder) {
    std::vector<Shot> shots;
    for (int n = 1;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d", n);
        const fs::path file = folder / (std::string(name) + ".txt");
        if (!fs::exists(file))
            break;
        shots.push_back(ReadShot(file, n));
    }
    return shots;
}

// The first shot from `from` on with a text equal to `text`; shots.size() for none.
inline size_t ShotWith(const std::vector<Shot>& shots, const std::string& text, size_t from) {
    for (size_t i = from; i < shots.size(); ++i) {
        for (const ShotText& drawn : shots[i].texts) {
            if (drawn.text == text)
                return i;
        }
    }
    return shots.size();
}

// Whether process `pid` holds `path` open: the program's receiver port is open.
inline bool HoldsOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error);
    for (; !error && fd != fs::directory_iterator(); fd.increment(error)) {
        std::error_code gone;  // closed since it was listed
        if (fs::read_symlink(fd->path(), gone) == path)
            return true;
    }
    return false;
}

// Whether `file` shows up before the program ends or the time passes.
inline bool AppearsWhileRunning(const fs::path& file, Child& program, std::chrono::seconds limit) {
    const Clock::time_point until = Clock::now() + limit;
    while (!fs::exists(file)) {
        if (Clock::now() > until || program.Wait(std::chrono::milliseconds(0)) != -1)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace programs_test
