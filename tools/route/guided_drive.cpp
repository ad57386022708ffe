/*
 * Simulates a drive along the router's route one second at a time, feeding each position to
 * guidance and collecting what it reports. RoutePieces turns the router's route into pieces of
 * links in driving order, StrayFrom may cut them at a junction and drive away onto other roads,
 * and PlaceAt turns metres driven into a point and heading. Each second sets the shared vehicle
 * location and the positioning speed and heading, writes NMEA sentences, runs the guidance update
 * and records a DriveUpdate. After a recalculation the pieces are rebuilt from the new route.
 * DriveScope installs the program-wide view, positioning and guidance for the drive and restores
 * them; DriveVoice and DriveLog undo their own set-up in their destructors.
 */
#include "tools/route/guided_drive.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/heap.h"
#include "pathlume/guidance/guidance_update.h"
#include "pathlume/guidance/maneuver_phrase.h"
#include "pathlume/guidance/route_position.h"
#include "pathlume/mapdb/geodesy.h"
#include "pathlume/mapdb/mapdb_memory.h"
#include "pathlume/position/gps_log.h"
#include "pathlume/route/positioning_services.h"
#include "pathlume/route/route_hooks.h"
#include "pathlume/route/router.h"
#include "pathlume/voice/voice_prompt.h"
#include "platform/audio/audio.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/text.h"
#include "platform/user/user.h"
#include "tools/quiet_main_view.h"
#include "tools/route/route_tool.h"

