// gpslog [--raw] LOG [--maps DIR] [--csv|--json] [--realtime]
// gpslog --port PORT [--baud N] [--seconds S] [--csv|--json]
// gpslog --pty LOG
// Plays a GPS log or a plain NMEA capture, or reads a live GPS port, through the
// receiver and prints each delivered fix, matched onto the roads of device map files
// with --maps; the figures line goes to stderr. With --pty, plays a log to the program
// as a receiver on a pseudo-terminal would.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "tools/command_line.h"
#include "tools/gpslog/gpslog.h"

namespace {

const char kUsage[] =
    "usage: gpslog [--raw] LOG [--maps DIR] [--csv|--json] [--realtime]\n"
    "       gpslog --port PORT [--baud N] [--seconds S] [--csv|--json]\n"
    "       gpslog --pty LOG\n"
    "  LOG         a GPS log (\"*.gps\"), played back as the program plays it\n"
    "  --raw       LOG is a plain NMEA capture, run as fast as it reads\n"
    "  --maps      match each fix onto the roads of the device map files in DIR\n"
    "  --realtime  one fix per \"PlaybackDelay\" (default 500 ms)\n"
    "  --port      \"COMn:\", a tty path or gpsd://HOST:PORT (the last two for this run only)\n"
    "  --baud      line speed of the port (default 4800)\n"
    "  --seconds   stop after S seconds (default: when the port hangs up)\n"
    "  --csv       one line per fix under a header (the default)\n"
    "  --json      one JSON object per fix and line\n"
    "  --pty       play LOG (a GPS log or an NMEA capture) as a receiver sends it on a\n"
    "              new pseudo-terminal, whose path is the first line printed: once the\n"
    "              program opens it as its port, one epoch a second until the log ends\n"
    "Exit status 1 when LOG holds no NMEA sentence (a GPX track is named as one), when\n"
    "the port does not open (with the reason) or when the maps cannot be read.\n";

}  // namespace

// Checks the options in order and then hands off to exactly one runner (RunPty, RunRaw, RunLog or
// RunPort), returning that runner's exit code as the program's status.
int main(int argc, char** argv) {
    tools::CommandLine command("gpslog", kUsage);
    CLI::App& app = command.app;
    bool csv = false, json = false, realtime = false, raw = false, pty = false;
    std::string log, port, maps;
    uint32_t baud = 4800;
    double seconds = 0;
    app.add_flag("--csv", csv);
    app.add_flag("--json", json);
    app.add_flag("--realtime", realtime);
    app.add_flag("--raw", raw);
    app.add_flag("--pty", pty);
    // A positional option, so *logOption is true only when LOG was given on the command line.
    CLI::Option* logOption = app.add_option("log", log);
    CLI::Option* mapsOption = app.add_option("--maps", maps);
    CLI::Option* portOption = app.add_option("--port", port);
    // CLI11 rejects a baud of 0 or above 4000000 during Parse, before any port is opened.
    CLI::Option* baudOption = app.add_option("--baud", baud)->check(CLI::Range(1u, 4000000u));
    CLI::Option* secondsOption =
        app.add_option("--seconds", seconds)->check(CLI::NonNegativeNumber);
    // A returned value means parsing ended the run, through help or a bad argument, and that value
    // is the exit status.
    if (const std::optional<int> status = command.Parse(argc, argv, "unexpected argument "))
        return *status;
    if (csv && json)
        return command.Fail("--csv and --json exclude each other");
    // This runs before the one-of check so that "--pty" without LOG gets this specific message
    // rather than the generic one below.
    if (pty && !*logOption)
        return command.Fail("--pty needs LOG, the log to play");
    // The negations make both sides booleans, so this fails when both LOG and --port are given or
    // when neither is; for example, "gpslog x.gps --port COM3:" fails here.
    if (!*logOption == !*portOption)
        return command.Fail("give one of LOG, --port PORT or --pty LOG");
    if (pty && (*portOption || raw || realtime || csv || json || *mapsOption))
        return command.Fail("--pty plays LOG alone");
    // Returns before the "--baud" and "--seconds" check below, so that check never applies to
    // "--pty".
    if (pty)
        return gpslog::RunPty(log, std::cout, std::cerr);
    if (*logOption && (*baudOption || *secondsOption))
        return command.Fail("--baud and --seconds go with --port");
    if (*portOption && (realtime || raw || *mapsOption))
        return command.Fail("--raw, --maps and --realtime go with LOG");
    // With neither flag given, the output is CSV.
    const gpslog::Format format = json ? gpslog::Format::Json : gpslog::Format::Csv;
    // Set after every argument failure and after the pty branch, so only the log and port runs
    // lose std::cout's syncing with C stdio.
    std::ios::sync_with_stdio(false);
    if (*logOption) {
        gpslog::LogOptions options;
        options.logPath = log;
        options.maps = maps;
        options.format = format;
        options.realtime = realtime;
        // "--raw" frames a plain capture as fast as it reads; otherwise the log plays through the
        // playback thread.
        return raw ? gpslog::RunRaw(options, std::cout, std::cerr)
                   : gpslog::RunLog(options, std::cout, std::cerr);
    }
    // Reached only with "--port", since the one-of check leaves no other case.
    gpslog::PortOptions options;
    options.port = port;
    options.baud = baud;
    options.seconds = seconds;
    options.format = format;
    return gpslog::RunPort(options, std::cout, std::cerr);
}
