/*
 * Keeps a tray icon and its context menu in step with the application's state and carries out what
 * is picked there. A change of settings, rules, catalog or default-browser status marks the items
 * stale and queues one update of icon, tool tip and visibility; a change of the link log marks the
 * items stale and leaves the icon alone. The stale flag is read as the menu is about to show, when
 * the items are computed from the model and matched with those of the last build. A picked item
 * comes back with its own copy of its data, and most work that opens a window waits for the next
 * turn of the event loop.
 */
#include "app/Shell/TrayMenu.hpp"

#include "Support/L10n.hpp"
#include "app/Brand/BrandMark.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Platform/DesktopPlatform.hpp"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QTimer>

namespace qg {

namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

TrayMenu::TrayMenu(AppModel& model, ShellWindows& windows, QObject* parent)
    : QObject(parent), model_(model), windows_(windows), menu_(std::make_unique<QMenu>()) {
    tray_ = new QSystemTrayIcon(this);
    // The tray icon does not take ownership of its context menu, so menu_ has to keep it alive.
    tray_->setContextMenu(menu_.get());
    // A left click opens the menu as well; on Wayland, where a menu of ours would come up as
    // a window of its own, the settings (the panel shows the menu on a right click itself).
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click; double clicks, middle clicks and requests for the context
        // menu are left to the desktop.
        if (reason != QSystemTrayIcon::Trigger) return;
        if (DesktopPlatform::current().waylandClient())
            model_.settingsWindow().show();
        else
            menu_->popup(QCursor::pos());
    });
    // The items are built as the menu opens, when what they show has changed.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (menuStale_) rebuild();
    });
    const auto later = [this] { stateChanged(); };
    connect(&model_.services(), &ServiceSchedule::isDefaultBrowserChanged, this, later);
    connect(&model_.config(), &ModelConfig::settingsChanged, this, later);
    connect(&model_.config(), &ModelConfig::rulesChanged, this, later);
    connect(&model_.config(), &ModelConfig::catalogChanged, this, later);
    // The log shows in the menu's items only: a link leaves the icon as it is.
    const auto itemsChanged = [this] { menuStale_ = true; };
    // The lambda just sets a flag, so a burst of links costs nothing until the menu is opened.
    connect(&model_.routing(), &RoutingHost::recentChanged, this, itemsChanged);
    connect(&model_.routing(), &RoutingHost::entriesChanged, this, itemsChanged);
    connect(&model_, &AppModel::makeDefaultFinished, this, [this] {
        // An attempt begun elsewhere, as in the welcome window, ends in the same signal.
        // makingDefault_ is set by this menu's own item alone, so such an end brings no message
        // here.
        if (!makingDefault_) return;
        makingDefault_ = false;
        stateChanged();
        // A failure has its alert; a success is told here, as the menu that asked is gone.
        if (model_.services().isDefaultBrowser())
            tray_->showMessage(qs(L10n::tr("QuillGate is your default browser.")),
                               qs(L10n::tr("Links you click anywhere now come to QuillGate.")));
    });
    // Called directly, not queued, so the icon and its visibility are set when the constructor
    // returns.
    update();
}

TrayMenu::~TrayMenu() = default;

TrayMenuModel::Inputs TrayMenu::inputs() const {
    TrayMenuModel::Inputs inputs;
    inputs.isDefaultBrowser = model_.services().isDefaultBrowser();
    inputs.settings = model_.config().settings();
    inputs.recent = model_.routing().recent();
    inputs.logIsEmpty = model_.routing().logIsEmpty();
    inputs.rules = model_.config().rules();
    inputs.catalog = model_.config().catalog();
    inputs.globalHotKeys = !DesktopPlatform::current().waylandClient();
    // The summary function keeps a pointer into the model, so the returned inputs must not outlive
    // it.
    const PickerOutcomes* outcomes = &model_.outcomes();
    inputs.sourceSummary = [outcomes](const std::optional<std::string>& app, const std::optional<std::string>& window) {
        return outcomes->sourceSummary(app, window);
    };
    return inputs;
}