namespace routetool {

namespace fs = std::filesystem;

namespace {

// Turns the angular distances of GeoDistance and the router's lengths into metres.
constexpr double kMetresPerRadian = 6370973.27862;
constexpr double kPi = 3.14159265358979323846;
// For the RMC speed field: 50 km/h gives 50 / 1.852, printed as 27.0 knots.
constexpr double kKnotsPerKmh = 1 / 1.852;
// Travel speeds by speed category, km/h (guidance's time-to-go table).
constexpr double kCategoryKmh[8] = {130, 105, 90, 65, 50, 35, 10, 8};
// A route end the vehicle stands at this long without arriving ends the drive.
constexpr int kSecondsAtTheEnd = 30;
// How far the vehicle drives off the route at most while waiting for a new one.
constexpr double kStrayMetres = 3000;

// One link of the drive in driving order: its points and, for each step between
// two of them, the link's own shape segment.
struct Piece {
    // The link is not owned; it belongs to the loaded map.
    MapLink* link = nullptr;
    bool forward = true;  // from its from-node toward its to-node
    // One more point than steps; the first and last may be the route's start or destination point
    // instead of shape vertices.
    std::vector<MapPoint> points;
    // Parallel to metres: segments[k] is the link's shape segment that step k lies on, stored into
    // the vehicle location each second.
    std::vector<uint32_t> segments;
    std::vector<double> metres;  // of each step
    // Sum of metres; PlaceAt and Length rely on it matching the steps.
    double length = 0;
};

// GeoDistance's angle between the points scaled to metres on a sphere.
double Metres(const MapPoint& a, const MapPoint& b) {
    return GeoDistance(a, b) * kMetresPerRadian;
}

// The link driven toward its to-node (forward) or back, whole or from `start` (a
// point of shape segment startSegment) and up to `end` (of endSegment).
Piece MakePiece(MapLink* link, bool forward, const MapPoint* start, uint32_t startSegment,
                const MapPoint* end, uint32_t endSegment) {
    // For a link of 4 shape points (segments 0 to 2), driven forward from a start in segment 1 to
    // an end in segment 2, the points are start, vertex 2, end and the segments 1 and 2.
    Piece piece;
    piece.link = link;
    piece.forward = forward;
    const std::vector<MapPoint> points = LinkPoints(*link);
    const uint32_t last = static_cast<uint32_t>(points.size() - 1);
    // Clamps both segment indices to the last segment, so a segment of 7 on that 4-point link
    // becomes 2.
    startSegment = std::min(startSegment, last - 1);
    endSegment = std::min(endSegment, last - 1);
    if (forward) {
        const uint32_t first = start ? startSegment : 0;
        const uint32_t final = end ? endSegment : last - 1;
        piece.points.push_back(start ? *start : points[first]);
        // Each step ends at the next vertex, except the step in the end segment, which stops at
        // the end point when one is given.
        for (uint32_t s = first; s <= final && s < last; ++s) {
            piece.points.push_back(s == final && end ? *end : points[s + 1]);
            piece.segments.push_back(s);
        }
    } else {
        // Backward, a step in segment s runs from vertex s+1 down to vertex s, so a whole 4-point
        // link gives vertices 3, 2, 1, 0 and segments 2, 1, 0.
        const uint32_t first = start ? startSegment : last - 1;
        const uint32_t final = end ? endSegment : 0;
        piece.points.push_back(start ? *start : points[first + 1]);
        // A signed counter, so the loop can pass below segment 0 and stop instead of wrapping
        // around.
        for (int64_t s = first; s >= static_cast<int64_t>(final); --s) {
            piece.points.push_back(static_cast<uint32_t>(s) == final && end ? *end : points[s]);
            piece.segments.push_back(static_cast<uint32_t>(s));
        }
    }
    // Step lengths are measured after the points are chosen, so partial first and last steps count
    // only their partial length.
    for (size_t k = 0; k + 1 < piece.points.size(); ++k) {
        piece.metres.push_back(Metres(piece.points[k], piece.points[k + 1]));
        piece.length += piece.metres.back();
    }
    return piece;
}

// The node the piece ends at, where the next piece must start.
MapNode* FarNode(const Piece& piece) {
    return piece.forward ? piece.link->toNode : piece.link->fromNode;
}

// Whether a vehicle at node may leave along link: live, of a routable kind, with both nodes, and
// either two-way or one-way away from node.
bool DrivableAway(const MapLink& link, const MapNode* node) {
    if (link.IsDead() || !(link.attributes & kAttrRoutableKinds) || !link.fromNode ||
        !link.toNode) {
        return false;
    }
    const uint32_t direction = link.attributes & kAttrDirectionMask;
    // Both direction bits set means two-way.
    return direction == kAttrDirectionMask ||
           (direction == kAttrForward && link.fromNode == node) ||
           (direction == kAttrBackward && link.toNode == node);
}

// The router's route as pieces, from its start point to its destination point.
std::vector<Piece> RoutePieces(const CRouter& r) {
    // Pieces hold no ownership: they point into the router's links.
    std::vector<Piece> pieces;
    // With no route entries the start and destination share one link, driven toward its to-node
    // only when startPart is 2.
    if (r.routeCount == 0) {
        // Along the start link to the destination.
        if (MapLink* start = r.routeStartLink)
            pieces.push_back(MakePiece(start, r.startPart == 2, &r.startPoint, r.startSegment,
                                       &r.destPoint, r.destSegment));
        return pieces;
    }
    const MapNode* first = nullptr;
    // Only the node of the first entry is needed, to tell which end of the start link the route
    // leaves by.
    RouteEntryLink(r.routeList[0], &first);
    if (MapLink* start = r.routeStartLink; start && first) {
        // startPart 2 forces toward the to-node and 1 toward the from-node; otherwise the start
        // link runs toward whichever of its nodes the route enters first.
        const bool towardTo = r.startPart == 2 || (r.startPart != 1 && first == start->toNode);
        pieces.push_back(MakePiece(start, towardTo, &r.startPoint, r.startSegment, nullptr, 0));
    }
    // Entries except the last are whole links, driven forward when their entry node is the link's
    // from-node; entries without a link or nodes add nothing.
    for (int32_t i = 0; i + 1 < r.routeCount; ++i) {
        const MapNode* node = nullptr;
        const MapLink* link = RouteEntryLink(r.routeList[i], &node);
        if (link && link->fromNode && link->toNode) {
            pieces.push_back(MakePiece(const_cast<MapLink*>(link), node == link->fromNode, nullptr,
                                       0, nullptr, 0));
        }
    }
    const MapNode* last = nullptr;
    // The last entry's node is used only to orient the destination link.
    RouteEntryLink(r.routeList[r.routeCount - 1], &last);
    if (MapLink* dest = r.routeDestLink; dest && last) {
        // destPart 1 forces forward, 2 backward; otherwise the destination link is driven forward
        // when the route reaches it at its from-node.
        const bool fromFrom = r.destPart == 1 || (r.destPart != 2 && last == dest->fromNode);
        pieces.push_back(MakePiece(dest, fromFrom, nullptr, 0, &r.destPoint, r.destSegment));
    }
    return pieces;
}

// Leaves the route at the first junction at least `afterMetres` along it: the
// pieces up to that node, then a side road and the roads beyond it, never back onto
// a route link, for up to kStrayMetres. Returns the index of the first piece off the
// route, or -1 when no junction after that offers a way off.
int StrayFrom(std::vector<Piece>& pieces, double afterMetres) {
    // Every link of the route, so the stray never rejoins it and a side road is never one of its
    // links.
    std::set<int32_t> routeLinks;
    for (const Piece& piece : pieces) {
        routeLinks.insert(piece.link->linkId);
    }
    double along = 0;
    // The final piece is never left at its far end, since that is the destination.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        // With pieces of 400, 700 and 900 m and afterMetres 1000, piece 0 ends at 400 and is
        // skipped; piece 1 ends at 1100, so its far node is tried.
        along += pieces[i].length;
        if (along < afterMetres) {
            continue;
        }
        MapNode* node = FarNode(pieces[i]);
        for (uint32_t s = 0; s < node->SlotCapacity(); ++s) {
            MapLink* side = node->Slots()[s];
            if (!side || routeLinks.count(side->linkId) || !DrivableAway(*side, node)) {
                continue;
            }
            // Drops the rest of the route; the stray pieces replace it.
            pieces.resize(i + 1);
            const int off = static_cast<int>(pieces.size());
            double offMetres = 0;
            MapLink* link = side;
            // Whole links are added until the stray reaches 3000 m, so it can run past it by up to
            // one link; it ends early at a node with no way on.
            while (link && offMetres < kStrayMetres) {
                pieces.push_back(MakePiece(link, link->fromNode == node, nullptr, 0, nullptr, 0));
                offMetres += pieces.back().length;
                node = FarNode(pieces.back());
                MapLink* next = nullptr;
                // Takes the first fitting slot, never the link just driven nor a route link.
                for (uint32_t t = 0; t < node->SlotCapacity() && !next; ++t) {
                    MapLink* candidate = node->Slots()[t];
                    if (candidate && candidate->linkId != link->linkId &&
                        !routeLinks.count(candidate->linkId) && DrivableAway(*candidate, node)) {
                        next = candidate;
                    }
                }
                link = next;
            }
            return off;
        }
    }
    return -1;
}

// Where the vehicle is on the pieces.
struct Place {
    // Index into the pieces and into that piece's steps.
    size_t piece = 0;
    size_t step = 0;
    MapPoint point;
    // Clockwise from north, from 0 up to but not including 360.
    double headingDegrees = 0;
};

// Subtracts step lengths from along until it falls within one step; past the total it stays on the
// very last step with t held at 1, and with no steps at all the default Place comes back.
Place PlaceAt(const std::vector<Piece>& pieces, double along) {
    Place place;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        for (size_t k = 0; k < piece.metres.size(); ++k) {
            const bool lastStep = i + 1 == pieces.size() && k + 1 == piece.metres.size();
            if (along <= piece.metres[k] || lastStep) {
                // With steps of 100 m and 50 m and along 120, the first step leaves 20, so t is 20
                // / 50 = 0.4 on the second; a zero-length step gives t 0.
                const double t =
                    piece.metres[k] > 0 ? std::clamp(along / piece.metres[k], 0.0, 1.0) : 0.0;
                const MapPoint& a = piece.points[k];
                const MapPoint& b = piece.points[k + 1];
                place.piece = i;
                place.step = k;
                place.point = {static_cast<FLOAT>(a.latitude + t * (b.latitude - a.latitude)),
                               static_cast<FLOAT>(a.longitude + t * (b.longitude - a.longitude))};
                // A flat approximation: longitude difference shrunk by the cosine of latitude, so
                // at latitude 60 equal degrees north and east give atan2(0.5, 1), about 26.6
                // degrees.
                const double east = (b.longitude - a.longitude) * std::cos(a.latitude * kPi / 180);
                const double north = b.latitude - a.latitude;
                place.headingDegrees = std::fmod(std::atan2(east, north) * 180 / kPi + 360, 360);
                return place;
            }
            along -= piece.metres[k];
        }
    }
    return place;
}

