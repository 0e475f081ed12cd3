/*
 * Checks how a RuleSet is read from and written to a JSON file: the round trip, the defaults, the
 * error texts, the limits on depth and size, and what a save does with the file it finds. Many
 * tests pass a literal document to loadText, which goes through a real file and RuleSet::load, or
 * to loadError, which turns the outcome into a string to compare. Small builders wrap a rule or a
 * condition in the rest of the document and place line breaks deliberately, because the expected
 * messages contain line and column numbers. Tests that write files do so in temporary folders of
 * their own and share no state.
 */
#include "Rules/RuleSet.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/DecodingError.hpp"
#include "support/BerlinTime.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

using namespace qg;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Goes through a file on disk because RuleSet::load takes a path. The result is built before the
// temporary folder goes out of scope, so the caller's rules do not depend on the file any more.
RuleSet loadText(const std::string& text) {
    qgtest::TempDir folder;
    qgtest::writeFile(folder.path / "rules.json", text);
    return RuleSet::load(folder.path / "rules.json");
}

// Turns success into the text "(loaded)", so one string comparison covers both outcomes and a
// document that loads by mistake shows up as a plain mismatch. Catching std::exception takes in
// DecodingError, RuleSetError and FileError alike; a test that cares about the type has to catch
// it itself.
std::string loadError(const std::string& text) {
    try {
        loadText(text);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(loaded)";
}

std::string oneRule(const std::string& ruleBody) { return R"({"version": 1, "rules": [)" + ruleBody + "]}"; }

}  // namespace

TEST(RulesDocument, FixtureRoundTripsByteForByte) {
    fs::path fixture = fs::path(QG_FIXTURES) / "Rules" / "rules.json";
    RuleSet rules = RuleSet::load(fixture);
    ASSERT_EQ(rules.rules.size(), 5u);
    EXPECT_EQ(rules.rules[0].action.newWindow, true);
    // Comparing with false is stricter than EXPECT_FALSE here: background is optional, and an
    // absent value would not equal false.
    EXPECT_EQ(rules.rules[0].action.background, false);
    EXPECT_EQ(rules.rules[0].expiresAt, Time::parseISO8601("2026-07-01T10:00:00Z"));

    qgtest::TempDir folder;
    auto kept = rules.save(folder.path / "data" / "rules.json");  // the folder does not exist yet
    // An empty result from save means that nothing had to be kept aside; otherwise it holds the
    // path of the copy.
    EXPECT_FALSE(kept);
    // The comparison of bytes pins key order, indentation and the written form of dates, none of
    // which the comparison of rules below would notice.
    EXPECT_EQ(qgtest::readFile(folder.path / "data" / "rules.json"), qgtest::readFile(fixture));
    EXPECT_EQ(RuleSet::load(folder.path / "data" / "rules.json"), rules);
}

TEST(RulesDocument, MissingFileIsAnEmptyVersionOneDocument) {
    qgtest::TempDir folder;
    RuleSet rules = RuleSet::load(folder.path / "rules.json");
    EXPECT_EQ(rules, RuleSet{});
    EXPECT_EQ(rules.version, 1);
    // Loading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(folder.path / "rules.json"));
}

