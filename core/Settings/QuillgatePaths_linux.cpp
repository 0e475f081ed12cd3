#include "Settings/QuillgatePaths.hpp"

namespace qg {

std::filesystem::path QuillgatePaths::defaultRoot(const std::map<std::string, std::string>& environment,
                                                  const std::filesystem::path& home) {
    return linuxConfigRoot(environment, home);
}

// Browsers on Linux follow $HOME, which may differ from the user database's home.
std::filesystem::path QuillgatePaths::browserDataRoot() { return home(); }

}  // namespace qg
