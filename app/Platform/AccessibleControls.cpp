#include "app/Platform/AccessibleControls.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QWidget>

namespace qg::AccessibleControls {

namespace {

const char* const listItemProperty = "qgAccessibleListItem";  // bool: selected
const char* const linkProperty = "qgAccessibleLink";          // the address

// A combo box named by its accessible name (without one, by its current item, as Qt names
// it); its current item is its value.
class NamedComboBox : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value || (type == QAccessible::Name && box()->accessibleName().isEmpty()))
            return box()->currentText();
        if (type == QAccessible::Description && box()->accessibleDescription().isEmpty()) return box()->currentText();
        return QAccessibleWidget::text(type);
    }
    // Its list, which holds the items, as the one child.
    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

    QVariant currentValue() const override { return box()->currentText(); }
    void setCurrentValue(const QVariant& value) override {
        const int index = box()->findText(value.toString());
        if (index >= 0) box()->setCurrentIndex(index);
    }
    QVariant maximumValue() const override { return {}; }
    QVariant minimumValue() const override { return {}; }
    QVariant minimumStepSize() const override { return {}; }
};

// A drawn row of a list, selected or not.
class ListItem : public QAccessibleWidget {
  public:
    explicit ListItem(QWidget* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = widget()->property(listItemProperty).toBool();
        return state;
    }
};

// A label that shows one link, as a link: pressed, it opens the address.
class LinkLabel : public QAccessibleWidget {
  public:
    explicit LinkLabel(QWidget* label) : QAccessibleWidget(label, QAccessible::Link) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) QDesktopServices::openUrl(QUrl(widget()->property(linkProperty).toString()));
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    (void)className;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (widget->property(listItemProperty).isValid()) return new ListItem(widget);
    if (widget->property(linkProperty).isValid()) return new LinkLabel(widget);
    // Every combo box: its first interface is asked for as it is filled, before a label names it.
    if (auto* box = qobject_cast<QComboBox*>(widget)) return new NamedComboBox(box);
    return nullptr;
}

}  // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void nameByLabels(QWidget* root) {
    for (auto* label : root->findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        if (!buddy || !buddy->accessibleName().isEmpty()) continue;
        QString name = label->text();
        name.remove(QLatin1Char('&'));
        name = name.trimmed();
        if (name.endsWith(QLatin1Char(':'))) name.chop(1);
        if (!name.isEmpty()) buddy->setAccessibleName(name);
    }
}

void markLink(QWidget* label, const QString& address) { label->setProperty(linkProperty, address); }

void markListItem(QWidget* widget, bool selected) { widget->setProperty(listItemProperty, selected); }

}  // namespace qg::AccessibleControls
