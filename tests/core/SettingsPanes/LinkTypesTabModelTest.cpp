/*
 * Tests the list of link types: which schemes get a row, who handles them, and how a scheme is
 * taken over and given back. A switch takes two steps: take() decides on the new handler and
 * records the previous one in link-types.json, then runSwitch() carries it out through a helper,
 * and a refresh brings the result back into the model. Edits of types, offers and fixed choices
 * are written to the same file, which the tests load again to compare. The last test runs the
 * whole cycle against the real xdg-mime.
 */
#include "SettingsPanes/LinkTypesTabModel.hpp"

#include "Catalog/DesktopEntries.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/FakeDesktopHost.hpp"
#include "support/FakeSettingsHost.hpp"
#include "support/Files.hpp"
#include "support/PrivateXdg.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The applications are chosen to differ: dialer comes first and declares tel, softphone declares
// tel and sms, and chromium declares tel too but counts as a browser because of http. notes
// declares no scheme, so it can get into a list only by being added by hand.
struct LinkTypesTest : ::testing::Test {
    FakeSettingsHost host;
    FakeDesktopHost desktop;
    TempDir dir;
    // Must stay below host and desktop, since members are built in the order of declaration and
    // the model is handed both. It exists before SetUp sets the folder, so the model has to look
    // up the folder when it reads and not when it is built.
    LinkTypesTabModel tab{host, desktop};

    void SetUp() override {
        desktop.folder = dir.path;
        desktop.entries = {
            FakeDesktopHost::app("dialer", "Dialer", "x-scheme-handler/tel;"),
            FakeDesktopHost::app("softphone", "Softphone", "x-scheme-handler/tel;x-scheme-handler/sms;"),
            FakeDesktopHost::app("chromium", "Chromium",
                                 "x-scheme-handler/http;x-scheme-handler/https;"
                                 "x-scheme-handler/tel;x-scheme-handler/magnet;"),
            FakeDesktopHost::app("quillgate", "QuillGate", "x-scheme-handler/http;"),
            FakeDesktopHost::app("notes", "Notes", "text/plain;"),
        };
    }
    // Scheme names in display order, since the tests check the order as well as the content.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& row : tab.rows()) out.push_back(row.scheme);
        return out;
    }
    // Reads the file anew with its own store on each call, so expectations see what was saved and
    // not what the model remembers.
    SchemePrefs file() const { return SchemePrefsStore(dir / "link-types.json").load().document; }
};

}  // namespace

TEST_F(LinkTypesTest, RowsAndHandlerNames) {
    dir.write("link-types.json", R"({"custom": {"obsidian": "Obsidian notes"}})");
    // Handlers are registered by MIME type and desktop file name, while the model speaks of
    // schemes and bare ids, so it has to translate both ways.
    desktop.handlers["x-scheme-handler/tel"] = "softphone.desktop";
    desktop.handlers["x-scheme-handler/sms"] = "quillgate.desktop";
    // No entry exists for this handler, so its name falls back to the file name without the
    // suffix: gone.desktop becomes gone.
    desktop.handlers["x-scheme-handler/obsidian"] = "gone.desktop";
    tab.refresh();
    // mailto always, built-in types with a non-browser application, then custom types.
    EXPECT_THAT(rows(), ElementsAre("mailto", "tel", "sms", "obsidian"));
    // magnet has no row above because chromium, a browser, is the one application declaring it.
    // mailto is listed even though no handler is registered for it.
    EXPECT_EQ(tab.subtitle("mailto"), "mailto: \u00B7 now: no app");
    EXPECT_EQ(tab.handlerName("tel"), "Softphone");
    EXPECT_EQ(tab.handlerName("sms"), "QuillGate");
    EXPECT_EQ(tab.handlerName("obsidian"), "gone");
    EXPECT_TRUE(tab.isHandled("sms"));
    EXPECT_FALSE(tab.isHandled("tel"));
    // chromium declares tel as well but is left out, as browsers are not offered by themselves.
    EXPECT_THAT(SchemeApps::ids(tab.apps("tel")), ElementsAre("dialer", "softphone"));
    // The handler is asked only for the schemes that have a row.
    EXPECT_EQ(desktop.ran.size(), 4u);
}

