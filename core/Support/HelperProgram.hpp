#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Runs a helper program (no shell, no search path) that finishes by itself, with its
// input on /dev/null, and captures what it writes. Both pipes are drained together from
// the start, so a chatty program never stalls on a full pipe. The program runs in a
// process group of its own, ended as a whole at the limit, so that programs it started
// end with it; a descendant that keeps the pipes open after the program itself has
// exited is not waited for beyond a short grace period either. Every wait is bounded
// but the one for a program run without a limit. A quitting application waits for no
// program: `endAll` ends every one running and every one started after it. Any thread.
namespace qg::HelperProgram {

// How long a program told to terminate, or a descendant still holding the pipes, is given.
inline constexpr std::chrono::milliseconds grace{300};
inline constexpr std::size_t defaultCap = 16 * 1024 * 1024;

struct Options {
    // How long the program may run; nothing: as long as it takes.
    std::optional<std::chrono::milliseconds> limit;
    // What its group gets at the limit.
    enum class AtLimit {
        terminate,  // SIGTERM, then SIGKILL after `grace`
        kill,       // SIGKILL at once
    } atLimit = AtLimit::terminate;
    // The most bytes kept of each stream; the rest is read and dropped.
    std::size_t outputCap = defaultCap;
    std::size_t errorCap = defaultCap;
    // Whether output beyond its cap kills the group (`overflowed`) instead of being dropped.
    bool endAtOutputCap = false;
    // The environment as "NAME=value"; nothing: this process's.
    std::optional<std::vector<std::string>> environment;
    // A session of its own rather than only a process group (no controlling terminal).
    bool ownSession = false;
};

struct Result {
    // The exit status; 128 + the signal for a killed program; -1 when it did not start.
    std::int32_t status = 0;
    // The signal that ended it; 0 when it exited.
    int signal = 0;
    std::string output;       // standard output, as written
    std::string error;        // standard error as written; for a program that did not start, why
    int startError = 0;       // the errno of a program that did not start
    bool timedOut = false;    // the limit was reached and its group told to end
    bool overflowed = false;  // killed for output beyond its cap
};

// Runs `program` (an absolute path) with `arguments`; returns once it has ended.
Result run(const std::string& program, const std::vector<std::string>& arguments, const Options& options);

// Kills the process group of every program running under `run` now, and of every one
// started from now on as soon as it has started: their runs return at once, with the
// status of a killed program. For good.
void endAll();

}  // namespace qg::HelperProgram
