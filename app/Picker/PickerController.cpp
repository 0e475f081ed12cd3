#include "app/Picker/PickerController.hpp"

#include "Domain/PublicSuffixList.hpp"
#include "Launch/Launcher.hpp"
#include "LinkPrep/TrackingParameters.hpp"
#include "Picker/PickerKeyHandling.hpp"
#include "Rules/RuleAuthoring.hpp"
#include "Support/L10n.hpp"
#include "app/Picker/PickerKeyEvent.hpp"
#include "app/Picker/PickerStyle.hpp"
#include "app/Platform/DesktopPlatform.hpp"
#include "app/Platform/SystemLog.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace qg {

namespace {

constexpr double margin = 8;

std::string logText(const char* pattern, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

// The editable, visible line edit highest in the panel; the first found on a tie.
QLineEdit* firstTextField(QWidget* root) {
    QLineEdit* best = nullptr;
    int bestTop = 0;
    for (auto* field : root->findChildren<QLineEdit*>()) {
        if (field->isReadOnly() || !field->isVisibleTo(root)) continue;
        int top = field->mapTo(root, QPoint(0, 0)).y();
        if (!best || top < bestTop) {
            best = field;
            bestTop = top;
        }
    }
    return best;
}

}  // namespace

PickerController::PickerController() {
    log = SystemLog::picker;
    beep = [] { QApplication::beep(); };
    mouse = [] { return QPointF(QCursor::pos()); };
    auto& platform = DesktopPlatform::current();
    seeThrough = [&platform] { return platform.blendsTranslucency(); };
    offerActivation = [&platform](const std::string& token) { platform.offerActivation(token); };
    activationForChoice = [&platform](QWidget* panel) {
        return panel ? platform.requestActivation(panel->windowHandle(), {}) : std::string();
    };
    rememberWindows = platform.windowsAtShow();
    watchKeymap = [&platform] { platform.watchKeymap(); };
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    QObject::connect(&settle_, &QTimer::timeout, this, [this] { checkPlace(); });
    launchedRecently = [] {
        const auto started = Launcher::lastStart();
        return started && std::chrono::steady_clock::now() - *started < launchFocusWindow;
    };
}

PickerController::~PickerController() {
    if (monitoring_) qApp->removeEventFilter(this);
    if (panel_) {
        panel_->onDeactivated = nullptr;
        panel_->onActivated = nullptr;
        panel_->onCloseRequested = nullptr;
        delete panel_.data();
    }
}

void PickerController::enqueue(const PickerRequest& request, std::weak_ptr<PickerModel> model) {
    model_ = std::move(model);
    queue_.push_back(request);
    if (!panel_) showNext();
}

void PickerController::whenIdle(std::function<void()> then) {
    if (!panel_) {
        then();
        return;
    }
    idleWaiters_.push_back(std::move(then));
}

QScreen* PickerController::screenUnderMouse() const {
    QScreen* screen = QGuiApplication::screenAt(mouse().toPoint());
    return screen ? screen : QGuiApplication::primaryScreen();
}

double PickerController::maxListHeight(bool atCursor, std::optional<QRectF> screen) {
    if (!screen) return atCursor ? 610 : 510;
    return std::max(0.9 * screen->height() - (atCursor ? 200 : 300), 200.0);
}

QPointF PickerController::origin(QSizeF size, bool atCursor, QPointF mouse, std::optional<QRectF> screen) {
    const QRectF area = screen.value_or(QRectF(0, 0, 1440, 900));
    const double w = size.width(), h = size.height();
    if (atCursor) {
        // The pointer sits 20 points right of the left edge and 20 below the top edge;
        // where the panel does not fit, the left and top limits win.
        double x = mouse.x() - 20;
        x = std::max(x, area.left() + margin);
        x = std::min(x, area.right() - w - margin);
        double y = mouse.y() - 20;
        y = std::min(y, area.bottom() - h - margin);
        y = std::max(y, area.top() + margin);
        return {x, y};
    }
    // Centred, and kept on the screen: where the panel is wider or taller than the area,
    // its left and top edges stay in view.
    double x = area.center().x() - w / 2;
    x = std::max(std::min(x, area.right() - w - margin), area.left() + margin);
    const double raise = h > area.height() ? 0 : std::min(0.08 * area.height(), (area.height() - h) / 2);
    double y = area.center().y() - h / 2 - raise;
    y = std::min(y, area.bottom() - h - margin);
    y = std::max(y, area.top() + margin);
    return {x, y};
}

QRectF PickerController::refit(QSizeF size, QRectF frame, double anchorTop, bool atCursor, QRectF screen) {
    const double w = size.width(), h = size.height();
    double y = anchorTop;
    if (y + h > screen.bottom() - margin) y = screen.bottom() - margin - h;
    y = std::max(y, screen.top() + margin);
    double x = atCursor ? frame.left() : frame.center().x() - w / 2;
    // The left edge wins over the right one: a panel wider than the screen shows its start.
    x = std::min(x, screen.right() - w - margin);
    x = std::max(x, screen.left() + margin);
    return {x, y, w, h};
}

std::string PickerController::scopeText(const std::optional<RememberScope>& scope) {
    if (!scope) return "none";
    struct Visitor {
        std::string operator()(const RememberScope::Pattern&) const { return "pattern"; }
        std::string operator()(const RememberScope::AppWindow&) const { return "appWindow"; }
        std::string operator()(const RememberScope::Page&) const { return "page"; }
        std::string operator()(const RememberScope::Host&) const { return "host"; }
        std::string operator()(const RememberScope::Domain&) const { return "domain"; }
    };
    return std::visit(Visitor{}, scope->value);
}

void PickerController::showNext() {
    auto model = model_.lock();
    if (!model || queue_.empty()) return;
    const PickerRequest request = queue_.front();
    state_ = std::make_unique<PickerState>(request, model->pickerEnvironment());
    QPointer<PickerController> self(this);
    state_->mouseLocation = [self]() -> std::optional<PickerState::Point> {
        if (!self) return std::nullopt;
        const QPointF at = self->mouse();
        return PickerState::Point{at.x(), at.y()};
    };
    // The panel appears under a pointer that has not moved: the row there is not chosen by it.
    state_->restingPointer = state_->mouseLocation();
    log(logText("picker shown for %s with %ld candidates", request.id.text().c_str(),
                static_cast<long>(request.candidates.size())));
    // A Wayland client cannot learn where the pointer is: the panel stays centred there.
    atCursor_ = model->settings().pickerAtCursor && !DesktopPlatform::current().waylandClient();

    QScreen* shownOn = screenUnderMouse();
    const auto screen = shownOn ? std::optional(QRectF(shownOn->availableGeometry())) : std::nullopt;
    auto* panel = new PickerPanel(seeThrough());
    // Made for that screen's scale from the start.
    if (shownOn) panel->setScreen(shownOn);
    view_ = new PickerView(
        *state_, !atCursor_, maxListHeight(atCursor_, screen),
        [self](int row, bool makeRule, bool privateMode) {
            if (self) self->choose(row, makeRule, privateMode);
        },
        panel);
    // The whole picker, the open-windows panel too, stays within the screen.
    if (screen) view_->setMaxSize(screen->width() - 2 * margin, screen->height() - 2 * margin);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Shown while another program's window has the keyboard and the panel waits.
    auto* note =
        new QLabel(QString::fromStdString(L10n::tr("Another window took the keyboard: click here to choose")), panel);
    note->setObjectName("waitingNote");
    note->setFont(PickerStyle::typeface(view_->large() ? 14 : 12, QFont::DemiBold));
    note->setStyleSheet(
        "QLabel { background: #fff4c2; color: #1d1d1f; border: 1px solid rgba(0,0,0,0.18); "
        "border-radius: 6px; padding: 4px 10px; }");
    note->setAlignment(Qt::AlignCenter);
    note->hide();
    waitingNote_ = note;
    waiting_ = false;
    lastArea_ = screen.value_or(QRectF());
    layout->addWidget(note);
    layout->addWidget(view_);
    panel->adjustSize();
    const QSizeF size = panel->sizeHint();
    frame_ = QRectF(origin(size, atCursor_, mouse(), screen).toPoint(), size);
    panel->move(frame_.topLeft().toPoint());
    panel_ = panel;
    anchorTop_ = frame_.top();
    placedAt_ = {frame_.topLeft().toPoint()};
    movesUndone_ = 0;
    placing_ = false;

    state_->onEditURL = [self] {
        if (self) self->editURL();
    };
    state_->onCancel = [self] {
        if (self) self->cancel();
    };
    state_->onCopyURL = [self] {
        if (self) self->copyURL();
    };
    state_->onChooseWindow = [self](const OpenWindows::Entry& entry) {
        if (self) self->chooseWindow(entry);
    };
    state_->onLayoutChange = [self] {
        QTimer::singleShot(0, self.data(), [self] {
            if (self) self->fitToContent();
        });
    };

    // The key monitor: every key of the application passes here while the panel is shown.
    qApp->installEventFilter(this);
    monitoring_ = true;
    panel->onDeactivated = [self] {
        if (self) self->deactivated();
    };
    panel->onCloseRequested = [self] {
        if (self) self->closedByDesktop();
    };
    panel->onActivated = [self] {
        if (self) self->activated();
    };
    // The windows there are before the panel is: one that comes later did not get the
    // keyboard by the user's click.
    windowsAtShow_ = rememberWindows ? rememberWindows() : WindowsAtShow{};
    // Keys that are no digit or letter are read by their place only on a physical keyboard.
    if (watchKeymap) watchKeymap();

    if (!request.activationToken.empty() && offerActivation) offerActivation(request.activationToken);
    // A dialog of ours that waits for an answer (a start-up question, the crash-report offer)
    // blocks the keys and clicks of every other window: the panel is made its own, so that the
    // link can be answered first, above it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->windowHandle()) {
        panel->winId();
        panel->windowHandle()->setTransientParent(modal->windowHandle());
    }
    panel->show();
    panel->activateWindow();
    followScreens();
    state_->showOpenWindowsPanel();
    QTimer::singleShot(0, panel, [panel] {
        if (auto* focused = panel->focusWidget()) focused->clearFocus();
        panel->setFocus();
    });
}

