/*
 * Runs the Velja import planner on hand-built preferences and checks the plan it returns: the
 * items shown to the user, the proposed settings and the new rules. A plan is computed from the
 * preferences, the current settings and rules, a browser catalog and a lookup of installed apps.
 * Computing it changes none of them; a separate step applies the plan to settings and rules. The
 * tests compare items in order and word for word, so a reworded message or a reordered step shows
 * up here. The later tests apply a plan and plan again, or apply it to settings that have changed
 * meanwhile.
 */
#include "Import/VeljaImport.hpp"
#include "support/CatalogTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qg {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must sit in the
// namespace of their types. They only shape failure messages: a mismatch shows the matcher's JSON
// or the item's kind and text.
void PrintTo(const Matcher& matcher, std::ostream* out) { *out << matcher.json(); }
void PrintTo(const VeljaImportItem& item, std::ostream* out) {
    *out << VeljaImportItemKinds::text(item.kind) << " " << item.text;
}
}  // namespace qg

using namespace qg;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Ref = VeljaBrowserRef;
using Item = VeljaImportItem;
using K = VeljaImportItem::Kind;

namespace {

// Each browser covers a different case: Chrome has several profiles, with folder names that differ
// from the shown names; Firefox has an id unlike its Mac bundle identifier; Solo has neither
// profiles nor a known family. Catalog order matters too, because targets missing from the
// settings' order follow in it.
BrowserCatalog catalog() {
    using qgtest::browser;
    using qgtest::profile;
    return BrowserCatalog({
        browser("com.google.Chrome", "Google Chrome", BrowserFamily::chromium, "/c",
                {profile("Default", "Personal", "/x/Default"), profile("Profile 1", "Work", "/x/Profile 1"),
                 profile("Profile 2", "Shop", "/x/Profile 2")}),
        browser("firefox", "Firefox", BrowserFamily::firefox, "/f"),
        browser("org.example.Solo", "Solo", BrowserFamily::other, "/s"),
    });
}

// Expected targets name the profile by its folder, such as “Profile 1”, and not by its shown name
// “Work”.
BrowserTarget chrome(std::optional<std::string> profile) { return {"com.google.Chrome", std::move(profile)}; }
BrowserTarget firefox() { return {"firefox"}; }

// Holds the inputs of a plan as plain members, so a test changes them first and plans afterwards.
// plan() leaves them as they are; apply() overwrites settings and rules.
struct Planner {
    AppSettings settings;
    RuleSet rules;
    BrowserCatalog browsers = catalog();
    // Desktop ids, as the application answers.
    std::set<std::string> installed{"com.other.App", "1password", "org.a", "org.b"};

    // The lookup reads the installed set while planning runs, so ids inserted after construction
    // count as long as they are there before this call.
    VeljaImportPlan plan(const VeljaPreferences& prefs) const {
        return VeljaImport::plan(prefs, settings, rules, browsers,
                                 [this](const std::string& id) { return installed.contains(id); });
    }
    // Applies as the application does, then plans again.
    VeljaImportPlan apply(const VeljaImportPlan& plan) {
        // Settings and rules both have to be stored before the second plan, which is computed from
        // them. Were one left out, its changes would be proposed again.
        settings = plan.applied(settings);
        rules = plan.applied(rules);
        return this->plan(lastPrefs);
    }
    // Read by apply() alone. plan() does not record its argument here, so a test that calls
    // apply() must fill this itself, or the second plan is made from empty preferences.
    VeljaPreferences lastPrefs;
};

// Drops the texts, for checks where only the kinds of the items and their order matter.
std::vector<K> kinds(const VeljaImportPlan& plan) {
    std::vector<K> out;
    for (const auto& item : plan.items) out.push_back(item.kind);
    return out;
}

// Fills just the three common fields; the others keep their defaults, and tests set them on the
// result. An empty title is allowed and gets a numbered name on import.
VeljaRule rule(std::string title, std::optional<Ref> browser, std::vector<VeljaMatcher> matchers) {
    VeljaRule r;
    r.title = std::move(title);
    r.browser = std::move(browser);
    r.matchers = std::move(matchers);
    return r;
}

}  // namespace

