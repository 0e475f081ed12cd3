#include "Log/DecisionLog.hpp"

#include "Log/LogCodec.hpp"

#include "Support/AtomicFile.hpp"
#include "Support/L10n.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace qg {

namespace fs = std::filesystem;

std::string DecisionLog::mayBeOpenNote() {
    return L10n::tr("This link may already be open: QuillGate stopped while it was being opened.");
}

DecisionLog::DecisionLog(fs::path file, long long retentionDays, bool keepHistory, Clock now, size_t journalFrom,
                         fs::path spareNote)
    : file_(std::move(file)), retention_(retentionDays, std::move(now)), keepHistory_(keepHistory),
      journalFrom_(journalFrom),
      notes_(fs::path(file_.path()) += ".opening", std::move(spareNote), mutex_, [this] { notifyProblems(); }),
      journal_(fs::path(file_.path()) += ".journal"), writer_(mutex_) {
    AtomicFile::removeLeftovers(file_.path());
    // Before this run notes an opening of its own next to them.
    if (std::string problem; !notes_.readEarlier(problem)) {
        // Its entries may be pending in the file: both stay as they are for the next start.
        writable_ = false;
        loadProblems_.push_back(problem);
    }
    // Once a link in the note's place is set aside: what it led to is never looked at.
    AtomicFile::removeLeftovers(openingFile());
    noteReset();
    writer_.start({[this] { load(); }, [this] { return writable_ && (writeError_ || notes_.staleLocked()); },
                   [this] { return notes_.underWayLocked(); },
                   [this](std::unique_lock<std::mutex>& lock) { return writeRound(lock); },
                   [this] { notifyProblems(); }, file_.path().parent_path()});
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
    writer_.stop();
}

// ---- Loading

void DecisionLog::load() {
    LoadedLog loaded;
    std::vector<OpeningNotes::Opening> notes;
    bool rewrite = false;
    try {
        rewrite = readFiles(loaded, notes);
    } catch (const LoadStopped&) {
        // What was read goes; the file and its notes are read again at the next start.
        {
            std::lock_guard lock(mutex_);
            loadStopped_ = true;
        }
        writer_.wakeWaiting();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        takeLoaded(loaded, std::move(notes), rewrite);
    }
    writer_.wakeWaiting();
    notifyProblems();
}

bool DecisionLog::readFiles(LoadedLog& loaded, std::vector<OpeningNotes::Opening>& notes) {
    bool rewrite = false;
    try {
        if (file_.read(loaded, stopLoad_)) {
            // The journal's changes reach the file with the first write, which is whole.
            const bool journaled = journal_.apply(loaded, stopLoad_);
            const auto pruned = retention_.pruneLoaded(loaded.table, keepHistory_);
            loaded.newest = pruned.newest;
            const bool completed = notes_.completeEarlier(loaded, keepHistory_, pruned.limit, notes);
            rewrite = (!keepHistory_ && pruned.dropped) || completed || journaled || !notes.empty();
        }
        if (stopLoad_) throw LoadStopped{};
    } catch (const std::exception& error) {
        loaded.table.clear();
        loaded.version.reset();
        loaded.writable = false;
        loaded.problems.push_back(std::string("the log could not be loaded, so nothing is logged to it: ") +
                                  error.what());
    }
    return rewrite;
}

void DecisionLog::takeLoaded(LoadedLog& loaded, std::vector<OpeningNotes::Opening>&& notes, bool rewrite) {
    writable_ = writable_ && loaded.writable;
    retention_.setFileNewest(loaded.newest);
    loadProblems_.insert(loadProblems_.begin(), loaded.problems.begin(), loaded.problems.end());
    // This run's entries come after the file's.
    std::vector<UUID> fresh;
    for (const auto& s : table_.entries) fresh.push_back(s.id());
    loaded.table.takeAfter(std::move(table_));
    table_ = std::move(loaded.table);
    notes_.takeEarlierLocked(std::move(notes));
    loaded_ = true;
    noteReset();
    if (writable_ && !rewrite && loaded.version) {
        // The file holds what was loaded: this run's entries may go to a journal.
        fileVersion_ = loaded.version;
        rewrite_ = false;
        unwritten_ = std::move(fresh);
        if (!unwritten_.empty()) save();
    } else if (writable_ && (rewrite || !fresh.empty())) {
        save();
    }
    if (!loadProblems_.empty()) {
        std::string joined;
        for (const auto& problem : loadProblems_) joined += (joined.empty() ? "" : "; ") + problem;
        lastError_ = joined;
    }
}

void DecisionLog::waitLoaded(std::unique_lock<std::mutex>& lock) const {
    writer_.waitUntil(lock, [this] { return loaded_ || loadStopped_; });
}

