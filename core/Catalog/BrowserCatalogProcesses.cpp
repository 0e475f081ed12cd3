#include "Catalog/BrowserCatalog.hpp"

#include "Catalog/ProcessCommandLine.hpp"

namespace qg {

std::optional<std::string> BrowserCatalog::browserID(std::string_view desktopID,
                                                     const std::optional<std::string>& userDataDir) const {
    if (userDataDir) {
        std::string wanted = ProcessInspector::expand(*userDataDir);
        for (const auto& entry : browsers) {
            const auto& definition = entry.definition;
            if (definition.explicitUserDataDir && definition.dataDir &&
                ProcessInspector::expand(*definition.dataDir) == wanted)
                return definition.id;
        }
    }
    if (const auto* match = browser(desktopID)) return match->definition.id;
    return std::nullopt;
}

}  // namespace qg
