#pragma once

#include "Support/RegularFile.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qg {

class FileError : public std::runtime_error {
  public:
    // `code` is the system's errno when the failure came from it, else 0.
    explicit FileError(const std::string& text, int code = 0) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// Which file and which version of its content, as far as the file system tells:
// a replaced file has another inode, a file written in place another size or time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

namespace AtomicFile {
// Whether a reader accepts a symbolic link in place of the file. Our own documents
// may be links (a dotfiles setup); other programs' files are read as they are.
using Links = RegularFile::Links;

// A file's content with the stamp of the version read.
struct Contents {
    std::string text;
    FileStamp stamp;
};

// Creates `folder` and any missing parents with mode 0700 (existing folders are left as they are).
void createFolder(const std::filesystem::path& folder);
// Takes every permission of the group and of others away from `path` when it is this
// user's folder (leaving 0700 at most) or regular file (0600 at most). A link is not
// followed; what is missing, another user's, or of another kind is left as it is.
void makePrivate(const std::filesystem::path& path);
// The file `file` names after following symbolic links (at most 40): the file itself
// when it is no link, the target of a link even when that does not exist yet.
std::filesystem::path resolved(const std::filesystem::path& file);
// Replaces `file` whole: creates its folder (0700), writes a temporary file (0600) in
// the same folder, flushes it to disk and renames it over `file`. A symbolic link at
// `file` stays: the file it leads to is the one replaced. Returns the stamp of the
// written file. Throws FileError.
FileStamp write(const std::filesystem::path& file, std::string_view contents);
// `write` of contents made a piece at a time, for a file too large to be held whole
// besides what it is made of: `produce` hands every piece, in order, to the function
// it is given (which throws FileError when the write fails).
using Put = std::function<void(std::string_view)>;
FileStamp write(const std::filesystem::path& file, const std::function<void(const Put&)>& produce);
// `write` whose `finish` is called once the contents are on disk, right before the
// rename: what it hands its function is added to the file without waiting for the disk
// (what changed while the contents were being flushed). With Links::refuse a symbolic
// link at `file` is replaced, never what it leads to (the files of our own bookkeeping).
FileStamp write(const std::filesystem::path& file, std::string_view contents,
                const std::function<void(const Put&)>& finish, Links links = Links::follow);
// The whole file; nothing when it does not exist. The file is opened without waiting
// (a named pipe never blocks) and read only when it is a regular file no larger than
// `maxBytes`; anything else throws FileError naming the file and what it is
// (RegularFile).
std::optional<std::string> read(const std::filesystem::path& file, size_t maxBytes = 64u << 20,
                                Links links = Links::follow);
// `read` a chunk at a time, for a file too large to hold whole: `take` gets every
// chunk in order. False when the file does not exist; throws as `read` does (also
// from within `take`'s calls, when the file grows past `maxBytes` while being read).
bool readChunks(const std::filesystem::path& file, size_t maxBytes, const std::function<void(std::string_view)>& take,
                Links links = Links::follow);
// `read` with the stamp of the version read.
std::optional<Contents> readStamped(const std::filesystem::path& file, size_t maxBytes, Links links = Links::follow);
// The stamp of the file `file` leads to now; nothing when there is none.
std::optional<FileStamp> stamp(const std::filesystem::path& file);
// Moves the file `file` leads to aside, next to itself, as "NAME.corrupt", or when
// that is taken "NAME.corrupt.1", "NAME.corrupt.2" and so on: an earlier copy is never
// replaced. With Links::refuse, what is at `file` itself is moved (a symbolic link stays
// a link, and what it leads to stays as it is). Returns the new location; nothing when
// there is no file. Throws FileError when the file is there but cannot be moved.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file, Links links = Links::follow);
// `setAside` that reports a failure as nothing instead of throwing.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file);
// Removes the temporary files that writes of `file` left behind when they were
// interrupted: plain files named like the ones `write` makes, in the file's folder
// (and in the folder of the file a symbolic link at `file` leads to). Returns how
// many were removed.
int removeLeftovers(const std::filesystem::path& file);
// Writes all of `contents` to `fd`, going on after interruptions. False on an error (errno tells).
bool writeAll(int fd, std::string_view contents);
}  // namespace AtomicFile

}  // namespace qg
