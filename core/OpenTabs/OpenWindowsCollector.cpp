/*
 * Lists the windows of running browsers in two stages that meet in `Raw`. Collecting starts the
 * script listings and the DevTools listings side by side, waits for both, and can then note which
 * open pages also stand in session files. Assembling walks the desktop ids of a `Raw` in launch
 * order and builds window entries and issues through `Assembly`, whose `finish` must come last
 * because it compares the entries of all applications. `EarlyListings` may start some DevTools
 * requests before the processes are known; `collectInstances` picks them up through `find`. `Raw`
 * converts to and from JSON, so a collection can be stored and assembled later.
 */
#include "OpenTabs/OpenWindowsCollector.hpp"

#include "OpenTabs/CollectorAssembly.hpp"

#include "Catalog/KnownLinuxBrowsers.hpp"
#include "Catalog/ProcessArguments.hpp"
#include "Launch/PortOwner.hpp"
#include "OpenTabs/ChromiumSession.hpp"
#include "OpenTabs/WindowAttribution.hpp"
#include "Support/Json.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <future>
#include <system_error>

namespace qg::OpenWindowsCollector {

namespace {

namespace fs = std::filesystem;

// Writer and readers of `Raw::cdp` must build the key here, so that process 1234 is found under
// "1234" both after collecting and after a JSON round trip.
std::string pidKey(std::int32_t pid) { return std::to_string(pid); }

bool isChromium(std::string_view desktopID) { return kind(desktopID) == OpenWindows::Kind::chromium; }

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// An instance with an unknown launch time counts as launched at 0 and so sorts before those with a
// real time.
double launchTime(const BrowserInstance& instance) { return instance.launchedAt.value_or(0); }

// A DevTools listing on a thread of its own. Its handshake is sent from this thread, so
// that the browser answers it while that thread starts.
std::shared_future<CDPResult> beginListing(const CDP::Endpoint& endpoint,
                                           const std::optional<std::string>& browserPath) {
    // The deadline is fixed here, before the thread exists, so the time the thread takes to start
    // counts against the limit.
    auto opening = CDP::Session::begin(endpoint, browserPath.value_or(""), CDP::deadlineAfter(listingLimit));
    // The explicit async policy makes the listing run at once; a deferred one would start only
    // when somebody waits for it. The future is shared because several processes may take the same
    // result.
    return std::async(std::launch::async,
                      [opening = std::move(opening)]() mutable -> CDPResult {
                          // A failed listing becomes an error text, so `get` on the future returns
                          // a result for it instead of throwing into the collection.
                          try {
                              return {CDP::list(std::move(opening)), std::nullopt};
                          } catch (const std::exception& error) {
                              return {std::nullopt, std::string(error.what())};
                          }
                      })
        .share();
}

// The browser-level DevTools path the browser's data folder gives for its port.
std::optional<std::string> browserPath(const BrowserInstance& instance, const DataDirOf& defaultDataDir) {
    // The folder the process was started with goes before the browser's default one, which would
    // describe another running instance.
    auto folder = instance.launch.userDataDir;
    if (!folder && defaultDataDir) folder = defaultDataDir(instance.desktopID);
    if (!folder || !instance.port) return std::nullopt;
    return ChromiumLaunch::activeBrowserPath(*folder, *instance.port);
}

// A port read from a stale "DevToolsActivePort" may now be another program's, another
// user's among them: only a port the process itself is seen listening on is asked.
bool askable(const BrowserInstance& instance) { return !instance.launch.isAutomation && endpoint(instance); }

}  // namespace

void to_json(nlohmann::json& j, const CDPResult& result) {
    // Starting from an empty object keeps the value an object, not null, even when neither field
    // is present.
    j = nlohmann::json::object();
    if (result.listing) j["listing"] = *result.listing;
    if (result.error) j["error"] = *result.error;
}

void from_json(const nlohmann::json& j, CDPResult& result) {
    result.listing = Json::optional<CDP::Listing>(j, "listing");
    result.error = Json::optional<std::string>(j, "error");
}

void to_json(nlohmann::json& j, const Raw& raw) {
    j = nlohmann::json::object();
    j["appleScript"] = raw.appleScript;
    j["instances"] = raw.instances;
    j["cdp"] = raw.cdp;
    if (raw.sessions) j["sessions"] = *raw.sessions;
    if (!raw.unlistable.empty()) j["unlistable"] = raw.unlistable;
}

void from_json(const nlohmann::json& j, Raw& raw) {
    raw.appleScript = Json::required<std::map<std::string, ScriptRunner::Result>>(j, "appleScript");
    raw.instances = Json::required<std::vector<BrowserInstance>>(j, "instances");
    raw.cdp = Json::required<std::map<std::string, CDPResult>>(j, "cdp");
    raw.sessions = Json::optional<std::map<std::string, std::vector<std::string>>>(j, "sessions");
    // `to_json` leaves out an empty list, so an absent key has to read back as an empty list for
    // the round trip to compare equal.
    raw.unlistable = Json::optional<std::vector<std::string>>(j, "unlistable").value_or(std::vector<std::string>{});
}

std::optional<CDP::Endpoint> endpoint(const BrowserInstance& instance) {
    // This check guards the two dereferences below, and callers rely on it: an instance without a
    // verified port has no endpoint, even if a port number was read for it.
    if (!instance.portVerified()) return std::nullopt;
    return CDP::Endpoint{*instance.portAddress, *instance.port};
}

std::optional<OpenWindows::Kind> kind(std::string_view desktopID) {
    // The scripted kind is asked first, so a browser that has one keeps it even when it also
    // belongs to the Chromium family.
    if (auto scripted = OpenWindows::scriptedKind(desktopID)) return scripted;
    if (BrowserInstance::isChromium(desktopID)) return OpenWindows::Kind::chromium;
    return std::nullopt;
}

bool unlistable(std::string_view desktopID) { return !kind(desktopID) && KnownLinuxBrowsers::entry(desktopID); }

std::optional<std::string> earlyAddress(const std::optional<std::vector<PortOwner::Socket>>& sockets,
                                        std::uint32_t me) {
    // Three cases end here: no answer about the sockets, a number of sockets other than one, and a
    // single socket of another user. With two listeners there is no telling yet which one is the
    // browser's.
    if (!sockets || sockets->size() != 1 || sockets->front().user != me) return std::nullopt;
    return sockets->front().address;
}

bool takesEarly(const BrowserInstance& instance, const std::optional<std::string>& instancePath,
                const CDP::Endpoint& begunAt, const std::optional<std::string>& path) {
    return askable(instance) && endpoint(instance) == begunAt && instancePath == path;
}

std::optional<std::int32_t> lockHolder(const std::string& dataDir) {
    std::error_code error;
    // The link's target is read as text and not followed. On failure the path is empty, and
    // `error` is checked below together with the format.
    const std::string target = fs::read_symlink(fs::path(dataDir) / "SingletonLock", error).string();
    // The last dash is the one that counts, since a host name may hold dashes itself:
    // "my-host-1234" gives 1234.
    const auto dash = target.rfind('-');
    if (error || dash == std::string::npos || dash + 1 == target.size()) return std::nullopt;
    std::int32_t pid = 0;
    const char* end = target.data() + target.size();
    auto [at, failure] = std::from_chars(target.data() + dash + 1, end, pid);
    // The number must fill the rest of the target: "host-12x" stops before the end and is refused,
    // and so are zero and a number too large for 32 bits.
    if (failure != std::errc() || at != end || pid <= 0) return std::nullopt;
    return pid;
}

EarlyListings::EarlyListings(const std::vector<std::string>& desktopIDs, const DataDirOf& defaultDataDir,
                             const IsBrowser& isBrowser) {
    // Without a way to find the folders or to confirm the process, nothing is begun and the later
    // collection asks for itself.
    if (!defaultDataDir || !isBrowser) return;
    const auto me = static_cast<std::uint32_t>(::getuid());
    std::vector<std::string> folders;
    for (const auto& desktopID : desktopIDs) {
        if (!isChromium(desktopID)) continue;
        auto folder = defaultDataDir(desktopID);
        // Desktop ids that share a default folder are handled once, under the first id. The folder
        // is noted before the checks below, so a second id does not retry one that failed them.
        if (!folder || std::find(folders.begin(), folders.end(), *folder) != folders.end()) continue;
        folders.push_back(*folder);
        auto port = ChromiumLaunch::activePort(*folder);
        if (!port) continue;
        auto address = earlyAddress(PortOwner::listeners(*port), me);
        if (!address) continue;
        // Nothing is sent before the listener is known to be this folder's browser.
        const auto pid = lockHolder(*folder);
        if (!pid) continue;
        // The user check above looks at whoever listens on the port; this one ties the socket to
        // the process from the lock. The addresses must agree too, as the request goes to the
        // address found first.
        const auto held = PortOwner::heldBy(*port, *pid);
        if (!held || held->address != *address || !isBrowser(*pid, desktopID)) continue;
        // A command line that cannot be read counts as one without arguments, and so passes the
        // folder check below.
        const ChromiumLaunch launch(ProcessArguments::arguments(*pid).value_or(std::vector<std::string>{}));
        // A browser started with its own data folder is accepted only if that is this folder. Both
        // sides are standardised first, so that two spellings of one path compare equal. Without
        // the argument the process is taken to run on the default folder.
        if (launch.userDataDir &&
            ChromiumLaunch::standardized(*launch.userDataDir) != ChromiumLaunch::standardized(*folder))
            continue;
        // The port file and the lock are read separately, so the endpoint is built from the values
        // that passed the checks, and the browser path is looked up for that same port.
        const CDP::Endpoint at{*address, *port};
        auto path = ChromiumLaunch::activeBrowserPath(*folder, *port);
        if (std::any_of(begun_.begin(), begun_.end(),
                        [&](const Begun& begun) { return begun.endpoint == at && begun.path == path; }))
            continue;
        // The process, endpoint and path are kept beside the future because `find` compares all
        // three before handing the listing out.
        begun_.push_back({at, *pid, path, beginListing(at, path)});
    }
}

// Waiting keeps the listing threads from outliving this object unnoticed. Futures already handed
// out by `find` share the same state and stay usable. After a move the list is empty and there is
// nothing to wait for.
EarlyListings::~EarlyListings() {
    for (const auto& begun : begun_)
        if (begun.result.valid()) begun.result.wait();
}

// A match needs the same process as well as the same endpoint and path, so a port that changed
// hands between the early request and the collection does not pass on the former owner's windows.
std::optional<std::shared_future<CDPResult>> EarlyListings::find(const BrowserInstance& instance,
                                                                 const std::optional<std::string>& instancePath) const {
    for (const auto& begun : begun_)
        if (begun.pid == instance.pid && takesEarly(instance, instancePath, begun.endpoint, begun.path))
            return begun.result;
    return std::nullopt;
}

std::vector<int> EarlyListings::ports() const {
    std::vector<int> ports;
    for (const auto& begun : begun_) ports.push_back(begun.endpoint.port);
    return ports;
}

BrowserInstance inspect(const Running& running, const DataDirOf& defaultDataDir) {
    // Arguments recorded when the process was found are preferred, even when the list is empty.
    // Otherwise they are read now, and a process that has gone by then yields an empty list.
    auto arguments = running.arguments ? *running.arguments
                                       : ProcessArguments::arguments(running.pid).value_or(std::vector<std::string>{});
    return BrowserInstance::inspect(running.desktopID, running.pid, running.launchedAt, arguments, defaultDataDir,
                                    isChromium(running.desktopID));
}

Raw collect(const std::vector<Running>& running, const std::set<std::string>& skipScripts, bool readSessions,
            const DataDirOf& defaultDataDir, const EarlyListings* early) {
    std::vector<BrowserInstance> instances;
    std::vector<std::string> others;
    for (const auto& process : running) {
        // Each process goes one of three ways: with a listing kind it is inspected, as a known
        // browser without one its id is noted once, and anything else is dropped.
        if (kind(process.desktopID))
            instances.push_back(inspect(process, defaultDataDir));
        else if (unlistable(process.desktopID) &&
                 std::find(others.begin(), others.end(), process.desktopID) == others.end())
            others.push_back(process.desktopID);
    }
    auto raw = collectInstances(std::move(instances), skipScripts, readSessions, defaultDataDir, early);
    // This has to follow the call, because `collectInstances` builds a new `Raw` that knows
    // nothing of the browsers set aside here.
    raw.unlistable = std::move(others);
    return raw;
}

Raw collectInstances(std::vector<BrowserInstance> instances, const std::set<std::string>& skipScripts,
                     bool readSessions, const DataDirOf& defaultDataDir, const EarlyListings* early) {
    Raw raw;
    raw.instances = std::move(instances);

    // Scripts work per application, so three processes of one desktop id lead to a single scripted
    // listing.
    std::vector<std::string> scriptable;
    for (const auto& instance : raw.instances)
        if (std::find(scriptable.begin(), scriptable.end(), instance.desktopID) == scriptable.end() &&
            !skipScripts.contains(instance.desktopID))
            scriptable.push_back(instance.desktopID);
    // Both kinds of listing at once; each has its own limit.
    auto scripted = OpenWindows::scriptedListings(scriptable, listingLimit);
    // One listing per port, for each process asking it; the first process asking a port
    // takes the listing begun early for it if there is one.
    std::map<std::pair<std::string, int>, std::shared_future<CDPResult>> listings;
    // Pairs each process with the address and port it asks. If processes 10 and 20 both hold port
    // 9222 at the same address, there are two pairs but one listing, and both get a copy of its
    // result.
    std::vector<std::pair<std::int32_t, std::pair<std::string, int>>> asking;
    for (const auto& instance : raw.instances) {
        if (!askable(instance)) continue;
        const auto at = *endpoint(instance);
        const std::pair<std::string, int> key{at.address, at.port};
        if (!listings.contains(key)) {
            // The path comes from the first process with this address and port; a later one with
            // the same key does not add a request, even if its folder gives another path.
            auto path = browserPath(instance, defaultDataDir);
            auto begun = early ? early->find(instance, path) : std::nullopt;
            listings.emplace(key, begun ? *begun : beginListing(at, path));
        }
        asking.emplace_back(instance.pid, key);
    }
    // Waiting starts only after all listings have been begun. Calling `get` inside the loop above
    // would run them one after another and add up their limits.
    for (const auto& [pid, key] : asking) raw.cdp[pidKey(pid)] = listings.at(key).get();
    raw.appleScript = scripted.get();

    // This must come after both results are stored, since the open pages are taken from them. When
    // it is not asked for, `sessions` stays absent, which `Assembly::profileSessions` treats
    // differently from an empty map.
    if (readSessions) raw.sessions = sessionAddresses(raw, defaultDataDir);
    return raw;
}

std::map<std::string, std::vector<std::string>> sessionAddresses(const Raw& raw, const DataDirOf& defaultDataDir) {
    // First gathers the addresses of open tabs from both kinds of listing, then reads the session
    // files of the folders in use and keeps the addresses found in both. This limits the stored
    // session data to pages that are open anyway.
    std::set<std::string> open;
    auto addOpen = [&](const OpenWindows::Window& window) {
        for (const auto& tab : window.tabs) {
            if (!startsWithCaseless(tab.url, "http://") && !startsWithCaseless(tab.url, "https://")) continue;
            // The fragment is cut off before comparing: an address ending in "/a#top" is kept as
            // ending in "/a". Without a "#", `find` gives `npos` and the whole address stays.
            open.insert(tab.url.substr(0, tab.url.find('#')));
        }
    };
    for (const auto& window : scriptedWindows(raw)) addOpen(window);
    for (const auto& instance : raw.instances) {
        auto found = raw.cdp.find(pidKey(instance.pid));
        // A process that was not asked, or whose listing failed, adds no open pages.
        if (found == raw.cdp.end() || !found->second.listing) continue;
        for (const auto& [window, context] :
             CDP::windows(*found->second.listing, instance.desktopID, instance.port.value_or(0), instance.pid))
            addOpen(window);
    }
    std::map<std::string, std::vector<std::string>> result;
    // With no web page open nothing could match, so no session file is read.
    if (open.empty()) return result;

    std::vector<std::string> folders;
    for (const auto& instance : raw.instances) {
        // Only folders of running Chromium browsers not started for automation are searched, each
        // once, even when several processes use the same one.
        if (!isChromium(instance.desktopID) || instance.launch.isAutomation) continue;
        auto folder = instance.launch.userDataDir;
        if (!folder && defaultDataDir) folder = defaultDataDir(instance.desktopID);
        if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end()) folders.push_back(*folder);
    }
    for (const auto& folder : folders) {
        std::error_code error;
        // The error code form does not throw: a missing or unreadable folder ends the loop at
        // once, and a failure midway keeps what was found so far.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Profiles are recognised by folder name alone: "Default" and names such as "Profile
            // 1". Other subfolders of the data folder are passed over.
            if (name != "Default" && !name.starts_with("Profile ")) continue;
            std::vector<std::string> kept;
            for (const auto& url : ChromiumSession::urls(it->path()))
                if (open.contains(url)) kept.push_back(url);
            // The key is standardised in the same way as in `Assembly::profileSessions`, which
            // looks the profile up by it. A profile without a match gets no key, and that lookup
            // then treats it as having no addresses.
            if (!kept.empty()) result[ChromiumLaunch::standardized(it->path().string())] = std::move(kept);
        }
    }
    return result;
}

