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
        menu = new ChooserMenu(content, {[this](size_t row, bool remember) {
                                             answers.push_back(std::to_string(row) + (remember ? " remember" : ""));
                                         },
                                         [this] { answers.push_back("copy"); }});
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
