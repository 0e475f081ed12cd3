#pragma once

#include "Domain/PublicSuffixList.hpp"
#include "Index/SignalIndex.hpp"
#include "Pipeline/PipelineStage.hpp"

#include <memory>

namespace qg {

// Proposes the targets that hold cookies for the link's site; a single target
// with a signed-in session decides. The index and the suffix list are held as
// shared copies that nobody changes.
class SessionStage : public PipelineStage {
  public:
    SessionStage(std::shared_ptr<const SignalIndex> index, std::shared_ptr<const PublicSuffixList> psl)
        : index_(std::move(index)), psl_(std::move(psl)) {}

    std::string id() const override { return "session"; }
    StageResult evaluate(const LinkRequest& request, const RoutingContext& context) const override;
    bool runsInline() const override { return true; }

  private:
    std::shared_ptr<const SignalIndex> index_;
    std::shared_ptr<const PublicSuffixList> psl_;
};

}  // namespace qg