bool DecisionLog::isLoaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

void DecisionLog::stopLoading() { stopLoad_ = true; }

// ---- Entries

DecisionLog::Entries::iterator DecisionLog::find(const UUID& id) { return table_.find(id); }

DecisionLog::Entries::const_iterator DecisionLog::find(const UUID& id) const {
    return const_cast<DecisionLog*>(this)->find(id);
}

DecisionLog::Entries::iterator DecisionLog::findWaiting(const UUID& id, std::unique_lock<std::mutex>& lock) {
    auto it = find(id);
    if (it != table_.entries.end() || loaded_) return it;
    waitLoaded(lock);
    return find(id);
}

void DecisionLog::append(const LogEntry& entry) {
    noteChange(entry.id, LogRevisions::Kind::added);
    table_.append(StoredEntry::of(entry, true), entry);
}

void DecisionLog::replace(Entries::iterator at, const LogEntry& old, const LogEntry& entry) {
    noteChange(entry.id, LogRevisions::Kind::changed);
    table_.replace(at, old, entry, true);
}

DecisionLog::Entries::iterator DecisionLog::erase(Entries::iterator at) {
    noteChange(at->id(), LogRevisions::Kind::removed);
    return table_.erase(at);
}

void DecisionLog::noteChange(const UUID& id, LogRevisions::Kind kind) {
    if (!rewrite_) {
        unwritten_.push_back(id);
        // So many changes are written more cheaply as a new file.
        if (unwritten_.size() > LogRevisions::kept) rewrite_ = true;
    }
    revisions_.note(id, kind);
}

void DecisionLog::noteReset() {
    revisions_.reset();
    rewrite_ = true;
}

void DecisionLog::prune() {
    retention_.prune(table_, [&](Entries::iterator at) { return erase(at); });
}

// ---- Writing

void DecisionLog::flush() const { flushWith(true); }

void DecisionLog::flushBehind() const { flushWith(false); }

void DecisionLog::flushWith(bool hurry) const {
    {
        std::unique_lock lock(mutex_);
        waitLoaded(lock);
        if (hurry)
            waitWritten(lock);
        else
            writer_.waitWrittenBehind(lock);
    }
    notes_.removeIfEmpty([this] { return writable_; });
}

uint64_t DecisionLog::writeMark() const {
    std::lock_guard lock(mutex_);
    return writer_.requested();
}

void DecisionLog::afterWriteBehind(uint64_t mark, std::function<void(uint64_t written)> action) {
    std::lock_guard lock(mutex_);
    writer_.after(mark, [this, action = std::move(action)](uint64_t written) {
        notes_.removeIfEmpty([this] { return writable_; });
        action(written);
    });
}

void DecisionLog::writeAtOnce() const {
    std::lock_guard lock(mutex_);
    writer_.stopPausing();
}

void DecisionLog::waitWritten(std::unique_lock<std::mutex>& lock) const { writer_.waitWritten(lock); }

void DecisionLog::save() { writer_.request(); }

LogWriter::Round DecisionLog::writeRound(std::unique_lock<std::mutex>& lock) {
    LogWriter::Round round;
    const uint64_t revision = revisions_.revision();
    std::optional<std::string> error = writeError_;
    // A load that was stopped leaves the file as it is.
    if (writable_ && !loadStopped_) {
        // A small log, or a journal grown to a quarter of the file, is written whole.
        std::optional<std::string> lines;
        bool whole = rewrite_ || table_.encodedBytes < journalFrom_ || !fileVersion_;
        if (!whole) {
            lines = LogJournal::lines(table_, unwritten_);
            whole = !lines || journalBytes_ + lines->size() > fileVersion_->size / 4;
        }
        const auto snapshot = whole ? table_.texts() : std::vector<TextPiece>();
        const bool starts = journalBytes_ == 0;
        unwritten_.clear();
        rewrite_ = false;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        error = whole ? writeWhole(snapshot) : writeJournal(*lines, starts);
        round.took = std::chrono::steady_clock::now() - started;
        if (!error) notes_.dropSettled(revision, true);
        lock.lock();
        if (!error) writtenRevision_ = revision;
        // After a failure the next write starts over with a new file.
        if (error) rewrite_ = true;
        lastError_ = error;
    }
    round.problemsChanged = error != writeError_;
    writeError_ = error;
    return round;
}

std::optional<std::string> DecisionLog::writeWhole(const std::vector<TextPiece>& texts) {
    FileVersion version;
    try {
        version = file_.write(texts);
    } catch (const std::exception& e) {
        return "cannot write " + file_.path().string() + ": " + e.what();
    }
    // The journal's changes are all in the file now; one left behind is stale (its stamp tells).
    journal_.remove();
    std::lock_guard lock(mutex_);
    fileVersion_ = version;
    journalBytes_ = 0;
    return std::nullopt;
}