void PickerController::deactivated() {
    QPointer<PickerPanel> panel = panel_;
    QTimer::singleShot(focusGraceMs, this, [this, panel] {
        // Only the panel that lost the keyboard, and only when it is still without it.
        if (!panel || panel != panel_ || panel->isActiveWindow()) return;
        // Only the user dismisses the panel, and clicking into another window or switching
        // to it is how. A window that took the keyboard by itself (a browser started for an
        // earlier link, a dialog of another program, one that asks for it late or twice)
        // is not where the user went: the panel asks for the keyboard back and shows that it
        // waits until it has it. Should the window system refuse, it waits for the user.
        std::optional<std::string> taker;
        if (windowsAtShow_.focusTakenByProgram)
            taker = windowsAtShow_.focusTakenByProgram();
        else if (launchedRecently && launchedRecently())
            taker = "a window right after a launch";
        if (!taker) {
            log("picker lost the keyboard");
            cancel();
            return;
        }
        log("picker: keyboard taken by " + *taker + "; asking for it back");
        setWaiting(true);
        panel->raise();
        panel->activateWindow();
        if (windowsAtShow_.takeFocusBack) windowsAtShow_.takeFocusBack(panel);
    });
}

void PickerController::activated() {
    if (!waiting_) return;
    log("picker: keyboard taken back");
    setWaiting(false);
}

