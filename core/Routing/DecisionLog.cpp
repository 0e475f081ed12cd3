#include "Routing/DecisionLog.hpp"

#include "Support/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace qg {

namespace fs = std::filesystem;

namespace {

// Anything larger is not a log of ours.
constexpr uintmax_t maxLogBytes = 512u << 20;
constexpr size_t maxOpeningBytes = 16u << 20;
// Changes kept for changesSince; a view further behind starts over.
constexpr size_t maxChanges = 4096;
// A change waits this many times as long as the last write took (within the bounds) for
// the changes that follow, so the writer spends at most a tenth of the time writing.
constexpr int pauseFactor = 9;
constexpr std::chrono::steady_clock::duration minPause = std::chrono::milliseconds(20);
constexpr std::chrono::steady_clock::duration maxPause = std::chrono::seconds(1);

// Compact JSON with "/" written as "\/". Outside strings JSON text holds no
// slash, so every slash of the encoded text is inside a string.
std::string encode(const nlohmann::json& value) {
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

std::string encode(const LogEntry& entry) {
    nlohmann::json j = entry;
    return encode(j);
}

std::string errnoText(const std::string& what, const fs::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// Appends `text` to `file` (created 0600) and returns once it is on disk; the error text, if any.
std::optional<std::string> appendDurably(const fs::path& file, const std::string& text) {
    try {
        AtomicFile::createFolder(file.parent_path());
    } catch (const std::exception& error) {
        return error.what();
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return errnoText("cannot write", file);
    if (!AtomicFile::writeAll(fd, text) || ::fdatasync(fd) != 0) {
        auto message = errnoText("cannot write", file);
        ::close(fd);
        return message;
    }
    ::close(fd);
    return std::nullopt;
}

std::string checksumText(uint64_t checksum) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)checksum);
    return text;
}

bool isPresent(const fs::path& file) {
    std::error_code ec;
    return fs::symlink_status(file, ec).type() != fs::file_type::not_found;
}

}  // namespace

const std::string& DecisionLog::openingStoppedLine() {
    static const std::string line = "[restart] QuillGate stopped while the link was being opened; not offered again";
    return line;
}

DecisionLog::Stored DecisionLog::stored(const LogEntry& entry) {
    auto json = encode(entry);
    json.shrink_to_fit();
    return {entry.id, entry.receivedAt, entry.status, std::move(json)};
}

