#include "Routing/DecisionLog.hpp"

#include "Routing/LogCodec.hpp"

#include "Support/AtomicFile.hpp"
#include "Support/L10n.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace qg {

namespace fs = std::filesystem;

namespace {

constexpr size_t maxOpeningBytes = 16u << 20;
// Changes kept for changesSince; a view further behind starts over.
constexpr size_t maxChanges = 4096;
// A change waits this many times as long as the last write took (within the bounds) for
// the changes that follow, so the writer spends at most a tenth of the time writing.
constexpr int pauseFactor = 9;
// A link's outcome usually follows its entry within the shortest pause: one write holds both
// (the inbox keeps the link meanwhile, and an entry whose link has been settled is written
// at once: LaunchIntake flushes the log before it takes the link out of the inbox).
constexpr std::chrono::steady_clock::duration minPause = std::chrono::milliseconds(250);
constexpr std::chrono::steady_clock::duration maxPause = std::chrono::seconds(1);
// A failed write is tried again after this long, twice as long after each failure that
// follows, up to the longest wait.
constexpr std::chrono::steady_clock::duration firstRetry = std::chrono::seconds(1);
constexpr std::chrono::steady_clock::duration lastRetry = std::chrono::seconds(30);
// Meanwhile, whether the folder takes files again is tried this often.
constexpr std::chrono::steady_clock::duration probeEvery = std::chrono::milliseconds(250);

// The note's lines that the program of an entry's opening was about to start, and started.
std::string spawningLine(const UUID& id) { return "{\"spawning\":\"" + id.text() + "\"}\n"; }
std::string startedLine(const UUID& id) { return "{\"started\":\"" + id.text() + "\"}\n"; }
// The note's line that the openings of an entry noted before it are settled.
std::string settledLine(const UUID& id) { return "{\"settled\":\"" + id.text() + "\"}\n"; }
// A note that has grown past this with settled openings is written anew.
constexpr off_t compactNoteFrom = 64 << 10;

// Whether a file can be made and written in `folder` now (one without a name, gone when closed).
bool folderTakesFiles(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, "x", 1) == 1;
    ::close(fd);
    return written;
}

}  // namespace

const std::string& DecisionLog::openingStoppedLine() {
    static const std::string line = "[restart] QuillGate stopped while the link was being opened; not offered again";
    return line;
}

const std::string& DecisionLog::handedOverAgainLine() {
    static const std::string line =
        "[restart] QuillGate stopped before the browser was started; the link was routed again as a new one";
    return line;
}

const std::string& DecisionLog::offeredAgainLine() {
    static const std::string line = "[restart] QuillGate stopped before the browser was started; offered again";
    return line;
}

const std::string& DecisionLog::mayBeOpenReason() {
    static const std::string reason = "May already be open: QuillGate stopped while the browser was being started";
    return reason;
}

const std::string& DecisionLog::mayBeOpenLine() {
    static const std::string line =
        "[restart] QuillGate stopped while the browser was being started; it may have the link already, so the "
        "link is offered in the picker instead of being opened again";
    return line;
}

std::string DecisionLog::mayBeOpenNote() {
    return L10n::tr("This link may already be open: QuillGate stopped while it was being opened.");
}

std::string DecisionLog::Opening::text() const {
    return line + (spawning ? spawningLine(id) : "") + (started ? startedLine(id) : "");
}

DecisionLog::DecisionLog(fs::path file, long long retentionDays, bool keepHistory, Clock now, size_t journalFrom)
    : file_(std::move(file)), retention_(retentionDays, std::move(now)), keepHistory_(keepHistory),
      journalFrom_(journalFrom), note_(openingFile()), journal_(fs::path(file_.path()) += ".journal"), pause_(minPause),
      retry_(firstRetry) {
    AtomicFile::removeLeftovers(file_.path());
    AtomicFile::removeLeftovers(openingFile());
    // Before this run notes an opening of its own next to them.
    readEarlierOpenings();
    noteReset();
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
    fs::path note = file_.path();
    note += ".opening";
    return note;
}

fs::path DecisionLog::journalFile() const { return journal_.path(); }

// ---- Loading

