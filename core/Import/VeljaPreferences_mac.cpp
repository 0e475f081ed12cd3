#include "Import/VeljaPreferences.hpp"

#include "Support/L10n.hpp"

namespace qg {

VeljaImportError VeljaImportError::unreadable(const std::string& path, const std::string& reason) {
    return {Kind::unreadable, path,
            L10n::tr("Could not read Velja’s settings at %@ (%@). If macOS asked whether QuillGate may access data "
                     "from other apps, choose Allow and try again.",
                     {path, reason})};
}

}  // namespace qg