std::optional<LogEntry> DecisionLog::decode(const Stored& stored) {
    try {
        return LogEntry::fromJSON(nlohmann::json::parse(stored.json));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void DecisionLog::decodeInto(std::vector<LogEntry>& out, const Stored& stored) {
    if (auto entry = decode(stored)) out.push_back(std::move(*entry));
}

DecisionLog::FileVersion DecisionLog::FileVersion::of(std::string_view text) {
    // 64-bit FNV-1a over 8-byte words, then the bytes left: a check against another
    // version of the file, not against tampering.
    uint64_t h = 0xcbf29ce484222325ULL;
    constexpr uint64_t prime = 0x100000001b3ULL;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        h = (h ^ word) * prime;
        h ^= h >> 29;
    }
    for (; i < text.size(); ++i) h = (h ^ uint8_t(text[i])) * prime;
    return {text.size(), h};
}

double DecisionLog::retentionSeconds(long long days) { return double(std::max(days, 1LL)) * 86400.0; }

DecisionLog::DecisionLog(fs::path file, long long retentionDays, bool keepHistory, Clock now, size_t journalFrom)
    : file_(std::move(file)), retention_(retentionSeconds(retentionDays)), keepHistory_(keepHistory),
      now_(now ? std::move(now) : systemClock()), journalFrom_(journalFrom), pause_(minPause) {
    load();
    writer_ = std::thread([this] { writeBehind(); });
}

DecisionLog::~DecisionLog() {
    // Readers of the file find every change in it once the log is closed. Whether the
    // changes not written yet go to the journal is known only once they are written.
    flush();
    {
        std::lock_guard lock(mutex_);
        if (journalBytes_ > 0) {
            rewrite_ = true;
            save();
        }
    }
    flush();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

fs::path DecisionLog::openingFile() const {
    fs::path note = file_;
    note += ".opening";
    return note;
}

fs::path DecisionLog::journalFile() const {
    fs::path journal = file_;
    journal += ".journal";
    return journal;
}

// ---- Loading

void DecisionLog::load() {
    AtomicFile::removeLeftovers(file_);
    AtomicFile::removeLeftovers(openingFile());
    std::vector<LogEntry> loaded;
    std::optional<FileVersion> version;
    bool keepsFile = false;
    if (loadEntries(loaded, version)) {
        // The journal's changes reach the file with the first write, which is whole.
        const bool journaled = applyJournal(loaded, version);
        const auto limit = cutoff();
        bool dropped = false;
        for (auto& e : loaded) {
            if (e.receivedAt >= limit && (keepHistory_ || e.status == DecisionStatus::pending))
                append(std::move(e));
            else
                dropped = true;
        }
        bool completed = completeOpenings();
        if (writable_ && ((!keepHistory_ && dropped) || completed)) {
            lastError_ = writeWhole(contents(entries_));
            writeError_ = lastError_;
        } else if (writable_ && journaled) {
            save();
        } else if (version) {
            // The file holds what was loaded: the changes to come may go to a journal.
            fileVersion_ = version;
            keepsFile = true;
        }
        if (writable_ && !lastError_) {
            // The file holds every opening's outcome now.
            std::error_code ec;
            fs::remove(openingFile(), ec);
            openings_.clear();
        }
    }
    noteReset();
    if (keepsFile || (fileVersion_ && !lastError_ && requested_ == 0)) rewrite_ = false;
    if (!loadProblems_.empty() && !lastError_) {
        std::string joined;
        for (const auto& problem : loadProblems_) joined += (joined.empty() ? "" : "; ") + problem;
        lastError_ = joined;
    }
}

bool DecisionLog::loadEntries(std::vector<LogEntry>& loaded, std::optional<FileVersion>& version) {
    std::optional<std::string> text;
    std::string problem;
    std::error_code ec;
    auto size = fs::file_size(file_, ec);
    if (!ec && size > maxLogBytes) {
        problem = "the file is larger than " + std::to_string(maxLogBytes >> 20) + " MB";
    } else {
        try {
            text = AtomicFile::read(file_, maxLogBytes);
            if (text) version = FileVersion::of(*text);
        } catch (const std::exception& error) {
            if (isPresent(file_)) problem = error.what();  // else a missing folder: no log yet
        }
    }
    size_t outOfRange = 0;
    if (problem.empty() && text) {
        try {
            auto j = nlohmann::json::parse(*text);
            if (!j.is_array()) throw nlohmann::json::type_error::create(302, "expected an array of entries", &j);
            loaded.reserve(j.size());
            for (const auto& item : j) {
                // A time the clock cannot hold is no time at all: the entry is left out.
                if (auto at = item.find("receivedAt");
                    at != item.end() && at->is_number() && !Time::checkedFromReferenceSeconds(at->get<double>())) {
                    ++outOfRange;
                    continue;
                }
                loaded.push_back(LogEntry::fromJSON(item));
            }
        } catch (const std::exception& error) {
            problem = error.what();
            loaded.clear();
        }
    }
    if (problem.empty()) {
        if (outOfRange == 1)
            loadProblems_.push_back("1 entry with a time outside the years 1678 to 2262 was left out");
        else if (outOfRange > 1)
            loadProblems_.push_back(std::to_string(outOfRange) +
                                    " entries with a time outside the years 1678 to 2262 were left out");
        return true;
    }
    // What could not be used is never replaced: set aside, or else left alone and not written.
    if (AtomicFile::moveAside(file_) || !isPresent(file_)) {
        loadProblems_.push_back("unreadable log moved aside: " + problem);
    } else {
        writable_ = false;
        loadProblems_.push_back("unreadable log could not be moved aside, so nothing is logged to it: " + problem);
    }
    return writable_;
}

bool DecisionLog::applyJournal(std::vector<LogEntry>& loaded, const std::optional<FileVersion>& version) {
    std::optional<std::string> text;
    try {
        text = AtomicFile::read(journalFile(), maxLogBytes);
    } catch (const std::exception& error) {
        if (!isPresent(journalFile())) return false;
        // The file alone is written from now on; the journal stays for whoever looks into it.
        AtomicFile::moveAside(journalFile());
        loadProblems_.push_back(std::string("the journal of recent changes could not be read: ") + error.what());
        return false;
    }
    if (!text) return false;
    std::unordered_map<UUID, size_t> index;
    for (size_t i = 0; i < loaded.size(); ++i) index[loaded[i].id] = i;
    std::vector<bool> dropped(loaded.size(), false);
    size_t damaged = 0;
    bool applied = false;
    size_t start = 0;
    bool header = true;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) break;  // cut short by a stop while it was written: never complete
        std::string_view line(text->data() + start, end - start);
        start = end + 1;
        try {
            auto j = nlohmann::json::parse(line);
            if (header) {
                header = false;
                const auto& base = j.at("base");
                // Written for another version of the file: its changes are in the file or lost with it.
                if (!version || base.at("size").get<size_t>() != version->size ||
                    base.at("checksum").get<std::string>() != checksumText(version->checksum))
                    return true;
                continue;
            }
            if (auto drop = j.find("drop"); drop != j.end()) {
                auto id = UUID::parse(drop->get<std::string>());
                if (!id) throw std::runtime_error("bad id");
                if (auto at = index.find(*id); at != index.end()) dropped[at->second] = true;
            } else {
                auto entry = LogEntry::fromJSON(j.at("put"));
                auto [at, fresh] = index.try_emplace(entry.id, loaded.size());
                if (fresh) {
                    loaded.push_back(std::move(entry));
                    dropped.push_back(false);
                } else {
                    loaded[at->second] = std::move(entry);
                    dropped[at->second] = false;
                }
            }
            applied = true;
        } catch (const std::exception&) {
            if (header) return true;  // no stamp to trust: stale
            ++damaged;
        }
    }
    if (damaged > 0)
        loadProblems_.push_back(std::to_string(damaged) + (damaged == 1 ? " damaged line" : " damaged lines") +
                                " of the journal of recent changes left out");
    if (applied) {
        size_t kept = 0;
        for (size_t i = 0; i < loaded.size(); ++i) {
            if (dropped[i]) continue;
            if (kept != i) loaded[kept] = std::move(loaded[i]);  // never onto itself: that empties it
            ++kept;
        }
        loaded.erase(loaded.begin() + std::ptrdiff_t(kept), loaded.end());
    }
    return true;
}

