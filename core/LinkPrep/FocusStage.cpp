#include "LinkPrep/FocusStage.hpp"

#include "Support/L10n.hpp"

namespace qg {

StageResult FocusStage::evaluate(const LinkRequest&, const RoutingContext&) const {
    if (!focus_) return StageResult::abstain("no Focus filter");
    const auto& target = focus_->target;
    if (!knownBrowsers_.count(target.browser))
        return StageResult::abstain("Focus filter browser " + target.browser + " is unknown");
    Reason reason{"focus", L10n::tr("Focus filter"), std::nullopt};
    if (focus_->alwaysUse) return StageResult::decided(RouteTarget::open(target), reason);
    return StageResult::ranked({Candidate{target, 100.0, {reason}}});
}

}  // namespace qg
