#include "TestSupport.hpp"
#include "app/Choosers/ChooserMenu.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::ElementsAre;

namespace {

struct MenuFixture {
    std::vector<std::string> answers;
    QPointer<ChooserMenu> menu;

    MenuFixture() {
        ChooserMenuContent content;
        content.header = "Write to a@b.example";
        content.rows = {{"Gmail — me@gmail.com",
                         "Chromium — Work",
                         '1',
                         QString("Gmail — me@gmail.com — always for @b.example"),
                         {}},
                        {"Mail & More", "", '2', QString("Mail & More — always for @b.example"), {}},
                        {"Tenth", "", std::nullopt, std::nullopt, {}}};
        content.separatorsBefore = {1};
        content.copyTitle = "Copy Address";
        content.hint = "Hold Ctrl to always use your choice for this domain";
        menu = new ChooserMenu(content,
                               {[this](size_t row, bool remember) {
                                    answers.push_back(std::to_string(row) + (remember ? " remember" : ""));
                                },
                                [this] { answers.push_back("copy"); }, [this] { answers.push_back("dismissed"); }});
        menu->show();
    }
    ~MenuFixture() { delete menu.data(); }

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, QEvent::Type type = QEvent::KeyPress) {
        QKeyEvent event(type, k, mods);
        QApplication::sendEvent(menu, &event);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto* action : menu->actions())
            if (!action->isSeparator()) out.push_back(action->text().toStdString());
        return out;
    }
};

}  // namespace

TEST(ChooserMenu, RowsKeysAndAlternates) {
    MenuFixture f;
    EXPECT_THAT(f.texts(),
                ElementsAre("Write to a@b.example", "Gmail — me@gmail.com  Chromium — Work\t1", "Mail && More\t2",
                            "Tenth", "Copy Address\tc", "Hold Ctrl to always use your choice for this domain"));
    f.key(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(f.menu->remembering());
    EXPECT_EQ(f.texts()[2], "Mail && More — always for @b.example\tCtrl+2");
    EXPECT_EQ(f.texts()[3], "Tenth");  // no alternate
    f.key(Qt::Key_Control, Qt::NoModifier, QEvent::KeyRelease);
    EXPECT_EQ(f.texts()[2], "Mail && More\t2");

    f.key(Qt::Key_2, Qt::ControlModifier);
    f.key(Qt::Key_1);  // one answer per menu
    EXPECT_THAT(f.answers, ElementsAre("1 remember"));
}

TEST(ChooserMenu, PlainKeysAndCopy) {
    MenuFixture plain;
    plain.key(Qt::Key_9);  // no such row: nothing
    plain.key(Qt::Key_1);
    EXPECT_THAT(plain.answers, ElementsAre("0"));

    MenuFixture copying;
    copying.key(Qt::Key_C);
    EXPECT_THAT(copying.answers, ElementsAre("copy"));
    EXPECT_TRUE(qgtest::waitFor([&] { return copying.menu.isNull() || !copying.menu->isVisible(); }));
}

// Exactly one answer per menu, whether it is chosen from, copied from or closed: a row
// chosen with Return triggers while the menu hides, and is no dismissal.
TEST(ChooserMenu, EveryMenuEndsWithOneAnswer) {
    struct Case {
        const char* name;
        std::function<void(MenuFixture&)> act;
        const char* answer;
    };
    const Case cases[] = {
        {"Escape", [](MenuFixture& f) { f.key(Qt::Key_Escape); }, "dismissed"},
        {"hidden", [](MenuFixture& f) { f.menu->hide(); }, "dismissed"},
        {"Return on a row",
         [](MenuFixture& f) {
             f.menu->setActiveAction(f.menu->actions().at(3));  // the second row
             f.key(Qt::Key_Return);
         },
         "1"},
        {"number key", [](MenuFixture& f) { f.key(Qt::Key_1); }, "0"},
        {"copy key", [](MenuFixture& f) { f.key(Qt::Key_C); }, "copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture f;
        c.act(f);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(f.menu.isNull());
        EXPECT_THAT(f.answers, ElementsAre(c.answer));
    }
}
