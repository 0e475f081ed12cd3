#include "Index/IndexBuilder.hpp"

#include "Domain/PublicSuffixList.hpp"
#include "Model/URL.hpp"
#include "Readers/ChromiumReader.hpp"
#include "Readers/FirefoxReader.hpp"
#include "Readers/SQLiteSnapshot.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>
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

// Host names, each once, in one flat table (open addressing, their text in one piece of
// memory), so that a row costs a hash and, mostly, one probe. Each host keeps the value
// it was given when first met.
class HostTable {
  public:
    // The value of `host`; `make()` gives it when the host is new.
    template <class Make>
    uint32_t find(std::string_view host, Make make) {
        // The table is made with the first host: a read of no rows never touches it.
        if (slots_.empty()) slots_.resize(size_t(1) << 15);
        const uint32_t hash = uint32_t(std::hash<std::string_view>{}(host));
        size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.length == emptySlot) break;
            if (slot.hash == hash && slot.length == host.size() &&
                std::memcmp(text_.data() + slot.offset, host.data(), host.size()) == 0)
                return slot.value;
        }
        const uint32_t value = make();
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        mask = slots_.size() - 1;
        size_t at = hash & mask;
        while (slots_[at].length != emptySlot) at = (at + 1) & mask;
        slots_[at] = {hash, uint32_t(text_.size()), uint32_t(host.size()), value};
        entries_.push_back(at);
        text_.append(host);
        return value;
    }

    size_t size() const { return entries_.size(); }
    // The hosts in the order they were met, with their values.
    template <class Each>
    void each(Each each) const {
        for (size_t at : entries_) {
            const Slot& slot = slots_[at];
            each(std::string_view(text_.data() + slot.offset, slot.length), slot.value);
        }
    }

  private:
    static constexpr uint32_t emptySlot = UINT32_MAX;
    struct Slot {
        uint32_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = emptySlot;
        uint32_t value = 0;
    };

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (size_t& entry : entries_) {
            const Slot& slot = old[entry];
            size_t at = slot.hash & mask;
            while (slots_[at].length != emptySlot) at = (at + 1) & mask;
            slots_[at] = slot;
            entry = at;
        }
    }

    std::vector<Slot> slots_;
    std::vector<size_t> entries_;  // slots in the order their hosts came
    std::string text_;
};

// The host of a history row's address: empty for an address without one.
std::string_view hostOfURL(std::string_view url, std::optional<std::string>& parsedHost) {
    if (auto host = URL::plainWebHost(url)) return *host;
    auto parsed = URL::parse(url);
    if (!parsed) return {};
    parsedHost = parsed->host();
    return parsedHost ? std::string_view(*parsedHost) : std::string_view();
}

// Hosts and their registrable domains, shared by the builds of one IndexReads: each host
// is looked up in the list once, and each domain numbered once.
class HostDomains {
  public:
    static constexpr uint32_t none = UINT32_MAX;

    explicit HostDomains(const PublicSuffixList& psl) : psl_(psl) {}

    // The number of a host's domain; `none` for a host without one.
    uint32_t ofHost(std::string_view host) {
        return hosts_.find(host, [&] { return lookUp(host); });
    }

    const std::string& domain(uint32_t number) const { return domains_[number]; }
    size_t domainCount() const { return domains_.size(); }
    size_t hostCount() const { return hosts_.size(); }

  private:
    uint32_t lookUp(std::string_view host) {
        auto found = psl_.registrableDomain(host);
        if (!found) return none;
        auto [it, added] = numbers_.try_emplace(*found, uint32_t(domains_.size()));
        if (added) domains_.push_back(std::move(*found));
        return it->second;
    }

    const PublicSuffixList& psl_;
    HostTable hosts_;
    std::vector<std::string> domains_;
    std::unordered_map<std::string, uint32_t> numbers_;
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

// A history row as kept: the address reduced to its domain's number (HostDomains).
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
// a cookie database's cookies, grouped by domain and container. Domains are numbered by
// the HostDomains the rows were read with.
struct DatabaseRead {
    DatabaseStamp stamp;
    Timestamp since;
    std::vector<std::optional<std::string>> containers;
    std::vector<Visit> visits;
    std::vector<Cookie> cookies;
};

}  // namespace

struct IndexReads::Kept {
    // What the rows depend on beside the database: the domains and the cookie names' grades.
    const PublicSuffixList* psl = nullptr;
    SessionClassifier classifier;
    std::unique_ptr<HostDomains> hosts;  // the numbers of the rows' domains
    std::map<std::pair<SignalSource, std::string>, std::shared_ptr<const DatabaseRead>> reads;
    size_t databasesRead = 0;
};

