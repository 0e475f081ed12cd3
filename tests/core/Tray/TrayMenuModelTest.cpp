/*
 * Checks the tray menu as data, with no tray or window involved: TrayMenuModel turns an Inputs
 * value into a tree of MenuItem, and the tests compare that tree with expected text. Tests start
 * from base() and change the fields they are about. lines() flattens the tree through print() for
 * checks of order and wording, while find() picks one item out of the tree to check its action,
 * target, entry or symbol. The last tests call cut() and recentTitle() directly, without building
 * a menu.
 */
#include "Tray/TrayMenuModel.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// The menu as lines: "title", "[text] title", "---", "title >" with its children
// indented, "(off)" after a disabled item, "[x]"/"[ ]" before a switch.
void print(const std::vector<MenuItem>& items, std::vector<std::string>& lines, const std::string& indent = {}) {
    for (const auto& item : items) {
        std::string line = indent;
        // checked has three states: without a value the item is no switch and gets no box, so a
        // switch that is off still differs from a plain action.
        if (item.checked) line += *item.checked ? "[x] " : "[ ] ";
        switch (item.kind) {
        case MenuItem::Kind::separator: line += "---"; break;
        case MenuItem::Kind::text: line += "[text] " + item.title; break;
        case MenuItem::Kind::submenu: line += item.title + " >"; break;
        case MenuItem::Kind::action: line += item.title; break;
        }
        // A text line is left unmarked whatever its enabled flag says, so expected lists need no
        // "(off)" after headings and notes.
        if (!item.enabled && item.kind != MenuItem::Kind::text) line += " (off)";
        lines.push_back(line);
        // Children follow their parent at once, two spaces deeper, so the flat list keeps the
        // tree's order and depth.
        if (item.kind == MenuItem::Kind::submenu) print(item.children, lines, indent + "  ");
    }
}

std::vector<std::string> lines(const TrayMenuModel::Inputs& inputs) {
    std::vector<std::string> out;
    print(TrayMenuModel::items(inputs), out);
    return out;
}

// The values are given by position, so they must stay in the order of LogEntry's members. Rule,
// source app and trace stay empty here; tests that need them set them afterwards.
LogEntry entry(const std::string& link, DecisionStatus status, std::optional<BrowserTarget> target = {}) {
    return LogEntry{UUID::random(), url(link),         std::nullopt, std::nullopt, Timestamp{},
                    status,         std::move(target), std::nullopt, {},           std::nullopt};
}

// With QuillGate as the default browser, the menu starts at "Open URL…" instead of the offer to
// become the default. browserLevelOnly gives one item per browser, without profiles or a private
// submenu.
TrayMenuModel::Inputs base() {
    TrayMenuModel::Inputs inputs;
    inputs.isDefaultBrowser = true;
    inputs.catalog = linuxBrowsers();
    inputs.catalog.browserLevelOnly = true;
    return inputs;
}

// Searches depth first, an item before its children, and returns the first match or null. The
// pointer leads into the given vector, so callers keep that vector in a named variable while they
// use the result.
const MenuItem* find(const std::vector<MenuItem>& items, const std::string& title) {
    for (const auto& item : items) {
        if (item.title == title) return &item;
        if (auto* inner = find(item.children, title)) return inner;
    }
    return nullptr;
}

}  // namespace

TEST(TrayMenuModelTest, WholeMenuWhenNotTheDefaultBrowserWithEmptyHistory) {
    TrayMenuModel::Inputs inputs = base();
    inputs.isDefaultBrowser = false;
    // With the hotkey off the title is plain "Open URL…"; when it is on, the title also says how
    // to reach the launcher from elsewhere.
    inputs.settings.launcherHotkey = false;
    // ElementsAre fixes the order and number of lines, so an item added anywhere in the menu must
    // be added here too.
    EXPECT_THAT(lines(inputs), ElementsAre("Make QuillGate the Default Browser…", "---", "Open URL…",
                                           "Open URL from Clipboard (Alt to choose the browser)", "Open Browser >",
                                           "  Chromium", "  Firefox ESR", "  Surf", "---", "[text] No links yet",
                                           "Clear QuillGate History… (off)", "---", "[x] Always Ask", "About QuillGate",
                                           "Settings…", "Report a Problem…", "---", "Quit QuillGate"));
    // The tray's menu takes no key shortcuts: it shows none.
    for (const auto& item : TrayMenuModel::items(inputs)) EXPECT_EQ(item.shortcut, "") << item.title;
}

