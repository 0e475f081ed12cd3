/*
 * Both functions decide from their arguments alone, so a path is judged by its text and symbolic
 * links are not followed.
 */
#include "Setup/StartupPolicy.hpp"

namespace qg::StartupPolicy {

namespace fs = std::filesystem;

bool shouldAskToBeDefault(bool isDefault, Launch launch, bool checkDisabled, bool welcomeShown) {
    return !isDefault && launch != Launch::forLink && !checkDisabled && !welcomeShown;
}

bool isInstalledProgram(const std::string& program, const fs::path& home) {
    // Normalizing first turns "/usr/../tmp/x" into "/tmp/x", which matches no prefix.
    const fs::path path = fs::path(program).lexically_normal();
    if (!path.is_absolute()) return false;
    const std::string text = path.string();
    const std::string local = (home / ".local").lexically_normal().string() + "/";
    for (const std::string& prefix : {std::string("/usr/"), std::string("/opt/"), local})
        if (text.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace qg::StartupPolicy