void DecisionLog::readEarlierOpenings() {
    std::optional<std::string> text;
    try {
        text = AtomicFile::read(openingFile(), maxOpeningBytes);
    } catch (const std::exception& error) {
        if (!LogFile::present(openingFile())) return;
        // A pipe, a device or a loop of links holds no notes of ours: it is replaced with
        // the first note (AppendFile), as a write replaces one in the place of any file of ours.
        struct stat info {};
        const bool found = ::stat(openingFile().c_str(), &info) == 0;
        if ((!found && errno == ELOOP) || (found && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))) return;
        // Its entries may be pending in the file: both stay as they are for the next start.
        writable_ = false;
        loadProblems_.push_back(
            std::string("the note of links being opened could not be read, so nothing is logged: ") + error.what());
        return;
    }
    if (!text) return;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = std::min(text->find('\n', start), text->size());
        std::string line = text->substr(start, end - start);
        start = end + 1;
        try {
            auto j = nlohmann::json::parse(line);
            if (auto settled = j.find("settled"); settled != j.end() && j.size() == 1) {
                auto id = UUID::parse(settled->get<std::string>());
                std::erase_if(earlierOpenings_, [&](const EarlierOpening& o) { return id && o.noted.id == *id; });
                continue;
            }
            const auto started = j.find("started");
            const auto spawning = j.find("spawning");
            if (j.size() == 1 && (started != j.end() || spawning != j.end())) {
                // Of the entry's latest opening noted before it.
                auto id = UUID::parse((started != j.end() ? started : spawning)->get<std::string>());
                auto noted = std::find_if(earlierOpenings_.rbegin(), earlierOpenings_.rend(),
                                          [&](const EarlierOpening& o) { return id && o.noted.id == *id; });
                if (noted != earlierOpenings_.rend()) (started != j.end() ? noted->started : noted->spawning) = true;
                continue;
            }
            auto noted = LogEntry::fromJSON(j);
            earlierOpenings_.push_back({std::move(line), std::move(noted), false});
        } catch (const std::exception&) {}  // cut short: that opening never began
    }
    // An entry noted more than once goes by its latest note.
    std::unordered_set<UUID> seen;
    for (auto o = earlierOpenings_.rbegin(); o != earlierOpenings_.rend(); ++o)
        if (seen.insert(o->noted.id).second && (o->started || o->spawning) && o->noted.launch)
            earlierOpenedLinks_.insert(*o->noted.launch);
}

