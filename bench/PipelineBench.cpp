/*
 * Times Pipeline::route with stages that do almost no work, so that little besides the pipeline's
 * own cost is measured. The stages ignore the link and context.
 */
#include "Pipeline/Pipeline.hpp"

#include <benchmark/benchmark.h>

using namespace qg;

namespace {
class TrivialStage : public PipelineStage {
  public:
    explicit TrivialStage(std::string id) : id_(std::move(id)) {}
    std::string id() const override { return id_; }
    StageResult evaluate(const LinkRequest&, const RoutingContext&) const override {
        // The target takes the stage's id, so the six stages rank six different targets, none of
        // them the "a" or "b" in targetOrder.
        return StageResult::ranked({Candidate{BrowserTarget{id_}, 1.0, {Reason{id_, "trivial"}}}});
    }

  private:
    std::string id_;
};
}  // namespace

// One pipeline run over six trivial ranking stages, each under the 150 ms limit.
static void BM_PipelineSixTrivialStages(benchmark::State& state) {
    Pipeline pipeline;
    for (const char* id : {"rules", "app-links", "focus", "session", "history", "context"})
        pipeline.stages.push_back(std::make_shared<TrivialStage>(id));
    pipeline.targetOrder = {BrowserTarget{"a"}, BrowserTarget{"b"}};
    // Built once before the loop, so URL parsing and clock reads here stay out of the timing.
    LinkRequest request{*URL::parse("https://example.com/a?b=c"), {}, {}, std::chrono::system_clock::now()};
    RoutingContext context{{}, {}, {}, std::chrono::system_clock::now(), Calendar{"UTC"}};
    for (auto _ : state) benchmark::DoNotOptimize(pipeline.route(request, context));
}
BENCHMARK(BM_PipelineSixTrivialStages)->Repetitions(5)->ReportAggregatesOnly(true);
