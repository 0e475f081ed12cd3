#include "Index/IndexBuilder.hpp"

#include "Domain/PublicSuffixList.hpp"
#include "Model/LaunchPlatform.hpp"
#include "Model/URL.hpp"
#include "Readers/ChromiumReader.hpp"
#include "Readers/FirefoxReader.hpp"
#include "Readers/SafariReader.hpp"
#include "Support/L10n.hpp"

#include <unordered_map>

namespace qg {

namespace fs = std::filesystem;

namespace {

// One build's working state: domains looked up once per host.
class Collector {
  public:
    Collector(const IndexBuilder& builder, Timestamp now) : builder_(builder), now_(now) {
        index_.builtAt = now;
        hosts_.reserve(4096);
    }

    void addIssue(const BrowserTarget& target, SignalSource source, std::string message) {
        index_.issues.push_back({target, source, std::move(message)});
    }

    void addSessions(const std::vector<CookieRecord>& cookies, const BrowserTarget& base) {
        struct Key {
            const std::string* domain;
            const std::optional<std::string>* container;
            bool operator==(const Key& other) const {
                return *domain == *other.domain && *container == *other.container;
            }
        };
        struct KeyHash {
            size_t operator()(const Key& key) const {
                size_t seed = std::hash<std::string>{}(*key.domain);
                hashCombineValue(seed, *key.container);
                return seed;
            }
        };
        std::unordered_map<Key, std::vector<const CookieRecord*>, KeyHash> groups;
        std::vector<Key> order;
        for (const CookieRecord& cookie : cookies) {
            const std::string* domain = domainOf(cookie.host);
            if (!domain) continue;
            auto [it, added] = groups.try_emplace(Key{domain, &cookie.container});
            if (added) order.push_back(it->first);
            it->second.push_back(&cookie);
        }
        for (const Key& key : order) {
            const SessionLevel level = builder_.classifier.level(groups[key], now_);
            if (level == SessionLevel::none) continue;
            BrowserTarget target = base;
            target.container = *key.container;
            index_.domains[*key.domain].sessions[std::move(target)] = level;
        }
    }

    void addHistory(const std::vector<HistoryRecord>& records, const BrowserTarget& target) {
        for (const HistoryRecord& record : records) {
            Host* host = hostOfURL(record.url);
            if (!host) continue;
            if (!host->signals) host->signals = &index_.domains[*host->domain];
            auto [it, added] = host->signals->history.try_emplace(target, HistoryStat{record.lastVisit, 0});
            if (record.lastVisit >= it->second.lastVisit) it->second.lastVisit = record.lastVisit;
            it->second.visits += record.visitCount;
        }
    }

    SignalIndex take() { return std::move(index_); }

  private:
    // What a build knows of a host: its registrable domain, and that domain's entry once
    // it has one (map nodes never move, so the pointer stays valid).
    struct Host {
        std::optional<std::string> domain;
        DomainSignals* signals = nullptr;
    };

    Host& host(const std::string& name) {
        auto it = hosts_.find(name);
        if (it == hosts_.end()) it = hosts_.emplace(name, Host{builder_.psl->registrableDomain(name), nullptr}).first;
        return it->second;
    }

    // The registrable domain of a host; null when it has none.
    const std::string* domainOf(const std::string& name) {
        Host& found = host(name);
        return found.domain ? &*found.domain : nullptr;
    }

    Host* hostOfURL(const std::string& text) {
        auto url = URL::parse(text);
        if (!url) return nullptr;
        auto name = url->host();
        if (!name || name->empty()) return nullptr;
        Host& found = host(*name);
        return found.domain ? &found : nullptr;
    }

    const IndexBuilder& builder_;
    Timestamp now_;
    SignalIndex index_;
    std::unordered_map<std::string, Host> hosts_;
};

template <class Read, class Use>
void readSource(Collector& collector, const std::shared_ptr<IndexProgress>& progress, const BrowserTarget& target,
                SignalSource source, const std::optional<fs::path>& file, Read read, Use use,
                const char* wrap = nullptr) {
    auto reading = IndexProgress::begin(progress, {target, source, file ? file->string() : std::string()});
    try {
        use(read());
    } catch (const std::exception& error) {
        collector.addIssue(target, source, wrap ? L10n::tr(wrap, {std::string(error.what())}) : error.what());
    }
}

}  // namespace

SignalIndex IndexBuilder::build(const BrowserCatalog& catalog, Timestamp now,
                                const std::shared_ptr<IndexProgress>& progress) const {
    static const PublicSuffixList empty;
    IndexBuilder self = *this;
    if (!self.psl) self.psl = &empty;
    Collector collector(self, now);
    const Timestamp since =
        now - std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(historyWindow));
    for (const CatalogBrowser& browser : catalog.browsers) {
        const std::string& id = browser.definition.id;
        switch (browser.definition.family) {
        case BrowserFamily::chromium:
        case BrowserFamily::firefox: {
            const bool chromium = browser.definition.family == BrowserFamily::chromium;
            if (browser.profileListProblem)
                collector.addIssue({id, std::nullopt, std::nullopt, false}, SignalSource::profiles,
                                   *browser.profileListProblem);
            for (const BrowserProfile& profile : browser.profiles) {
                const BrowserTarget target{id, profile.id, std::nullopt, false};
                readSource(
                    collector, progress, target, SignalSource::cookies,
                    chromium ? ChromiumReader::cookieDatabase(profile.path) : profile.path / "cookies.sqlite",
                    [&] {
                        return chromium ? ChromiumReader::cookies(profile.path) : FirefoxReader::cookies(profile.path);
                    },
                    [&](const std::vector<CookieRecord>& cookies) { collector.addSessions(cookies, target); });
                readSource(
                    collector, progress, target, SignalSource::history,
                    profile.path / (chromium ? "History" : "places.sqlite"),
                    [&] {
                        return chromium ? ChromiumReader::history(profile.path, since)
                                        : FirefoxReader::history(profile.path, since);
                    },
                    [&](const std::vector<HistoryRecord>& records) { collector.addHistory(records, target); });
            }
            break;
        }
        case BrowserFamily::safari: {
            if (!safariHistoryDB) break;
            const BrowserTarget target{id, std::nullopt, std::nullopt, false};
            readSource(
                collector, progress, target, SignalSource::history, *safariHistoryDB,
                [&] { return SafariReader::history(*safariHistoryDB, since); },
                [&](const std::vector<HistoryRecord>& records) { collector.addHistory(records, target); },
                LaunchPlatforms::current == LaunchPlatform::macOS ? "%@ (grant Full Disk Access to read Safari history)"
                                                                  : "%@ (check the permissions of the history file)");
            break;
        }
        case BrowserFamily::other: break;
        }
    }
    return collector.take();
}

std::vector<fs::path> IndexBuilder::watchedFolders(const BrowserCatalog& catalog) const {
    std::vector<fs::path> folders;
    auto add = [&](const fs::path& folder) {
        std::error_code ec;
        if (!folder.empty() && fs::is_directory(folder, ec)) folders.push_back(folder);
    };
    for (const CatalogBrowser& browser : catalog.browsers)
        for (const BrowserProfile& profile : browser.profiles) {
            add(profile.path);
            if (browser.definition.family == BrowserFamily::chromium) add(profile.path / "Network");
        }
    if (safariHistoryDB) add(safariHistoryDB->parent_path());
    return folders;
}

}  // namespace qg
