#include "Log/OpeningNotes.hpp"

#include "Log/LogCodec.hpp"
#include "Support/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace qg {

namespace fs = std::filesystem;

namespace {

constexpr size_t maxNoteBytes = 16u << 20;
// A note that has grown past this with settled openings is written anew.
constexpr off_t compactNoteFrom = 64 << 10;
// Released hand-offs remembered.
constexpr size_t maxReleased = 4096;

// The note's lines that the program of an entry's opening was about to start, and started.
std::string spawningLine(const UUID& id) { return "{\"spawning\":\"" + id.text() + "\"}\n"; }
std::string startedLine(const UUID& id) { return "{\"started\":\"" + id.text() + "\"}\n"; }
// The note's line that the openings of an entry noted before it are settled.
std::string settledLine(const UUID& id) { return "{\"settled\":\"" + id.text() + "\"}\n"; }

}  // namespace

const std::string& OpeningNotes::openingStoppedLine() {
    static const std::string line = "[restart] QuillGate stopped while the link was being opened; not offered again";
    return line;
}

const std::string& OpeningNotes::handedOverAgainLine() {
    static const std::string line =
        "[restart] QuillGate stopped before the browser was started; the link was routed again";
    return line;
}

const std::string& OpeningNotes::offeredAgainLine() {
    static const std::string line = "[restart] QuillGate stopped before the browser was started; offered again";
    return line;
}

const std::string& OpeningNotes::mayBeOpenReason() {
    static const std::string reason = "May already be open: QuillGate stopped while the browser was being started";
    return reason;
}

const std::string& OpeningNotes::mayBeOpenLine() {
    static const std::string line =
        "[restart] QuillGate stopped while the browser was being started; it may have the link already, so the "
        "link is offered in the picker instead of being opened again";
    return line;
}

std::string OpeningNotes::launchOf(const std::string& place) { return place.substr(0, place.rfind('#')); }

std::string OpeningNotes::Opening::text() const {
    return line + (spawning ? spawningLine(id) : "") + (started ? startedLine(id) : "");
}

OpeningNotes::OpeningNotes(fs::path file, fs::path spare, std::mutex& logMutex, std::function<void()> notifyProblems)
    : logMutex_(logMutex), notifyProblems_(std::move(notifyProblems)),
      note_(std::move(file), [this](const std::string& said) { toldSetAside(said); }),
      spare_(std::move(spare), [this](const std::string& said) { toldSetAside(said); }) {}

void OpeningNotes::toldSetAside(const std::string& said) {
    {
        std::lock_guard lock(logMutex_);
        setAside_.push_back(said);
    }
    if (notifyProblems_) notifyProblems_();
}

// ---- The note an earlier run left

