// The signal index of three Chromium profiles holding 100,000 history rows (500,000
// visits) and 20,000 cookies in Chromium 156's layout, with the empty journals Chromium
// leaves (so every database is copied before it is read). Side by side, round by round:
// copying the databases and reading the same rows with nothing else, the build as it was
// (every row kept as a record, its address parsed, then filed under a host map), the
// first build now and a refresh after one profile's history changed, each by its wall time
// and by the processor time of all the process's threads (the build reads its databases
// on several). Goals: a first build within 300 ms of wall time and within 2x the copy and
// read's processor time, a refresh within 100 ms.

#include "ChromiumProfiles.hpp"
#include "Domain/PublicSuffixList.hpp"
#include "Index/IndexBuilder.hpp"
#include "Model/URL.hpp"
#include "Readers/ChromiumReader.hpp"
#include "Support/Hash.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_map>

using namespace qg;
namespace fs = std::filesystem;

namespace {

const Timestamp now = std::chrono::system_clock::now();

struct DataSet {
    fs::path root;
    qgbench::ChromiumProfiles profiles;
    BrowserCatalog catalog;
    IndexBuilder builder;

    static fs::path folder() {
        std::string pattern = (fs::temp_directory_path() / "qg-indexbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        return pattern;
    }

    DataSet() : root(folder()), profiles(root / "chromium", 3, 100000, 5, 20000, now) {
        std::vector<BrowserProfile> list;
        for (const fs::path& path : profiles.folders) {
            BrowserProfile profile;
            profile.id = profile.name = path.filename().string();
            profile.path = path;
            list.push_back(profile);
        }
        catalog.browsers.push_back(CatalogBrowser{BrowserDefinition("chromium", "Chromium", BrowserFamily::chromium,
                                                                    "/usr/bin/chromium", std::nullopt, false, {}),
                                                  list});
        builder.psl = &PublicSuffixList::shared();
        builder.classifier = SessionClassifier(SessionClassifier::defaultKeywords(), 2592000);
        builder.historyWindow = 7776000;
    }
    ~DataSet() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

DataSet& data() {
    static DataSet set;
    return set;
}

// Copies a database with its side files into `into` and reads `sql`'s rows from the copy,
// every column of them.
size_t copyAndRead(const fs::path& database, const fs::path& into, const char* sql, int64_t start) {
    fs::create_directories(into);
    for (const char* suffix : {"", "-journal"})
        fs::copy_file(database.string() + suffix, into / (database.filename().string() + suffix),
                      fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    sqlite3_open_v2((into / database.filename()).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, start);
    size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            sqlite3_column_text(statement, column);
            bytes += size_t(sqlite3_column_bytes(statement, column));
        }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    fs::remove_all(into);
    return bytes;
}

void copyAndReadAll(const DataSet& set) {
    const int64_t start = qgbench::chromiumMicros(now - std::chrono::seconds(int64_t(set.builder.historyWindow)));
    const fs::path scratch = set.root / "copy";
    size_t bytes = 0;
    for (const fs::path& folder : set.profiles.folders) {
        bytes += copyAndRead(folder / "Network" / "Cookies", scratch,
                             "SELECT host_key, name, expires_utc, last_access_utc, is_persistent FROM cookies", 0);
        bytes += copyAndRead(folder / "History", scratch,
                             "SELECT url, last_visit_time, visit_count FROM urls WHERE last_visit_time > ?1", start);
    }
    benchmark::DoNotOptimize(bytes);
}

// The build as it was: every row kept as a record, each address parsed whole and looked
// up in a map of host names, each row's target looked up in its domain's map.
SignalIndex buildBefore(const IndexBuilder& builder, const BrowserCatalog& catalog) {
    SignalIndex index;
    index.builtAt = now;
    std::unordered_map<std::string, std::optional<std::string>> hosts;
    auto domainOf = [&](const std::string& host) -> const std::string* {
        auto it = hosts.find(host);
        if (it == hosts.end()) it = hosts.emplace(host, builder.psl->registrableDomain(host)).first;
        return it->second ? &*it->second : nullptr;
    };
    const Timestamp since =
        now - std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(builder.historyWindow));
    for (const CatalogBrowser& browser : catalog.browsers)
        for (const BrowserProfile& profile : browser.profiles) {
            const BrowserTarget target{browser.definition.id, profile.id, std::nullopt, false};
            const auto cookies = ChromiumReader::cookies(profile.path);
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
                const SessionLevel level = builder.classifier.level(groups[key], now);
                if (level == SessionLevel::none) continue;
                BrowserTarget withContainer = target;
                withContainer.container = *key.container;
                index.domains[*key.domain].sessions[std::move(withContainer)] = level;
            }
            for (const HistoryRecord& record : ChromiumReader::history(profile.path, since)) {
                auto url = URL::parse(record.url);
                if (!url) continue;
                auto name = url->host();
                if (!name || name->empty()) continue;
                const std::string* domain = domainOf(*name);
                if (!domain) continue;
                auto [it, added] = index.domains[*domain].history.try_emplace(target, HistoryStat{record.lastVisit, 0});
                if (record.lastVisit >= it->second.lastVisit) it->second.lastVisit = record.lastVisit;
                it->second.visits += record.visitCount;
            }
        }
    return index;
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The processor time of every thread of the process so far, in ms.
double processMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <class Work>
double timed(Work work, std::vector<double>* cpu = nullptr) {
    const double startCPU = processMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall = milliseconds(std::chrono::steady_clock::now() - start);
    if (cpu) cpu->push_back(processMilliseconds() - startCPU);
    return wall;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

// Each iteration is one round of the four, in turn; the counters are the medians (ms):
// the wall time of each, and (*_cpu_ms) the processor time of all threads of the copy and
// read and of the first build.
void BM_IndexSideBySide(benchmark::State& state) {
    DataSet& set = data();
    std::vector<double> copyRead, before, first, refresh, copyReadCPU, firstCPU;
    size_t domains = 0, sameIndex = 1, round = 0;
    for (auto _ : state) {
        copyRead.push_back(timed([&] { copyAndReadAll(set); }, &copyReadCPU));
        SignalIndex old;
        before.push_back(timed([&] { old = buildBefore(set.builder, set.catalog); }));
        IndexReads reads;
        SignalIndex fresh;
        first.push_back(timed([&] { fresh = set.builder.build(set.catalog, now, nullptr, &reads); }, &firstCPU));
        ++round;
        set.profiles.visit(set.profiles.folders[round % 3], "https://www.changed.example/" + std::to_string(round));
        refresh.push_back(
            timed([&] { benchmark::DoNotOptimize(set.builder.build(set.catalog, now, nullptr, &reads)); }));
        domains = fresh.domains.size();
        sameIndex = sameIndex && old.domains == fresh.domains;
    }
    state.counters["copy_read_ms"] = median(copyRead);
    state.counters["before_ms"] = median(before);
    state.counters["first_ms"] = median(first);
    state.counters["refresh_ms"] = median(refresh);
    state.counters["first_per_copy_read"] = median(first) / median(copyRead);
    state.counters["copy_read_cpu_ms"] = median(copyReadCPU);
    state.counters["first_cpu_ms"] = median(firstCPU);
    state.counters["first_cpu_per_copy_read_cpu"] = median(firstCPU) / median(copyReadCPU);
    state.counters["before_per_copy_read"] = median(before) / median(copyRead);
    state.counters["domains"] = double(domains);
    state.counters["same_index"] = double(sameIndex);
}
BENCHMARK(BM_IndexSideBySide)->Unit(benchmark::kMillisecond)->Iterations(9);

// The first build alone, and a refresh after one profile's history changed alone: for
// profilers and instruction counts (valgrind --tool=callgrind) of the build's own work.
void BM_IndexFirstBuild(benchmark::State& state) {
    DataSet& set = data();
    for (auto _ : state) {
        IndexReads reads;
        benchmark::DoNotOptimize(set.builder.build(set.catalog, now, nullptr, &reads));
    }
}
BENCHMARK(BM_IndexFirstBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexRefresh(benchmark::State& state) {
    DataSet& set = data();
    IndexReads reads;
    set.builder.build(set.catalog, now, nullptr, &reads);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        set.profiles.visit(set.profiles.folders[round % 3], "https://www.refreshed.example/" + std::to_string(round));
        state.ResumeTiming();
        benchmark::DoNotOptimize(set.builder.build(set.catalog, now, nullptr, &reads));
    }
}
BENCHMARK(BM_IndexRefresh)->Unit(benchmark::kMillisecond)->Iterations(3);
