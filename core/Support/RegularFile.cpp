/*
 * Opens a path without blocking, asks fstat what the descriptor really refers to, and only then
 * hands out an object that owns it. Checking the descriptor rather than the name means the file
 * cannot be swapped between check and read. Both readers share one loop that goes at most one byte
 * past the limit, which tells a file that just fits from one that is too large. They move the
 * descriptor's own offset, so a second read goes on where the first ended.
 */
#include "Support/RegularFile.hpp"

#include "Support/AtomicFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qg {

namespace fs = std::filesystem;

namespace {

FileError systemError(const fs::path& file) {
    // Taken first, since building the message may change errno.
    const int error = errno;
    return FileError("Could not read " + file.string() + ": " + std::strerror(error), error);
}

}  // namespace

RegularFile::RegularFile(int fd, const struct stat& info, fs::path path)
    : fd_(fd), info_(info), path_(std::move(path)) {}

// The -1 left in the source marks it as owning nothing, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), info_(other.info_), path_(std::move(other.path_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        info_ = other.info_;
        path_ = std::move(other.path_);
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<RegularFile> RegularFile::open(const fs::path& file, Links links) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(file.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP && links == Links::refuse)
            throw FileError("Could not read " + file.string() + ": it is a symbolic link, not a regular file", ELOOP);
        throw systemError(file);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Built before the close, which may overwrite errno.
        FileError error = systemError(file);
        ::close(fd);
        throw error;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileError("Could not read " + file.string() + ": it is " + kindOf(info.st_mode) + ", not a regular file");
    }
    return RegularFile(fd, info, file);
}

int RegularFile::openDescriptor(const fs::path& file, int flags) {
    const int fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool RegularFile::isAt(int fd, const fs::path& path, mode_t type) {
    struct stat opened {};
    struct stat named {};
    // Device and inode together identify a file. lstat does not follow a link at the name, so a
    // link or another file put there since the open compares unequal.
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && (opened.st_mode & S_IFMT) == type &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool RegularFile::readUpTo(std::string& out, size_t maxBytes) {
    if (info_.st_size > 0) out.reserve(std::min(size_t(info_.st_size), maxBytes));
    char buf[65536];
    while (out.size() <= maxBytes) {
        // Asks for one byte more than allowed. With maxBytes 100 and 60 bytes held, want is 41:
        // getting all 41 makes 101 and returns false, while a file of exactly 100 reaches a read
        // of 0 and returns true.
        const size_t want = std::min(sizeof buf, maxBytes + 1 - out.size());
        const ssize_t n = ::read(fd_, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw systemError(path_);
        }
        if (n == 0) return true;
        out.append(buf, size_t(n));
    }
    return false;
}

std::string RegularFile::readAll(size_t maxBytes) {
    const FileError tooLarge("Could not read " + path_.string() + ": it is larger than " + sizeText(maxBytes));
    if (info_.st_size < 0 || uintmax_t(info_.st_size) > maxBytes) throw tooLarge;
    std::string out;
    if (!readUpTo(out, maxBytes)) throw tooLarge;  // it grew while being read
    return out;
}

std::string RegularFile::readBeginning(size_t maxBytes) {
    std::string out;
    // On an overrun `out` holds maxBytes + 1 bytes, and the extra one is dropped.
    if (!readUpTo(out, maxBytes)) out.resize(maxBytes);
    return out;
}

const char* RegularFile::kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a plain file";
}

std::string RegularFile::sizeText(size_t bytes) {
    // Only exact multiples take the larger unit: 65536 gives "64 KB", but 1536 stays "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace qg