void PickerController::setWaiting(bool waiting) {
    waiting_ = waiting;
    if (waitingNote_) waitingNote_->setVisible(waiting);
}

void PickerController::closedByDesktop() {
    if (!state_) return;
    log("picker closed by the desktop");
    if (auto model = model_.lock()) model->cancelUnanswered(state_->request, "the picker was closed without a choice");
    close();
}

PickerRequest PickerController::chosenRequest() const {
    PickerRequest request = state_->request;
    // The token the panel was shown with is spent: the browser gets one of its own.
    request.activationToken = activationForChoice ? activationForChoice(panel_) : std::string();
    return request;
}

void PickerController::followScreens() {
    if (!panel_ || !panel_->windowHandle()) return;
    QPointer<PickerController> self(this);
    auto refit = [self] {
        // Once the window system has told all of the change.
        QTimer::singleShot(0, self.data(), [self] {
            if (self) self->fitToScreen();
        });
    };
    auto follow = [panel = panel_.data(), refit](QScreen* screen) {
        if (!screen) return;
        QObject::connect(screen, &QScreen::geometryChanged, panel, refit);
        QObject::connect(screen, &QScreen::availableGeometryChanged, panel, refit);
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, panel, refit);
        QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, panel, refit);
    };
    follow(panel_->windowHandle()->screen());
    // A Wayland panel is fitted to every output, and follows them all.
    if (DesktopPlatform::current().waylandClient())
        for (QScreen* screen : QGuiApplication::screens())
            if (screen != panel_->windowHandle()->screen()) follow(screen);
    QObject::connect(panel_->windowHandle(), &QWindow::screenChanged, panel_, [follow, refit](QScreen* screen) {
        follow(screen);
        refit();
    });
    // The panel may appear on another screen than the one it was made for (a compositor
    // places it where the focus is).
    refit();
}

