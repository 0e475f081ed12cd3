#pragma once

#include "Log/DecisionStatus.hpp"
#include "Model/BrowserTarget.hpp"
#include "Model/LinkRequest.hpp"
#include "Model/URL.hpp"
#include "Model/UUID.hpp"
#include "Rules/RuleSet.hpp"
#include "Support/Hash.hpp"
#include "Support/Time.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qg {

// One link in the decision log, from its arrival to its outcome.
struct LogEntry {
    UUID id;
    URL url;  // as routed, after preparation
    std::optional<std::string> sourceApp;
    std::optional<std::string> sourceWindow;
    Timestamp receivedAt;
    DecisionStatus status = DecisionStatus::pending;
    std::optional<BrowserTarget> target;
    std::optional<std::string> reason;
    std::vector<std::string> trace;
    std::optional<std::string> ruleID;
    std::optional<std::string> launch;  // LinkRequest::launch

    // The request to route this link again (as a link of no hand-off).
    LinkRequest request() const;
    // Routed or ignored by a rule named by id or in the reason.
    bool wasDecidedByRule() const;
    // Decided in a dry run: the trace holds the command that was not run.
    bool wasDryRun() const;
    // The rule that routed or ignored the link: by id when one was logged (nothing
    // when it is gone), else the one rule of the name in the reason.
    std::optional<Rule> decidingRule(const RuleSet& rules) const;
    // The rule name in a reason made of the rules stage's "rule “%@”" text
    // (English or localised); nothing for any other reason.
    static std::optional<std::string> ruleName(const std::optional<std::string>& reason);

    // Throws nlohmann::json::exception on a missing or mistyped required key, an
    // unknown status, or an id that does not parse. A url that does not parse is kept
    // as written (`URL::unreadable`).
    static LogEntry fromJSON(const nlohmann::json& j);

    bool operator==(const LogEntry&) const = default;
};

// Optional keys are left out when absent; the id is written in upper case.
void to_json(nlohmann::json& j, const LogEntry& entry);

}  // namespace qg

template <>
struct std::hash<qg::LogEntry> {
    size_t operator()(const qg::LogEntry& e) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, e.id);
        qg::hashCombineValue(seed, e.url);
        qg::hashCombineValue(seed, e.sourceApp);
        qg::hashCombineValue(seed, e.sourceWindow);
        qg::hashCombine(seed, std::hash<qg::Timestamp::rep>{}(e.receivedAt.time_since_epoch().count()));
        qg::hashCombine(seed, static_cast<size_t>(e.status));
        qg::hashCombineValue(seed, e.target);
        qg::hashCombineValue(seed, e.reason);
        for (const auto& line : e.trace) qg::hashCombineValue(seed, line);
        qg::hashCombineValue(seed, e.ruleID);
        qg::hashCombineValue(seed, e.launch);
        return seed;
    }
};
