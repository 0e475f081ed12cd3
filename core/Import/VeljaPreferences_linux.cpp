#include "Import/VeljaPreferences.hpp"

#include "Support/L10n.hpp"

namespace qg {

VeljaImportError VeljaImportError::unreadable(const std::string& path, const std::string& reason) {
    return {Kind::unreadable, path,
            L10n::tr("Could not read Velja’s settings at %@ (%@). Check that your user may read the file and its "
                     "folders, then try again.",
                     {path, reason})};
}

}  // namespace qg