bool DecisionLog::completeOpenings() {
    std::optional<std::string> text;
    try {
        text = AtomicFile::read(openingFile(), maxOpeningBytes);
    } catch (const std::exception& error) {
        if (!isPresent(openingFile())) return false;
        // Its entries may be pending in the file: both stay as they are for the next start.
        writable_ = false;
        loadProblems_.push_back(
            std::string("the note of links being opened could not be read, so nothing is logged: ") + error.what());
        return false;
    }
    if (!text) return false;
    bool changed = false;
    const auto limit = cutoff();
    size_t start = 0;
    while (start < text->size()) {
        size_t end = std::min(text->find('\n', start), text->size());
        std::string line = text->substr(start, end - start);
        start = end + 1;
        std::optional<LogEntry> parsed;
        try {
            parsed = LogEntry::fromJSON(nlohmann::json::parse(line));
        } catch (const std::exception&) {
            continue;  // cut short: the note was never complete, so the opening never began
        }
        LogEntry noted = std::move(*parsed);
        // Kept until a write of the file succeeds.
        openings_.push_back({noted.id, std::move(line) + "\n", 0});
        noted.trace.push_back(openingStoppedLine());
        auto it = find(noted.id);
        if (it != entries_.end()) {
            if (it->status != DecisionStatus::pending) continue;  // its outcome reached the file
            if (keepHistory_) {
                if (auto old = decode(*it)) replace(it, *old, noted);
            } else {
                erase(it);
            }
            changed = true;
        } else if (keepHistory_ && noted.receivedAt >= limit) {
            append(noted);  // stopped before even the entry reached the file
            changed = true;
        }
    }
    return changed;
}

// ---- Entries

Timestamp DecisionLog::cutoff() const {
    // In seconds, so that no retention, however long, overflows the clock.
    return Time::checkedFromReferenceSeconds(Time::toReferenceSeconds(now_()) - retention_).value_or(Timestamp::min());
}

DecisionLog::Entries::iterator DecisionLog::find(const UUID& id) {
    auto found = byID_.find(id);
    return found == byID_.end() ? entries_.end() : found->second;
}

DecisionLog::Entries::const_iterator DecisionLog::find(const UUID& id) const {
    return const_cast<DecisionLog*>(this)->find(id);
}

void DecisionLog::count(const LogEntry& entry, long long delta) {
    if (entry.status != DecisionStatus::pending) oldestDecided_ = std::min(oldestDecided_, entry.receivedAt);
    auto key = PickerOrdering::usageKey(entry);
    if (!key) return;
    auto& uses = usage_[*key];
    uses += delta;
    if (uses <= 0) usage_.erase(*key);
}