// The drive's total metres, which the loop clamps along to.
double Length(const std::vector<Piece>& pieces) {
    double sum = 0;
    for (const Piece& piece : pieces) {
        sum += piece.length;
    }
    return sum;
}

// Names of the screen modes for the report and printout; any other value gives "?".
const char* ScreenName(int mode) {
    switch (mode) {
        case 1:
            return "map";
        case 2:
            return "gps";
        case 4:
            return "guidance";
        case 8:
            return "route list";
        case 16:
            return "almanac";
        default:
            return "?";
    }
}

// The tool's headless main view: it keeps the screen mode and tells its switches.
class DriveView final : public QuietMainView {
  public:
    // onSwitch is called only for real changes of mode.
    explicit DriveView(std::function<void(int)> onSwitch) : onSwitch_(std::move(onSwitch)) {
        // A window of its own, so that the timers and notices guidance and the route
        // search leave on the view go when the drive ends.
        WNDCLASSW windowClass{};
        // Every other class field stays zero; the class is only a name for the window.
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = u"GuidedDriveView";
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, u"GuidedDriveView", u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    }
    ~DriveView() {
        if (window_) {
            DestroyWindow(window_);
        }
    }
    DriveView(const DriveView&) = delete;
    DriveView& operator=(const DriveView&) = delete;
    HWND GetViewWindow() override { return window_; }
    // Starts at 1, the map screen.
    DWORD GetScreenMode() override { return mode_; }
    DWORD GetLastDataTime() override { return lastData_; }
    void SetLastDataTime(DWORD tick) override { lastData_ = tick; }
    // Panning is centred on the simulated vehicle.
    void GetPanCentre(FLOAT* latitude, FLOAT* longitude) override {
        *latitude = g_vehicleLocation.position.latitude;
        *longitude = g_vehicleLocation.position.longitude;
    }
    // Reports success while storing nothing.
    int AddToFavorites(const AddressHit&, int, const char*, const char*, const char*, BOOL,
                       BOOL) override {
        return 1;
    }
    // Repeated requests for the current screen add nothing to the report's screens.
    void SwitchScreen(int mode) override {
        if (static_cast<DWORD>(mode) != mode_) {
            mode_ = static_cast<DWORD>(mode);
            onSwitch_(mode);
        }
    }

