#pragma once

#include "Support/AtomicFile.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

// One document file of ours as its owner last saw it: the version last read from it
// or written to it here. Before a write the owner can tell whether someone else has
// changed the file since (a hand edit while the program runs). Not thread-safe: the
// owner serialises its calls.
class DocumentFile {
  public:
    // A file that exists now counts as unseen (its content is not known to be the
    // owner's); a missing one as seen.
    DocumentFile(std::filesystem::path file, size_t maxBytes);

    const std::filesystem::path& path() const { return file_; }
    // The file's text, nothing when there is none; that version counts as seen.
    // Throws FileError (AtomicFile::read).
    std::optional<std::string> read();
    // What was read last is no document of ours: the next write must look again.
    void distrust() { seen_ = Seen::unknown; }
    // Whether the file on disk may hold something the owner has not seen: it was
    // written, replaced or made since it was last read or written here, or what was
    // read then did not decode. A missing file holds nothing new.
    bool changedOnDisk() const;
    // AtomicFile::write; the written version counts as seen.
    void write(std::string_view contents);
    // AtomicFile::setAside; no file counts as seen afterwards.
    std::optional<std::filesystem::path> setAside();

  private:
    enum class Seen { unknown, nothing, stamped };
    std::filesystem::path file_;
    size_t maxBytes_;
    Seen seen_;
    FileStamp stamp_;
};

}  // namespace qg
