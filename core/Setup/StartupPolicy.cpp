#include "Setup/StartupPolicy.hpp"

#include "Settings/QuillgatePaths.hpp"

namespace qg::StartupPolicy {

namespace fs = std::filesystem;

bool shouldAskToBeDefault(bool isDefault, Launch launch, bool checkDisabled, bool welcomeShown) {
    return !isDefault && launch != Launch::forLink && !checkDisabled && !welcomeShown;
}

bool shouldRegisterLoginItem(bool alreadyDone, const std::string& bundlePath) {
    return !alreadyDone && isInstalled(bundlePath);
}

bool isInstalled(const std::string& bundlePath, const fs::path& realHome) {
    std::string expanded = bundlePath;
    if (expanded == "~" || expanded.rfind("~/", 0) == 0) expanded = realHome.string() + expanded.substr(1);
    std::string path = fs::path(expanded).lexically_normal().string();
    if (path.find("/AppTranslocation/") != std::string::npos || path.rfind("/Volumes/", 0) == 0) return false;
    if (path.rfind("/Applications/", 0) == 0) return true;
    std::string homeApps = (realHome / "Applications").lexically_normal().string() + "/";
    return path.rfind(homeApps, 0) == 0;
}

bool isInstalledProgram(const std::string& program, const fs::path& home) {
    const fs::path path = fs::path(program).lexically_normal();
    if (!path.is_absolute()) return false;
    const std::string text = path.string();
    const std::string local = (home / ".local").lexically_normal().string() + "/";
    for (const std::string& prefix : {std::string("/usr/"), std::string("/opt/"), local})
        if (text.rfind(prefix, 0) == 0) return true;
    return false;
}

bool isInstalled(const std::string& bundlePath) { return isInstalled(bundlePath, QuillgatePaths::realHome()); }

}  // namespace qg::StartupPolicy
