#pragma once

#include <filesystem>
#include <string>

namespace qg {

// Start-up decisions: asking to become the default browser, writing the start at login.
namespace StartupPolicy {

enum class Launch { normal, login, forLink };

bool shouldAskToBeDefault(bool isDefault, Launch launch, bool checkDisabled, bool welcomeShown);
// A program on Linux is installed when it lies under /usr/, /opt/ or the user's
// ~/.local/ (a build folder or an unpacked archive is not).
bool isInstalledProgram(const std::string& program, const std::filesystem::path& home);

}  // namespace StartupPolicy
}  // namespace qg