TEST_F(LinkTypesTest, TakingOverRemembersThePreviousHandlerAndGivingBackUsesIt) {
    desktop.handlers["x-scheme-handler/tel"] = "softphone.desktop";
    tab.refresh();
    // Returns the switch to make without making it. The previous handler is on file at this point,
    // before anything has been switched.
    auto change = tab.take(true, "tel");
    EXPECT_EQ(change, (LinkTypesTabModel::Switch{"tel", "quillgate"}));
    EXPECT_EQ(file().previous, (std::map<std::string, std::string>{{"tel", "softphone"}}));
    LinkTypesTabModel::runSwitch(*change, desktop.entries, desktop.helper());
    // The model keeps the handlers it was last given, so a switch shows up only after a refresh.
    tab.refresh();
    EXPECT_TRUE(tab.isHandled("tel"));

    // Taking over again while QuillGate has it writes nothing new.
    EXPECT_EQ(tab.take(true, "tel"), (LinkTypesTabModel::Switch{"tel", "quillgate"}));
    // Recording the current handler on the second take would store quillgate here, and giving back
    // would then hand tel to QuillGate itself.
    EXPECT_EQ(file().previous.at("tel"), "softphone");

    // Given back to the previous handler although dialer declares tel first; the entry stays.
    change = tab.take(false, "tel");
    // With no record the choice would fall on dialer, the first application declaring tel. Getting
    // softphone proves that the record was used.
    EXPECT_EQ(change, (LinkTypesTabModel::Switch{"tel", "softphone"}));
    LinkTypesTabModel::runSwitch(*change, desktop.entries, desktop.helper());
    tab.refresh();
    EXPECT_EQ(tab.handlerName("tel"), "Softphone");
    EXPECT_EQ(file().previous.at("tel"), "softphone");
}

TEST_F(LinkTypesTest, GivingBackWithoutPreviousHandler) {
    dir.write("link-types.json", R"({"custom": {"obsidian": "Obsidian"}})");
    // QuillGate holds both schemes with nothing on file about earlier handlers, so take(false) has
    // to fall back on the declaring applications.
    desktop.handlers["x-scheme-handler/sms"] = "quillgate.desktop";
    desktop.handlers["x-scheme-handler/obsidian"] = "quillgate.desktop";
    tab.refresh();
    // The first declaring application, browsers left out.
    EXPECT_EQ(tab.take(false, "sms"), (LinkTypesTabModel::Switch{"sms", "softphone"}));
    // Nobody to give it to: nothing is written or switched.
    EXPECT_EQ(tab.take(false, "obsidian"), std::nullopt);
    // Falling back to softphone is not recorded either: previous is filled by taking over, not by
    // giving back.
    EXPECT_THAT(file().previous, IsEmpty());

    // A stale target changes nothing; our own entry missing is said.
    const size_t before = desktop.ran.size();
    // The id is not among the entries, so the helper is not run and nothing is thrown.
    LinkTypesTabModel::runSwitch({"tel", "uninstalled"}, desktop.entries, desktop.helper());
    EXPECT_EQ(desktop.ran.size(), before);
    // With an empty entry list QuillGate cannot be made the handler. Unlike a stale target this
    // one is reported, because taking over would otherwise seem to do nothing.
    EXPECT_THROW(LinkTypesTabModel::runSwitch({"tel", "quillgate"}, {}, desktop.helper()), std::runtime_error);
}

