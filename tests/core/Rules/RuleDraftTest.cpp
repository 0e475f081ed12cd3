/*
 * Takes rules into an editable form and back. A RuleDraft built from a Rule shows the condition as
 * a kind plus text, and matcher() or rule() turns that text into a condition again. Conditions
 * without a form of their own appear as JSON under the advanced kind, which is why the matcher's
 * JSON text is pinned here too. Blanks and letter case are normalised on saving, not on opening. A
 * draft that cannot be saved throws a DraftError carrying a kind, a text and, for some kinds, a
 * payload.
 */
#include "Rules/RuleDraft.hpp"
#include "Support/DecodingError.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

using Kind = RuleDraft::Kind;
using DraftError = RuleDraft::DraftError;

const BrowserTarget firefox{"org.mozilla.firefox", std::nullopt, std::nullopt, false};

Rule ruleWith(Matcher match, RuleActionKind kind = RuleActionKind::open(firefox)) {
    return Rule("R1", "Work", true, std::move(match), RuleAction(std::move(kind)));
}

// Builds a draft from raw text, as if typed, without going through a Rule. The app comes last here
// but before the action in the constructor, so mind the order when passing both.
RuleDraft draft(Kind kind, std::string value, RuleDraft::Action action = {RuleDraft::Action::Open{firefox}},
                std::string name = "Work", std::string app = "") {
    return RuleDraft(std::move(name), true, kind, std::move(value), std::move(app), std::move(action));
}

