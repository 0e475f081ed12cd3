/*
 * Checks reading, bounding, writing and changing the user's settings as a JSON file. Decoding
 * treats keys in two ways: a wrong type under a strict key refuses the whole document, while a few
 * tolerant keys fall back to a default. Numbers and the list of durations are brought into range
 * while reading, so the rest of the program gets usable values. Saving must give the same bytes
 * for the same settings and must not destroy a file that could not be read. The store re-reads the
 * file before each change it applies, which the hand-edit test relies on.
 */
#include "Domain/PublicSuffixList.hpp"
#include "Settings/AppSettings.hpp"
#include "Settings/SettingsStore.hpp"
#include "Support/DecodingError.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qg;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// Decoding takes the present moment and a calendar as arguments. Fixing both keeps these tests
// independent of the clock and time zone of the machine.
const Timestamp now = *Time::parseISO8601("2026-03-02T12:00:00Z");
const Calendar utc{"UTC"};

AppSettings decode(const std::string& text) { return AppSettings::decode(text, now, utc); }

// Returns the error text, or the marker "(loaded)" when decoding succeeds, so a test can compare
// one string in either case. Exceptions of other types are not caught and fail the test that
// called.
std::string decodeError(const std::string& text) {
    try {
        decode(text);
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "(loaded)";
}

using D = RememberDuration;
using U = RememberDuration::Unit;

}  // namespace

TEST(AppSettings, EmptyObjectAndMissingFileGiveTheDefaults) {
    AppSettings settings = decode("{}");
    EXPECT_EQ(settings, AppSettings{});
    EXPECT_EQ(settings.rememberDurations, (std::vector<D>{{1, U::hour}, {24, U::hour}, {1, U::week}, {1, U::month}}));
    EXPECT_THAT(settings.searchURL, StartsWith("https://"));
    EXPECT_THAT(settings.searchURL, HasSubstr("/search?q=%s"));
    qgtest::TempDir folder;
    // A missing file is the normal state on a first start and is no error, unlike a file that
    // exists but cannot be decoded.
    EXPECT_EQ(AppSettings::load(folder.path / "settings.json"), AppSettings{});
    // Every key null is the same as every key missing.
    auto nulls = nlohmann::json::parse(AppSettings{}.encoded());
    // Starts from the encoded defaults so that the key names need not be listed here. This covers
    // the keys that are written, while the two optional values left out of the output are absent
    // from this object.
    for (auto& [key, value] : nulls.items()) value = nullptr;
    EXPECT_EQ(decode(nulls.dump()), AppSettings{});
}

TEST(AppSettings, FixtureRoundTripsByteForByte) {
    fs::path fixture = fs::path(QG_FIXTURES) / "Settings" / "settings.json";
    AppSettings settings = AppSettings::load(fixture);
    EXPECT_EQ(settings.openIn, OpenIn::currentTab);
    // Aggregate comparison covers the browser, its profile and the flag that makes this target the
    // fixed choice.
    EXPECT_EQ(settings.focusDefault, (FocusDefault{BrowserTarget{"com.google.Chrome", "Profile 1"}, true}));
    EXPECT_EQ(settings.alternativeModifier, AlternativeModifier::shiftOption);
    EXPECT_EQ(settings.appLinkOverrides.at("spotify"), false);

    qgtest::TempDir folder;
    // The result of saving is the path of a file that was set aside. It is empty here because
    // there was no earlier file to keep.
    EXPECT_FALSE(settings.save(folder.path / "new" / "settings.json"));  // creates the folder
    // Compares raw bytes, so key order, indentation and the end of the file are fixed along with
    // the values. Changing the output format means updating the fixture.
    EXPECT_EQ(qgtest::readFile(folder.path / "new" / "settings.json"), qgtest::readFile(fixture));
    EXPECT_EQ(AppSettings::load(folder.path / "new" / "settings.json"), settings);
    // Two separately loaded but equal settings must hash alike, or lookups by hash would miss
    // them.
    EXPECT_EQ(std::hash<AppSettings>{}(AppSettings::load(fixture)), std::hash<AppSettings>{}(settings));
    EXPECT_NE(std::hash<AppSettings>{}(AppSettings{}), std::hash<AppSettings>{}(settings));
}

