#pragma once

#include "Domain/PublicSuffixList.hpp"
#include "Index/SignalIndex.hpp"
#include "Pipeline/PipelineStage.hpp"
#include "Support/Time.hpp"

#include <memory>

namespace qg {

// Decides for the only target that visited the link's site recently, or ranks
// every target that visited it by recency (over 30 days) and frequency.
class HistoryStage : public PipelineStage {
  public:
    HistoryStage(std::shared_ptr<const SignalIndex> index, std::shared_ptr<const PublicSuffixList> psl,
                 double recentWindow, bool decideOnSoleRecent)
        : index_(std::move(index)), psl_(std::move(psl)), recentWindow_(recentWindow),
          decideOnSoleRecent_(decideOnSoleRecent) {}

    std::string id() const override { return "history"; }
    StageResult evaluate(const LinkRequest& request, const RoutingContext& context) const override;
    bool runsInline() const override { return true; }

    // "5 min ago", "3 h ago", "2 d ago": the time from `moment` to `now`, cut to whole units.
    static std::string ago(Timestamp moment, Timestamp now);
    // The ranking weight of a visit `age` seconds ago (a future visit counts as now).
    static double weight(double age, long long visits);

  private:
    std::shared_ptr<const SignalIndex> index_;
    std::shared_ptr<const PublicSuffixList> psl_;
    double recentWindow_;
    bool decideOnSoleRecent_;
};

}  // namespace qg
