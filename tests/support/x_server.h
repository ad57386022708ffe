// An X server of a test's own: Xvfb, which picks a free display and names it on a
// pipe, and ends with the process that started it.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// Starts the server on a screen of width x height and points DISPLAY at it; its pid,
// or -1 when it did not start.
inline pid_t StartXServer(int width, int height) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    const std::string fd = std::to_string(pipe[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t server = fork();
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(pipe[0]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe[1]);
    // The number and its newline come in two writes: closing the pipe between them
    // would end the server.
    std::string number;
    char c = 0;
    while (read(pipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipe[0]);
    if (server > 0 && c != '\n') {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    }
    if (server < 0 || c != '\n')
        return -1;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return server;
}

}  // namespace testing_support