// Empty preferences still give one item, so the list shown to the user is not blank. That item is
// a note, and a note does not count as a change.
TEST(VeljaImportTest, NothingRecognisedGivesOneNote) {
    Planner p;
    auto plan = p.plan({});
    EXPECT_THAT(plan.items, ElementsAre(Item{K::note, "Nothing to import from Velja."}));
    EXPECT_TRUE(plan.newRules.empty());
    EXPECT_EQ(plan.settings, p.settings);
    EXPECT_FALSE(plan.hasChanges());
}

TEST(VeljaImportTest, BrowserOrderAndAlwaysAsk) {
    Planner p;
    p.settings.alwaysAsk = false;
    // The second target is in no catalog. It must survive the import at the end of the order
    // instead of being dropped.
    p.settings.targetOrder = {firefox(), {"gone"}};
    VeljaPreferences prefs;
    prefs.defaultBrowser = Ref::app("org.example.solo");  // letter case differs from the catalog
    // The default browser leads and the preferred ones follow. Solo is listed again and “Profile
    // 2” is already covered by Chrome as a whole, so neither repeats. The prompt marker inside
    // this list adds no target and no item.
    prefs.preferredBrowsers = {Ref::app("com.google.chrome"), Ref::app("com.unknown.App"), Ref::prompt(),
                               Ref::app("org.example.solo"), Ref::app("com.google.Chrome", "Profile 2")};
    auto plan = p.plan(prefs);
    EXPECT_THAT(plan.items, ElementsAre(Item{K::skipped,
                                             "com.unknown.App is not a browser QuillGate can open here (not a web "
                                             "browser, or not installed): left out of the browser order."},
                                        Item{K::change, "Browser order: Solo, Google Chrome first."}));
    // Chrome without a profile expands to its three profiles, although the message names it once.
    // The result is Solo, the three Chrome profiles, then what the user had before: Firefox and
    // the unknown target.
    EXPECT_EQ(
        plan.settings.targetOrder,
        (std::vector<BrowserTarget>{
            {"org.example.Solo"}, chrome("Default"), chrome("Profile 1"), chrome("Profile 2"), firefox(), {"gone"}}));
    // An ordinary default browser does not turn always-ask on; the prompt marker below does.
    EXPECT_FALSE(plan.settings.alwaysAsk);

    // Velja's prompt turns always-ask on; a profile matched by folder name stands alone.
    prefs.defaultBrowser = Ref::prompt();
    prefs.preferredBrowsers = {Ref::app("com.google.Chrome", "Profile 1"), Ref::app("firefox.x")};
    plan = p.plan(prefs);
    // Only the first and last items are checked here. The skipped item for firefox.x, which is in
    // no catalog, lies between them.
    EXPECT_EQ(plan.items.front(),
              (Item{K::change, "Always ask: on, like Velja’s prompt (QuillGate preselects its best guess)."}));
    EXPECT_EQ(plan.items.back(), (Item{K::change, "Browser order: Google Chrome — Work first."}));
    EXPECT_TRUE(plan.settings.alwaysAsk);

    // The settings now already hold what Velja asks for. The order counts as unchanged because it
    // starts with the wanted target; what follows, here Firefox, does not matter. The unknown
    // browser is still reported as skipped.
    p.settings.alwaysAsk = true;
    p.settings.targetOrder = {chrome("Profile 1"), firefox()};
    plan = p.plan(prefs);
    EXPECT_EQ(kinds(plan), (std::vector{K::unchanged, K::skipped, K::unchanged}));
    EXPECT_EQ(plan.items.back().text, "Browser order already starts with Google Chrome — Work.");
}

// Velja stores org.mozilla.firefox while the catalog's id is plain “firefox”, so a letter-case
// comparison alone would not find it.
TEST(VeljaImportTest, MacBundleIdentifiersFindTheLinuxBrowser) {
    Planner p;
    VeljaPreferences prefs;
    prefs.preferredBrowsers = {Ref::app("org.mozilla.firefox")};
    auto plan = p.plan(prefs);
    EXPECT_EQ(plan.settings.targetOrder.front(), firefox());
}

