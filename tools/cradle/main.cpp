// cradle ROOT [--dock FILE] [--port N] [--processor N] [--os M.N] [--restricted]
//             [--drop-after-writes N]
// The handheld in its cradle: serves the device root ROOT to one desktop at a time
// over the remote API (docs/formats/remote-api.md) until SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/rapi/device_service.h"
#include "platform/rapi/protocol.h"
#include "tools/command_line.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::rapi;

const char kUsage[] =
    "usage: cradle ROOT [--dock FILE] [--port N] [--processor N] [--os M.N] [--restricted]\n"
    "              [--drop-after-writes N]\n"
    "  ROOT                 the device root served, one desktop at a time\n"
    "  --dock FILE          where the desktop finds the cradle (\"127.0.0.1 PORT TOKEN\",\n"
    "                       owner-only); default the user's runtime folder's cradle.dock,\n"
    "                       which the desktop reads unless MAPFERRY_CRADLE names another\n"
    "  --port N             the TCP port on 127.0.0.1; 0 (default) takes a free one\n"
    "  --processor N        the processor type the handheld reports (default 2577, ARM)\n"
    "  --os M.N             the operating-system version it reports (default 5.1)\n"
    "  --restricted         invoke only libraries the device's metabase opens to the\n"
    "                       remote API (\"rw-access\" 3)\n"
    "  --drop-after-writes N  close the connection at the Nth file write, once\n"
    "Runs until SIGTERM or SIGINT, which remove the dock file (exit 0). Exit 1 when ROOT\n"
    "is not a folder or a live cradle already serves the dock, 2 for bad arguments.\n";

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(g_signalPipe[1], &byte, 1);
}

std::string NewToken() {
    unsigned char bytes[kTokenChars / 2] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (!random)
        return {};
    std::string token;
    char hex[3];
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        token += hex;
    }
    return token;
}

// Written beside its place and renamed into it, readable by the user alone, in a
// folder nobody else may enter: another user who could swap the line would take the
// desktop's connection.
bool WriteDock(const fs::path& file, const std::string& text) {
    std::error_code ec;
    if (!fs::exists(file.parent_path(), ec)) {
        fs::create_directories(file.parent_path(), ec);
        fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (!platform::IsPrivateFolder(file.parent_path())) {
        std::fprintf(stderr,
                     "cradle: %s is not the user's own folder or is open to others; "
                     "no dock is written there\n",
                     file.parent_path().c_str());
        return false;
    }
    const fs::path making = file.string() + ".new";
    fs::remove(making, ec);
    const int fd = open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || rename(making.c_str(), file.c_str()) != 0) {
        fs::remove(making, ec);
        return false;
    }
    return true;
}

int Listen(uint16_t port, uint16_t* bound) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    *bound = ntohs(address.sin_port);
    return fd;
}