IndexReads::IndexReads() : kept_(std::make_unique<Kept>()) {}
IndexReads::~IndexReads() = default;

size_t IndexReads::databasesRead() const {
    std::lock_guard lock(mutex_);
    return kept_->databasesRead;
}

namespace {

using Reads = std::map<std::pair<SignalSource, std::string>, std::shared_ptr<const DatabaseRead>>;

// Hosts the table of hosts may hold beyond twice the rows kept.
constexpr size_t maxSpareHosts = 65536;
// History databases take at least this much room per address they hold.
constexpr size_t bytesPerHistoryRow = 512;
// Databases read at once.
constexpr unsigned maxReadThreads = 4;

// One database of a build: what it is, how it is read and what its rows add to the
// index. Databases are read side by side, each on its own with hosts of its own
// (`hosts`, numbered in the order met, the rows naming them by these numbers); their
// rows are then given the hosts' domains and added to the index in catalog order.
struct Source {
    BrowserTarget target;
    SignalSource source = SignalSource::history;
    // The issue of a browser whose profiles could not be listed: no database then.
    std::optional<std::string> listProblem;
    fs::path database;
    std::function<void(DatabaseRead&, HostTable&)> read;

    std::pair<SignalSource, std::string> key;
    DatabaseStamp stamp;
    std::shared_ptr<const DatabaseRead> rows;  // kept from an earlier build, or read now
    // A read of this build, while its rows name its own hosts.
    std::unique_ptr<DatabaseRead> fresh;
    HostTable hosts;
    std::optional<std::string> problem;
    std::exception_ptr failure;  // anything thrown that is no std::exception
};

// One build's working state.
class Collector {
  public:
    Collector(const IndexBuilder& builder, Timestamp now, Timestamp since, HostDomains& hosts)
        : builder_(builder), now_(now), since_(since), hosts_(hosts) {
        index_.builtAt = now;
    }

    void addIssue(const BrowserTarget& target, SignalSource source, std::string message) {
        index_.issues.push_back({target, source, std::move(message)});
    }

    // Gives the rows of a read of this build their domains, in the place of the read's
    // own hosts; rows of hosts without a domain go.
    std::shared_ptr<const DatabaseRead> settle(Source& source) {
        std::vector<uint32_t> domains;
        domains.reserve(source.hosts.size());
        source.hosts.each([&](std::string_view host, uint32_t) { domains.push_back(hosts_.ofHost(host)); });
        DatabaseRead& read = *source.fresh;
        std::erase_if(read.visits, [&](Visit& visit) {
            visit.domain = domains[visit.domain];
            return visit.domain == HostDomains::none;
        });
        std::erase_if(read.cookies, [&](Cookie& cookie) {
            cookie.domain = domains[cookie.domain];
            return cookie.domain == HostDomains::none;
        });
        std::sort(read.cookies.begin(), read.cookies.end(), [](const Cookie& a, const Cookie& b) {
            return std::tie(a.domain, a.container) < std::tie(b.domain, b.container);
        });
        source.hosts = {};
        return std::shared_ptr<const DatabaseRead>(std::move(source.fresh));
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
            signals(cookies[start].domain).sessions[std::move(target)] = level;
        }
    }

    void addHistory(const DatabaseRead& read, const BrowserTarget& target) {
        struct Sum {
            Timestamp lastVisit;
            int64_t visits = 0;
            bool seen = false;
        };
        std::vector<Sum> sums(hosts_.domainCount());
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
            auto [it, added] = signals(uint32_t(domain)).history.try_emplace(target, HistoryStat{sum.lastVisit, 0});
            if (sum.lastVisit >= it->second.lastVisit) it->second.lastVisit = sum.lastVisit;
            it->second.visits += sum.visits;
        }
    }

    SignalIndex take() { return std::move(index_); }

  private:
    // The index's entry of a domain, made when first asked for; each domain is looked up
    // in the index once per build.
    DomainSignals& signals(uint32_t domain) {
        if (byDomain_.size() < hosts_.domainCount()) {
            if (byDomain_.empty()) index_.domains.reserve(hosts_.domainCount());
            byDomain_.resize(hosts_.domainCount(), nullptr);
        }
        DomainSignals*& kept = byDomain_[domain];
        if (!kept) kept = &index_.domains[hosts_.domain(domain)];
        return *kept;
    }

    const IndexBuilder& builder_;
    Timestamp now_;
    Timestamp since_;
    HostDomains& hosts_;
    SignalIndex index_;
    std::vector<DomainSignals*> byDomain_;
};

