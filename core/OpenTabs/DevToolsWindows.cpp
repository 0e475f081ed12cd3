/*
 * Talks to a running browser through DevTools sessions to list its pages and windows, open a link
 * next to a chosen window's tab, and close a page. Listing has two stages: `listIn` asks the
 * browser and fills a `Listing`, then `windows` groups that `Listing` into window records without
 * further calls. Each record carries a reference with the port, process, tab and context that
 * `open` needs to reach the same browser again. Calls the operation can do without run inside
 * `tolerating`.
 */
#include "OpenTabs/DevToolsWindows.hpp"

#include "OpenTabs/DevToolsSession.hpp"
#include "Support/Json.hpp"

#include <set>
#include <unordered_map>

namespace qg::CDP {

using nlohmann::json;

namespace {

// A failed call that the operation goes on past; the deadline is never one of them.
template <class Call>
void tolerating(Call&& call) {
    try {
        call();
    } catch (const Failure& failure) {
        // A handler does not catch what a sibling handler throws, so the rethrown timeout leaves
        // the function instead of ending in the catch-all below.
        if (failure.kind() == Failure::Kind::timedOut) throw;
    } catch (const std::exception&) {}
}

// A missing key and a value of another type both give an empty string, so callers need only test
// for empty.
std::string textOr(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::int64_t> windowID(const json& result) {
    auto found = result.find("windowId");
    if (found == result.end()) return std::nullopt;
    return integer(*found);
}

}  // namespace

void to_json(json& j, const Target& target) {
    j = json{{"targetId", target.targetId}, {"type", target.type}, {"title", target.title}, {"url", target.url}};
    if (target.browserContextId) j["browserContextId"] = *target.browserContextId;
}

void from_json(const json& j, Target& target) {
    target.targetId = Json::required<std::string>(j, "targetId");
    target.type = Json::required<std::string>(j, "type");
    target.title = Json::required<std::string>(j, "title");
    target.url = Json::required<std::string>(j, "url");
    target.browserContextId = Json::optional<std::string>(j, "browserContextId");
}

void to_json(json& j, const Listing& listing) {
    j = json{{"targets", listing.targets}, {"windowOf", listing.windowOf}};
    if (listing.defaultContext) j["defaultContext"] = *listing.defaultContext;
}

void from_json(const json& j, Listing& listing) {
    listing.targets = Json::required<std::vector<Target>>(j, "targets");
    listing.windowOf = Json::required<std::map<std::string, std::int64_t>>(j, "windowOf");
    listing.defaultContext = Json::optional<std::string>(j, "defaultContext");
}

std::vector<Target> pages(const json& getTargetsResult) {
    std::vector<Target> kept;
    // Malformed input is passed over rather than thrown: a result without a `targetInfos` array
    // gives no pages, and a bad entry costs only itself.
    if (!getTargetsResult.is_object()) return kept;
    auto infos = getTargetsResult.find("targetInfos");
    if (infos == getTargetsResult.end() || !infos->is_array()) return kept;
    for (const auto& info : *infos) {
        if (!info.is_object()) continue;
        if (textOr(info, "type") != "page") continue;
        Target target;
        target.targetId = textOr(info, "targetId");
        target.url = textOr(info, "url");
        if (target.targetId.empty() || target.url.starts_with("devtools://")) continue;
        target.type = "page";
        target.title = textOr(info, "title");
        auto context = info.find("browserContextId");
        if (context != info.end() && context->is_string()) target.browserContextId = context->get<std::string>();
        kept.push_back(std::move(target));
    }
    return kept;
}

namespace {

Listing listIn(Session& session) {
    Listing listing;
    listing.targets = pages(session.call("Target.getTargets"));
    // Of 2,500 pages the first 2,000 are asked about; the other 500 stay in `targets` without a
    // window, so `windows` leaves them out.
    const std::size_t asked = std::min(listing.targets.size(), maxWindowLookups);
    std::vector<json> params;
    for (std::size_t i = 0; i < asked; ++i) params.push_back({{"targetId", listing.targets[i].targetId}});
    // Should the batch fail for another reason than the deadline, the listing still returns its
    // pages, with whatever windows were recorded by then.
    tolerating([&] {
        auto windows = session.callEach("Browser.getWindowForTarget", params);
        // Answers are matched to pages by index, so `params` must keep the order of `targets`. A
        // page without an answer of its own gets no entry.
        for (std::size_t i = 0; i < asked; ++i)
            if (auto window = windows[i] ? windowID(*windows[i]) : std::nullopt)
                listing.windowOf[listing.targets[i].targetId] = *window;
    });
    // Pages without a context id count together as one context: pages in A, A and none make two,
    // which is enough to ask for the default.
    std::set<std::optional<std::string>> contexts;
    for (const auto& target : listing.targets) contexts.insert(target.browserContextId);
    if (contexts.size() >= 2)
        tolerating([&] {
            const json found = session.call("Target.getBrowserContexts");
            if (auto id = found.find("defaultBrowserContextId"); id != found.end() && id->is_string())
                listing.defaultContext = id->get<std::string>();
        });
    return listing;
}

}  // namespace

Listing list(const Endpoint& endpoint, std::chrono::milliseconds limit, const std::optional<std::string>& browserPath) {
    // Fixed before the session opens, so the time spent connecting counts against the limit.
    const auto deadline = deadlineAfter(limit);
    Session session = browserPath ? Session::open(endpoint, *browserPath, deadline) : Session::open(endpoint, deadline);
    return listIn(session);
}

Listing list(Session::Opening opening) {
    Session session = std::move(opening).finish();
    return listIn(session);
}

std::vector<ListedWindow> windows(const Listing& listing, std::string_view desktopID, int port, std::int32_t pid) {
    std::vector<std::int64_t> order;
    // The pointers lead into `listing.targets`, which does not change here; the result takes
    // copies of the texts.
    std::unordered_map<std::int64_t, std::vector<const Target*>> byWindow;
    for (const auto& target : listing.targets) {
        auto found = listing.windowOf.find(target.targetId);
        if (found == listing.windowOf.end()) continue;
        auto& targets = byWindow[found->second];
        // An empty list means the window is seen for the first time, so this test must come before
        // the push. Pages in windows 7, 3, 7 give the order 7, 3, which the unordered map alone
        // would not keep.
        if (targets.empty()) order.push_back(found->second);
        targets.push_back(&target);
    }
    if (order.size() > maxWindows) order.resize(maxWindows);

    std::vector<ListedWindow> result;
    for (std::int64_t id : order) {
        const auto& targets = byWindow[id];
        const Target& first = *targets.front();
        std::set<std::string> contexts;
        // A page without a context still adds an entry, so a window mixing pages with and without
        // one counts as differing and gets no context.
        for (const Target* target : targets) contexts.insert(target->browserContextId.value_or(""));
        const std::optional<std::string> context =
            contexts.size() == 1 ? first.browserContextId : std::optional<std::string>();

        std::vector<OpenWindows::Tab> tabs;
        for (std::size_t i = 0; i < targets.size() && i < OpenWindows::maxTabsPerWindow; ++i)
            tabs.push_back({targets[i]->title, targets[i]->url});
        // The count covers all pages of the window, also those not stored: 70 pages give 50 tabs
        // and a count of 70. Active index 1 agrees with the title, which is the first page's too.
        OpenWindows::Window window(std::string(desktopID), id, first.title, false, std::move(tabs),
                                   static_cast<std::int64_t>(targets.size()), 1);
        // The constructor takes no reference, so it is set afterwards; its presence also puts the
        // port into `Window::id`.
        window.cdp = WindowRef{port, pid, id, first.targetId, context};
        result.emplace_back(std::move(window), context);
    }
    return result;
}

std::vector<std::string> open(const URL& url, const WindowRef& window, std::chrono::milliseconds limit) {
    const auto deadline = deadlineAfter(limit);
    Session session = Session::open(browserEndpoint(window.port, window.pid), deadline);
    // Must precede the creation: `Target.createTarget` is given no window here, so activating the
    // tab is what points the browser at the right one. If that fails, the link is still opened and
    // the check at the end can note another window.
    tolerating([&] { session.call("Target.activateTarget", {{"targetId", window.tabTargetID}}); });

    json params = {{"url", url.absoluteString()}};
    std::optional<json> created;
    if (window.browserContextID) {
        params["browserContextId"] = *window.browserContextID;
        // A context the browser refuses gets one more try without it.
        tolerating([&] { created = session.call("Target.createTarget", params); });
        params.erase("browserContextId");
    }
    // Reached with nothing created when the window has no context or the first try failed. A
    // timeout in that try has already left the function, so it is not followed by a second
    // creation. A failure here goes to the caller.
    if (!created) created = session.call("Target.createTarget", params);

    std::vector<std::string> notes{"opened through DevTools (port " + std::to_string(window.port) + ")"};
    auto targetID = created->find("targetId");
    if (targetID != created->end() && targetID->is_string()) {
        // `tolerating` would let a timeout through. By now the tab exists, and a caller told of a
        // failure might open the link a second time.
        try {
            auto landed = windowID(session.call("Browser.getWindowForTarget", {{"targetId", *targetID}}));
            if (landed && *landed != window.windowID)
                notes.emplace_back("the new tab landed in another window of that browser");
        } catch (const std::exception&) {
            // The link is open; where it landed stays unknown.
        }
    }
    return notes;
}

void closeTarget(const Endpoint& endpoint, const std::string& targetID, std::chrono::milliseconds limit) {
    Session session = Session::open(endpoint, deadlineAfter(limit));
    session.call("Target.closeTarget", {{"targetId", targetID}});
}

}  // namespace qg::CDP
