/*
 * Checks how a log entry is traced back to the rule that decided it. The first test covers reading
 * a rule's name out of the reason text and telling whether a rule decided at all; the second looks
 * the rule up in a rule set, by stored id or else by that name.
 */
#include "Log/LogEntry.hpp"
#include "Rules/RuleSet.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace qg;

TEST(LogEntry, RuleNameAndDecidedByRule) {
    // The name runs to the last closing quote, so quotes inside it survive; an empty name or a
    // missing closing quote gives none.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> names = {
        {"rule “Docs”", "Docs"},
        {"rule “a “b” c”", "a “b” c"},
        {"rule “”", std::nullopt},
        {"rule “Docs", std::nullopt},
        {"signed in to example.com", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [reason, name] : names) EXPECT_EQ(LogEntry::ruleName(reason), name) << reason.value_or("-");

    LogEntry e{UUID::random(), *URL::parse("https://a/")};
    e.status = DecisionStatus::routed;
    EXPECT_FALSE(e.wasDecidedByRule());
    e.reason = "rule “Docs”";
    EXPECT_TRUE(e.wasDecidedByRule());
    // A picked entry does not count as decided by a rule, even though its reason still names one.
    e.status = DecisionStatus::picked;
    EXPECT_FALSE(e.wasDecidedByRule());
    // An id alone is enough, without any reason.
    e.status = DecisionStatus::ignored;
    e.reason = std::nullopt;
    e.ruleID = "R";
    EXPECT_TRUE(e.wasDecidedByRule());
}

TEST(LogEntry, DecidingRule) {
    auto rule = [](std::string id, std::string name) {
        return Rule(std::move(id), std::move(name), true, Matcher::host("a"), RuleAction(RuleActionKind::ignore()));
    };
    // Two rules share the name "Twice", so that name cannot single one out and must find nothing.
    RuleSet rules({rule("R1", "Docs"), rule("R2", "Twice"), rule("R3", "Twice")});
    struct Case {
        DecisionStatus status;
        std::optional<std::string> reason, ruleID, expected;
    };
    // The id wins over the name: the first case names "Docs", which is R1, yet expects R2.
    const std::vector<Case> cases = {
        {DecisionStatus::routed, "rule “Docs”", "R2", "R2"},
        {DecisionStatus::ignored, std::nullopt, "R1", "R1"},
        {DecisionStatus::routed, "rule “Docs”", "gone", std::nullopt},  // no fall-back to the name
        {DecisionStatus::routed, "rule “Docs”", std::nullopt, "R1"},
        {DecisionStatus::routed, "rule “Twice”", std::nullopt, std::nullopt},
        {DecisionStatus::routed, "rule “Nobody”", std::nullopt, std::nullopt},
        {DecisionStatus::picked, "rule “Docs”", "R1", std::nullopt},
        {DecisionStatus::routed, "signed in to a", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        LogEntry e{UUID::random(), *URL::parse("https://a/")};
        e.status = c.status;
        e.reason = c.reason;
        e.ruleID = c.ruleID;
        auto found = e.decidingRule(rules);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.expected)
            << c.reason.value_or("-") << " " << c.ruleID.value_or("-");
    }
}
