#pragma once

// Chromium profiles for the index benchmarks, written in the table layout Chromium 156
// gives its "History" and "Cookies" databases (every table, index and meta row it
// creates), with the empty "-journal" files the browser leaves beside them.

#include "support/BrowserDatabases.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace qgbench {

inline constexpr const char* chromiumHistoryTables =
    "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
    "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,"
    "visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,"
    "last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);"
    "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER NOT NULL,"
    "from_visit INTEGER,external_referrer_url TEXT,transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,"
    "visit_duration INTEGER DEFAULT 0 NOT NULL,incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL,"
    "opener_visit INTEGER,originator_cache_guid TEXT,originator_visit_id INTEGER,originator_from_visit INTEGER,"
    "originator_opener_visit INTEGER,is_known_to_sync BOOLEAN DEFAULT FALSE NOT NULL,"
    "consider_for_ntp_most_visited BOOLEAN DEFAULT FALSE NOT NULL,visited_link_id INTEGER DEFAULT 0 NOT NULL,"
    "app_id TEXT);"
    "CREATE TABLE visit_source(id INTEGER PRIMARY KEY,source INTEGER NOT NULL);"
    "CREATE INDEX visits_url_index ON visits (url);"
    "CREATE INDEX visits_from_index ON visits (from_visit);"
    "CREATE INDEX visits_time_index ON visits (visit_time);"
    "CREATE INDEX visits_originator_id_index ON visits (originator_visit_id);"
    "CREATE TABLE keyword_search_terms (keyword_id INTEGER NOT NULL,url_id INTEGER NOT NULL,"
    "term LONGVARCHAR NOT NULL,normalized_term LONGVARCHAR NOT NULL);"
    "CREATE INDEX keyword_search_terms_index1 ON keyword_search_terms (keyword_id, normalized_term);"
    "CREATE INDEX keyword_search_terms_index2 ON keyword_search_terms (url_id);"
    "CREATE INDEX keyword_search_terms_index3 ON keyword_search_terms (term);"
    "CREATE TABLE downloads (id INTEGER PRIMARY KEY,guid VARCHAR NOT NULL,current_path LONGVARCHAR NOT NULL,"
    "target_path LONGVARCHAR NOT NULL,start_time INTEGER NOT NULL,received_bytes INTEGER NOT NULL,"
    "total_bytes INTEGER NOT NULL,state INTEGER NOT NULL,danger_type INTEGER NOT NULL,"
    "interrupt_reason INTEGER NOT NULL,hash BLOB NOT NULL,end_time INTEGER NOT NULL,opened INTEGER NOT NULL,"
    "last_access_time INTEGER NOT NULL,transient INTEGER NOT NULL,referrer VARCHAR NOT NULL,"
    "site_url VARCHAR NOT NULL,embedder_download_data VARCHAR NOT NULL,tab_url VARCHAR NOT NULL,"
    "tab_referrer_url VARCHAR NOT NULL,http_method VARCHAR NOT NULL,by_ext_id VARCHAR NOT NULL,"
    "by_ext_name VARCHAR NOT NULL,by_web_app_id VARCHAR NOT NULL,etag VARCHAR NOT NULL,"
    "last_modified VARCHAR NOT NULL,mime_type VARCHAR(255) NOT NULL,original_mime_type VARCHAR(255) NOT NULL);"
    "CREATE TABLE downloads_url_chains (id INTEGER NOT NULL,chain_index INTEGER NOT NULL,url LONGVARCHAR NOT NULL, "
    "PRIMARY KEY (id, chain_index) );"
    "CREATE TABLE downloads_slices (download_id INTEGER NOT NULL,offset INTEGER NOT NULL,"
    "received_bytes INTEGER NOT NULL,finished INTEGER NOT NULL DEFAULT 0,PRIMARY KEY (download_id, offset) );"
    "CREATE TABLE segments (id INTEGER PRIMARY KEY,name VARCHAR,url_id INTEGER NON NULL);"
    "CREATE INDEX segments_name ON segments(name);"
    "CREATE INDEX segments_url_id ON segments(url_id);"
    "CREATE TABLE segment_usage (id INTEGER PRIMARY KEY,segment_id INTEGER NOT NULL,time_slot INTEGER NOT NULL,"
    "visit_count INTEGER DEFAULT 0 NOT NULL);"
    "CREATE INDEX segment_usage_time_slot_segment_id ON segment_usage(time_slot, segment_id);"
    "CREATE INDEX segments_usage_seg_id ON segment_usage(segment_id);"
    "CREATE TABLE content_annotations(visit_id INTEGER PRIMARY KEY,visibility_score NUMERIC,"
    "floc_protected_score NUMERIC,categories VARCHAR,page_topics_model_version INTEGER,"
    "annotation_flags INTEGER NOT NULL,entities VARCHAR,related_searches VARCHAR,search_normalized_url VARCHAR,"
    "search_terms LONGVARCHAR,alternative_title VARCHAR,page_language VARCHAR,"
    "password_state INTEGER DEFAULT 0 NOT NULL,has_url_keyed_image BOOLEAN NOT NULL);"
    "CREATE TABLE context_annotations(visit_id INTEGER PRIMARY KEY,context_annotation_flags INTEGER NOT NULL,"
    "duration_since_last_visit INTEGER,page_end_reason INTEGER,total_foreground_duration INTEGER,"
    "browser_type INTEGER DEFAULT 0 NOT NULL,window_id INTEGER DEFAULT -1 NOT NULL,"
    "tab_id INTEGER DEFAULT -1 NOT NULL,task_id INTEGER DEFAULT -1 NOT NULL,root_task_id INTEGER DEFAULT -1 NOT NULL,"
    "parent_task_id INTEGER DEFAULT -1 NOT NULL,response_code INTEGER DEFAULT 0 NOT NULL);"
    "CREATE TABLE clusters(cluster_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "should_show_on_prominent_ui_surfaces BOOLEAN NOT NULL,label VARCHAR NOT NULL,raw_label VARCHAR NOT NULL,"
    "triggerability_calculated BOOLEAN NOT NULL,originator_cache_guid TEXT NOT NULL,"
    "originator_cluster_id INTEGER NOT NULL);"
    "CREATE TABLE clusters_and_visits(cluster_id INTEGER NOT NULL,visit_id INTEGER NOT NULL,"
    "score NUMERIC DEFAULT 0 NOT NULL,engagement_score NUMERIC DEFAULT 0 NOT NULL,"
    "url_for_deduping LONGVARCHAR NOT NULL,normalized_url LONGVARCHAR NOT NULL,url_for_display LONGVARCHAR NOT NULL,"
    "interaction_state INTEGER DEFAULT 0 NOT NULL,PRIMARY KEY(cluster_id,visit_id))WITHOUT ROWID;"
    "CREATE INDEX clusters_for_visit ON clusters_and_visits(visit_id);"
    "CREATE TABLE cluster_keywords(cluster_id INTEGER NOT NULL,keyword VARCHAR NOT NULL,type INTEGER NOT NULL,"
    "score NUMERIC NOT NULL,collections VARCHAR NOT NULL);"
    "CREATE INDEX cluster_keywords_cluster_id_index ON cluster_keywords(cluster_id);"
    "CREATE TABLE cluster_visit_duplicates(visit_id INTEGER NOT NULL,duplicate_visit_id INTEGER NOT NULL,"
    "PRIMARY KEY(visit_id,duplicate_visit_id))WITHOUT ROWID;"
    "CREATE TABLE visited_links(id INTEGER PRIMARY KEY AUTOINCREMENT,link_url_id INTEGER NOT NULL,"
    "top_level_url LONGVARCHAR NOT NULL,frame_url LONGVARCHAR NOT NULL,visit_count INTEGER DEFAULT 0 NOT NULL);"
    "CREATE INDEX visited_links_index ON visited_links (link_url_id, top_level_url, frame_url);"
    "CREATE TABLE history_sync_metadata (storage_key INTEGER PRIMARY KEY NOT NULL, value BLOB);"
    "CREATE TABLE journeys (journey_id TEXT PRIMARY KEY NOT NULL, title TEXT NOT NULL, emoji TEXT, overview TEXT, "
    "short_overview TEXT, creation_time_micros INTEGER NOT NULL);"
    "CREATE INDEX journeys_creation_time_idx ON journeys (creation_time_micros);"
    "CREATE TABLE journey_history_entries (journey_id TEXT NOT NULL, visit_timestamp_micros INTEGER NOT NULL, "
    "PRIMARY KEY (journey_id, visit_timestamp_micros)) WITHOUT ROWID;"
    "CREATE INDEX journey_history_entries_timestamp_idx ON journey_history_entries (visit_timestamp_micros);"
    "CREATE TABLE journey_continuation_queries (id INTEGER PRIMARY KEY, journey_id TEXT NOT NULL, "
    "title TEXT NOT NULL, prompt TEXT NOT NULL);"
    "CREATE INDEX journey_continuation_queries_journey_id_idx ON journey_continuation_queries (journey_id);"
    "CREATE TABLE journey_sync_metadata (storage_key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL);"
    "CREATE INDEX urls_url_index ON urls (url);"
    "INSERT INTO meta VALUES('mmap_status','-1'),('version','70'),('last_compatible_version','16');";

