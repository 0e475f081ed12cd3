#pragma once

#include "HandOff/ForwardedLaunch.hpp"
#include "Support/AppendFile.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Time.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qg {

// Launches the running instance has acknowledged whose links may not be in the
// decision log yet, kept in one small file so that an instance that dies, or a machine
// that stops, loses none of them: a launch is on disk before it is acknowledged, and
// leaves once its links are logged. What a run leaves behind is handed over again at the
// next start. Calls may come from any thread.
//
// The file holds a JSON object a line: {"add":ENTRY} for each launch kept, {"done":[IDS]}
// when launches leave. A launch is appended and flushed to disk before `add` returns (the
// folder is flushed too only when the file is new); a removal is appended without waiting
// for the disk, and the file is emptied, not removed, with its last entry. A start writes
// the file anew with what it still holds. Each line stands alone: a start keeps the entries
// of the lines it can read. Text that is not valid UTF-8 (a link or a folder of the
// command line may hold any bytes) is kept escaped: {"escaped":TEXT}, with every byte
// from 0x80 and "%" written as "%XX".
//
// Launches the file cannot take (a full disk, a quota, an error of the disk, a read-only
// folder) go to the spare file, when there is one: a file of the same lines elsewhere
// (beside the instance's socket, in a folder that outlives the instance but not the
// machine). A start reads both; the spare file goes once the file holds what it held, or
// once its launches have left.
class LaunchInbox {
  public:
    struct Entry {
        uint64_t id = 0;  // given by `add`
        Timestamp receivedAt;
        ForwardedLaunch launch;
        std::optional<std::string> sourceApp;
        // The boot of the system it was kept in (given by `add`): a launch of an earlier boot
        // was acknowledged before the machine stopped, when what was written without waiting
        // for the disk may be lost. Empty in files of the first version.
        std::string boot;

        bool operator==(const Entry&) const = default;
    };

    // Loads the file. One with lines that cannot be read is moved aside as "NAME.corrupt"
    // (AtomicFile::setAside) and written anew with the entries of the lines that could;
    // `loadError` says what was set aside, and where.
    // `spare`: the spare file (none when empty).
    explicit LaunchInbox(std::filesystem::path file, std::filesystem::path spare = {});

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& spareFile() const { return spare_.path(); }
    const std::optional<std::string>& loadError() const { return loadError_; }

    // Adds the entries under new ids (and this boot) and returns the ids once the file
    // holds them on disk; where it cannot, once the spare file does, and `spared` (when
    // given) gets why the file could not. Throws FileError when neither can be written;
    // nothing is added then.
    std::vector<uint64_t> add(std::vector<Entry> entries, std::optional<FileError>* spared = nullptr);
    // Drops the entries of the ids (unknown ids are ignored); the file goes with the
    // last entry. Throws FileError when the file cannot be written: the entries are gone
    // all the same, and the file loses them with the next write that works (`add`,
    // `remove` or `retry`).
    void remove(const std::vector<uint64_t>& ids);
    // Writes the file again when a removal could not; true when it holds what the inbox
    // holds. Throws nothing.
    bool retry();
    // Oldest first.
    std::vector<Entry> entries() const;
    // Whether an entry holds the launch of this id.
    bool holds(const std::string& launchID) const;
    // Whether the inbox file (or its spare file) holds the launch of this id, for a
    // launching process that got no answer; false when the file cannot be read.
    static bool fileHolds(const std::filesystem::path& file, const std::string& launchID);
    // This boot of the system (its id from the kernel; empty when unknown).
    static const std::string& bootID();

  private:
    // The file's text for `entries`.
    static std::string wholeText(const std::vector<Entry>& entries);
    // Writes the file anew with the entries, flushed to disk with its folder; then the
    // spare file goes.
    void writeWhole();
    // Takes the entries of these ids out of the spare file (removed once it holds none).
    void removeSpared(const std::vector<uint64_t>& ids);

    std::filesystem::path file_;
    AppendFile lines_;
    AppendFile spare_;
    // The entries the spare file holds, and those the file lacks (it could not take them), by id.
    std::unordered_set<uint64_t> spared_;
    std::unordered_set<uint64_t> unfiled_;
    std::optional<std::string> loadError_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    uint64_t nextID_ = 1;
    // A write failed: the file may not hold what the inbox holds, and is written anew next time.
    bool rewrite_ = false;
};

}  // namespace qg
