#pragma once

#include "Model/TrayIconStyle.hpp"
#include "Tray/TrayMenuModel.hpp"
#include "app/Interfaces/ShellWindows.hpp"

#include <QColor>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace qg {

class AppModel;

// The tray icon with its menu: the icon shows whether QuillGate is the default
// browser in the chosen style (drawn again only when that or its colour changes). The
// menu's items are built as it opens, when the state they show has changed since they
// were last built; an item that reads as before keeps its action (and its submenu), so
// a new link makes its own item alone. Shown while the setting `showTrayIcon` is on.
// While the desktop is being asked to make QuillGate the default browser (its helpers
// can take many seconds) the tool tip and the menu's item say so, and a message says
// when it is done. Main thread only.
class TrayMenu : public QObject {
    Q_OBJECT
  public:
    TrayMenu(AppModel& model, ShellWindows& windows, QObject* parent = nullptr);
    ~TrayMenu() override;

    TrayMenuModel::Inputs inputs() const;
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* tray() const { return tray_; }
    // Carries out an item's action; those that open a window run after the menu has closed.
    void perform(const MenuItem& item);

  Q_SIGNALS:
    // The icon, tool tip and visibility follow a change of the state.
    void updated();
    // The menu's items were built again.
    void rebuilt();

  private:
    void stateChanged();
    void update();
    void rebuild();
    void fill(QMenu* menu, const std::vector<MenuItem>& items);
    // Adds one item at the end of `menu`; returns its action (a submenu's own).
    QAction* add(QMenu* menu, const MenuItem& item);
    void makeDefaultBrowser();

    // An item of the menu as last built, and its action there.
    struct Shown {
        MenuItem item;
        QAction* action;
    };

    struct Look {
        bool isDefault;
        TrayIconStyle style;
        QColor color;
        bool operator==(const Look&) const = default;
    };

    AppModel& model_;
    ShellWindows& windows_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    bool updatePending_ = false;
    bool menuStale_ = true;
    bool makingDefault_ = false;
    std::optional<Look> shownLook_;
    std::vector<Shown> shown_;
    QColor symbolColor_;  // of the items' symbols as last drawn
};

}  // namespace qg
