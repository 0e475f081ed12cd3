#pragma once

#include "Log/LogEntry.hpp"
#include "Log/LogFile.hpp"
#include "Support/AppendFile.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qg {

// The note of openings under way, next to the log's file ("log.json.opening"): for each
// link being handed to a program, the entry as it will be once opened, then the marks
// {"spawning":"ID"} and {"started":"ID"}, and {"settled":"ID"} once the file holds a later
// update. Lines are appended without waiting for the disk. The note an earlier run left
// completes the entries it names at the next start.
//
// Lines the note cannot take (a full disk, a quota, an error of the disk) go to the spare
// note, when there is one: a file elsewhere (beside the instance's socket) that is read
// after the note at the next start, and goes once nothing is being opened. The note is
// written whole again once it can be.
//
// The notes are the log's state: a call whose name ends in `Locked` is made with the log's
// lock held, the others take it themselves where they need it. Writing the note takes the
// note's own lock, before the log's.
class OpeningNotes {
  public:
    // A note of an opening under way; `settledAt` is the revision of the entry's next change.
    // A note of a link of a kept hand-off also waits until that hand-off is released.
    struct Opening {
        UUID id;
        std::string line;
        std::optional<uint64_t> settledAt;
        std::optional<std::string> launch;  // the hand-off's id
        // Its program was about to start, and started (the note says so after the line, or is about to).
        bool spawning = false;
        bool started = false;
        // The note's text for it.
        std::string text() const;
    };

    // `logMutex` is the log's lock; `notifyProblems` is called when error() may have changed.
    // `spare`: the spare note (none when empty).
    OpeningNotes(std::filesystem::path file, std::filesystem::path spare, std::mutex& logMutex,
                 std::function<void()> notifyProblems);

    const std::filesystem::path& path() const { return note_.path(); }

    // Reads the note an earlier run left, before this run notes any; false (with the
    // problem) when it exists but cannot be read. What stands in its place and is no
    // regular file (a symbolic link, wherever it leads; a pipe, a folder) holds no notes of
    // ours: it took the place of the note, whose notes are lost (earlierLost). It is set
    // aside, and the notes go on.
    bool readEarlier(std::string& problem);
    // The hand-off places ("ID#N") of the links an earlier run noted as started or as spawning.
    const std::set<std::string>& earlierOpenedLinks() const { return earlierOpenedLinks_; }
    // The note an earlier run left was replaced by something else: which of its links were
    // opened is not known.
    bool earlierLost() const { return earlierLost_; }
    // What was found in the place of the note (or the spare note) and set aside, in words:
    // at the start and since.
    const std::vector<std::string>& setAsideLocked() const { return setAside_; }
    // Completes the entries of a table just loaded whose opening an earlier run noted; true
    // when any changed. `notes` gets those notes, to be dropped once the file holds the
    // outcomes (takeEarlierLocked).
    bool completeEarlier(LoadedLog& loaded, bool keepHistory, Timestamp limit, std::vector<Opening>& notes);
    void takeEarlierLocked(std::vector<Opening>&& notes);

    // Held by whoever notes an opening, for the whole of it.
    std::unique_lock<std::mutex> holdNote() const { return std::unique_lock(noteMutex_); }
    // The hand-off a link of `launch` is noted under: none once that hand-off is released.
    std::optional<std::string> launchToNoteLocked(const std::optional<std::string>& launch) const;
    // Adds an opening whose line was appended (or could not be: the next rewrite brings it).
    void addLocked(Opening opening) { openings_.push_back(std::move(opening)); }
    // The entry's openings are settled by its change at `revision`; true when one of this
    // run's was under way.
    bool settleLocked(const UUID& id, uint64_t revision);
    // Whether a link of this run is being opened: noted, its outcome still to come.
    bool underWayLocked() const;
    void settleAllLocked(uint64_t revision);
    // The hand-offs of these ids are out of the inbox.
    void releaseLocked(const std::vector<std::string>& launchIDs);
    // A write to the note failed: the note on disk may lack an opening or a mark, and is
    // written whole at the writer's next round.
    void markStaleLocked() { stale_ = true; }
    bool staleLocked() const { return stale_; }
    // Of the last update of the note after a write (or a release) let notes go.
    const std::optional<std::string>& errorLocked() const { return error_; }