QRectF PickerController::screenArea() const {
    QScreen* screen = panel_ ? panel_->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    QRectF area = screen->availableGeometry();
    // Qt names one of the outputs the surface entered, not necessarily the one the
    // compositor centres it on: as large as the smallest output, it fits any of them.
    if (DesktopPlatform::current().waylandClient())
        for (QScreen* other : QGuiApplication::screens()) {
            const QRectF size = other->availableGeometry();
            area.setWidth(std::min(area.width(), size.width()));
            area.setHeight(std::min(area.height(), size.height()));
        }
    return area;
}

void PickerController::fitToScreen() {
    if (!panel_ || !view_) return;
    const QRectF area = screenArea();
    if (area.isEmpty()) return;
    if (area == lastArea_) return;
    const bool moved = !lastArea_.isEmpty();
    lastArea_ = area;
    view_->setMaxSize(area.width() - 2 * margin, area.height() - 2 * margin);
    panel_->adjustSize();
    if (moved || !area.contains(frame_)) {
        // Another screen or another scale: placed as a new panel is.
        frame_ = QRectF(origin(panel_->sizeHint(), atCursor_, mouse(), area), QSizeF(panel_->sizeHint()));
        anchorTop_ = frame_.top();
    }
    fitToContent();
    if (moved && DesktopPlatform::current().waylandClient() && panel_->isVisible()) {
        // A Wayland client cannot move its window: shown again, the compositor places it
        // anew. The keyboard it loses on the way is no reason to cancel.
        auto onDeactivated = std::exchange(panel_->onDeactivated, nullptr);
        panel_->hide();
        panel_->show();
        panel_->activateWindow();
        QTimer::singleShot(4 * focusGraceMs, panel_, [panel = panel_, onDeactivated] {
            if (panel) panel->onDeactivated = onDeactivated;
        });
    }
}

void PickerController::fitToContent() {
    if (!panel_ || !view_) return;
    panel_->adjustSize();
    QRectF area = screenArea();
    if (area.isEmpty()) area = frame_;
    // From the frame given last, not the one the window system reports: a window manager
    // may still be placing a panel that has just appeared, and its interim position
    // would carry over.
    const QRectF before = frame_;
    frame_ = refit(panel_->sizeHint(), frame_, anchorTop_, atCursor_, area);
    if (frame_.size() != before.size()) movesUndone_ = 0;
    const QPoint at = frame_.topLeft().toPoint();
    if (std::find(placedAt_.begin(), placedAt_.end(), at) == placedAt_.end()) placedAt_.push_back(at);
    panel_->setGeometry(frame_.toRect());
    if (!DesktopPlatform::current().waylandClient()) settle_.start();
}

void PickerController::checkPlace() {
    if (!panel_ || !panel_->isVisible() || !panel_->windowHandle()) return;
    // Qt merges the window system's reports of where the window is: a late one of an earlier
    // place can come with no move at all, and the place Qt keeps for the panel is then not
    // where its window is. The window's own is.
    QWindow* window = panel_->windowHandle();
    if (!movedAwayFromFrame(window->geometry().topLeft())) return;
    ++movesUndone_;
    fitToContent();
    if (window->geometry().topLeft() != frame_.topLeft().toPoint()) window->setGeometry(frame_.toRect());
}

bool PickerController::movedAwayFromFrame(QPoint at) const {
    if (at == frame_.topLeft().toPoint() || movesUndone_ >= maxMovesUndone) return false;
    // The window system confirms each placement asked for, late: one that reports where the
    // panel was put before it grew has the panel there again once Qt asks for its next size
    // (Qt sends the position it was told last with it).
    if (std::find(placedAt_.begin(), placedAt_.end(), at) != placedAt_.end()) return true;
    // Moved elsewhere (by the user, say): left there while it is whole on the screen.
    const QRectF area = screenArea().adjusted(margin, margin, -margin, -margin);
    return !area.isEmpty() && !area.contains(QRectF(at, frame_.size()));
}