TEST(TrayMenuModelTest, ItemsFollowTheState) {
    // The same inputs are changed step by step, so each check also depends on the settings made
    // above it.
    TrayMenuModel::Inputs inputs = base();
    inputs.settings.alwaysAsk = false;
    const auto all = lines(inputs);
    EXPECT_EQ(all.front(), "Open URL… (Alt+Super+L from any app)");
    inputs.globalHotKeys = false;  // a Wayland session
    EXPECT_EQ(lines(inputs).front(), "Open URL… (a desktop shortcut can run quillgate --launcher)");
    inputs.globalHotKeys = true;
    EXPECT_THAT(all, testing::Contains("[ ] Always Ask"));

    // The setting wins over the data: an entry is listed and the log is not empty, yet the section
    // shows only its note.
    inputs.settings.keepHistory = false;
    inputs.recent = {entry("https://example.org/", DecisionStatus::cancelled)};
    inputs.logIsEmpty = false;
    const auto off = lines(inputs);
    auto history = std::find(off.begin(), off.end(), "[text] History is off");
    ASSERT_NE(history, off.end());
    EXPECT_EQ(*(history + 1), "---");  // nothing else in the section

    inputs.settings.keepHistory = true;
    inputs.recent.clear();  // listed entries gone, but the log still holds one
    // Contains compares whole lines, so this fails if the item is still printed with "(off)".
    EXPECT_THAT(lines(inputs), testing::Contains("Clear QuillGate History…"));

    inputs.catalog = BrowserCatalog();
    EXPECT_THAT(lines(inputs), testing::Contains("Open Browser > (off)"));
}

TEST(TrayMenuModelTest, PrivateWindowsOnlyForBrowsersThatHaveThemWhenProfilesAreKnown) {
    TrayMenuModel::Inputs inputs = base();
    inputs.catalog.browserLevelOnly = false;
    inputs.catalog.browsers[0].profiles = {profile("Default", "Personal"), profile("Profile 1", "Work")};
    inputs.catalog.browsers[0].profiles[1].googleAccounts = {"me@work.example"};
    // Hiding Firefox and putting Surf first leaves Surf, then Chromium's two profiles, although
    // the catalog lists Surf last.
    inputs.settings.hiddenTargets = {BrowserTarget{"firefox-esr", std::nullopt, std::nullopt, false}};
    inputs.settings.targetOrder = {BrowserTarget{"surf", std::nullopt, std::nullopt, false}};
    const auto items = TrayMenuModel::items(inputs);
    std::vector<std::string> out;
    print(find(items, "Open Browser")->children, out);
    EXPECT_THAT(out, ElementsAre("Surf", "Chromium — Personal", "Chromium — Work — me@work.example", "---",
                                 "Private Window >", "  Chromium — Personal", "  Chromium — Work — me@work.example"));
    // Index 1 is the "Work" profile. Its target must carry the profile's key, "Profile 1", not the
    // name shown in the title.
    const MenuItem& privateWork = find(items, "Private Window")->children[1];
    EXPECT_EQ(privateWork.action, MenuAction::openBrowser);
    EXPECT_TRUE(privateWork.target->privateMode);
    EXPECT_EQ(privateWork.target->profile, "Profile 1");
    EXPECT_FALSE(find(items, "Open Browser")->children[1].target->privateMode);
}

TEST(TrayMenuModelTest, RecentLinksWithTheirRuleAndEntryItems) {
    TrayMenuModel::Inputs inputs = base();
    Rule rule;
    rule.id = "R1";
    rule.name = "Work";
    inputs.rules.rules = {rule};
    LogEntry byRule = entry("https://docs.example.com/a", DecisionStatus::routed,
                            BrowserTarget{"chromium", std::nullopt, std::nullopt, false});
    byRule.ruleID = "R1";
    byRule.sourceApp = "org.gnome.Evolution";
    LogEntry goneRule = entry("https://old.example.com/", DecisionStatus::routed,
                              BrowserTarget{"surf", std::nullopt, std::nullopt, false});
    goneRule.ruleID = "R0";
    LogEntry cancelled = entry("mailto:someone@example.com", DecisionStatus::cancelled);
    inputs.recent = {byRule, goneRule, cancelled};
    inputs.logIsEmpty = false;
    // Gives a name only when an app is recorded, so just the first entry's title begins with
    // "Evolution › ".
    inputs.sourceSummary = [](const std::optional<std::string>& app, const std::optional<std::string>&) {
        return app ? std::optional<std::string>("Evolution") : std::nullopt;
    };
    const auto all = lines(inputs);
    const auto start = std::find(all.begin(), all.end(), "[text] Recent Links — click to open elsewhere");
    ASSERT_NE(start, all.end());
    // The 18 lines after the heading are three submenus: 8 lines with an existing rule, 6 with a
    // deleted one (no edit or delete items), 4 with no rule.
    EXPECT_THAT(
        std::vector<std::string>(start + 1, start + 19),
        ElementsAreArray({"Evolution › docs.example.com/a → Chromium >", "  [text] Opened by the rule “Work”",
                          "  Edit Rule…", "  Delete Rule “Work”…", "  ---", "  Open", "  Open in Another Browser…",
                          "  Copy Link", "old.example.com → Surf >", "  [text] Opened by a rule that no longer exists",
                          "  ---", "  Open", "  Open in Another Browser…", "  Copy Link",
                          "mailto:someone@example.com → cancelled >", "  Open", "  Open in Another Browser…",
                          "  Copy Link"}));
    const auto items = TrayMenuModel::items(inputs);
    // The title is searched without " >", which print() adds. Among the children, 0 is the rule
    // note, 1 edit, 2 delete, 3 the separator and 4 "Open".
    const MenuItem* first = find(items, "Evolution › docs.example.com/a → Chromium");
    EXPECT_EQ(first->symbol, "bookmark.fill");
    EXPECT_TRUE(first->children[2].destructive);
    EXPECT_EQ(first->children[2].rule->id, "R1");
    EXPECT_EQ(first->children[4].action, MenuAction::openEntry);
    EXPECT_EQ(first->children[4].entry, byRule);
    // The bookmark marks an entry decided by a rule, even one since deleted; the cancelled entry
    // names no rule and has no symbol.
    EXPECT_EQ(find(items, "old.example.com → Surf")->symbol, "bookmark.fill");
    EXPECT_EQ(find(items, "mailto:someone@example.com → cancelled")->symbol, "");
}