void DecisionLog::append(const LogEntry& entry) {
    count(entry, 1);
    noteChange(entry.id, ChangeKind::added);
    entries_.push_back(stored(entry));
    encodedBytes_ += entries_.back().json.size();
    // An id met twice (a file edited by hand) is found at its newest entry.
    byID_[entry.id] = std::prev(entries_.end());
}

void DecisionLog::replace(Entries::iterator at, const LogEntry& old, const LogEntry& entry) {
    count(old, -1);
    count(entry, 1);
    noteChange(entry.id, ChangeKind::changed);
    encodedBytes_ -= at->json.size();
    *at = stored(entry);
    encodedBytes_ += at->json.size();
}

DecisionLog::Entries::iterator DecisionLog::erase(Entries::iterator at) {
    if (auto old = decode(*at)) count(*old, -1);
    noteChange(at->id, ChangeKind::removed);
    encodedBytes_ -= at->json.size();
    forget(at);
    return entries_.erase(at);
}

void DecisionLog::forget(Entries::iterator at) {
    if (auto found = byID_.find(at->id); found != byID_.end() && found->second == at) byID_.erase(found);
}

void DecisionLog::noteChange(const UUID& id, ChangeKind kind) {
    if (!rewrite_) {
        unwritten_.push_back(id);
        // So many changes are written more cheaply as a new file.
        if (unwritten_.size() > maxChanges) rewrite_ = true;
    }
    changes_.push_back({++revision_, id, kind});
    if (changes_.size() > maxChanges) {
        floor_ = changes_.front().revision;
        changes_.pop_front();
    }
}

void DecisionLog::noteReset() {
    floor_ = ++revision_;
    changes_.clear();
    rewrite_ = true;
}

void DecisionLog::prune() {
    const auto limit = cutoff();
    if (!(oldestDecided_ < limit)) return;
    Timestamp oldest = Timestamp::max();
    for (auto it = entries_.begin(); it != entries_.end();) {
        const auto& e = *it;
        if (e.status == DecisionStatus::pending || e.receivedAt >= limit) {
            if (e.status != DecisionStatus::pending) oldest = std::min(oldest, e.receivedAt);
            ++it;
            continue;
        }
        it = erase(it);
    }
    oldestDecided_ = oldest;
}

void DecisionLog::settleOpening(const UUID& id) {
    for (auto& o : openings_)
        if (o.id == id && !o.settledAt) o.settledAt = revision_;
}

// ---- Writing

void DecisionLog::flush() const {
    std::unique_lock lock(mutex_);
    waitWritten(lock);
}

void DecisionLog::waitWritten(std::unique_lock<std::mutex>& lock) const {
    ++hurry_;
    changed_.notify_all();
    written_.wait(lock, [this] { return completed_ >= requested_; });
    --hurry_;
}

void DecisionLog::save() {
    ++requested_;
    changed_.notify_one();
}

void DecisionLog::writeBehind() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || completed_ < requested_; });
        if (completed_ >= requested_) return;  // stopping with nothing left to write
        // The changes that come during the pause are written together.
        changed_.wait_for(lock, pause_, [this] { return stopping_ || hurry_ > 0; });
        // One snapshot covers every change asked for so far.
        const uint64_t upTo = requested_;
        const uint64_t revision = revision_;
        std::optional<std::string> error = writeError_;
        if (writable_) {
            // A small log, or a journal grown to a quarter of the file, is written whole.
            std::string lines;
            bool whole = rewrite_ || encodedBytes_ < journalFrom_ || !fileVersion_;
            if (!whole) {
                lines = journalLines();
                whole = journalBytes_ + lines.size() > fileVersion_->size / 4;
            }
            std::string text = whole ? contents(entries_) : std::string();
            const bool starts = journalBytes_ == 0;
            unwritten_.clear();
            rewrite_ = false;
            lock.unlock();
            const auto started = std::chrono::steady_clock::now();
            error = whole ? writeWhole(text) : writeJournal(lines, starts);
            const auto took = std::chrono::steady_clock::now() - started;
            if (!error) dropSettledOpenings(revision);
            lock.lock();
            // After a failure the next write starts over with a new file.
            if (error) rewrite_ = true;
            pause_ = std::clamp(took * pauseFactor, minPause, maxPause);
            lastError_ = error;
        }
        const bool problemsChanged = error != writeError_;
        writeError_ = error;
        completed_ = upTo;
        written_.notify_all();
        if (problemsChanged) {
            lock.unlock();
            notifyProblems();
            lock.lock();
        }
    }
}

