#pragma once

#include "Log/LogChecksum.hpp"
#include "Log/LogEntry.hpp"
#include "Log/LogFile.hpp"
#include "Log/LogJournal.hpp"
#include "Log/LogRetention.hpp"
#include "Log/LogRevisions.hpp"
#include "Log/LogTable.hpp"
#include "Log/LogWriter.hpp"
#include "Log/OpeningNotes.hpp"
#include "Log/PickerOrdering.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qg {

// The log of every link received, kept in one JSON file that is rewritten whole and
// atomically. One call at a time; no call throws, problems end up in lastError() and
// problems(). The file is written behind the callers' backs by a writer thread of the
// log's own: a change returns once it is in memory and reaches the file a little later
// together with the changes that follow it, so a burst of links does not rewrite the
// file for each of them (a change waits nine times as long as the last write took,
// between 250 ms and a second, and while a link is being opened for its outcome, at most
// two seconds more, so that a link's entry and outcome share one write). The destructor
// (or flush) waits until the file holds the last change.
//
// A large log is not rewritten for every change: its changes are appended to a journal
// next to the file ("log.json.journal", one JSON object a line, headed by the stamp of
// the log.json it continues), which is folded into the file once it has grown to a
// quarter of the file's size, at the next start and when the log is closed. A journal
// whose stamp (size and checksum) does not match the file (the file was replaced after
// it) is stale: none of it is used. A stale journal, or one with damaged lines, is set
// aside ("NAME.corrupt") and reported. Entries are held in memory as their encoded text
// and decoded when asked for.
//
// Entries older than the retention are pruned, aged against a clock that agrees with the log:
// never ahead of the last entry the file held, or the start of this run, by more than the
// time this run has seen pass (a clock set ahead for a moment prunes nothing), and each entry
// no older than the entries before it (links logged while the clock was set back are aged
// from where they stand). Entries dated ahead of the clock stay until their time has passed.
// A write that fails, of the file or of the note of openings, is tried again a while later.
//
// The file is loaded by the writer's thread, a piece at a time, while links are already
// recorded: an entry recorded meanwhile is kept in memory and its changes are taken as
// usual, and once the file is loaded its entries come before this run's, in order, and
// the first write holds both. A call about the whole log (listing, counting, settings,
// clearing, an entry this run did not record) waits for the load. Loading holds one
// piece of the file and one entry at a time besides the entries, and a write of the
// whole file copies none of them.
class DecisionLog {
  public:
    // Starts loading the file. A file that cannot be decoded, or exists but cannot be read, is
    // moved aside (AtomicFile::moveAside) and the log starts empty; when it cannot be
    // moved aside it is left alone and the log is not written. Entries whose time the clock
    // cannot hold are left out. Both are reported in problems(). Temporary files that
    // interrupted writes left behind are removed, and links whose opening had begun
    // when the program stopped are completed (see `opening`). A retention below one day
    // counts as one day.
    // Logs whose entries take less than `journalFrom` bytes encoded are always rewritten whole.
    // `spareNote`, when given, is where notes of openings go that the note next to the file
    // cannot take (see `opening`).
    DecisionLog(std::filesystem::path file, long long retentionDays, bool keepHistory, Clock now = systemClock(),
                size_t journalFrom = size_t(1) << 20, std::filesystem::path spareNote = {});

