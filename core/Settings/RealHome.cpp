// The account's home from the user database, in a file of its own: asking the database
// loads the system's name services, which a statically linked program (the front
// program) cannot do safely; it never asks, and so links none of this.
#include "Settings/QuillgatePaths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qg {

namespace fs = std::filesystem;

fs::path QuillgatePaths::realHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir)
        return fs::path(result->pw_dir);
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/");
}

fs::path QuillgatePaths::home() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    return realHome();
}

}  // namespace qg
