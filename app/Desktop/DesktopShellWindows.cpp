/*
 * Carries out the shell's commands and hands the links they yield to the model. Commands that deal
 * with links start the model first, then take the link from the launcher, the clipboard, a log
 * entry or the browser in front. Bouncing takes the longest path: the front application is looked
 * up in the catalog, its tab is read on a worker thread, and the result becomes a picker request
 * or an alert. previousApp_ links showing the launcher with dismissing it, so that the focus can
 * go back where it was.
 */
#include "app/Desktop/DesktopShellWindows.hpp"

#include "Catalog/ProcessArguments.hpp"
#include "Input/ServiceInput.hpp"
#include "Launch/Bounce.hpp"
#include "Launch/BrowserInstance.hpp"
#include "Model/AppIdentity.hpp"
#include "OpenTabs/DevToolsWindows.hpp"
#include "OpenTabs/FrontPage.hpp"
#include "OpenTabs/OpenWindowsCollector.hpp"
#include "Support/L10n.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Model/FollowUp.hpp"
#include "app/Platform/Workspace.hpp"
#include "app/Shell/AboutView.hpp"
#include "app/Shell/LauncherPanel.hpp"
#include "app/Shell/ProblemReporter.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QScreen>
#include <QtConcurrent>

#include <variant>

namespace qg {

namespace {
constexpr std::chrono::milliseconds devToolsLimit{3000};
using Arguments = std::vector<std::string>;

// A null QString means that the clipboard has no text, while an empty one that is not null comes
// back as an empty string. The callers here treat both alike through value_or.
std::optional<std::string> clipboardText() {
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.isNull()) return std::nullopt;
    return text.toStdString();
}

// The active tab of the browser window the user has in front, as the browser's DevTools
// tell it, or why none is taken: a window that cannot be told apart from another, or a
// front tab without a web address, is never stood in for by another tab.
// The caller has checked from the catalog that the browser is of the Chromium family.
std::variant<Bounce::Tab, std::string> readFrontTab(const std::string& desktopID, pid_t pid,
                                                    std::optional<std::string> dataDir,
                                                    const std::optional<std::string>& windowTitle) {
    const std::string noPort = L10n::tr(
        "QuillGate could not read the front tab. Start the browser with its DevTools "
        "port open (--remote-debugging-port) and try again.");
    // If the process's command line cannot be read, an empty list is passed and the inspection
    // goes on with the catalog's data folder. The lookup ignores its argument because the browser
    // asked about is already known.
    const BrowserInstance instance = BrowserInstance::inspect(
        desktopID, pid, std::nullopt, ProcessArguments::arguments(pid).value_or(Arguments{}),
        [dataDir](std::string_view) { return dataDir; }, true);
    const auto endpoint = OpenWindowsCollector::endpoint(instance);
    if (!endpoint) return noPort;
    CDP::FrontTab front;
    try {
        front = CDP::frontTabOfWindow(*endpoint, windowTitle, devToolsLimit);
    } catch (const std::exception&) {
        return noPort;  // no listing over DevTools within the limit
    }
    // A miss has to be ruled out before front.tab is dereferenced below. The text returned here
    // becomes the explanation in bounceFrontTab's alert.
    switch (front.miss) {
    case CDP::FrontTab::Miss::none: break;
    case CDP::FrontTab::Miss::noPages: return L10n::tr("The browser shows no page. Nothing was moved.");
    case CDP::FrontTab::Miss::noWindowMatches:
        return L10n::tr(
            "QuillGate could not tell which of the browser's windows is in front, so no tab was "
            "moved. Bring the window with the page to the front and try again.");
    case CDP::FrontTab::Miss::severalWindowsMatch:
        return L10n::tr(
            "Two or more of the browser's windows show a page of the same title, so QuillGate "
            "cannot tell which tab is in front. Nothing was moved.");
    }
    auto url = URL::parse(front.tab->url);
    // An address that does not parse yields an empty scheme and is turned away too, so *url below
    // is reached only with a value. For example, about:blank has the scheme about and is refused.
    const std::string scheme = url ? url->scheme().value_or("") : "";
    if (scheme != "http" && scheme != "https")
        return L10n::tr("The tab in front has no web address. Nothing was moved.");
    Bounce::Tab tab(desktopID, front.windowID ? std::to_string(*front.windowID) : "", *url);
    // The port, target and process identify this very tab later, even if another one has come to
    // the front by then.
    tab.devTools = Bounce::DevToolsTab{endpoint->port, front.tab->targetId, instance.pid};
    return tab;
}
}  // namespace

DesktopShellWindows::DesktopShellWindows(AppModel& model, Workspace& workspace, ProblemReporter* reporter,
                                         QObject* parent)
    : QObject(parent), model_(model), workspace_(workspace), reporter_(reporter) {}

void DesktopShellWindows::showAbout() {
    about_.show(QString::fromStdString(L10n::tr("About QuillGate")), [] { return new AboutView; });
}

