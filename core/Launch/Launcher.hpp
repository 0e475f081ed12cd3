#pragma once

#include "Launch/LaunchPlan.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// Carries out one launch plan: starts its program with its arguments (no shell,
// no search path) in a process group of its own, its input and standard output on
// /dev/null and its error output in an unnamed temporary file, so that nothing it
// reads or writes depends on us still running, and no signal of a terminal we were
// started from reaches it (they go to the terminal's foreground group and its session
// leader). Not a session of its own: a new session is a new scheduling group, which a
// busy system runs only after a turn of the others, milliseconds on every link.
namespace Launcher {

struct Limits {
    // A program that may keep running (a browser started directly) is watched
    // this long; still running then, it counts as launched and is handed over.
    std::chrono::milliseconds earlyExit{1500};
    // Programs that finish by themselves ("/usr/bin/open", gtk-launch) are stopped
    // after this long and the launch fails.
    std::chrono::milliseconds helperLimit{20000};
};

// Returns when the child has exited with status 0, or has been handed over still
// running. Throws LaunchError `failed` / `failedWithOutput` for a non-zero exit,
// std::system_error when the program cannot be started, std::runtime_error when
// a helper overruns its limit. The plan's warnings and fallbacks are not read.
// The moments of a start `spawned` is told of: just before the program is started, and
// as soon as it has started (before its outcome is known); `started` does not follow
// when it could not be started.
enum class SpawnStep { starting, started };
using SpawnWatch = std::function<void(SpawnStep)>;

// `spawned`, when given, is called (and must not throw) at each step of the start.
void run(const LaunchPlan& plan, const Limits& limits = {}, const SpawnWatch& spawned = {});

// The early-exit watch of a program that may keep running. `finish`, called once from
// any thread, waits for the program's end or the deadline and returns or throws as `run`
// would have; once `ended` is readable (the program has ended) or the deadline has
// passed, it no longer waits, so a thread can watch many programs and call each one's
// `finish` in its turn. `ended` stays open for as long as `finish` exists; -1 where the
// system has no such descriptor (`finish` then waits by itself). Dropped without being
// called, the watch hands the program over unwatched.
struct Watch {
    std::function<void()> finish;
    int ended = -1;
    std::chrono::steady_clock::time_point deadline{};
    explicit operator bool() const { return static_cast<bool>(finish); }
};

// `run` in two steps: starts the program (throwing as `run` when it cannot be
// started) and returns its watch. A helper is run to its end here and no watch is
// returned.
Watch begin(const LaunchPlan& plan, const Limits& limits = {}, const SpawnWatch& spawned = {});

// Runs a program that finishes by itself (a desktop helper such as xdg-mime) within
// the helper limit (HelperProgram, in a session of its own) and returns its standard
// output (at most 64 KiB, as UTF-8, trimmed). At the limit its whole process group is
// killed, so that programs it ran end with it. Throws as `run`, a non-zero exit included.
std::string output(const LaunchPlan& plan, const Limits& limits = {});

// The environment the plan's program starts with: `inherited` (this process's), less
// the activation-token variables, which only a plan's own `environment` passes on (a
// token is good for one launch), and with the plan's variables set over it.
std::vector<std::string> environment(const LaunchPlan& plan, char* const* inherited);

// When `run` or `begin` last started a program in this process; none before the first.
// A window that takes the focus soon after may well be that program's.
std::optional<std::chrono::steady_clock::time_point> lastStart();

// Whether the plan's program finishes by itself (as opposed to a browser that
// may run for hours).
bool finishesByItself(const LaunchPlan& plan);

// The name that error texts give the plan's program: "open" for the macOS
// programs, the program that "/usr/bin/env" starts, else the file name.
std::string programName(const LaunchPlan& plan);

}  // namespace Launcher
}  // namespace qg