// The cookies of one profile, read from its cookie database, into `into` with the hosts
// of `hosts`.
void cookiesInto(DatabaseRead& into, HostTable& hosts, const std::vector<CookieRecord>& cookies,
                 const SessionClassifier& classifier) {
    Numbering<std::optional<std::string>, std::optional<std::string>> containers;
    // A profile has few cookie names: each is graded once.
    std::unordered_map<std::string_view, bool> sessionNames;
    into.cookies.reserve(cookies.size());
    for (const CookieRecord& cookie : cookies) {
        const uint32_t host = hosts.find(cookie.host, [&] { return uint32_t(hosts.size()); });
        bool named = false;
        if (cookie.persistent && cookie.expires) {
            auto [it, added] = sessionNames.try_emplace(cookie.name, false);
            if (added) it->second = classifier.sessionName(cookie.name);
            named = it->second;
        }
        into.cookies.push_back({host, containers.number(cookie.container, cookie.container), cookie.expires,
                                cookie.lastAccess, cookie.persistent, named});
    }
    into.containers = containers.take();
}

// What takes a history read's rows into `into` with the hosts of `hosts`.
HistoryRows historyInto(DatabaseRead& into, HostTable& hosts) {
    return {[&into, &hosts](const HistoryRow& row) {
                std::optional<std::string> parsed;
                const std::string_view host = hostOfURL(row.url, parsed);
                if (host.empty()) return;
                into.visits.push_back(
                    {hosts.find(host, [&] { return uint32_t(hosts.size()); }), row.visitCount, row.lastVisit});
            },
            [&into] { into.visits.clear(); }};
}

// Reads one database of this build; a failure is kept for the issue it becomes.
void readSource(Source& source, Timestamp since, const Reads::const_iterator* before,
                const std::shared_ptr<IndexProgress>& progress) {
    try {
        auto fresh = std::make_unique<DatabaseRead>();
        fresh->stamp = source.stamp;
        fresh->since = since;
        // A database read before mostly holds as many rows as it did then; a history read
        // for the first time is given room by its size (the room is only taken as rows come).
        if (before) {
            const DatabaseRead& earlier = *(*before)->second;
            fresh->visits.reserve(earlier.visits.size() + earlier.visits.size() / 8);
            fresh->cookies.reserve(earlier.cookies.size() + earlier.cookies.size() / 8);
        } else if (source.source == SignalSource::history && source.stamp[0].exists) {
            fresh->visits.reserve(std::clamp<size_t>(size_t(source.stamp[0].size) / bytesPerHistoryRow, 1024, 1 << 20));
        }
        auto reading = IndexProgress::begin(progress, {source.target, source.source, source.database.string()});
        source.read(*fresh, source.hosts);
        source.fresh = std::move(fresh);
    } catch (const std::exception& error) {
        source.problem = error.what();
    } catch (...) {
        source.failure = std::current_exception();
    }
}

// The databases of the catalog's profiles in catalog order, with the issues of browsers
// whose profiles could not be listed among them.
std::vector<Source> sourcesOf(const BrowserCatalog& catalog, const IndexBuilder& self, Timestamp since) {
    std::vector<Source> sources;
    auto add = [&](const BrowserTarget& target, SignalSource source, const std::optional<fs::path>& database,
                   std::function<void(DatabaseRead&, HostTable&)> read) {
        if (!database) return;
        Source& added = sources.emplace_back();
        added.target = target;
        added.source = source;
        added.database = *database;
        added.read = std::move(read);
    };
    auto history = [](auto reader) {
        return [reader](DatabaseRead& into, HostTable& hosts) { reader(historyInto(into, hosts)); };
    };
    for (const CatalogBrowser& browser : catalog.browsers) {
        const std::string& id = browser.definition.id;
        switch (browser.definition.family) {
        case BrowserFamily::chromium:
        case BrowserFamily::firefox: {
            const bool chromium = browser.definition.family == BrowserFamily::chromium;
            if (browser.profileListProblem) {
                Source& issue = sources.emplace_back();
                issue.target = {id, std::nullopt, std::nullopt, false};
                issue.source = SignalSource::profiles;
                issue.listProblem = *browser.profileListProblem;
            }
            for (const BrowserProfile& profile : browser.profiles) {
                const BrowserTarget target{id, profile.id, std::nullopt, false};
                const fs::path& folder = profile.path;
                add(target, SignalSource::cookies,
                    chromium ? ChromiumReader::cookieDatabase(folder) : folder / "cookies.sqlite",
                    [chromium, &folder, &self](DatabaseRead& into, HostTable& hosts) {
                        cookiesInto(into, hosts,
                                    chromium ? ChromiumReader::cookies(folder) : FirefoxReader::cookies(folder),
                                    self.classifier);
                    });
                add(target, SignalSource::history, folder / (chromium ? "History" : "places.sqlite"),
                    history([chromium, &folder, since](const HistoryRows& rows) {
                        if (chromium)
                            ChromiumReader::history(folder, since, rows);
                        else
                            FirefoxReader::history(folder, since, rows);
                    }));
            }
            break;
        }
        case BrowserFamily::safari:
        case BrowserFamily::other: break;
        }
    }
    return sources;
}

