#pragma once

// Profiles written by the real browsers installed on the machine (Debian's chromium,
// firefox-esr), after a visit to a loopback page that sets a persistent cookie named
// "session_id". Chromium visits signals.test, Firefox 127.0.0.1. A test first requires
// the browser's program ("chromium", "firefox-esr" on the search path).

#include "support/RequireTool.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qgtest {

enum class RealProfile { made, noBrowser, failed };

// Makes the profile in `folder` (for Chromium, its user-data folder with "Default").
inline RealProfile makeRealProfile(const std::string& browser, const std::filesystem::path& folder) {
    const std::string script = std::string(QG_FIXTURES) + "/Index/make_profile.py";
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp(python.c_str(), python.c_str(), script.c_str(), browser.c_str(), folder.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return RealProfile::made;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        reportIfMissing(browser == "chromium" ? "chromium" : "firefox-esr");
        return RealProfile::noBrowser;
    }
    return RealProfile::failed;
}

}  // namespace qgtest
