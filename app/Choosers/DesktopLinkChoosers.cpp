/*
 * Opens mailto links and links of other schemes in a desktop application or, for mail, in Gmail in
 * a browser. mail() and scheme() each gather the saved preferences and the installed applications
 * and let a decision function choose between opening at once, reporting that nothing fits, and
 * showing a menu. Direct openings and menu picks meet in launch(), which plans on the calling
 * thread, runs the plan on a single worker thread and returns to the application's thread to log
 * the outcome. Callbacks that may run later hold a QPointer, since this object can be gone by
 * then.
 */
#include "app/Choosers/DesktopLinkChoosers.hpp"

#include "Context/DesktopIndex.hpp"
#include "Launch/LaunchCommand.hpp"
#include "Mail/MailChooser.hpp"
#include "Mail/SchemeChooser.hpp"
#include "Support/L10n.hpp"
#include "Support/Unicode.hpp"
#include "app/Interfaces/Alerts.hpp"
#include "app/Model/ModelConfig.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Platform/Workspace.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>

namespace qg {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

std::vector<DesktopEntry> installedApplications() {
    return DesktopIndex::load(DesktopIndex::applicationFolders()).entries();
}

}  // namespace

DesktopLinkChoosers::DesktopLinkChoosers(ModelConfig& config, Workspace& workspace, Alerts& alerts,
                                         LaunchRunnerPtr runner, Services services, QObject* parent)
    : QObject(parent), config_(config), workspace_(workspace), alerts_(alerts), runner_(std::move(runner)),
      services_(std::move(services)) {
    // Only these four services get defaults. `log` and `showLinkTypes` may stay empty and are
    // tested where they are used.
    if (!services_.applications) services_.applications = &installedApplications;
    if (!services_.presenter) services_.presenter = &ChooserMenu::present;
    if (!services_.accounts) services_.accounts = &MailRouting::catalogAccounts;
    if (!services_.copy) services_.copy = [](const std::string& s) { QGuiApplication::clipboard()->setText(text(s)); };
    pool_.setMaxThreadCount(1);  // launches in the order they were chosen
}

// Blocks until the queued launches have ended. Their results are posted to the application, and
// any delivered after this object is gone are dropped by the QPointer check.
DesktopLinkChoosers::~DesktopLinkChoosers() { pool_.waitForDone(); }

bool DesktopLinkChoosers::mail(const URL& url) {
    auto link = MailtoLink::parse(url);
    if (!link) {
        workspace_.beep();
        return true;
    }
    const auto& paths = config_.paths();
    MailChooser::Inputs in;
    in.link = *link;
    in.accounts = MailRouting::accounts(config_.catalog(), services_.accounts);
    // The file is loaded for each link, so a choice remembered a moment ago counts for the next
    // one. A problem is reported, but the link still goes on with the document that load()
    // returned.
    auto routes = MailRouteStore(paths.mailRoutes()).load();
    if (routes.problem)
        config_.reportLoadErrorOnce("mail-routes.json", paths.mailRoutes(), *routes.problem,
                                    ModelConfig::mailRoutesConsequence());
    in.remembered = std::move(routes.document);
    auto prefs = SchemePrefsStore(paths.linkTypes()).load();
    if (prefs.problem)
        config_.reportLoadErrorOnce("link-types.json", paths.linkTypes(), *prefs.problem,
                                    ModelConfig::linkTypesConsequence());
    in.prefs = std::move(prefs.document);
    const auto entries = services_.applications();
    in.mailApps = SchemeApps::declaring(entries, "mailto", false);
    in.optionHeld = workspace_.modifierKeys().contains(ModifierKeys::option());
    // Captures `entries` by reference, so `in` must not be used beyond this call.
    in.hasApp = [&entries](const std::string& id) {
        return std::any_of(entries.begin(), entries.end(), [&](const DesktopEntry& e) { return e.id == id; });
    };

    auto decision = MailChooser::decide(in, config_.catalog());
    // Opened without asking, so it is logged as routed; a pick from the menu is logged as picked.
    if (decision.open) {
        openMail(*decision.open, url, *link, false);
        return true;
    }
    const auto& menu = *decision.menu;
    // The presenter may return before the user answers, as ChooserMenu::present does, so the
    // answers must not rely on a plain `this`.
    QPointer<DesktopLinkChoosers> self(this);
    if (menu.rows.empty()) {
        // Nothing could write it: said, and logged, with the address still at hand.
        const std::string reason =
            L10n::tr("No e-mail program is installed, and no browser profile is signed in to Gmail.");
        log(url, DecisionStatus::failed, std::nullopt, reason);
        alerts_.showFailure(L10n::tr("Could not open the email link"), reason,
                            Alerts::Offer{L10n::tr("Copy Address"), [self, address = link->addressText()] {
                                              if (self) self->services_.copy(address);
                                          }});
        return true;
    }
    ChooserMenuContent content;
    content.header = text(menu.header);
    for (const auto& row : menu.rows) {
        ChooserMenuContent::Row shown{text(row.title), text(row.detail), row.key, std::nullopt,
                                      PickerIcons::application(row.icon, row.title)};
        if (row.alternateTitle) shown.alternate = text(*row.alternateTitle);
        content.rows.push_back(std::move(shown));
    }
    // Separates the account rows from the rows after them, and only when both kinds exist. With 2
    // account rows out of 5 the line goes before index 2; with 0 or 5 there is none.
    if (menu.accountRows > 0 && menu.accountRows < menu.rows.size())
        content.separatorsBefore.push_back(menu.accountRows);
    content.copyTitle = text(L10n::tr("Copy Address"));
    if (menu.hint) content.hint = text(*menu.hint);
    content.suggested = menu.suggested;
    // The answers receive only a row index, and `menu` ends with this call, so the targets are
    // copied in row order for the callback to look up.
    std::vector<MailTarget> targets;
    for (const auto& row : menu.rows) targets.push_back(row.target);
    services_.presenter(content, {[self, targets, url, link = *link](size_t row, bool remember) {
                                      if (self && row < targets.size())
                                          self->pickMail(targets[row], remember, url, link);
                                  },
                                  [self, address = link->addressText()] {
                                      if (self) self->services_.copy(address);
                                  },
                                  dismissal(url)});
    return true;
}

