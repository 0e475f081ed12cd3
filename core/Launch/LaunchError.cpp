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
    std::string operator()(const LaunchError::FailedWithOutput& e) const { return LaunchError::text(e); }
    std::string operator()(const LaunchError::UnsafeArgument& e) const {
        return "refused to pass \"" + e.argument + "\" to a program: it begins with \"-\"";
    }
};

}  // namespace

LaunchError::LaunchError(Value value) : std::runtime_error(std::visit(Describe{}, value)), value_(std::move(value)) {}

}  // namespace qg