TEST(VeljaImportTest, AlternativeSwitchesAndLeftovers) {
    Planner p;
    // Both switches start on, so one item can show a real change (the tray icon) and the other an
    // “already On” that changes nothing.
    p.settings.showTrayIcon = true;
    p.settings.stripTracking = true;
    VeljaPreferences prefs;
    // The profile is given by its shown name and must come out as the folder “Profile 1”. The
    // browser order test covers the match by folder name.
    prefs.alternativeBrowser = Ref::app("com.google.Chrome", "Work");
    prefs.alternativeModifier = AlternativeModifier::shiftCommand;
    // hideMenuBarIcon has the opposite sense of showTrayIcon: true here must give false there. The
    // other two flags carry over with the same sense.
    prefs.flags = {{"hideMenuBarIcon", true}, {"removeTrackingParameters", true}, {"forceHTTPS", true}};
    prefs.unsupported = {{"menuBarIcon", "mono"}};
    auto plan = p.plan(prefs);
    EXPECT_THAT(
        plan.items,
        ElementsAre(Item{K::change, "Alternative browser: Google Chrome — Work."},
                    Item{K::change, "Alternative browser keys: Shift+Super."},
                    Item{K::unchanged, "Always remove tracking parameters before opening: already On."},
                    Item{K::change, "Open http:// links with https://: On."},
                    Item{K::change, "Show the icon in the tray: Off."},
                    Item{K::note, "Velja setting menuBarIcon (mono) has no QuillGate equivalent: not imported."}));
    EXPECT_EQ(plan.settings.alternativeBrowser, chrome("Profile 1"));
    EXPECT_FALSE(plan.settings.showTrayIcon);
    // The import sets the alternative browser and its keys but must leave the alternative action
    // as the user had it.
    EXPECT_EQ(plan.settings.alternativeAction, p.settings.alternativeAction);

    // Starting from empty preferences leaves the unresolvable browser as the only input, so
    // exactly one skipped item is expected and no note about an empty import.
    prefs = {};
    prefs.alternativeBrowser = Ref::app("com.nothing.Here");
    EXPECT_THAT(p.plan(prefs).items,
                ElementsAre(Item{K::skipped,
                                 "Alternative browser com.nothing.Here is not a browser QuillGate can open here."}));
}

