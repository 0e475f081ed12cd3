#pragma once

#include "Log/LogChecksum.hpp"
#include "Log/LogTable.hpp"
#include "Log/TextBlocks.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// Thrown through the reading of the log's files when the load is asked to stop; no
// std::exception, so that no handler of a damaged file takes it.
struct LoadStopped {};

// What loading the log's files found, made without the log's lock.
struct LoadedLog {
    LogTable table;
    TextBlocks texts;                    // of the entries read
    std::optional<FileVersion> version;  // of the file read, when it was
    std::optional<Timestamp> newest;     // the time of the file's last entry
    std::vector<std::string> problems;
    bool writable = true;
};

// The log's file: one JSON array of the entries, read a piece at a time and written whole
// and atomically.
class LogFile {
  public:
    // Anything larger is not a log of ours (nor a journal).
    static constexpr uintmax_t maxBytes = 512u << 20;

    explicit LogFile(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& path() const { return file_; }

    // Reads the file into `loaded`, one entry at a time, until `stop` (then throws
    // LoadStopped). False when it exists but could not be read or decoded: then it is set
    // aside, or else `loaded` is not writable. Entries whose time the clock cannot hold are
    // left out. Both are reported in `loaded.problems`.
    bool read(LoadedLog& loaded, const std::atomic<bool>& stop) const;
    // Writes the file of these entries' texts; the version written. Throws.
    FileVersion write(const std::vector<TextPiece>& texts) const;

    // Whether anything is at the name (a link that leads nowhere included).
    static bool present(const std::filesystem::path& file);

  private:
    std::filesystem::path file_;
};

}  // namespace qg