void PickerController::placeAgainSoon() {
    if (placing_) return;
    placing_ = true;
    QPointer<PickerController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->placing_ = false;
        self->fitToContent();
    });
}

std::optional<URL> PickerController::linkToOpen() {
    const auto& text = state_->urlText();
    if (text == state_->request.url.absoluteString()) return state_->request.url;
    auto url = URL::parse(text);
    const auto scheme = url ? url->scheme() : std::nullopt;
    if (url && scheme && (*scheme == "http" || *scheme == "https")) return url;
    if (view_ && view_->urlField()) {
        auto* field = view_->urlField();
        field->setToolTip(QString::fromStdString(L10n::tr("Only http and https links can be opened")));
        field->setStyleSheet("border: 1px solid #d93025;");
        field->setFocus();
    }
    return std::nullopt;
}

void PickerController::choose(int row, bool makeRule, bool privateMode) {
    if (!state_ || row < 0 || row >= static_cast<int>(state_->rows.size())) return;
    const PickerRow& chosen = state_->rows[static_cast<size_t>(row)];
    auto link = linkToOpen();
    if (!link) {
        beep();
        return;
    }
    std::optional<RememberScope> remember;
    if (privateMode) {
        if (!chosen.supportsPrivate) {
            beep();
            return;
        }
    } else {
        remember = makeRule ? std::optional(RememberScope::domain()) : state_->remember();
        if (remember && !RuleAuthoring::matcher(*remember, *link, PublicSuffixList::shared())) {
            beep();
            return;
        }
    }
    const auto duration = remember ? state_->duration() : std::nullopt;
    // How long is said only of a choice that is remembered.
    const std::string remembered =
        remember ? scopeText(remember) + " for=" + (duration ? duration->id() : std::string("always")) : "none";
    log(logText("picked %ld remember=%s private=%d", static_cast<long>(row + 1), remembered.c_str(),
                privateMode ? 1 : 0));

    auto model = model_.lock();
    saveTrackerChoice(model.get());
    if (model && model->settings().openIn != state_->openIn())
        model->updateSettings([openIn = state_->openIn()](AppSettings& settings) { settings.openIn = openIn; });
    if (model) {
        const PickerRequest request = chosenRequest();
        model->choose(request, {.url = *link,
                                .target = chosen.target,
                                .remember = remember,
                                .privateMode = privateMode,
                                .openIn = state_->openIn(),
                                .duration = duration,
                                .activationToken = request.activationToken});
    }
    close();
}

void PickerController::chooseWindow(const OpenWindows::Entry& entry) {
    if (!state_) return;
    auto link = linkToOpen();
    if (!link) {
        beep();
        return;
    }
    log(logText("picked an open window (%ld tabs)", static_cast<long>(entry.window.tabCount)));
    auto model = model_.lock();
    saveTrackerChoice(model.get());
    if (model) model->chooseWindow(state_->request, *link, entry);
    close();
}

void PickerController::cancel() {
    if (!state_) return;
    log("picker cancelled");
    if (auto model = model_.lock()) model->cancel(state_->request, std::nullopt);
    close();
}

void PickerController::copyURL() {
    if (!state_) return;
    QApplication::clipboard()->setText(QString::fromStdString(state_->currentURL().absoluteString()));
    log("picker: link copied");
    if (auto model = model_.lock())
        model->cancel(state_->request, std::string("link copied to the clipboard, not opened"));
    close();
}

void PickerController::editURL() {
    if (!panel_) return;
    if (auto* field = firstTextField(panel_)) {
        field->setFocus();
        field->selectAll();
    }
}

void PickerController::saveTrackerChoice(PickerModel* model) {
    if (!model || !state_) return;
    const URL& before = state_->request.trackersRemovedFrom.value_or(state_->request.url);
    if (TrackingParameters::clean(before).removed.empty()) return;
    const bool strip = state_->stripTrackers();
    if (model->settings().stripTracking == strip) return;
    model->updateSettings([strip](AppSettings& settings) { settings.stripTracking = strip; });
    log(logText("picker: remove trackers set to %d", strip ? 1 : 0));
}

