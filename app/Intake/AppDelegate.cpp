#include "app/Intake/AppDelegate.hpp"

#include "Model/AppIdentity.hpp"
#include "Routing/AlternativeBrowser.hpp"
#include "Setup/StartupPolicy.hpp"
#include "Support/L10n.hpp"
#include "app/Platform/DesktopPlatform.hpp"
#include "app/Platform/StartupFeedback.hpp"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <filesystem>

namespace qg {

namespace fs = std::filesystem;

namespace {
// The link's scheme in lower case; empty when it has none.
std::string schemeOf(const URL& url) {
    std::string scheme = url.scheme().value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}
}  // namespace

AppDelegate::AppDelegate(AppModel& model, Workspace& workspace, LaunchChecks& checks, InterfaceFlags& defaults,
                         QObject* parent)
    : QObject(parent), model_(model), workspace_(workspace), checks_(checks), defaults_(defaults) {
    // Links may come from now on: the model runs before the first of them.
    model_.start();
}

void AppDelegate::startingUp(bool launchedAsLoginItem) { launchedAsLoginItem_ = launchedAsLoginItem; }

void AppDelegate::startedUp(bool launchedToOpen) {
    finishedLaunching_ = true;

    // Mail and other-scheme links that came before the end of launching go to their choosers a little later.
    std::vector<URL> pending = std::move(pendingSpecial_);
    pendingSpecial_.clear();
    if (!pending.empty())
        QTimer::singleShot(delays_.specialLinks, this, [this, pending] {
            for (const auto& url : pending) openSpecial(url);
        });

    const bool login = launchedAsLoginItem_;
    const bool defaultLaunch = !launchedToOpen;
    if (defaultLaunch && !login && !model_.config().settings().showTrayIcon) model_.settingsWindow().show();
    model_.integration().registerLoginItemOnce();
    // The crash-report offer follows the first-run questions, so the two never compete
    // for the screen, whichever the desktop's helpers let come first.
    const bool crashReports = defaultLaunch && !login;
    if (!(launchedToOpen && !login))
        QTimer::singleShot(login ? delays_.firstRunChecksAtLogin : delays_.firstRunChecks, this,
                           [this, login, crashReports] { firstRunChecks(login, crashReports); });
}

void AppDelegate::firstRunChecks(bool login, bool thenCrashReports) {
    // The desktop's helpers take a moment: the status is read on a worker, and the
    // questions follow once it is in. A link waiting in the picker keeps the focus: the
    // questions and the offer wait until it is decided, and until the links an earlier
    // run left undecided have had their turn.
    QPointer<AppDelegate> self(this);
    model_.services().refreshDefaultBrowserStatusInBackground([self, login, thenCrashReports] {
        if (!self) return;
        self->model_.routing().whenPickerIdle([self, login, thenCrashReports] {
            if (!self) return;
            self->askFirstRunQuestions(login);
            if (!thenCrashReports) return;
            self->model_.routing().whenPickerIdle([self] {
                if (self) self->checks_.offerCrashReports();
            });
        });
    });
}

void AppDelegate::askFirstRunQuestions(bool login) {
    bool welcomeShown = false;
    if (!login && !model_.services().isDefaultBrowser() && !defaults_.boolValue(InterfaceFlags::welcomeDismissed))
        welcomeShown = checks_.showWelcome();
    using StartupPolicy::Launch;
    if (StartupPolicy::shouldAskToBeDefault(
            model_.services().isDefaultBrowser(), login ? Launch::login : Launch::normal,
            defaults_.boolValue(InterfaceFlags::defaultBrowserCheckDisabled), welcomeShown)) {
        checks_.askDefaultBrowser();
    } else if (!login) {
        if (welcomeShown) return;  // nothing else follows the welcome window in this launch
        checks_.offerImportIfNeeded();
    }
    checks_.askAboutBrowserData();
}

void AppDelegate::startedAgain() { model_.settingsWindow().show(); }

void AppDelegate::handleClickedLink(const std::string& text, const Sender& sender, const LinkArrival* arrival) {
    handleLink(text, URL::parseLenient(text), sender, arrival);
}

void AppDelegate::handleLink(const std::string& text, const std::optional<URL>& url, const Sender& sender,
                             const LinkArrival* arrival) {
    // Read as browsers read it; what is still no link is kept in the log as written.
    if (!url) {
        model_.routing().reportUnreadable(text, sender.desktopID);
        return;
    }
    LinkRoad road = LinkRoad::sort(*url);
    if (!url->scheme() && road.kind == LinkRoad::Kind::refused) {
        model_.routing().reportUnreadable(text, sender.desktopID);
        return;
    }
    route(*url, std::move(road), sender, true, std::nullopt, arrival);
}

LinkArrival AppDelegate::arrival() {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    LinkArrival arrival{workspace_.modifierKeys()};
    // The active window is looked at once, for the context and for the sender's naming.
    arrival.context = model_.routing().context(&arrival.front);
    arrival.at = now;
    return arrival;
}

Sender AppDelegate::namedSender(const Sender& sender, const LinkArrival* arrival) {
    WindowFacts windows;
    if (SenderIdentity::namedByWindows(sender))
        windows.senderApplication = workspace_.applicationOf(sender.pid, sender.startTicks);
    if (arrival && arrival->front) {
        windows.activePid = arrival->front->pid;
        windows.activeApplication = arrival->front->desktopID;
        windows.at = arrival->at;
    }
    return SenderIdentity::named(sender, windows);
}

void AppDelegate::openURLs(const std::vector<URL>& urls, const Sender& sender) {
    const auto title = window(sender);
    for (const auto& url : urls) route(url, LinkRoad::sort(url), sender, false, title);
}

void AppDelegate::route(const URL& url, LinkRoad road, const Sender& sender, bool clicked,
                        const std::optional<std::string>& title, const LinkArrival* arrival) {
    const auto& source = sender.desktopID;
    switch (road.kind) {
    case LinkRoad::Kind::command: {
        if (auto command = AppURLCommand::parse(url))
            model_.handle(*command, SenderIdentity::commandSource(url, source));
        else
            workspace_.beep();
        return;
    }
    case LinkRoad::Kind::mail:
    case LinkRoad::Kind::otherScheme:
        if (finishedLaunching_)
            openSpecial(url);
        else
            pendingSpecial_.push_back(url);
        return;
    case LinkRoad::Kind::file: openFile(url, source); return;
    case LinkRoad::Kind::refused: refuse(url, source); return;
    case LinkRoad::Kind::web: break;
    }
    Incoming link{.url = std::move(*road.url), .sourceApp = source, .sourceWindow = title};
    if (source) link.sourceClue = std::string(SenderClues::description(sender.foundBy));
    if (clicked) {
        // A link this application sent itself ignores the keys held.
        if (source != std::optional<std::string>(AppIdentity::bundleID))
            link.override = AlternativeBrowser::decide(arrival ? arrival->keys : workspace_.modifierKeys(),
                                                       model_.config().settings());
        link.sourceWindow = window(sender);
    }
    if (arrival) link.context = arrival->context;
    model_.routing().receive(std::move(link));
}

void AppDelegate::handleLaunch(const ForwardedLaunch& launch, const Sender& sender, const LinkArrival* given) {
    std::vector<std::string> links;
    for (const auto& argument : launch.arguments)
        if (!argument.empty() && argument[0] != '-') links.push_back(argument);
    if (links.empty()) {
        DesktopPlatform::current().offerActivation(launch.activationToken);
        startedAgain();
        StartupFeedback::answered(launch.activationToken);
        return;
    }
    // The launch's activation token goes with its links: the context they are routed in.
    const LinkArrival* arrival = given;
    std::optional<LinkArrival> activated;
    if (!launch.activationToken.empty() || (!given && !sender.desktopID)) {
        activated = given ? *given : this->arrival();
        if (!launch.activationToken.empty()) activated->context.activationToken = launch.activationToken;
        arrival = &*activated;
    }
    const Sender named = namedSender(sender, arrival);
    for (const auto& link : links) {
        auto url = URL::parseLenient(link);
        if (url && url->scheme()) {
            handleLink(link, url, named, arrival);
            continue;
        }
        // A path of an existing file is a file handed to the application.
        fs::path path(link);
        if (path.is_relative()) path = fs::path(launch.workingDirectory) / path;
        std::error_code ec;
        if (fs::exists(path, ec)) {
            auto file = URL::parse("file://" + Percent::encode(path.lexically_normal().string(), Percent::pathKeep));
            if (file) openURLs({*file}, named);
            continue;
        }
        handleLink(link, url, named, arrival);
    }
    // The launch is taken over: a launcher waiting for it to start stops waiting.
    StartupFeedback::answered(launch.activationToken);
}

void AppDelegate::openSpecial(const URL& url) {
    const std::string name = schemeOf(url);
    if (name == "mailto") {
        if (!model_.choosers().mail(url))
            model_.routing().reportUnopened(
                url, std::nullopt,
                L10n::tr("QuillGate does not open mailto links yet: make your e-mail program their handler."));
    } else if (!model_.choosers().scheme(url)) {
        model_.routing().reportUnopened(
            url, std::nullopt,
            L10n::tr("QuillGate does not open %@ links yet: make the program for them their handler.", {name}));
    }
}

void AppDelegate::refuse(const URL& url, const std::optional<std::string>& source) {
    const std::string scheme = schemeOf(url);
    if (scheme.empty())
        workspace_.beep();  // no link, only text
    else if (scheme == "http" || scheme == "https")
        model_.routing().reportUnopened(url, source, L10n::tr("The link names no host."));
    else
        model_.routing().reportUnopened(url, source,
                                        L10n::tr("QuillGate opens only web links (http, https) and local files."));
}

void AppDelegate::openFile(const URL& url, const std::optional<std::string>& source) {
    auto path = LinkRoad::localPath(url);
    if (!path) {
        model_.routing().reportUnopened(url, source, L10n::tr("Only files on this computer can be opened."));
        return;
    }
    std::error_code ec;
    auto link = LinkRoad::fileLink(*path, url);
    if (!fs::exists(*path, ec) || !link) {
        model_.routing().reportUnopened(url, source, L10n::tr("There is no such file."));
        return;
    }
    model_.routing().openLocalFile(*link, source);
}

std::optional<std::string> AppDelegate::window(const Sender& sender) {
    // A sender without a process is known by its window only where that window was the
    // active one at the click (a Wayland toplevel, known by its application): its title is
    // the one of its application's window activated last.
    if (sender.pid <= 0 && !(sender.foundBy == SenderClue::activeWindow && sender.desktopID)) return std::nullopt;
    if (sender.desktopID == std::optional<std::string>(AppIdentity::bundleID)) return std::nullopt;
    if (!model_.config().settings().useSourceWindow) return std::nullopt;
    return SourceWindow::title(workspace_, {sender.pid, sender.desktopID});
}

}  // namespace qg