TEST(TrayMenuModelTest, TitlesAreCutAtSeventyCharacters) {
    const std::string seventy(70, 'a');
    EXPECT_EQ(TrayMenuModel::cut(seventy), seventy);
    // The ellipsis counts towards the limit: 71 characters become 69 and "…", 70 in all.
    EXPECT_EQ(TrayMenuModel::cut(seventy + "b"), std::string(69, 'a') + "…");
    // Characters, not bytes: 70 two-byte letters stay whole, 71 are cut between letters.
    std::string umlauts;
    for (int i = 0; i < 70; ++i) umlauts += "ü";
    EXPECT_EQ(TrayMenuModel::cut(umlauts), umlauts);
    // Each "ü" takes two bytes, so the 69 letters kept are the first 138 bytes.
    EXPECT_EQ(TrayMenuModel::cut(umlauts + "ü"), umlauts.substr(0, 69 * 2) + "…");

    TrayMenuModel::Inputs inputs = base();
    const LogEntry e = entry("https://" + std::string(80, 'h') + ".example/", DecisionStatus::failed);
    const std::string title = TrayMenuModel::recentTitle(e, inputs);
    // The cut applies to the finished title, so a long host pushes out even the "→ failed" at its
    // end.
    EXPECT_EQ(title, std::string(69, 'h') + "…");
}

TEST(TrayMenuModelTest, RecentTitlesNameAFileAndShowAnInternationalHostInItsASCIIFormFirst) {
    TrayMenuModel::Inputs inputs = base();
    // A host given in Unicode and one given as "xn--" get the same form of title, a plain ASCII
    // host gets no parentheses, and a path of just "/" is dropped.
    const struct {
        const char* link;
        const char* title;
    } cases[] = {
        {"file:///home/me/report.pdf", "file:///home/me/report.pdf → failed"},
        // A look-alike (a Cyrillic "а") shows what it is; its Unicode form stands beside it.
        {"https://\xD0\xB0pple.com/login", "xn--pple-43d.com/login (\xD0\xB0pple.com) → failed"},
        {"https://xn--pple-43d.com/", "xn--pple-43d.com (\xD0\xB0pple.com) → failed"},
        {"https://mail.пример.рф/b", "mail.xn--e1afmkfd.xn--p1ai/b (mail.пример.рф) → failed"},
        {"https://apple.com/", "apple.com → failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayMenuModel::recentTitle(entry(c.link, DecisionStatus::failed), inputs), c.title) << c.link;
}

TEST(TrayMenuModelTest, RecentTitlesTellLinksToOneHostApartAndMarkADryRun) {
    TrayMenuModel::Inputs inputs = base();
    const BrowserTarget surf{"surf", std::nullopt, std::nullopt, false};
    // The path stays in the title and tells the two links apart, while the query "?x=1" is left
    // out.
    LogEntry a = entry("https://burst.example.org/a?x=1", DecisionStatus::routed, surf);
    LogEntry b = entry("https://burst.example.org/b", DecisionStatus::routed, surf);
    EXPECT_EQ(TrayMenuModel::recentTitle(a, inputs), "burst.example.org/a → Surf");
    EXPECT_EQ(TrayMenuModel::recentTitle(b, inputs), "burst.example.org/b → Surf");
    // Only the trace changes and the status stays routed, so the mark comes from the "dry run:"
    // line, found here although it is not the first.
    b.trace = {"rule \u201CWork\u201D", "dry run: /usr/bin/surf https://burst.example.org/b"};
    EXPECT_EQ(TrayMenuModel::recentTitle(b, inputs), "(dry run) burst.example.org/b → Surf");
}