void DesktopShellWindows::reportProblem() {
    if (reporter_) reporter_->reportProblem();
}

void DesktopShellWindows::showLauncher() {
    model_.start();
    // When QuillGate itself is in front, as on a second press with the panel open, the earlier
    // value is kept; otherwise dismissing the panel would activate QuillGate instead of the
    // application the user came from.
    if (auto front = workspace_.frontmostApplication(); front && front->pid != getpid()) previousApp_ = front->pid;
    // An existing panel is brought back as it is, without reading the clipboard again. The
    // QPointer turns null when the panel is deleted, and then a new one is built.
    if (launcher_) {
        launcher_->show();
        launcher_->raise();
        launcher_->activateWindow();
        launcher_->setFocus();
        return;
    }
    auto submit = [this](const URL& url, bool alwaysPick, const std::string& activationToken) {
        previousApp_.reset();  // the browser that opens the link comes to the front instead
        // The launcher's key is the user's action: the browser takes the focus with its token.
        RoutingContext context = model_.routing().context();
        context.activationToken = activationToken;
        model_.routing().receive({.url = url,
                                  .sourceApp = std::string(AppIdentity::bundleID),
                                  .alwaysPick = alwaysPick,
                                  .context = std::move(context)});
    };
    auto* panel = new LauncherPanel(LauncherPanel::prefill(clipboardText()).value_or(""),
                                    model_.config().settings().searchURL, submit);
    connect(panel, &LauncherPanel::dismissed, this, [this] {
        if (previousApp_) workspace_.activate(*previousApp_);
        previousApp_.reset();
    });
    connect(panel, &LauncherPanel::refused, this, [this] { workspace_.beep(); });
    panel->adjustSize();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt gives null when the pointer lies on no screen. With no screen at all, a fixed area
    // still lets the panel be placed.
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    panel->move(LauncherPanel::placement(area, panel->size()));
    launcher_ = panel;
    panel->show();
    panel->raise();
    panel->activateWindow();
    panel->setFocus();
}

void DesktopShellWindows::openClipboard(bool pick) {
    model_.start();
    const auto links = ServiceInput::urls(clipboardText().value_or(""));
    if (links.empty()) {
        model_.alerts().showFailure(L10n::tr("No link in the clipboard"),
                                    L10n::tr("Copy a link or a domain name (example.com), then try again."));
        return;
    }
    std::optional<std::string> source;
    if (auto front = workspace_.frontmostApplication()) source = front->desktopID;
    // Three links in the text make three separate requests with the same source and the same pick
    // choice. The source stays empty when no front application is known.
    for (const URL& url : links) model_.routing().receive({.url = url, .sourceApp = source, .alwaysPick = pick});
}

void DesktopShellWindows::reopenElsewhere(const LogEntry& entry) {
    model_.start();
    model_.reopenElsewhere(entry);
}

void DesktopShellWindows::bounceFrontTab() {
    model_.start();
    const auto front = workspace_.frontmostApplication();
    if (!front || !front->desktopID) {
        workspace_.beep();
        return;
    }
    const std::string desktopID = *front->desktopID;
    const CatalogBrowser* browser = model_.config().catalog().browser(desktopID);
    if (!browser) {
        workspace_.beep();
        return;
    }
    // readFrontTab relies on this test. An application missing from the catalog has only beeped
    // above; a known browser of another family gets an explanation.
    if (browser->definition.family != BrowserFamily::chromium) {
        model_.alerts().showFailure(L10n::tr("Bounce works with Chromium-family browsers"),
                                    L10n::tr("This browser does not let other apps read its current tab."));
        return;
    }
    const pid_t pid = front->pid;
    const std::optional<std::string> dataDir = browser->definition.dataDir;
    // The window in front now, while the key is pressed: the tab moved is its active tab.
    const std::optional<std::string> windowTitle = workspace_.frontWindowTitle();
    // Waiting for DevTools can take seconds, so it happens off the interface's thread. The worker
    // gets its own copies and does not touch the model or the catalog entry.
    auto reading = QtConcurrent::run(
        [desktopID, pid, dataDir, windowTitle] { return readFrontTab(desktopID, pid, dataDir, windowTitle); });
    followUp(this, std::move(reading), [this, desktopID](std::variant<Bounce::Tab, std::string> read) {
        if (const auto* why = std::get_if<std::string>(&read)) {
            model_.alerts().showFailure(L10n::tr("No page to bounce"), *why);
            return;
        }
        const auto* tab = &std::get<Bounce::Tab>(read);
        // The picker is forced, with the bounced browser as the source. beforePick files the tab
        // under the request's id, which is not known until routing passes it in; it holds a copy
        // of the tab because `read` is gone once this function returns.
        model_.routing().receive({.url = tab->url,
                                  .sourceApp = desktopID,
                                  .alwaysPick = true,
                                  .beforePick = [this, tab = *tab](const PickerRequest& request) {
                                      model_.outcomes().bounces().insert_or_assign(request.id, tab);
                                  }});
    });
}

}  // namespace qg