  private:
    std::function<void(int)> onSwitch_;
    HWND window_ = nullptr;
    DWORD mode_ = 1;
    DWORD lastData_ = 0;
};

// ---- The GPS log ----------------------------------------------------------------

std::string WithChecksum(const std::string& body) {
    // XOR of every character after the leading '$' (index 0 is skipped), so a body of "$A" ends in
    // "*41".
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i) {
        sum ^= static_cast<unsigned char>(body[i]);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum & 0xFF);
    return body + tail;
}

// Degrees and decimal minutes with the sign dropped, the caller adding the hemisphere: 51.5 with 2
// digits gives "5130.0000" and -0.25 gives "0015.0000".
std::string Angle(double degrees, int degreeDigits) {
    const double value = std::fabs(degrees);
    const int whole = static_cast<int>(value);
    double minutes = (value - whole) * 60;
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f", degreeDigits, whole, minutes);
    return text;
}

// GGA, GSA and RMC of one fix: 3D, 8 satellites, at the given UTC time.
std::vector<std::string> FixSentences(const MapPoint& p, double kmh, double heading,
                                      std::time_t when) {
    // Times are UTC, taken from the simulated clock rather than the wall clock at the time of
    // writing.
    std::tm utc{};
    gmtime_r(&when, &utc);
    char time[40], date[40];
    std::snprintf(time, sizeof time, "%02d%02d%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::snprintf(date, sizeof date, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1,
                  utc.tm_year % 100);
    const std::string lat = Angle(p.latitude, 2) + (p.latitude < 0 ? ",S" : ",N");
    const std::string lon = Angle(p.longitude, 3) + (p.longitude < 0 ? ",W" : ",E");
    char motion[32];
    // RMC speed in knots and the course in degrees, one decimal each.
    std::snprintf(motion, sizeof motion, "%.1f,%.1f", kmh * kKnotsPerKmh, heading);
    return {WithChecksum(std::string("$GPGGA,") + time + "," + lat + "," + lon +
                         ",1,08,0.9,0.0,M,0.0,M,,"),
            WithChecksum("$GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.6,0.9,1.3"),
            WithChecksum(std::string("$GPRMC,") + time + ",A," + lat + "," + lon + "," + motion +
                         "," + date + ",,")};
}

