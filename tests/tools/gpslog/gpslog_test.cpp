/*
 * Tests of the gpslog tool, run both as a separate program and through its library calls. Each
 * fixture run starts the executable through the shell and captures its output and error streams in
 * files, so a test can check the exit code and the exact messages. The tests cover argument
 * mistakes, unreadable files and ports, the CSV and JSON rows made from an NMEA log, and paced
 * playback. They also cover splitting a capture into epochs, playing a log through a
 * pseudo-terminal that the tool itself then reads with --port, and checking that every shared
 * capture gives plausible fixes.
 */
#include "tools/gpslog/gpslog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pathlume/foundation/registry_helpers.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own base folder from RootsTest, which holds the written logs and the captured
// output of the latest run.
class GpslogTest : public testing_support::RootsTest {
  protected:
    // Runs the tool; returns its exit code, with its output in out_ and err_.
    int Run(const std::string& args) {
        // Every Run overwrites the same two files, so out_ and err_ only ever hold the most recent
        // run.
        const fs::path out = roots_.base() / "out.txt";
        const fs::path err = roots_.base() / "err.txt";
        // The arguments go to the shell as they stand, so every path a test passes must be a
        // single shell word.
        const std::string command =
            std::string(GPSLOG_EXE) + " " + args + " >" + out.string() + " 2>" + err.string();
        const int raw = std::system(command.c_str());
        out_ = Slurp(out);
        err_ = Slurp(err);
        // A tool stopped by a signal gives -1, which no test expects, so such a run always fails
        // the check.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // A file that does not open reads as an empty string.
    static std::string Slurp(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = roots_.base() / name;
        // Binary mode keeps the "\r\n" endings of the logs byte for byte.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string out_, err_;
};

// Two fixes, with a sentence whose checksum is wrong between them.
const char kTwoFixes[] =
    "# a capture\r\n"
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,101226,003.1,W*63\r\n"
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,101226,003.1,W*64\r\n"
    "$GPGGA,123520,4807.138,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4C\r\n"
    "$GPRMC,123520,A,4807.138,N,01131.000,E,022.4,084.4,101226,003.1,W*68\r\n";

TEST_F(GpslogTest, ArgumentsUnreadableLogsAndPortsThatDoNotOpen) {
    // Without a log the mistake names each way to give one, the receiver's too.
    EXPECT_EQ(Run(""), 2);
    // rfind with position 0 only matches at the start, so the message must begin the error output.
    EXPECT_EQ(err_.rfind("gpslog: give one of LOG, --port PORT or --pty LOG\n", 0), 0u) << err_;
    EXPECT_EQ(Run("--pty"), 2);
    EXPECT_EQ(err_.rfind("gpslog: --pty needs LOG", 0), 0u) << err_;
    // Exit code 2 marks a usage mistake: a combination the tool refuses, a negative duration or an
    // unknown flag.
    EXPECT_EQ(Run("--raw x --port COM1:"), 2);
    EXPECT_EQ(Run("--raw x --csv --json"), 2);
    EXPECT_EQ(Run("--raw x --baud 9600"), 2);
    EXPECT_EQ(Run("--port COM1: --seconds -1"), 2);
    EXPECT_EQ(Run("--raw x --bogus"), 2);
    EXPECT_EQ(Run("--port COM1: --maps m"), 2);
    EXPECT_EQ(Run("--port COM1: --raw"), 2);
    EXPECT_EQ(Run("x y"), 2);
    EXPECT_NE(err_.find("usage: gpslog"), std::string::npos);
    // Exit code 1 marks a run that was well formed but failed, such as a missing log.
    EXPECT_EQ(Run("--raw " + (roots_.base() / "missing.log").string()), 1);
    EXPECT_EQ(Run((roots_.base() / "missing.gps").string()), 1);
    const fs::path log = Write("one.gps", kTwoFixes);
    // The base folder holds only logs and output files, so as a map folder it has no map files,
    // and the tool writes no row.
    EXPECT_EQ(Run(log.string() + " --maps " + roots_.base().string()), 1);
    EXPECT_NE(err_.find("holds no map files"), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
    EXPECT_EQ(Run("--port COM9: --seconds 1"), 1);
    EXPECT_NE(err_.find("COM9: does not open: no such device"), std::string::npos) << err_;
    EXPECT_EQ(Run("--port /nonexistent/tty --seconds 1"), 1);
    EXPECT_NE(err_.find("does not open: no such device"), std::string::npos) << err_;
    const fs::path locked = Write("locked", "");
    fs::permissions(locked, fs::perms::none);
    // Without this guard a root run would open the file and the expected denial would never come.
    if (geteuid() != 0) {  // root opens it whatever its permissions say
        EXPECT_EQ(Run("--port " + locked.string() + " --seconds 1"), 1);
        EXPECT_NE(err_.find("permission denied: add the user to the dialout group"),
                  std::string::npos)
            << err_;
    }
}

// A file that gives no NMEA sentence is no log: a GPX track is named as one, and
// neither it nor a binary file counts as played.
TEST_F(GpslogTest, AFileWithoutNmeaSentencesFails) {
    const fs::path gpx = Write("track.gpx",
                               "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>"
                               "<trkpt lat=\"42.5\" lon=\"1.52\"/></trkseg></trk></gpx>\n");
    // The bytes are (i * 7919 + 13) % 251, so they span 0 to 250, for example 13 for i = 0 and 151
    // for i = 1. That range includes '$', so stray dollar signs alone must not count as sentences.
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>((i * 7919 + 13) % 251);  // '$' among the bytes too
    const fs::path noise = Write("noise.bin", binary);
    // Both the default mode and --raw must refuse each file with exit code 1.
    for (const char* mode : {"", "--raw "}) {
        EXPECT_EQ(Run(mode + gpx.string()), 1) << mode;
        EXPECT_NE(err_.find("no NMEA sentences in " + gpx.string() +
                            ": it is a GPX track, not an NMEA log"),
                  std::string::npos)
            << err_;
        EXPECT_EQ(Run(mode + noise.string()), 1) << mode;
        EXPECT_NE(err_.find("no NMEA sentences in " + noise.string() + "\n"), std::string::npos)
            << err_;
    }
}

TEST_F(GpslogTest, EachDeliveredFixIsALineAndTheFiguresFollow) {
    const fs::path log = Write("two.log", kTwoFixes);
    ASSERT_EQ(Run("--raw " + log.string()), 0);
    // The latitude field 4807.038 N is 48 degrees 7.038 minutes, and 48 + 7.038/60 = 48.1173. The
    // speed of 22.4 knots × 1.852 = 41.48 km/h. The date 101226 becomes 2026-12-10. The last four
    // cells stay empty when no maps are given.
    EXPECT_EQ(out_, std::string(gpslog::kCsvHeader) +
                        "\n2026-12-10T12:35:19Z,48.117302,11.516666,41.48,84.4,2,8,0.9,,,,\n"
                        "2026-12-10T12:35:20Z,48.118969,11.516666,41.48,84.4,2,8,0.9,,,,\n");
    // Of the five sentences the comment line is not counted, and the RMC ending *64 is the
    // checksum failure. Only two fixes come out, one per time.
    EXPECT_TRUE(std::regex_search(
        err_,
        std::regex(
            R"(^gpslog: 5 sentences, 1 checksum failures, 2 fixes, [0-9.]+ s, [0-9.]+ MB/s\n$)")))
        << err_;

    ASSERT_EQ(Run("--raw " + log.string() + " --json"), 0);
    std::istringstream lines(out_);
    std::string line;
    std::getline(lines, line);
    const nlohmann::json row = nlohmann::json::parse(line);
    EXPECT_EQ(row["time"], "2026-12-10T12:35:19Z");
    EXPECT_NEAR(row["lat"].get<double>(), 48.1173, 1e-4);
    EXPECT_EQ(row["fix"], 2);
    // JSON gives null where the CSV leaves a cell empty.
    EXPECT_TRUE(row["street"].is_null());

    // Before any date the time is the time of day.
    const fs::path undated =
        Write("undated.log",
              "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
              "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,,003.1,W*65\r\n");
    ASSERT_EQ(Run("--raw " + undated.string()), 0);
    // Searching after a "\n" makes sure the time of day starts a row, not just appears somewhere
    // in it.
    EXPECT_NE(out_.find("\n12:35:19,48.117302"), std::string::npos) << out_;
}

TEST_F(GpslogTest, RealtimeDeliversOneFixPerPlaybackDelay) {
    // With a 150 ms delay per fix, the two fixes take at least 2 × 150 = 300 ms.
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"PlaybackDelay", 150);
    gpslog::LogOptions options;
    options.logPath = Write("two.log", kTwoFixes).string();
    options.realtime = true;
    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(gpslog::RunRaw(options, out, err), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_NE(err.str().find(" 2 fixes"), std::string::npos) << err.str();
}

// A receiver's report of one moment is one epoch: a new fix time, or a second timed
// sentence of a type without a time, begins the next; comments and what comes before
// a '$' go.
TEST(GpslogPty, ALogSplitsIntoEpochsByTheTimeOfItsFixes) {
    std::istringstream capture(
        "# a capture\r\n"
        "$GPGSV,1,1,01,05,40,083,46*40\r\n"
        "noise $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,101226,003.1,W*63\n"
        "$GPGGA,123520,4807.138,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4C\r\n"
        "$GPGGA,,,,,,0,00,,,M,,M,,*66\r\n"
        "$GPGSV,1,1,01,05,40,083,46*40\r\n"
        "$GPGGA,,,,,,0,00,,,M,,M,,*66");
    const std::vector<std::string> epochs = gpslog::SplitEpochs(capture);
    // Trace of the capture: the comment line and "noise " are dropped, and the GSV joins the
    // 123519 GGA and RMC. The 123520 GGA begins epoch 1. Each timeless GGA begins a new epoch
    // because its epoch already holds a GGA. The bare "\n" and the final unterminated line both
    // come out ending in "\r\n".
    ASSERT_EQ(epochs.size(), 4u);
    EXPECT_EQ(epochs[0],
              "$GPGSV,1,1,01,05,40,083,46*40\r\n"
              "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
              "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,101226,003.1,W*63\r\n");
    EXPECT_EQ(epochs[1], "$GPGGA,123520,4807.138,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4C\r\n");
    EXPECT_EQ(epochs[2], "$GPGGA,,,,,,0,00,,,M,,M,,*66\r\n$GPGSV,1,1,01,05,40,083,46*40\r\n");
    EXPECT_EQ(epochs[3], "$GPGGA,,,,,,0,00,,,M,,M,,*66\r\n");
}

// The player's pseudo-terminal read as the program reads a port: the tool's own
// --port, until the player hangs up after the log. The playing waits for the reader to
// open the port; the first fix comes a second after the open, each next a second later.
TEST_F(GpslogTest, APtyPlaysTheLogToAPortOneEpochASecond) {
    EXPECT_EQ(Run("--pty x --port COM1:"), 2);
    EXPECT_EQ(Run("--pty x --raw"), 2);
    EXPECT_EQ(Run("--pty " + (roots_.base() / "missing.gps").string()), 1);
    // A file holding only a comment has no sentence to play.
    EXPECT_EQ(Run("--pty " + Write("empty.gps", "# nothing\n").string()), 1);
    EXPECT_NE(err_.find("no NMEA sentences"), std::string::npos) << err_;

    const fs::path log =
        Write("four.gps",
              "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
              "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,101226,003.1,W*63\r\n"
              "$GPGGA,123520,4807.138,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4C\r\n"
              "$GPRMC,123520,A,4807.138,N,01131.000,E,022.4,084.4,101226,003.1,W*68\r\n"
              "$GPGGA,123521,4807.238,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4E\r\n"
              "$GPRMC,123521,A,4807.238,N,01131.000,E,022.4,084.4,101226,003.1,W*6A\r\n"
              "$GPGGA,123522,4807.338,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4C\r\n"
              "$GPRMC,123522,A,4807.338,N,01131.000,E,022.4,084.4,101226,003.1,W*68\r\n");
    const fs::path playerErr = roots_.base() / "player.err";
    // The player prints the path of its pseudo-terminal on its first output line, then waits for a
    // reader.
    FILE* player = popen(
        (std::string(GPSLOG_EXE) + " --pty " + log.string() + " 2>" + playerErr.string()).c_str(),
        "r");
    ASSERT_TRUE(player);
    char line[256] = {};
    // The assertion on this result waits until after pclose, so a failed read still closes the
    // player's pipe and waits for it to exit.
    const bool named = std::fgets(line, sizeof line, player) != nullptr;
    std::string path = line;
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    const auto start = std::chrono::steady_clock::now();
    // This run returns once the player hangs up after the last epoch.
    const int read = named ? Run("--port " + path) : -1;
    const auto took = std::chrono::steady_clock::now() - start;
    const int status = pclose(player);
    ASSERT_TRUE(named);
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(read, 0) << err_;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(Slurp(playerErr).find("4 epochs of " + log.string() + " wait for " + path),
              std::string::npos)
        << Slurp(playerErr);
    EXPECT_NE(Slurp(playerErr).find("played 4 epochs, 4 of them to an open port"),
              std::string::npos)
        << Slurp(playerErr);
    std::vector<std::string> times;
    std::istringstream rows(out_);
    std::string row;
    // Only rows starting with the year are fix rows, which skips the CSV header.
    while (std::getline(rows, row)) {
        if (row.rfind("2026-", 0) == 0)
            times.push_back(row.substr(0, row.find(',')));
    }
    EXPECT_EQ(times, (std::vector<std::string>{"2026-12-10T12:35:19Z", "2026-12-10T12:35:20Z",
                                               "2026-12-10T12:35:21Z", "2026-12-10T12:35:22Z"}))
        << out_ << err_;
    // Four epochs, the first one second after the open and each next a second later, take at least
    // four seconds.
    EXPECT_GE(took, std::chrono::seconds(4));
}

// Seconds since 2000 of a CSV time, or of the day for "hh:mm:ss".
double TimeSeconds(const std::string& time) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // A dated time goes through timegm, which reads the fields as UTC.
    if (std::sscanf(time.c_str(), "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s) == 6) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        return static_cast<double>(timegm(&tm));
    }
    std::sscanf(time.c_str(), "%d:%d:%d", &h, &mi, &s);
    // Example: "12:35:19" gives 12 × 3600 + 35 × 60 + 19 = 45319.
    return h * 3600.0 + mi * 60 + s;
}

TEST_F(GpslogTest, EveryRealCaptureGivesPlausibleFixes) {
    const fs::path folder = testing_support::SharedNmeaFolder();
    // The captures are shared data, so without their folder the test is skipped instead of failed.
    if (!fs::is_directory(folder))
        GTEST_SKIP() << "no NMEA captures in " << folder;
    const std::regex timePattern(
        R"(^(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])T([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60)Z|([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60))$)");
    int captures = 0, fixes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".log")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++captures;
        std::ostringstream out, err;
        gpslog::LogOptions options;
        options.logPath = entry.path().string();
        ASSERT_EQ(gpslog::RunRaw(options, out, err), 0);
        std::istringstream lines(out.str());
        std::string line;
        std::getline(lines, line);
        // RunRaw with default options writes CSV, so its first line must be the header.
        ASSERT_EQ(line, gpslog::kCsvHeader);
        double lastTime = -1, lastLat = 0, lastLon = 0;
        while (std::getline(lines, line)) {
            ++fixes;
            std::vector<std::string> f;
            std::stringstream cells(line);
            for (std::string cell; std::getline(cells, cell, ',');)
                f.push_back(cell);
            ASSERT_GE(f.size(), 8u) << line;
            EXPECT_TRUE(std::regex_match(f[0], timePattern)) << line;
            const double lat = std::stod(f[1]), lon = std::stod(f[2]);
            const double speed = std::stod(f[3]), heading = std::stod(f[4]);
            EXPECT_LE(std::fabs(lat), 90) << line;
            EXPECT_LE(std::fabs(lon), 180) << line;
            EXPECT_FALSE(lat == 0 && lon == 0) << line;
            EXPECT_TRUE(speed >= 0 && speed < 1200) << line;
            EXPECT_TRUE(heading >= 0 && heading <= 360) << line;
            // Column 6 is the one that reads 8 in the sample rows above; a plausible fix needs at
            // least 3 there.
            EXPECT_GE(std::stoi(f[6]), 3) << line;
            const double time = TimeSeconds(f[0]);
            // Only forward steps are measured, which also keeps an equal time from dividing by
            // zero.
            if (lastTime >= 0 && time > lastTime) {
                // The distance uses 111.2 km per degree, with longitude scaled by cos(lat). In the
                // sample log, a 0.1 minute step (0.001667 degrees) is 0.185 km, and over one
                // second that is 0.185 × 3600 = 667 km/h, under the 1000 limit.
                const double km =
                    std::hypot((lat - lastLat) * 111.2,
                               (lon - lastLon) * 111.2 * std::cos(lat * 3.14159265358979 / 180));
                EXPECT_LT(km / (time - lastTime) * 3600, 1000) << "an airliner's step: " << line;
            }
            // A time running backwards starts a new capture.
            lastTime = time;
            lastLat = lat;
            lastLon = lon;
        }
    }
    // These minimums keep a near-empty capture folder from passing with few or no checks.
    EXPECT_GT(captures, 30);
    EXPECT_GT(fixes, 500);
}

}  // namespace
