#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Launch/BrowserInstance.hpp"
#include "Launch/PortOwner.hpp"
#include "OpenTabs/DevToolsWindows.hpp"
#include "OpenTabs/OpenWindows.hpp"
#include "OpenTabs/ScriptRunner.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The windows of the running browsers in one pass: the raw listings (scripted per
// application, DevTools per process, both at once under their own limits), then the
// entries per catalog browser and profile with the problems of the browsers that could
// not be listed. Nothing here fails; every problem is data.
namespace qg::OpenWindowsCollector {

// The limit of each listing.
inline constexpr std::chrono::milliseconds listingLimit{8000};

// One running browser process.
struct Running {
    std::string desktopID;
    std::int32_t pid = 0;
    std::optional<double> launchedAt;  // seconds since 1970-01-01
    // Its command line as read when it was found; read from the process when absent.
    std::optional<std::vector<std::string>> arguments;
    bool operator==(const Running&) const = default;
};

// One DevTools listing: exactly one of the two is present.
struct CDPResult {
    std::optional<CDP::Listing> listing;
    std::optional<std::string> error;
    bool operator==(const CDPResult&) const = default;
};

// Everything one collection gathered.
struct Raw {
    // The scripted listings by desktop id (on macOS; none here).
    std::map<std::string, ScriptRunner::Result> appleScript;
    std::vector<BrowserInstance> instances;  // in the order of the input
    std::map<std::string, CDPResult> cdp;    // by process identifier in decimal
    // Open page addresses also recorded in a profile's session file, by profile folder.
    std::optional<std::map<std::string, std::vector<std::string>>> sessions;
    // The running browsers that nothing can list (no DevTools port, no script: Firefox),
    // by desktop id, each once, in the order of the input.
    std::vector<std::string> unlistable;
    bool operator==(const Raw&) const = default;
};

// Keys are the field names; absent values (and an empty "unlistable") are left out.
void to_json(nlohmann::json& j, const CDPResult& result);
void from_json(const nlohmann::json& j, CDPResult& result);
void to_json(nlohmann::json& j, const Raw& raw);
void from_json(const nlohmann::json& j, Raw& raw);

// A browser's default data folder by desktop id, or nothing.
using DataDirOf = std::function<std::optional<std::string>(std::string_view desktopID)>;

// How a browser is listed: the scripted listing's kind where it has one (on macOS), or
// Chromium for a Chromium-family desktop entry of the freedesktop table (listed through
// DevTools only).
std::optional<OpenWindows::Kind> kind(std::string_view desktopID);
// A known browser of the desktop without a listing kind (Firefox): its windows cannot be
// listed, which the panel says when it runs.
bool unlistable(std::string_view desktopID);

// Where the instance's own DevTools listen: its port at the address of the socket the
// process itself holds there. Nothing when the port's listener is another process or
// unknown: such a port is never asked.
std::optional<CDP::Endpoint> endpoint(const BrowserInstance& instance);

// How a running process was started and where its DevTools listen; what `collect` does
// for each process it keeps.
BrowserInstance inspect(const Running& running, const DataDirOf& defaultDataDir);

// Where a DevTools listing may begin on a port before the process on it is known: the
// address of the one socket listening on it where the loopback interface reaches, when
// that socket belongs to the user `me`; nothing when none or several listen (which of
// them is the browser's is told only by its process) or the kernel does not answer.
// `sockets` as PortOwner::listeners gives them.
std::optional<std::string> earlyAddress(const std::optional<std::vector<PortOwner::Socket>>& sockets, std::uint32_t me);

// Whether a listing begun early at `begunAt` with the browser path `path` is the one the
// instance would be asked for: it is asked at all, it was found listening at that very
// endpoint itself, and its own data folder gives the same path (`instancePath`).
bool takesEarly(const BrowserInstance& instance, const std::optional<std::string>& instancePath,
                const CDP::Endpoint& begunAt, const std::optional<std::string>& path);

// Whether the process is a running browser of the desktop id (its own process, not
// a helper of it).
using IsBrowser = std::function<bool(std::int32_t pid, std::string_view desktopID)>;

// The process a Chromium data folder names as the browser running on it: the process
// identifier its "SingletonLock" link ends in ("host-1234"); nothing without one.
std::optional<std::int32_t> lockHolder(const std::string& dataDir);

// DevTools listings begun while the running browsers are still being looked for, on the
// ports the "DevToolsActivePort" files of the default data folders of Chromium browsers
// name; a collection takes one only for an instance it would ask the same (see
// `takesEarly`), and otherwise asks as it would have. A port file outlives its browser,
// and its port may now be another program's: a listing is begun only where the socket
// is held by the process the folder names as its browser (`lockHolder`), that process is
// a browser of the desktop id (`isBrowser`) and runs on that very folder; nothing
// is sent anywhere else. Each listing runs under `listingLimit`; all are waited for when
// the object goes.
class EarlyListings {
  public:
    EarlyListings() = default;
    // Begins the listings for the browsers' default data folders; none without `isBrowser`.
    EarlyListings(const std::vector<std::string>& desktopIDs, const DataDirOf& defaultDataDir,
                  const IsBrowser& isBrowser);
    EarlyListings(EarlyListings&&) = default;
    EarlyListings& operator=(EarlyListings&&) = delete;
    EarlyListings(const EarlyListings&) = delete;
    EarlyListings& operator=(const EarlyListings&) = delete;
    ~EarlyListings();

