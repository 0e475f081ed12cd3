#pragma once

#include "Support/HelperProgram.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Runs a helper program under a time limit (HelperProgram: at the limit its process group
// is asked to terminate, and killed after a short grace period) and gives what it wrote
// as text.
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

inline constexpr std::chrono::milliseconds grace = HelperProgram::grace;

// Runs `program` (an absolute path) with `arguments`; returns once it has ended.
Result run(const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

// Runs several programs at once, each with the same limit; the result has exactly the input's keys.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
};
std::map<std::string, Result> runAll(const std::map<std::string, Command>& commands, std::chrono::milliseconds limit);

// Ends every helper program running, and every one started from now on (HelperProgram).
using HelperProgram::endAll;

}  // namespace qg::ScriptRunner
