#include "Launch/LaunchError.hpp"

namespace qg {

std::string LaunchError::text(const FailedWithOutput& failure) {
    // osascript's "not authorised to send Apple events" error.
    if (failure.output.find("(-1743)") != std::string::npos)
        return "Automation permission refused (System Settings \u203a Privacy & Security \u203a Automation): " +
               failure.output;
    return "exited with status " + std::to_string(failure.status) + ": " + failure.output;
}

}  // namespace qg
