/*
 * Converts log entries to and from JSON and works out which rule decided one. A logged rule id
 * settles that by itself; without one, the rule's name is cut out of the reason text by ruleName,
 * on which both wasDecidedByRule and decidingRule rely. Only routed and ignored entries count as
 * decided by a rule.
 */
#include "Log/LogEntry.hpp"

#include "Support/Json.hpp"
#include "Support/L10n.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qg {

namespace {
constexpr std::string_view ruleReason = "rule “%@”";
}

LinkRequest LogEntry::request() const { return {url, sourceApp, sourceWindow, receivedAt}; }

// Tries the English pattern, then the localised one when it differs, and returns what stands
// between the text before and after the placeholder: rule “Work” has 15 bytes, less 8 before and 3
// after, which leaves the 4 of Work.
std::optional<std::string> LogEntry::ruleName(const std::optional<std::string>& reason) {
    if (!reason) return std::nullopt;
    std::vector<std::string> patterns{std::string(ruleReason)};
    auto localised = L10n::tr(ruleReason);
    if (localised != patterns.front()) patterns.push_back(localised);
    for (const auto& pattern : patterns) {
        auto at = pattern.find("%@");
        // Only a pattern with a single placeholder splits into one prefix and one suffix.
        if (at == std::string::npos || pattern.find("%@", at + 2) != std::string::npos) continue;
        std::string_view prefix(pattern.data(), at), suffix(pattern.data() + at + 2, pattern.size() - at - 2);
        const std::string& text = *reason;
        // An empty name is no match, and the prefix and suffix cannot overlap in the text.
        if (text.size() <= prefix.size() + suffix.size()) continue;
        if (!text.starts_with(prefix) || !text.ends_with(suffix)) continue;
        return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    }
    return std::nullopt;
}

bool LogEntry::wasDecidedByRule() const {
    if (status != DecisionStatus::routed && status != DecisionStatus::ignored) return false;
    // The rule need not exist any more: decidingRule may still find nothing.
    return ruleID.has_value() || ruleName(reason).has_value();
}

bool LogEntry::wasDryRun() const {
    return std::any_of(trace.begin(), trace.end(),
                       [](const std::string& line) { return line.rfind("dry run: ", 0) == 0; });
}

std::optional<Rule> LogEntry::decidingRule(const RuleSet& rules) const {
    if (status != DecisionStatus::routed && status != DecisionStatus::ignored) return std::nullopt;
    if (ruleID) {
        for (const auto& rule : rules.rules)
            if (rule.id == *ruleID) return rule;
        // No falling back to the name: another rule may bear it by now.
        return std::nullopt;
    }
    auto name = ruleName(reason);
    if (!name) return std::nullopt;
    const Rule* found = nullptr;
    for (const auto& rule : rules.rules) {
        if (rule.name != *name) continue;
        // Two rules of this name leave it open which one decided.
        if (found) return std::nullopt;
        found = &rule;
    }
    return found ? std::optional<Rule>(*found) : std::nullopt;
}

// LogCodec::encode writes the same keys by hand, so a key added or changed here must be there too.
void to_json(nlohmann::json& j, const LogEntry& e) {
    j = nlohmann::json::object();
    j["id"] = e.id.text();
    j["url"] = e.url.absoluteString();
    if (e.sourceApp) j["sourceApp"] = *e.sourceApp;
    if (e.sourceWindow) j["sourceWindow"] = *e.sourceWindow;
    j["receivedAt"] = Time::toReferenceSeconds(e.receivedAt);
    j["status"] = DecisionStatuses::text(e.status);
    if (e.target) j["target"] = *e.target;
    if (e.reason) j["reason"] = *e.reason;
    j["trace"] = e.trace;
    if (e.ruleID) j["ruleID"] = *e.ruleID;
    if (e.launch) j["launch"] = *e.launch;
}

// A throw here makes LogFile::read give up the whole file, but LogJournal::apply only the one
// line.
LogEntry LogEntry::fromJSON(const nlohmann::json& j) {
    auto id = Json::required<UUID>(j, "id");
    auto urlText = Json::required<std::string>(j, "url");
    // Text that could not be read as a link is logged as written.
    auto url = URL::parse(urlText);
    LogEntry e{id, url ? *url : URL::unreadable(urlText)};
    e.sourceApp = Json::optional<std::string>(j, "sourceApp");
    e.sourceWindow = Json::optional<std::string>(j, "sourceWindow");
    const auto& received = j.at("receivedAt");
    if (!received.is_number()) throw nlohmann::json::type_error::create(302, "receivedAt is not a number", &j);
    e.receivedAt = Time::fromReferenceSeconds(received.get<double>());
    auto statusText = Json::required<std::string>(j, "status");
    auto status = DecisionStatuses::fromText(statusText);
    if (!status) throw nlohmann::json::type_error::create(302, "unknown status " + statusText, &j);
    e.status = *status;
    e.target = Json::optional<BrowserTarget>(j, "target");
    e.reason = Json::optional<std::string>(j, "reason");
    e.trace = Json::required<std::vector<std::string>>(j, "trace");
    e.ruleID = Json::optional<std::string>(j, "ruleID");
    e.launch = Json::optional<std::string>(j, "launch");
    return e;
}

}  // namespace qg