TEST_F(LinkTypesTest, NewTypeValidation) {
    dir.write("link-types.json", R"({"custom": {"obsidian": "Obsidian"}})");
    tab.refresh();
    struct Case {
        const char* typed;
        const char* clean;
        const char* problem;  // nullptr: none
    };
    // The messages are compared in full, so a change of wording in the model has to be made here
    // too.
    const char* already = "This link type is already in the list.";
    const char* reserved = "Web pages and files stay with your browsers: this one cannot be added.";
    const char* letters =
        "Letters, digits, \u201C+\u201D, \u201C-\u201D or \u201C.\u201D only, starting with a letter (2 to 32 "
        "characters).";
    const std::vector<Case> cases{
        {"logseq://open?page=x", "logseq", nullptr},
        {"  TEL\t", "tel", already},
        {"mailto:", "mailto", already},
        {"Obsidian", "obsidian", already},
        {"::joplin", "joplin", nullptr},
        {"http", "http", reserved},
        {"javascript:alert(1)", "javascript", reserved},
        {"x", "x", letters},
        {"9lives", "9lives", letters},
        {"my_app", "my_app", letters},
        {"abcdefghijklmnopqrstuvwxyz1234567", "abcdefghijklmnopqrstuvwxyz1234567", letters},
        {"   ", "", nullptr},
        {":::", "", nullptr},
    };
    for (const auto& c : cases) {
        tab.newScheme = c.typed;
        EXPECT_EQ(tab.cleanScheme(), c.clean) << c.typed;
        EXPECT_EQ(tab.addProblem(), c.problem ? std::optional<std::string>(c.problem) : std::nullopt) << c.typed;
        // Blank input has no problem to report, yet it cannot be added either, so canAdd() needs
        // both conditions.
        EXPECT_EQ(tab.canAdd(), !tab.cleanScheme().empty() && !c.problem) << c.typed;
    }
    // A digit is allowed after the first letter, and obsidian2 is a different scheme from the
    // obsidian already listed.
    tab.newScheme = "obsidian2://open?vault=Notes";
    EXPECT_EQ(tab.addStatus(),
              (StatusLine{"Links that start with obsidian2: will come to QuillGate once you turn it on "
                          "below.",
                          "checkmark.circle.fill", StatusLine::Tone::good}));
    tab.newScheme = " ";
    // An empty field gets a neutral hint, since nothing wrong has been typed yet.
    EXPECT_EQ(tab.addStatus().tone, StatusLine::Tone::secondary);
}

TEST_F(LinkTypesTest, AddingAndRemovingCustomTypes) {
    desktop.handlers["x-scheme-handler/logseq"] = "quillgate.desktop";
    tab.refresh();
    tab.newScheme = " Logseq: ";
    // A no-break space counts as blank, so this name is treated as missing.
    tab.newName = "\u00A0";
    tab.addType();
    // An empty name makes the scheme the title; the new row's editor opens.
    EXPECT_EQ(file().custom, (std::map<std::string, std::string>{{"logseq", "logseq"}}));
    EXPECT_EQ(tab.expanded(), "logseq");
    EXPECT_TRUE(tab.newScheme.empty());
    EXPECT_THAT(rows(), ElementsAre("mailto", "tel", "sms", "logseq"));
    // No application declares it: no offers, until one is added.
    EXPECT_THAT(tab.apps("logseq"), IsEmpty());
    tab.addApp("logseq", "notes");
    EXPECT_THAT(SchemeApps::ids(tab.apps("logseq")), ElementsAre("notes"));
    // Gives the type an entry in always besides those in custom and extraApps, so removing it has
    // three places to clear.
    tab.setAlways("logseq", "notes");

    tab.removeType("logseq");
    const auto prefs = file();
    EXPECT_THAT(prefs.custom, IsEmpty());
    EXPECT_THAT(prefs.extraApps, IsEmpty());
    EXPECT_THAT(prefs.always, IsEmpty());
    EXPECT_EQ(tab.expanded(), std::nullopt);
    EXPECT_THAT(rows(), ElementsAre("mailto", "tel", "sms"));
    // The desktop's registration of the scheme is not touched.
    EXPECT_EQ(desktop.handlers.at("x-scheme-handler/logseq"), "quillgate.desktop");
}

