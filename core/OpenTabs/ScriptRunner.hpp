#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Runs a helper program (no shell, no search path) under a time limit and captures
// what it writes. Both pipes are drained together from the start, so a chatty
// program never stalls on a full pipe. At the limit the program's process group is
// asked to terminate, and killed after a short grace period; a descendant that keeps
// the pipes open after the program itself has exited is not waited for beyond a
// short grace period either. Every wait is bounded. A quitting application waits for
// no program: `endAll` ends every one running and every one started after it.
namespace qg::ScriptRunner {

struct Result {
    std::int32_t status = 0;  // the exit status; 128 + the signal for a killed program; -1 when it did not start
    std::string output;       // standard output as UTF-8, invalid sequences replaced by U+FFFD
    std::string error;        // standard error the same way; the start error for a program that did not start
    bool timedOut = false;    // the limit was reached and the program was told to terminate

    bool operator==(const Result&) const = default;
};

// Keys "status", "output", "error" and "timedOut", all four required when decoding.
void to_json(nlohmann::json& j, const Result& result);
void from_json(const nlohmann::json& j, Result& result);

inline constexpr const char* osascriptPath = "/usr/bin/osascript";

// How long a program told to terminate, or a descendant still holding the pipes, is given.
inline constexpr std::chrono::milliseconds grace{300};

// Runs `program` (an absolute path) with `arguments`; returns once it has ended.
Result run(const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

// Runs several programs at once, each with the same limit; the result has exactly the input's keys.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
};
std::map<std::string, Result> runAll(const std::map<std::string, Command>& commands, std::chrono::milliseconds limit);

// Kills the process group of every program running under `run` now, and of every one
// started from now on as soon as it has started: their runs return at once, with the
// status of a killed program. For good; any thread.
void endAll();

// "/usr/bin/osascript" with the arguments, one run or several at once.
Result osascript(const std::vector<std::string>& arguments, std::chrono::milliseconds limit);
std::map<std::string, Result> osascriptAll(const std::map<std::string, std::vector<std::string>>& arguments,
                                           std::chrono::milliseconds limit);

}  // namespace qg::ScriptRunner
