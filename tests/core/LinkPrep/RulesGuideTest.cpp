// docs/rules.md is read here as a user reads it: its examples must read as what they
// stand for, and where the text names links, the examples must do to them what it says.

#include "LinkPrep/TrackingParameters.hpp"
#include "LinkPrep/URLRewriter.hpp"
#include "Rules/CompiledRuleSet.hpp"
#include "Rules/RuleEvaluator.hpp"
#include "Rules/RuleSet.hpp"
#include "support/Files.hpp"
#include "support/Links.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace qg;

namespace {

const std::string& guide() {
    static const std::string text = qgtest::readFile(std::string(QG_SOURCE_DIR) + "/docs/rules.md");
    return text;
}

struct Example {
    std::string section;  // the heading it stands under
    std::string json;
};

// The JSON objects written as code in the rows of the guide's tables.
std::vector<Example> tableExamples() {
    std::vector<Example> out;
    std::istringstream lines(guide());
    std::string line, section;
    const std::regex code("`(\\{[^`]*\\})`");
    while (std::getline(lines, line)) {
        if (line.starts_with("#")) section = line;
        if (!line.starts_with("|")) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), code), end; it != end; ++it)
            out.push_back({section, (*it)[1]});
    }
    return out;
}

// The fenced JSON blocks.
std::vector<std::string> jsonBlocks() {
    std::vector<std::string> out;
    const std::string open = "```json\n";
    for (size_t at = guide().find(open); at != std::string::npos; at = guide().find(open, at)) {
        at += open.size();
        const size_t end = guide().find("```", at);
        out.push_back(guide().substr(at, end - at));
        at = end;
    }
    return out;
}

// A block as a rules document: the whole document, a list of rules, or one rule's `"match": …`.
RuleSet asDocument(const std::string& block) {
    auto json = nlohmann::json::parse(block, nullptr, false);
    if (json.is_discarded()) json = nlohmann::json::parse("{" + block + "}");
    if (json.is_array()) return RuleSet::decode(nlohmann::json{{"version", 1}, {"rules", json}}.dump());
    if (json.contains("match") && json.size() == 1) {
        nlohmann::json rule{{"name", "match"}, {"match", json["match"]}, {"action", {{"ignore", true}}}};
        return RuleSet::decode(nlohmann::json{{"version", 1}, {"rules", {rule}}}.dump());
    }
    return RuleSet::decode(block);
}

LinkRequest request(std::string_view link) { return LinkRequest{qgtest::url(link), std::nullopt, std::nullopt, {}}; }

}  // namespace

TEST(RulesGuide, EveryExampleReadsAsWhatItStandsFor) {
    size_t conditions = 0, actions = 0, rewrites = 0;
    for (const auto& example : tableExamples()) {
        SCOPED_TRACE(example.section + ": " + example.json);
        const auto json = nlohmann::json::parse(example.json);
        if (example.section == "## Conditions") {
            // Read and written back unchanged: the guide shows what the file holds.
            EXPECT_EQ(nlohmann::json(json.get<Matcher>()), json);
            ++conditions;
        } else if (example.section == "## Actions") {
            EXPECT_NO_THROW(json.get<RuleAction>());
            ++actions;
        } else if (example.section == "### Rewrites") {
            EXPECT_NO_THROW(json.get<URLRewrite>());
            ++rewrites;
        }
    }
    // Each table was found where the guide has it.
    EXPECT_GT(conditions, 0u);
    EXPECT_GT(actions, 0u);
    EXPECT_GT(rewrites, 0u);

    const auto blocks = jsonBlocks();
    ASSERT_FALSE(blocks.empty());
    for (const auto& block : blocks) {
        SCOPED_TRACE(block);
        RuleSet rules;
        EXPECT_NO_THROW(rules = asDocument(block));
        EXPECT_FALSE(rules.rules.empty());
    }
}

// Every "`LINK` becomes `LINK`" of the guide, through the rewrite rules of its blocks.
TEST(RulesGuide, RewritesDoWhatTheTextSays) {
    RuleSet rules;
    for (const auto& block : jsonBlocks())
        for (auto& rule : asDocument(block).rules)
            if (std::holds_alternative<RuleActionKind::Rewrite>(rule.action.kind.value)) rules.rules.push_back(rule);
    ASSERT_FALSE(rules.rules.empty());
    const CompiledRuleSet compiled(rules);

    const std::regex becomes("`(https?://[^`]+)` becomes `(https?://[^`]+)`");
    size_t pairs = 0;
    for (std::sregex_iterator it(guide().begin(), guide().end(), becomes), end; it != end; ++it, ++pairs) {
        SCOPED_TRACE((*it)[0].str());
        EXPECT_EQ(URLRewriter::apply(compiled, request((*it)[1].str()), RoutingContext{}).url.absoluteString(),
                  (*it)[2].str());
    }
    EXPECT_GT(pairs, 0u);
}

TEST(RulesGuide, ConditionsHoldForTheLinksTheTextNames) {
    struct Case {
        const char* example;  // as the guide writes it
        const char* link;
        bool holds;
    };
    const Case cases[] = {
        {R"({"host": "*.example.com"})", "https://example.com/", true},
        {R"({"host": "*.example.com"})", "https://docs.example.com/", true},
        {R"({"host": "*.example.com"})", "https://a.b.example.com/", true},
        {R"({"host": "*.example.com"})", "https://badexample.com/", false},
        {R"({"hostRegex": "^docs\\.(corp|internal)$"})", "https://docs.corp/", true},
        {R"({"hostRegex": "^docs\\.(corp|internal)$"})", "https://docs.corp.example/", false},
        {R"({"not": {"pathPrefix": "/public/"}})", "https://x.test/public/a", false},
        {R"({"not": {"pathPrefix": "/public/"}})", "https://x.test/private/a", true},
        {R"({"query": {"key": "ref"}})", "https://x.test/?ref=mail", true},
        {R"({"query": {"key": "view", "value": "print"}})", "https://x.test/?view=print", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.example) + " on " + c.link);
        ASSERT_NE(guide().find(c.example), std::string::npos) << "not in docs/rules.md";
        // Rules see the link as the default settings leave it: without its tracking parameters.
        const URL link = TrackingParameters::clean(qgtest::url(c.link)).url;
        EXPECT_EQ(
            RuleEvaluator::matches(Matcher::fromJSON(c.example), request(link.absoluteString()), RoutingContext{}),
            c.holds);
    }
}

TEST(RulesGuide, NestingLimitIsTheOneEnforced) {
    for (const std::string& text : {"nest up to " + std::to_string(Matcher::maxNesting) + " levels deep",
                                    "\"" + Matcher::nestingProblem() + "\""})
        EXPECT_NE(guide().find(text), std::string::npos) << "docs/rules.md does not say " << text;
}
