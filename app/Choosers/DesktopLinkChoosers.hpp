#pragma once

#include "Catalog/DesktopEntry.hpp"
#include "Log/DecisionStatus.hpp"
#include "Mail/MailRouting.hpp"
#include "Model/BrowserTarget.hpp"
#include "Model/URL.hpp"
#include "Routing/LaunchRunner.hpp"
#include "app/Choosers/ChooserMenu.hpp"
#include "app/Interfaces/Alerts.hpp"
#include "app/Interfaces/LinkChoosers.hpp"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

class Alerts;
class ModelConfig;
class Workspace;
struct RouteTarget;

// The mail chooser and the chooser of other link schemes on a freedesktop desktop.
// For every link they read the data folder's "link-types.json" and
// "mail-routes.json", the model's current catalog and the installed desktop entries
// again; they open the chosen destination through the launch plans (gtk-launch with
// the desktop id for applications, the browser's own command for Gmail) on a worker
// thread, tell `Services::log` how every link they are given ended (handed over, not
// opened, or its menu closed without a choice), and show a failure as an alert. Main
// thread only.
class DesktopLinkChoosers : public QObject, public LinkChoosers {
  public:
    struct Services {
        // The installed applications' desktop entries; default: this user's folders.
        std::function<std::vector<DesktopEntry>()> applications;
        // Shows a menu; default: ChooserMenu at the pointer.
        ChooserMenuPresenter presenter;
        // The Google accounts of a profile; default: the catalog's profile data.
        MailRouting::AccountSource accounts;
        // Puts text on the clipboard; default: the desktop's clipboard.
        std::function<void(const std::string&)> copy;
        // Hears of a link once it was handed to a program or to Gmail (routed, or picked
        // from the menu), could not be (failed, with the error or with why nothing could
        // take it), or its menu was closed without a choice (cancelled); default: no one.
        // The application's log is not told: these links never enter it.
        std::function<void(const URL& link, DecisionStatus status, const std::optional<BrowserTarget>& target,
                           const std::string& reason)>
            log;
        // Shows the settings of link types (offered when no program takes a link type).
        std::function<void()> showLinkTypes;
    };

    DesktopLinkChoosers(ModelConfig& config, Workspace& workspace, Alerts& alerts, LaunchRunnerPtr runner,
                        Services services = {}, QObject* parent = nullptr);
    ~DesktopLinkChoosers() override;

    bool mail(const URL& url) override;
    bool scheme(const URL& url) override;

    // Waits until the launches started so far have finished (tests).
    void waitForLaunches() { pool_.waitForDone(); }

  private:
    // `chosen`: picked from the menu, not decided without asking.
    void openMail(const MailTarget& target, const URL& url, const MailtoLink& link, bool chosen);
    void openInApp(const std::string& desktopID, const URL& url, const std::string& failureTitle, bool chosen);
    // Launches `opened` (the received link, or the Gmail page made of it) and logs the
    // received link `url` as handed over to `where`.
    void launch(const RouteTarget& target, const URL& opened, const std::string& failureTitle, const URL& url,
                bool chosen, const std::string& where);
    void pickMail(const MailTarget& target, bool remember, const URL& url, const MailtoLink& link);
    // The menu's answer when it is closed without a choice: the link is logged as cancelled.
    std::function<void()> dismissal(const URL& url);
    void log(const URL& url, DecisionStatus status, const std::optional<BrowserTarget>& target,
             const std::string& reason);
    // The alert's offer to set a program up for a link type; none without settings to show.
    std::optional<Alerts::Offer> linkTypesOffer() const;

    ModelConfig& config_;
    Workspace& workspace_;
    Alerts& alerts_;
    LaunchRunnerPtr runner_;
    Services services_;
    QThreadPool pool_;
};

}  // namespace qg