std::optional<std::string> DecisionLog::writeJournal(const std::string& lines, bool starts) {
    std::optional<FileVersion> base;
    if (starts) {
        std::lock_guard lock(mutex_);
        base = fileVersion_;
    }
    size_t written = 0;
    try {
        written = journal_.write(lines, base);
    } catch (const std::exception& error) {
        return error.what();
    }
    std::lock_guard lock(mutex_);
    journalBytes_ += written;
    return std::nullopt;
}

// ---- Problems

bool DecisionLog::keepHistory() const {
    std::lock_guard lock(mutex_);
    return keepHistory_;
}

std::optional<std::string> DecisionLog::lastError() const {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    waitWritten(lock);
    return lastError_;
}

std::vector<std::string> DecisionLog::problems() const {
    std::lock_guard lock(mutex_);
    auto out = loadProblems_;
    const auto& setAside = notes_.setAsideLocked();
    out.insert(out.end(), setAside.begin(), setAside.end());
    if (writeError_) out.push_back(*writeError_);
    if (const auto& error = notes_.errorLocked()) out.push_back(*error);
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
    LogEntry entry{UUID::random(), request.url, request.sourceApp, request.sourceWindow, request.receivedAt};
    entry.launch = request.launch;
    if (request.mayBeOpen) entry.reason = mayBeOpenReason();
    // Brought again by its hand-off: in the place of its entry cancelled for that.
    if (auto again =
            request.launch ? handedOverAgain_.extract(*request.launch) : decltype(handedOverAgain_)::node_type();
        !again.empty())
        if (auto it = find(again.mapped()); it != table_.entries.end() && it->status() == DecisionStatus::cancelled)
            if (auto old = table_.decode(*it)) {
                entry.id = old->id;
                entry.receivedAt = old->receivedAt;
                if (keepHistory_) entry.trace = {handedOverAgainLine()};
                replace(it, *old, entry);
                save();
                return entry.id;
            }
    append(entry);
    prune();
    save();
    return entry.id;
}

