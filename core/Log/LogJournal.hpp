#pragma once

#include "Log/LogFile.hpp"
#include "Support/AppendFile.hpp"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The journal of changes not yet folded into the log's file, next to it
// ("log.json.journal"): one JSON object a line ({"put":ENTRY} or {"drop":"ID"}), headed by
// the stamp of the file's version it continues. A journal whose stamp does not match the
// file (the file was replaced after it) is stale: none of it is used. Kept open between
// appends; each append reaches the disk before it returns.
class LogJournal {
  public:
    // The longest line: a change that would make a longer one is written into the file
    // instead, and a longer line read is damaged.
    static constexpr size_t maxLine = 256u << 10;

    explicit LogJournal(std::filesystem::path file);
    const std::filesystem::path& path() const { return file_.path(); }

    // Applies the journal that continues `loaded`'s version of the file to its table, until
    // `stop` (then throws LoadStopped); true when there was one. A stale journal, or one with
    // damaged lines, is set aside ("NAME.corrupt") and reported in `loaded.problems`.
    bool apply(LoadedLog& loaded, const std::atomic<bool>& stop);
    // The lines for the entries of these ids as the table holds them (a drop for one it
    // does not); nothing when one of them is too long for a line.
    static std::optional<std::string> lines(const LogTable& table, const std::vector<UUID>& ids);
    // Appends the lines; with `base`, begins the journal anew, headed by its stamp. The
    // bytes written. Throws FileError.
    size_t write(const std::string& lines, const std::optional<FileVersion>& base);
    // Removes the journal once the file holds its changes; one that cannot be removed is
    // stale (its stamp no longer matches the file).
    void remove();

  private:
    AppendFile file_;
};

}  // namespace qg
