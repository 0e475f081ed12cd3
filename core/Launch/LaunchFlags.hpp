#pragma once

#include "Model/BrowserTarget.hpp"
#include "Model/OpenIn.hpp"

#include <string>
#include <vector>

namespace qg {

struct CatalogBrowser;

// The command-line flags of each browser family, read by the macOS and the freedesktop
// planners alike.
namespace LaunchFlags {

struct Flags {
    std::vector<std::string> arguments;
    std::vector<std::string> warnings;  // the requests the family's command line cannot carry
};

// The flags for the target's profile, a private window and where the link opens, in that
// order. `withLink`: a link follows them; without one the browser is only brought up, and
// only the families that can be told so are told to open a new window. Throws LaunchError
// unsafeArgument for a profile folder that would be read as an option.
Flags of(const CatalogBrowser& browser, const BrowserTarget& target, OpenIn openIn, bool withLink);

}  // namespace LaunchFlags
}  // namespace qg