// The log goes to a name of its own and takes the asked one only when the drive
// arrived, so a drive that did not leaves nothing that looks like a recording.
class DriveLog {
  public:
    // An empty path turns the log off: Write and Keep then write nothing.
    explicit DriveLog(const fs::path& path) : path_(path) {
        if (path.empty()) {
            return;
        }
        // Recording goes to path plus ".partial" until Keep renames it.
        partial_ = path;
        partial_ += ".partial";
        if (log_.Start(platform::HostPathText(fs::absolute(partial_)).c_str()) != 0) {
            throw std::runtime_error(path.string() + ": cannot be written");
        }
    }
    // A log never kept is stopped and its file removed; a failed removal is ignored.
    ~DriveLog() {
        if (!partial_.empty()) {
            log_.Stop();
            std::error_code error;
            fs::remove(partial_, error);
        }
    }
    void Write(const std::vector<std::string>& sentences) {
        for (const std::string& sentence : sentences) {
            // Flushed after each sentence, so the file holds every fix written so far.
            if (!partial_.empty() && log_.Write(sentence.data(), sentence.size()) != 0) {
                throw std::runtime_error(path_.string() + ": cannot be written");
            }
            log_.Flush();
        }
    }
    // Keeps the log under its name.
    void Keep() {
        if (partial_.empty()) {
            return;
        }
        // Stopped before the rename so the whole log is on disk under its final name.
        log_.Stop();
        std::error_code error;
        fs::rename(partial_, path_, error);
        if (error) {
            throw std::runtime_error(path_.string() + ": " + error.message());
        }
        // Cleared so the destructor does not delete the kept log.
        partial_.clear();
    }

  private:
    fs::path path_;
    fs::path partial_;
    CGpsLog log_;
};

// ---- The voice ------------------------------------------------------------------