void DecisionLog::dropSettledOpenings(uint64_t revision) {
    std::lock_guard notes(openingMutex_);
    std::string rest;
    {
        std::lock_guard lock(mutex_);
        auto settled = [&](const Opening& o) { return o.settledAt && *o.settledAt <= revision; };
        if (std::none_of(openings_.begin(), openings_.end(), settled)) return;
        std::erase_if(openings_, settled);
        for (const auto& o : openings_) rest += o.line;
    }
    // A note that cannot be removed does no harm: the file holds the outcomes it would complete.
    try {
        if (rest.empty()) {
            std::error_code ec;
            fs::remove(openingFile(), ec);
        } else {
            AtomicFile::write(openingFile(), rest);
        }
    } catch (const std::exception&) {}
}

std::string DecisionLog::journalLines() const {
    std::string lines;
    std::unordered_set<UUID> seen;
    for (const auto& id : unwritten_) {
        if (!seen.insert(id).second) continue;
        auto it = find(id);
        if (it == entries_.end()) {
            lines += "{\"drop\":\"" + id.text() + "\"}\n";
        } else {
            lines += "{\"put\":";
            lines += it->json;
            lines += "}\n";
        }
    }
    return lines;
}

std::optional<std::string> DecisionLog::writeWhole(const std::string& text) {
    try {
        AtomicFile::write(file_, text);
    } catch (const std::exception& e) {
        return "cannot write " + file_.string() + ": " + e.what();
    }
    const auto version = FileVersion::of(text);
    // The journal's changes are all in the file now; one left behind is stale (its stamp tells).
    std::error_code ec;
    fs::remove(journalFile(), ec);
    std::lock_guard lock(mutex_);
    fileVersion_ = version;
    journalBytes_ = 0;
    return std::nullopt;
}

std::optional<std::string> DecisionLog::writeJournal(const std::string& lines, bool starts) {
    std::string text;
    if (starts) {
        FileVersion version;
        {
            std::lock_guard lock(mutex_);
            version = *fileVersion_;
        }
        text = nlohmann::json{{"base", {{"size", version.size}, {"checksum", checksumText(version.checksum)}}}}.dump() +
               "\n";
        // A journal of an earlier file would be stale.
        std::error_code ec;
        fs::remove(journalFile(), ec);
    }
    text += lines;
    if (auto error = appendDurably(journalFile(), text)) return error;
    std::lock_guard lock(mutex_);
    journalBytes_ += text.size();
    return std::nullopt;
}

std::string DecisionLog::contents(const Entries& entries) {
    size_t size = 2;
    for (const auto& s : entries) size += s.json.size() + 1;
    std::string text;
    text.reserve(size);
    text += '[';
    for (const auto& s : entries) {
        if (text.size() > 1) text += ',';
        text += s.json;
    }
    text += ']';
    return text;
}

// ---- Problems

bool DecisionLog::keepHistory() const {
    std::lock_guard lock(mutex_);
    return keepHistory_;
}

std::optional<std::string> DecisionLog::lastError() const {
    std::unique_lock lock(mutex_);
    waitWritten(lock);
    return lastError_;
}

std::vector<std::string> DecisionLog::problems() const {
    std::lock_guard lock(mutex_);
    auto out = loadProblems_;
    if (writeError_) out.push_back(*writeError_);
    return out;
}

void DecisionLog::setProblemsListener(std::function<void()> listener) {
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
}

void DecisionLog::notifyProblems() {
    std::lock_guard lock(listenerMutex_);
    if (listener_) listener_();
}

// ---- Operations

UUID DecisionLog::record(const LinkRequest& request) {
    std::lock_guard lock(mutex_);
    auto id = UUID::random();
    append(LogEntry{id, request.url, request.sourceApp, request.sourceWindow, request.receivedAt});
    prune();
    save();
    return id;
}

void DecisionLog::update(const UUID& id, const Update& change) {
    std::lock_guard lock(mutex_);
    auto it = find(id);
    if (it == entries_.end()) return;
    if (keepHistory_) {
        auto old = decode(*it);
        if (!old) return;
        LogEntry entry = *old;
        entry.status = change.status;
        if (change.target) entry.target = change.target;
        if (change.reason) entry.reason = change.reason;
        if (change.ruleID) entry.ruleID = change.ruleID;
        if (change.url) entry.url = *change.url;
        entry.trace.insert(entry.trace.end(), change.trace.begin(), change.trace.end());
        replace(it, *old, entry);
    } else if (change.status != DecisionStatus::pending) {
        erase(it);
    }
    settleOpening(id);
    save();
}