std::string Problem::text() const {
    struct Text {
        std::string operator()(const NotAuthorized&) const { return "notAuthorized"; }
        std::string operator()(const TimedOut&) const { return "timedOut"; }
        std::string operator()(const Failed& f) const { return "failed(" + f.message + ")"; }
        std::string operator()(const UnlistedInstance&) const { return "unlistedInstance"; }
        std::string operator()(const NoDevToolsPort&) const { return "noDevToolsPort"; }
        std::string operator()(const NoListing&) const { return "noListing"; }
    };
    // The visitor needs an overload for each alternative of the variant, so a new kind of problem
    // does not compile until it has a text here.
    return std::visit(Text{}, value);
}

std::vector<std::string> orderedDesktopIDs(const Raw& raw) {
    std::vector<const BrowserInstance*> sorted;
    for (const auto& instance : raw.instances) sorted.push_back(&instance);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return launchTime(*a) < launchTime(*b); });
    // Taking the first appearance in launch order gives each id the place of its earliest process:
    // A at 300, B at 100 and A at 50 come out as A, B.
    std::vector<std::string> ids;
    for (const auto* instance : sorted)
        if (std::find(ids.begin(), ids.end(), instance->desktopID) == ids.end()) ids.push_back(instance->desktopID);
    std::vector<std::string> scriptedOnly;
    for (const auto& [desktopID, run] : raw.appleScript)
        if (std::find(ids.begin(), ids.end(), desktopID) == ids.end()) scriptedOnly.push_back(desktopID);
    std::sort(scriptedOnly.begin(), scriptedOnly.end());
    ids.insert(ids.end(), scriptedOnly.begin(), scriptedOnly.end());
    return ids;
}

