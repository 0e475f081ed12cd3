#pragma once

#include "Model/BrowserTarget.hpp"
#include "Model/OpenIn.hpp"
#include "Model/URL.hpp"
#include "OpenTabs/OpenWindows.hpp"
#include "Picker/PickerState.hpp"
#include "Routing/PickerRequest.hpp"
#include "Routing/Router.hpp"
#include "Rules/RememberDuration.hpp"
#include "Rules/RememberScope.hpp"
#include "Settings/AppSettings.hpp"
#include "app/Picker/PickerPanel.hpp"
#include "app/Picker/PickerView.hpp"
#include "app/Platform/DesktopPlatform.hpp"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;
class QScreen;

namespace qg {

// What the picker needs of the application: its settings, a way to change them, the
// environment of a new picker state, and the outcomes of a shown request. The outcomes
// return at once; the application carries them out in its own time.
class PickerModel {
  public:
    virtual ~PickerModel() = default;
    virtual AppSettings settings() const = 0;
    virtual void updateSettings(const std::function<void(AppSettings&)>& change) = 0;
    virtual PickerEnvironment pickerEnvironment() const = 0;
    virtual void choose(const PickerRequest& request, const Router::Choice& choice) = 0;
    virtual void chooseWindow(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry) = 0;
    virtual void cancel(const PickerRequest& request, const std::optional<std::string>& note) = 0;
    // The picker ended without the user's answer (the window system closed it): logged as
    // cancelled with the note, and the user is told that the link waits in the recent links.
    virtual void cancelUnanswered(const PickerRequest& request, const std::string& note) { cancel(request, note); }
};

// Shows undecided links one at a time in a floating panel and hands the user's decision
// to the model. Main thread only. The model is held weakly: once it has gone, requests
// are no longer shown and actions only close the panel.
class PickerController : public QObject {
  public:
    PickerController();
    ~PickerController() override;

    void enqueue(const PickerRequest& request, std::weak_ptr<PickerModel> model);
    // Runs `then` now when no panel is shown, else soon after the last queued link's
    // panel has closed (again waiting if another panel came up meanwhile).
    void whenIdle(std::function<void()> then);
    void showNext();
    // The user picked the row with this index into the state's rows.
    void choose(int row, bool makeRule, bool privateMode);
    // The user picked a window of the open-windows list.
    void chooseWindow(const OpenWindows::Entry& entry);
    void cancel();
    void copyURL();
    void editURL();
    void fitToContent();
    // Handles one key press of the shown panel; true when the picker used it.
    bool consumes(QKeyEvent* event);

    const std::deque<PickerRequest>& queue() const { return queue_; }
    // How many `whenIdle` calls wait for the panel to close.
    std::size_t idleWaiters() const { return idleWaiters_.size(); }
    PickerPanel* panel() const { return panel_; }
    PickerState* state() const { return state_.get(); }
    PickerView* view() const { return view_; }

    // Top-left corner of a new panel of the given size, on the screen's available area
    // (none: a 1440 x 900 area at the origin), at the pointer or centred.
    static QPointF origin(QSizeF size, bool atCursor, QPointF mouse, std::optional<QRectF> screen);
    // The new frame of a panel whose content now has the given size.
    static QRectF refit(QSizeF size, QRectF frame, double anchorTop, bool atCursor, QRectF screen);
    // The most height the browser list may take.
    static double maxListHeight(bool atCursor, std::optional<QRectF> screen);
    // The log text of a remembered scope; patterns and window titles by their kind only.
    static std::string scopeText(const std::optional<RememberScope>& scope);

