#include "Index/IndexBuilder.hpp"

#include "Domain/PublicSuffixList.hpp"
#include "Model/LaunchPlatform.hpp"
#include "Model/URL.hpp"
#include "Readers/ChromiumReader.hpp"
#include "Readers/FirefoxReader.hpp"
#include "Readers/SQLiteSnapshot.hpp"
#include "Readers/SafariReader.hpp"
#include "Support/L10n.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace qg {

namespace fs = std::filesystem;

namespace {

// One file as its owner last left it: whether it is there, which file it is, its size
// and the times of its last change.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;  // nanoseconds
    int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// A database with its side files.
using DatabaseStamp = std::array<FileStamp, 1 + SQLiteSnapshot::sideSuffixes.size()>;

int64_t nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

FileStamp stampOf(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

DatabaseStamp stampOf(const fs::path& database) {
    DatabaseStamp stamp;
    stamp[0] = stampOf(database.string());
    for (size_t i = 0; i < SQLiteSnapshot::sideSuffixes.size(); ++i)
        stamp[i + 1] = stampOf(database.string() + SQLiteSnapshot::sideSuffixes[i]);
    return stamp;
}

// The registrable domains of hosts, each host looked up once per build. A domain is kept
// once, in place for the build: its address stands for it.
class HostDomains {
  public:
    explicit HostDomains(const PublicSuffixList& psl) : psl_(psl) { hosts_.reserve(8192); }

    // Null for a host without one.
    const std::string* ofHost(std::string_view host) {
        auto it = hosts_.find(host);
        if (it == hosts_.end()) {
            const std::string* domain = nullptr;
            if (auto found = psl_.registrableDomain(host)) domain = &*domains_.insert(std::move(*found)).first;
            it = hosts_.emplace(std::string(host), domain).first;
        }
        return it->second;
    }

    // The domain of a link's host; null for a link without a host or its host without one.
    const std::string* ofURL(std::string_view url) {
        if (auto host = URL::plainWebHost(url)) return host->empty() ? nullptr : ofHost(*host);
        auto parsed = URL::parse(url);
        if (!parsed) return nullptr;
        auto host = parsed->host();
        return host && !host->empty() ? ofHost(*host) : nullptr;
    }

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    const PublicSuffixList& psl_;
    std::unordered_map<std::string, const std::string*, Hash, std::equal_to<>> hosts_;
    std::unordered_set<std::string> domains_;
};

// A read's domains or containers, each once, numbered in the order they were met.
template <class Key, class Value>
class Numbering {
  public:
    uint32_t number(const Key& key, const Value& value) {
        auto [it, added] = numbers_.try_emplace(key, uint32_t(values_.size()));
        if (added) values_.push_back(value);
        return it->second;
    }
    void clear() {
        numbers_.clear();
        values_.clear();
    }
    std::vector<Value> take() { return std::move(values_); }

  private:
    std::unordered_map<Key, uint32_t> numbers_;
    std::vector<Value> values_;
};

// A history row as kept: the address reduced to its domain.
struct Visit {
    uint32_t domain;
    int64_t visits;
    Timestamp lastVisit;
};

// A cookie as kept: its domain and container, and what grading it needs.
struct Cookie {
    uint32_t domain;
    uint32_t container;
    std::optional<Timestamp> expires;
    std::optional<Timestamp> lastAccess;
    bool persistent;
    bool sessionName;
};

// One database's rows as builds keep them: a history's visits (those after `since`) or
// a cookie database's cookies, grouped by domain and container.
struct DatabaseRead {
    DatabaseStamp stamp;
    Timestamp since;
    std::vector<std::string> domains;
    std::vector<std::optional<std::string>> containers;
    std::vector<Visit> visits;
    std::vector<Cookie> cookies;
};

}  // namespace

struct IndexReads::Kept {
    // What the rows depend on beside the database: the domains and the cookie names' grades.
    const PublicSuffixList* psl = nullptr;
    SessionClassifier classifier;
    std::map<std::pair<SignalSource, std::string>, std::shared_ptr<const DatabaseRead>> reads;
};

IndexReads::IndexReads() : kept_(std::make_unique<Kept>()) {}
IndexReads::~IndexReads() = default;

namespace {

using Reads = std::map<std::pair<SignalSource, std::string>, std::shared_ptr<const DatabaseRead>>;

// One build's working state.
class Collector {
  public:
    Collector(const IndexBuilder& builder, Timestamp now, Timestamp since, const Reads* earlier)
        : builder_(builder), now_(now), since_(since), earlier_(earlier), hosts_(*builder.psl) {
        index_.builtAt = now;
    }