    const std::filesystem::path& file() const { return file_.path(); }
    // The note of openings under way, next to the file.
    std::filesystem::path openingFile() const { return notes_.path(); }
    bool keepHistory() const;
    // The last failed load or write; cleared by a successful write. Waits for the
    // load and the pending write first.
    std::optional<std::string> lastError() const;
    // What the user should know about the file, without waiting: the problems met at
    // load (they stay), what was found in the place of the note of openings and set aside
    // (it stays), then the last failed write until a write succeeds, then the last failed
    // update of the openings' note until an update succeeds.
    std::vector<std::string> problems() const;
    // Called, on the writer's thread or the caller's, each time problems() may have
    // changed, and once the file is loaded; an empty function stops the calls (it
    // waits for a call under way).
    void setProblemsListener(std::function<void()> listener);
    // Returns once the file is loaded and holds every change made so far.
    void flush() const;
    // The same without hurrying the writer: the changes are written in their turn, together
    // with those that follow them.
    void flushBehind() const;
    // How far the changes made so far go, for `afterWriteBehind`.
    uint64_t writeMark() const;
    // Runs `action` on the writer's thread once the file is loaded and holds the changes made
    // up to `mark` (or failed to take them), in their turn as with flushBehind; it is given
    // the mark written then. One still waiting when the log goes runs before it is gone.
    void afterWriteBehind(uint64_t mark, std::function<void(uint64_t written)> action);
    // From now on changes are written at once (the program is ending); does not wait.
    void writeAtOnce() const;
    // Whether the file has been loaded (the problems listener is called once it is).
    bool isLoaded() const;
    // The program is ending: a load under way stops where it is, and the file, its journal
    // and the note of openings stay as they are for the next start (nothing is written of a
    // log that was only partly read). This run's entries are then kept in memory only: a
    // call that waits for the load returns without it, and isLoaded() stays false. Notes of
    // openings are still taken. Nothing changes once the file is loaded.
    void stopLoading();

    DecisionLog(const DecisionLog&) = delete;
    DecisionLog& operator=(const DecisionLog&) = delete;
    ~DecisionLog();

