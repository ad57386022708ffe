// gpslog --pty: a log played as a receiver sends it, on a pseudo-terminal of its own
// that the program opens as its GPS port.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "tools/gpslog/gpslog.h"

namespace gpslog {
namespace {

// The sentence types that carry the time of their fix, and the field that holds it.
int TimeField(const std::string& sentence) {
    if (sentence.size() < 6 || sentence[1] == 'P')
        return -1;  // proprietary: no standard fields
    const std::string type = sentence.substr(3, 3);
    if (type == "GGA" || type == "RMC" || type == "ZDA" || type == "GNS" || type == "GBS" ||
        type == "GST" || type == "GRS")
        return 1;
    return type == "GLL" ? 5 : -1;
}

std::string Field(const std::string& sentence, int index) {
    const size_t star = sentence.find('*');
    const std::string body = sentence.substr(0, star);
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = body.find(',', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    return body.substr(start, body.find(',', start) - start);
}

}  // namespace

std::vector<std::string> SplitEpochs(std::istream& in) {
    std::vector<std::string> epochs;
    std::string epoch, epochTime, line;
    std::vector<std::string> timedTypes;  // of the epoch so far
    auto finish = [&] {
        if (!epoch.empty())
            epochs.push_back(epoch);
        epoch.clear();
        epochTime.clear();
        timedTypes.clear();
    };
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;  // the captures' comment lines
        const size_t dollar = line.find_first_of("$!");
        if (dollar == std::string::npos)
            continue;
        const std::string sentence = line.substr(dollar);
        const int field = TimeField(sentence);
        if (field >= 0) {
            // A new moment: another time, or a second sentence of a type the epoch has
            // (a receiver without a fix sends no time).
            const std::string time = Field(sentence, field);
            const std::string type = sentence.substr(3, 3);
            const bool again =
                std::find(timedTypes.begin(), timedTypes.end(), type) != timedTypes.end();
            if ((!time.empty() && !epochTime.empty() && time != epochTime) || again)
                finish();
            if (!time.empty())
                epochTime = time;
            timedTypes.push_back(type);
        }
        epoch += sentence + "\r\n";
    }
    finish();
    return epochs;
}

namespace {

// Whether a reader holds the terminal open: the master hangs up while none does, once
// one was opened (the player opens and closes it once at the start).
bool Opened(int master) {
    pollfd look{master, POLLIN, 0};
    return poll(&look, 1, 0) >= 0 && !(look.revents & POLLHUP);
}

// Writes what the terminal takes of `bytes`; false once it is closed again.
bool WriteAll(int master, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(master, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            if (!Opened(master))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

}  // namespace

int RunPty(const std::string& logPath, std::ostream& out, std::ostream& err) {
    std::ifstream in(logPath, std::ios::binary);
    if (!in) {
        err << "gpslog: cannot read " << logPath << '\n';
        return 1;
    }
    const std::vector<std::string> epochs = SplitEpochs(in);
    if (epochs.empty()) {
        err << "gpslog: no NMEA sentences in " << logPath << '\n';
        return 1;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    const char* name =
        master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    const std::string path = name ? name : "";
    // Opened and closed once, so that the master hangs up until a reader opens it.
    const int once = name ? open(path.c_str(), O_RDWR | O_NOCTTY) : -1;
    if (once < 0) {
        err << "gpslog: no pseudo-terminal can be opened\n";
        if (master >= 0)
            close(master);
        return 1;
    }
    close(once);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    out << path << std::endl;
    err << "gpslog: " << epochs.size() << " epochs of " << logPath << " wait for " << path
        << " to be opened, then play one a second; name it as the program's port with: "
           "devroot DEVICE set 'HKLM\\Drivers\\HostSerial' COM3: sz:"
        << path << std::endl;
    while (!Opened(master))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    err << "gpslog: " << path << " is open: playing" << std::endl;
    size_t sent = 0;
    // The first epoch comes a second after the open, as from a receiver just switched
    // on: the reader clears the port's input while it sets the port up, and an epoch
    // written at the open was lost to that clearing.
    const auto opened = std::chrono::steady_clock::now();
    for (size_t i = 0; i <= epochs.size(); ++i) {
        std::this_thread::sleep_until(opened + std::chrono::seconds(i + 1));
        // What the reader wrote to the receiver goes unread, as a receiver ignores it.
        char drop[512];
        while (read(master, drop, sizeof drop) > 0) {
        }
        if (i == epochs.size())
            break;  // the last epoch stood its second too
        // While the port is closed the epoch is lost, as a receiver's sentences are.
        if (Opened(master) && WriteAll(master, epochs[i]))
            ++sent;
    }
    close(master);
    err << "gpslog: played " << epochs.size() << " epochs, " << sent
        << " of them to an open port\n";
    return 0;
}

}  // namespace gpslog