// The cookie table as the tests have it, with the index and meta rows the browser adds.
inline const std::string chromiumCookieTables =
    std::string(qgtest::chromiumCookiesSchema) +
    "CREATE UNIQUE INDEX cookies_unique_index ON cookies(host_key, top_frame_site_key, has_cross_site_ancestor, "
    "name, path, source_scheme, source_port);"
    "INSERT INTO meta VALUES('mmap_status','-1'),('version','24'),('last_compatible_version','24');";

// Microseconds since 1601, Chromium's time.
inline int64_t chromiumMicros(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() + 11644473600000000LL;
}

// Writes `profiles` Chromium profiles under `root` ("Default", "Profile 1", ...), each with
// its share of `urls` history rows (`visitsPerURL` visits each, over the last 80 days) and
// of `cookies` cookies (in "Network/Cookies"), on a few thousand sites.
class ChromiumProfiles {
  public:
    ChromiumProfiles(const std::filesystem::path& root, int profiles, int urls, int visitsPerURL, int cookies,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now())
        : now_(now) {
        for (int p = 0; p < profiles; ++p) {
            const auto folder = root / (p == 0 ? std::string("Default") : "Profile " + std::to_string(p));
            const int share = urls / profiles + (p < urls % profiles ? 1 : 0);
            const int cookieShare = cookies / profiles + (p < cookies % profiles ? 1 : 0);
            writeHistory(folder / "History", share, visitsPerURL, p);
            writeCookies(folder / "Network" / "Cookies", cookieShare, p);
            folders.push_back(folder);
        }
    }