// Speaks through the voice queue from a folder of recordings for the drive's time,
// recording it when asked, and waits for the last phrase at the end.
class DriveVoice {
  public:
    // An empty folder leaves the voice inactive and every global untouched.
    DriveVoice(const fs::path& folder, const fs::path& wav) {
        if (folder.empty()) {
            return;
        }
        std::error_code error;
        // Speex recordings are used when 0.spx exists; otherwise 0.wav must.
        const bool speex = fs::is_regular_file(folder / "0.spx", error);
        if (!speex && !fs::is_regular_file(folder / "0.wav", error)) {
            throw std::runtime_error(folder.string() + ": no voice prompts (0.spx or 0.wav) in it");
        }
        const std::u16string text = platform::HostPathText(fs::absolute(folder)) + u"/";
        // The path and its terminator must fit in the global MAX_PATH buffer.
        if (text.size() >= MAX_PATH) {
            throw std::runtime_error(folder.string() + ": the path is too long for the voice");
        }
        // The global folder and Speex flag are saved here and put back by Restore.
        std::copy(g_soundFolder, g_soundFolder + MAX_PATH, savedFolder_);
        std::copy(text.begin(), text.end(), g_soundFolder);
        g_soundFolder[text.size()] = 0;
        savedSpeex_ = g_speexPrompts.exchange(speex ? 1 : 0);
        // A failed capture restores the globals at once, since a constructor that throws runs no
        // destructor.
        if (!wav.empty() && !platform::StartAudioCapture(wav)) {
            Restore();
            throw std::runtime_error(wav.string() + ": cannot be written");
        }
        capturing_ = !wav.empty();
        InitVoiceLock();
        // Set last, so the destructor undoes only a set-up that completed.
        active_ = true;
    }
    ~DriveVoice() {
        if (!active_) {
            return;
        }
        // The last phrase is heard out (a phrase lasts seconds, not minutes).
        for (int waited = 0; g_playingPrompt.load() && waited < 600; ++waited) {
            Sleep(100);
        }
        // Capture stops only after the last phrase has played, so the recording holds it.
        DeleteVoiceLock();
        if (capturing_) {
            platform::StopAudioCapture();
        }
        Restore();
    }
    bool Active() const { return active_; }
    // The drive has no clock of its own: it waits while the voice speaks, so that
    // every phrase is heard whole and none is dropped from the voice's queue.
    void Speak(const PhraseBuffer& phrase) {
        // Polls every 10 ms until the previous phrase is over.
        while (g_playingPrompt.load()) {
            Sleep(10);
        }
        // The prompt is placed in the program heap; if allocation fails, a null prompt is passed
        // on.
        void* block = g_heap.Alloc(sizeof(CVoicePrompt));
        CVoicePrompt::Speak(block ? new (block) CVoicePrompt : nullptr, phrase.words, phrase.count,
                            0);
    }

  private:
    void Restore() {
        std::copy(savedFolder_, savedFolder_ + MAX_PATH, g_soundFolder);
        g_speexPrompts.store(savedSpeex_);
    }

    bool active_ = false;
    bool capturing_ = false;
    WCHAR savedFolder_[MAX_PATH] = {};
    DWORD savedSpeex_ = 0;
};

// Words outside the word table print as "?".
std::string WordsText(const PhraseBuffer& phrase) {
    std::string text;
    for (int i = 0; i < phrase.count; ++i) {
        const int w = phrase.words[i];
        if (i)
            text += ' ';
        text += w >= 0 && w < kPromptWordCount ? platform::WideToUtf8(PromptWordTable[w]) : "?";
    }
    return text;
}

double ToMetres(FLOAT radians) {
    return static_cast<double>(radians) * kMetresPerRadian;
}

// Sets and restores the program-wide state a drive uses.
class DriveScope {
  public:
    // The previous options and main view are kept for the destructor.
    DriveScope(IMainView* view, IPositioningServices* positioning, IRouteGuidance* guidance)
        : options_(g_options.load()), view_(g_mainView.load()) {
        // The guidance screen comes up near maneuvers as it does by default.
        g_options.store(options_ | kOptionAutoGuidance);
        g_mainView.store(view);
        SetPositioningServices(positioning);
        SetRouteGuidance(guidance);
    }
    // Tears down in reverse and clears the vehicle's link, so no pointer into the drive's links
    // stays in the shared location.
    ~DriveScope() {
        SetRouteGuidance(nullptr);
        SetPositioningServices(nullptr);
        g_mainView.store(view_);
        g_options.store(options_);
        g_vehicleLocation.link = nullptr;
    }

