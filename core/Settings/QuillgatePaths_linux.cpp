/*
 * Picks the XDG-style configuration folder as the platform's default data folder on Linux.
 */
#include "Settings/QuillgatePaths.hpp"

namespace qg {

std::filesystem::path QuillgatePaths::defaultRoot(const std::map<std::string, std::string>& environment,
                                                  const std::filesystem::path& home) {
    return linuxConfigRoot(environment, home);
}

}  // namespace qg
