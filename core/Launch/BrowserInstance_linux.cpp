#include "Launch/BrowserInstance.hpp"

#include "Catalog/KnownLinuxBrowsers.hpp"

namespace qg {

bool BrowserInstance::isChromium(std::string_view desktopID) {
    const auto* row = KnownLinuxBrowsers::entry(desktopID);
    return row && row->family == BrowserFamily::chromium;
}

}  // namespace qg