TEST(VeljaImportTest, ServiceChoices) {
    Planner p;
    // App links as a whole are off, and Apple Music already has an override of false. The first
    // brings out the extra note for 1Password; the second must come through unchanged.
    p.settings.appLinks = false;
    p.settings.appLinkOverrides = {{"apple-music", false}};
    VeljaPreferences prefs;
    // One entry for each way a choice can end: link switched off, link switched on, link left off
    // with a warning, a rule made for a browser, skipped with a reason, or no item. The 1Password
    // identifier is in capitals to show that letter case does not matter.
    prefs.appChoices = {
        {"zoomApp", Ref::prompt()},            // enabled app link: switched off
        {"spotifyApp", Ref::systemDefault()},  // enabled by default: switched off
        {"figmaApp", Ref::unset()},            // nothing
        // Its own app, installed here, link off by default: switched on, with the note.
        {"onePasswordApp", Ref::app("COM.1PASSWORD.1PASSWORD")},
        {"musicApp", Ref::app("com.apple.Music")},    // no such app on Linux: left off
        {"discordApp", Ref::app("com.hnc.Discord")},  // its app is not installed: left off
        {"googleMeetApp", Ref::app("firefox")},       // a browser: a rule
        {"mastodonApp", Ref::app("firefox")},         // no address
        {"twitterApp", Ref::app("com.google.Chrome", "Default")},
        {"linearApp", Ref::app("com.other.App")},  // not the app link's app
        {"airtableApp", Ref::prompt()},            // no app link: nothing
    };
    auto plan = p.plan(prefs);
    EXPECT_THAT(
        plan.items,
        ElementsAre(Item{K::change, "Zoom links: no longer opened in the Zoom app."},
                    Item{K::change, "Spotify links: no longer opened in the Spotify app."},
                    Item{K::change, "1Password links: open in the 1Password app."},
                    Item{K::note,
                         "Open in desktop apps is off (Settings › Links): turn it on for 1Password "
                         "links to open in the app."},
                    Item{K::warning,
                         "Apple Music links: there is no Apple Music app for this desktop, so they follow your "
                         "rules and browsers."},
                    Item{K::warning,
                         "Discord links: the Discord app is not installed here, so they follow your rules and "
                         "browsers."},
                    Item{K::change, "New rule “Google Meet in Firefox (from Velja)” (meet.google.com → Firefox)."},
                    Item{K::skipped, "Mastodon links: no fixed web address to make a rule for."},
                    Item{K::change,
                         "New rule “X (Twitter) in Google Chrome — Personal (from Velja)” "
                         "(*.twitter.com, *.x.com → Google Chrome — Personal)."},
                    Item{K::skipped,
                         "Linear links: Velja opens them with com.other.App; QuillGate has no "
                         "built-in link for it."}));
    // Zoom and Spotify need an explicit false because they are on without an entry. Discord gets
    // no entry: its link is left as it was and only the warning tells of it.
    EXPECT_EQ(plan.settings.appLinkOverrides,
              (std::map<std::string, bool>{
                  {"1password", true}, {"apple-music", false}, {"spotify", false}, {"zoom", false}}));
    // These phrases are kept apart from the warning items; the text from result() lists such
    // phrases after “Left off”.
    EXPECT_EQ(plan.leftOff, (std::vector<std::string>{"Apple Music links in the Apple Music app",
                                                      "Discord links in the Discord app"}));
    // The import does not flip the main switch for the user, even though the 1Password link needs
    // it. The note asks for it instead.
    EXPECT_FALSE(plan.settings.appLinks);
    ASSERT_EQ(plan.newRules.size(), 2u);
    // Two addresses become one rule whose condition holds if either host matches, not two rules.
    EXPECT_EQ(plan.newRules[1].match, Matcher::any({Matcher::host("*.twitter.com"), Matcher::host("*.x.com")}));
    EXPECT_EQ(plan.newRules[0].action, RuleAction(RuleActionKind::open(firefox())));
}

