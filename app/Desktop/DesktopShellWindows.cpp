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
#include "app/Platform/Workspace.hpp"
#include "app/Shell/AboutView.hpp"
#include "app/Shell/LauncherPanel.hpp"
#include "app/Shell/ProblemReporter.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QScreen>
#include <QtConcurrent>

namespace qg {

namespace {
constexpr std::chrono::milliseconds devToolsLimit{3000};
using Arguments = std::vector<std::string>;

std::optional<std::string> clipboardText() {
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.isNull()) return std::nullopt;
    return text.toStdString();
}

// The front tab as the browser's DevTools tell it: the page it showed last. Nothing when
// that page has no web address: another tab is never taken in its place.
// The caller has checked from the catalog that the browser is of the Chromium family.
std::optional<Bounce::Tab> readFrontTab(const std::string& desktopID, pid_t pid, std::optional<std::string> dataDir) {
    const BrowserInstance instance = BrowserInstance::inspect(
        desktopID, pid, std::nullopt, ProcessArguments::arguments(pid).value_or(Arguments{}),
        [dataDir](std::string_view) { return dataDir; }, true);
    const auto endpoint = OpenWindowsCollector::endpoint(instance);
    if (!endpoint) return std::nullopt;
    try {
        const auto front = CDP::frontPage(*endpoint, devToolsLimit);
        auto url = front ? URL::parse(front->url) : std::nullopt;
        const std::string scheme = url ? url->scheme().value_or("") : "";
        if (scheme != "http" && scheme != "https") return std::nullopt;
        std::string windowID;
        try {
            const CDP::Listing listing = CDP::list(*endpoint, devToolsLimit);
            if (auto window = listing.windowOf.find(front->targetId); window != listing.windowOf.end())
                windowID = std::to_string(window->second);
        } catch (const std::exception&) {}  // the tab is known without its window
        Bounce::Tab tab(desktopID, windowID, *url);
        tab.devTools = Bounce::DevToolsTab{endpoint->port, front->targetId, instance.pid};
        return tab;
    } catch (const std::exception&) {}  // no listing over DevTools: no tab, and the caller says why
    return std::nullopt;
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
    if (auto front = workspace_.frontmostApplication(); front && front->pid != getpid()) previousApp_ = front->pid;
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
    if (browser->definition.family != BrowserFamily::chromium) {
        model_.alerts().showFailure(L10n::tr("Bounce works with Chromium-family browsers"),
                                    L10n::tr("This browser does not let other apps read its current tab."));
        return;
    }
    const pid_t pid = front->pid;
    const std::optional<std::string> dataDir = browser->definition.dataDir;
    QtConcurrent::run([desktopID, pid, dataDir] {
        return readFrontTab(desktopID, pid, dataDir);
    }).then(this, [this, desktopID](std::optional<Bounce::Tab> tab) {
        if (!tab) {
            model_.alerts().showFailure(
                L10n::tr("No page to bounce"),
                L10n::tr("QuillGate could not read the front tab. Start the browser with its DevTools port "
                         "open (--remote-debugging-port) and try again."));
            return;
        }
        model_.routing().receive({.url = tab->url,
                                  .sourceApp = desktopID,
                                  .alwaysPick = true,
                                  .beforePick = [this, tab = *tab](const PickerRequest& request) {
                                      model_.outcomes().bounces().insert_or_assign(request.id, tab);
                                  }});
    });
}

}  // namespace qg