std::vector<std::string> fingerprint(const OpenWindows::Window& window) {
    std::vector<std::string> urls;
    for (const auto& tab : window.tabs) urls.push_back(tab.url);
    // Sorting makes the order of the tabs irrelevant, while repeated addresses stay: tabs b, a, a
    // and a, b, a give the same fingerprint, but a, b does not.
    std::sort(urls.begin(), urls.end());
    return urls;
}

Assembly::Assembly(const Raw& raw, const BrowserCatalog& catalog, const TitlesOf& accessibilityTitles,
                   const SessionURLsOf& sessionURLs, const DesktopIDOfApp& desktopIDOfApp)
    : raw(raw), catalog(catalog), accessibilityTitles(accessibilityTitles), desktopIDOfApp(desktopIDOfApp),
      sessionsOf_(sessionURLs ? sessionURLs
                              : [](const BrowserProfile& profile) { return ChromiumSession::urls(profile.path); }) {}

WindowAttribution::SessionURLs Assembly::profileSessions(const CatalogBrowser& browser, bool firstWins) const {
    WindowAttribution::SessionURLs urls;
    for (const auto& profile : browser.profiles) {
        // Decides what happens when two profiles of the browser share an id: with `firstWins` the
        // first keeps its addresses, otherwise the last one replaces them.
        if (firstWins && urls.contains(profile.id)) continue;
        std::set<std::string> addresses;
        // Once a collection carries sessions, they are the sole source here and `sessionsOf_` is
        // not called. A profile missing from them still gets an entry, with an empty set.
        if (raw.sessions) {
            auto stored = raw.sessions->find(ChromiumLaunch::standardized(profile.path.string()));
            if (stored != raw.sessions->end()) addresses.insert(stored->second.begin(), stored->second.end());
        } else {
            addresses = sessionsOf_(profile);
        }
        urls[profile.id] = std::move(addresses);
    }
    return urls;
}

