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
#include <cstring>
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

// Hosts and their registrable domains, shared by the builds of one IndexReads: each host
// is looked up in the list once, and each domain numbered once. The hosts are kept in
// one flat table (open addressing, their text in one piece of memory), so that a row
// costs a hash and, mostly, one probe.
class HostDomains {
  public:
    static constexpr uint32_t none = UINT32_MAX;

    explicit HostDomains(const PublicSuffixList& psl) : psl_(psl) {}

    // The number of a host's domain; `none` for a host without one.
    uint32_t ofHost(std::string_view host) {
        // The table is made with the first host: a build that reads no rows never touches it.
        if (slots_.empty()) slots_.resize(size_t(1) << 14);
        const uint32_t hash = uint32_t(std::hash<std::string_view>{}(host));
        size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.length == emptySlot) break;
            if (slot.hash == hash && slot.length == host.size() &&
                std::memcmp(text_.data() + slot.offset, host.data(), host.size()) == 0)
                return slot.domain;
        }
        const uint32_t domain = lookUp(host);
        if ((hosts_ + 1) * 2 > slots_.size()) grow();
        mask = slots_.size() - 1;
        size_t at = hash & mask;
        while (slots_[at].length != emptySlot) at = (at + 1) & mask;
        slots_[at] = {hash, uint32_t(text_.size()), uint32_t(host.size()), domain};
        text_.append(host);
        ++hosts_;
        return domain;
    }

    // The domain of a link's host; `none` for a link without a host or its host without one.
    uint32_t ofURL(std::string_view url) {
        if (auto host = URL::plainWebHost(url)) return host->empty() ? none : ofHost(*host);
        auto parsed = URL::parse(url);
        if (!parsed) return none;
        auto host = parsed->host();
        return host && !host->empty() ? ofHost(*host) : none;
    }

    const std::string& domain(uint32_t number) const { return domains_[number]; }
    size_t domainCount() const { return domains_.size(); }
    size_t hostCount() const { return hosts_; }

  private:
    static constexpr uint32_t emptySlot = UINT32_MAX;
    struct Slot {
        uint32_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = emptySlot;
        uint32_t domain = none;
    };

    uint32_t lookUp(std::string_view host) {
        auto found = psl_.registrableDomain(host);
        if (!found) return none;
        auto [it, added] = numbers_.try_emplace(*found, uint32_t(domains_.size()));
        if (added) domains_.push_back(std::move(*found));
        return it->second;
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.length == emptySlot) continue;
            size_t at = slot.hash & mask;
            while (slots_[at].length != emptySlot) at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    const PublicSuffixList& psl_;
    std::vector<Slot> slots_;
    std::string text_;
    size_t hosts_ = 0;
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
};

IndexReads::IndexReads() : kept_(std::make_unique<Kept>()) {}
IndexReads::~IndexReads() = default;

namespace {

using Reads = std::map<std::pair<SignalSource, std::string>, std::shared_ptr<const DatabaseRead>>;

// Hosts the table of hosts may hold beyond twice the rows kept.
constexpr size_t maxSpareHosts = 65536;
// History databases take at least this much room per address they hold.
constexpr size_t bytesPerHistoryRow = 512;

// One build's working state.
class Collector {
  public:
    Collector(const IndexBuilder& builder, Timestamp now, Timestamp since, const Reads* earlier, HostDomains& hosts)
        : builder_(builder), now_(now), since_(since), earlier_(earlier), hosts_(hosts) {
        index_.builtAt = now;
    }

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
        // A database read before mostly holds as many rows as it did then; a history read
        // for the first time is given room by its size (the room is only taken as rows come).
        const Reads::const_iterator before = earlier_ ? earlier_->find(key) : Reads::const_iterator();
        if (earlier_ && before != earlier_->end()) {
            fresh->visits.reserve(before->second->visits.size() + before->second->visits.size() / 8);
            fresh->cookies.reserve(before->second->cookies.size() + before->second->cookies.size() / 8);
        } else if (source == SignalSource::history && stamp[0].exists) {
            fresh->visits.reserve(std::clamp<size_t>(size_t(stamp[0].size) / bytesPerHistoryRow, 1024, 1 << 20));
        }
        read(*fresh);
        reads_.emplace(std::move(key), fresh);
        return fresh;
    }

