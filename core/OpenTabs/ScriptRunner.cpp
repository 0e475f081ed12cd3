/*
 * Runs helper programs and returns their output as text that can be stored as JSON. Several
 * programs run side by side, one thread each, and fill a shared map under a lock.
 */
#include "OpenTabs/ScriptRunner.hpp"

#include "Support/Unicode.hpp"

#include <mutex>
#include <thread>

namespace qg::ScriptRunner {

void to_json(nlohmann::json& j, const Result& result) {
    j = {{"status", result.status}, {"output", result.output}, {"error", result.error}, {"timedOut", result.timedOut}};
}

void from_json(const nlohmann::json& j, Result& result) {
    j.at("status").get_to(result.status);
    j.at("output").get_to(result.output);
    j.at("error").get_to(result.error);
    j.at("timedOut").get_to(result.timedOut);
}

Result run(const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    auto run = HelperProgram::run(program, arguments, {.limit = limit});
    // Only what the program wrote is sanitized; a start error is passed on unchanged.
    return {run.status, Unicode::sanitized(run.output), run.startError ? run.error : Unicode::sanitized(run.error),
            run.timedOut};
}

std::map<std::string, Result> runAll(const std::map<std::string, Command>& commands, std::chrono::milliseconds limit) {
    std::map<std::string, Result> results;
    std::mutex lock;
    {
        // Leaving this block joins the threads, so the map is complete before it is returned.
        std::vector<std::jthread> runs;
        runs.reserve(commands.size());
        for (const auto& [key, command] : commands)
            runs.emplace_back([&, key = &key, command = &command] {
                // Runs outside the lock; otherwise the programs would wait for each other.
                Result result = run(command->program, command->arguments, limit);
                std::lock_guard guard(lock);
                results.emplace(*key, std::move(result));
            });
    }
    return results;
}

}  // namespace qg::ScriptRunner