    Timestamp since() const { return since_; }
    HostDomains& hosts() { return hosts_; }

    void addIssue(const BrowserTarget& target, SignalSource source, std::string message) {
        index_.issues.push_back({target, source, std::move(message)});
    }

    // The rows of `database`: kept from an earlier build when they still hold, else read
    // by `read`. Null when the read failed.
    template <class Read>
    std::shared_ptr<const DatabaseRead> rows(SignalSource source, const fs::path& database, Read read) {
        auto key = std::make_pair(source, database.string());
        DatabaseStamp stamp = stampOf(database);
        if (earlier_)
            if (auto it = earlier_->find(key); it != earlier_->end() && it->second->stamp == stamp &&
                                               (source != SignalSource::history || since_ >= it->second->since)) {
                reads_.emplace(std::move(key), it->second);
                return it->second;
            }
        auto fresh = std::make_shared<DatabaseRead>();
        fresh->stamp = stamp;
        fresh->since = since_;
        read(*fresh);
        reads_.emplace(std::move(key), fresh);
        return fresh;
    }

    // The cookies of one profile, read from its cookie database.
    void readCookies(DatabaseRead& into, const std::vector<CookieRecord>& cookies) {
        Numbering<const std::string*, std::string> domains;
        Numbering<std::optional<std::string>, std::optional<std::string>> containers;
        into.cookies.reserve(cookies.size());
        for (const CookieRecord& cookie : cookies) {
            const std::string* domain = hosts_.ofHost(cookie.host);
            if (!domain) continue;
            const bool named = cookie.persistent && cookie.expires && builder_.classifier.sessionName(cookie.name);
            into.cookies.push_back({domains.number(domain, *domain),
                                    containers.number(cookie.container, cookie.container), cookie.expires,
                                    cookie.lastAccess, cookie.persistent, named});
        }
        std::sort(into.cookies.begin(), into.cookies.end(), [](const Cookie& a, const Cookie& b) {
            return std::tie(a.domain, a.container) < std::tie(b.domain, b.container);
        });
        into.domains = domains.take();
        into.containers = containers.take();
    }

    // What takes a history read's rows into `into`.
    HistoryRows historyInto(DatabaseRead& into, Numbering<const std::string*, std::string>& domains) {
        return {[this, &into, &domains](const HistoryRow& row) {
                    if (const std::string* domain = hosts_.ofURL(row.url))
                        into.visits.push_back({domains.number(domain, *domain), row.visitCount, row.lastVisit});
                },
                [&into, &domains] {
                    into.visits.clear();
                    domains.clear();
                }};
    }

    void addSessions(const DatabaseRead& read, const BrowserTarget& base) {
        const auto& cookies = read.cookies;
        for (size_t start = 0, end = 0; start < cookies.size(); start = end) {
            SessionLevel level = SessionLevel::none;
            for (end = start; end < cookies.size() && cookies[end].domain == cookies[start].domain &&
                              cookies[end].container == cookies[start].container;
                 ++end) {
                const Cookie& c = cookies[end];
                if (level != SessionLevel::strong)
                    level = std::max(
                        level, builder_.classifier.level(c.expires, c.lastAccess, c.persistent, c.sessionName, now_));
            }
            if (level == SessionLevel::none) continue;
            BrowserTarget target = base;
            target.container = read.containers[cookies[start].container];
            index_.domains[read.domains[cookies[start].domain]].sessions[std::move(target)] = level;
        }
    }

    void addHistory(const DatabaseRead& read, const BrowserTarget& target) {
        struct Sum {
            Timestamp lastVisit;
            int64_t visits = 0;
            bool seen = false;
        };
        std::vector<Sum> sums(read.domains.size());
        // Rows kept from a build that looked further back: only those after this build's start.
        const bool older = since_ > read.since;
        for (const Visit& visit : read.visits) {
            if (older && !(visit.lastVisit > since_)) continue;
            Sum& sum = sums[visit.domain];
            if (!sum.seen || visit.lastVisit >= sum.lastVisit) sum.lastVisit = visit.lastVisit;
            sum.seen = true;
            sum.visits += visit.visits;
        }
        for (size_t domain = 0; domain < sums.size(); ++domain) {
            const Sum& sum = sums[domain];
            if (!sum.seen) continue;
            auto [it, added] =
                index_.domains[read.domains[domain]].history.try_emplace(target, HistoryStat{sum.lastVisit, 0});
            if (sum.lastVisit >= it->second.lastVisit) it->second.lastVisit = sum.lastVisit;
            it->second.visits += sum.visits;
        }
    }