struct Connection {
    int fd = -1;
    std::unique_ptr<DeviceSession> session;
    void Close() {
        session.reset();  // closes what the desktop left open
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

struct Figures {
    long desktops = 0;
    long requests = 0;
};

// One request's frame, or nothing when the connection must end (said on stderr
// unless the desktop hung up).
std::optional<std::vector<uint8_t>> ReadRequest(int fd, int timeoutMs) {
    std::vector<uint8_t> body;
    switch (ReceiveFrame(fd, timeoutMs, kRequestHead, &body)) {
        case Received::Frame:
            return body;
        case Received::Closed:
            return std::nullopt;
        case Received::TimedOut:
            std::fprintf(stderr, "cradle: a request that did not arrive whole\n");
            return std::nullopt;
        case Received::TooLong:
            std::fprintf(stderr, "cradle: a frame longer than %u bytes\n", kMaxFrame);
            return std::nullopt;
        case Received::TooShort:
            std::fprintf(stderr, "cradle: a frame too short for a request\n");
            return std::nullopt;
    }
    return std::nullopt;
}

// Answers one request frame of the connection; false when the connection must end.
bool Answer(Connection& connection, const std::vector<uint8_t>& body, Figures& figures) {
    ++figures.requests;
    std::vector<uint8_t> reply;
    const DeviceSession::Next next = connection.session->Handle(body, &reply);
    if (next == DeviceSession::Next::Close)
        return false;
    if (!SendAll(connection.fd, reply, kReplyWaitMs))
        return false;
    return next == DeviceSession::Next::Reply;
}

// Serves one request of the desktop's connection; false when the connection must end.
bool Serve(Connection& connection, Figures& figures) {
    const std::optional<std::vector<uint8_t>> body = ReadRequest(connection.fd, kReplyWaitMs);
    return body && Answer(connection, *body, figures);
}

using Clock = std::chrono::steady_clock;

// The longest greeting: the request's head, the protocol version and the token as a
// text. A stranger's first frame is held no longer than that.
constexpr uint32_t kMaxGreeting = kRequestHead + 4 + 4 + 2 * kTokenChars;

// A connection that has not greeted yet. Its greeting is gathered as it arrives, from
// the loop that serves everyone, so a connection that says nothing or stops halfway
// holds up nobody; it is closed when its time runs out.
struct Greeting {
    Connection connection;
    Clock::time_point accepted;
    Clock::time_point deadline;
    std::vector<uint8_t> bytes;  // the length word and what came of the frame

    enum class Step { Waiting, Frame, Ended };
    // Takes all that has arrived, up to the end of the greeting's frame.
    Step Read() {
        for (;;) {
            const size_t want = bytes.size() < 4 ? 4 : 4 + FrameLength();
            uint8_t buffer[4096];
            const size_t room = std::min(want - bytes.size(), sizeof buffer);
            const ssize_t got = recv(connection.fd, buffer, room, 0);
            if (got == 0)
                return Step::Ended;
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK ? Step::Waiting : Step::Ended;
            bytes.insert(bytes.end(), buffer, buffer + got);
            if (bytes.size() == 4) {
                if (FrameLength() > kMaxGreeting) {
                    std::fprintf(stderr,
                                 "cradle: a first frame longer than a greeting (%u bytes)\n",
                                 kMaxGreeting);
                    return Step::Ended;
                }
                if (FrameLength() < kRequestHead) {
                    std::fprintf(stderr, "cradle: a frame too short for a request\n");
                    return Step::Ended;
                }
            }
            if (bytes.size() > 4 && bytes.size() == 4 + FrameLength())
                return Step::Frame;
        }
    }
    uint32_t FrameLength() const {
        return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
               uint32_t{bytes[3]} << 24;
    }
};

// More connections than this waiting to greet: one is dropped (makeRoom below).
constexpr size_t kMaxGreetings = 32;

// A connection younger than this that has said nothing is not dropped to make room: a
// desktop greets as soon as it connects, but a busy machine may run it a moment later.
constexpr std::chrono::milliseconds kGreetingGrace{100};

// Out of descriptors with nobody to drop: how long the listener rests before the next
// accept, so a full table does not turn the loop into a spin.
constexpr std::chrono::milliseconds kAcceptRest{200};

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

int main(int argc, char** argv) {
    tools::CommandLine command("cradle", kUsage);
    std::string root, dockText, osText = "5.1";
    int port = 0;
    long processor = 2577, dropAfterWrites = 0;
    bool restricted = false;
    command.app.add_option("ROOT", root);
    command.app.add_option("--dock", dockText);
    command.app.add_option("--port", port)->check(CLI::Range(0, 65535));
    command.app.add_option("--processor", processor)->check(CLI::Range(0L, 0xFFFFFFFFL));
    command.app.add_option("--os", osText);
    command.app.add_flag("--restricted", restricted);
    command.app.add_option("--drop-after-writes", dropAfterWrites)->check(CLI::PositiveNumber);
    if (const std::optional<int> status = command.Parse(argc, argv))
        return *status;
    if (root.empty())
        return command.Fail("give ROOT");
    unsigned osMajor = 0, osMinor = 0;
    char rest = 0;
    if (std::sscanf(osText.c_str(), "%u.%u%c", &osMajor, &osMinor, &rest) != 2)
        return command.Fail("--os is M.N, not " + osText);

    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "cradle: %s is not a folder\n", root.c_str());
        return 1;
    }
    const fs::path rootPath = fs::canonical(root, ec);
    const fs::path dock = dockText.empty() ? DefaultDockFile() : fs::absolute(dockText, ec);
    if (std::optional<DockAddress> live = ReadDockFile(dock)) {
        const int probe = ConnectLoopback(live->port, 500);
        if (probe >= 0) {
            close(probe);
            std::fprintf(stderr, "cradle: a cradle already serves %s\n", dock.c_str());
            return 1;
        }
    }

    setenv("PATHLUME_DEVICE", rootPath.c_str(), 1);
    platform::SetDeviceRoot(rootPath);
    platform::SetCurrentSide(platform::Side::Device);

