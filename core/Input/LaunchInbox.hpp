#pragma once

#include "Input/ForwardedLaunch.hpp"
#include "Support/Time.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// Launches the running instance has acknowledged whose links may not be in the
// decision log yet, kept in one small JSON file so that an instance that dies
// loses none of them: a launch is on disk before it is acknowledged, and leaves
// once its links are logged. What a run leaves behind is handed over again at the
// next start. Calls may come from any thread; each change rewrites the file whole
// (temporary file, flushed to disk, renamed) before it returns.
class LaunchInbox {
  public:
    struct Entry {
        uint64_t id = 0;  // given by `add`
        Timestamp receivedAt;
        ForwardedLaunch launch;
        std::optional<std::string> sourceApp;

        bool operator==(const Entry&) const = default;
    };

    // Loads the file. One that cannot be decoded is moved aside as "NAME.corrupt"
    // and the inbox starts empty; `loadError` says why.
    explicit LaunchInbox(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }
    const std::optional<std::string>& loadError() const { return loadError_; }

    // Adds the entries under new ids and returns the ids once the file holds them.
    // Throws FileError when the file cannot be written; nothing is added then.
    std::vector<uint64_t> add(std::vector<Entry> entries);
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
    // Whether the inbox file holds the launch of this id, for a launching process that
    // got no answer; false when the file cannot be read.
    static bool fileHolds(const std::filesystem::path& file, const std::string& launchID);

  private:
    void write(const std::vector<Entry>& entries) const;

    std::filesystem::path file_;
    std::optional<std::string> loadError_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    uint64_t nextID_ = 1;
    bool unsaved_ = false;  // the file still holds entries that were removed
};

}  // namespace qg
