// The signal index built from three browser profiles holding 100,000 history rows and
// 20,000 cookies in all (two Chromium profiles, one Firefox profile). Target: 300 ms.

#include "Domain/PublicSuffixList.hpp"
#include "Index/IndexBuilder.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

using namespace qg;
namespace fs = std::filesystem;

namespace {

constexpr int historyRows = 100000;
constexpr int cookieRows = 20000;
constexpr int profiles = 3;
const Timestamp now = std::chrono::system_clock::now();

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// Fills `file` with `rows` rows of `insert`, whose parameters `bind` sets for row i.
template <class Bind>
void fill(const fs::path& file, const std::string& schema, const std::string& insert, int rows, Bind bind) {
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    exec(db, schema);
    exec(db, "BEGIN");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr);
    for (int i = 0; i < rows; ++i) {
        bind(statement, i);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

int64_t micros(Timestamp t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// Hosts on a few thousand sites, some under multi-label public suffixes.
std::string host(std::mt19937& random) {
    static const char* suffixes[] = {"com", "org", "co.uk", "de", "com.au", "io", "net"};
    const int site = int(random() % 4000);
    const char* sub[] = {"www.", "", "mail.", "app.", "cdn."};
    return std::string(sub[random() % 5]) + "site" + std::to_string(site) + "." + suffixes[site % 7];
}

struct Profiles {
    fs::path root;
    BrowserCatalog catalog;

    Profiles() {
        std::string pattern = (fs::temp_directory_path() / "qg-indexbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        root = pattern;
        std::mt19937 random(7);
        const auto& cookieNames =
            *new std::vector<std::string>{"SID", "theme", "_ga", "sessionid", "lang", "csrftoken", "prefs"};
        std::vector<BrowserProfile> chromium;
        for (const char* id : {"Default", "Profile 1"}) {
            const fs::path folder = root / "chromium" / id;
            fill(folder / "History",
                 "CREATE TABLE urls(id INTEGER PRIMARY KEY,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER,"
                 "last_visit_time INTEGER NOT NULL)",
                 "INSERT INTO urls(url,visit_count,last_visit_time) VALUES(?,?,?)", historyRows / profiles,
                 [&](sqlite3_stmt* s, int i) {
                     const std::string url = "https://" + host(random) + "/page/" + std::to_string(i) + "?q=1";
                     sqlite3_bind_text(s, 1, url.c_str(), -1, SQLITE_TRANSIENT);
                     sqlite3_bind_int64(s, 2, 1 + i % 9);
                     sqlite3_bind_int64(s, 3, micros(now - std::chrono::hours(i % 2000)) + 11644473600000000LL);
                 });
            fill(folder / "Cookies",
                 "CREATE TABLE cookies(host_key TEXT,name TEXT,value TEXT,expires_utc INTEGER,"
                 "last_access_utc INTEGER,is_persistent INTEGER)",
                 "INSERT INTO cookies(host_key,name,value,expires_utc,last_access_utc,is_persistent) "
                 "VALUES(?,?,'',?,?,1)",
                 cookieRows / profiles, [&](sqlite3_stmt* s, int i) {
                     const std::string h = "." + host(random);
                     sqlite3_bind_text(s, 1, h.c_str(), -1, SQLITE_TRANSIENT);
                     sqlite3_bind_text(s, 2, cookieNames[size_t(i) % cookieNames.size()].c_str(), -1, SQLITE_STATIC);
                     sqlite3_bind_int64(s, 3, micros(now + std::chrono::hours(24 * 30)) + 11644473600000000LL);
                     sqlite3_bind_int64(s, 4, micros(now - std::chrono::hours(i % 1000)) + 11644473600000000LL);
                 });
            BrowserProfile profile;
            profile.id = id;
            profile.name = id;
            profile.path = folder;
            chromium.push_back(profile);
        }
        const fs::path firefox = root / "firefox" / "abc.default";
        fill(firefox / "places.sqlite",
             "CREATE TABLE moz_places(id INTEGER PRIMARY KEY,url LONGVARCHAR,visit_count INTEGER,"
             "last_visit_date INTEGER)",
             "INSERT INTO moz_places(url,visit_count,last_visit_date) VALUES(?,?,?)",
             historyRows - 2 * (historyRows / profiles), [&](sqlite3_stmt* s, int i) {
                 const std::string url = "https://" + host(random) + "/p" + std::to_string(i);
                 sqlite3_bind_text(s, 1, url.c_str(), -1, SQLITE_TRANSIENT);
                 sqlite3_bind_int64(s, 2, 1 + i % 5);
                 sqlite3_bind_int64(s, 3, micros(now - std::chrono::hours(i % 2000)));
             });
        fill(firefox / "cookies.sqlite",
             "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY,originAttributes TEXT NOT NULL DEFAULT '',name TEXT,"
             "value TEXT,host TEXT,expiry INTEGER,lastAccessed INTEGER)",
             "INSERT INTO moz_cookies(originAttributes,name,host,expiry,lastAccessed) VALUES(?,?,?,?,?)",
             cookieRows - 2 * (cookieRows / profiles), [&](sqlite3_stmt* s, int i) {
                 const std::string h = host(random);
                 const std::string attributes = i % 4 == 0 ? "^userContextId=" + std::to_string(1 + i % 3) : "";
                 sqlite3_bind_text(s, 1, attributes.c_str(), -1, SQLITE_TRANSIENT);
                 sqlite3_bind_text(s, 2, cookieNames[size_t(i) % cookieNames.size()].c_str(), -1, SQLITE_STATIC);
                 sqlite3_bind_text(s, 3, h.c_str(), -1, SQLITE_TRANSIENT);
                 sqlite3_bind_int64(s, 4, micros(now + std::chrono::hours(24 * 30)) / 1000);
                 sqlite3_bind_int64(s, 5, micros(now - std::chrono::hours(i % 1000)));
             });
        BrowserProfile profile;
        profile.id = "default";
        profile.name = "default";
        profile.path = firefox;
        catalog.browsers.push_back(CatalogBrowser{BrowserDefinition("chromium", "Chromium", BrowserFamily::chromium,
                                                                    "/usr/bin/chromium", std::nullopt, false, {}),
                                                  chromium});
        catalog.browsers.push_back(
            CatalogBrowser{BrowserDefinition("firefox-esr", "Firefox ESR", BrowserFamily::firefox,
                                             "/usr/bin/firefox-esr", std::nullopt, false, {}),
                           {profile}});
    }
    ~Profiles() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void BM_BuildIndexOfThreeProfiles(benchmark::State& state) {
    static const Profiles data;
    IndexBuilder builder;
    builder.psl = &PublicSuffixList::shared();
    builder.classifier = SessionClassifier(SessionClassifier::defaultKeywords(), 2592000);
    builder.historyWindow = 7776000;
    size_t domains = 0;
    for (auto _ : state) {
        SignalIndex index = builder.build(data.catalog, now);
        domains = index.domains.size();
        benchmark::DoNotOptimize(index);
    }
    state.counters["domains"] = double(domains);
}
BENCHMARK(BM_BuildIndexOfThreeProfiles)->Unit(benchmark::kMillisecond);

}  // namespace