TEST_F(LinkTypesTest, OfferTogglesWriteExplicitLists) {
    tab.refresh();
    // Nothing is stored for tel yet, and a missing list means that every declaring application is
    // offered.
    EXPECT_TRUE(tab.isOffered("tel", "dialer"));
    EXPECT_TRUE(tab.isOffered("tel", "softphone"));
    tab.setOffered("tel", "dialer", false);
    // The first switch-off turns the implicit list into a stored one: dialer and softphone without
    // dialer leaves softphone.
    EXPECT_THAT(file().offered.at("tel"), ElementsAre("softphone"));
    EXPECT_FALSE(tab.isOffered("tel", "dialer"));
    // The last one off leaves an empty list, which offers every application again.
    tab.setOffered("tel", "softphone", false);
    EXPECT_THAT(file().offered.at("tel"), IsEmpty());
    EXPECT_TRUE(tab.isOffered("tel", "dialer"));
    EXPECT_TRUE(tab.isOffered("tel", "softphone"));

    // An added application joins an explicit offer list.
    tab.setOffered("tel", "dialer", false);
    tab.addApp("tel", "notes");
    // With a stored list in place, an entry in extraApps alone would leave notes added but not
    // offered, so it goes into both.
    EXPECT_THAT(file().offered.at("tel"), ElementsAre("softphone", "notes"));
    EXPECT_THAT(file().extraApps.at("tel"), ElementsAre("notes"));
    // Applications already in the list and QuillGate itself are left out. chromium remains: a
    // browser is not offered by itself but can be added by hand.
    EXPECT_THAT(SchemeApps::ids(tab.addableApps("tel")), ElementsAre("chromium"));

    tab.setAlways("tel", "softphone");
    EXPECT_EQ(tab.always("tel"), "softphone");
    tab.setAlways("tel", std::nullopt);
    EXPECT_EQ(tab.always("tel"), std::nullopt);
}

TEST_F(LinkTypesTest, AWriteThatFailsIsShownAndTheFileIsReadAgain) {
    desktop.folder = dir / "data";
    std::filesystem::create_directories(desktop.folder);
    tab.refresh();
    // The folder exists during the refresh and vanishes afterwards, so it is the write of the
    // choice that fails.
    std::filesystem::remove_all(dir / "data");
    dir.write("data", "");  // the data folder's place is taken by a file
    tab.setAlways("tel", "dialer");
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].first, "Could not save settings");
    // The choice was not saved, so it must not linger in the model. Reading again finds no file
    // and therefore no choice for tel.
    EXPECT_EQ(tab.always("tel"), std::nullopt);
}

// The real xdg-mime over a private XDG tree: taking over "tel" and giving it back
// restores the handler it had.
TEST(LinkTypesXdgMime, TakeOverAndGiveBackTel) {
    QG_REQUIRE_TOOL("xdg-mime");
    TempDir dir;
    PrivateXdg xdg(dir.path, {"dialer", "softphone", "quillgate"}, "x-scheme-handler/tel;");
    // softphone and not dialer, the first in the list, so that a restored handler can be told from
    // the fallback.
    HandlerSwitch::set("tel", "softphone", qgtest::patientHelper);

    FakeSettingsHost host;
    FakeDesktopHost desktop;
    desktop.folder = dir / "data";
    desktop.entries = DesktopEntries::load({xdg.applications()});
    LinkTypesTabModel tab(host, desktop);
    const auto run = SchemeApps::HelperRun(&qgtest::patientHelper);
    // Does by hand what refresh() does in the tests above: it reads the preferences, asks the
    // handler of each listed scheme through the real helper, and applies both to the model.
    // Calling refresh() would ask the fake desktop instead, which knows nothing of the private
    // tree.
    auto refresh = [&] {
        tab.apply(tab.readPrefs(),
                  LinkTypesTabModel::readRegistry(tab.readPrefs(), desktop.entries, SchemeApps::queryThrough(run)));
    };
    refresh();
    ASSERT_EQ(tab.handlerName("tel"), "softphone");

    LinkTypesTabModel::runSwitch(*tab.take(true, "tel"), desktop.entries, run);
    refresh();
    EXPECT_TRUE(tab.isHandled("tel"));
    // Asks xdg-mime directly as well, so the model's view and the real registration must agree.
    EXPECT_EQ(SchemeApps::current("tel", qgtest::patientHelper), "quillgate");

    LinkTypesTabModel::runSwitch(*tab.take(false, "tel"), desktop.entries, run);
    refresh();
    EXPECT_FALSE(tab.isHandled("tel"));
    EXPECT_EQ(SchemeApps::current("tel", qgtest::patientHelper), "softphone");
    EXPECT_TRUE(host.failures.empty());
}