// The databases a build reads, each with the earlier read of it that it replaces.
struct ToRead {
    std::vector<Source*> sources;
    std::vector<std::optional<Reads::const_iterator>> before;
};

// What an earlier build read is kept while its database is as it was then (and a history
// read looked back far enough); the rest is to be read.
ToRead keepEarlierReads(std::vector<Source>& sources, const Reads* earlier, Timestamp since) {
    ToRead toRead;
    for (Source& source : sources) {
        if (source.listProblem) continue;
        source.key = std::make_pair(source.source, source.database.string());
        source.stamp = stampOf(source.database);
        std::optional<Reads::const_iterator> found;
        if (earlier)
            if (auto it = earlier->find(source.key); it != earlier->end()) {
                if (it->second->stamp == source.stamp &&
                    (source.source != SignalSource::history || since >= it->second->since)) {
                    source.rows = it->second;
                    continue;
                }
                found = it;
            }
        toRead.sources.push_back(&source);
        toRead.before.push_back(found);
    }
    return toRead;
}

// Reads the databases side by side, on up to `maxReadThreads` threads.
void readAll(const ToRead& toRead, Timestamp since, const std::shared_ptr<IndexProgress>& progress) {
    auto readOne = [&](size_t i) {
        const Reads::const_iterator* was = toRead.before[i] ? &*toRead.before[i] : nullptr;
        readSource(*toRead.sources[i], since, was, progress);
    };
    const size_t count = toRead.sources.size();
    const unsigned threads =
        unsigned(std::min<size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, maxReadThreads)));
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) readOne(i);
        return;
    }
    std::atomic<size_t> next = 0;
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) readOne(i);
    };
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
    work();
}

// Adds every source's rows, or its issue, to the index in catalog order; the reads the
// next build may keep. Rethrows what a read threw that is no std::exception.
Reads addAll(Collector& collector, std::vector<Source>& sources) {
    Reads kept;
    for (Source& source : sources) {
        if (source.listProblem) {
            collector.addIssue(source.target, source.source, *source.listProblem);
            continue;
        }
        if (source.failure) std::rethrow_exception(source.failure);
        if (source.problem) {
            collector.addIssue(source.target, source.source, std::move(*source.problem));
            continue;
        }
        if (source.fresh) source.rows = collector.settle(source);
        if (source.source == SignalSource::cookies)
            collector.addSessions(*source.rows, source.target);
        else
            collector.addHistory(*source.rows, source.target);
        kept.emplace(std::move(source.key), source.rows);
    }
    return kept;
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
            kept.hosts.reset();
            kept.psl = self.psl;
            kept.classifier = classifier;
        }
        earlier = &kept.reads;
    }
    const Timestamp since =
        now - std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(historyWindow));

    auto sources = sourcesOf(catalog, self, since);
    const auto toRead = keepEarlierReads(sources, earlier, since);
    readAll(toRead, since, progress);

    std::optional<HostDomains> ownHosts;
    HostDomains* hosts = nullptr;
    if (reads) {
        auto& kept = reads->kept_->hosts;
        if (!kept) kept = std::make_unique<HostDomains>(*self.psl);
        hosts = kept.get();
        reads->kept_->databasesRead += toRead.sources.size();
    } else {
        hosts = &ownHosts.emplace(*self.psl);
    }
    Collector collector(self, now, since, *hosts);
    auto kept = addAll(collector, sources);
    if (reads) {
        IndexReads::Kept& stored = *reads->kept_;
        stored.reads = std::move(kept);
        // Hosts no kept row names any more (history that left the window, sites forgotten)
        // pile up in the table: once they far outnumber the rows, the next build starts
        // over with a new one and reads every database again.
        size_t rows = 0;
        for (const auto& [key, read] : stored.reads) rows += read->visits.size() + read->cookies.size();
        if (stored.hosts->hostCount() > 2 * rows + maxSpareHosts) {
            stored.reads.clear();
            stored.hosts.reset();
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
    return folders;
}

}  // namespace qg