TEST(AppSettings, StrictKeysFailTheWholeFile) {
    // Covers an empty text, documents that are not objects, wrong value types and list entries or
    // objects lacking a required key. A fraction such as 2.5 is refused for a whole number. The
    // last row shows that the older flag is checked for its type even when a valid "openIn" makes
    // it unnecessary.
    for (const char* text :
         {"", "[]", "42", R"({"alwaysAsk": "yes"})", R"({"logRetentionDays": 2.5})", R"({"logRetentionDays": true})",
          R"({"pickerColumns": "3"})", R"({"searchURL": 1})", R"({"hiddenTargets": [{"profile": "p"}]})",
          R"({"targetOrder": {"browser": "a"}})", R"({"forceHTTPSExceptions": ["a", 1]})",
          R"({"appLinkOverrides": {"zoom": "on"}})", R"({"alternativeBrowser": "a"})",
          R"({"focusDefault": {"target": {"browser": "a"}}})", R"({"focusDefault": {"alwaysUse": true}})",
          R"({"openIn": "newTab", "openInNewWindow": "true"})"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(decodeError(text), "(loaded)");
    }
}

TEST(AppSettings, TolerantKeysTakeTheirDefaults) {
    AppSettings settings = decode(R"({"alternativeModifier": "CommandOption", "alternativeAction": 3,
        "menuBarIconStyle": "Stack", "rememberDurations": [{"count": 2, "unit": "hour"}, {"count": 1, "unit": "year"}]})");
    EXPECT_EQ(settings.alternativeModifier, AlternativeModifier::commandOption);
    EXPECT_EQ(settings.alternativeAction, AlternativeAction::openAlternative);
    // The key "menuBarIconStyle" fills the field trayIconStyle, so renaming the field must not
    // rename the key in the file.
    EXPECT_EQ(settings.trayIconStyle, TrayIconStyle::stack);
    // One entry with an unknown unit discards the whole list. The valid entry of two hours is not
    // kept, and the defaults take its place.
    EXPECT_EQ(settings.rememberDurations, RememberDuration::defaults());
    EXPECT_EQ(decode(R"({"rememberDurations": "1 hour"})").rememberDurations, RememberDuration::defaults());

    struct Case {
        const char* text;
        OpenIn openIn;
    };
    // A recognised "openIn" wins over the older flag. When it is missing, unknown or of the wrong
    // type, the flag decides between a new window and a new tab, and with neither present the
    // answer is a new tab.
    for (const auto& c : {Case{R"({"openInNewWindow": true})", OpenIn::newWindow},
                          Case{R"({"openInNewWindow": false})", OpenIn::newTab},
                          Case{R"({"openIn": "currentTab", "openInNewWindow": true})", OpenIn::currentTab},
                          Case{R"({"openIn": "sideways", "openInNewWindow": false})", OpenIn::newTab},
                          Case{R"({"openIn": 7, "openInNewWindow": true})", OpenIn::newWindow},
                          Case{R"({"openIn": null})", OpenIn::newTab}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode(c.text).openIn, c.openIn);
    }
}

TEST(AppSettings, NumbersAreBoundedWhenRead) {
    struct Case {
        const char* text;
        int64_t visible, columns, retention;
    };
    // The limits are 4 to 20 visible browsers, 0 to 4 columns and 1 to 36500 days. A value outside
    // moves to the nearest limit, so 2 becomes 4 and 50 becomes 20. The number 7.0 is accepted as
    // whole, and the last row shows the defaults 10 and 0 for the two keys it omits.
    for (const auto& c : {Case{R"({"pickerVisibleCount": 2, "pickerColumns": -1, "logRetentionDays": 0})", 4, 0, 1},
                          Case{R"({"pickerVisibleCount": 50, "pickerColumns": 9, "logRetentionDays": -5})", 20, 4, 1},
                          Case{R"({"pickerVisibleCount": 7, "pickerColumns": 2, "logRetentionDays": 7.0})", 7, 2, 7},
                          Case{R"({"logRetentionDays": 9223372036854775807})", 10, 0, 36500}}) {
        SCOPED_TRACE(c.text);
        AppSettings s = decode(c.text);
        EXPECT_EQ(s.pickerVisibleCount, c.visible);
        EXPECT_EQ(s.pickerColumns, c.columns);
        EXPECT_EQ(s.logRetentionDays, c.retention);
    }
    // This number does not fit a signed 64-bit integer, so it is refused instead of being lowered
    // to the limit like the largest signed value above.
    EXPECT_NE(decodeError(R"({"logRetentionDays": 18446744073709551615})"), "(loaded)");
}

