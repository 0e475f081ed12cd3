#pragma once

#include "TestSupport.hpp"
#include "support/RequireTool.hpp"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace qgtest {

// A private X server for one test on a display number of its own (other programs
// may start and stop servers at the same time); `display` is empty when Xvfb cannot
// start. `connection` stays open, so the server never resets under the test. A test
// first requires the program: QG_REQUIRE_TOOL(qgtest::Xvfb::program).
struct Xvfb {
    static constexpr const char* program = "Xvfb";
    pid_t pid = -1;
    std::string display;
    Display* connection = nullptr;
    Xvfb() {
        reportIfMissing(program);
        std::srand(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::string candidate = ":" + std::to_string(300 + std::rand() % 600);
            pid = fork();
            if (pid == 0) {
                execlp(program, program, candidate.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                       "320x240x24", static_cast<char*>(nullptr));
                _exit(127);
            }
            Display* probe = nullptr;
            qgtest::waitFor([&] {
                if (waitpid(pid, nullptr, WNOHANG) == pid) return true;  // it gave up (number taken, no Xvfb)
                return (probe = XOpenDisplay(candidate.c_str())) != nullptr;
            });
            if (probe && waitpid(pid, nullptr, WNOHANG) == 0) {
                connection = probe;
                display = candidate;
                return;
            }
            if (probe) XCloseDisplay(probe);
            stop();
        }
    }
    ~Xvfb() { stop(); }

  private:
    void stop() {
        if (pid > 0 && kill(pid, SIGTERM) == 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

}  // namespace qgtest
