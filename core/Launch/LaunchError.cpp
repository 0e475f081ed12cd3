#include "Launch/LaunchError.hpp"

namespace qg {

namespace {

struct Describe {
    std::string operator()(const LaunchError::UnknownBrowser& e) const { return "unknown browser " + e.browser; }
    std::string operator()(const LaunchError::UnknownProfile& e) const {
        return "unknown profile " + e.profile + " for " + e.browser;
    }
    std::string operator()(const LaunchError::Failed& e) const {
        return e.program + " exited with status " + std::to_string(e.status);
    }
    std::string operator()(const LaunchError::FailedWithOutput& e) const {
#ifdef __APPLE__
        // AppleScript's "not authorised to send Apple events" error.
        if (e.output.find("(-1743)") != std::string::npos)
            return "Automation permission refused (System Settings \u203a Privacy & Security \u203a Automation): " +
                   e.output;
#endif
        return "exited with status " + std::to_string(e.status) + ": " + e.output;
    }
    std::string operator()(const LaunchError::UnsafeArgument& e) const {
        return "refused to pass \"" + e.argument + "\" to a program: it begins with \"-\"";
    }
};

}  // namespace

LaunchError::LaunchError(Value value) : std::runtime_error(std::visit(Describe{}, value)), value_(std::move(value)) {}

}  // namespace qg
