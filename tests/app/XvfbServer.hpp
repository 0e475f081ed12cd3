#pragma once

#include "TestSupport.hpp"
#include "support/RequireTool.hpp"
#include "support/Wait.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace qgtest {

// A private X server for one test on a display number of its own, which the server
// picks among those free (other programs may start and stop servers at the same time)
// and tells once it takes connections; `display` is empty when Xvfb cannot start.
// `connection` stays open, so the server never resets under the test. A test first
// requires the program: QG_REQUIRE_TOOL(qgtest::Xvfb::program).
struct Xvfb {
    static constexpr const char* program = "Xvfb";
    pid_t pid = -1;
    std::string display;
    Display* connection = nullptr;
    Xvfb() {
        reportIfMissing(program);
        int ready[2];
        if (pipe(ready) != 0) return;
        const std::string readyFD = std::to_string(ready[1]);
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            execlp(program, program, "-displayfd", readyFD.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                   "320x240x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        const std::string number = readLine(ready[0]);
        close(ready[0]);
        if (!number.empty()) connection = XOpenDisplay((":" + number).c_str());
        if (connection)
            display = ":" + number;
        else
            stop();
    }
    ~Xvfb() { stop(); }

  private:
    // The line the server writes once it takes connections; empty when it ends first.
    static std::string readLine(int fd) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::string line;
        char c = 0;
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
            if (read(fd, &c, 1) != 1) return {};
            if (c == '\n') return line;
            line += c;
        }
    }
    void stop() {
        if (pid > 0 && kill(pid, SIGTERM) == 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

}  // namespace qgtest
