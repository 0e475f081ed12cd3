/*
 * Carries out what the user decides in the picker and supplies the picker with its settings,
 * source names and site lookups. A choice runs in two steps: the first works with the router and
 * returns failures as values, the second takes that result, shows a failure and refreshes the log.
 * Picking an open window goes through DevTools when the window has a reference for it and the
 * router is not in a dry run, with the router as fallback. Choosing, cancelling and picking a
 * window all end in finishBounce, which settles a waiting bounced tab and closes it only after a
 * successful open.
 */
#include "app/Model/PickerOutcomes.hpp"

#include "Actions/ScriptActions.hpp"
#include "Domain/PublicSuffixList.hpp"
#include "Model/AppIdentity.hpp"
#include "Popularity/PopularityStore.hpp"
#include "Rules/WindowTitle.hpp"
#include "SiteInfo/RDAPClient.hpp"
#include "SiteInfo/SiteInfoModel.hpp"
#include "SiteInfo/TLSProbe.hpp"
#include "Support/L10n.hpp"
#include "app/Model/ModelConfig.hpp"
#include "app/Model/RoutingHost.hpp"
#include "app/Picker/OpenWindowsLoader.hpp"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>

namespace qg {

namespace {
// Both limits are handed to the callables given to the constructor. Nothing around those calls
// stops them, so each callable has to keep to its limit.
constexpr auto devToolsLimit = std::chrono::seconds(10);
constexpr auto closeTabLimit = std::chrono::seconds(5);

// The lookups over the network, run on Qt's pool with their answers brought back to the
// main thread. A lookup that starts by itself never connects to a local or private address.
SiteInfoModel::Services siteInfoServices(const std::filesystem::path& dataFolder, bool automatic) {
    SiteInfoModel::Services services;
    auto cache = SiteInfo::bootstrapCache(dataFolder);
    services.registration = [cache](const std::string& host, const SiteInfoModel::Cancel&) {
        return RDAPClient(cache, PublicSuffixList::shared(), SiteInfo::networkFetch()).lookup(host);
    };
    services.certificate = [automatic](const std::string& host, const SiteInfoModel::Cancel& cancel) {
        TLSProbe::Options options;
        // With `automatic` true this is false; a lookup the user asked for gets true and may reach
        // a local address.
        options.configuration.allowLocalAddresses = !automatic;
        options.cancel = cancel;
        return TLSProbe::fetch(host, TLSProbe::port, TLSProbe::timeout, options);
    };
    services.popularity = [store = PopularityStore{dataFolder / PopularityStore::fileName}](const std::string& host) {
        return std::optional(
            SiteInfoText::popularity(store.tier(host, PublicSuffixList::shared()), store.updatedAt().has_value()));
    };
    services.background = [](SiteInfoModel::Job job) { QThreadPool::globalInstance()->start(std::move(job)); };
    services.deliver = [](SiteInfoModel::Job job) {
        // Queued even when the caller is on the main thread already, so a result is delivered from
        // a later turn of the event loop and never inside the call that produced it.
        QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
    };
    services.locale = SiteInfoText::appLocale();
    return services;
}

}  // namespace

// The two callables are copied into each pool job that uses them, so a job does not reach back
// into this object for them.
PickerOutcomes::PickerOutcomes(ModelConfig& config, RoutingHost& routing, Workspace& workspace, DevToolsOpener devTools,
                               DevToolsTabCloser closeTab, QObject* parent)
    : QObject(parent), config_(config), routing_(routing), workspace_(workspace), devTools_(std::move(devTools)),
      closeTab_(std::move(closeTab)) {}

PickerEnvironment PickerOutcomes::pickerEnvironment() const {
    PickerEnvironment environment;
    environment.settings = config_.settings();
    environment.catalog = config_.catalog();
    environment.icon = [](const BrowserTarget& target) { return target.browser; };
    // The environment may outlive this object. The QPointer turns null on destruction, and the
    // picker then gets no source instead of a call through a dangling pointer.
    environment.sourceApp = [self = QPointer<const PickerOutcomes>(this)](
                                const std::string& app) -> std::optional<std::pair<std::string, std::string>> {
        if (!self) return std::nullopt;
        auto source = self->sourceApp(app);
        if (!source) return std::nullopt;
        return std::pair{source->name, AppIdentity::toDesktopID(app)};
    };
    environment.dataFolder = config_.paths().root;
    environment.siteInfoLookups = true;
    // Captures the folder and not `this`, so lookups can start without this object.
    environment.siteInfo = [folder = environment.dataFolder](const URL& url, bool automatic) {
        return SiteInfoModel::start(url.host(), siteInfoServices(folder, automatic));
    };
    environment.openWindows = OpenWindowsLoader::lister();
    return environment;
}

// Nothing comes back only when there is no ID. The program's own IDs are tested before the
// workspace is asked for a name, so they keep their own wording and icon; an application without a
// known name is shown by its raw ID.
std::optional<PickerOutcomes::SourceDisplay> PickerOutcomes::sourceApp(
    const std::optional<std::string>& desktopID) const {
    if (!desktopID) return std::nullopt;
    auto own = [] {
        QIcon icon = QApplication::windowIcon();
        return icon.isNull() ? QIcon::fromTheme(AppIdentity::desktopID) : icon;
    };
    if (*desktopID == AppIdentity::bundleID) return SourceDisplay{L10n::tr("QuillGate launcher"), own()};
    // Our share program: as its entry names it, or else as the command people run.
    if (*desktopID == AppIdentity::shareBundleID)
        return SourceDisplay{workspace_.applicationName(*desktopID).value_or(AppIdentity::shareDesktopID), own()};
    if (AppIdentity::toDesktopID(*desktopID) == ScriptActions::source)
        return SourceDisplay{L10n::tr("A script (quillgate action)"),
                             QIcon::fromTheme(QStringLiteral("utilities-terminal"))};
    const QIcon generic = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (auto name = workspace_.applicationName(*desktopID)) return SourceDisplay{*name, generic};
    return SourceDisplay{*desktopID, generic};
}

// The window title counts only when the app is known and a label can be derived from it. With the
// source name "Mail" and the label "Inbox" the result is "Mail · Inbox"; without a label it is
// "Mail".
std::optional<std::string> PickerOutcomes::sourceSummary(const std::optional<std::string>& app,
                                                         const std::optional<std::string>& window) const {
    auto source = sourceApp(app);
    if (!source) return std::nullopt;
    if (window)
        if (auto derived = WindowTitle::derive(*window, app)) return source->name + " \u00B7 " + derived->label;
    return source->name;
}

void PickerOutcomes::choose(const PickerRequest& request, const Router::Choice& choice) {
    struct Outcome {
        std::optional<std::string> failure;
        std::optional<RuleSet> rules;  // read back after a remembered choice
        std::optional<std::string> notRemembered;
    };
    routing_.onRouter(
        [router = routing_.router(), id = request.id, choice] {
            Outcome outcome;
            try {
                // Two kinds of failure are kept apart: an exception means the choice failed, while
                // a returned text means only that its rule was not saved.
                outcome.notRemembered = router->choose(id, choice);
            } catch (const std::exception& error) {
                outcome.failure = error.what();
            }
            // The router has saved the rule already; the model only reads it back.
            if (choice.remember) outcome.rules = router->state().rules;
            return outcome;
        },
        [this, id = request.id, url = choice.url, target = choice.target](Outcome outcome) {
            // The bounce is finished on both branches. Without a target its entry is dropped and
            // the tab stays open, so the page is not lost when the link failed to open.
            if (outcome.failure) {
                routing_.showOpenFailure(url, target, *outcome.failure);
                finishBounce(id, std::nullopt);
            } else {
                finishBounce(id, target);
            }
            if (outcome.rules) config_.setRules(std::move(*outcome.rules));
            if (outcome.notRemembered) config_.reportChoiceNotRemembered(*outcome.notRemembered);
            routing_.refreshLog();
        });
}

void PickerOutcomes::cancel(const PickerRequest& request, const std::optional<std::string>& note) {
    // Dropped at once, before the router hears of the cancel: nothing was opened, so the tab has
    // to stay.
    finishBounce(request.id, std::nullopt);
    routing_.onRouter([router = routing_.router(), id = request.id, note] { router->cancel(id, note); },
                      [this] { routing_.refreshLog(); });
}

void PickerOutcomes::chooseWindow(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry) {
    if (!entry.window.cdp) {
        chooseWindowByRouter(request, url, entry, std::nullopt);
        return;
    }
    // The router is asked first because the DevTools path opens the link without it; a dry run
    // must not get there.
    routing_.onRouter([router = routing_.router()] { return router->isDryRun(); },
                      [this, request, url, entry](bool dryRun) {
                          if (dryRun)
                              chooseWindowByRouter(request, url, entry, std::nullopt);
                          else
                              chooseWindowOverDevTools(request, url, entry);
                      });
}

void PickerOutcomes::chooseWindowOverDevTools(const PickerRequest& request, const URL& url,
                                              const OpenWindows::Entry& entry) {
    struct Opened {
        std::vector<std::string> notes;
        std::optional<std::string> failure;
    };
    // Needs a window with a DevTools reference, which chooseWindow has checked. The copy lets the
    // pool job run without the entry.
    const CDP::WindowRef window = *entry.window.cdp;
    routing_.runCounted(
        *QThreadPool::globalInstance(),
        [open = devTools_, url, window] {
            Opened opened;
            try {
                opened.notes = open(url, window, devToolsLimit);
            } catch (const std::exception& error) {
                // An exception is turned into a value here so that the second step can choose the
                // fallback.
                opened.failure = error.what();
            }
            return opened;
        },
        [this, request, url, entry, window](Opened opened) {
            if (opened.failure) {
                // Not shown to the user at this point. The router gets the text along with the
                // choice, and a message appears only if its own attempt fails as well.
                chooseWindowByRouter(request, url, entry, opened.failure);
                return;
            }
            workspace_.activate(window.pid);
            const BrowserTarget target = entry.target();
            // The link is already open, so the router is given the target and the notes to record,
            // not asked to open it again.
            routing_.onRouter([router = routing_.router(), id = request.id, target,
                               notes = opened.notes] { router->recordWindowChoice(id, target, notes); },
                              [this, request, target, url] { windowChoiceDone(request, target, url, std::nullopt); });
        });
}

// `devToolsFailure` is empty when DevTools was not tried, and otherwise holds the reason that
// attempt failed.
void PickerOutcomes::chooseWindowByRouter(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry,
                                          std::optional<std::string> devToolsFailure) {
    const BrowserTarget target = entry.target();
    routing_.onRouter(
        [router = routing_.router(), id = request.id, url, entry, target,
         devToolsFailure = std::move(devToolsFailure)]() -> std::optional<std::string> {
            try {
                router->chooseWindow(id, url, entry, target, devToolsFailure);
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        },
        [this, request, target, url](std::optional<std::string> failure) {
            windowChoiceDone(request, target, url, failure);
        });
}

// The shared end of both window paths. A failure text means nothing opened, so the bounce is
// finished without a target.
void PickerOutcomes::windowChoiceDone(const PickerRequest& request, const BrowserTarget& target, const URL& url,
                                      const std::optional<std::string>& failure) {
    if (failure) routing_.showOpenFailure(url, target, *failure);
    finishBounce(request.id, failure ? std::nullopt : std::optional(target));
    routing_.refreshLog();
}

// Does nothing for a request without a bounce. The entry is removed before the tab is closed, so a
// second call for the same request cannot close it twice.
void PickerOutcomes::finishBounce(const UUID& request, const std::optional<BrowserTarget>& openedIn) {
    auto found = bounces_.find(request);
    if (found == bounces_.end()) return;
    // Copied, because erasing the entry would invalidate a reference into it.
    const Bounce::Tab tab = found->second;
    bounces_.erase(found);
    if (openedIn) closeBounced(tab, *openedIn);
}

void PickerOutcomes::closeBounced(const Bounce::Tab& tab, const BrowserTarget& openedIn) {
    // A tab the browser's DevTools cannot reach is left open.
    if (!tab.devTools) return;
    if (tab.browser == openedIn.browser) {
        // Back in the browser it came from: only another profile makes the old tab redundant.
        const CatalogBrowser* browser = config_.catalog().browser(tab.browser);
        // A browser missing from the catalog, or one with a single profile, keeps its tab. If the
        // link opened in a different browser, this check is skipped and the tab is closed.
        if (!browser || browser->profiles.size() < 2) return;
    }
    // Runs on the pool because closing may take up to the limit. The exception is caught inside
    // the job, since one escaping a pool thread would end the program.
    QThreadPool::globalInstance()->start([close = closeTab_, target = *tab.devTools] {
        try {
            close(target, closeTabLimit);
        } catch (const std::exception&) {
            // The tab stays open; the link has opened all the same.
        }
    });
}

}  // namespace qg