TEST(AppSettings, RememberDurationsAreNormalisedWhenRead) {
    // Eleven entries go in and eight come out. The list is ordered by length before it is cut, so
    // 3 to 10 hours remain, while the weeks and the month drop out although they were listed
    // earlier.
    std::string list = R"({"rememberDurations": [{"count": 0, "unit": "week"}, {"count": 3, "unit": "hour"},
        {"count": 1, "unit": "week"}, {"count": 99999999999, "unit": "month"})";
    for (int hours = 4; hours <= 10; ++hours)
        list += R"(, {"count": )" + std::to_string(hours) + R"(, "unit": "hour"})";
    list += "]}";
    auto durations = decode(list).rememberDurations;
    EXPECT_EQ(durations, (std::vector<D>{{3, U::hour},
                                         {4, U::hour},
                                         {5, U::hour},
                                         {6, U::hour},
                                         {7, U::hour},
                                         {8, U::hour},
                                         {9, U::hour},
                                         {10, U::hour}}));
    // With room in the list the bounds on the count become visible: 0 is raised to 1 and the huge
    // number is lowered to maxCount, and neither entry is thrown away.
    EXPECT_EQ(
        decode(R"({"rememberDurations": [{"count": 0, "unit": "week"}, {"count": 99999999999, "unit": "month"}]})")
            .rememberDurations,
        (std::vector<D>{{1, U::week}, {RememberDuration::maxCount, U::month}}));
}