    // Adds a pending entry for the request and returns its id. A link its kept hand-off
    // brings again (its entry cancelled at the start to be handed over again, and named by
    // settledLinks) takes that entry's place and id: one link, one entry.
    UUID record(const LinkRequest& request);
    // What becomes of an entry: its status and what is known by then. An absent value
    // keeps the entry's own; the trace lines are appended to its trace.
    struct Update {
        DecisionStatus status = DecisionStatus::pending;
        std::optional<BrowserTarget> target = std::nullopt;
        std::optional<std::string> reason = std::nullopt;
        std::vector<std::string> trace = {};
        std::optional<std::string> ruleID = std::nullopt;
        std::optional<URL> url = std::nullopt;  // the link as it was opened (edited in the picker)
    };
    // Applies the update to the entry. Without history, a decided entry is removed
    // instead and a pending one left as it is. Unknown ids are ignored.
    void update(const UUID& id, const Update& change);
    // Called before a link is handed to a program: notes on disk, next to the file, the
    // entry as it will be once opened (the outcome, the target, the trace so far), and
    // returns once the note is there: written without waiting for the disk, as the marks
    // below, so it outlives a killed program but not always a machine that stops (a kept
    // hand-off acknowledged before such a stop is asked about instead: LaunchInbox::Entry::boot).
    // A note the disk does not take (full, or failing) goes to the spare note; false when
    // neither took it (reported as a problem): a later start would not know that the link
    // was opened, so it must not be opened on its own. True when there is nothing to note
    // (the log is not written, or has no such entry).
    // Should the program stop after the link's program
    // started (see `started`) but before the outcome reaches the file, the next start
    // completes the entry from the note instead of offering the link again. The note goes
    // once the file holds a later update of the entry.
    // The note of a link that came with a kept hand-off (LinkRequest::launch) stays until
    // that hand-off is released, so that the hand-off handed over again after a stop
    // finds it (see `earlierOpenedLinks`); a link of a released one is noted as a link of none.
    bool opening(const UUID& id, DecisionStatus outcome, const std::optional<BrowserTarget>& target,
                 const std::vector<std::string>& trace);
    // Called just before the program the link is handed to is started, and once it has
    // started: adds to the note of the entry's latest opening a line {"spawning":"ID"},
    // then {"started":"ID"}, each written without waiting for the disk (it outlives a
    // killed program, if not a machine that stops). An opening noted without either never
    // reached a program, and the next start treats its link as not opened: a link of a
    // kept hand-off is left to that hand-off, handed over again (its entry is cancelled,
    // so that it is not offered twice), any other stays pending and is offered again. One
    // noted as spawning but not as started may or may not have reached its program: its
    // entry waits (pending, `mayBeOpenReason`) to be offered in the picker, never opened
    // on its own again, and its hand-off does not bring it again. Nothing when no opening
    // of the entry is noted.
    void spawning(const UUID& id);
    void started(const UUID& id);
    // The hand-off places ("ID#N") of the links an earlier run noted as started or as
    // spawning; the load completes their entries, or leaves them to the picker. Known from
    // the start, without waiting for the load.
    const std::set<std::string>& earlierOpenedLinks() const { return notes_.earlierOpenedLinks(); }
    // Something else stood in the place of the note of openings (a folder, a pipe, a symbolic
    // link) at the start: the notes an earlier run left are lost, so a link of a kept hand-off
    // may have been opened, and is asked about rather than opened again. Known from the start.
    bool earlierNotesLost() const { return notes_.earlierLost(); }
    // Of the hand-offs of these ids, the places ("ID#N") of the links the log holds: their
    // latest entry is decided (and not cancelled to be handed over again), or still waits
    // for the user and is offered again from the log (see unrouted()). A hand-off handed
    // over again must not bring them twice. Waits for the load.
    std::set<std::string> settledLinks(const std::vector<std::string>& launchIDs) const;
    // The hand-offs of these ids are out of the inbox: the notes of their links go once
    // the file holds their outcomes (a note left empty goes with the next flush).
    void releaseLaunches(const std::vector<std::string>& launchIDs);
    // The hand-off id of a place "ID#N".
    static std::string launchOf(const std::string& place) { return OpeningNotes::launchOf(place); }
    std::optional<LogEntry> entry(const UUID& id) const;
    // The last n entries, newest first.
    std::vector<LogEntry> recent(size_t n) const;
    // Every entry, newest first.
    std::vector<LogEntry> all() const;
    // The pending entries, oldest first.
    std::vector<LogEntry> unrouted() const;
    size_t size() const;
    // Changes with every change of the entries (and when the file has been loaded); does not wait.
    uint64_t revision() const;
    // What changed since `revision` (0: everything).
    LogChanges changesSince(uint64_t revision) const;
    // How often each target was opened (PickerOrdering::usage of every entry), kept up to
    // date; does not wait: while the file loads, of this run's entries only.
    PickerOrdering::Usage usage() const;
    // Turning history off keeps only the pending entries, with empty traces.
    void setKeepHistory(bool keepHistory);
    void setRetention(long long days);
    void clear();

    // The trace line of an entry completed at start from the note of its opening.
    static const std::string& openingStoppedLine() { return OpeningNotes::openingStoppedLine(); }
    // The trace lines of an entry whose opening was noted but whose program never started:
    // handed over again with its kept hand-off, or else offered again.
    static const std::string& handedOverAgainLine() { return OpeningNotes::handedOverAgainLine(); }
    static const std::string& offeredAgainLine() { return OpeningNotes::offeredAgainLine(); }
    // The reason of an entry whose browser may have had the link when the program stopped,
    // and its trace line.
    static const std::string& mayBeOpenReason() { return OpeningNotes::mayBeOpenReason(); }
    static const std::string& mayBeOpenLine() { return OpeningNotes::mayBeOpenLine(); }
    // The picker's note for such a link.
    static std::string mayBeOpenNote();

    // How long this run sees the clock keep step before trusting it (tests shorten it).
    static inline std::chrono::seconds& clockTrustedAfter = LogRetention::clockTrustedAfter;

  private:
    using Entries = LogTable::Entries;

