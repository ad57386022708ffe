// cabhooks LIBRARY: the process in which cabinstall runs a package's installer hooks
// (HookProcess in cabinstall.h). It loads LIBRARY, on the device root
// $PATHLUME_DEVICE, and says "loaded" on its descriptor 3, or "unloadable" and ends;
// then it answers each hook named there ("Install_Init 0|1", "Install_Exit",
// "Uninstall_Init", "Uninstall_Exit", one a line) with the hook's result, until the
// descriptor closes.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/kernel/kernel.h"
#include "tools/cabinstall/cabinstall.h"

namespace {

constexpr int kChannel = 3;

bool Say(const std::string& text) {
    const std::string line = text + "\n";
    return write(kChannel, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

bool ReadLine(std::string* pending, std::string* line) {
    for (;;) {
        const size_t end = pending->find('\n');
        if (end != std::string::npos) {
            *line = pending->substr(0, end);
            pending->erase(0, end + 1);
            return true;
        }
        char buffer[256];
        const ssize_t got = read(kChannel, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || pending->size() > 256)
            return false;
        pending->append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cabhooks LIBRARY (cabinstall runs it)\n");
        return 2;
    }
    // A hook that hangs must not outlive an installer killed while it waits. (Should
    // the installer die before this, the channel is closed and the first answer ends us.)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    platform::SetCurrentSide(platform::Side::Device);
    const cabinstall::SetupHooks hooks(platform::HostPathText(argv[1]));
    if (!hooks.Complete()) {
        Say("unloadable");
        return 1;
    }
    if (!Say("loaded"))
        return 1;
    const LPCWSTR folder = cabinstall::kInstallFolder;
    std::string pending, line;
    while (ReadLine(&pending, &line)) {
        int result = 0;
        if (line == "Install_Init 0" || line == "Install_Init 1")
            result = hooks.installInit(nullptr, TRUE, line.back() == '1' ? TRUE : FALSE, folder);
        else if (line == "Install_Exit")
            result = hooks.installExit(nullptr, folder, 0, 0, 0, 0, 0);
        else if (line == "Uninstall_Init")
            result = hooks.uninstallInit(nullptr, folder);
        else if (line == "Uninstall_Exit")
            result = hooks.uninstallExit(nullptr);
        else
            return 2;
        if (!Say(std::to_string(result)))
            return 1;
    }
    return 0;
}