void DecisionLog::opening(const UUID& id, DecisionStatus outcome, const std::optional<BrowserTarget>& target,
                          const std::vector<std::string>& trace) {
    std::lock_guard notes(openingMutex_);
    std::string line;
    {
        std::lock_guard lock(mutex_);
        auto it = find(id);
        if (!writable_ || it == entries_.end()) return;
        auto decoded = decode(*it);
        if (!decoded) return;
        LogEntry noted = std::move(*decoded);
        noted.status = outcome;
        if (target) noted.target = target;
        if (keepHistory_) noted.trace.insert(noted.trace.end(), trace.begin(), trace.end());
        line = encode(noted) + "\n";
    }
    auto error = appendDurably(openingFile(), line);
    {
        std::lock_guard lock(mutex_);
        if (!error) {
            openings_.push_back({id, std::move(line), std::nullopt});
            return;
        }
        lastError_ = writeError_ = error;
    }
    notifyProblems();
}

std::optional<LogEntry> DecisionLog::entry(const UUID& id) const {
    std::lock_guard lock(mutex_);
    auto it = find(id);
    if (it == entries_.end()) return std::nullopt;
    return decode(*it);
}

std::vector<LogEntry> DecisionLog::recent(size_t n) const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    n = std::min(n, entries_.size());
    out.reserve(n);
    auto it = entries_.rbegin();
    for (size_t i = 0; i < n; ++i, ++it) decodeInto(out, *it);
    return out;
}

std::vector<LogEntry> DecisionLog::all() const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    out.reserve(entries_.size());
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) decodeInto(out, *it);
    return out;
}

std::vector<LogEntry> DecisionLog::unrouted() const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    for (const auto& s : entries_)
        if (s.status == DecisionStatus::pending) decodeInto(out, s);
    return out;
}

size_t DecisionLog::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

uint64_t DecisionLog::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

LogChanges DecisionLog::changesSince(uint64_t revision) const {
    std::lock_guard lock(mutex_);
    LogChanges out;
    out.revision = revision_;
    if (revision == revision_) return out;
    if (revision < floor_ || revision > revision_) {
        out.complete = true;
        out.added.reserve(entries_.size());
        for (const auto& s : entries_) decodeInto(out.added, s);
        return out;
    }
    // Each id once, in the order of its first change since then.
    struct Seen {
        UUID id;
        ChangeKind first, last;
    };
    std::vector<Seen> seen;
    std::unordered_map<UUID, size_t> index;
    auto from = std::upper_bound(changes_.begin(), changes_.end(), revision,
                                 [](uint64_t r, const Change& c) { return r < c.revision; });
    for (auto it = from; it != changes_.end(); ++it) {
        auto [at, fresh] = index.try_emplace(it->id, seen.size());
        if (fresh)
            seen.push_back({it->id, it->kind, it->kind});
        else
            seen[at->second].last = it->kind;
    }
    for (const auto& s : seen) {
        if (s.last == ChangeKind::removed) {
            if (s.first != ChangeKind::added) out.removed.push_back(s.id);
            continue;
        }
        auto found = find(s.id);
        if (found == entries_.end()) continue;
        decodeInto(s.first == ChangeKind::added ? out.added : out.changed, *found);
    }
    return out;
}

PickerOrdering::Usage DecisionLog::usage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}

void DecisionLog::setKeepHistory(bool keepHistory) {
    std::lock_guard lock(mutex_);
    if (keepHistory == keepHistory_) return;
    keepHistory_ = keepHistory;
    if (keepHistory) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->status != DecisionStatus::pending) {
            encodedBytes_ -= it->json.size();
            forget(it);
            it = entries_.erase(it);
            continue;
        }
        if (auto entry = decode(*it); entry && !entry->trace.empty()) {
            entry->trace.clear();
            encodedBytes_ -= it->json.size();
            *it = stored(*entry);
            encodedBytes_ += it->json.size();
        }
        ++it;
    }
    usage_.clear();  // pending entries count for nothing
    oldestDecided_ = Timestamp::max();
    noteReset();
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
    entries_.clear();
    byID_.clear();
    encodedBytes_ = 0;
    usage_.clear();
    oldestDecided_ = Timestamp::max();
    noteReset();
    for (auto& o : openings_)
        if (!o.settledAt) o.settledAt = revision_;
    save();
}

}  // namespace qg
