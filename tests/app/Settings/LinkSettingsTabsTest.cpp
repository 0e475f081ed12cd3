// The Integration, Links and Link Types tabs over a started model.
#include "AppFakes.hpp"

#include "Mail/SchemeApps.hpp"
#include "app/Settings/IntegrationTab.hpp"
#include "app/Settings/LinkTypesTab.hpp"
#include "app/Settings/RoutingExtrasTab.hpp"
#include "app/Settings/SettingsView.hpp"
#include "app/Settings/SettingsWindowController.hpp"
#include "support/PrivateXdg.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using qgtest::ModelFixture;
using qgtest::PrivateXdg;
using qgtest::waitFor;
using ::testing::ElementsAre;

namespace {

// Selecting comes first, so the tab is the one on show when its page is handed back. qobject_cast
// gives null when the page is of another type, which is why both callers assert the result before
// they use it.
template <class Tab>
Tab* page(SettingsWindowController& window, SettingsTab tab) {
    window.view()->select(tab);
    return qobject_cast<Tab*>(window.view()->page(tab));
}

}  // namespace

TEST(LinkSettingsTabs, ForgetAllEmptiesTheRememberedMailDomains) {
    ModelFixture f;
    // The file has to be in place before started(), since the label is read below without a wait.
    // Both domains go to the same app, yet the label says 2: it counts domains, not apps.
    f.write("mail-routes.json", R"({"example.com": {"app": {"_0": "thunderbird"}},
        "example.org": {"app": {"_0": "thunderbird"}}})");
    auto& model = f.started();
    SettingsWindowController window(model);
    window.show();
    auto* tab = page<IntegrationTab>(window, SettingsTab::integration);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->rememberedLabel()->text().toStdString(), "Remembered domains: 2");
    ASSERT_TRUE(tab->forgetButton()->isEnabled());
    tab->forgetButton()->click();
    EXPECT_EQ(tab->rememberedLabel()->text().toStdString(), "Remembered domains: 0");
    EXPECT_FALSE(tab->forgetButton()->isEnabled());
    // The label alone would not show that the file changed too. Both keys contain "example", so
    // one search that finds nothing covers both. There is no wait, so the write must be done when
    // click() returns.
    EXPECT_EQ(qgtest::readFile(f.dir.path / "data/mail-routes.json").find("example"), std::string::npos);

    // The clipboard status shows only while copied links are cleaned, at once.
    auto* status = tab->findChild<QWidget*>(QStringLiteral("clipboardStatus"));
    EXPECT_TRUE(status->isHidden());
    model.updateSettings([](AppSettings& s) { s.cleanCopiedLinks = true; });
    EXPECT_FALSE(status->isHidden());
}

TEST(LinkSettingsTabs, TheExceptionsFieldStoresItsListAsTyped) {
    ModelFixture f;
    f.write("settings.json", R"({"forceHTTPS": true, "forceHTTPSExceptions": ["a.example"]})");
    auto& model = f.started();
    SettingsWindowController window(model);
    window.show();
    auto* tab = page<RoutingExtrasTab>(window, SettingsTab::links);
    ASSERT_TRUE(tab);
    auto* field = tab->exceptionsField();
    EXPECT_EQ(field->text().toStdString(), "a.example");
    EXPECT_EQ(field->accessibleName().toStdString(), "Exceptions (host names, * allowed, separated by commas)");
    EXPECT_TRUE(field->isEnabled());
    field->setFocus();
    field->selectAll();
    // insert() replaces the selected text and emits textEdited, which setText() would not do. Cut
    // at the commas, the text gives two names and two empty pieces; the stored list drops the
    // empty ones and the outer spaces but keeps the capital I.
    field->insert(QStringLiteral(" Intranet.example ,, *.corp.example,"));  // as typed
    EXPECT_THAT(model.config().settings().forceHTTPSExceptions, ElementsAre("Intranet.example", "*.corp.example"));
    // The field keeps its spaces and doubled commas: writing the tidied list back would change the
    // text under the cursor while someone types.
    EXPECT_EQ(field->text().toStdString(), " Intranet.example ,, *.corp.example,");
    model.updateSettings([](AppSettings& s) { s.forceHTTPS = false; });
    EXPECT_FALSE(field->isEnabled());
}

// Taking "tel" over in the tab and giving it back restores the handler it had, as
// xdg-mime tells over a private XDG tree.
TEST(LinkSettingsTabs, TakingOverTelAndGivingItBackRestoresThePreviousHandler) {
    QG_REQUIRE_TOOL("xdg-mime");
    ModelFixture f;
    PrivateXdg xdg(f.dir.path / "xdg", {"dialer", "softphone", "quillgate"}, "x-scheme-handler/tel;");
    // Gives "tel" a known handler before the model starts, so there is one to go back to. Since
    // "dialer" comes first in the list above, falling back to the first app would not pass for
    // restoring.
    HandlerSwitch::set("tel", "softphone", qgtest::patientHelper);
    auto& model = f.started();
    SettingsWindowController window(model);
    window.show();
    // Fetched without the page() helper, which would select the tab before the refreshed signal is
    // connected below.
    auto* tab = qobject_cast<LinkTypesTab*>(window.view()->page(SettingsTab::linkTypes));
    ASSERT_TRUE(tab);
    // A count rather than a flag: each step notes the value before its click and waits for a
    // higher one, so a refresh told earlier cannot pass for the new one.
    struct Count {
        int value = 0;
        int count() const { return value; }
    } refreshed;
    QObject::connect(tab, &LinkTypesTab::refreshed, tab, [&refreshed] { ++refreshed.value; });
    window.view()->select(SettingsTab::linkTypes);
    // Looks the check box up at each use, so no pointer is held across a refresh. It gives null
    // while the row is not there, which the first wait relies on.
    auto telSwitch = [&] {
        auto* row = tab->findChild<QWidget*>(QStringLiteral("scheme-tel"));
        return row ? row->findChild<QCheckBox*>(QStringLiteral("handled")) : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return refreshed.count() > 0 && telSwitch(); }));
    EXPECT_FALSE(telSwitch()->isChecked());
    EXPECT_EQ(tab->model().handlerName("tel"), "softphone");

    const int before = refreshed.count();
    telSwitch()->click();
    // Both halves matter: the count shows that the tab was refreshed after the click, and
    // isHandled() that this refresh already knows the new handler.
    ASSERT_TRUE(waitFor([&] { return refreshed.count() > before && tab->model().isHandled("tel"); }));
    // Asks the system's own record, not the tab's model, which could be right about itself while
    // nothing was changed outside.
    EXPECT_EQ(SchemeApps::current("tel", qgtest::patientHelper), "quillgate");
    EXPECT_TRUE(telSwitch()->isChecked());

    const int after = refreshed.count();
    telSwitch()->click();
    ASSERT_TRUE(waitFor([&] { return refreshed.count() > after && !tab->model().isHandled("tel"); }));
    EXPECT_EQ(SchemeApps::current("tel", qgtest::patientHelper), "softphone");
    EXPECT_TRUE(f.alerts->shown.empty());
}