TEST(RulesDocument, ReadingErrorsHaveTheirTexts) {
    // The remaining members of a valid rule, without braces, so that a case can put its own faulty
    // "match" or "expiresAt" in front and close the object itself.
    const std::string ok = R"("name": "n", "action": {"ignore": true})";
    struct Case {
        std::string text;
        std::string error;  // a regular expression over what()
    };
    // Patterns are used where part of the message comes from the JSON library or is a long list;
    // elsewhere brackets, parentheses and dots are escaped to stand for themselves. In the last
    // case the opening text takes 25 characters and the rule 65, the trailing comma is column 91,
    // and the error is therefore at the "]" in column 92.
    const Case cases[] = {
        {R"({"rules": []})", ".*version.*"},
        {R"({"version": 1})", ".*rules.*"},
        {R"({"version": true, "rules": []})", R"(key "version": expected an integer, got boolean)"},
        {"", ".*"},
        // The required texts come last, after the rule and the key they are about.
        {oneRule(R"({"match": {"host": "a", "scheme": "b"}, )" + ok + "}"),
         R"(rule 1 \("n"\), line 1, key "match": A matcher needs exactly one known key, got \["host", "scheme"\])"},
        {oneRule(R"({"match": {}, )" + ok + "}"),
         R"(rule 1 \("n"\), line 1, key "match": A matcher needs exactly one known key, got \[\])"},
        // A misspelt condition is named, with the ones there are.
        {oneRule(R"({"match": {"not": {"hots": "a"}}, )" + ok + "}"),
         R"(rule 1 \("n"\), line 1, key "match.not": unknown key "hots" in a matcher, which takes one of host, hostRegex, .*, all, any, not)"},
        {oneRule(R"({"name": "n", "match": {"host": "a"}, "action": {"newWindow": true}})"),
         R"(rule 1 \("n"\), line 1, key "action": An action needs exactly one of open, prompt, openInApp, ignore, rewrite)"},
        {oneRule(R"({"name": "n", "match": {"host": "a"}, "action": {"ignore": true, "openInApp": "x"}})"),
         R"(rule 1 \("n"\), line 1, key "action": An action needs exactly one of open, prompt, openInApp, ignore, rewrite)"},
        {oneRule(R"({"name": "n", "match": {"host": "a"}, "action": {"rewrite": {"replacement": "x"}}})"),
         R"(rule 1 \("n"\), line 1, key "action.rewrite": A rewrite needs one of host, regex \(\+ replacement\), stripPrefix)"},
        {oneRule(R"({"match": {"host": "a"}, "expiresAt": "2026-07-01T12:00:00", )" + ok + "}"),
         R"(rule 1 \("n"\), line 1: expiresAt must be an ISO 8601 date, got 2026-07-01T12:00:00)"},
        {oneRule(R"({"match": {"host": "a"}, "expiresAt": "2026-07-01T12:00:00.5Z", )" + ok + "}"),
         R"(rule 1 \("n"\), line 1: expiresAt must be an ISO 8601 date, got 2026-07-01T12:00:00\.5Z)"},
        {oneRule(R"({"match": {"host": "a"}, "action": {"open": {"profile": "p"}}, "name": "n"})"),
         R"(rule 1 \("n"\), line 1, key "action.open": key 'browser' not found)"},
        {oneRule(R"({"match": {"timeWindow": {"days": [1.5], "start": "1:00", "end": "2:00"}}, )" + ok + "}"),
         R"(rule 1 \("n"\), line 1, key "match.timeWindow": .*integer.*)"},
        {R"({"version": 2, "rules": []})", R"(unsupportedVersion\(2\))"},
        // The whole document is read before its version is judged.
        {R"({"version": 2, "rules": [{"name": "n", "match": {}, "action": {"ignore": true}}]})",
         "rule 1 .*A matcher needs exactly one known key, got .*"},
        {R"({"version": 1, "rules": [{"name": "n", "match": {"host": "a"}, "action": {"ignore": true}},]})",
         R"(line 1, column 92: syntax error while parsing value - unexpected '\]'.*)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // regex_match has to cover the whole message, so a pattern without ".*" at its ends also
        // proves that nothing stands before or after the expected text. The text is loaded a
        // second time only to print the actual message on failure.
        EXPECT_TRUE(std::regex_match(loadError(c.text), std::regex(c.error))) << loadError(c.text);
    }
    // The table sees only the text of the version error. Here its type, kind and number are
    // checked, since a caller can tell an unsupported version from a damaged document by them.
    try {
        loadText(R"({"version": 7, "rules": []})");
        FAIL();
    } catch (const RuleSetError& error) {
        EXPECT_EQ(error.kind(), RuleSetError::Kind::unsupportedVersion);
        EXPECT_EQ(error.version(), 7);
    }
    // A fault inside a rule has to arrive as DecodingError, not as an exception of the JSON
    // library.
    EXPECT_THROW(loadText(R"({"version": 1, "rules": [{"match": {}}]})"), DecodingError);
}

TEST(RulesDocument, ErrorsNameTheRuleAndTheKey) {
    const std::string ok = R"({"name": "Fine", "match": {"host": "a"}, "action": {"ignore": true}})";
    auto third = [&](const std::string& rule) {
        return R"({"version": 1, "rules": [)"
               "\n" +
               ok + ",\n" + ok + ",\n" + rule + "\n]}";
    };
    struct Case {
        std::string text;
        std::string error;
    };
    // The expected texts show how the location is put together. The name is left out when the rule
    // has none, and the line too when the entry is no object. Keys are joined by dots and list
    // positions count from 0, so the number under "not" in the second entry of "all" is at
    // match.all[1].not.host.
    const Case cases[] = {
        {third(R"({"name": "Work", "enabled": "yes", "match": {"host": "a"}, "action": {"ignore": true}})"),
         R"(rule 3 ("Work"), line 4, key "enabled": type must be boolean, but is string)"},
        {third(
             R"({"name": "Deep", "match": {"all": [{"host": "a"}, {"not": {"host": 5}}]}, "action": {"ignore": true}})"),
         R"(rule 3 ("Deep"), line 4, key "match.all[1].not.host": type must be string, but is number)"},
        {third(R"({"match": {"host": "a"}, "action": {"ignore": true}})"), "rule 3, line 4: key 'name' not found"},
        {third("5"), "rule 3: a rule must be an object"},
        {third(
             R"({"name": "Ask", "match": {"host": "a"}, "action": {"prompt": [{"browser": "x"}, {"profile": "p"}]}})"),
         R"(rule 3 ("Ask"), line 4, key "action.prompt[1]": key 'browser' not found)"},
        {third(R"({"name": "Bg", "match": {"host": "a"}, "action": {"ignore": true, "background": "no"}})"),
         R"(rule 3 ("Bg"), line 4, key "action.background": type must be boolean, but is string)"},
        // A key next to the matcher's one would be dropped and the rule would match far more than meant.
        {third(
             R"({"name": "Wiki", "match": {"host": "wiki.example.org", "path": "/private"}, "action": {"ignore": true}})"),
         R"(rule 3 ("Wiki"), line 4, key "match": unknown key "path" next to "host": a matcher holds exactly one condition; join conditions with "all")"},
        {third(R"({"name": "Q", "match": {"query": {"key": "q", "vale": "1"}}, "action": {"ignore": true}})"),
         R"(rule 3 ("Q"), line 4, key "match.query": unknown key "vale" in a query, which takes key, value)"},
        {third(
             R"({"name": "T", "match": {"timeWindow": {"day": [1], "start": "9:00", "end": "17:00"}}, "action": {"ignore": true}})"),
         R"(rule 3 ("T"), line 4, key "match.timeWindow": unknown key "day" in a time window, which takes days, start, end)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // These texts are compared literally, so brackets and parentheses are not escaped as they
        // are in the patterns of the previous test.
        EXPECT_EQ(loadError(c.text), c.error);
    }
    // The editor's advanced condition says where, too.
    try {
        // A matcher decoded by itself belongs to no rule, so its location starts at the condition:
        // "any[1]" without "match" or a rule number. Location and problem are separate values,
        // which lets a caller word the message itself.
        Matcher::fromJSON(R"({"any": [{"host": "a"}, {"host": "b", "scheme": "c"}]})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.location(), "any[1]");
        EXPECT_EQ(error.problem(), R"(A matcher needs exactly one known key, got ["host", "scheme"])");
    }
}

namespace {

// `levels` conditions of `kind` ("not", "any" or "all") around `inner`, one level per line when `lines`.
std::string nested(const std::string& kind, size_t levels, const std::string& inner, bool lines = false) {
    // The list kinds need a bracket as well as a brace: two levels of "any" around X give {"any":
    // [{"any": [X]}]}, while "not" gives {"not": {"not": X}}. An empty inner text is valid only
    // for the list kinds, where it leaves an empty list.
    const std::string open = kind == "not" ? R"({"not": )" : R"({")" + kind + R"(": [)";
    const std::string close = kind == "not" ? "}" : "]}";
    std::string text;
    // Reserves the full size up front, as some cases ask for 100000 levels; the extra 1 for each
    // level is room for the optional line break.
    text.reserve(levels * (open.size() + close.size() + 1) + inner.size());
    for (size_t i = 0; i < levels; ++i) text += open + (lines ? "\n" : "");
    text += inner;
    for (size_t i = 0; i < levels; ++i) text += close;
    return text;
}

}  // namespace

TEST(RulesDocument, ConditionsNestAtMostSixtyFourLevels) {
    const std::string host = R"({"host": "a"})";
    auto document = [](const std::string& match) {
        return "{\"version\": 1, \"rules\": [\n"
               R"({"name": "Fine", "match": {"host": "a"}, "action": {"ignore": true}},)"
               "\n{\"name\": \"Deep\", \"match\": " +
               match + R"(, "action": {"ignore": true}}]})";
    };
    const std::string tooDeep = R"(rule 2 ("Deep"), line )";
    const std::string problem = R"(, key "match": conditions are nested more than 64 levels deep)";
    struct Case {
        std::string match;
        std::string error;  // empty: it loads
    };
    const Case cases[] = {
        // 64 of them around a condition: the condition itself is no level.
        {nested("not", 64, host), ""},
        {nested("any", 64, host), ""},
        {nested("all", 64, R"({"query": {"key": "q"}})"), ""},  // a payload object is no level
        {nested("all", 65, ""), ""},                            // an empty list at the last level
        {nested("not", 65, host), tooDeep + "3" + problem},
        {nested("any", 65, host), tooDeep + "3" + problem},
        {nested("all", 33, nested("not", 32, host)), tooDeep + "3" + problem},
        // The line is that of the first condition too many.
        {nested("not", 65, host, true), tooDeep + "68" + problem},
        // Far beyond what reading them level by level could take.
        {nested("not", 100000, host), tooDeep + "3" + problem},
        {nested("any", 100000, host), tooDeep + "3" + problem},
    };
    for (const auto& c : cases) {
        // Cut short because the deepest cases are hundreds of thousands of characters long.
        SCOPED_TRACE(c.match.substr(0, 60));
        if (c.error.empty()) {
            auto rules = loadText(document(c.match));
            ASSERT_EQ(rules.rules.size(), 2u);
            // Whatever may be loaded must also survive being written and read again, right up to
            // the limit; otherwise a save could produce a file that the next load refuses.
            EXPECT_EQ(RuleSet::decode(rules.encoded()), rules);
        } else {
            EXPECT_EQ(loadError(document(c.match)), c.error);
        }
    }
    // The editor's advanced condition has the same limit.
    EXPECT_NO_THROW(Matcher::fromJSON(nested("not", 63, host)));
    // The try block is the whole loop body, so each kind is caught and checked separately. The
    // message equals nestingProblem() exactly, with no location in front. Both a chain of objects
    // and a chain of lists are tried.
    for (const auto& kind : {"not", "any"}) try {
            Matcher::fromJSON(nested(kind, 100000, host));
            ADD_FAILURE() << kind;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.what(), Matcher::nestingProblem());
        }
}

// A document nested far deeper than any rules are (here a million levels of lists, which
// a reader takes seconds to build and to free) is refused where the depth is seen, by
// line and column, before it is read.
TEST(RulesDocument, ADocumentNestedFarTooDeepIsRefusedWhereItIsSeen) {
    // Well-formed, with as many closing as opening brackets, so depth is the reason for refusal
    // rather than syntax. The 513th bracket is the first beyond 512, hence column 513.
    const std::string million = std::string(1000000, '[') + std::string(1000000, ']');
    EXPECT_EQ(loadError(million), "line 1, column 513: the document is nested more than 512 levels deep");
    EXPECT_EQ(loadError(oneRule("\n"
                                R"({"name": "Deep", "match": {"host": "a"}, "action": {"ignore": true},)"
                                "\n"
                                R"( "extra": )" +
                                million + "}")),
              "line 3, column 520: the document is nested more than 512 levels deep");
    // Deep as a document may be: read, and its rules are.
    const std::string deepest = std::string(509, '[') + std::string(509, ']');
    // The limit itself is allowed: 3 levels around the value and 509 lists inside make exactly
    // 512. The unknown key "extra" does not stop the rule from loading.
    EXPECT_EQ(loadError(oneRule(R"({"name": "Fine", "match": {"host": "a"}, "action": {"ignore": true}, "extra": )" +
                                deepest + "}")),
              "(loaded)");
}

TEST(RulesDocument, OptionalKeysTakeTheirDefaults) {
    // Covers input that is looser than what save writes. A null "expiresAt" or "open" counts as
    // absent, so the second rule still has exactly one action. For "ignore" the presence of the
    // key decides and its value does not matter, even when it is false. The unknown action key
    // "other" is dropped.
    RuleSet rules = loadText(R"({"version": 0, "rules": [
        {"name": "a", "match": {"host": "b"}, "action": {"ignore": false}, "expiresAt": null},
        {"name": "b", "match": {"scheme": "x"}, "action": {"ignore": "yes", "open": null, "other": 1}, "id": "mine"},
        {"name": "c", "match": {"pathPrefix": "/a"}, "action": {"open": {"browser": "x"}, "newWindow": false}}
    ]})");
    ASSERT_EQ(rules.rules.size(), 3u);
    EXPECT_EQ(rules.version, 0);
    const Rule& a = rules.rules[0];
    EXPECT_TRUE(a.enabled);
    EXPECT_FALSE(a.expiresAt);
    // Pins the form of a generated id: groups of 8, 4, 4, 4 and 12 hexadecimal digits with capital
    // letters.
    EXPECT_TRUE(std::regex_match(a.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(a.match, Matcher::host("b"));
    EXPECT_EQ(a.action, RuleAction(RuleActionKind::ignore()));
    EXPECT_EQ(rules.rules[1].id, "mine");
    // For newWindow and background, an explicit false and an absent key are different values, and
    // the written file checked below keeps them apart.
    EXPECT_EQ(rules.rules[2].action.newWindow, false);
    EXPECT_FALSE(rules.rules[2].action.background);

    // A rule without an id gets a fresh one at every load.
    EXPECT_NE(loadText(R"({"version": 1, "rules": [{"name": "a", "match": {"host": "b"}, "action": {"ignore": 1}}]})")
                  .rules[0]
                  .id,
              loadText(R"({"version": 1, "rules": [{"name": "a", "match": {"host": "b"}, "action": {"ignore": 1}}]})")
                  .rules[0]
                  .id);

    qgtest::TempDir folder;
    // Saving brings the loose input into one form: every "ignore" is written as true, unknown and
    // null keys are gone, and the version stays 0 instead of being raised to 1.
    rules.save(folder.path / "rules.json");
    auto written = nlohmann::json::parse(qgtest::readFile(folder.path / "rules.json"));
    EXPECT_EQ(written["version"], 0);
    EXPECT_EQ(written["rules"][0]["action"], nlohmann::json::parse(R"({"ignore": true})"));
    EXPECT_EQ(written["rules"][1]["action"], nlohmann::json::parse(R"({"ignore": true})"));
    EXPECT_EQ(written["rules"][2]["action"],
              nlohmann::json::parse(R"({"open": {"browser": "x"}, "newWindow": false})"));
    EXPECT_FALSE(written["rules"][0].contains("expiresAt"));
}

TEST(RulesDocument, ExpiryIsWrittenInTheLocalOffsetToTheSecond) {
    // The 700 milliseconds are there to be lost: dates are written in whole seconds, and a
    // fraction would be refused when read back.
    Rule rule("id", "n", true, Matcher::pathPrefix("/a/b"), RuleAction(RuleActionKind::ignore()),
              *Time::parseISO8601("2026-01-15T08:30:00Z") + std::chrono::milliseconds(700));
    qgtest::TempDir folder;
    RuleSet({rule}).save(folder.path / "rules.json");
    std::string text = qgtest::readFile(folder.path / "rules.json");
    // 08:30 UTC in January is 09:30 at +01:00, so this text depends on the local time zone being
    // Berlin. A zone without that offset would give the same moment but another text.
    EXPECT_THAT(text, HasSubstr(R"("expiresAt": "2026-01-15T09:30:00+01:00")"));
    EXPECT_THAT(text, HasSubstr(R"("pathPrefix": "/a/b")"));
    // Any offset reads back as the same moment; the fraction is gone.
    EXPECT_EQ(RuleSet::load(folder.path / "rules.json").rules[0].expiresAt, Time::parseISO8601("2026-01-15T08:30:00Z"));
}

TEST(RulesDocument, UnreadableFileIsKeptAsideBeforeASave) {
    qgtest::TempDir folder;
    fs::path file = folder.path / "rules.json";
    const std::string broken = R"({"version": 1, "rules": [{"name": "hand-written", "match": {)";
    qgtest::writeFile(file, broken);
    // The document breaks off in the middle of a rule. The failed load must leave it in place,
    // since it may be the only copy of what the user wrote.
    EXPECT_THROW(RuleSet::load(file), DecodingError);
    EXPECT_EQ(qgtest::readFile(file), broken);  // loading never touches the file

    RuleSet rules({Rule("id", "new", true, Matcher::host("a"), RuleAction(RuleActionKind::ignore()))});
    auto kept = rules.save(file);
    // save itself looks at what it is about to replace, without having been told that an earlier
    // load failed.
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, folder.path / "rules.json.corrupt");
    EXPECT_EQ(qgtest::readFile(*kept), broken);
    EXPECT_EQ(RuleSet::load(file), rules);

    // A readable file is simply replaced; so is the document of a newer version, after being
    // kept under a name of its own: the first copy stays.
    EXPECT_FALSE(rules.save(file));
    qgtest::writeFile(file, R"({"version": 3, "rules": []})");
    // The version 3 document is valid JSON but cannot be loaded, so it is kept like a broken one.
    // Since "rules.json.corrupt" is taken, the copy gets the suffix ".1" and does not overwrite
    // the first.
    EXPECT_EQ(rules.save(file), folder.path / "rules.json.corrupt.1");
    EXPECT_EQ(qgtest::readFile(folder.path / "rules.json.corrupt.1"), R"({"version": 3, "rules": []})");
    EXPECT_EQ(qgtest::readFile(folder.path / "rules.json.corrupt"), broken);
}

TEST(RulesDocument, ALinkedFileStaysALink) {
    qgtest::TempDir folder;
    fs::create_directories(folder.path / "dotfiles");
    fs::create_directories(folder.path / "data");
    RuleSet old({Rule("A", "old", true, Matcher::host("a"), RuleAction(RuleActionKind::ignore()))});
    // Written through its real path first, so the link created next has a target to point to.
    old.save(folder.path / "dotfiles" / "rules.json");
    fs::create_symlink(folder.path / "dotfiles" / "rules.json", folder.path / "data" / "rules.json");
    EXPECT_EQ(RuleSet::load(folder.path / "data" / "rules.json"), old);

    RuleSet next({Rule("B", "new", true, Matcher::host("b"), RuleAction(RuleActionKind::ignore()))});
    // Replacing the path by a renamed new file would turn the link into a regular file and leave
    // the target stale. The checks that follow rule out both.
    EXPECT_FALSE(next.save(folder.path / "data" / "rules.json"));
    EXPECT_TRUE(fs::is_symlink(folder.path / "data" / "rules.json"));
    EXPECT_EQ(RuleSet::load(folder.path / "dotfiles" / "rules.json"), next);
}

TEST(RulesDocument, OnlyARegularFileOfBoundedSizeIsRead) {
    qgtest::TempDir folder;
    const fs::path pipe = folder.path / "pipe" / "rules.json";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    try {
        // A blocking open of a pipe that has no writer would wait forever, so the kind of file
        // must be found out without waiting, or this test hangs.
        RuleSet::load(pipe);
        ADD_FAILURE();
    } catch (const FileError& error) {
        EXPECT_EQ(error.what(), "Could not read " + pipe.string() + ": it is a named pipe, not a regular file");
    }
    const fs::path big = folder.path / "rules.json";
    qgtest::writeFile(big, R"({"version": 1, "rules": []})");
    // Extends the valid document with zero bytes to one byte over the limit. The size must be
    // noticed first: reading the content would end in a DecodingError instead of the expected
    // FileError.
    fs::resize_file(big, RuleSet::maxFileBytes + 1);
    try {
        RuleSet::load(big);
        ADD_FAILURE();
    } catch (const FileError& error) {
        EXPECT_EQ(error.what(), "Could not read " + big.string() + ": it is larger than 32 MB");
    }
}

TEST(RulesDocument, EqualityAndHashingCoverTheWholeTree) {
    // Hides the varying pattern three levels down, in a host within "any" within "not" within
    // "all", so equality or hashing that stops at an outer level would take make("x") and
    // make("y") for the same rule.
    auto make = [](std::string pattern) {
        return Rule("id", "n", true,
                    Matcher::all({Matcher::negation(Matcher::any({Matcher::host(std::move(pattern))})),
                                  Matcher::timeWindow(TimeWindow(std::vector<int64_t>{1}, "9:00", "10:00"))}),
                    RuleAction(RuleActionKind::prompt({BrowserTarget{"a"}})));
    };
    Rule a = make("x"), copy = a;
    EXPECT_EQ(a, copy);
    EXPECT_EQ(std::hash<Rule>{}(a), std::hash<Rule>{}(copy));
    EXPECT_NE(a, make("y"));
    EXPECT_NE(std::hash<Rule>{}(a), std::hash<Rule>{}(make("y")));
    // Turning an absent flag into an explicit false must make the rules unequal, because the two
    // are written differently.
    copy.action.background = false;
    EXPECT_NE(a, copy);
}