// Folds a burst of signals into one update: of three in the same turn of the event loop, the first
// queues the timer and the other two find updatePending_ set and return.
void TrayMenu::stateChanged() {
    menuStale_ = true;
    if (updatePending_) return;
    updatePending_ = true;
    // With `this` as its context the call is dropped if the menu is destroyed before the timer
    // fires.
    QTimer::singleShot(0, this, [this] { update(); });
}

void TrayMenu::update() {
    updatePending_ = false;
    const AppSettings& settings = model_.config().settings();
    const Look look{model_.services().isDefaultBrowser(), settings.trayIconStyle,
                    QGuiApplication::palette().color(QPalette::WindowText)};
    // shownLook_ is empty before the first update and so differs from whatever look is wanted: the
    // first call always draws. The text colour takes part in the comparison but is not passed on
    // to the drawing.
    if (look != shownLook_) {
        tray_->setIcon(BrandMark::trayIcon(look.isDefault, look.style));
        shownLook_ = look;
    }
    tray_->setToolTip(makingDefault_ ? qs(L10n::tr("QuillGate (making it the default browser\u2026)"))
                                     : BrandMark::description(look.isDefault));
    tray_->setVisible(settings.showTrayIcon);
    Q_EMIT updated();
}

void TrayMenu::rebuild() {
    // Cleared before the model is read, so a change signalled during the build marks the menu
    // stale again.
    menuStale_ = false;
    std::vector<MenuItem> items = TrayMenuModel::items(inputs());
    for (auto& item : items)
        if (item.action == MenuAction::makeDefaultBrowser && makingDefault_) {
            // Changed before the matching below, so the item differs from its usual form and is
            // not given the action that still reads and works the old way.
            item.title = L10n::tr("Making QuillGate the Default Browser\u2026");
            item.enabled = false;
        }
    // Symbols drawn in another colour are drawn again: every item is made anew.
    const QColor color = QGuiApplication::palette().color(QPalette::Text);
    std::vector<Shown> old = color == symbolColor_ ? std::move(shown_) : std::vector<Shown>{};
    symbolColor_ = color;
    // Each item takes the action of an equal item of the last build, when there is one
    // left (the recent links move down by one with each new link), else gets a new one.
    std::vector<Shown> next;
    next.reserve(items.size());
    // An old action can be taken once. Two equal items, such as two separators, therefore get an
    // action each instead of sharing one.
    std::vector<bool> taken(old.size(), false);
    for (MenuItem& item : items) {
        QAction* action = nullptr;
        for (size_t i = 0; i < old.size() && !action; ++i)
            if (!taken[i] && old[i].item == item) {
                taken[i] = true;
                action = old[i].action;
            }
        if (!action) action = add(menu_.get(), item);
        next.push_back({std::move(item), action});
    }
    // Items no longer shown go, a submenu with its action; then the rest take their places.
    for (size_t i = 0; i < old.size(); ++i) {
        if (taken[i]) continue;
        // A submenu made by addMenu is a child of this menu and owns its menuAction, so deleting
        // it removes both; deleting the action alone would leave the submenu behind.
        if (QMenu* sub = old[i].action->menu(); sub && sub->parent() == menu_.get())
            delete sub;
        else
            delete old[i].action;
    }
    // New actions were added at the end and are moved here. With A, B, C shown and N, A, B wanted,
    // C has gone and the menu holds A, B, N: at 0 N is inserted before A, and at 1 and 2 the right
    // action is already in place. The list is read again on each pass because an insertion shifts
    // it; inserting an action the menu already has moves it.
    for (size_t at = 0; at < next.size(); ++at) {
        const QList<QAction*> actions = menu_->actions();
        if (at < size_t(actions.size()) && actions[qsizetype(at)] == next[at].action) continue;
        menu_->insertAction(at < size_t(actions.size()) ? actions[qsizetype(at)] : nullptr, next[at].action);
    }
    shown_ = std::move(next);
    Q_EMIT rebuilt();
}

// Works in turn with add, so submenus can nest. The children are made along with their submenu;
// rebuild matches the top level alone.
void TrayMenu::fill(QMenu* menu, const std::vector<MenuItem>& items) {
    for (const auto& item : items) add(menu, item);
}

