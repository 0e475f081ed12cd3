#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qg {

// A file opened for reading only when it is a regular file: opened without waiting (a
// named pipe or a device never blocks the open) and looked at before anything is read,
// so a pipe, a device, a socket or a folder is refused at once. Every read of a file of
// ours or of another program goes through here. Closed when it ends.
class RegularFile {
  public:
    // Whether a symbolic link in place of the file is followed or refused.
    enum class Links { follow, refuse };

    // The open file; nothing when no file is there. Throws FileError naming the file and
    // what it is when it is no regular file, or the system's reason when it cannot be
    // opened (FileError::code() holds errno then).
    static std::optional<RegularFile> open(const std::filesystem::path& file, Links links = Links::follow);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int fd() const { return fd_; }
    // What the file system said of the file when it was opened.
    const struct stat& info() const { return info_; }
    const std::filesystem::path& path() const { return path_; }

    // The whole file; throws FileError when it is, or grows while being read, larger
    // than `maxBytes`, or cannot be read.
    std::string readAll(size_t maxBytes);
    // Its first `maxBytes` bytes at most (all of a smaller file). Throws FileError.
    std::string readBeginning(size_t maxBytes);

    // `file` opened with `flags` (its mode 0600 when made) when it is a regular file, never
    // through a symbolic link and without waiting; -1 otherwise. For the files a lock or a
    // write is taken through, which are not read through here.
    static int openDescriptor(const std::filesystem::path& file, int flags);
    // Whether the open `fd` is what `path` names, itself and not through a symbolic link, and
    // of the kind `type` (a regular file unless told: S_IFDIR for a folder).
    static bool isAt(int fd, const std::filesystem::path& path, mode_t type = S_IFREG);

    // The words for a file that is no regular file: "a named pipe", "a folder", ...
    static const char* kindOf(mode_t mode);
    // "16 MB", "64 KB" or "100 bytes".
    static std::string sizeText(size_t bytes);

  private:
    RegularFile(int fd, const struct stat& info, std::filesystem::path path);
    // Reads until the end or past `maxBytes`; true when the end came first.
    bool readUpTo(std::string& out, size_t maxBytes);

    int fd_ = -1;
    struct stat info_ {};
    std::filesystem::path path_;
};

}  // namespace qg
