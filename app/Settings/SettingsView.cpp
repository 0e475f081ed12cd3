#include "app/Settings/SettingsView.hpp"

#include "app/Picker/PickerIcons.hpp"
#include "app/Platform/AccessibleControls.hpp"
#include "app/Platform/ScreenFit.hpp"
#include "app/Settings/BrowsersTab.hpp"
#include "app/Settings/FormControls.hpp"
#include "app/Settings/GeneralTab.hpp"
#include "app/Settings/IntegrationTab.hpp"
#include "app/Settings/LinkTypesTab.hpp"
#include "app/Settings/LogTab.hpp"
#include "app/Settings/RoutingExtrasTab.hpp"
#include "app/Settings/RulesTab.hpp"
#include "app/Settings/SignalsTab.hpp"

#include <QAbstractButton>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qg {

namespace {
// Each tab's widget over its view model.
QWidget* makePage(SettingsTab tab, ModelSettingsHost& host) {
    switch (tab) {
    case SettingsTab::general: return new GeneralTab(host);
    case SettingsTab::browsers: return new BrowsersTab(host);
    case SettingsTab::signals: return new SignalsTab(host);
    case SettingsTab::rules: return new RulesTab(host);
    case SettingsTab::links: return new RoutingExtrasTab(host);
    case SettingsTab::integration: return new IntegrationTab(host);
    case SettingsTab::linkTypes: return new LinkTypesTab(host);
    case SettingsTab::log: return new LogTab(host);
    }
    Q_UNREACHABLE();
    return nullptr;
}
}  // namespace

SettingsView::SettingsView(ModelSettingsHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("settingsView"));
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    for (const auto& info : SettingsTabs::all) {
        QWidget* page = makePage(info.tab, host_);
        page->setObjectName(QString::fromUtf8(info.tag.data(), static_cast<int>(info.tag.size())));
        tabs_->addTab(
            page,
            PickerIcons::themeIcon(QString::fromUtf8(info.symbol.data(), static_cast<int>(info.symbol.size())), false),
            QString::fromStdString(SettingsTabs::title(info.tab)));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    // The pages scroll: turning the wheel over them must not change a setting on the way.
    FormControls::wheelOnlyWithFocus(this);
    // A screen reader names each control by its label (a combo box would be named by its item).
    AccessibleControls::nameByLabels(this);
    // Its size at first; it can grow, and shrink as far as the pages still read (they scroll),
    // or further where the screen is smaller: whole on the screen it is shown on.
    ScreenFit::keepWhole(this, QSize(SettingsShell::width, SettingsShell::height),
                         QSize(SettingsShell::width * 3 / 4, SettingsShell::height * 3 / 4));

    // Ctrl+PageDown and Ctrl+PageUp step through the tabs wherever the focus is in the window,
    // as in other tabbed windows of the desktop; past the last tab comes the first.
    const auto step = [this](int by) {
        return [this, by] { tabs_->setCurrentIndex((tabs_->currentIndex() + by + tabs_->count()) % tabs_->count()); };
    };
    for (const auto& [key, by] :
         {std::pair{Qt::CTRL | Qt::Key_PageDown, 1}, std::pair{Qt::CTRL | Qt::Key_PageUp, -1}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, step(by));
    }
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index) { shell_.select(SettingsTabs::all[static_cast<size_t>(index)].tab); });
    connect(&host_, &ModelSettingsHost::ruleToEditChanged, this, &SettingsView::followRuleToEdit);
}

void SettingsView::select(SettingsTab tab) {
    shell_.select(tab);
    tabs_->setCurrentIndex(static_cast<int>(tab));
}

QWidget* SettingsView::page(SettingsTab tab) const { return tabs_->widget(static_cast<int>(tab)); }

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followRuleToEdit();
}

void SettingsView::keyPressEvent(QKeyEvent* event) {
    // Return presses the focused button, as Space does: the buttons of a window that is no
    // dialog leave Return unanswered. A check box keeps to Space.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    auto* button = qobject_cast<QAbstractButton*>(focusWidget());
    if (enter && modifiers == Qt::NoModifier && button && button->isEnabled() && !button->isCheckable()) {
        button->click();
        event->accept();
        return;
    }
    // Escape and Ctrl+W close the window, as they close the other windows: a key its control
    // did not take (an open list, a field's completion) comes here.
    if ((event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) || event->matches(QKeySequence::Close)) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsView::followRuleToEdit() {
    shell_.ruleToEditChanged(host_.ruleToEdit());
    tabs_->setCurrentIndex(static_cast<int>(shell_.tab()));
    if (auto* rules = qobject_cast<RulesTab*>(page(SettingsTab::rules))) rules->takeRuleToEdit();
}

}  // namespace qg