    // The listing that stands for the instance's own (asked at `instancePath`), if one was begun.
    std::optional<std::shared_future<CDPResult>> find(const BrowserInstance& instance,
                                                      const std::optional<std::string>& instancePath) const;
    // The ports listings were begun on, in the order they were begun.
    std::vector<int> ports() const;

  private:
    struct Begun {
        CDP::Endpoint endpoint;
        std::int32_t pid = 0;  // the browser process found holding the endpoint
        std::optional<std::string> path;
        std::shared_future<CDPResult> result;
    };
    std::vector<Begun> begun_;
};

// Lists the windows of the running browsers. Scripts run for the applications not in
// `skipScripts` (and only where there is a script host); DevTools listings for the
// processes with a port that were not started for automation, taken from `early` where
// it has the one a process would be asked for.
Raw collect(const std::vector<Running>& running, const std::set<std::string>& skipScripts, bool readSessions,
            const DataDirOf& defaultDataDir, const EarlyListings* early = nullptr);
// The same over instances already inspected.
Raw collectInstances(std::vector<BrowserInstance> instances, const std::set<std::string>& skipScripts,
                     bool readSessions, const DataDirOf& defaultDataDir, const EarlyListings* early = nullptr);

// The page addresses that are open now and also in a profile's current session file,
// by standardised profile folder, sorted.
std::map<std::string, std::vector<std::string>> sessionAddresses(const Raw& raw, const DataDirOf& defaultDataDir);

// Why a browser's windows are missing.
struct Problem {
    struct NotAuthorized {
        bool operator==(const NotAuthorized&) const = default;
        auto operator<=>(const NotAuthorized&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
        auto operator<=>(const TimedOut&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
        auto operator<=>(const Failed&) const = default;
    };
    // Two or more processes of the application could not be listed through DevTools.
    struct UnlistedInstance {
        bool operator==(const UnlistedInstance&) const = default;
        auto operator<=>(const UnlistedInstance&) const = default;
    };
    // A process of the application has no DevTools port, and no script can list it.
    struct NoDevToolsPort {
        bool operator==(const NoDevToolsPort&) const = default;
        auto operator<=>(const NoDevToolsPort&) const = default;
    };
    // The browser runs, but has no way to be listed at all (Firefox has no DevTools port).
    struct NoListing {
        bool operator==(const NoListing&) const = default;
        auto operator<=>(const NoListing&) const = default;
    };
    std::variant<NotAuthorized, TimedOut, Failed, UnlistedInstance, NoDevToolsPort, NoListing> value;

    static Problem notAuthorized() { return {NotAuthorized{}}; }
    static Problem timedOut() { return {TimedOut{}}; }
    static Problem failed(std::string message) { return {Failed{std::move(message)}}; }
    static Problem unlistedInstance() { return {UnlistedInstance{}}; }
    static Problem noDevToolsPort() { return {NoDevToolsPort{}}; }
    static Problem noListing() { return {NoListing{}}; }

    // "notAuthorized", "timedOut", "failed(<message>)", "unlistedInstance", "noDevToolsPort",
    // "noListing".
    std::string text() const;

    bool operator==(const Problem&) const = default;
};

struct Issue {
    std::string desktopID;
    std::string name;  // the catalog browser's name, else the desktop id
    Problem problem;
    // Which process of the application it is about, where it runs several: its process
    // identifier and its own data folder (none for the default one).
    std::optional<std::int32_t> process;
    std::optional<std::string> dataDir;
    bool operator==(const Issue&) const = default;
};

struct Result {
    std::vector<OpenWindows::Entry> entries;
    std::vector<Issue> issues;  // in the order they were found
    bool operator==(const Result&) const = default;
};

using TitlesOf = std::function<std::vector<std::string>(std::int32_t pid)>;
using SessionURLsOf = std::function<std::set<std::string>(const BrowserProfile& profile)>;
using DesktopIDOfApp = std::function<std::optional<std::string>(const std::string& appPath)>;

// The desktop ids in the order the assembly takes them: by the earliest launch of their
// processes, then those only listed by script, sorted.
std::vector<std::string> orderedDesktopIDs(const Raw& raw);

// One entry per listed window (a window listed both ways once, from DevTools) and the
// issues of the browsers that were refused, failed, timed out or run unlisted instances.
// Where an application has no scripted listing (no script host), a process of it that is
// not listed for want of a DevTools port is an issue too, rather than windows silently
// missing (one per such process, named by its process and data folder, where the
// application runs several); so is a running browser that nothing can list. Where a
// catalog browser's windows come from two or more processes, each entry names its
// process and data folder.
// `sessionURLs` defaults to the profile's current session file.
Result assemble(const Raw& raw, const BrowserCatalog& catalog, const std::set<std::string>& refused,
                const TitlesOf& accessibilityTitles, const SessionURLsOf& sessionURLs,
                const DesktopIDOfApp& desktopIDOfApp);

}  // namespace qg::OpenWindowsCollector