void DesktopLinkChoosers::pickMail(const MailTarget& target, bool remember, const URL& url, const MailtoLink& link) {
    // The choice is stored per recipient domain. A link without one cannot be remembered and is
    // simply opened.
    if (auto domain = link.recipientDomain(); remember && domain) {
        try {
            if (auto aside = MailRouteStore(config_.paths().mailRoutes()).remember(target, *domain))
                config_.reportSetAside(aside->file, aside->copy, aside->problem);
        } catch (const std::exception& error) {
            // A failed save is shown but does not stop the mail from opening below.
            alerts_.showFailure(L10n::tr("Could not save settings"), error.what());
        }
    }
    openMail(target, url, link, true);
}

void DesktopLinkChoosers::openMail(const MailTarget& target, const URL& url, const MailtoLink& link, bool chosen) {
    const std::string title = L10n::tr("Could not open the email link");
    // An application receives the mailto link itself; Gmail receives a compose address built from
    // it, opened in the browser and profile that belong to the account.
    if (auto* app = target.asApp()) {
        openInApp(app->desktopID, url, title, chosen);
        return;
    }
    const auto& gmail = *target.asGmail();
    // An empty profile name becomes no profile at all, so the plan is not given an empty name.
    BrowserTarget browser{gmail.browser, gmail.profile.empty() ? std::nullopt : std::optional(gmail.profile),
                          std::nullopt, false};
    // Two addresses go along: the compose address is what opens, while `url`, the original link,
    // is what the log shows.
    launch(RouteTarget::open(browser), link.gmailCompose(gmail.account), title, url, chosen,
           "Gmail — " + gmail.account);
}

void DesktopLinkChoosers::openInApp(const std::string& desktopID, const URL& url, const std::string& failureTitle,
                                    bool chosen) {
    // Here the opened and the logged link are the same, and the desktop ID doubles as the name in
    // the "handed to" log text.
    launch(RouteTarget::openInApp(desktopID), url, failureTitle, url, chosen, desktopID);
}