void Assembly::issue(const Application& app, const std::string& shown, Problem problem, const BrowserInstance* about) {
    result.issues.push_back({app.desktopID, shown, std::move(problem)});
    // The process and its folder are filled in only when the caller passes an instance, so an
    // issue about the whole application carries neither.
    if (about) {
        result.issues.back().process = about->pid;
        result.issues.back().dataDir = about->launch.userDataDir;
    }
}

Application Assembly::application(const std::string& desktopID) const {
    Application app;
    app.desktopID = desktopID;
    // The application holds pointers into `raw.instances`, so that vector must not change while
    // the application is in use.
    for (const auto& instance : raw.instances)
        if (instance.desktopID == desktopID) app.instances.push_back(&instance);
    // Equal launch times, unknown ones included, are settled by process identifier, so the order
    // does not depend on the order of the input.
    std::stable_sort(app.instances.begin(), app.instances.end(), [](const auto* a, const auto* b) {
        if (launchTime(*a) != launchTime(*b)) return launchTime(*a) < launchTime(*b);
        return a->pid < b->pid;
    });
    app.match = OpenWindows::catalogBrowser(desktopID, catalog, desktopIDOfApp);
    app.name = app.match ? app.match->browser.definition.name : desktopID;
    return app;
}

// Windows listed through DevTools, precisely per process.
void Assembly::addDevToolsWindows(Application& app) {
    // `listed` holds the processes whose listing succeeded and decides at the end who is left
    // over; `entered` holds the windows already taken, by port and window id.
    std::set<std::int32_t> listed;
    std::set<std::pair<int, std::int64_t>> entered;
    for (const auto* instance : app.instances) {
        auto found = raw.cdp.find(pidKey(instance->pid));
        if (found == raw.cdp.end()) continue;
        auto browser = instance->catalogBrowser(catalog, desktopIDOfApp);
        if (!browser) continue;
        // A failed listing is reported with its error and the process stays out of `listed`. It
        // therefore also lands in `app.unlisted` below and counts in `addPortIssues`.
        if (!found->second.listing || !instance->port) {
            issue(app, browser->definition.name, Problem::failed(found->second.error.value_or("")));
            continue;
        }
        listed.insert(instance->pid);
        auto windows = CDP::windows(*found->second.listing, app.desktopID, *instance->port, instance->pid);
        // Two processes answering on one port (a helper that still holds its browser's
        // socket) list the same windows: each is entered once.
        std::erase_if(windows, [&](const CDP::ListedWindow& listedWindow) {
            // `insert` reports false for a pair seen before, so a helper repeating window 5 on
            // port 9222 loses it to the process launched earlier. The port belongs to the key
            // because browsers on different ports may use the same window ids.
            return !entered.insert({*instance->port, listedWindow.first.windowID}).second;
        });
        for (const auto& [window, context] : windows) app.fingerprints.insert(fingerprint(window));
        // Attribution runs after the repeats are erased, since its results are matched to
        // `windows` by position in the loop below.
        auto attributions = WindowAttribution::attributeByContext(windows, *browser, profileSessions(*browser, true),
                                                                  found->second.listing->defaultContext);
        for (std::size_t i = 0; i < windows.size(); ++i)
            result.entries.push_back({windows[i].first, browser->definition.id, attributions[i]});
    }
    // Left over are processes that were not asked, had no catalog browser or failed to list. Those
    // started for automation are left out, so they raise no port issue.
    for (const auto* instance : app.instances)
        if (!listed.contains(instance->pid) && !instance->launch.isAutomation) app.unlisted.push_back(instance);
}

