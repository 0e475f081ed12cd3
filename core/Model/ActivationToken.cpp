/*
 * Reads the focus token from this process's environment and builds the variables that pass one on
 * to a started program.
 */
#include "Model/ActivationToken.hpp"

#include <cstdlib>

namespace qg::ActivationToken {

std::string fromEnvironment() {
    for (auto name : variables)
        if (const char* value = std::getenv(std::string(name).c_str()); value && *value) return value;
    return {};
}

std::vector<std::pair<std::string, std::string>> environment(const std::string& token) {
    if (token.empty()) return {};
    std::vector<std::pair<std::string, std::string>> variables;
    // The qualified name is needed: the local vector hides the array of the same name.
    for (auto name : ActivationToken::variables) variables.emplace_back(std::string(name), token);
    return variables;
}

std::string startupIDFromEnvironment() {
    const char* id = std::getenv("DESKTOP_STARTUP_ID");
    return id ? id : "";
}

}  // namespace qg::ActivationToken