// Covers the step from one Velja condition to matchers. One condition can give several matchers,
// and an empty list means that nothing usable was left of it.
TEST(VeljaImportTest, ConditionConversion) {
    using VK = VeljaMatcher::Kind;
    const std::string start(VeljaImport::linkStart);
    struct Case {
        VeljaMatcher velja;
        std::vector<Matcher> expected;
    };
    std::vector<Case> cases{
        {{VK::host, "a.example, HTTPS://www.B.example/x"},
         {Matcher::host("a.example"), Matcher::host("www.a.example"), Matcher::host("b.example"),
          Matcher::host("www.b.example")}},
        {{VK::hostSuffix, "example.com/path"}, {Matcher::host("*.example.com")}},
        {{VK::hostSuffix, "*.example.com, ,"}, {Matcher::host("*.example.com")}},
        {{VK::hostSuffix, "https:///"}, {}},
        {{VK::urlPrefix, " https://www.docs.example/a?b "}, {Matcher::urlRegex(start + "docs\\.example/a\\?b")}},
        {{VK::urlPrefix, "http://"}, {}},
        {{VK::urlContains, "a,b.c"}, {Matcher::urlRegex("a,b\\.c")}},
        {{VK::regularExpression, "/^example\\.(org|net)/"}, {Matcher::urlRegex(start + "example\\.(org|net)")}},
        {{VK::regularExpression, "example("}, {}},
        {{VK::regularExpression, "//"}, {}},
        {{VK::regularExpression, "/"}, {Matcher::urlRegex("/")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.velja.pattern);
        EXPECT_EQ(VeljaImport::convert(c.velja), c.expected);
    }
    // The cases above build their expected values from linkStart itself, so they would not notice
    // a change in it. The length check catches one that makes it longer or shorter.
    EXPECT_EQ(start.size(), 20u);
    // An invalid expression is dropped without spoiling the rule, and a single remaining matcher
    // is returned bare, not wrapped in a group.
    EXPECT_EQ(VeljaImport::matcher({{VK::regularExpression, "("}, {VK::urlContains, "x"}}), Matcher::urlRegex("x"));
    // With no usable condition the result is empty, not a matcher that fits everything. The rule
    // “Bad” in the next test is skipped for this reason.
    EXPECT_EQ(VeljaImport::matcher({{VK::regularExpression, "("}}), std::nullopt);
    EXPECT_EQ(VeljaImport::stripScheme("HTTP://WWW.Ex.com"), "Ex.com");
}

TEST(VeljaImportTest, RuleConversion) {
    using VK = VeljaMatcher::Kind;
    Planner p;
    // Puts Firefox ahead of the catalog's first browser, so the prompt's target list below shows
    // whether the settings' order is followed.
    p.settings.targetOrder = {firefox()};
    p.rules.rules = {
        Rule("old", "Mine", true, Matcher::host("taken.example"), RuleAction(RuleActionKind::open(firefox())))};
    VeljaPreferences prefs;
    prefs.unreadableRules = 2;
    VeljaRule airdrop = rule("Drop", Ref::app("firefox"), {});
    airdrop.onlyFromAirdrop = true;
    // Without a title the rule is named by its place in Velja's list, counted from one. It stands
    // second, so it becomes “Velja rule 2”, although the rule before it is not imported.
    VeljaRule sourceOnly = rule("", Ref::app("firefox"), {});
    sourceOnly.sourceApps = {"org.a", "org.b"};
    // Combines a link condition with a source app, and the options that should carry over with
    // those that should not. Being off in Velja, it is imported but disabled.
    VeljaRule both = rule("Both", Ref::app("com.google.Chrome", "Shop"), {{VK::urlContains, "x"}});
    both.sourceApps = {"org.a"};
    both.forceNewWindow = true;
    both.openInBackground = false;
    both.isEnabled = false;
    VeljaRule scripted = rule("Script", Ref::app("firefox"), {{VK::host, "taken.example"}});
    scripted.hasTransformScript = true;
    // Replaces the host condition given above. A plain host would give the same condition as
    // “Same”, and the rule would then count as already present.
    scripted.matchers = {{VK::hostSuffix, "taken.example"}};
    // Order matters here: each rule is compared with the existing rules and with those already
    // proposed in this plan. “Again” therefore has to follow “Script”, whose condition and action
    // it repeats.
    prefs.rules = {
        airdrop,
        sourceOnly,
        rule("Bad", Ref::app("firefox"), {{VK::regularExpression, "("}}),
        rule("Gone", Ref::app("com.not.Installed"), {{VK::host, "g.example"}}),
        rule("App", Ref::app("com.other.App"), {{VK::host, "app.example"}}),
        rule("Ask", Ref::prompt(), {{VK::urlPrefix, "ask.example"}}),
        rule("Default", Ref::systemDefault(), {{VK::host, "d.example"}}),
        both,
        rule("Same", Ref::app("firefox"), {{VK::host, "taken.example"}}),
        rule("Other", Ref::app("com.google.Chrome"), {{VK::host, "taken.example"}}),
        scripted,
        rule("Again", Ref::app("firefox"), {{VK::hostSuffix, "taken.example"}}),
    };
    // The existing rule's condition is a single host; "Same" gives two hosts, so it is new.
    p.rules.rules[0].match = Matcher::any({Matcher::host("taken.example"), Matcher::host("www.taken.example")});
    // “Same” matches “Mine” in condition and action, so it is already present. “Other” has the
    // same condition but opens Chrome, and since “Mine” stands earlier it could not take effect.
    // “Script” uses the wildcard *.taken.example, a different condition, so it is new.
    auto plan = p.plan(prefs);
    EXPECT_THAT(
        plan.items,
        ElementsAre(
            Item{K::skipped, "2 Velja rule(s) could not be read."},
            Item{K::skipped,
                 "Rule “Drop” not imported: it only applies to AirDrop links, which QuillGate cannot tell "
                 "apart."},
            Item{K::change, "New rule “Velja rule 2 (from Velja)” (from org.a, from org.b → Firefox)."},
            Item{K::skipped, "Rule “Bad” not imported: none of its conditions can be converted."},
            Item{K::skipped, "Rule “Gone” not imported: com.not.Installed is not installed."},
            Item{K::change, "New rule “App (from Velja)” (app.example, www.app.example → com.other.App)."},
            Item{K::change,
                 "New rule “Ask (from Velja)” (" + std::string(VeljaImport::linkStart) + "ask\\.example → picker)."},
            Item{K::skipped, "Rule “Default” not imported: it does not choose a browser."},
            Item{K::change, "New rule “Both (from Velja)” (x + from org.a → Google Chrome — Shop)."},
            Item{K::unchanged, "Rule already present: “Mine” (taken.example, www.taken.example → Firefox)."},
            Item{K::skipped, "Rule “Other (from Velja)” not added: your rule “Mine” already decides these links."},
            Item{K::change, "New rule “Script (from Velja)” (*.taken.example → Firefox)."},
            Item{K::note, "Rule “Script”: its URL transform script is not imported."},
            Item{K::unchanged, "Rule already present: “Script (from Velja)” (*.taken.example → Firefox)."}));
    // In order: the untitled rule, “App”, “Ask”, “Both” and “Script”. The indexes below rely on
    // this.
    ASSERT_EQ(plan.newRules.size(), 5u);
    const Rule& ask = plan.newRules[2];
    // The prompt offers every target in the settings' order.
    EXPECT_EQ(ask.action.kind,
              RuleActionKind::prompt(
                  {firefox(), chrome("Default"), chrome("Profile 1"), chrome("Profile 2"), {"org.example.Solo"}}));
    const Rule& b = plan.newRules[3];
    EXPECT_FALSE(b.enabled);
    // The link condition and the source must both hold, so they are joined with all(). The
    // untitled rule has only sources.
    EXPECT_EQ(b.match, Matcher::all({Matcher::urlRegex("x"), Matcher::sourceApp("org.a")}));
    EXPECT_EQ(b.action.newWindow, true);
    // A stored false for opening in the background is carried over as no value, not as an explicit
    // false.
    EXPECT_EQ(b.action.background, std::nullopt);
    EXPECT_EQ(plan.newRules[1].action.kind, RuleActionKind::openInApp("com.other.App"));

    // New rules go behind the existing ones, so the user's own rule keeps its precedence: one old
    // and five new make six.
    RuleSet applied = plan.applied(p.rules);
    EXPECT_EQ(applied.version, p.rules.version);
    EXPECT_EQ(applied.rules.front().id, "old");
    EXPECT_EQ(applied.rules.size(), 6u);
}

// A rule tied to programs that cannot send links here is still imported, but disabled and with a
// warning, so that the user can see it and adapt it.
TEST(VeljaImportTest, RulesThatCannotWorkHereAreImportedSwitchedOff) {
    using VK = VeljaMatcher::Kind;
    Planner p;
    // Makes two Mac identifiers resolvable: Velja's com.tinyspeck.slackmacgap must be written as
    // com.slack.Slack, and ru.keepcoder.Telegram as org.telegram.desktop.
    p.installed.insert("com.slack.Slack");  // Slack as a Flatpak
    p.installed.insert("org.telegram.desktop");
    auto from = [](std::string title, std::vector<std::string> sources) {
        VeljaRule r = rule(std::move(title), Ref::app("firefox"), {});
        r.sourceApps = std::move(sources);
        return r;
    };
    // Already off in Velja and its source is missing too. It gets the same warning as the others,
    // but must not be counted as switched off by the import.
    VeljaRule off = from("Off already", {"com.example.Gone"});
    off.isEnabled = false;
    VeljaRule behind = rule("Behind", Ref::app("firefox"), {{VK::host, "behind.example"}});
    behind.openInBackground = true;
    VeljaPreferences prefs;
    // The background option appears twice, as a general setting here and on the rule “Behind”.
    // Each place gives its own warning.
    prefs.flags = {{"openInBackground", true}};
    prefs.rules = {
        from("Slack", {"com.tinyspeck.slackmacgap"}),
        from("Mail", {"com.apple.mail"}),                       // a Mac program only
        from("Signal", {"org.whispersystems.signal-desktop"}),  // not installed: named as its package is
        from("Chats", {"com.tinyspeck.slackmacgap", "com.unknown.Chat"}),
        off,
        behind,
        rule("Telegram", Ref::app("ru.keepcoder.Telegram"), {{VK::host, "t.example"}}),
    };
    auto plan = p.plan(prefs);
    EXPECT_THAT(
        plan.items,
        ElementsAre(
            Item{K::warning,
                 "Open links in the background (the browser stays behind): not available on this desktop, left off."},
            Item{K::change, "New rule “Slack (from Velja)” (from com.slack.Slack → Firefox)."},
            Item{K::change, "New rule “Mail (from Velja)” (from com.apple.mail → Firefox)."},
            Item{K::warning, "Rule “Mail” is imported switched off: no link can come from Mail on this computer."},
            Item{K::change, "New rule “Signal (from Velja)” (from signal-desktop → Firefox)."},
            Item{K::warning, "Rule “Signal” is imported switched off: no link can come from Signal on this computer."},
            Item{K::change, "New rule “Chats (from Velja)” (from com.slack.Slack, from com.unknown.Chat → Firefox)."},
            Item{K::warning,
                 "Rule “Chats”: no link can come from com.unknown.Chat on this computer; it applies to links from "
                 "its other programs."},
            Item{K::change, "New rule “Off already (from Velja)” (from com.example.Gone → Firefox)."},
            Item{K::warning,
                 "Rule “Off already” is imported switched off: no link can come from com.example.Gone on this "
                 "computer."},
            Item{K::change, "New rule “Behind (from Velja)” (behind.example, www.behind.example → Firefox)."},
            Item{K::warning,
                 "Rule “Behind”: opening in the background is not available on this desktop; its links open in "
                 "front."},
            Item{K::change, "New rule “Telegram (from Velja)” (t.example, www.t.example → org.telegram.desktop)."}));
    std::vector<bool> enabled;
    for (const auto& r : plan.newRules) enabled.push_back(r.enabled);
    // “Chats” stays on because one of its two sources, Slack, is installed. “Behind” stays on as
    // well: losing the background option does not stop it from opening links.
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, true, false, true, true}));
    EXPECT_EQ(plan.newRules[5].action.background, std::nullopt);
    EXPECT_EQ(plan.newRules[6].action.kind, RuleActionKind::openInApp("org.telegram.desktop"));
    EXPECT_FALSE(plan.settings.openInBackground);
    // Only rules Velja had on count as switched off by the import.
    EXPECT_EQ(plan.result(),
              "7 change(s) imported, 2 rule(s) switched off: “Mail (from Velja)”, “Signal (from Velja)”. Left off, "
              "as they cannot work on this desktop: Open links in the background (the browser stays behind).");

    // A rule imported switched off is present the next time: not proposed again.
    p.lastPrefs = prefs;
    // lastPrefs must hold the same preferences first, since apply() plans from it. The disabled
    // rules have to be recognised as present, or each import would add them again.
    auto again = p.apply(plan);
    EXPECT_FALSE(again.hasChanges());
    EXPECT_TRUE(again.switchedOff.empty());
}

