/*
 * Supplies the macOS locations. The default data folder ignores the environment and follows the
 * given home, while browser data hangs off the account's real home.
 */
#include "Settings/QuillgatePaths.hpp"

namespace qg {

std::filesystem::path QuillgatePaths::defaultRoot(const std::map<std::string, std::string>&,
                                                  const std::filesystem::path& home) {
    return home / "Library" / "Application Support" / "Quillgate";
}

std::filesystem::path QuillgatePaths::browserDataRoot() { return realHome() / "Library" / "Application Support"; }

}  // namespace qg
