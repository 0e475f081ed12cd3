// Apart from the data folder's paths: the home it may ask the user database for is not
// linked into the front program (see RealHome.cpp).
#include "Settings/QuillgatePaths.hpp"

namespace qg {

// Browsers on Linux follow $HOME, which may differ from the user database's home.
std::filesystem::path QuillgatePaths::browserDataRoot() { return home(); }

}  // namespace qg