void DesktopLinkChoosers::launch(const RouteTarget& target, const URL& opened, const std::string& failureTitle,
                                 const URL& url, bool chosen, const std::string& where) {
    const BrowserTarget* browser = target.browserTarget();
    const std::optional<BrowserTarget> logged = browser ? std::optional(*browser) : std::nullopt;
    // Planning reads the catalog through `config_`, so it is done here and not on the worker. A
    // plan that throws is logged and shown at once, and nothing is queued.
    std::optional<LaunchPlan> plan;
    try {
        plan = LaunchCommand::plan(target, opened, config_.catalog(), OpenOptions{OpenIn::newTab, false});
    } catch (const std::exception& error) {
        log(url, DecisionStatus::failed, logged, error.what());
        alerts_.showFailure(failureTitle, error.what());
        return;
    }
    if (!plan) return;
    // The worker gets copies of all it needs, including a share in the runner. It carries `self`
    // along but looks into it only after returning to the application's thread.
    QPointer<DesktopLinkChoosers> self(this);
    const DecisionStatus status = chosen ? DecisionStatus::picked : DecisionStatus::routed;
    const std::string handed = L10n::tr("handed to %@", {where});
    (void)QtConcurrent::run(&pool_, [self, runner = runner_, plan = *plan, failureTitle, url, logged, status, handed] {
        // Holds the error text across the thread change: an exception from the runner is caught on
        // the worker and becomes the log reason and the message shown.
        std::optional<std::string> failure;
        try {
            runner->run(plan);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Logging and alerts belong on the application's thread, so the result is queued to qApp,
        // which exists independently of this object. A picked link that launched is logged as
        // picked with the "handed to" text; one that failed is logged as failed with the error.
        QMetaObject::invokeMethod(
            qApp,
            [self, failureTitle, failure, url, logged, status, handed] {
                if (!self) return;
                self->log(url, failure ? DecisionStatus::failed : status, logged, failure.value_or(handed));
                if (failure) self->alerts_.showFailure(failureTitle, *failure);
            },
            Qt::QueuedConnection);
    });
}

void DesktopLinkChoosers::log(const URL& url, DecisionStatus status, const std::optional<BrowserTarget>& target,
                              const std::string& reason) {
    if (services_.log) services_.log(url, status, target, reason);
}

std::optional<Alerts::Offer> DesktopLinkChoosers::linkTypesOffer() const {
    // Without a way to open that settings page the failure message appears without the extra
    // button.
    if (!services_.showLinkTypes) return std::nullopt;
    return Alerts::Offer{L10n::tr("Open Link Types Settings"), services_.showLinkTypes};
}

bool DesktopLinkChoosers::scheme(const URL& url) {
    auto name = url.scheme();
    if (!name || name->empty()) return true;  // nothing to open; said nothing
    const auto& paths = config_.paths();
    auto prefs = SchemePrefsStore(paths.linkTypes()).load();
    if (prefs.problem)
        config_.reportLoadErrorOnce("link-types.json", paths.linkTypes(), *prefs.problem,
                                    ModelConfig::linkTypesConsequence());
    // Schemes are case-insensitive, so "TEL" and "tel" must reach the same preferences and the
    // same applications.
    const std::string key = Unicode::asciiLower(*name);
    std::vector<std::string> extra;
    // Applications the user added for this scheme join those found among the installed ones; a
    // scheme without an entry adds none.
    if (auto it = prefs.document.extraApps.find(key); it != prefs.document.extraApps.end()) extra = it->second;
    const auto available = SchemeApps::available(services_.applications(), key, false, extra);
    auto decision = SchemeChooser::decide(url, prefs.document, available,
                                          workspace_.modifierKeys().contains(ModifierKeys::option()));
    const std::string failure = L10n::tr("Could not open the link");
    // The three outcomes are tried in this order, and the menu is read only once the other two are
    // ruled out.
    if (decision->open) {
        openInApp(*decision->open, url, failure, false);
        return true;
    }
    if (decision->noApp) {
        log(url, DecisionStatus::failed, std::nullopt, decision->noApp->second);
        alerts_.showFailure(decision->noApp->first, decision->noApp->second, linkTypesOffer());
        return true;
    }
    const auto& menu = *decision->menu;
    ChooserMenuContent content;
    content.header = text(menu.header);
    // Kept in row order, because the answer brings back only an index and `menu` does not outlive
    // this call.
    std::vector<std::string> ids;
    for (const auto& row : menu.rows) {
        content.rows.push_back({text(row.title), QString(), row.key, text(row.alternateTitle),
                                PickerIcons::application(row.desktopID, row.title)});
        ids.push_back(row.desktopID);
    }
    content.copyTitle = text(L10n::tr("Copy Link"));
    content.hint = text(menu.hint);
    QPointer<DesktopLinkChoosers> self(this);
    services_.presenter(
        content,
        {[self, ids, url, scheme = decision->scheme, failure](size_t row, bool remember) {
             // The index comes from the presenter, which can be replaced through the services, so
             // it is checked before use.
             if (!self || row >= ids.size()) return;
             // Remembering stores the application as the one to use for this scheme. It happens
             // before the launch, so the saved choice does not depend on whether the application
             // starts.
             if (remember) {
                 try {
                     if (auto aside = SchemePrefsStore(self->config_.paths().linkTypes()).update([&](SchemePrefs& p) {
                             p.always[scheme] = ids[row];
                         }))
                         self->config_.reportSetAside(aside->file, aside->copy, aside->problem);
                 } catch (const std::exception& error) {
                     // The link opens all the same; the user hears why the choice did not stick.
                     self->alerts_.showFailure(L10n::tr("Could not save settings"), error.what());
                 }
             }
             self->openInApp(ids[row], url, failure, true);
         },
         [self, link = url.absoluteString()] {
             if (self) self->services_.copy(link);
         },
         dismissal(url)});
    return true;
}

std::function<void()> DesktopLinkChoosers::dismissal(const URL& url) {
    // Shared by both menus. ChooserMenu calls it from its destructor when no answer was given, so
    // the link still leaves a cancelled entry in the log.
    return [self = QPointer<DesktopLinkChoosers>(this), url] {
        if (self) self->log(url, DecisionStatus::cancelled, std::nullopt, L10n::tr("closed without a choice"));
    };
}

}  // namespace qg