    // Loads the file on the writer's thread and merges this run's entries after its own.
    void load();
    // Reads the file, its journal and the earlier run's notes of openings into `loaded`
    // (without the mutex); whether the file must be written anew. Throws LoadStopped.
    bool readFiles(LoadedLog& loaded, std::vector<OpeningNotes::Opening>& notes);
    // Puts what was loaded before this run's entries; with the mutex held.
    void takeLoaded(LoadedLog& loaded, std::vector<OpeningNotes::Opening>&& notes, bool rewrite);
    // Waits, with the mutex held, until the file is loaded.
    void waitLoaded(std::unique_lock<std::mutex>& lock) const;
    // The entry of this id, waiting for the load when this run did not record it.
    Entries::iterator findWaiting(const UUID& id, std::unique_lock<std::mutex>& lock);
    // Drops entries older than the retention; pending entries stay (a link still
    // waiting for the user keeps its entry whatever its age).
    void prune();
    Entries::iterator find(const UUID& id);
    Entries::const_iterator find(const UUID& id) const;
    void append(const LogEntry& entry);
    void replace(Entries::iterator at, const LogEntry& old, const LogEntry& entry);
    Entries::iterator erase(Entries::iterator at);
    // Adds a mark to the note of the entry's latest opening.
    void mark(const UUID& id, bool started);
    // A write to the note of openings failed: reported, and tried again by the writer. With the mutex held.
    void noteFailed(const std::string& error);
    // Notes a change for changesSince; `reset` when too much changed to list.
    void noteChange(const UUID& id, LogRevisions::Kind kind);
    void noteReset();
    // Asks the writer for a new file; called with the mutex held.
    void save();
    // The writer's round: writes every change so far (see LogWriter::Work::write).
    LogWriter::Round writeRound(std::unique_lock<std::mutex>& lock);
    // Waits until the writer has caught up, asking it not to pause.
    void waitWritten(std::unique_lock<std::mutex>& lock) const;
    // flush or flushBehind: with `hurry`, the writer does not wait for further changes.
    void flushWith(bool hurry) const;
    void notifyProblems();
    // Writes the whole file of these entries' texts and removes the journal; nothing on
    // success, else the error text.
    std::optional<std::string> writeWhole(const std::vector<TextPiece>& texts);
    // Appends the lines to the journal (headed by the file's stamp when it starts one).
    std::optional<std::string> writeJournal(const std::string& lines, bool starts);

    LogFile file_;
    LogRetention retention_;
    bool keepHistory_;
    LogTable table_;
    // Until the file is loaded, the table holds this run's entries only.
    bool loaded_ = false;
    // The load was stopped before the end (stopLoading): the file is never written.
    std::atomic<bool> stopLoad_ = false;
    bool loadStopped_ = false;
    std::optional<uint64_t> writtenRevision_;  // of the last successful write
    std::optional<std::string> lastError_;
    std::vector<std::string> loadProblems_;
    std::optional<std::string> writeError_;  // of the last write, or of a note of an opening
    // False when the file could not be read nor set aside: it is left as it is.
    bool writable_ = true;

    // The journal: from which size of the entries it is used, the ids changed since the
    // last write, whether the next write must be whole, and the sizes on disk.
    size_t journalFrom_;
    std::vector<UUID> unwritten_;
    bool rewrite_ = true;
    std::optional<FileVersion> fileVersion_;  // of the file as last written or read
    size_t journalBytes_ = 0;                 // 0: no journal

    LogRevisions revisions_;  // for changesSince
    // The entries cancelled to be handed over again, by their hand-off places, as
    // settledLinks found them: the link brought again takes its entry (record).
    mutable std::unordered_map<std::string, UUID> handedOverAgain_;

    mutable std::mutex mutex_;
    // The note of openings and the journal, each kept open between appends; the note's lock
    // is taken before `mutex_`.
    OpeningNotes notes_;
    LogJournal journal_;

    std::mutex listenerMutex_;
    std::function<void()> listener_;

    LogWriter writer_;
};

}  // namespace qg
