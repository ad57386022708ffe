// Places of the built-in town for the end-to-end runs: its streets, their middles,
// distances between places, a receiver's sentences at a place, a live receiver there,
// and a place as the programs' controls write it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/speed_receiver.h"
#include "tools/discmaker/town.h"

namespace programs_test {

inline double Metres(const discmaker::LatLon& a, const discmaker::LatLon& b) {
    const double k = 111320.0;
    const double dy = (a.lat - b.lat) * k;
    const double dx = (a.lon - b.lon) * k * std::cos(a.lat * M_PI / 180.0);
    return std::hypot(dx, dy);
}

inline discmaker::LatLon Middle(const discmaker::Network& town, const discmaker::Link& link) {
    const discmaker::LatLon a = town.nodes[link.from].position;
    const discmaker::LatLon b = town.nodes[link.to].position;
    return {(a.lat + b.lat) / 2, (a.lon + b.lon) / 2};
}

// An NMEA sentence with its checksum.
inline std::string Sentence(const std::string& body) {
    return testing_support::NmeaSentence(body);
}

inline std::string Angle(double degrees, int degreeDigits) {
    const double whole = std::floor(std::abs(degrees));
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f", degreeDigits, static_cast<int>(whole),
                  (std::abs(degrees) - whole) * 60.0);
    return text;
}

// The fixes of a receiver standing at the place, moving slowly east: second `n`.
inline std::vector<std::string> FixAt(const discmaker::LatLon& at, int n) {
    char time[16];
    std::snprintf(time, sizeof time, "12%02d%02d.00", (n / 60) % 60, n % 60);
    const std::string lat = Angle(at.lat, 2) + (at.lat >= 0 ? ",N" : ",S");
    const std::string lon = Angle(at.lon, 3) + (at.lon >= 0 ? ",E" : ",W");
    return {
        Sentence("GPRMC," + std::string(time) + ",A," + lat + "," + lon + ",3.0,90.0,110325,,,A"),
        Sentence("GPGGA," + std::string(time) + "," + lat + "," + lon +
                 ",1,08,1.0,100.0,M,0.0,M,,")};
}

// "LAT,LON" with six decimals.
inline std::string Position(const discmaker::LatLon& p) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f,%.6f", p.lat, p.lon);
    return text;
}

// The town's links of street class, in link order.
inline std::vector<const discmaker::Link*> TownStreets(const discmaker::Network& town) {
    std::vector<const discmaker::Link*> streets;
    for (const discmaker::Link& link : town.links)
        if (link.roadClass == discmaker::RoadClass::Street)
            streets.push_back(&link);
    return streets;
}

// Where the end-to-end runs put the car: the middle of the street a third into the
// town's streets.
inline discmaker::LatLon CarPlace(const discmaker::Network& town) {
    const std::vector<const discmaker::Link*> streets = TownStreets(town);
    return streets.empty() ? discmaker::LatLon{} : Middle(town, *streets[streets.size() / 3]);
}

// The middle of the last street in link order about `metres` (within 200 m of that)
// from the place; the place itself when there is none.
inline discmaker::LatLon StreetAbout(const discmaker::Network& town, const discmaker::LatLon& from,
                                     double metres) {
    discmaker::LatLon found = from;
    for (const discmaker::Link* link : TownStreets(town))
        if (std::abs(Metres(from, Middle(town, *link)) - metres) < 200)
            found = Middle(town, *link);
    return found;
}

// A receiver on the pseudo-terminal's far side that, once started, sends a fix at
// `at` five times a second, at 41 knots (47 mph), until it goes. Nothing that does
// not fit into a full pseudo-terminal waits: a line nobody reads loses it.
class LiveReceiver {
  public:
    explicit LiveReceiver(const testing_support::Pty& pty) : pty_(pty) {
        fcntl(pty_.master, F_SETFL, fcntl(pty_.master, F_GETFL) | O_NONBLOCK);
    }
    ~LiveReceiver() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void Start(const discmaker::LatLon& at) {
        thread_ = std::thread([this, at] {
            for (int n = 0; !stop_; ++n) {
                char time[16];
                std::snprintf(time, sizeof time, "13%02d%02d.00", (n / 60) % 60, n % 60);
                const std::string where = Angle(at.lat, 2) + (at.lat >= 0 ? ",N," : ",S,") +
                                          Angle(at.lon, 3) + (at.lon >= 0 ? ",E" : ",W");
                const std::string bytes = Sentence("GPRMC," + std::string(time) + ",A," + where +
                                                   ",41.0,90.0,110325,,,A") +
                                          "\r\n" +
                                          Sentence("GPGGA," + std::string(time) + "," + where +
                                                   ",1,08,1.0,100.0,M,0.0,M,,") +
                                          "\r\n";
                [[maybe_unused]] const ssize_t written =
                    ::write(pty_.master, bytes.data(), bytes.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }

  private:
    const testing_support::Pty& pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace programs_test