    // What became of lines to be noted: whether they are on disk (in the note or the spare
    // note), and why the note could not take them.
    struct Noted {
        bool noted = true;
        std::optional<std::string> error;
    };
    // Appends lines to the note, without waiting for the disk; where there is no note to
    // append to, writes it anew with every opening noted and `unnoted` (lines of an opening
    // not among them yet). Lines the note cannot take go to the spare note, likewise.
    Noted append(const std::string& lines, const std::string& unnoted = {}) const;
    // Adds a mark to the note of the entry's latest opening (without the note's lock: the
    // program is starting), as `append`; nothing to note when no opening of it is noted.
    Noted mark(const UUID& id, bool started);
    // After a successful write of the entries as of `revision`: drops the notes of
    // openings settled by then, with a line {"settled":"ID"} appended to the note (it is
    // written anew only when it has grown long or may lack a line). With `keepEmpty` (after each write) a note left
    // with nothing is emptied rather than removed, so that the next opening appends to it without a new file and a sync
    // of its folder; removeIfEmpty removes it once nothing is being opened.
    void dropSettled(uint64_t revision, bool keepEmpty);
    // Removes the note when it was emptied, nothing is being opened and `allowed` (called
    // with the log's lock held) agrees.
    void removeIfEmpty(const std::function<bool()>& allowed) const;

    // The hand-off id of a place "ID#N".
    static std::string launchOf(const std::string& place);
    // The trace lines and reason of entries completed from an earlier run's notes.
    static const std::string& openingStoppedLine();
    static const std::string& handedOverAgainLine();
    static const std::string& offeredAgainLine();
    static const std::string& mayBeOpenReason();
    static const std::string& mayBeOpenLine();

  private:
    // A note of an opening an earlier run left: its line, and whether its program started.
    struct EarlierOpening {
        std::string line;
        LogEntry noted;  // what the line holds
        bool spawning = false;
        bool started = false;
    };
    void readLine(std::string line);
    // The notes left once the settled ones go: their text, the lines that settle those that
    // went, the marks the text holds of each opening, and whether the note is written anew.
    struct Remaining {
        std::string rest;
        std::string settledLines;
        std::unordered_map<UUID, std::pair<bool, bool>> marked;  // spawning, started
        bool whole = false;
    };
    // Drops the notes settled by `revision` into `left`; false when nothing is to change.
    bool takeSettledLocked(uint64_t revision, Remaining& left);
    // Writes the note anew with what is left, and the marks added meanwhile. Throws FileError.
    void rewrite(const Remaining& left);
    // Nothing is being opened any more (with the note's lock held): the spare note goes.
    void removeSpare() const;
    // The entry an earlier note completes as, from the note and the entry the file holds.
    LogEntry completed(const EarlierOpening& o, const std::optional<LogEntry>& old, bool keepHistory) const;

    std::mutex& logMutex_;
    std::function<void()> notifyProblems_;
    std::vector<EarlierOpening> earlierOpenings_;  // the notes an earlier run left
    std::set<std::string> earlierOpenedLinks_;     // the hand-off places of those that started
    bool earlierLost_ = false;
    std::vector<std::string> setAside_;  // guarded by the log's lock
    // Tells of what was set aside from the note's place (from a write of it).
    void toldSetAside(const std::string& said);
    std::vector<Opening> openings_;
    // The hand-offs released lately (also before the load brings an earlier run's notes):
    // their notes go, and a link of one opened later (from the picker) is noted as a
    // link of none.
    std::deque<std::string> releasedOrder_;
    std::unordered_set<std::string> released_;
    std::optional<std::string> error_;
    bool stale_ = false;
    // The note, kept open between appends.
    mutable AppendFile note_;
    mutable std::mutex noteMutex_;
    // The spare note (none when its path is empty), and whether it may hold lines.
    mutable AppendFile spare_;
    mutable std::atomic<bool> spareUsed_ = false;
};

}  // namespace qg