    uint16_t bound = 0;
    const int listener = Listen(static_cast<uint16_t>(port), &bound);
    const std::string token = NewToken();
    if (listener < 0 || token.empty()) {
        std::fprintf(stderr, "cradle: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const std::string dockLine = FormatDock({bound, token});
    if (!WriteDock(dock, dockLine)) {
        std::fprintf(stderr, "cradle: cannot write %s\n", dock.c_str());
        return 1;
    }
    std::printf("cradle: serving %s on 127.0.0.1:%u (dock %s)\n", rootPath.c_str(), bound,
                dock.c_str());
    std::fflush(stdout);

    long writes = 0;
    ServiceOptions options;
    options.token = token;
    options.processorType = static_cast<DWORD>(processor);
    options.osMajor = osMajor;
    options.osMinor = osMinor;
    options.restricted = restricted;
    options.beforeWrite = [&writes, dropAfterWrites] {
        if (++writes != dropAfterWrites)
            return true;
        std::fprintf(stderr, "cradle: dropped the link at write %ld\n", writes);
        return false;
    };

    Figures figures;
    Connection current;
    std::vector<Greeting> greetings;
    // Reads what the stranger sent when `readable`: a greeting complete takes the
    // desktop's place; one that fails or runs out of time is closed. True while it waits.
    auto settle = [&](Greeting& greeting, bool readable) {
        const Greeting::Step step = readable ? greeting.Read() : Greeting::Step::Waiting;
        if (step == Greeting::Step::Frame) {
            const std::vector<uint8_t> body(greeting.bytes.begin() + 4, greeting.bytes.end());
            if (Answer(greeting.connection, body, figures) &&
                greeting.connection.session->Greeted()) {
                current.Close();
                current = std::move(greeting.connection);
                greeting.connection.fd = -1;
                ++figures.desktops;
            } else {
                greeting.connection.Close();
            }
            return false;
        }
        if (step == Greeting::Step::Ended) {
            greeting.connection.Close();
            return false;
        }
        if (Clock::now() >= greeting.deadline) {
            std::fprintf(stderr, "cradle: a connection that did not greet in time\n");
            greeting.connection.Close();
            return false;
        }
        return true;
    };
    auto settleAll = [&](const std::vector<pollfd>* watched) {
        std::vector<Greeting> waiting;
        for (size_t i = 0; i < greetings.size(); ++i)
            if (settle(greetings[i], !watched || (*watched)[3 + i].revents))
                waiting.push_back(std::move(greetings[i]));
        greetings = std::move(waiting);
    };
    // Room for one more stranger. Whatever the strangers have sent is read first, so a
    // greeting already waiting is served, never dropped: it may be the desktop's. Then,
    // when none of them has gone, the oldest that has said nothing since its grace ran
    // out goes, else the oldest partway through its greeting. False when nobody may go.
    auto makeRoom = [&] {
        const size_t before = greetings.size();
        settleAll(nullptr);
        if (greetings.size() < before)
            return true;
        const Clock::time_point now = Clock::now();
        auto dropped = std::find_if(greetings.begin(), greetings.end(), [&](const Greeting& g) {
            return g.bytes.empty() && now >= g.accepted + kGreetingGrace;
        });
        if (dropped == greetings.end())
            dropped = std::find_if(greetings.begin(), greetings.end(),
                                   [](const Greeting& g) { return !g.bytes.empty(); });
        if (dropped == greetings.end())
            return false;
        dropped->connection.Close();
        greetings.erase(dropped);
        return true;
    };
    Clock::time_point acceptAgain{};
    for (;;) {
        const bool listening = Clock::now() >= acceptAgain;
        std::vector<pollfd> watched{{g_signalPipe[0], POLLIN, 0},
                                    {listening ? listener : -1, POLLIN, 0},
                                    {current.fd, POLLIN, 0}};
        int timeoutMs = -1;
        auto wakeAt = [&](Clock::time_point at) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
            const int leftMs = static_cast<int>(std::max<long long>(0, left.count()));
            timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
        };
        if (!listening)
            wakeAt(acceptAgain);
        for (const Greeting& greeting : greetings) {
            watched.push_back({greeting.connection.fd, POLLIN, 0});
            wakeAt(greeting.deadline);
        }
        if (poll(watched.data(), watched.size(), timeoutMs) < 0)
            continue;
        if (watched[0].revents)
            break;
        if (current.fd >= 0 && watched[2].revents && !Serve(current, figures))
            current.Close();
        settleAll(&watched);
        // The connections waiting are taken, a round's worth at a time, so that a flood
        // of them neither queues the desktop behind others nor keeps it from being served.
        for (size_t taken = 0; taken < kMaxGreetings && (watched[1].revents & POLLIN); ++taken) {
            if (greetings.size() >= kMaxGreetings && !makeRoom()) {
                acceptAgain = Clock::now() + kAcceptRest;
                break;
            }
            Greeting next;
            next.connection.fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (next.connection.fd < 0 && OutOfDescriptors(errno)) {
                // A stranger makes room for the newcomer; with none that may go, the
                // listener rests a moment.
                if (!makeRoom()) {
                    acceptAgain = Clock::now() + kAcceptRest;
                    break;
                }
                continue;
            }
            if (next.connection.fd < 0)
                break;
            next.connection.session = std::make_unique<DeviceSession>(options);
            next.accepted = Clock::now();
            next.deadline = next.accepted + std::chrono::milliseconds(kReconnectMs);
            greetings.push_back(std::move(next));
        }
    }
    for (Greeting& greeting : greetings)
        greeting.connection.Close();
    current.Close();
    close(listener);
    // Only our own dock goes: a cradle started after us may have taken the file.
    std::ifstream in(dock);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text == dockLine)
        fs::remove(dock, ec);
    std::printf("cradle: desktops=%ld requests=%ld\n", figures.desktops, figures.requests);
    return 0;
}