void DecisionLog::load() {
    LoadedLog loaded;
    std::vector<Opening> notes;
    bool rewrite = false;
    std::optional<Timestamp> newest;
    try {
        if (file_.read(loaded, stopLoad_)) {
            // The journal's changes reach the file with the first write, which is whole.
            const bool journaled = journal_.apply(loaded, stopLoad_);
            const auto pruned = retention_.pruneLoaded(loaded.table, keepHistory_);
            newest = pruned.newest;
            const bool completed = completeOpenings(loaded, notes, pruned.limit);
            rewrite = (!keepHistory_ && pruned.dropped) || completed || journaled || !notes.empty();
        }
        if (stopLoad_) throw LoadStopped{};
    } catch (const LoadStopped&) {
        // What was read goes; the file and its notes are read again at the next start.
        {
            std::lock_guard lock(mutex_);
            loadStopped_ = true;
        }
        written_.notify_all();
        return;
    } catch (const std::exception& error) {
        loaded.table.clear();
        loaded.version.reset();
        loaded.writable = false;
        loaded.problems.push_back(std::string("the log could not be loaded, so nothing is logged to it: ") +
                                  error.what());
    }

    {
        std::lock_guard lock(mutex_);
        writable_ = writable_ && loaded.writable;
        retention_.setFileNewest(newest);
        loadProblems_.insert(loadProblems_.begin(), loaded.problems.begin(), loaded.problems.end());
        // This run's entries come after the file's.
        std::vector<UUID> fresh;
        for (const auto& s : table_.entries) fresh.push_back(s.id());
        loaded.table.takeAfter(std::move(table_));
        table_ = std::move(loaded.table);
        openings_.insert(openings_.begin(), std::make_move_iterator(notes.begin()),
                         std::make_move_iterator(notes.end()));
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
    written_.notify_all();
    notifyProblems();
}

bool DecisionLog::completeOpenings(LoadedLog& loaded, std::vector<Opening>& notes, Timestamp limit) {
    bool changed = false;
    auto& table = loaded.table;
    // An entry noted more than once goes by its latest note.
    std::unordered_map<UUID, const EarlierOpening*> latest;
    for (const auto& o : earlierOpenings_) latest[o.noted.id] = &o;
    for (const auto& o : earlierOpenings_) {
        LogEntry noted = o.noted;
        // Kept until a write of the file succeeds; one that may have started also until its
        // hand-off is released.
        const bool waits = (o.started || o.spawning) && noted.launch;
        notes.push_back({noted.id, o.line + "\n", 0, waits ? std::optional(launchOf(*noted.launch)) : std::nullopt,
                         o.spawning, o.started});
        if (latest[noted.id] != &o) continue;
        auto it = table.find(noted.id);
        std::optional<LogEntry> old;
        if (it != table.entries.end()) {
            if (it->status() != DecisionStatus::pending) continue;  // its outcome reached the file
            old = table.decode(*it);
            if (!old) continue;
        }
        if (o.started) {
            noted.trace.push_back(openingStoppedLine());
        } else if (o.spawning) {
            // Whether the browser has the link cannot be known: the user is asked.
            if (old) noted = *old;
            noted.status = DecisionStatus::pending;
            noted.target.reset();
            noted.reason = mayBeOpenReason();
            if (keepHistory_) noted.trace.push_back(mayBeOpenLine());
        } else if (noted.launch) {
            // The hand-off, still kept, brings the link again as a new one.
            noted.status = DecisionStatus::cancelled;
            noted.trace.push_back(handedOverAgainLine());
        } else {
            // Offered again as it was before its opening.
            if (!old) {
                noted.status = DecisionStatus::pending;
                noted.target.reset();
            } else {
                noted = *old;
            }
            if (keepHistory_) noted.trace.push_back(offeredAgainLine());
        }
        if (old && !noted.launch) noted.launch = old->launch;
        if (it != table.entries.end()) {
            if (keepHistory_ || noted.status == DecisionStatus::pending) {
                if (noted == *old) continue;
                table.replace(it, *old, noted);
            } else {
                table.erase(it);
            }
            changed = true;
        } else if ((keepHistory_ || noted.status == DecisionStatus::pending) && noted.receivedAt >= limit) {
            if (!keepHistory_) noted.trace.clear();
            table.append(StoredEntry::of(noted), noted);  // stopped before even the entry reached the file
            changed = true;
        }
    }
    earlierOpenings_.clear();
    return changed;
}

void DecisionLog::waitLoaded(std::unique_lock<std::mutex>& lock) const {
    written_.wait(lock, [this] { return loaded_ || loadStopped_; });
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
    noteChange(entry.id, ChangeKind::added);
    table_.append(StoredEntry::of(entry, true), entry);
}

void DecisionLog::replace(Entries::iterator at, const LogEntry& old, const LogEntry& entry) {
    noteChange(entry.id, ChangeKind::changed);
    table_.replace(at, old, entry, true);
}

DecisionLog::Entries::iterator DecisionLog::erase(Entries::iterator at) {
    noteChange(at->id(), ChangeKind::removed);
    return table_.erase(at);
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
    retention_.prune(table_, [&](Entries::iterator at) { return erase(at); });
}

void DecisionLog::settleOpening(const UUID& id) {
    for (auto& o : openings_)
        if (o.id == id && !o.settledAt) o.settledAt = revision_;
}

// ---- Writing

void DecisionLog::flush() const {
    {
        std::unique_lock lock(mutex_);
        waitLoaded(lock);
        waitWritten(lock);
    }
    removeEmptyNote();
}

void DecisionLog::removeEmptyNote() const {
    std::lock_guard notes(openingMutex_);
    {
        std::lock_guard lock(mutex_);
        if (!openings_.empty() || !writable_) return;
    }
    struct stat info {};
    if (::stat(openingFile().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) try {
            note_.remove();
        } catch (const FileError&) {
            // Left empty: the next start reads nothing from it.
        }
}

std::optional<std::string> DecisionLog::appendToNote(const std::string& lines, const std::string& unnoted) const {
    try {
        // In place of a note to append to, the note is written anew with every opening.
        note_.append(lines, false, [&] {
            std::string text;
            {
                std::lock_guard lock(mutex_);
                for (const auto& o : openings_) text += o.text();
            }
            return text + unnoted;
        });
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

void DecisionLog::waitWritten(std::unique_lock<std::mutex>& lock) const {
    ++hurry_;
    changed_.notify_all();
    written_.wait(lock, [this] { return completed_ >= requested_; });
    --hurry_;
}

void DecisionLog::save() {
    // A writer with changes still to write takes this one with them: only an idle writer
    // is woken, so that a burst of changes does not wake it during its pause for each.
    const bool idle = completed_ >= requested_;
    ++requested_;
    if (idle) changed_.notify_one();
}

void DecisionLog::writeBehind() {
    load();
    std::unique_lock lock(mutex_);
    const auto due = [this] { return stopping_ || completed_ < requested_; };
    while (true) {
        // What could not be written, to the file or to the note of openings, is tried
        // again a while later, also when nothing else changes.
        if (writable_ && (writeError_ || noteStale_)) {
            // As soon as a file can be made in the folder again, or else after the wait.
            const auto until = std::chrono::steady_clock::now() + retry_;
            bool woken = false;
            while (!(woken = changed_.wait_for(lock, probeEvery, due)) && std::chrono::steady_clock::now() < until) {
                lock.unlock();
                const bool writable = folderTakesFiles(file_.path().parent_path());
                lock.lock();
                if (writable) break;
            }
            if (!woken) ++requested_;
            retry_ = std::min(retry_ * 2, lastRetry);
        } else {
            retry_ = firstRetry;
            changed_.wait(lock, due);
        }
        if (completed_ >= requested_) return;  // stopping with nothing left to write
        // The changes that come during the pause are written together.
        changed_.wait_for(lock, pause_, [this] { return stopping_ || hurry_ > 0; });
        // One snapshot covers every change asked for so far.
        const uint64_t upTo = requested_;
        const uint64_t revision = revision_;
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
            const auto took = std::chrono::steady_clock::now() - started;
            if (!error) dropSettledOpenings(revision, true);
            lock.lock();
            if (!error) writtenRevision_ = revision;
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

void DecisionLog::dropSettledOpenings(uint64_t revision, bool keepEmpty) {
    std::lock_guard notes(openingMutex_);
    std::string rest;
    std::string settledLines;
    // The marks `rest` holds, of each opening.
    std::unordered_map<UUID, std::pair<bool, bool>> marked;
    // The note is written anew when it may lack a line, when it has grown long, or when an
    // entry settled has an opening noted later (a line settling it would settle that too).
    struct stat info {};
    bool whole = ::stat(openingFile().c_str(), &info) == 0 && info.st_size > compactNoteFrom;
    {
        std::lock_guard lock(mutex_);
        auto settled = [&](const Opening& o) {
            return o.settledAt && *o.settledAt <= revision && (!o.launch || released_.count(*o.launch));
        };
        if (!noteStale_ && std::none_of(openings_.begin(), openings_.end(), settled)) return;
        std::unordered_set<UUID> gone;
        for (const auto& o : openings_)
            if (settled(o) && gone.insert(o.id).second) settledLines += settledLine(o.id);
        std::erase_if(openings_, settled);
        for (const auto& o : openings_) {
            rest += o.text();
            marked[o.id] = {o.spawning, o.started};
            whole = whole || gone.count(o.id) > 0;
        }
        whole = whole || noteStale_;
        noteStale_ = false;
    }
    // Notes left behind complete outcomes the file already holds, but a hand-off's note
    // stops its links opening after a restart: a failure is reported until a later update works.
    std::optional<std::string> failure;
    try {
        if (rest.empty()) {
            if (keepEmpty)
                note_.empty();
            else
                note_.remove();
        } else if (!whole) {
            // Not waited for, as the note's other lines.
            if (auto error = appendToNote(settledLines)) failure = *error;
        } else {
            // Programs that started while the new note reached the disk marked the note it
            // replaces: their marks are added before it takes the note's place (a mark
            // written after that waits for that moment).
            note_.write(rest, false, [&] {
                std::string late;
                std::lock_guard lock(mutex_);
                for (const auto& o : openings_) {
                    const auto had = marked.find(o.id);
                    if (o.spawning && (had == marked.end() || !had->second.first)) late += spawningLine(o.id);
                    if (o.started && (had == marked.end() || !had->second.second)) late += startedLine(o.id);
                }
                return late;
            });
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) failure = "the note of links being opened could not be updated: " + *failure;
    {
        std::lock_guard lock(mutex_);
        // Tried again at the writer's next round.
        if (failure) noteStale_ = true;
        if (failure == openingsError_) return;
        openingsError_ = std::move(failure);
    }
    notifyProblems();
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
    if (writeError_) out.push_back(*writeError_);
    if (openingsError_) out.push_back(*openingsError_);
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
    LogEntry entry{id, request.url, request.sourceApp, request.sourceWindow, request.receivedAt};
    entry.launch = request.launch;
    append(entry);
    prune();
    save();
    return id;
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
    settleOpening(id);
    save();
}

void DecisionLog::opening(const UUID& id, DecisionStatus outcome, const std::optional<BrowserTarget>& target,
                          const std::vector<std::string>& trace) {
    std::lock_guard notes(openingMutex_);
    std::string line;
    std::optional<std::string> launch;
    {
        std::unique_lock lock(mutex_);
        auto it = findWaiting(id, lock);
        if (!writable_ || it == table_.entries.end()) return;
        auto decoded = table_.decode(*it);
        if (!decoded) return;
        LogEntry noted = std::move(*decoded);
        // A released hand-off is handed over no more: its link is noted as one of none.
        if (noted.launch && !released_.count(launchOf(*noted.launch)))
            launch = launchOf(*noted.launch);
        else
            noted.launch.reset();
        noted.status = outcome;
        if (target) noted.target = target;
        if (keepHistory_) noted.trace.insert(noted.trace.end(), trace.begin(), trace.end());
        line = LogCodec::encode(noted) + "\n";
    }
    // Not waited for: the note outlives a killed program in the system's cache. After the
    // machine stops it may be lost, and a kept hand-off of the boot before is asked about
    // instead of opened again (LaunchInbox::Entry::boot).
    auto error = appendToNote(line, line);
    {
        std::lock_guard lock(mutex_);
        // Also when the note could not take it: the next rewrite of the note brings it.
        openings_.push_back({id, std::move(line), std::nullopt, std::move(launch)});
        if (!error) return;
        noteStale_ = true;
        lastError_ = writeError_ = error;
        save();  // the writer tries again
    }
    notifyProblems();
}

void DecisionLog::spawning(const UUID& id) { mark(id, false); }

void DecisionLog::started(const UUID& id) { mark(id, true); }

void DecisionLog::mark(const UUID& id, bool started) {
    // Without the note's lock, which a rewrite of the note holds while it reaches the disk:
    // the program is starting, and the mark must be there at once. A rewrite that took the
    // notes before this adds the mark to its new note itself (see dropSettledOpenings).
    {
        std::lock_guard lock(mutex_);
        auto noted = std::find_if(openings_.rbegin(), openings_.rend(), [&](const Opening& o) { return o.id == id; });
        if (noted == openings_.rend()) return;
        bool& marked = started ? noted->started : noted->spawning;
        if (marked) return;
        marked = true;
    }
    auto error = appendToNote(started ? startedLine(id) : spawningLine(id));
    if (!error) return;
    {
        std::lock_guard lock(mutex_);
        noteStale_ = true;
        lastError_ = writeError_ = error;
        save();  // the writer tries again
    }
    notifyProblems();
}

void DecisionLog::releaseLaunches(const std::vector<std::string>& launchIDs) {
    if (launchIDs.empty()) return;
    std::optional<uint64_t> written;
    {
        std::lock_guard lock(mutex_);
        for (const auto& id : launchIDs) {
            if (!released_.insert(id).second) continue;
            releasedOrder_.push_back(id);
            if (releasedOrder_.size() > 4096) {
                released_.erase(releasedOrder_.front());
                releasedOrder_.pop_front();
            }
        }
        written = writtenRevision_;
    }
    // Those the file already holds go now; the others with the write that settles them.
    if (written) dropSettledOpenings(*written, false);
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
        if (!wanted.count(launchOf(place))) continue;
        auto entry = table_.decode(s);
        if (!entry || !entry->launch) continue;
        // A pending entry is offered again from the log: brought by its hand-off as well, the
        // one click would have two entries.
        const bool handedOver = entry->status == DecisionStatus::cancelled && !entry->trace.empty() &&
                                entry->trace.back() == handedOverAgainLine();
        if (!handedOver)
            settled.insert(*entry->launch);
        else
            settled.erase(*entry->launch);
    }
    return settled;
}

std::string DecisionLog::launchOf(const std::string& place) { return place.substr(0, place.rfind('#')); }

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
    return revision_;
}

LogChanges DecisionLog::changesSince(uint64_t revision) const {
    std::unique_lock lock(mutex_);
    waitLoaded(lock);
    LogChanges out;
    out.revision = revision_;
    if (revision == revision_) return out;
    if (revision < floor_ || revision > revision_) {
        out.complete = true;
        out.added.reserve(table_.entries.size());
        for (const auto& s : table_.entries) table_.decodeInto(out.added, s);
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
        if (found == table_.entries.end()) continue;
        table_.decodeInto(s.first == ChangeKind::added ? out.added : out.changed, *found);
    }
    return out;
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
    for (auto& o : openings_)
        if (!o.settledAt) o.settledAt = revision_;
    save();
}

}  // namespace qg
