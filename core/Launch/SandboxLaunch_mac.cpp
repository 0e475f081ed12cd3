#include "Launch/SandboxLaunch_mac.hpp"

#include "Launch/LaunchCommandNames.hpp"
#include "Model/URL.hpp"

#include <algorithm>

namespace qg::SandboxLaunch {

bool isAllowed(const LaunchPlan& plan) {
    return plan.executable == LaunchCommand::open &&
           std::find(plan.arguments.begin(), plan.arguments.end(), "--args") == plan.arguments.end();
}

LaunchPlan allowed(const LaunchPlan& plan) {
    if (plan.executable != LaunchCommand::open && !plan.fallbacks.empty()) return allowed(plan.fallbacks.front());
    auto marker = std::find(plan.arguments.begin(), plan.arguments.end(), "--args");
    if (marker == plan.arguments.end()) return plan;

    LaunchPlan reduced{plan.executable, {}, plan.warnings, {}, std::nullopt};
    for (auto it = plan.arguments.begin(); it != marker; ++it) reduced.arguments.push_back(*it == "-na" ? "-a" : *it);
    if (marker + 1 != plan.arguments.end()) {
        const std::string& last = plan.arguments.back();
        auto url = URL::parse(last);
        if (!last.starts_with("-") && url && url->scheme()) reduced.arguments.push_back(last);
    }
    reduced.warnings.push_back(reducedWarning);
    return reduced;
}

}  // namespace qg::SandboxLaunch
