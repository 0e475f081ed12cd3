#pragma once

#include "Model/Candidate.hpp"
#include "Model/Reason.hpp"
#include "Model/RouteTarget.hpp"

#include <string>
#include <variant>
#include <vector>

namespace qg {

// What one stage says about one link.
struct StageResult {
    // Route the link there; ends the run.
    struct Decided {
        RouteTarget target;
        Reason reason;
        bool operator==(const Decided&) const = default;
    };
    // Let the user choose among exactly these candidates; ends the run.
    struct Ask {
        std::vector<Candidate> candidates;
        Reason reason;
        bool operator==(const Ask&) const = default;
    };
    // Weighted proposals, summed with those of the other stages.
    struct Ranked {
        std::vector<Candidate> candidates;
        bool operator==(const Ranked&) const = default;
    };
    struct Abstain {
        std::string why;
        bool operator==(const Abstain&) const = default;
    };
    using Value = std::variant<Decided, Ask, Ranked, Abstain>;

    Value value;

    static StageResult decided(RouteTarget target, Reason reason) {
        return {Decided{std::move(target), std::move(reason)}};
    }
    static StageResult ask(std::vector<Candidate> candidates, Reason reason) {
        return {Ask{std::move(candidates), std::move(reason)}};
    }
    static StageResult ranked(std::vector<Candidate> candidates) { return {Ranked{std::move(candidates)}}; }
    static StageResult abstain(std::string why) { return {Abstain{std::move(why)}}; }

    bool operator==(const StageResult&) const = default;
};

}  // namespace qg
