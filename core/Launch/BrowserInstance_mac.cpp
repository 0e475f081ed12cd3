#include "Launch/BrowserInstance.hpp"

#include "Launch/LaunchCommand_mac.hpp"

namespace qg {

bool BrowserInstance::isChromium(std::string_view bundleID) {
    return LaunchCommand::tabProperty(bundleID) == "active tab";
}

}  // namespace qg
