/*
 * Keeps the link log in memory and mirrors it to one JSON file through a writer thread. Callers
 * change the entries under the mutex and raise a request counter; the writer turns the entries
 * into text under the same mutex, writes it with the mutex released, then raises the completed
 * counter. Comparing the two counters is how waiting callers know that the file has caught up.
 * Loading runs in the constructor before the thread starts, so it needs no lock.
 */
#include "App/DecisionLog.hpp"

#include "Support/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qg {

namespace fs = std::filesystem;

namespace {

// Anything larger is not a log of ours.
constexpr uintmax_t maxLogBytes = 512u << 20;

// Compact JSON with "/" written as "\/". Outside strings JSON text holds no
// slash, so every slash of the encoded text is inside a string.
std::string encode(const nlohmann::json& value) {
    // The replace handler swaps invalid UTF-8 for the replacement character, where the default
    // handler would throw out of a call that promises not to.
    auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto slashes = std::count(text.begin(), text.end(), '/');
    if (slashes == 0) return text;
    std::string out;
    out.reserve(text.size() + size_t(slashes));
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// The file is built from the JSON text alone, so an entry changed without passing through here
// again would be written in its old form.
DecisionLog::Stored DecisionLog::stored(LogEntry entry) {
    nlohmann::json j = entry;
    auto json = encode(j);
    return {std::move(entry), std::move(json)};
}

// Zero and negative values become one day: 0 gives 86400 seconds, 30 gives 2592000.
double DecisionLog::retentionSeconds(long long days) { return double(std::max(days, 1LL)) * 86400.0; }

DecisionLog::DecisionLog(fs::path file, long long retentionDays, bool keepHistory, Clock now)
    : file_(std::move(file)), retention_(retentionSeconds(retentionDays)), keepHistory_(keepHistory),
      now_(now ? std::move(now) : systemClock()) {
    load();
    // Started last: the thread uses the entries, counters and file path, which must be complete by
    // then.
    writer_ = std::thread([this] { writeBehind(); });
}

DecisionLog::~DecisionLog() {
    flush();
    {
        // Set under the mutex, so the writer cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Joined before the members go, since the thread uses them, and destroying a thread that is
    // still joinable ends the program.
    writer_.join();
}

void DecisionLog::flush() const {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return completed_ >= requested_; });
}

void DecisionLog::writeBehind() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || completed_ < requested_; });
        if (completed_ >= requested_) return;  // stopping with nothing left to write
        // One snapshot covers every change asked for so far.
        uint64_t upTo = requested_;
        // Built while the mutex is held, so the text is consistent; only the slow disk write runs
        // unlocked, and callers can go on changing entries meanwhile.
        std::string text = contents(entries_);
        lock.unlock();
        auto error = writeText(text, file_);
        lock.lock();
        // Assigned on success too, which clears an earlier error, including one left by load().
        lastError_ = error;
        // Not requested_, which may have grown during the write: with 3 requests at the snapshot
        // and 5 now, this stores 3 and the loop writes again. It advances after a failed write as
        // well, or flush() would wait forever; the change then reaches the file with the next
        // write that succeeds.
        completed_ = upTo;
        written_.notify_all();
    }
}

void DecisionLog::load() {
    std::optional<std::string> contents;
    std::string problem;
    try {
        std::error_code ec;
        auto size = fs::file_size(file_, ec);
        if (!ec && size > maxLogBytes)
            problem = "the file is larger than " + std::to_string(maxLogBytes >> 20) + " MB";
        else
            contents = AtomicFile::read(file_, maxLogBytes);
    } catch (const std::exception&) {
        return;  // missing or unreadable: an empty log, no error
    }
    std::vector<LogEntry> loaded;
    if (problem.empty() && contents) {
        try {
            auto j = nlohmann::json::parse(*contents);
            // Thrown so that valid JSON of the wrong shape takes the same path as text that does
            // not parse.
            if (!j.is_array()) throw nlohmann::json::type_error::create(302, "expected an array of entries", &j);
            loaded.reserve(j.size());
            for (const auto& item : j) loaded.push_back(LogEntry::fromJSON(item));
        } catch (const std::exception& e) {
            problem = e.what();
            // All or nothing: one bad entry discards those decoded before it, and the whole file
            // is moved aside below.
            loaded.clear();
        }
    }
    if (!problem.empty()) {
        lastError_ = "unreadable log moved aside: " + problem;
        // Moved away first, because the next save would otherwise replace the file's contents with
        // the new, nearly empty log.
        AtomicFile::moveAside(file_);
        return;
    }
    auto cutoff = now_() - std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(retention_));
    bool dropped = false;
    for (auto& e : loaded) {
        if (e.receivedAt >= cutoff && (keepHistory_ || e.status == DecisionStatus::pending))
            entries_.push_back(stored(std::move(e)));
        else
            dropped = true;
    }
    // With history off, dropped entries must leave the disk at once. With history on, they stay in
    // the file until the next change rewrites it. The direct write is possible because the writer
    // thread is not running yet.
    if (!keepHistory_ && dropped) {
        if (auto error = write(entries_, file_)) lastError_ = error;
    }
}

bool DecisionLog::keepHistory() const {
    std::lock_guard lock(mutex_);
    return keepHistory_;
}