void DecisionLog::update(const UUID& id, const Update& change) {
    std::unique_lock lock(mutex_);
    auto it = findWaiting(id, lock);
    if (it == table_.entries.end()) return;
    if (keepHistory_) {
        auto old = table_.decode(*it);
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
    // The writer may have waited for this outcome to write it with its entry.
    if (notes_.settleLocked(id, revisions_.revision()) && !notes_.underWayLocked()) writer_.wake();
    save();
}

bool DecisionLog::opening(const UUID& id, DecisionStatus outcome, const std::optional<BrowserTarget>& target,
                          const std::vector<std::string>& trace) {
    const auto held = notes_.holdNote();
    std::string line;
    std::optional<std::string> launch;
    {
        std::unique_lock lock(mutex_);
        auto it = findWaiting(id, lock);
        if (!writable_ || it == table_.entries.end()) return true;
        auto decoded = table_.decode(*it);
        if (!decoded) return true;
        LogEntry noted = std::move(*decoded);
        launch = notes_.launchToNoteLocked(noted.launch);
        if (!launch) noted.launch.reset();
        noted.status = outcome;
        if (target) noted.target = target;
        if (keepHistory_) noted.trace.insert(noted.trace.end(), trace.begin(), trace.end());
        line = LogCodec::encode(noted) + "\n";
    }
    // Not waited for: the note outlives a killed program in the system's cache. After the
    // machine stops it may be lost, and a kept hand-off of the boot before is asked about
    // instead of opened again (LaunchInbox::Entry::boot).
    const auto written = notes_.append(line, line);
    {
        std::lock_guard lock(mutex_);
        // Also when the note could not take it: the next rewrite of the note brings it.
        notes_.addLocked({id, std::move(line), std::nullopt, std::move(launch)});
        writer_.wake();  // a pause under way now ends with this outcome
        if (!written.error) return true;
        noteFailed(*written.error);
    }
    notifyProblems();
    return written.noted;
}

void DecisionLog::spawning(const UUID& id) { mark(id, false); }

void DecisionLog::started(const UUID& id) { mark(id, true); }

void DecisionLog::mark(const UUID& id, bool started) {
    auto error = notes_.mark(id, started).error;
    if (!error) return;
    {
        std::lock_guard lock(mutex_);
        noteFailed(*error);
    }
    notifyProblems();
}

void DecisionLog::noteFailed(const std::string& error) {
    notes_.markStaleLocked();
    lastError_ = writeError_ = error;
    save();  // the writer tries again
}

void DecisionLog::releaseLaunches(const std::vector<std::string>& launchIDs) {
    if (launchIDs.empty()) return;
    std::optional<uint64_t> written;
    {
        std::lock_guard lock(mutex_);
        notes_.releaseLocked(launchIDs);
        written = writtenRevision_;
    }
    // Those the file already holds go now; the others with the write that settles them. A
    // note left with nothing is emptied, not removed: the next link appends to it, where a
    // new note would cost a synced write on that link's way (flush removes it at rest).
    if (written) notes_.dropSettled(*written, true);
}

std::set<std::string> DecisionLog::settledLinks(const std::vector<std::string>& launchIDs) const {
    std::set<std::string> settled;
    if (launchIDs.empty()) return settled;
    const std::unordered_set<std::string> wanted(launchIDs.begin(), launchIDs.end());
    static constexpr std::string_view key = "\"launch\":\"";
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    // Read from the entries' texts: only the few that name one of the hand-offs are decoded.
    for (const auto& s : table_.entries) {
        const auto text = s.json().view();
        const auto at = text.find(key);
        if (at == std::string::npos) continue;
        const auto from = at + key.size();
        const auto end = text.find('"', from);
        if (end == std::string::npos) continue;
        const std::string place(text.substr(from, end - from));
        if (!wanted.count(OpeningNotes::launchOf(place))) continue;
        auto entry = table_.decode(s);
        if (!entry || !entry->launch) continue;
        // A pending entry is offered again from the log: brought by its hand-off as well, the
        // one click would have two entries.
        const bool handedOver = entry->status == DecisionStatus::cancelled && !entry->trace.empty() &&
                                entry->trace.back() == handedOverAgainLine();
        if (!handedOver) {
            settled.insert(*entry->launch);
            handedOverAgain_.erase(*entry->launch);
        } else {
            settled.erase(*entry->launch);
            handedOverAgain_.insert_or_assign(*entry->launch, entry->id);
        }
    }
    return settled;
}

std::optional<LogEntry> DecisionLog::entry(const UUID& id) const {
    std::unique_lock lock(mutex_);
    auto it = const_cast<DecisionLog*>(this)->findWaiting(id, lock);
    if (it == table_.entries.end()) return std::nullopt;
    return table_.decode(*it);
}

std::vector<LogEntry> DecisionLog::recent(size_t n) const {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    std::vector<LogEntry> out;
    n = std::min(n, table_.entries.size());
    out.reserve(n);
    auto it = table_.entries.rbegin();
    for (size_t i = 0; i < n; ++i, ++it) table_.decodeInto(out, *it);
    return out;
}

std::vector<LogEntry> DecisionLog::all() const {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    std::vector<LogEntry> out;
    out.reserve(table_.entries.size());
    for (auto it = table_.entries.rbegin(); it != table_.entries.rend(); ++it) table_.decodeInto(out, *it);
    return out;
}

std::vector<LogEntry> DecisionLog::unrouted() const {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    std::vector<LogEntry> out;
    for (const auto& s : table_.entries)
        if (s.status() == DecisionStatus::pending) table_.decodeInto(out, s);
    return out;
}

size_t DecisionLog::size() const {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    return table_.entries.size();
}

uint64_t DecisionLog::revision() const {
    std::lock_guard lock(mutex_);
    return revisions_.revision();
}

LogChanges DecisionLog::changesSince(uint64_t revision) const {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    return revisions_.since(revision, table_);
}

PickerOrdering::Usage DecisionLog::usage() const {
    std::lock_guard lock(mutex_);
    return table_.usage;
}

void DecisionLog::setKeepHistory(bool keepHistory) {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    if (keepHistory == keepHistory_) return;
    keepHistory_ = keepHistory;
    if (keepHistory) return;
    auto& entries = table_.entries;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->status() != DecisionStatus::pending) {
            table_.encodedBytes -= it->json().size();
            table_.forget(it);
            it = entries.erase(it);
            continue;
        }
        if (auto entry = table_.decode(*it); entry && !entry->trace.empty()) {
            entry->trace.clear();
            table_.put(it, StoredEntry::of(*entry), *entry);
        }
        ++it;
    }
    table_.usage.clear();  // pending entries count for nothing
    table_.oldestDecided = Timestamp::max();
    noteReset();
    save();
}

void DecisionLog::setRetention(long long days) {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    retention_.setDays(days);
    prune();
    save();
}

void DecisionLog::clear() {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    table_.clear();
    noteReset();
    notes_.settleAllLocked(revisions_.revision());
    writer_.wake();
    save();
}

}  // namespace qg