    std::vector<std::filesystem::path> folders;

    // Adds one visited address to a profile's history, as the browser does while it runs.
    void visit(const std::filesystem::path& folder, const std::string& url) {
        Database db(folder / "History");
        const int64_t t = chromiumMicros(std::chrono::system_clock::now());
        db.exec("BEGIN");
        db.exec("INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time,hidden) VALUES('" + url +
                "','New',1,0," + std::to_string(t) + ",0)");
        db.exec("INSERT INTO visits(url,visit_time,transition,visit_duration) VALUES(last_insert_rowid()," +
                std::to_string(t) + ",805306368,0)");
        db.exec("COMMIT");
    }

  private:
    // An open database whose journal, like the browser's, is emptied rather than removed.
    class Database {
      public:
        explicit Database(const std::filesystem::path& file) {
            std::filesystem::create_directories(file.parent_path());
            if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
            exec("PRAGMA journal_mode=TRUNCATE");
        }
        ~Database() { sqlite3_close(db_); }
        void exec(const std::string& sql) {
            char* message = nullptr;
            if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
                std::string text = message ? message : "?";
                sqlite3_free(message);
                throw std::runtime_error(text);
            }
        }
        sqlite3_stmt* prepare(const char* sql) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db_));
            return statement;
        }
        // Runs the statement once; the rows it changed.
        int step(sqlite3_stmt* statement) {
            sqlite3_step(statement);
            sqlite3_reset(statement);
            return sqlite3_changes(db_);
        }

      private:
        sqlite3* db_ = nullptr;
    };

    // A host on one of 6,000 sites (a few under two-label public suffixes), most often
    // on a few hundred of them.
    std::string host() {
        static const char* suffixes[] = {"com", "org", "co.uk", "de", "com.au", "io", "net", "fr", "github.io"};
        static const char* subdomains[] = {"www.", "", "mail.", "app.", "cdn.", "docs.", "m.", "login."};
        const int site = random_() % 3 == 0 ? int(random_() % 6000) : int(random_() % 400);
        return std::string(subdomains[random_() % 8]) + "site" + std::to_string(site) + "." + suffixes[site % 9];
    }

    void writeHistory(const std::filesystem::path& file, int urls, int visitsPerURL, int profile) {
        Database db(file);
        db.exec(chromiumHistoryTables);
        db.exec("BEGIN");
        sqlite3_stmt* url = db.prepare(
            "INSERT INTO urls(id,url,title,visit_count,typed_count,last_visit_time,hidden) VALUES(?,?,?,?,0,?,0)");
        sqlite3_stmt* visit = db.prepare(
            "INSERT INTO visits(url,visit_time,from_visit,transition,segment_id,visit_duration,opener_visit,"
            "visited_link_id) VALUES(?,?,0,?,0,?,0,0)");
        for (int i = 1; i <= urls; ++i) {
            const std::string address = "https://" + host() + "/" + (i % 3 ? "article/" : "search?q=") +
                                        std::to_string(profile) + "-" + std::to_string(i) +
                                        (i % 5 ? "" : "?utm_source=feed&ref=home");
            const std::string title = "Page " + std::to_string(i) + " of the site, with a title of usual length";
            int64_t last = 0;
            for (int v = 0; v < visitsPerURL; ++v) {
                const int64_t t = chromiumMicros(now_ - std::chrono::minutes(random_() % (80 * 24 * 60)));
                last = std::max(last, t);
                sqlite3_bind_int(visit, 1, i);
                sqlite3_bind_int64(visit, 2, t);
                sqlite3_bind_int(visit, 3, v == 0 ? 805306368 : 805306376);
                sqlite3_bind_int64(visit, 4, int64_t(random_() % 600000000));
                db.step(visit);
            }
            sqlite3_bind_int(url, 1, i);
            sqlite3_bind_text(url, 2, address.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(url, 3, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(url, 4, visitsPerURL);
            sqlite3_bind_int64(url, 5, last);
            db.step(url);
        }
        sqlite3_finalize(url);
        sqlite3_finalize(visit);
        db.exec("COMMIT");
    }

    void writeCookies(const std::filesystem::path& file, int cookies, int profile) {
        static const char* names[] = {"SID",   "theme",          "_ga",  "sessionid", "lang",      "csrftoken", "NID",
                                      "prefs", "__Secure-3PSID", "_gid", "consent",   "auth_token"};
        Database db(file);
        db.exec(chromiumCookieTables);
        db.exec("BEGIN");
        sqlite3_stmt* cookie =
            db.prepare("INSERT OR IGNORE INTO cookies VALUES(?,?,'',?,'',?,'/',?,1,?,?,?,?,1,?,2,443,?,0,0)");
        std::string encrypted(48, '\0');
        // A cookie the unique index already holds is left out and another one written.
        for (int i = 0, written = 0; written < cookies; ++i) {
            const std::string name = std::string(names[i % 12]) + (i % 7 == 0 ? std::to_string(profile) : "");
            const std::string hostKey = (i % 2 ? "." : "") + host();
            for (char& c : encrypted) c = char(random_());
            const int64_t created = chromiumMicros(now_ - std::chrono::hours(random_() % (400 * 24)));
            const bool persistent = i % 10 != 0;
            sqlite3_bind_int64(cookie, 1, created + i);
            sqlite3_bind_text(cookie, 2, hostKey.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(cookie, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(cookie, 4, encrypted.data(), int(encrypted.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(cookie, 5,
                               persistent ? chromiumMicros(now_ + std::chrono::hours(random_() % (400 * 24)) -
                                                           std::chrono::hours(24 * 20))
                                          : 0);
            sqlite3_bind_int(cookie, 6, i % 3 == 0);
            sqlite3_bind_int64(cookie, 7, chromiumMicros(now_ - std::chrono::hours(random_() % (60 * 24))));
            sqlite3_bind_int(cookie, 8, persistent);
            sqlite3_bind_int(cookie, 9, persistent);
            sqlite3_bind_int(cookie, 10, int(random_() % 3));
            sqlite3_bind_int64(cookie, 11, created);
            written += db.step(cookie);
        }
        sqlite3_finalize(cookie);
        db.exec("COMMIT");
    }

    std::chrono::system_clock::time_point now_;
    std::mt19937 random_{156};
};

}  // namespace qgbench
