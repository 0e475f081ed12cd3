#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Model/LinkRequest.hpp"
#include "Pipeline/Decision.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The Rules tab's tester: a link, with an optional source application and window
// title, as the router would decide it now. Each input gets a generation number; a
// result is shown only when no newer input has shown its own, so a slow older run
// never replaces the answer to a newer one.
class RuleTester {
  public:
    struct Run {
        uint64_t generation = 0;
        LinkRequest request;
    };

    // A run to hand to the router, or nothing when the link is no full URL (the
    // output then says so at once).
    std::optional<Run> start(const std::string& link, const std::string& source, const std::string& window,
                             Timestamp now);
    // Shows the decision of a run; false when a newer input is shown already.
    bool finish(uint64_t generation, const Decision& decision, const BrowserCatalog& catalog);

    const std::vector<std::string>& output() const { return output_; }

    // The trace lines and the conclusion of a decision.
    static std::vector<std::string> lines(const Decision& decision, const BrowserCatalog& catalog);

  private:
    uint64_t started_ = 0;
    uint64_t shown_ = 0;
    std::vector<std::string> output_;
};

}  // namespace qg