// The processes left unlisted for want of a DevTools port, and several left unlisted.
void Assembly::addPortIssues(const Application& app, bool scripted) {
    const auto& unlisted = app.unlisted;
    // A port another program holds, or whose listener cannot be seen, is as good as none.
    const bool portless = std::any_of(unlisted.begin(), unlisted.end(),
                                      [](const BrowserInstance* instance) { return !endpoint(*instance); });
    // Where the application runs several processes, each one without a port is named:
    // the windows of the others may well be listed beside it.
    if (!scripted && portless) {
        if (app.instances.size() < 2) {
            // With a single process there is nothing to tell apart, so the issue names the
            // application alone.
            issue(app, app.name, Problem::noDevToolsPort());
        } else {
            for (const auto* instance : unlisted)
                if (!endpoint(*instance)) issue(app, app.name, Problem::noDevToolsPort(), instance);
        }
    }
    // Without a script every unlisted process lacks a port or a catalog browser; the
    // port's remedy is said once above.
    const bool allPortless = std::all_of(unlisted.begin(), unlisted.end(),
                                         [](const BrowserInstance* instance) { return !endpoint(*instance); });
    // Two portless processes without a script get just their two port issues. If a third unlisted
    // process has an endpoint, this issue is added once for the application; with a script it is
    // added for any two unlisted processes.
    if (unlisted.size() >= 2 && (scripted || !allPortless)) issue(app, app.name, Problem::unlistedInstance());
}