    SignalIndex take() { return std::move(index_); }
    Reads takeReads() { return std::move(reads_); }

  private:
    const IndexBuilder& builder_;
    Timestamp now_;
    Timestamp since_;
    const Reads* earlier_;
    HostDomains hosts_;
    SignalIndex index_;
    Reads reads_;
};

// Reads one database (or takes it as kept) and adds what it holds with `use`; a read that
// fails becomes an issue. Noted in `progress` while it is read.
template <class Read, class Use>
void addSource(Collector& collector, const std::shared_ptr<IndexProgress>& progress, const BrowserTarget& target,
               SignalSource source, const std::optional<fs::path>& database, Read read, Use use,
               const char* wrap = nullptr) {
    if (!database) return;
    std::shared_ptr<const DatabaseRead> rows;
    try {
        rows = collector.rows(source, *database, [&](DatabaseRead& into) {
            auto reading = IndexProgress::begin(progress, {target, source, database->string()});
            read(into);
        });
    } catch (const std::exception& error) {
        collector.addIssue(target, source, wrap ? L10n::tr(wrap, {std::string(error.what())}) : error.what());
        return;
    }
    use(*rows);
}

}  // namespace

SignalIndex IndexBuilder::build(const BrowserCatalog& catalog, Timestamp now,
                                const std::shared_ptr<IndexProgress>& progress, IndexReads* reads) const {
    static const PublicSuffixList empty;
    IndexBuilder self = *this;
    if (!self.psl) self.psl = &empty;
    std::unique_lock<std::mutex> holding;
    const Reads* earlier = nullptr;
    if (reads) {
        holding = std::unique_lock(reads->mutex_);
        IndexReads::Kept& kept = *reads->kept_;
        if (kept.psl != self.psl || !(kept.classifier == classifier)) {
            kept.reads.clear();
            kept.psl = self.psl;
            kept.classifier = classifier;
        }
        earlier = &kept.reads;
    }
    const Timestamp since =
        now - std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(historyWindow));
    Collector collector(self, now, since, earlier);
    auto readHistory = [&](auto reader) {
        return [&collector, reader](DatabaseRead& into) {
            Numbering<const std::string*, std::string> domains;
            reader(collector.historyInto(into, domains));
            into.domains = domains.take();
        };
    };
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
                addSource(
                    collector, progress, target, SignalSource::cookies,
                    chromium ? ChromiumReader::cookieDatabase(profile.path) : profile.path / "cookies.sqlite",
                    [&](DatabaseRead& into) {
                        collector.readCookies(into, chromium ? ChromiumReader::cookies(profile.path)
                                                             : FirefoxReader::cookies(profile.path));
                    },
                    [&](const DatabaseRead& rows) { collector.addSessions(rows, target); });
                addSource(collector, progress, target, SignalSource::history,
                          profile.path / (chromium ? "History" : "places.sqlite"),
                          readHistory([&](const HistoryRows& rows) {
                              if (chromium)
                                  ChromiumReader::history(profile.path, since, rows);
                              else
                                  FirefoxReader::history(profile.path, since, rows);
                          }),
                          [&](const DatabaseRead& rows) { collector.addHistory(rows, target); });
            }
            break;
        }
        case BrowserFamily::safari: {
            if (!safariHistoryDB) break;
            const BrowserTarget target{id, std::nullopt, std::nullopt, false};
            addSource(
                collector, progress, target, SignalSource::history, *safariHistoryDB,
                readHistory([&](const HistoryRows& rows) { SafariReader::history(*safariHistoryDB, since, rows); }),
                [&](const DatabaseRead& rows) { collector.addHistory(rows, target); },
                LaunchPlatforms::current == LaunchPlatform::macOS ? "%@ (grant Full Disk Access to read Safari history)"
                                                                  : "%@ (check the permissions of the history file)");
            break;
        }
        case BrowserFamily::other: break;
        }
    }
    if (reads) reads->kept_->reads = collector.takeReads();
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