  private:
    DWORD options_;
    IMainView* view_;
};

}  // namespace

std::string DriveFiguresLine(const DriveReport& report) {
    // Fits in the buffer for any counts; longer text would be cut off.
    char line[160];
    std::snprintf(line, sizeof line, "updates=%zu phrases=%zu recalcs=%d arrived=%d",
                  report.updates.size(), report.phrases.size(), report.recalcs,
                  report.arrived ? 1 : 0);
    return line;
}

DriveReport GuideDrive(CRouter& r, const GuideOptions& options, std::ostream& out) {
    DriveReport report;
    // The simulated second, shared by print, the phrase callback and the loop.
    int second = 0;
    auto print = [&out, &second](const std::string& text) {
        char at[32];
        std::snprintf(at, sizeof at, "%6d s  ", second);
        out << at << text << "\n";
    };
    // Declared before the scope, so the scope is destroyed first and the voice last, after waiting
    // for the final phrase.
    DriveVoice voice(options.voice, options.wav);
    DriveLog log(options.nmea);
    VehiclePositioning gps;
    DriveView view([&](int mode) {
        report.screens.push_back(ScreenName(mode));
        print(std::string("screen ") + ScreenName(mode));
    });
    // Runs inside UpdateGuidance: the generation is the recalculations counted so far, and the
    // maneuver and distance are read from the router at that moment.
    CGuidance guidance([&](const PhraseBuffer& phrase) {
        DrivePhrase said;
        said.second = second;
        said.generation = report.recalcs;
        said.maneuver = r.currentManeuver;
        said.toManeuverMetres = ToMetres(r.nextManeuverDistance);
        said.words.assign(phrase.words, phrase.words + phrase.count);
        said.text = WordsText(phrase);
        char distance[48];
        std::snprintf(distance, sizeof distance, "%7.0f m  ", said.toManeuverMetres);
        print(distance + said.text);
        report.phrases.push_back(std::move(said));
        // Speaking blocks the drive until the previous phrase has finished.
        if (voice.Active()) {
            voice.Speak(phrase);
        }
    });
    DriveScope scope(&view, &gps, &guidance);

    // Snapshots the route after each search: maneuver kinds, start and vehicle links, heap and map
    // block use.
    auto noteRoute = [&]() {
        DriveRoute route;
        for (int32_t m = 0; m < r.maneuverCount; ++m) {
            route.kinds.push_back(r.maneuvers[m].kind);
        }
        route.startLinkId = r.routeStartLink ? r.routeStartLink->linkId : 0;
        const MapLink* at = g_vehicleLocation.GetLink(false);
        route.vehicleLinkId = at ? at->linkId : route.startLinkId;
        route.fresh = r.lastSearch.fresh;
        route.heapBytes = static_cast<size_t>(g_heap.CommittedTop() - g_heap.ReservationBase());
        route.mapBlocks = mapdb::LiveBlocks();
        report.routes.push_back(route);
    };
    noteRoute();
    std::vector<Piece> pieces = RoutePieces(r);
    int strayPiece = -1;
    // A negative strayKm turns straying off; each stray uses up one of options.strays.
    int straysLeft = options.strayKm >= 0 ? options.strays : 0;
    if (straysLeft > 0) {
        --straysLeft;
        strayPiece = StrayFrom(pieces, options.strayKm * 1000);
        if (strayPiece < 0) {
            print("no junction to leave the route at after " + std::to_string(options.strayKm) +
                  " km: staying on it");
        }
    }
    bool offRoute = false;
    double along = 0;
    double total = Length(pieces);
    int atTheEnd = 0;
    const std::time_t start = std::time(nullptr);
    // Long enough for the route at a walking pace and the recalculations.
    const int limit = static_cast<int>(total / 1.5) + 3600;
    const auto cpuStart = std::clock();
    for (; second < limit; ++second) {
        const Place place = PlaceAt(pieces, along);
        const Piece& piece = pieces[place.piece];
        // Guidance reads the vehicle's link, segment and point from the shared location each
        // second.
        g_vehicleLocation.link = piece.link;
        g_vehicleLocation.segment = piece.segments[place.step];
        g_vehicleLocation.SetPosition(place.point);
        g_vehicleLocation.stale = 0;
        // A given speed overrides the link's category speed, taken from its low three attribute
        // bits.
        gps.kmh = options.kmh > 0 ? options.kmh : kCategoryKmh[piece.link->attributes & 7];
        gps.heading = place.headingDegrees;
        gps.travel = piece.forward ? kTravelForward : kTravelBackward;
        // Off the route is reported once per route; strayUpdate keeps only the first.
        if (strayPiece >= 0 && static_cast<int>(place.piece) >= strayPiece && !offRoute) {
            offRoute = true;
            if (report.strayUpdate < 0)
                report.strayUpdate = static_cast<int>(report.updates.size());
            print("off the route");
        }
        log.Write(FixSentences(place.point, gps.kmh, gps.heading, start + second));

        // A recalculation is detected by the guidance's counter changing during the update.
        const int recalcsBefore = guidance.Recalculations();
        guidance.UpdateGuidance(r, 0);
        const bool recalculated = guidance.Recalculations() != recalcsBefore;
        DriveUpdate update;
        update.second = second;
        update.generation = report.recalcs + (recalculated ? 1 : 0);
        update.maneuver = r.currentManeuver;
        update.remainingMetres = ToMetres(r.remainingLength);
        update.toManeuverMetres = ToMetres(r.nextManeuverDistance);
        update.stageBits = r.state & kStageBits;
        update.linkId = piece.link->linkId;
        update.roundabout = (piece.link->attributes & kAttrRoundabout) != 0;
        update.recalculated = recalculated;
        report.updates.push_back(update);

        if (r.state & kRouterArrived) {
            report.arrived = true;
            report.arrivalMetres = Metres(place.point, r.destPoint);
            // The distance covered in four seconds at the link's category speed: 4 × 50 / 3.6 is
            // about 55.6 m on a 50 km/h link.
            report.arrivalAllowanceMetres = 4 * kCategoryKmh[piece.link->attributes & 7] / 3.6;
            char text[64];
            std::snprintf(text, sizeof text, "arrived, %.0f m from the destination",
                          report.arrivalMetres);
            print(text);
            break;
        }
        // After a recalculation the drive restarts at the new route's start without moving this
        // second.
        if (recalculated) {
            ++report.recalcs;
            if (!r.HasRouteToFollow()) {
                print("recalculation " + std::to_string(report.recalcs) + ": no route");
                break;
            }
            noteRoute();
            char text[96];
            std::snprintf(text, sizeof text, "recalculation %d: %.0f m to go, %d maneuvers",
                          report.recalcs, ToMetres(r.routeLength), r.maneuverCount);
            print(text);
            // The new route starts where the vehicle is.
            pieces = RoutePieces(r);
            strayPiece = -1;
            if (straysLeft > 0) {
                --straysLeft;
                strayPiece = StrayFrom(pieces, options.strayKm * 1000);
            }
            offRoute = false;
            along = 0;
            total = Length(pieces);
            atTheEnd = 0;
            continue;
        }
        // Metres per simulated second: 50 km/h moves 13.9 m.
        const double step = gps.kmh / 3.6;
        // At the end of the pieces the vehicle stands still; after more than 30 such seconds
        // without arrival the drive ends.
        if (along + step > total) {
            along = total;
            if (++atTheEnd > kSecondsAtTheEnd) {
                print("stopped at the end of the road without arriving");
                break;
            }
        } else {
            along += step;
        }
    }
    report.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // The second the loop ended at, or the limit when it ran out.
    report.simulatedSeconds = second;
    // Only an arrived drive keeps its log; otherwise the destructor removes the partial file.
    if (report.arrived) {
        log.Keep();
    }
    return report;
}

}  // namespace routetool