// The order matters: `addDevToolsWindows` fills the fingerprints and the unlisted processes of
// `app` before the scripted step receives it, and `addPortIssues` needs both that list and the
// answer whether a script listed the application. A refusal adds an issue but does not stop the
// DevTools windows from being entered.
void Assembly::add(const std::string& desktopID, bool refused) {
    auto app = application(desktopID);
    if (refused) issue(app, app.name, Problem::notAuthorized());
    addDevToolsWindows(app);
    const bool scripted = addScriptedWindows(*this, app);
    addPortIssues(app, scripted);
}

// The windows of a catalog browser that come from several processes are told apart.
void Assembly::nameProcesses() {
    // Two passes are needed, because the first entry of a browser cannot tell whether a later one
    // comes from another process. Counting goes by catalog browser, so two desktop ids that lead
    // to the same one are counted together.
    std::map<std::string, std::set<std::int32_t>> processesOf;
    for (const auto& entry : result.entries)
        if (entry.window.cdp) processesOf[entry.browser].insert(entry.window.cdp->pid);
    for (auto& entry : result.entries) {
        if (!entry.window.cdp || processesOf[entry.browser].size() < 2) continue;
        entry.process = entry.window.cdp->pid;
        // The folder stays absent for a process started without one of its own, even though its
        // process identifier is set.
        for (const auto& instance : raw.instances)
            if (instance.pid == entry.window.cdp->pid) entry.dataDir = instance.launch.userDataDir;
    }
}

