// The mouse wheel over the settings window's scrolling forms: it scrolls the form past
// combo boxes and spin boxes, and changes one only while it has the keyboard focus.
#include "AppFakes.hpp"

#include "app/Settings/FormLayout.hpp"
#include "app/Settings/RuleEditorSheet.hpp"
#include "app/Settings/RulesTab.hpp"
#include "app/Settings/SettingsView.hpp"
#include "app/Settings/SettingsWindowController.hpp"

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace qg;
using qgtest::ModelFixture;
using qgtest::waitFor;

namespace {

// One notch of the wheel, downwards, over the middle of `widget`, as the window system
// delivers it: Qt gives the focus to a control that takes it by the wheel, and hands a
// turn the control ignores on to the widgets around it.
void turnWheel(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(widget, &wheel);  // sendEvent would make it a synthesised event, which goes no further
}

int valueOf(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
    return qobject_cast<QSpinBox*>(control)->value();
}

QScrollBar* scrollBarAround(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area->verticalScrollBar();
    return nullptr;
}

}  // namespace

TEST(SettingsForms, TheWheelScrollsPastControlsAndChangesOnlyTheFocusedOne) {
    ModelFixture f;
    auto& model = f.started();
    SettingsWindowController window(model);
    window.show();
    SettingsView* view = window.view();

    auto named = [view](SettingsTab tab, const char* name) {
        view->select(tab);
        return view->page(tab)->findChild<QWidget*>(QString::fromLatin1(name));
    };
    // The condition's kind in the rule editor, a dialog of its own over the window.
    auto editorKind = [view]() -> QWidget* {
        view->select(SettingsTab::rules);
        auto* rules = qobject_cast<RulesTab*>(view->page(SettingsTab::rules));
        rules->findChild<QPushButton*>(QStringLiteral("addRule"))->click();
        return rules->editor() ? rules->editor()->findChildren<QComboBox*>().value(0) : nullptr;
    };
    struct Case {
        const char* control;
        std::function<QWidget*()> find;
        bool tall;  // the form is taller than its window, so the wheel has room to scroll
    };
    const Case cases[] = {
        {"Open links in", [&] { return named(SettingsTab::integration, "openIn"); }, true},
        {"Browsers shown", [&] { return named(SettingsTab::general, "visibleCount"); }, true},
        {"Condition", editorKind, false},  // a new rule's form may fit its sheet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* control = c.find();
        ASSERT_TRUE(control);
        ASSERT_TRUE(waitFor([&] { return control->window()->isActiveWindow(); }));
        QScrollBar* bar = scrollBarAround(control);
        ASSERT_TRUE(bar);
        ASSERT_TRUE(!c.tall || bar->maximum() > 0);
        bar->setValue(0);
        control->clearFocus();
        const int before = valueOf(control);
        const AppSettings settings = model.config().settings();

        turnWheel(control);
        EXPECT_EQ(valueOf(control), before);
        EXPECT_FALSE(control->hasFocus());
        EXPECT_EQ(bar->value() > 0, bar->maximum() > 0);  // the form scrolled instead
        EXPECT_EQ(model.config().settings(), settings);

        control->setFocus(Qt::MouseFocusReason);  // as a click gives it
        ASSERT_TRUE(control->hasFocus());
        turnWheel(control);
        EXPECT_NE(valueOf(control), before);
    }
}

// Shift+Tab up a form: the section a control belongs to shows its title with it, also
// where the title stands further above the control than the margin the area keeps.
TEST(SettingsForms, ShiftTabIntoASectionShowsItsTitle) {
    QWidget owner;
    QVBoxLayout* column = FormLayout::scrollingColumn(&owner);
    std::vector<QGroupBox*> boxes;
    std::vector<QCheckBox*> firsts;
    QCheckBox* last = nullptr;
    for (const char* title : {"First", "Second"}) {
        QVBoxLayout* layout = nullptr;
        boxes.push_back(FormLayout::section(title, layout));
        auto* status = new QLabel(QStringLiteral("A status line above the first control"));
        status->setFixedHeight(60);
        layout->addWidget(status);
        for (int i = 0; i < 6; ++i) layout->addWidget(last = new QCheckBox(QStringLiteral("Option %1").arg(i)));
        firsts.push_back(boxes.back()->findChildren<QCheckBox*>().front());
        column->addWidget(boxes.back());
    }
    owner.resize(320, 200);
    owner.show();
    last->setFocus();
    auto* area = owner.findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    QScrollBar* bar = area->verticalScrollBar();
    for (size_t box = boxes.size(); box-- > 0;) {
        for (int presses = 0; presses < 20 && owner.focusWidget() != firsts[box]; ++presses) {
            QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
            QApplication::sendEvent(owner.focusWidget(), &backtab);
        }
        ASSERT_EQ(owner.focusWidget(), firsts[box]);
        EXPECT_LE(bar->value(), boxes[box]->mapTo(area->widget(), QPoint()).y())
            << "the title of section " << box << " is scrolled out of view";
    }
}
