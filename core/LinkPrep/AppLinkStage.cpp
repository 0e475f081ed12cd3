#include "LinkPrep/AppLinkStage.hpp"

#include "Support/L10n.hpp"

namespace qg {

StageResult AppLinkStage::evaluate(const LinkRequest& request, const RoutingContext& context) const {
    auto match = AppLinks::match(request.url, context.installedApps, overrides_);
    if (!match) return StageResult::abstain("no app link");
    return StageResult::decided(
        RouteTarget::openLink(match->url, match->desktopID),
        Reason{"app-links", L10n::tr("opens in the %@ app", {match->link->name}), std::nullopt});
}

}  // namespace qg