    // The cookies of one profile, read from its cookie database.
    void readCookies(DatabaseRead& into, const std::vector<CookieRecord>& cookies) {
        Numbering<std::optional<std::string>, std::optional<std::string>> containers;
        into.cookies.reserve(cookies.size());
        for (const CookieRecord& cookie : cookies) {
            const uint32_t domain = hosts_.ofHost(cookie.host);
            if (domain == HostDomains::none) continue;
            const bool named = cookie.persistent && cookie.expires && sessionName(cookie.name);
            into.cookies.push_back({domain, containers.number(cookie.container, cookie.container), cookie.expires,
                                    cookie.lastAccess, cookie.persistent, named});
        }
        std::sort(into.cookies.begin(), into.cookies.end(), [](const Cookie& a, const Cookie& b) {
            return std::tie(a.domain, a.container) < std::tie(b.domain, b.container);
        });
        into.containers = containers.take();
    }

    // What takes a history read's rows into `into`.
    HistoryRows historyInto(DatabaseRead& into) {
        return {[this, &into](const HistoryRow& row) {
                    const uint32_t domain = hosts_.ofURL(row.url);
                    if (domain != HostDomains::none) into.visits.push_back({domain, row.visitCount, row.lastVisit});
                },
                [&into] { into.visits.clear(); }};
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
    Reads takeReads() { return std::move(reads_); }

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

    // Whether a cookie name holds a session keyword; a profile has few names, each
    // graded once per build.
    bool sessionName(const std::string& name) {
        auto it = sessionNames_.find(name);
        if (it == sessionNames_.end()) it = sessionNames_.emplace(name, builder_.classifier.sessionName(name)).first;
        return it->second;
    }

    const IndexBuilder& builder_;
    Timestamp now_;
    Timestamp since_;
    const Reads* earlier_;
    HostDomains& hosts_;
    SignalIndex index_;
    std::vector<DomainSignals*> byDomain_;
    std::unordered_map<std::string, bool> sessionNames_;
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
            kept.hosts.reset();
            kept.psl = self.psl;
            kept.classifier = classifier;
        }
        earlier = &kept.reads;
    }
    const Timestamp since =
        now - std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(historyWindow));
    std::optional<HostDomains> ownHosts;
    HostDomains* hosts = nullptr;
    if (reads) {
        auto& kept = reads->kept_->hosts;
        if (!kept) kept = std::make_unique<HostDomains>(*self.psl);
        hosts = kept.get();
    } else {
        hosts = &ownHosts.emplace(*self.psl);
    }
    Collector collector(self, now, since, earlier, *hosts);
    auto readHistory = [&](auto reader) {
        return [&collector, reader](DatabaseRead& into) { reader(collector.historyInto(into)); };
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
#ifdef __APPLE__
                "%@ (grant Full Disk Access to read Safari history)");
#else
                "%@ (check the permissions of the history file)");
#endif
            break;
        }
        case BrowserFamily::other: break;
        }
    }
    if (reads) {
        IndexReads::Kept& kept = *reads->kept_;
        kept.reads = collector.takeReads();
        // Hosts no kept row names any more (history that left the window, sites forgotten)
        // pile up in the table: once they far outnumber the rows, the next build starts
        // over with a new one and reads every database again.
        size_t rows = 0;
        for (const auto& [key, read] : kept.reads) rows += read->visits.size() + read->cookies.size();
        if (kept.hosts->hostCount() > 2 * rows + maxSpareHosts) {
            kept.reads.clear();
            kept.hosts.reset();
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