bool OpeningNotes::readEarlier(std::string& problem) {
    // Something else in the note's place (or the spare note's): the notes it replaced are
    // lost, and the links they may have named are asked about (earlierLost). Set aside, so
    // that the notes go on.
    const std::string lost = "; the links it may have noted as being opened are asked about rather than opened again";
    bool readable = true;
    for (auto* file : {&note_, &spare_}) {
        if (file->path().empty()) continue;
        try {
            if (auto said = file->setAsideWhatIsNoFile()) {
                earlierLost_ = true;
                setAside_.push_back(*said + lost);
            }
        } catch (const FileError& error) {
            earlierLost_ = true;
            setAside_.push_back(error.what() + lost);
            readable = readable && file != &note_;
        }
    }
    std::optional<std::string> text;
    if (readable) try {
            text = AtomicFile::read(path(), maxNoteBytes, AtomicFile::Links::refuse);
        } catch (const std::exception& error) {
            // Set aside meanwhile, or not set aside above: nothing of ours is in it.
            if (!LogFile::present(path())) return true;
            struct stat info {};
            if (::lstat(path().c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
                earlierLost_ = true;
                return true;
            }
            problem =
                std::string("the note of links being opened could not be read, so nothing is logged: ") + error.what();
            return false;
        }
    // What the note could not take went to the spare note: its lines follow the note's.
    std::optional<std::string> spared;
    if (!spare_.path().empty()) try {
            spared = AtomicFile::read(spare_.path(), maxNoteBytes, AtomicFile::Links::refuse);
        } catch (const std::exception&) {}  // not set aside above: nothing of ours is in it
    if (spared && !spared->empty()) {
        // The note is written whole with them at the first write, and the spare goes once
        // nothing is being opened.
        spareUsed_ = true;
        stale_ = true;
    }
    for (const auto* lines : {&text, &spared}) {
        if (!*lines) continue;
        size_t start = 0;
        while (start < (*lines)->size()) {
            size_t end = std::min((*lines)->find('\n', start), (*lines)->size());
            readLine((*lines)->substr(start, end - start));
            start = end + 1;
        }
    }
    // An entry noted more than once goes by its latest note.
    std::unordered_set<UUID> seen;
    for (auto o = earlierOpenings_.rbegin(); o != earlierOpenings_.rend(); ++o)
        if (seen.insert(o->noted.id).second && (o->started || o->spawning) && o->noted.launch)
            earlierOpenedLinks_.insert(*o->noted.launch);
    return true;
}

void OpeningNotes::readLine(std::string line) {
    try {
        auto j = nlohmann::json::parse(line);
        if (auto settled = j.find("settled"); settled != j.end() && j.size() == 1) {
            auto id = UUID::parse(settled->get<std::string>());
            std::erase_if(earlierOpenings_, [&](const EarlierOpening& o) { return id && o.noted.id == *id; });
            return;
        }
        const auto started = j.find("started");
        const auto spawning = j.find("spawning");
        if (j.size() == 1 && (started != j.end() || spawning != j.end())) {
            // Of the entry's latest opening noted before it.
            auto id = UUID::parse((started != j.end() ? started : spawning)->get<std::string>());
            auto noted = std::find_if(earlierOpenings_.rbegin(), earlierOpenings_.rend(),
                                      [&](const EarlierOpening& o) { return id && o.noted.id == *id; });
            if (noted != earlierOpenings_.rend()) (started != j.end() ? noted->started : noted->spawning) = true;
            return;
        }
        auto noted = LogEntry::fromJSON(j);
        earlierOpenings_.push_back({std::move(line), std::move(noted), false});
    } catch (const std::exception&) {}  // cut short: that opening never began
}

bool OpeningNotes::completeEarlier(LoadedLog& loaded, bool keepHistory, Timestamp limit, std::vector<Opening>& notes) {
    bool changed = false;
    auto& table = loaded.table;
    // An entry noted more than once goes by its latest note.
    std::unordered_map<UUID, const EarlierOpening*> latest;
    for (const auto& o : earlierOpenings_) latest[o.noted.id] = &o;
    for (const auto& o : earlierOpenings_) {
        // Kept until a write of the file succeeds; one that may have started also until its
        // hand-off is released.
        const bool waits = (o.started || o.spawning) && o.noted.launch;
        notes.push_back({o.noted.id, o.line + "\n", 0, waits ? std::optional(launchOf(*o.noted.launch)) : std::nullopt,
                         o.spawning, o.started});
        if (latest[o.noted.id] != &o) continue;
        auto it = table.find(o.noted.id);
        std::optional<LogEntry> old;
        if (it != table.entries.end()) {
            if (it->status() != DecisionStatus::pending) continue;  // its outcome reached the file
            old = table.decode(*it);
            if (!old) continue;
        }
        LogEntry noted = completed(o, old, keepHistory);
        if (it != table.entries.end()) {
            if (keepHistory || noted.status == DecisionStatus::pending) {
                if (noted == *old) continue;
                table.replace(it, *old, noted);
            } else {
                table.erase(it);
            }
            changed = true;
        } else if ((keepHistory || noted.status == DecisionStatus::pending) && noted.receivedAt >= limit) {
            if (!keepHistory) noted.trace.clear();
            table.append(StoredEntry::of(noted), noted);  // stopped before even the entry reached the file
            changed = true;
        }
    }
    earlierOpenings_.clear();
    return changed;
}

LogEntry OpeningNotes::completed(const EarlierOpening& o, const std::optional<LogEntry>& old, bool keepHistory) const {
    LogEntry noted = o.noted;
    if (o.started) {
        noted.trace.push_back(openingStoppedLine());
    } else if (o.spawning) {
        // Whether the browser has the link cannot be known: the user is asked.
        if (old) noted = *old;
        noted.status = DecisionStatus::pending;
        noted.target.reset();
        noted.reason = mayBeOpenReason();
        if (keepHistory) noted.trace.push_back(mayBeOpenLine());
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
        if (keepHistory) noted.trace.push_back(offeredAgainLine());
    }
    if (old && !noted.launch) noted.launch = old->launch;
    return noted;
}

void OpeningNotes::takeEarlierLocked(std::vector<Opening>&& notes) {
    openings_.insert(openings_.begin(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
}

// ---- This run's openings

std::optional<std::string> OpeningNotes::launchToNoteLocked(const std::optional<std::string>& launch) const {
    // A released hand-off is handed over no more: its link is noted as one of none.
    if (launch && !released_.count(launchOf(*launch))) return launchOf(*launch);
    return std::nullopt;
}

bool OpeningNotes::settleLocked(const UUID& id, uint64_t revision) {
    bool settled = false;
    for (auto& o : openings_)
        if (o.id == id && !o.settledAt) {
            o.settledAt = revision;
            settled = true;
        }
    return settled;
}

bool OpeningNotes::underWayLocked() const {
    return std::any_of(openings_.begin(), openings_.end(), [](const Opening& o) { return !o.settledAt; });
}

void OpeningNotes::settleAllLocked(uint64_t revision) {
    for (auto& o : openings_)
        if (!o.settledAt) o.settledAt = revision;
}

void OpeningNotes::releaseLocked(const std::vector<std::string>& launchIDs) {
    for (const auto& id : launchIDs) {
        if (!released_.insert(id).second) continue;
        releasedOrder_.push_back(id);
        if (releasedOrder_.size() > maxReleased) {
            released_.erase(releasedOrder_.front());
            releasedOrder_.pop_front();
        }
    }
}

OpeningNotes::Noted OpeningNotes::append(const std::string& lines, const std::string& unnoted) const {
    // In place of a note to append to, the note is written anew with every opening.
    const auto whole = [&] {
        std::string text;
        {
            std::lock_guard lock(logMutex_);
            for (const auto& o : openings_) text += o.text();
        }
        return text + unnoted;
    };
    Noted out;
    try {
        note_.append(lines, false, whole);
        return out;
    } catch (const std::exception& error) {
        out.error = error.what();
    }
    // The opening must be on disk before its program starts, whatever the note's disk says.
    out.noted = false;
    if (spare_.path().empty()) return out;
    try {
        spareUsed_ = true;
        spare_.append(lines, false, whole);
        out.noted = true;
    } catch (const std::exception& error) {
        *out.error += "; nor could the spare note be written: " + std::string(error.what());
    }
    return out;
}

OpeningNotes::Noted OpeningNotes::mark(const UUID& id, bool started) {
    // Without the note's lock, which a rewrite of the note holds while it reaches the disk:
    // the program is starting, and the mark must be there at once. A rewrite that took the
    // notes before this adds the mark to its new note itself (see dropSettled).
    {
        std::lock_guard lock(logMutex_);
        auto noted = std::find_if(openings_.rbegin(), openings_.rend(), [&](const Opening& o) { return o.id == id; });
        if (noted == openings_.rend()) return {};
        bool& marked = started ? noted->started : noted->spawning;
        if (marked) return {};
        marked = true;
    }
    return append(started ? startedLine(id) : spawningLine(id));
}

void OpeningNotes::removeSpare() const {
    if (!spareUsed_) return;
    try {
        spare_.remove();
        spareUsed_ = false;
    } catch (const FileError&) {
        // Left: the next start reads openings it knows the outcome of already.
    }
}

void OpeningNotes::removeIfEmpty(const std::function<bool()>& allowed) const {
    std::lock_guard notes(noteMutex_);
    {
        std::lock_guard lock(logMutex_);
        if (!openings_.empty() || !allowed()) return;
    }
    removeSpare();
    struct stat info {};
    if (::stat(path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) try {
            note_.remove();
        } catch (const FileError&) {
            // Left empty: the next start reads nothing from it.
        }
}

void OpeningNotes::dropSettled(uint64_t revision, bool keepEmpty) {
    std::lock_guard notes(noteMutex_);
    // The note is written anew when it may lack a line, when it has grown long, or when an
    // entry settled has an opening noted later (a line settling it would settle that too).
    struct stat info {};
    Remaining left;
    left.whole = ::stat(path().c_str(), &info) == 0 && info.st_size > compactNoteFrom;
    {
        std::lock_guard lock(logMutex_);
        if (!takeSettledLocked(revision, left)) return;
    }
    // Notes left behind complete outcomes the file already holds, but a hand-off's note
    // stops its links opening after a restart: a failure is reported until a later update works.
    std::optional<std::string> failure;
    try {
        if (left.rest.empty()) {
            if (keepEmpty)
                note_.empty();
            else
                note_.remove();
            removeSpare();
        } else if (!left.whole) {
            // Not waited for, as the note's other lines.
            if (auto error = append(left.settledLines).error) failure = *error;
        } else {
            rewrite(left);
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) failure = "the note of links being opened could not be updated: " + *failure;
    {
        std::lock_guard lock(logMutex_);
        // Tried again at the writer's next round.
        if (failure) stale_ = true;
        if (failure == error_) return;
        error_ = std::move(failure);
    }
    if (notifyProblems_) notifyProblems_();
}

bool OpeningNotes::takeSettledLocked(uint64_t revision, Remaining& left) {
    auto settled = [&](const Opening& o) {
        return o.settledAt && *o.settledAt <= revision && (!o.launch || released_.count(*o.launch));
    };
    if (!stale_ && std::none_of(openings_.begin(), openings_.end(), settled)) return false;
    std::unordered_set<UUID> gone;
    for (const auto& o : openings_)
        if (settled(o) && gone.insert(o.id).second) left.settledLines += settledLine(o.id);
    std::erase_if(openings_, settled);
    for (const auto& o : openings_) {
        left.rest += o.text();
        left.marked[o.id] = {o.spawning, o.started};
        left.whole = left.whole || gone.count(o.id) > 0;
    }
    left.whole = left.whole || stale_;
    stale_ = false;
    return true;
}

void OpeningNotes::rewrite(const Remaining& left) {
    // Programs that started while the new note reached the disk marked the note it
    // replaces: their marks are added before it takes the note's place (a mark
    // written after that waits for that moment).
    note_.write(left.rest, false, [&] {
        std::string late;
        std::lock_guard lock(logMutex_);
        for (const auto& o : openings_) {
            const auto had = left.marked.find(o.id);
            if (o.spawning && (had == left.marked.end() || !had->second.first)) late += spawningLine(o.id);
            if (o.started && (had == left.marked.end() || !had->second.second)) late += startedLine(o.id);
        }
        return late;
    });
}

}  // namespace qg