    // Seams: the system log, the beep, the pointer location, and whether a panel can be
    // see-through (a compositing window system); the activation token a panel takes the
    // focus with, and the fresh one a choice hands to the browser (empty: none).
    std::function<void(const std::string&)> log;
    std::function<void()> beep;
    std::function<QPointF()> mouse;
    std::function<bool()> seeThrough;
    std::function<void(const std::string&)> offerActivation;
    std::function<std::string(QWidget*)> activationForChoice;
    // Remembers the desktop's windows as a panel appears. What it answers tells, each time
    // it is asked, how the window that took the focus since took it when not by the
    // user's doing ("a new window", ...; nothing: the user's doing), and gives the focus
    // back to a panel; none: the desktop does not tell.
    using WindowsAtShow = DesktopPlatform::WindowsAtShow;
    std::function<WindowsAtShow()> rememberWindows;
    // Starts following the keymap the panel's keys come through, as a panel appears.
    std::function<void()> watchKeymap;
    // Whether one of our launches started a program a moment ago: its window may take
    // the focus by itself. Asked only where the desktop does not tell how the focus went.
    std::function<bool()> launchedRecently;

    // How long a panel that lost the keyboard may wait to get it back before the link is
    // cancelled: a keyboard joining the seat, an input method or a compositor sending the
    // focus again takes it away for a moment.
    static constexpr int focusGraceMs = 120;
    // How long after one of our launches a window that takes the focus is taken to be the
    // launched program's, where the desktop does not tell.
    static constexpr std::chrono::seconds launchFocusWindow{4};

    // Whether the panel lost the keyboard to another program's window and waits to be
    // answered (it shows so until it has the keyboard again).
    bool waiting() const { return waiting_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void close();
    // The panel lost the keyboard: cancels once the grace has passed without it coming back,
    // unless a window took it by appearing (or right after a launch of ours), not the user:
    // then the panel takes it back.
    void deactivated();
    // The panel has the keyboard (again).
    void activated();
    // Shows or hides that the panel waits for the user.
    void setWaiting(bool waiting);
    // The panel was closed by the window system, not by the user's answer.
    void closedByDesktop();
    // The shown request, with the activation token for the browser the user chose.
    PickerRequest chosenRequest() const;
    void saveTrackerChoice(PickerModel* model);
    // The link to open: the edited field when it is a web link; none (and the field
    // says why) when the user's edit cannot be opened.
    std::optional<URL> linkToOpen();
    QScreen* screenUnderMouse() const;
    // Places the panel again whenever its screen, that screen's size or its scale changes.
    void followScreens();
    // Fits the panel to its screen's available area, when that changed since the last fit.
    void fitToScreen();
    // The screen area the panel is fitted to: its screen's, or on Wayland, where the
    // compositor places the panel on whichever output it chooses, one that fits every output.
    QRectF screenArea() const;
    // Whether the window system moved the panel from where it was placed last to a place it
    // is put back from: one where the panel was placed before, or one where it is not whole
    // on the screen.
    bool movedAwayFromFrame(QPoint at) const;
    // Fits the panel to its content once the events at hand are handled.
    void placeAgainSoon();
    // Once the window system has been quiet for a moment after a placement: puts the panel
    // back where it was placed when its window is elsewhere (see movedAwayFromFrame).
    void checkPlace();

    std::deque<PickerRequest> queue_;
    std::vector<std::function<void()>> idleWaiters_;
    std::weak_ptr<PickerModel> model_;
    QPointer<PickerPanel> panel_;
    std::unique_ptr<PickerState> state_;
    PickerView* view_ = nullptr;
    WindowsAtShow windowsAtShow_;  // of the panel shown
    QRectF frame_;                 // where the panel was put last
    QRectF lastArea_;              // the screen area it was fitted to last
    double anchorTop_ = 0;
    std::vector<QPoint> placedAt_;  // where the panel shown was put, the first place first
    int movesUndone_ = 0;           // since its size last changed
    static constexpr int maxMovesUndone = 8;
    bool placing_ = false;
    QTimer settle_;
    static constexpr int settleMs = 150;
    bool atCursor_ = false;
    bool monitoring_ = false;
    bool waiting_ = false;
    QPointer<QWidget> waitingNote_;
};

}  // namespace qg