void PickerController::close() {
    if (monitoring_) qApp->removeEventFilter(this);
    monitoring_ = false;
    PickerPanel* panel = panel_;
    if (panel_) {
        // The deactivation observer goes before the panel does, so closing never cancels twice.
        panel_->onDeactivated = nullptr;
        panel_->onActivated = nullptr;
        panel_->onCloseRequested = nullptr;
        panel_->hide();
        panel_->deleteLater();
    }
    panel_ = nullptr;
    view_ = nullptr;
    windowsAtShow_ = {};
    waiting_ = false;
    // The view refers to the state until it is deleted with the panel.
    if (state_) {
        auto* state = state_.release();
        if (panel)
            QObject::connect(panel, &QObject::destroyed, [state] { delete state; });
        else
            delete state;
    }
    if (!queue_.empty()) queue_.pop_front();
    if (!queue_.empty()) showNext();
    if (!panel_ && !idleWaiters_.empty()) {
        // Not from inside the closing key press: a waiter may open a window of its own.
        QTimer::singleShot(0, this, [this, waiters = std::exchange(idleWaiters_, {})]() mutable {
            for (auto& waiter : waiters) whenIdle(std::move(waiter));
        });
    }
}

bool PickerController::consumes(QKeyEvent* event) {
    if (!state_) return false;
    QWidget* focused = panel_ ? panel_->focusWidget() : nullptr;
    auto* field = qobject_cast<QLineEdit*>(focused);
    const bool editing = field != nullptr;
    const bool selection = field && field->hasSelectedText();
    const auto decision = PickerKeyHandling::decide(PickerKeyEvent::keyPress(*event),
                                                    PickerKeyHandling::situation(*state_, editing, selection));
    if (!decision.consumed) return false;
    namespace E = PickerKeyHandling::Effect;
    const auto& action = decision.action;
    if (auto* choose = std::get_if<E::Choose>(&action)) {
        auto rows = state_->visibleRows();
        if (choose->rowPosition >= 0 && choose->rowPosition < static_cast<int>(rows.size()))
            this->choose(rows[static_cast<size_t>(choose->rowPosition)].id, choose->makeRule, choose->privateMode);
    } else if (std::holds_alternative<E::Cancel>(action)) {
        cancel();
    } else if (std::holds_alternative<E::CopyURL>(action)) {
        copyURL();
    } else if (std::holds_alternative<E::EditURL>(action)) {
        editURL();
    } else if (auto* window = std::get_if<E::ChooseWindow>(&action)) {
        const auto& entries = state_->openWindows()->entries();
        if (window->entry >= 0 && window->entry < static_cast<int>(entries.size()))
            chooseWindow(entries[static_cast<size_t>(window->entry)]);
        else
            beep();
    } else if (auto* move = std::get_if<E::MoveInWindows>(&action)) {
        state_->moveInOpenWindows(move->by);
    } else if (std::holds_alternative<E::Beep>(action)) {
        beep();
    } else if (std::holds_alternative<E::EndEditing>(action) || std::holds_alternative<E::CloseWindowsList>(action)) {
        if (focused) focused->clearFocus();
        if (panel_) panel_->setFocus();
        if (std::holds_alternative<E::CloseWindowsList>(action)) state_->toggleOpenWindows();
    } else {
        PickerKeyHandling::apply(action, *state_);
    }
    return true;
}

bool PickerController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && panel_ && watched == panel_.data() &&
        static_cast<QResizeEvent*>(event)->size() != frame_.size().toSize()) {
        // The content changed the panel's size by itself (the open-windows panel beside the
        // column, say): placed again for its new size, centred where it was centred.
        placeAgainSoon();
    }
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && panel_ && watched == panel_.data() &&
        settle_.isActive())
        settle_.start();
    if (event->type() == QEvent::Move && panel_ && watched == panel_.data() &&
        !DesktopPlatform::current().waylandClient() && movedAwayFromFrame(static_cast<QMoveEvent*>(event)->pos())) {
        // Put back where it was placed last; a window manager that keeps moving it is given
        // up on after a few tries.
        ++movesUndone_;
        placeAgainSoon();
    }
    if (event->type() == QEvent::KeyPress && panel_ && state_) {
        // A key travels up from the focused widget; it is looked at once, where it starts.
        QWidget* start = panel_->focusWidget() ? panel_->focusWidget() : panel_.data();
        if (watched == start) return consumes(static_cast<QKeyEvent*>(event));
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (state_ && (key->key() == Qt::Key_Shift)) state_->setShiftHeld(event->type() == QEvent::KeyPress);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qg