// Chromium stands in for Chrome when Chrome is absent, and the profile folder is looked up among
// Chromium's own profiles.
TEST(VeljaImportTest, ChromiumOpensWhatVeljaOpensInChromeWhereOnlyChromiumIs) {
    using qgtest::browser;
    using qgtest::profile;
    Planner p;
    p.browsers = BrowserCatalog({
        browser("chromium", "Chromium", BrowserFamily::chromium, "/c",
                {profile("Default", "Personal", "/x/Default"), profile("Profile 1", "Work", "/x/Profile 1")}),
        browser("firefox", "Firefox", BrowserFamily::firefox, "/f"),
    });
    VeljaPreferences prefs;
    prefs.preferredBrowsers = {Ref::app("com.google.Chrome", "Profile 1"), Ref::app("org.mozilla.firefox")};
    prefs.rules = {rule("Work", Ref::app("com.google.Chrome"), {{VeljaMatcher::Kind::host, "work.example"}})};
    auto plan = p.plan(prefs);
    // Chrome is named in the browser order and in the rule, yet the note about Chromium appears
    // once.
    EXPECT_THAT(
        plan.items,
        ElementsAre(Item{K::note, "Google Chrome is not installed here: Chromium opens what Velja opens in it."},
                    Item{K::change, "Browser order: Chromium — Work, Firefox first."},
                    Item{K::change, "New rule “Work (from Velja)” (work.example, www.work.example → Chromium)."}));

    // Another browser of the same family does not stand in.
    p.browsers = BrowserCatalog({browser("brave-browser", "Brave", BrowserFamily::chromium, "/b")});
    EXPECT_TRUE(p.plan(prefs).newRules.empty());
}