// The error a draft fails with when saved, or nothing.
std::optional<DraftError> saveError(const RuleDraft& d) {
    // Only DraftError is caught. An exception of another type leaves the helper and fails the
    // test, so a decoding error from the JSON text has to arrive already wrapped.
    try {
        d.rule("ID", std::nullopt);
    } catch (const DraftError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace

TEST(RuleDraft, OpensRulesAsKindAndValue) {
    struct Case {
        const char* name;
        Matcher match;
        Kind kind;
        std::string value;
        std::string app;
        Matcher saved;  // the condition after saving the draft unchanged
    };
    // The value column is what the form shows, the saved column what comes back. "*.Example" opens
    // as the domain "Example" and is saved as "*.example": host names are lowercased, regexes and
    // paths are not. A further star after the prefix keeps "*.a*b" a host pattern. An app joined
    // with a window fits the window form only in that order. The reverse order opens as JSON,
    // since the form writes the app first and would otherwise change the condition.
    const Case cases[] = {
        {"domain", Matcher::host("*.Example"), Kind::domain, "Example", "", Matcher::host("*.example")},
        {"star after the prefix", Matcher::host("*.a*b"), Kind::host, "*.a*b", "", Matcher::host("*.a*b")},
        {"host", Matcher::host("WWW.Example.com"), Kind::host, "WWW.Example.com", "", Matcher::host("www.example.com")},
        {"host regex keeps case", Matcher::hostRegex("^A\\.b$"), Kind::hostRegex, "^A\\.b$", "",
         Matcher::hostRegex("^A\\.b$")},
        {"url regex", Matcher::urlRegex("/Docs/"), Kind::urlRegex, "/Docs/", "", Matcher::urlRegex("/Docs/")},
        {"path prefix", Matcher::pathPrefix("/A"), Kind::pathPrefix, "/A", "", Matcher::pathPrefix("/A")},
        {"source app", Matcher::sourceApp("com.tinyspeck.slackmacgap"), Kind::sourceApp, "com.tinyspeck.slackmacgap",
         "", Matcher::sourceApp("com.tinyspeck.slackmacgap")},
        {"source window", Matcher::sourceWindow("Inbox"), Kind::sourceWindow, "Inbox", "",
         Matcher::sourceWindow("Inbox")},
        {"window of an app", Matcher::all({Matcher::sourceApp("com.apple.mail"), Matcher::sourceWindow("Work —")}),
         Kind::sourceWindow, "Work —", "com.apple.mail",
         Matcher::all({Matcher::sourceApp("com.apple.mail"), Matcher::sourceWindow("Work —")})},
        {"app and window the other way round", Matcher::all({Matcher::sourceWindow("x"), Matcher::sourceApp("a")}),
         Kind::advanced, R"({"all":[{"sourceWindow":"x"},{"sourceApp":"a"}]})", "",
         Matcher::all({Matcher::sourceWindow("x"), Matcher::sourceApp("a")})},
        {"not", Matcher::negation(Matcher::host("a/b")), Kind::advanced, R"({"not":{"host":"a/b"}})", "",
         Matcher::negation(Matcher::host("a/b"))},
        {"time window", Matcher::timeWindow(TimeWindow(std::vector<int64_t>{1, 5}, "09:00", "17:00")), Kind::advanced,
         R"({"timeWindow":{"days":[1,5],"end":"17:00","start":"09:00"}})", "",
         Matcher::timeWindow(TimeWindow(std::vector<int64_t>{1, 5}, "09:00", "17:00"))},
        {"query", Matcher::query("ref", "größe"), Kind::advanced, R"({"query":{"key":"ref","value":"größe"}})", "",
         Matcher::query("ref", "größe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuleDraft form(ruleWith(c.match));
        EXPECT_EQ(form.kind, c.kind);
        EXPECT_EQ(form.value, c.value);
        EXPECT_EQ(form.app, c.app);
        EXPECT_EQ(form.rule("R1", ruleWith(c.match)), ruleWith(c.saved));
    }
}

TEST(RuleDraft, RoundTripsActionsAndOptions) {
    auto expiry = Time::fromReferenceSeconds(800000000);
    const RuleActionKind kinds[] = {
        RuleActionKind::open(BrowserTarget{"com.google.Chrome", "Profile 1", std::nullopt, true}),
        RuleActionKind::prompt({}),
        RuleActionKind::prompt({firefox, BrowserTarget{"com.apple.Safari", std::nullopt, std::nullopt, false}}),
        RuleActionKind::openInApp("us.zoom.xos"),
        RuleActionKind::rewrite(URLRewrite::regex("^http:", "https:")),
        RuleActionKind::ignore(),
    };
    for (const auto& kind : kinds) {
        Rule rule("R7", "Some rule", false, Matcher::host("*.example.org"), RuleAction(kind, true), expiry);
        rule.action.newWindow = true;
        rule.action.background = false;
        RuleDraft form(rule);
        EXPECT_EQ(form.expiresAt, expiry);
        EXPECT_EQ(form.newWindow, true);
        EXPECT_EQ(form.background, false);
        EXPECT_FALSE(form.enabled);
        // The existing rule is passed in because the draft does not hold everything:
        // preferExistingTab is true in the rule and survives only through this argument. With
        // nullopt, as below, the flag falls back to false.
        EXPECT_EQ(form.rule("R7", rule), rule);

        // A new rule starts without the open-in-existing-tab flag.
        auto created = form.rule("NEW", std::nullopt);
        EXPECT_EQ(created.id, "NEW");
        EXPECT_FALSE(created.action.preferExistingTab);
        EXPECT_EQ(std::hash<RuleDraft::Action>{}(form.action), std::hash<RuleDraft::Action>{}(RuleDraft(rule).action));
    }
}

TEST(RuleDraft, NormalisesWhatWasTyped) {
    struct Case {
        const char* name;
        RuleDraft form;
        Matcher expected;
    };
    // A typed "*." is not doubled, so "*.a.B" gives "*.a.b" and not "*.*.a.b", and the bare prefix
    // stays as it is. Lowercasing covers letters beyond ASCII, as in BÜCHER. Blanks, tabs and line
    // breaks around a value are removed. An app made only of blanks counts as none, which leaves a
    // plain window condition instead of an all() with an empty app.
    const Case cases[] = {
        {"domain with its prefix", draft(Kind::domain, "*.a.B"), Matcher::host("*.a.b")},
        {"only the prefix", draft(Kind::domain, "*."), Matcher::host("*.")},
        {"unicode domain", draft(Kind::domain, "BÜCHER.de"), Matcher::host("*.bücher.de")},
        {"value with a line break", draft(Kind::host, "\n  Example.com \t"), Matcher::host("example.com")},
        {"app of blanks", draft(Kind::sourceWindow, "Inbox", {RuleDraft::Action::Ignore{}}, "n", " \t "),
         Matcher::sourceWindow("Inbox")},
        {"app trimmed", draft(Kind::sourceWindow, "Inbox", {RuleDraft::Action::Ignore{}}, "n", " com.apple.mail "),
         Matcher::all({Matcher::sourceApp("com.apple.mail"), Matcher::sourceWindow("Inbox")})},
        {"advanced", draft(Kind::advanced, " {\"scheme\":\"ftp\"}\n"), Matcher::scheme("ftp")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.form.matcher(), c.expected);
    }

    // The name and the app id are trimmed differently: the name loses its leading blanks but keeps
    // the line break, while the app id loses both the tab and the blank.
    auto named = draft(Kind::host, "e.com", {RuleDraft::Action::OpenInApp{"\tcom.example.app "}}, "  Name\n");
    auto rule = named.rule("X", std::nullopt);
    EXPECT_EQ(rule.name, "Name\n");
    EXPECT_EQ(rule.action.kind, RuleActionKind::openInApp("com.example.app"));
}

TEST(RuleDraft, ErrorsAndTheirTexts) {
    const RuleDraft::Action openInAppWithoutID{RuleDraft::Action::OpenInApp{"  "}};
    const RuleDraft::Action emptyHost{RuleDraft::Action::Rewrite{URLRewrite::host(" ")}};
    struct Case {
        const char* name;
        RuleDraft form;
        DraftError::Kind kind;
        std::string text;
    };
    // Several drafts have two faults, which fixes the order of the checks: the name, then the
    // action, then the value. The first has a blank name and an empty value and reports the name.
    // The second has a blank app id and the broken pattern "(" and reports the app. The rewrite
    // case also has an empty value, yet the rewrite is reported.
    const Case cases[] = {
        {"empty name wins", draft(Kind::host, "", {RuleDraft::Action::Ignore{}}, " \t"), DraftError::Kind::emptyName,
         "Give the rule a name."},
        {"empty app before the pattern", draft(Kind::urlRegex, "(", openInAppWithoutID), DraftError::Kind::emptyApp,
         "Enter the desktop id of the program to open."},
        {"rewrite problem", draft(Kind::host, "", emptyHost), DraftError::Kind::invalidRewrite,
         "Enter the new host name."},
        {"empty value", draft(Kind::pathPrefix, " \n\t"), DraftError::Kind::emptyValue, "The condition is empty."},
        {"bad url pattern", draft(Kind::urlRegex, "a(b"), DraftError::Kind::invalidRegex,
         "Not a valid regular expression."},
        {"bad host pattern", draft(Kind::hostRegex, "[z-a]"), DraftError::Kind::invalidRegex,
         "Not a valid regular expression."},
        {"bad window pattern", draft(Kind::sourceWindow, "*"), DraftError::Kind::invalidRegex,
         "Not a valid regular expression."},
        {"two keys", draft(Kind::advanced, R"({"host":"a","scheme":"b"})"), DraftError::Kind::invalidJSON,
         R"(Invalid matcher JSON: A matcher needs exactly one known key, got ["host", "scheme"])"},
        {"wrong payload type", draft(Kind::advanced, R"({"host":1})"), DraftError::Kind::invalidJSON, ""},
        {"a key besides the condition", draft(Kind::advanced, R"({"scheme":"ftp", "note": 1})"),
         DraftError::Kind::invalidJSON,
         R"(Invalid matcher JSON: unknown key "note" next to "scheme": a matcher holds exactly one condition; join conditions with "all")"},
        {"not JSON", draft(Kind::advanced, "{host:"), DraftError::Kind::invalidJSON, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = saveError(c.form);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        // An empty expected text marks messages whose wording is not pinned. For these the kind is
        // compared, and the check below still requires the fixed prefix and a payload that is not
        // empty.
        if (!c.text.empty()) {
            EXPECT_EQ(error->description(), c.text);
        }
        if (c.kind == DraftError::Kind::invalidJSON) {
            EXPECT_EQ(error->description(), "Invalid matcher JSON: " + error->payload());
            EXPECT_FALSE(error->payload().empty());
        }
    }
    // Equality covers the kind as well as the payload: both errors in the second comparison carry
    // "x" and still differ.
    EXPECT_EQ(DraftError::invalidRewrite("x"), DraftError::invalidRewrite("x"));
    EXPECT_NE(DraftError::invalidRewrite("x"), DraftError::invalidJSON("x"));
}

TEST(RuleDraft, KindsTextsAndTitles) {
    std::vector<std::string> texts;
    for (auto kind : RuleDraft::allKinds) {
        texts.emplace_back(RuleDraft::text(kind));
        EXPECT_EQ(RuleDraft::kindFromText(RuleDraft::text(kind)), kind);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"domain", "host", "urlRegex", "hostRegex", "pathPrefix", "sourceApp",
                                               "sourceWindow", "advanced"}));
    EXPECT_EQ(RuleDraft::kindFromText("Domain"), std::nullopt);
    EXPECT_EQ(RuleDraft::title(Kind::domain), "Domain and subdomains");
    EXPECT_EQ(RuleDraft::title(Kind::sourceWindow), "Window title (regex)");
}

TEST(Matcher, JsonTextIsCompactSortedAndUnescaped) {
    // The query has no value, so its JSON leaves the "value" key out instead of writing null, and
    // parsing has to restore the absent value. The "[]" below is valid JSON, but a matcher must be
    // an object.
    auto m = Matcher::any({Matcher::urlRegex("https://a.example/x"), Matcher::query("k", std::nullopt)});
    EXPECT_EQ(m.json(), R"({"any":[{"urlRegex":"https://a.example/x"},{"query":{"key":"k"}}]})");
    EXPECT_EQ(Matcher::fromJSON(m.json()), m);
    EXPECT_THROW(Matcher::fromJSON("[]"), DecodingError);
}
