/*
 * Shows one row per link type and lets the user switch its handler, choose its applications, and
 * add or remove types of their own. Edits go into the tab's model, and the rows are then made
 * again from it, so no widget holds state that the model lacks. What the desktop reports comes in
 * through refresh(), which reads on a worker thread and hands the result to the model on the main
 * thread. A handler change in take() also runs on a worker and ends in a delayed refresh().
 */
#include "app/Settings/LinkTypesTab.hpp"

#include "Support/L10n.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Settings/CaptionLines.hpp"
#include "app/Settings/FormControls.hpp"
#include "app/Settings/FormLayout.hpp"
#include "app/Settings/ModelDesktopHost.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QtConcurrent>

namespace qg {

using SettingsStyle::caption;
using SettingsStyle::localized;
using SettingsStyle::text;

namespace {

// A list of the installed applications to add; the chosen one's id.
std::optional<std::string> chooseApplication(const std::vector<SchemeApps::App>& apps) {
    // The dialog lives on the stack and owns its layout and widgets, so the chosen id is copied
    // into a string before they go.
    QDialog dialog;
    dialog.setWindowTitle(localized("Add an App\u2026"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget;
    for (const auto& app : apps) {
        auto* item = new QListWidgetItem(PickerIcons::application(app.desktopID, app.name), text(app.name));
        // The row shows only the name, so the id travels with the item; two applications with the
        // same name stay distinct.
        item->setData(Qt::UserRole, text(app.desktopID));
        list->addItem(item);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(localized("Add"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.resize(360, 420);
    // Ok with no current row, as in an empty list, counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return std::nullopt;
    return list->currentItem()->data(Qt::UserRole).toString().toStdString();
}
}  // namespace

LinkTypesTab::LinkTypesTab(ModelSettingsHost& host, QWidget* parent)
    : QWidget(parent), host_(host), desktop_(host.desktop()), model_(host, desktop_) {
    // Gives the model a way to ask for a new read without knowing the widget.
    model_.setRefresher([this] { refresh(); });
    QVBoxLayout* column = FormLayout::scrollingColumn(this);

    column->addWidget(caption(localized(
        "QuillGate can also receive links that are not web pages: email addresses, phone numbers, meeting links\u2026 "
        "For each type you turn on, it shows the apps you choose, or opens the one you always use. Email addresses "
        "can also open Gmail as the right Google account (Integration \u203A Email links).")));

    QVBoxLayout* adding = nullptr;
    column->addWidget(FormLayout::section("Add a link type", adding));
    auto* fields = new QFormLayout;
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("newName"));
    name_->setPlaceholderText(localized("Obsidian notes"));
    scheme_ = new QLineEdit;
    scheme_->setObjectName(QStringLiteral("newScheme"));
    scheme_->setPlaceholderText(QStringLiteral("obsidian"));
    scheme_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fields->addRow(localized("Name"), name_);
    fields->addRow(localized("Link type"), scheme_);
    adding->addLayout(fields);
    addStatus_ = FormControls::statusLabel({});
    addStatus_->setObjectName(QStringLiteral("addStatus"));
    adding->addWidget(addStatus_);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch();
    add_ = new QPushButton(localized("Add This Link Type"));
    add_->setObjectName(QStringLiteral("addType"));
    addRow->addWidget(add_);
    adding->addLayout(addRow);
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& value) { model_.newName = value.toStdString(); });
    connect(scheme_, &QLineEdit::textChanged, this, [this](const QString& value) {
        model_.newScheme = value.toStdString();
        showAddStatus();
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        if (!model_.canAdd()) return;
        model_.addType();
        // Without the blockers, each clear() would run the textChanged handlers above and write
        // empty text into the model after addType(). With the signals held back nothing updates
        // the status line, hence the explicit showAddStatus().
        QSignalBlocker a(name_), b(scheme_);
        name_->clear();
        scheme_->clear();
        showAddStatus();
        rebuild();
    });

    QVBoxLayout* list = nullptr;
    column->addWidget(FormLayout::section("Link types", list));
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    // Until the first read ends: the rows follow the installed applications.
    auto* loading = caption(localized("Reading which apps open these links\u2026"));
    // The caption sits in the same layout as the rows, so the first rebuild() clears it away.
    loading->setObjectName(QStringLiteral("loading"));
    rows_->addWidget(loading);
    list->addLayout(rows_);
    column->addStretch();
    // Has to come after the status label and the button are made, as it writes to both.
    showAddStatus();
}

LinkTypesTab::~LinkTypesTab() = default;

void LinkTypesTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// Several reads can overlap, and only the newest may be shown. If the tab is shown twice quickly,
// the reads get numbers 1 and 2; when read 1 ends, reads_ is already 2, so its result is dropped,
// whichever of the two finishes first.
void LinkTypesTab::refresh() {
    const uint64_t read = ++reads_;
    QPointer<LinkTypesTab> self(this);
    // Both are fetched before the worker starts, so the worker uses its own copies and never
    // reaches into the tab.
    const auto file = model_.file();
    const auto defaults = desktop_.defaultApps();
    // The desktop entries are read from disk: off the main thread.
    (void)QtConcurrent::run([self, read, file, defaults] {
        // The preferences are loaded from the file again and the registry is read for exactly
        // these preferences. The two must reach apply() as a pair.
        auto prefs = SchemePrefsStore(file).load().document;
        auto registry = LinkTypesTabModel::readRegistry(prefs, ModelDesktopHost::installedApplications(), defaults);
        // The result is posted to the application object because the tab may be destroyed while
        // the worker runs. The worker only carries the guarded pointer; it is tested on the main
        // thread, where widgets are destroyed, so the tab can't vanish between the test and the
        // use.
        QMetaObject::invokeMethod(
            qApp,
            [self, read, prefs = std::move(prefs), registry = std::move(registry)]() mutable {
                if (!self || read != self->reads_) return;  // a later read is on its way
                self->model_.apply(std::move(prefs), std::move(registry));
                self->showAddStatus();
                self->rebuild();
                Q_EMIT self->refreshed();
            },
            Qt::QueuedConnection);
    });
}

void LinkTypesTab::take(bool on, const std::string& scheme) {
    // An empty result means there is nothing to run. The checkbox has already flipped under the
    // user's click, so the rows are made again to match the model.
    auto change = model_.take(on, scheme);
    if (!change) {
        rebuild();  // the switch shows the registry again
        return;
    }
    QPointer<LinkTypesTab> self(this);
    auto entries = desktop_.applications();
    const auto run = desktop_.helper();
    (void)QtConcurrent::run([self, change = *change, entries = std::move(entries), run] {
        // The future of this run is discarded, so an exception left in it would go unnoticed. Its
        // text is carried to the main thread instead, where the message can be shown.
        std::optional<std::string> failure;
        try {
            LinkTypesTabModel::runSwitch(change, entries, run);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, failure] {
                if (!self) return;
                // A failure doesn't end the sequence: the refresh below runs either way, so the
                // switch goes back to what the desktop reports. The timer has the tab as its
                // context and is dropped if the tab is destroyed within the 800 ms.
                if (failure)
                    self->host_.showFailure(L10n::tr("Could not change which app opens these links"), *failure);
                // Some desktops take a moment before the registry answers with the new handler.
                QTimer::singleShot(800, self, [self] {
                    if (self) self->refresh();
                });
            },
            Qt::QueuedConnection);
    });
}

// The message and the button both follow the model's view of the typed text, so call this after
// any change to it.
void LinkTypesTab::showAddStatus() {
    FormControls::setStatus(addStatus_, model_.addStatus());
    add_->setEnabled(model_.canAdd());
}

// Every row is replaced, so a pointer to a row's widget must not be kept across this call.
void LinkTypesTab::rebuild() {
    clearLayout(rows_);
    for (const auto& scheme : model_.rows()) rows_->addWidget(row(scheme));
}

QWidget* LinkTypesTab::row(const LinkScheme& scheme) {
    auto* widget = new QWidget;
    widget->setObjectName(text("scheme-" + scheme.scheme));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* line = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new QLabel(localized(scheme.title)));
    titles->addWidget(caption(text(model_.subtitle(scheme.scheme))));
    line->addLayout(titles, 1);
    auto* handled = new QCheckBox;
    handled->setObjectName(QStringLiteral("handled"));
    // The checkbox has no text of its own and looks the same in each row; the title tells a screen
    // reader which type it belongs to.
    handled->setAccessibleName(localized(scheme.title) + QStringLiteral(": ") + localized("Handled by QuillGate"));
    handled->setToolTip(localized("Handled by QuillGate"));
    // Set before the signal is connected. The other way round, building a row for a handled type
    // would call take() and start a switch nobody asked for.
    handled->setChecked(model_.isHandled(scheme.scheme));
    // The id is copied into the handler because the scheme reference belongs to the loop in
    // rebuild() and doesn't last until a click.
    connect(handled, &QCheckBox::toggled, this, [this, id = scheme.scheme](bool on) { take(on, id); });
    line->addWidget(handled);
    // The model holds a single expanded scheme, so opening the editor of one type closes that of
    // another.
    const bool open = model_.expanded() == scheme.scheme;
    auto* apps = new QPushButton(open ? localized("Done") : localized("Apps\u2026"));
    apps->setObjectName(QStringLiteral("apps"));
    apps->setAccessibleName(localized(scheme.title) + QStringLiteral(": ") + apps->text());
    connect(apps, &QPushButton::clicked, this, [this, id = scheme.scheme] {
        model_.toggleExpanded(id);
        rebuild();
    });
    line->addWidget(apps);
    layout->addLayout(line);
    if (open) layout->addWidget(appsEditor(scheme.scheme));
    return widget;
}

QWidget* LinkTypesTab::appsEditor(const std::string& scheme) {
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("appsEditor"));
    auto* layout = new QVBoxLayout(editor);
    layout->setContentsMargins(12, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption(localized("Offer these apps:")));
    for (const auto& app : model_.apps(scheme)) {
        auto* offer = new QCheckBox(text(app.name));
        offer->setIcon(PickerIcons::application(app.desktopID, app.name));
        offer->setIconSize(QSize(16, 16));
        // As with the switch in row(), the state is set before connecting, so that building the
        // editor changes nothing in the model.
        offer->setChecked(model_.isOffered(scheme, app.desktopID));
        connect(offer, &QCheckBox::toggled, this, [this, scheme, id = app.desktopID](bool on) {
            model_.setOffered(scheme, id, on);
            rebuild();
        });
        layout->addWidget(offer);
    }
    auto* buttons = new QHBoxLayout;
    auto* addApp = new QPushButton(localized("Add an App\u2026"));
    addApp->setObjectName(QStringLiteral("addApp"));
    connect(addApp, &QPushButton::clicked, this, [this, scheme] {
        if (auto id = chooseApplication(model_.addableApps(scheme))) model_.addApp(scheme, *id);
    });
    buttons->addWidget(addApp);
    if (model_.isCustom(scheme)) {
        auto* remove = new QPushButton(localized("Remove This Type"));
        remove->setObjectName(QStringLiteral("removeType"));
        remove->setStyleSheet(QStringLiteral("color: #c02020"));
        connect(remove, &QPushButton::clicked, this, [this, scheme] {
            model_.removeType(scheme);
            rebuild();
        });
        buttons->addWidget(remove);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    auto* alwaysRow = new QHBoxLayout;
    auto* alwaysLabel = new QLabel(localized("Always open with"));
    alwaysRow->addWidget(alwaysLabel);
    auto* always = new QComboBox;
    alwaysLabel->setBuddy(always);
    always->setAccessibleName(alwaysLabel->text());
    always->setObjectName(QStringLiteral("always"));
    // The empty id marks the choice of no fixed application, and its place at index 0 is relied on
    // below.
    always->addItem(localized("Ask each time"), QString());
    for (const auto& app : model_.apps(scheme)) always->addItem(text(app.name), text(app.desktopID));
    const auto current = model_.always(scheme);
    // findData() gives -1 when the stored application isn't in the list; max() turns that into 0,
    // so the box shows "Ask each time" while the model keeps its value.
    always->setCurrentIndex(current ? std::max(0, always->findData(text(*current))) : 0);
    // activated fires only on a user's choice, so setting the index above never writes to the
    // model.
    connect(always, &QComboBox::activated, this, [this, scheme, always](int index) {
        const QString id = always->itemData(index).toString();
        model_.setAlways(scheme, id.isEmpty() ? std::nullopt : std::optional(id.toStdString()));
    });
    alwaysRow->addWidget(always, 1);
    layout->addLayout(alwaysRow);
    return editor;
}

}  // namespace qg