std::optional<std::string> DecisionLog::lastError() const {
    std::unique_lock lock(mutex_);
    // Waits on the lock already held; calling flush() here would lock the same mutex twice.
    written_.wait(lock, [this] { return completed_ >= requested_; });
    return lastError_;
}

// Needs the mutex held and changes memory only, so callers follow it with save(). An entry
// received exactly at the cutoff is kept, as in load().
void DecisionLog::prune() {
    auto cutoff = now_() - std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(retention_));
    std::erase_if(entries_, [&](const Stored& s) {
        return s.entry.receivedAt < cutoff && s.entry.status != DecisionStatus::pending;
    });
}

void DecisionLog::save() {
    ++requested_;
    // One wake-up is enough, as only the writer thread waits on this condition.
    changed_.notify_one();
}

std::optional<std::string> DecisionLog::write(const std::vector<Stored>& entries, const fs::path& file) {
    return writeText(contents(entries), file);
}

std::string DecisionLog::contents(const std::vector<Stored>& entries) {
    // Two brackets plus one comma per entry, an upper bound: texts of 10 and 20 bytes reserve 34
    // and use 33. An empty log gives "[]".
    size_t size = 2;
    for (const auto& s : entries) size += s.json.size() + 1;
    std::string text;
    text.reserve(size);
    text += '[';
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) text += ',';
        text += entries[i].json;
    }
    text += ']';
    return text;
}

std::optional<std::string> DecisionLog::writeText(const std::string& text, const fs::path& file) {
    try {
        AtomicFile::write(file, text);
    } catch (const std::exception& e) {
        // Errors become text here, since an exception leaving the writer thread would end the
        // program.
        return "cannot write " + file.string() + ": " + e.what();
    }
    return std::nullopt;
}

UUID DecisionLog::record(const LinkRequest& request) {
    std::lock_guard lock(mutex_);
    auto id = UUID::random();
    LogEntry entry{id, request.url, request.sourceApp, request.sourceWindow, request.receivedAt};
    entries_.push_back(stored(std::move(entry)));
    // Old entries go when a new link arrives or the retention changes; update() does not prune, so
    // an old entry that has just been decided stays until then.
    prune();
    save();
    return id;
}

void DecisionLog::update(const UUID& id, DecisionStatus status, const std::optional<BrowserTarget>& target,
                         const std::optional<std::string>& reason, const std::vector<std::string>& trace,
                         const std::optional<std::string>& ruleID, const std::optional<URL>& url) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Stored& s) { return s.entry.id == id; });
    // Returns before save(), so an unknown id causes no write.
    if (it == entries_.end()) return;
    if (keepHistory_) {
        // Moved out, changed and stored again, so that the JSON text is encoded anew. Values not
        // given keep what an earlier update set.
        auto entry = std::move(it->entry);
        entry.status = status;
        if (target) entry.target = target;
        if (reason) entry.reason = reason;
        if (ruleID) entry.ruleID = ruleID;
        if (url) entry.url = *url;
        entry.trace.insert(entry.trace.end(), trace.begin(), trace.end());
        *it = stored(std::move(entry));
    } else if (status != DecisionStatus::pending) {
        entries_.erase(it);
    }
    save();
}

std::optional<LogEntry> DecisionLog::entry(const UUID& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& s : entries_)
        if (s.entry.id == id) return s.entry;
    return std::nullopt;
}

std::vector<LogEntry> DecisionLog::recent(size_t n) const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    // Keeps the iterator arithmetic below inside the vector when more entries are asked for than
    // exist.
    n = std::min(n, entries_.size());
    out.reserve(n);
    for (auto it = entries_.rbegin(); it != entries_.rbegin() + std::ptrdiff_t(n); ++it) out.push_back(it->entry);
    return out;
}

std::vector<LogEntry> DecisionLog::all() const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    out.reserve(entries_.size());
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) out.push_back(it->entry);
    return out;
}

std::vector<LogEntry> DecisionLog::unrouted() const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    for (const auto& s : entries_)
        if (s.entry.status == DecisionStatus::pending) out.push_back(s.entry);
    return out;
}

void DecisionLog::setKeepHistory(bool keepHistory) {
    std::lock_guard lock(mutex_);
    if (keepHistory == keepHistory_) return;
    keepHistory_ = keepHistory;
    if (keepHistory) return;
    std::vector<Stored> kept;
    for (auto& s : entries_) {
        // Decided entries are dropped whatever their age.
        if (s.entry.status != DecisionStatus::pending) continue;
        if (s.entry.trace.empty()) {
            kept.push_back(std::move(s));
        } else {
            // The trace is part of the encoded entry, so this one needs new text; entries without
            // a trace keep theirs.
            s.entry.trace.clear();
            kept.push_back(stored(std::move(s.entry)));
        }
    }
    entries_ = std::move(kept);
    save();
}

void DecisionLog::setRetention(long long days) {
    std::lock_guard lock(mutex_);
    retention_ = retentionSeconds(days);
    prune();
    save();
}

void DecisionLog::clear() {
    std::lock_guard lock(mutex_);
    // Pending entries go too, and a later update() for one of them is ignored.
    entries_.clear();
    save();
}

}  // namespace qg