QAction* TrayMenu::add(QMenu* menu, const MenuItem& item) {
    switch (item.kind) {
    case MenuItem::Kind::separator: return menu->addSeparator();
    case MenuItem::Kind::submenu: {
        QMenu* sub = menu->addMenu(qs(item.title));
        if (!item.symbol.empty())
            sub->setIcon(PickerIcons::symbol(qs(item.symbol), 16, QGuiApplication::palette().color(QPalette::Text)));
        sub->setEnabled(item.enabled);
        fill(sub, item.children);
        return sub->menuAction();
    }
    case MenuItem::Kind::text:
    case MenuItem::Kind::action: break;
    }
    QAction* action = menu->addAction(qs(item.title));
    action->setEnabled(item.enabled);
    // An empty `checked` means an item without a check mark, which is not the same as one that is
    // unchecked.
    if (item.checked) {
        action->setCheckable(true);
        action->setChecked(*item.checked);
    }
    if (!item.shortcut.empty()) action->setShortcut(QKeySequence(qs(item.shortcut)));
    // A text item gets an action too, but no handler. The handler holds the item by value, as the
    // vector it came from does not outlive the build.
    if (item.kind == MenuItem::Kind::action)
        connect(action, &QAction::triggered, this, [this, item] { perform(item); });
    return action;
}

// A second request while one is under way is ignored. The flag is set before the model is asked,
// because the handler of makeDefaultFinished disregards an end that comes while it is false.
void TrayMenu::makeDefaultBrowser() {
    if (makingDefault_) return;
    makingDefault_ = true;
    stateChanged();
    tray_->showMessage(qs(L10n::tr("Making QuillGate the default browser\u2026")),
                       qs(L10n::tr("The desktop\u2019s helpers can take a while. QuillGate tells you when it is "
                                   "done.")));
    model_.makeDefaultBrowser();
}

// Runs an item's action; an item that lacks the target, entry or rule its action needs does
// nothing. Deferred work captures ids and rules by value, since the item may be gone when it runs.
void TrayMenu::perform(const MenuItem& item) {
    // Windows, panels and dialogs open once the menu has closed.
    const auto afterMenu = [this](auto work) { QTimer::singleShot(0, this, std::move(work)); };
    switch (item.action) {
    case MenuAction::none: break;
    case MenuAction::makeDefaultBrowser: makeDefaultBrowser(); break;
    case MenuAction::openLauncher: afterMenu([this] { windows_.showLauncher(); }); break;
    case MenuAction::openClipboard: {
        // Read now and not in the deferred call: Alt may have been released by then.
        const bool pick = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
        afterMenu([this, pick] { windows_.openClipboard(pick); });
        break;
    }
    case MenuAction::openBrowser:
        if (item.target) model_.openBrowser(*item.target);
        break;
    case MenuAction::toggleAlwaysAsk:
        // Flips the value the settings hold at this moment, not the one the menu showed when it
        // was built.
        model_.updateSettings([](AppSettings& settings) { settings.alwaysAsk = !settings.alwaysAsk; });
        break;
    case MenuAction::clearHistory: afterMenu([this] { model_.routing().confirmClearLog(); }); break;
    case MenuAction::openEntry:
        if (item.entry)
            model_.routing().receive(
                {.url = item.entry->url, .sourceApp = item.entry->sourceApp, .sourceWindow = item.entry->sourceWindow});
        break;
    case MenuAction::reopenElsewhere:
        if (item.entry) windows_.reopenElsewhere(*item.entry);
        break;
    case MenuAction::copyLink:
        if (item.entry) QGuiApplication::clipboard()->setText(qs(item.entry->url.absoluteString()));
        break;
    case MenuAction::editRule:
        if (item.rule)
            afterMenu([this, id = item.rule->id] {
                // Set before the window is shown, so the rule to edit is already known when the
                // settings come up.
                model_.config().setRuleToEdit(id);
                model_.settingsWindow().show();
            });
        break;
    case MenuAction::deleteRule:
        if (item.rule) afterMenu([this, rule = *item.rule] { model_.confirmDeleteRule(rule); });
        break;
    case MenuAction::about: afterMenu([this] { windows_.showAbout(); }); break;
    case MenuAction::settings: afterMenu([this] { model_.settingsWindow().show(); }); break;
    case MenuAction::reportProblem: afterMenu([this] { windows_.reportProblem(); }); break;
    case MenuAction::quit: QCoreApplication::quit(); break;
    }
}

}  // namespace qg
