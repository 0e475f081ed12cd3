#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qg {

// One command to run: a program, its arguments (each passed as one argument,
// never through a shell), notes on what cannot be honoured, and plans to try
// in order when this one fails.
struct LaunchPlan {
    std::string executable;
    std::vector<std::string> arguments;
    std::vector<std::string> warnings;
    std::vector<LaunchPlan> fallbacks;
    std::optional<std::string> fallbackNote;
    // Variables the program gets on top of this process's environment (the activation
    // token of the launch). Never written to JSON: a token is good for one launch only.
    std::vector<std::pair<std::string, std::string>> environment;

    bool operator==(const LaunchPlan&) const = default;
};

// {"executable", "arguments", "warnings", "fallbacks"} always, "fallbackNote" when present.
void to_json(nlohmann::json& j, const LaunchPlan& plan);
// The first four keys are required, "fallbackNote" is optional; throws nlohmann::json::exception.
void from_json(const nlohmann::json& j, LaunchPlan& plan);

}  // namespace qg