TEST(AppSettings, WritingLeavesOutAbsentValues) {
    AppSettings settings;
    settings.searchURL = "https://a.example/s?q=%s";
    settings.openIn = OpenIn::newWindow;
    auto text = settings.encoded();
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json.size(), 39u);  // 40 fields, two of them absent, plus the legacy flag
    // An absent value is left out and not written as null, though reading treats the two alike.
    EXPECT_FALSE(json.contains("focusDefault"));
    EXPECT_FALSE(json.contains("alternativeBrowser"));
    EXPECT_EQ(json["openInNewWindow"], true);
    // Checks the raw text because parsing would hide a difference: the slashes must appear without
    // backslashes in front.
    EXPECT_THAT(text, HasSubstr(R"("https://a.example/s?q=%s")"));
    settings.openIn = OpenIn::currentTab;
    // The older flag has two states for three choices, so the current tab is written as false, the
    // same as a new tab. The exact choice survives through "openIn".
    EXPECT_EQ(nlohmann::json::parse(settings.encoded())["openInNewWindow"], false);
}

TEST(AppSettings, UnreadableFileIsKeptAsideBeforeASave) {
    qgtest::TempDir folder;
    fs::path file = folder.path / "settings.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(file) << R"({"alwaysAsk": "sometimes"})";
    // Loading reports the error and does not fall back to defaults, so a caller can tell a broken
    // file from a missing one.
    EXPECT_THROW(AppSettings::load(file), DecodingError);
    auto kept = AppSettings{}.save(file);
    // Stops here when no copy was made, since the next line dereferences the path.
    ASSERT_TRUE(kept);
    // The user's own text survives unchanged under another name while the new settings take the
    // original place.
    EXPECT_EQ(qgtest::readFile(*kept), R"({"alwaysAsk": "sometimes"})");
    EXPECT_EQ(AppSettings::load(file), AppSettings{});
}

TEST(AppSettings, OpenInNewWindowAndTheOpenOptions) {
    AppSettings settings;
    settings.openIn = OpenIn::currentTab;
    EXPECT_FALSE(settings.openInNewWindow());
    settings.openIn = OpenIn::newWindow;
    EXPECT_TRUE(settings.openInNewWindow());
    settings.openInBackground = true;
    // The place and the background choice are independent, so a new window can be combined with
    // opening behind the current one.
    EXPECT_EQ(settings.openOptions(), (OpenOptions{OpenIn::newWindow, true}));
}

TEST(AppSettings, OrderedTargetsFollowTheUsersOrder) {
    // The private variant shares its browser with the first target but is a target of its own, so
    // placing or hiding one leaves the other alone.
    BrowserTarget a{"a"}, b{"b"}, c{"c"}, x{"x"}, aPrivate{"a", {}, {}, true};
    AppSettings settings;
    settings.targetOrder = {b, x, b};
    settings.hiddenTargets = {c};
    // The saved order comes first: b is taken once despite being listed twice, and x is skipped
    // because it is not among the targets offered. The hidden c drops out, and the rest follow in
    // the order given.
    EXPECT_EQ(settings.orderedTargets({a, b, c, aPrivate}), (std::vector<BrowserTarget>{b, a, aPrivate}));
    EXPECT_EQ(settings.targetOrder.size(), 3u);  // missing entries stay in the settings
}

TEST(AppSettings, IndexBuilderParameters) {
    AppSettings settings;
    IndexBuilder builder = settings.indexBuilder();
    // Compares addresses: the builder points at the shared list and does not own a copy, so that
    // list has to outlive it.
    EXPECT_EQ(builder.psl, &PublicSuffixList::shared());
    // Fixes the default parameters of the index, so a changed default must be changed here as
    // well.
    EXPECT_EQ(builder.classifier.keywords.size(), 11u);
    EXPECT_EQ(builder.classifier.keywords.front(), "session");
    EXPECT_EQ(builder.classifier.maxIdle, 2592000);
    EXPECT_EQ(builder.historyWindow, 7776000);
}

TEST(AppSettings, AHandEditSinceTheLastReadSurvivesTheNextChange) {
    qgtest::TempDir folder;
    const fs::path file = folder.path / "settings.json";
    AppSettings{}.save(file);
    SettingsStore store(file);
    store.load();
    // Replaces the file after the store has read it, as a user with a text editor would. What the
    // store holds in memory is now out of date.
    std::ofstream(file) << R"({"dryRun": true, "searchURL": "https://search.example/?q=%s"})";
    // The change is a function of the current settings, not a finished document. The store can
    // therefore run it on what the file holds now, and the edited values survive beside the new
    // one. Passing settings prepared earlier would overwrite them.
    auto applied = store.apply([](const AppSettings& current) {
        AppSettings next = current;
        next.alwaysAsk = false;
        return next;
    });
    EXPECT_FALSE(applied.saveError);
    const AppSettings saved = AppSettings::load(file);
    EXPECT_TRUE(saved.dryRun);
    EXPECT_EQ(saved.searchURL, "https://search.example/?q=%s");
    EXPECT_FALSE(saved.alwaysAsk);
    // The returned document matches what reached the disk, so a caller can go on with it without
    // loading again.
    EXPECT_EQ(applied.document, saved);
}

TEST(AppSettings, ErrorsNameTheKeyAndTheFileIsBounded) {
    EXPECT_EQ(decodeError(R"({"alwaysAsk": "yes"})"), R"(key "alwaysAsk": type must be boolean, but is string)");
    // An error deep inside a value names the outermost key, here the list and not its second
    // entry.
    EXPECT_EQ(decodeError(R"({"hiddenTargets": [{"browser": "a"}, {"browser": 1}]})"),
              R"(key "hiddenTargets": type must be string, but is number)");
    EXPECT_EQ(decodeError(R"({"pickerColumns": "3"})"), R"(key "pickerColumns": expected an integer, got string)");
    EXPECT_EQ(decodeError(R"({"focusDefault": {"target": {"browser": "a"}}})"),
              R"(key "focusDefault": key 'alwaysUse' not found)");
    // Text that is no JSON says where reading stopped.
    EXPECT_EQ(decodeError("{\n  \"alwaysAsk\": true,\n  \"dryRun\": false,\n}\n"),
              "line 4, column 1: syntax error while parsing object key - unexpected '}'; expected string literal");
    // Lines and columns count from 1. Column 18 is the closing brace, the character at which "tru"
    // can no longer become "true".
    EXPECT_EQ(
        decodeError("{\"alwaysAsk\": tru}"),
        R"(line 1, column 18: syntax error while parsing value - invalid literal; last read: '"alwaysAsk": tru}')");
    // The text ends just after the line break, so the position given is the start of the second
    // line.
    EXPECT_EQ(decodeError("{\n"),
              "line 2, column 1: syntax error while parsing object key - unexpected end of "
              "input; expected string literal");
    qgtest::TempDir folder;
    const fs::path file = folder.path / "settings.json";
    std::ofstream(file) << "{}";
    // Grows the file to one byte over the limit without writing its contents out. The size must be
    // checked before decoding, since otherwise the padding would raise a decoding error, which is
    // not caught below.
    fs::resize_file(file, AppSettings::maxFileBytes + 1);
    try {
        AppSettings::load(file);
        // Without this the test would pass silently if loading stopped throwing.
        ADD_FAILURE();
    } catch (const FileError& error) {
        EXPECT_EQ(error.what(), "Could not read " + file.string() + ": it is larger than 4 MB");
    }
}

// Settings nested far deeper than any are (a million levels of lists) are refused where the
// depth is seen, before they are read.
TEST(AppSettings, SettingsNestedFarTooDeepAreRefusedWhereItIsSeen) {
    // Builds a text whose brackets all match, so depth is the sole reason to refuse it. A reader
    // that calls itself for each level could exhaust the stack on such input.
    const std::string million = std::string(1000000, '[') + std::string(1000000, ']');
    try {
        decode("{\"alwaysAsk\": true,\n \"hiddenTargets\": " + million + "}");
        ADD_FAILURE() << "read";
    } catch (const DecodingError& error) {
        // The first bracket stands at column 19 of the second line, after the key. The outer
        // object is level 1, so the 512th bracket, at 19 + 511 = 530, opens level 513 and is the
        // first beyond the limit.
        EXPECT_STREQ(error.what(), "line 2, column 530: the document is nested more than 512 levels deep");
    }
}