// Importing twice must be harmless. The preferences touch each area at once: prompt, order,
// alternative browser, flags, app choices and rules.
TEST(VeljaImportTest, PlanningAgainAfterApplyingChangesNothing) {
    Planner p;
    p.settings.alwaysAsk = false;
    // A reference, not a copy: apply() plans from lastPrefs, so both plans see the same
    // preferences.
    auto& prefs = p.lastPrefs;
    prefs.defaultBrowser = Ref::prompt();
    prefs.preferredBrowsers = {Ref::app("firefox"), Ref::app("com.google.Chrome")};
    prefs.alternativeBrowser = Ref::app("firefox");
    prefs.alternativeModifier = AlternativeModifier::option;
    // Walks the list of known keys, so a Boolean key added later is covered without touching this
    // test.
    for (const auto& key : VeljaPreferences::boolKeys()) prefs.flags[key] = true;
    prefs.appChoices = {
        {"zoomApp", Ref::prompt()}, {"musicApp", Ref::app("com.apple.Music")}, {"youTubeApp", Ref::app("firefox")}};
    prefs.rules = {rule("R", Ref::app("firefox"), {{VeljaMatcher::Kind::host, "r.example"}})};
    auto first = p.plan(prefs);
    ASSERT_TRUE(first.hasChanges());
    // Every field the plan changes is carried by the diff.
    EXPECT_EQ(first.applied(first.base), first.settings);

    auto again = p.apply(first);
    EXPECT_FALSE(again.hasChanges()) << again.items.front().text;
    EXPECT_TRUE(again.newRules.empty());
    EXPECT_EQ(again.settings, p.settings);
}

// A plan can be applied later than it was made, so only the fields it changed may be written over
// the current settings.
TEST(VeljaImportTest, ApplyingKeepsChangesMadeSinceThePlan) {
    Planner p;
    VeljaPreferences prefs;
    prefs.flags = {{"forceHTTPS", true}};
    prefs.appChoices = {{"zoomApp", Ref::prompt()}};
    auto plan = p.plan(prefs);
    AppSettings now = p.settings;
    now.dryRun = true;                      // changed while the preview was open
    now.appLinkOverrides["teams"] = false;  // likewise
    // Inverted instead of set to a fixed value, so it differs from the planned settings whatever
    // the default is.
    now.alwaysAsk = !p.settings.alwaysAsk;  // a field the plan does not change
    AppSettings result = plan.applied(now);
    EXPECT_TRUE(result.forceHTTPS);
    EXPECT_TRUE(result.dryRun);
    EXPECT_EQ(result.alwaysAsk, now.alwaysAsk);
    // Overrides are merged key by key: the plan adds zoom, and teams, set after planning, stays.
    // Replacing the whole map would lose it.
    EXPECT_EQ(result.appLinkOverrides, (std::map<std::string, bool>{{"teams", false}, {"zoom", false}}));
}