// Browsers that run but that nothing can list are said, not passed over in silence.
void Assembly::addUnlistable() {
    for (const auto& desktopID : raw.unlistable) {
        // The name is taken from the catalog if the browser is there, then from the table of known
        // browsers, and the desktop id is the last resort.
        std::string name = desktopID;
        if (auto match = OpenWindows::catalogBrowser(desktopID, catalog, desktopIDOfApp))
            name = match->browser.definition.name;
        else if (const auto* known = KnownLinuxBrowsers::entry(desktopID))
            name = known->name;
        result.issues.push_back({desktopID, name, Problem::noListing()});
    }
}

// Call this once, after the last `add`: the process names depend on the complete entries, and the
// result is moved out of the assembly.
Result Assembly::finish() {
    nameProcesses();
    addUnlistable();
    return std::move(result);
}

Result assemble(const Raw& raw, const BrowserCatalog& catalog, const std::set<std::string>& refused,
                const TitlesOf& accessibilityTitles, const SessionURLsOf& sessionURLs,
                const DesktopIDOfApp& desktopIDOfApp) {
    Assembly assembly(raw, catalog, accessibilityTitles, sessionURLs, desktopIDOfApp);
    // Entries and issues follow this order of ids, so the same `Raw` is walked in the same order
    // each time.
    for (const auto& desktopID : orderedDesktopIDs(raw)) assembly.add(desktopID, refused.contains(desktopID));
    return assembly.finish();
}

}  // namespace qg::OpenWindowsCollector
