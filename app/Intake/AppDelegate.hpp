#pragma once

#include "Context/SenderIdentity.hpp"
#include "Input/LinkRoad.hpp"
#include "Model/ModifierKeys.hpp"
#include "Model/RoutingContext.hpp"
#include "app/Interfaces/LaunchChecks.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Platform/InstanceServer.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "app/Platform/Workspace.hpp"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace qg {

// How the desktop was as a forwarded launch arrived: the keys held and the routing
// context, taken while the launch was still being kept.
struct LinkArrival {
    ModifierKeys keys;
    RoutingContext context;
    // The application of the active window, and when it was looked at (seconds since 1970).
    std::optional<RunningApp> front = std::nullopt;
    double at = 0;
};

// The process's front door: runs the launch sequence around the one model and
// sorts every link handed to the application onto its road (command URLs, mailto
// and other schemes to their choosers, web links to the model's receive, local
// files to a browser). A link with a scheme that nothing opens is logged and shown.
class AppDelegate : public QObject {
    Q_OBJECT
  public:
    // Delays of the launch sequence, in milliseconds.
    struct Delays {
        int specialLinks = 500;
        int firstRunChecks = 1000;
        int firstRunChecksAtLogin = 5000;
    };

    // Starts the model: every link handed over from now on reaches a running model.
    AppDelegate(AppModel& model, Workspace& workspace, LaunchChecks& checks, InterfaceFlags& defaults,
                QObject* parent = nullptr);

    void setDelays(Delays delays) { delays_ = delays; }

    void startingUp(bool launchedAsLoginItem);
    // `launchedToOpen`: the process was started to open links.
    void startedUp(bool launchedToOpen);
    // The application was started again without links: shows the settings window.
    void startedAgain();

    // A clicked link (every link the desktop hands over as a URL), with its sender;
    // the keys and the context are taken now unless `arrival` holds them. The text is
    // read as browsers read it; text that is still no link is logged and shown as written.
    void handleClickedLink(const std::string& text, const Sender& sender, const LinkArrival* arrival = nullptr);
    // Links and files opened with the application.
    void openURLs(const std::vector<URL>& urls, const Sender& sender);
    // One command line: links and file paths (relative to its working folder).
    // Without any, it counts as a reopen.
    void handleLaunch(const ForwardedLaunch& launch, const Sender& sender, const LinkArrival* arrival = nullptr);
    // The keys held and the routing context of this moment.
    LinkArrival arrival();

    bool launchedAsLoginItem() const { return launchedAsLoginItem_; }
    bool finishedLaunching() const { return finishedLaunching_; }

  private:
    // A clicked link, read from `text` (nothing: it did not read as a link).
    void handleLink(const std::string& text, const std::optional<URL>& url, const Sender& sender,
                    const LinkArrival* arrival);
    // Sends the link on the road it was sorted onto.
    void route(const URL& url, LinkRoad road, const Sender& sender, bool clicked,
               const std::optional<std::string>& title, const LinkArrival* arrival = nullptr);
    void openSpecial(const URL& url);
    // A file link: an existing local file opens in the first browser of the user's order.
    void openFile(const URL& url, const std::optional<std::string>& source);
    // A link of no road: text without a scheme beeps, a link is logged and shown as not opened.
    void refuse(const URL& url, const std::optional<std::string>& source);
    std::optional<std::string> window(const Sender& sender);
    // The sender as the desktop names it (`SenderIdentity::named`), with what the windows
    // tell of it and of the arrival.
    Sender namedSender(const Sender& sender, const LinkArrival* arrival);
    // Reads the default-browser status, then asks the first-run questions and, when
    // `thenCrashReports`, offers the crash reports: each once no picker is up.
    void firstRunChecks(bool login, bool thenCrashReports);
    void askFirstRunQuestions(bool login);

    AppModel& model_;
    Workspace& workspace_;
    LaunchChecks& checks_;
    InterfaceFlags& defaults_;
    Delays delays_;
    bool launchedAsLoginItem_ = false;
    bool finishedLaunching_ = false;
    std::vector<URL> pendingSpecial_;
};

}  // namespace qg
