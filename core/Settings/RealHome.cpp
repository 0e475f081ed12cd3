// The account's home from the user database, in a file of its own: asking the database
// loads the system's name services, which a statically linked program (the front
// program) cannot do safely; it never asks, and so links none of this.
#include "Settings/QuillgatePaths.hpp"

#include <pwd.h>
#include <unistd.h>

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
    return environmentHome().value_or("/");
}

fs::path QuillgatePaths::home() {
    if (auto home = environmentHome()) return *home;
    return realHome();
}

}  // namespace qg
